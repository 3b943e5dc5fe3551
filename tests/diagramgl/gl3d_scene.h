#pragma once
// A wavelet-like scene for the GL tests: a height field of Rows x Cols
// cells (two smooth peaks) in a diagram with time, magnitude and frequency
// axes.
#include <QRectF>
#include <cmath>
#include <string>
#include <vector>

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

// An output of the 3-D view: its picture's size and resolution (the screen
// at 100 % and 200 %, the coarse preview, a page image, a PDF page at
// 600 dpi, a view squeezed small); Roomy: the wavelet view opens there with
// room for a scale on every axis.
struct TOutputCase {
    const char* Name;
    int W, H, Dpi;
    bool Roomy;
};
inline const TOutputCase kOutputs[] = {
    {"screen", 500, 350, 96, true},           {"screen 200 %", 1000, 700, 192, true},
    {"preview 90 dpi", 470, 200, 90, true},   {"page image 150 dpi", 700, 270, 150, false},
    {"PDF 600 dpi", 2900, 1200, 600, true},   {"small view", 300, 200, 96, true}};

// The wavelet view's box: time mirrored along X in decimals, the magnitude
// up, the frequency into the depth, numbers on the low sides.
inline void WaveletAxes(TDiagramGL3D& d)
{
    d.AxisCube()->SetRotation(TMat4::Rotation({0, 1, 0}, 180));
    d.AxisCube()->SetScale({-1, 1, 1});
    d.SetDefaultStretch(0, 2);
    TGLAxis3d& ax = *d.Axis();
    ax.SetLabelFormat(axXAxis, lfDecimal);
    ax.SetUserUnitsX(-0.5f, 399.5f, 0.05f);
    ax.SetUserUnitsY(0, 2.9f, 0.01f);
    ax.SetUserUnitsZ(0, 1005, 0.05f);
    ax.SetAxisText(axXAxis, QStringLiteral("Time [µs]"));
    ax.SetAxisText(axYAxis, QStringLiteral("WT Coefficients"));
    ax.SetAxisText(axZAxis, QStringLiteral("Frequency [kHz]"));
    d.SetDefaultView();
}

// Every axis numbered on both of its sides.
inline void NumbersOnBothSides(TDiagramGL3D& d)
{
    TGLAxis3d& ax = *d.Axis();
    ax.SetUserUnitsX(0, 100, 0);
    ax.SetUserUnitsY(-1, 1, 0);
    ax.SetUserUnitsZ(0, 5000, 0);
    for (int i = 0; i < 6; ++i)
        ax.SetAxOptions(i, TAxisOptions::All());
    d.SetDefaultView();
}

// The first two visible numbers that overlap as laid out ("" when none
// does): two of one axis closer than the width of "000" across and half a
// line between rows, two of different axes touching.
inline std::string NumbersOverlap(const TGLAxis3d& ax)
{
    struct TBox {
        TAxis Axis;
        QString Text;
        QRectF Rect;
    };
    std::vector<TBox> boxes;
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        for (size_t i = 1; i < ax.Labels(a).size(); ++i) {
            const TLabelObject& l = ax.Labels(a)[i];
            if (l.Visible && !l.Text.isEmpty())
                boxes.push_back({a, l.Text, l.Rect(ax.TextExtent(l.Text))});
        }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const TBox &p = boxes[i], &q = boxes[j];
            // across: the width of "000", as on the flat axes; between
            // rows: half a line
            const double gx = ax.TextExtent(QStringLiteral("000")).width(), gy = 0.5 * ax.CharSize().height();
            if (p.Axis == q.Axis ? p.Rect.adjusted(-gx, -gy, gx, gy).intersects(q.Rect) : p.Rect.intersects(q.Rect))
                return p.Text.toStdString() + " of axis " + std::to_string(int(p.Axis)) + " and " +
                       q.Text.toStdString() + " of axis " + std::to_string(int(q.Axis));
        }
    return {};
}

// The first side of an axis that shows one number alone (no scale), "" when
// none does.
inline std::string LoneNumber(const TGLAxis3d& ax)
{
    for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
        const size_t n = (ax.Labels(a).size() - 1) / 2;
        for (size_t side = 0; side < 2 && n > 0; ++side) {
            int shown = 0;
            for (size_t i = 0; i < n; ++i)
                shown += ax.Labels(a)[1 + side * n + i].Visible ? 1 : 0;
            if (shown == 1)
                return "axis " + std::to_string(int(a)) + " side " + std::to_string(side);
        }
    }
    return {};
}

// How many numbers of axis a are shown.
inline int ShownNumbers(const TGLAxis3d& ax, TAxis a)
{
    int n = 0;
    for (size_t i = 1; i < ax.Labels(a).size(); ++i)
        n += ax.Labels(a)[i].Visible && !ax.Labels(a)[i].Text.isEmpty() ? 1 : 0;
    return n;
}
