#pragma once
// A page of four 2-D diagrams of sine curves, one per quarter of the output
// rectangle, and the print callback that draws it (the picture test of the
// print preview and the page-output benchmark share it).
#include <cmath>

#include "base/grstyles.h"
#include "base/ui/basctrl.h"
#include "diagram/diagram2d.h"
#include "diagram/fmprevw.h"

// A page image's size: millimetres at a resolution, 24 bit.
inline TBitmapSizeInfo PageImageSize(float WidthMM, float HeightMM, int32_t Resolution)
{
    TBitmapSizeInfo size;
    size.DimUnits = TDimensionUnits::dimMM;
    size.Resolution = Resolution;
    size.Width = WidthMM;
    size.Height = HeightMM;
    size.PixelFormat = 4;
    return size;
}

// Stores the page-image size (PageImageSize) and the PNG format in the
// settings the hidden page-image mode reads; false when they could not be
// written.
inline bool StorePngPageImageSize(float WidthMM, float HeightMM, int32_t Resolution)
{
    const TBitmapSizeInfo size = PageImageSize(WidthMM, HeightMM, Resolution);
    TSaveOptionsImage options;
    options.SelectedType = TValidImageFormat::vifPNG;
    return SaveBitmapSizeInfo(size) && SaveImageSaveOptions(options);
}

struct TFourDiagramsPage {
    TDiagram2D Diagrams[4];
    // Points per curve.
    explicit TFourDiagramsPage(int Points = 200)
    {
        for (int n = 0; n < 4; ++n) {
            TDiagram2D& d = Diagrams[n];
            d.resize(320, 220);
            d.SetBkgndColor(bcWhite);
            d.Axis().SetUserUnitsX(0, 100, 0);
            d.Axis().SetUserUnitsY(-1.2f, 1.2f, 0);
            d.OnPaint = [&d, n, Points](TBasicControl*) {
                TPaintTool tool;
                ColorInfoFromIndex(n + 1, tool.Color);
                tool.PenWidth = 5;
                d.SetPaintTool(tool, true);
                TCanvas* c = d.Canvas();
                for (int i = 0; i <= Points; ++i) {
                    const float x = i * 100.0f / Points;
                    const QPoint p = d.UserToDispPoint(x, std::sin(x * 0.1f * (n + 1)));
                    if (i == 0)
                        c->MoveTo(p.x(), p.y());
                    else
                        c->LineTo(p.x(), p.y());
                }
            };
        }
    }
    TOnPrintEvent Callback()
    {
        return [this](TPreviewDialog*, TTargetInfo& T) {
            const QRect r = T.OutRect();
            const int w = r.width() / 2, h = r.height() / 2;
            for (int i = 0; i < 4; ++i) {
                T.SetOutRect(QRect(r.left() + (i % 2) * w, r.top() + (i / 2) * h, w, h));
                Diagrams[i].Print(&T);
            }
            T.SetOutRect(r);
        };
    }
};
