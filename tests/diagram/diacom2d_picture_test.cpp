// Renders a combined diagram with every graph type, a point cloud on each Y
// axis, a legend, a label and a rainbow colour bar into PNG files next to
// the test program (on screen and at 600 pixels per inch), to be looked at,
// and checks that every text lies inside its picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <cmath>

#include "base/grstyles.h"
#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/diacom2d.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/legrnbw.h"
#include "dsp/mtrxclas.h"
#include "picture_checks.h"

namespace {

TGraphStyle Style(int index, TBarStyle bar, TDotStyle dot)
{
    TGraphStyle s;
    TColorInfo info;
    ColorInfoFromIndex(index, info);
    s.SetStyle(bar, dot, info, 3, 5);
    return s;
}

// Prints the diagram on the whole of Device, then the controls over it at
// their places, scaled from the screen's 96 pixels per inch.
void PrintOn(TBasicControl& c, std::initializer_list<TBasicControl*> over, QPaintDevice& Device, int Ppi)
{
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&Device));
    TTargetInfo target(tdBitmap, &canvas, Ppi);
    target.SetIsMonochrome(false);
    target.SetOutRect(QRect(0, 0, Device.width(), Device.height()));
    c.Print(&target);
    for (TBasicControl* o : over) {
        const QRect g = o->geometry();
        TTargetInfo t(tdBitmap, &canvas, Ppi);
        t.SetIsMonochrome(false);
        t.SetOutRect(QRect(g.x() * Ppi / 96, g.y() * Ppi / 96, g.width() * Ppi / 96, g.height() * Ppi / 96));
        o->Print(&t);
    }
    canvas.End();
}

}  // namespace

