#pragma once
// A wavelet-like scene for the GL tests: a height field of Rows x Cols
// cells (two smooth peaks) in a diagram with time, magnitude and frequency
// axes.
#include <cmath>

#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/gl3d/gl3dhfld.h"

inline float PeakHeight(float x, float z, int Cols, int Rows)
{
    const float u = x / float(Cols), v = z / float(Rows);
    auto g = [](float d2, float s) { return std::exp(-d2 / (2 * s * s)); };
    return 0.9f * g((u - 0.3f) * (u - 0.3f) + (v - 0.35f) * (v - 0.35f), 0.08f) +
           0.5f * g((u - 0.7f) * (u - 0.7f) + (v - 0.7f) * (v - 0.7f), 0.12f);
}

// Time 0 .. 1000 along X (the table's columns), magnitude 0 .. 1 along Y,
// frequency 0 .. 500 along Z (the rows).
inline TGL3dHeightField* AddWaveletField(TDiagramGL3D& d, int Cols, int Rows)
{
    TGLAxis3d* ax = d.Axis();
    ax->SetUserUnitsX(0, 1000, 0);
    ax->SetUserUnitsY(0, 1, 0);
    ax->SetUserUnitsZ(0, 500, 0);
    ax->SetAxisText(axXAxis, QStringLiteral("Time [µs]"));
    ax->SetAxisText(axYAxis, QStringLiteral("Magnitude"));
    ax->SetAxisText(axZAxis, QStringLiteral("Frequency [kHz]"));
    auto* hf = new TGL3dHeightField(&d);
    hf->WorkLo = {0, 0, 0};
    hf->WorkHi = {Cols - 1, 0, Rows - 1};
    hf->SetScale(0, 0, Cols - 1, 0, 1000);
    hf->SetScale(2, 0, Rows - 1, 0, 500);
    hf->SetupColors(0, 1, 64, nullptr, scLin, false, false);
    hf->OnGetHeight = [Cols, Rows](float x, float z, float& h, TColorVector&, TTexPoint&, bool&) {
        h = PeakHeight(x, z, Cols, Rows);
    };
    d.MarkStructureChanged();
    return hf;
}
