#pragma once
// Runs the plate-wave solver the way the dispersion program does: per
// family, normalised velocities, every stage, then real units again.
#include <memory>

#include "dispersion/core/platewave.h"
#include "dsp/dispcurve.h"

struct TFamilyResult {
    TPointXYListList Phase;
    TPointXYListList Group;
    int64_t Residuals = 0;
    int32_t Roots = 0;  // stage 1
};

// cL, cT in m/s, thickness in m, mode -1 (A) or 1 (S).
inline std::unique_ptr<TFamilyResult> SolveFamily(double cl, double ct, double thickness, int32_t mode)
{
    TPlateWaveSetup setup;
    setup.CL = cl;
    setup.CT = ct;
    setup.Thickness = thickness;
    setup.Scale = 1;
    setup.Normalize();
    auto r = std::make_unique<TFamilyResult>();
    TPointXYList roots;
    TPlateWave pw;
    pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
    pw.OnModeCompleted = [](TPlateWave&, int32_t, int32_t, TPointXYListList&, bool&) {};
    pw.Setup(setup.CL, setup.CT, setup.Thickness, mode);
    pw.CalculateAllRegions();
    r->Roots = roots.Count();
    pw.DetectModes(roots, r->Phase);
    pw.OptimizeCutOffFrequencies(r->Phase, 100 * setup.CL);
    pw.Oversample(r->Phase);
    pw.CalculateGroupVelocities(r->Phase, r->Group);
    r->Residuals = pw.ResidualCount();
    r->Phase.Multiply(setup.Scale);
    r->Group.Multiply(setup.Scale);
    return r;
}