TEST(CombiDiagramPicture, EveryLayerOnScreenAndAt600ppi)
{
    TCombiDiagram2D d;
    SetFont9(d.Font());
    d.FontChanged();
    d.SetBkgndColor(bcWhite);
    d.resize(820, 520);
    d.Axis().SetUserUnitsX(0, 40, 0);
    d.Axis().SetUserUnitsY(0, 40, 0);
    d.Axis2().SetUserUnitsX(0, 40, 0);
    d.Axis2().SetUserUnitsY(0, 400, 0);
    // The secondary system shows only its Y scale, on the right.
    d.Axis2().SetVisible(true);
    d.Axis2().SetAxOptionsXLo({});
    d.Axis2().SetAxOptionsXHi({});
    d.Axis2().SetAxOptionsYLo({});
    d.Axis2().SetAxOptionsYHi({axoTicks, axoLabels});

    // Graphs: line with symbols, bars, stairs and the cumulative stairs on
    // the left; min/max lines, min/max bars and falling stairs on the right.
    const int n = 40;
    struct Curve {
        TBarStyle Bar;
        TDotStyle Dot;
        bool MinMax;
        bool Right;
        float Base, Amp;
    } curves[] = {
        {TBarStyle::bsBars, TDotStyle::dsNone, false, false, 2, 2},
        {TBarStyle::bsLine, TDotStyle::dsCircle, false, false, 30, 4},
        {TBarStyle::bsStairs, TDotStyle::dsNone, false, false, 18, 3},
        {TBarStyle::bsStairsCumUp, TDotStyle::dsNone, false, false, 0.2f, 0.1f},
        {TBarStyle::bsMinMaxLines, TDotStyle::dsNone, true, true, 250, 40},
        {TBarStyle::bsMinMaxBars, TDotStyle::dsNone, true, true, 120, 30},
        {TBarStyle::bsStairsCumDown, TDotStyle::dsNone, false, true, 1, 0.5f},
    };
    std::vector<std::unique_ptr<TSingleVector>> data;
    for (TMultiGraph* g : {&d.MultiGraphL(), &d.MultiGraphR()}) {
        g->Reset(n);
        g->SetBinRangeX(1, n, 0.5f, n - 0.5f);
    }
    int index = 0;
    for (const Curve& c : curves) {
        ++index;
        TMultiGraph& g = c.Right ? d.MultiGraphR() : d.MultiGraphL();
        TPlane* p = g.AddPlane();
        auto hi = std::make_unique<TSingleVector>(n);
        auto lo = std::make_unique<TSingleVector>(n);
        for (int i = 1; i <= n; ++i) {
            const float v = c.Base + c.Amp * float(std::sin(i * 0.35 + index));
            hi->SetAt(i, v + (c.MinMax ? c.Amp : 0));
            lo->SetAt(i, v - c.Amp);
        }
        if (c.MinMax) {
            p->SetGraphType(gtMinMax);
            p->SetDataMinMax(lo.get(), hi.get(), nullptr);
        } else {
            p->SetDataSimple(hi.get(), nullptr);
        }
        p->SetGraphStyle(Style(index, c.Bar, c.Dot));
        data.push_back(std::move(hi));
        data.push_back(std::move(lo));
    }
    d.MultiGraphL().FindUsedBins();
    d.MultiGraphR().FindUsedBins();

    // A cloud on each axis system.
    TSingleCorr* left = d.MultiCorrL().AddPlane();
    TSingleCorr* right = d.MultiCorrR().AddPlane();
    left->SetGraphStyle(Style(9, TBarStyle::bsNone, TDotStyle::dsCircle));
    right->SetGraphStyle(Style(10, TBarStyle::bsNone, TDotStyle::dsTriUp));
    for (int i = 0; i < 60; ++i) {
        left->StoreDataXY(4 + 0.5f * i, 10 + 6 * float(std::cos(i * 0.3)));
        right->StoreDataXY(6 + 0.45f * i, 330 + 30 * float(std::sin(i * 0.4)));
    }

    // Legend and label over the data area, the colour bar at its right edge.
    TLegendControl lg(&d);
    SetFont9(lg.Font());
    lg.FontChanged();
    lg.SetBkgndColor(bcWhite);
    lg.SetBorderStyle(bsSingle);
    const char* names[] = {"Bars", "Line", "Stairs", "Cumulative", "Min/max lines", "Min/max bars", "Falling"};
    for (int i = 1; i <= 7; ++i) {
        lg.AddLeft(QString::fromLatin1(names[i - 1]), nullptr);
        const TGraphStyle s = Style(i, curves[i - 1].Bar, curves[i - 1].Dot);
        lg.SetGraphStyle(i, &s);
    }
    TLabelLegend label(&d);
    SetFont9(label.Font());
    label.FontChanged();
    label.SetBkgndColor(bcWhite);
    label.SetBorderStyle(bsSingle);
    label.SetCaption(QStringLiteral("Channel 1: hits and amplitudes"));
    TRainbowLegend rl;
    rl.SetColorRange(0, 400);
    rl.SetDesiredLabels(5);
    rl.SetHeaders({QStringLiteral("Level")});
    rl.SetFooters({QStringLiteral("[dB]")});
    d.OnAfterLayers = [&](TBasicControl*) {
        TTargetInfo* t = d.TargetInfo();
        const QRect area = d.Axis().Origin();
        const int h = area.height() / 2;
        rl.Paint(t, area.right() - rl.GetWidth(t, h) - t->PenWidth300(30), area.top() + t->PenWidth300(30), h);
    };

    d.show();
    for (int i = 0; i < 3; ++i) {
        (void)d.grab();
        if (!d.Modified())
            break;
    }
    const QRect area = d.Axis().Origin();
    lg.resize(170, 10);
    QSize size;
    ASSERT_TRUE(lg.GetAlignExtents(size));
    lg.setGeometry(area.left() + 8, area.top() + 8, 170, size.height());
    label.setGeometry(area.left() + 200, area.top() + 8, 260, 24);
    d.ModifyAndInvalidate();
    lg.show();
    label.show();

    const QImage screen = d.grab().toImage();
    ASSERT_TRUE(screen.save(OutPath(QStringLiteral("combi_screen.png"))));
    const int W = d.width() * 600 / 96, H = d.height() * 600 / 96;
    QImage print = WhiteImage(W, H, 600);
    PrintOn(d, {&lg, &label}, print, 600);
    ASSERT_TRUE(print.save(OutPath(QStringLiteral("combi_600ppi.png"))));
    for (int ppi : {96, 600}) {
        const int w = d.width() * ppi / 96, h = d.height() * ppi / 96;
        TRecordingPaintDevice dev(w, h, ppi);
        PrintOn(d, {&lg, &label}, dev, ppi);
        EXPECT_GT(CheckTexts(dev, w, h, QStringLiteral("combi %1").arg(ppi)), 20);
    }
}
