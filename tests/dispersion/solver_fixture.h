#pragma once
// Runs the plate-wave solver the way the dispersion program does: per
// family, normalised velocities, every stage, then real units again.
#include <QString>
#include <memory>

#include "dispersion/core/platewave.h"
#include "base/fileclas.h"
#include "dsp/dispcurve.h"

struct TFamilyResult {
    TPointXYListList Phase;
    TPointXYListList Group;
    int64_t Residuals = 0;
    int32_t Roots = 0;  // stage 1
};

// A plate's setup as the program keeps it: velocities in m/s, thickness in
// m, the scale found by Normalize (1 where cL lies above the reference).
inline TPlateWaveSetup NormalizedSetup(double CL, double CT, double Thickness)
{
    TPlateWaveSetup setup;
    setup.CL = CL;
    setup.CT = CT;
    setup.Thickness = Thickness;
    setup.Scale = 1;
    setup.Normalize();
    return setup;
}

// cL, cT in m/s, thickness in m, mode -1 (A) or 1 (S).
inline std::unique_ptr<TFamilyResult> SolveFamily(double cl, double ct, double thickness, int32_t mode)
{
    const TPlateWaveSetup setup = NormalizedSetup(cl, ct, thickness);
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

// The curves of both families of a plate saved as the dispersion program
// saves them (a ".tdc" file); false when the file cannot be written.
inline bool SavePlateCurves(const QString& Path, const QString& Name, double cl, double ct, double thickness)
{
    TPlateWaveSetup setup;
    setup.Name = Name;
    setup.CL = cl;
    setup.CT = ct;
    setup.Thickness = thickness;
    setup.Scale = 1;
    TDispersionCurves c;
    c.SetSetup(setup);
    const auto a = SolveFamily(cl, ct, thickness, -1);
    const auto s = SolveFamily(cl, ct, thickness, 1);
    c.PhaseModesA().Assign(a->Phase);
    c.GroupModesA().Assign(a->Group);
    c.PhaseModesS().Assign(s->Phase);
    c.GroupModesS().Assign(s->Group);
    TFile f(Path);
    return f.OpenCreate() && c.Save(f);
}
