// Planes and multi-graphs: the point and item lists of every graph type,
// the bar width regimes, section markers, hit tests and the bin axis of a
// multi-graph. The drawing is recorded, not rasterised.
//
// Unless a test says otherwise the data area is 100 .. 1099 x 20 .. 219
// (exclusive edges 1100 and 220); for X 0 .. 10 and Y 0 .. 10 a bin
// position u lies at x = 100 + 100 u and a value v at y = 220 - 20 v.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "base/ui/basctrl.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/axis2d.h"
#include "diagram/bar2d.h"
#include "diagram/diagbase.h"
#include "picture_checks.h"

namespace {

using Kind = TRecordedPrimitive::Kind;
using Points = std::vector<QPoint>;

TSingleVector Vec(std::initializer_list<float> values)
{
    TSingleVector v(int32_t(values.size()));
    int32_t i = 1;
    for (float x : values)
        v.SetAt(i++, x);
    return v;
}

TBooleanVector Flags(std::initializer_list<bool> flags)
{
    TBooleanVector v(int32_t(flags.size()));
    int32_t i = 1;
    for (bool x : flags)
        v.SetAt(i++, x);
    return v;
}

Points PointList(const TPlane& p)
{
    return Points(p.DispData().FPoints.begin(), p.DispData().FPoints.end());
}

class PlaneFixture : public ::testing::Test {
protected:
    PlaneFixture() : FDev(1300, 300, 96), FTarget(tdBitmap, &FCanvas, 96), FAxis(&FControl) {}
    void SetUp() override
    {
        FAxis.SetAxisFrame(0);
        FAxis.SetOrigin(QRect(100, 20, 1000, 200));
        FTarget.SetOutRect(QRect(0, 0, 1300, 300));
        View(0, 10);
    }
    // User limits of the axis (bin positions along X, values along Y).
    void View(float xlo, float xhi, float ylo = 0, float yhi = 10)
    {
        FAxis.SetUserUnitsX(xlo, xhi, 0);
        FAxis.SetUserUnitsY(ylo, yhi, 0);
        FAxis.RealizeWorld();
    }
    // Paints the plane on the axis (as its bin axis), or the multi-graph on
    // the axis, and records it.
    void Paint(TPlane& p) { Record([&] { p.PaintPlane(FAxis); }); }
    void Paint(TMultiGraph& g) { Record([&] { g.Paint2D(FAxis); }); }
    void Record(const std::function<void()>& paint)
    {
        FDev.Clear();
        ASSERT_TRUE(FCanvas.Begin(&FDev));
        FControl.BeginPrint(&FTarget);
        paint();
        FControl.EndPrint();
        FCanvas.End();
    }
    // A simple plane of the values, drawn in bar style bs, all bins used
    // unless flags are given.
    static void Simple(TPlane& p, const TSingleVector& v, TBarStyle bs, const TBooleanVector* used = nullptr)
    {
        p.SetDataSimple(&v, used);
        p.GraphStyle().SetBarStyle(bs);
    }

    TBasicControl FControl;
    TRecordingPaintDevice FDev;
    TCanvas FCanvas;
    TTargetInfo FTarget;
    TAxis2D FAxis;
};

}  // namespace

// --- data -------------------------------------------------------------------

TEST(PlaneData, UsedRangeAndGraphType)
{
    TPlane p(6);
    EXPECT_FALSE(p.DataValid());
    EXPECT_EQ(p.UsBinLo(), 1);
    EXPECT_EQ(p.UsBinHi(), 1);
    EXPECT_EQ(p.StairsEndLeft(), scVertical);
    EXPECT_TRUE(p.Chain()->Simple());
    EXPECT_EQ(p.Chain()->Min(), nullptr);

    const TSingleVector v = Vec({1, 2, 3, 4, 5, 6});
    const TBooleanVector used = Flags({false, true, false, true, false, false});
    p.SetDataSimple(&v, &used);
    EXPECT_TRUE(p.DataValid());
    EXPECT_EQ(p.UsBinLo(), 2);
    EXPECT_EQ(p.UsBinHi(), 4);

    // no bin used: the whole range, no data
    const TBooleanVector none(6);
    p.SetDataSimple(&v, &none);
    EXPECT_FALSE(p.DataValid());
    EXPECT_EQ(p.UsBinLo(), 1);
    EXPECT_EQ(p.UsBinHi(), 6);

    // vectors of another size: values zero, every bin used
    const TSingleVector shortV = Vec({7, 8});
    const TBooleanVector shortU = Flags({true});
    p.SetDataSimple(&shortV, &shortU);
    EXPECT_TRUE(p.DataValid());
    EXPECT_EQ(p.UsBinLo(), 1);
    EXPECT_EQ(p.UsBinHi(), 6);
    EXPECT_EQ(p.Chain()->Values().GetAt(1), 0.0f);
    EXPECT_EQ(p.Chain()->Used().TrueCount(), 6);

    // from a buffer: the first values, every bin used
    const float raw[] = {9, 8};
    p.SetDataSimple(&v, &used);
    p.SetDataSimple(raw, 2);
    EXPECT_EQ(p.Chain()->Values().GetAt(1), 9.0f);
    EXPECT_EQ(p.Chain()->Values().GetAt(2), 8.0f);
    EXPECT_EQ(p.Chain()->Values().GetAt(3), 3.0f);
    EXPECT_EQ(p.Chain()->Used().TrueCount(), 6);

    // the same type again clears the flags and keeps the values
    p.SetGraphType(gtSimple);
    EXPECT_FALSE(p.DataValid());
    EXPECT_EQ(p.Chain()->Used().TrueCount(), 0);
    EXPECT_EQ(p.Chain()->Values().GetAt(1), 9.0f);

    // another type: a new min/max chain
    p.SetGraphType(gtMinMax);
    ASSERT_NE(p.Chain()->Min(), nullptr);
    EXPECT_TRUE(p.Chain()->MinMax());
    EXPECT_EQ(p.Chain()->Values().GetAt(1), 0.0f);
    const TSingleVector mn = Vec({-1, -2, -3, -4, -5, -6});
    p.SetDataMinMax(&mn, &v, nullptr);
    EXPECT_EQ(p.Chain()->Min()->GetAt(3), -3.0f);
    EXPECT_EQ(p.Chain()->Max().GetAt(3), 3.0f);
    p.SetDataMinMax(&shortV, &v, nullptr);
    EXPECT_EQ(p.Chain()->Min()->GetAt(3), 0.0f);
}

TEST(MultiGraph, PlanesScalersAndUsedBins)
{
    TMultiGraph g;
    EXPECT_EQ(g.XScaler()->Scale(), scLin);
    EXPECT_EQ(g.XScaler()->IndexLo(), 0);
    EXPECT_EQ(g.XScaler()->IndexHi(), 1);
    g.Reset(10);
    g.SetPlanes(3);
    ASSERT_EQ(g.Planes(), 3);
    EXPECT_EQ(g.GetPlane(2)->Dimensions(), 10);
    EXPECT_EQ(g.GetPlane(2)->GraphStyle().BarStyle(), TBarStyle::bsBars);
    EXPECT_EQ(g.GetPlane(2)->GraphStyle().DotStyle(), TDotStyle::dsNone);
    g.SetBinRangeX(1, 10, 0, 100);
    EXPECT_FALSE(g.DataValid());

    g.FindUsedBins();  // no data anywhere: the empty ranges
    EXPECT_EQ(g.UsedBinZLo(), 3);
    EXPECT_EQ(g.UsedBinZHi(), 1);
    EXPECT_EQ(g.UsedBinXLo(), 10);
    EXPECT_EQ(g.UsedBinXHi(), 1);

    const TSingleVector v(10);
    TBooleanVector a(10), b(10);
    for (int i = 3; i <= 7; ++i)
        a.SetAt(i, true);
    for (int i = 5; i <= 9; ++i)
        b.SetAt(i, true);
    g.GetPlane(2)->SetDataSimple(&v, &a);
    g.GetPlane(3)->SetDataSimple(&v, &b);
    g.FindUsedBins();
    EXPECT_TRUE(g.DataValid());
    EXPECT_EQ(g.UsedBinZLo(), 2);
    EXPECT_EQ(g.UsedBinZHi(), 3);
    EXPECT_EQ(g.UsedBinXLo(), 3);
    EXPECT_EQ(g.UsedBinXHi(), 9);

    // a scaler of another kind replaces the own one
    auto log = TBinScaler::CreateScaler(scLog, 1, 50);
    log->SetIndexRange(1, 1000);
    g.SetXScaler(*log);
    EXPECT_EQ(g.XScaler()->Scale(), scLog);
    EXPECT_EQ(g.XScaler()->IndexHi(), 50);
    EXPECT_FLOAT_EQ(g.XScaler()->UsHi(), 1000);

    g.SetRotation(drLeft);
    EXPECT_EQ(g.GetPlane(1)->Rotation(), drLeft);
    EXPECT_EQ(g.AddPlane()->Rotation(), drLeft);
}

TEST(MultiGraph, BinRangeCentredOnTheFirstAndLastBin)
{
    struct Case {
        int32_t lo, hi;
        float usLo, usHi, expLo, expHi;
    } cases[] = {
        {1, 11, 0, 100, -5, 105},
        {11, 1, 0, 100, -5, 105},
        {1, 3, 0, 10, -2.5f, 12.5f},
        // a single bin has no width: the range as given, never infinite
        {5, 5, 0, 100, 0, 100},
        {5, 5, 20, 20, 20, 20},
    };
    for (const Case& c : cases) {
        TMultiGraph g;
        g.SetBinRangeCenterX(c.lo, c.hi, c.usLo, c.usHi);
        EXPECT_TRUE(std::isfinite(g.XScaler()->UsLo()) && std::isfinite(g.XScaler()->UsHi())) << c.lo << " " << c.hi;
        EXPECT_FLOAT_EQ(g.XScaler()->UsLo(), c.expLo) << c.lo << " " << c.hi;
        EXPECT_FLOAT_EQ(g.XScaler()->UsHi(), c.expHi) << c.lo << " " << c.hi;
        EXPECT_EQ(g.XScaler()->IndexLo(), std::min(c.lo, c.hi));
    }
}

// --- point lists ------------------------------------------------------------

TEST_F(PlaneFixture, StairsEnds)
{
    // values 2 2 5 5 over bins 1..4, X 0 .. 10 (L = 0, H = 10)
    struct Case {
        TStairsComplete left, right;
        Points expected;
    } cases[] = {
        {scNone, scNone, {{150, 180}, {350, 180}, {350, 120}, {550, 120}}},
        {scVertical, scVertical, {{150, 220}, {150, 180}, {350, 180}, {350, 120}, {550, 120}, {550, 220}}},
        {scHorizontal, scHorizontal, {{100, 180}, {150, 180}, {350, 180}, {350, 120}, {550, 120}, {1100, 120}}},
        {scBoth, scBoth,
         {{100, 220}, {150, 220}, {150, 180}, {350, 180}, {350, 120}, {550, 120}, {550, 220}, {1100, 220}}},
        {scNone, scBoth, {{150, 180}, {350, 180}, {350, 120}, {550, 120}, {550, 220}, {1100, 220}}},
        {scHorizontal, scVertical, {{100, 180}, {150, 180}, {350, 180}, {350, 120}, {550, 120}, {550, 220}}},
    };
    for (const Case& c : cases) {
        TPlane p(4);
        Simple(p, Vec({2, 2, 5, 5}), TBarStyle::bsStairs);
        p.SetStairsEndLeft(c.left);
        p.SetStairsEndRight(c.right);
        p.BuildStairsPoints(FAxis, TBarStyle::bsStairs);
        EXPECT_EQ(PointList(p), c.expected) << c.left << " " << c.right;
    }
}

TEST_F(PlaneFixture, StairsOfEqualValuesAreOneRun)
{
    TPlane p(4);
    Simple(p, Vec({3, 3, 3, 3}), TBarStyle::bsStairs);
    Paint(p);
    EXPECT_EQ(PointList(p), (Points{{150, 220}, {150, 160}, {550, 160}, {550, 220}}));
    // drawn as one polyline of those points (1-pixel pen: line by line)
    const auto lines = FDev.OfKind(Kind::Line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].points[0], QPointF(150, 160));
}

TEST_F(PlaneFixture, CumulativeStairs)
{
    // bin 2 unused: left out of the starting sum, counted inside the range
    const TSingleVector v = Vec({1, 2, 3, 4, 5, 6});
    const TBooleanVector used = Flags({true, false, true, true, true, true});
    {
        // view X 2 .. 12: draw range 2 .. 6; x = 100 + 100 (u - 2), Y 0 .. 40: y = 220 - 5 v
        View(2, 12, 0, 40);
        TPlane p(6);
        Simple(p, v, TBarStyle::bsStairsCumUp, &used);
        Paint(p);
        EXPECT_EQ(p.UsBinLo(), 2);
        EXPECT_EQ(p.UsBinHi(), 6);
        EXPECT_EQ(PointList(p), (Points{{100, 220}, {50, 220}, {50, 215}, {150, 215}, {150, 200}, {250, 200},
                                        {250, 180}, {350, 180}, {350, 155}, {450, 155}, {450, 125}, {550, 125},
                                        {1100, 125}}));
    }
    {
        // view X -1 .. 4: draw range 1 .. 4; x = 100 + 200 (u + 1)
        View(-1, 4, 0, 40);
        TPlane p(6);
        Simple(p, v, TBarStyle::bsStairsCumDown, &used);
        Paint(p);
        EXPECT_EQ(p.UsBinLo(), 1);
        EXPECT_EQ(p.UsBinHi(), 4);
        EXPECT_EQ(PointList(p), (Points{{1100, 220}, {1200, 220}, {1200, 145}, {1000, 145}, {1000, 130}, {800, 130},
                                        {800, 120}, {600, 120}, {600, 115}, {100, 115}}));
    }
}

TEST_F(PlaneFixture, LinePoints)
{
    // view X 2 .. 12: the first bin of the range is drawn though unused
    View(2, 12);
    TPlane p(5);
    const TBooleanVector used = Flags({true, false, true, false, true});
    Simple(p, Vec({1, 2, 3, 4, 5}), TBarStyle::bsLine, &used);
    Paint(p);
    EXPECT_EQ(PointList(p), (Points{{100, 180}, {200, 160}, {400, 120}}));

    // an inverted X axis (x = 1100 - 100 u) shows the same bins, mirrored
    FAxis.SetXInvert(true);
    View(0, 10);
    p.FindUsedBins();
    Paint(p);
    EXPECT_EQ(p.UsBinLo(), 1);
    EXPECT_EQ(p.UsBinHi(), 5);
    EXPECT_EQ(PointList(p), (Points{{1000, 200}, {800, 160}, {600, 120}}));
    FAxis.SetXInvert(false);

    // turned: bins along Y (y = 220 - 20 bin), values along X
    TMultiGraph g;
    g.Reset(5);
    g.SetRotation(drRight);
    TPlane* t = g.AddPlane();
    Simple(*t, Vec({1, 2, 3, 4, 5}), TBarStyle::bsLine);
    View(0, 10, 0, 10);
    Paint(*t);
    EXPECT_EQ(PointList(*t), (Points{{200, 200}, {300, 180}, {400, 160}, {500, 140}, {600, 120}}));
}

TEST_F(PlaneFixture, MinMaxEnvelopeSparse)
{
    // 100 pixels per bin: rectangles from minimum to maximum and joins
    TPlane p(4);
    p.SetGraphType(gtMinMax);
    const TSingleVector mn = Vec({1, 4, 2, 0}), mx = Vec({3, 6, 2, 4});
    p.SetDataMinMax(&mn, &mx, nullptr);
    p.BuildMinMaxLines(FAxis);
    struct Exp {
        TPlaneDispDataItemKind kind;
        int bin;
        TDispRect rect;
        QPoint p1, p2;
    } expected[] = {
        {ddRect, 1, {150, 160, 251, 201}, {}, {}},
        {ddRect, 2, {250, 100, 351, 141}, {}, {}},
        {ddLine, 2, {}, {249, 160}, {250, 140}},  // rises: previous top to this bottom
        {ddRect, 3, {350, 180, 451, 181}, {}, {}},
        {ddLine, 3, {}, {349, 140}, {350, 180}},  // falls: previous bottom to this top
        {ddRect, 4, {450, 140, 551, 221}, {}, {}},
        {ddLine, 4, {}, {449, 180}, {450, 180}},  // same middle
    };
    const auto& items = p.DispData().FItems;
    ASSERT_EQ(items.Count(), 7);
    for (int k = 0; k < 7; ++k) {
        const Exp& e = expected[k];
        EXPECT_EQ(items[k].Kind, e.kind) << k;
        EXPECT_EQ(items[k].BinIndex, e.bin) << k;
        if (e.kind == ddRect) {
            EXPECT_EQ(items[k].Rect, e.rect) << k;
        } else {
            EXPECT_EQ(items[k].Point1, e.p1) << k;
            EXPECT_EQ(items[k].Point2, e.p2) << k;
        }
    }
    // drawn as outlined rectangles filled in the pen colour
    p.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
    TColorInfo blue;
    MakeColorInfo(0xFF0000, 0xFF0000, blue);
    p.GraphStyle().Line()->Color = blue;
    FTarget.SetIsMonochrome(false);
    Paint(p);
    const auto rects = FDev.OfKind(Kind::Rect);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0].rect, QRectF(150, 160, 100, 40));
    EXPECT_EQ(rects[0].brush.color(), QColor(0, 0, 255));
    EXPECT_EQ(rects[0].pen.color(), QColor(0, 0, 255));
    EXPECT_GE(FDev.OfKind(Kind::Line).size(), 2u);

    // inverted X: the rectangles reach one pixel to the left instead
    FAxis.SetXInvert(true);
    FAxis.RealizeWorld();  // x = 1100 - 100 u
    p.BuildMinMaxLines(FAxis);
    EXPECT_EQ(p.DispData().FItems[0].Rect, (TDispRect{1050, 160, 949, 201}));
    EXPECT_EQ(p.DispData().FItems[2].Point1, QPoint(951, 160));
}

// Turned, the rectangles span their two corners as they are, and the joins
// run along the bin edge between the sides of neighbouring rectangles that
// face each other.
TEST_F(PlaneFixture, MinMaxEnvelopeTurned)
{
    // values along X (x = 100 + 100 v), bins along Y (y = 220 - 20 bin)
    TMultiGraph g;
    g.Reset(4);
    g.SetRotation(drLeft);
    TPlane* p = g.AddPlane();
    p->SetGraphType(gtMinMax);
    const TSingleVector mn = Vec({1, 4, 2, 1}), mx = Vec({3, 6, 3, 4});
    p->SetDataMinMax(&mn, &mx, nullptr);
    for (const bool invert : {false, true}) {
        FAxis.SetXInvert(invert);
        FAxis.RealizeWorld();  // inverted: x = 1100 - 100 v
        p->BuildMinMaxLines(FAxis);
        const auto& items = p->DispData().FItems;
        ASSERT_EQ(items.Count(), 7);
        auto X = [invert](int v) { return invert ? 1100 - 100 * v : 100 + 100 * v; };
        auto R = [&](int v1, int v2, int bin) {
            return TDispRect{std::min(X(v1), X(v2)), 210 - 20 * bin, std::max(X(v1), X(v2)), 230 - 20 * bin};
        };
        EXPECT_EQ(items[0].Rect, R(1, 3, 1)) << invert;
        EXPECT_EQ(items[1].Rect, R(4, 6, 2)) << invert;
        // bin 2 lies at higher values: from bin 1's maximum side to bin 2's minimum side
        EXPECT_EQ(items[2].Point1, QPoint(X(3), 190)) << invert;
        EXPECT_EQ(items[2].Point2, QPoint(X(4), 190)) << invert;
        // bin 3 lies lower again: from bin 2's minimum side to bin 3's maximum side
        EXPECT_EQ(items[4].Point1, QPoint(X(4), 170)) << invert;
        EXPECT_EQ(items[4].Point2, QPoint(X(3), 170)) << invert;
        // bin 4 has bin 3's middle, 2.5: joined at the middles
        EXPECT_EQ(items[6].Point1, QPoint((X(2) + X(3)) / 2, 150)) << invert;
        EXPECT_EQ(items[6].Point2, QPoint((X(1) + X(4)) / 2, 150)) << invert;
    }
}

TEST_F(PlaneFixture, MinMaxEnvelopeDense)
{
    // one pixel per bin (X 0 .. 1000): x = 100 + bin; at most three points a bin
    View(0, 1000);
    TPlane p(6);
    p.SetGraphType(gtMinMax);
    const TSingleVector mn = Vec({2, 3, 4, 0, 0.5f, 0}), mx = Vec({4, 3, 5, 1, 3, 4});
    p.SetDataMinMax(&mn, &mx, nullptr);
    p.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
    Paint(p);
    const auto& items = p.DispData().FItems;
    ASSERT_GE(items.Count(), 1);
    EXPECT_EQ(items[0].Kind, ddLine);  // starts the path at the first maximum
    EXPECT_EQ(items[0].Point1, QPoint(101, 140));
    EXPECT_EQ(items[0].Point2, QPoint(101, 140));
    EXPECT_EQ(items[0].BinIndex, 1);
    Points pts;
    for (int k = 1; k < items.Count(); ++k) {
        EXPECT_EQ(items[k].Kind, ddPoint) << k;
        EXPECT_EQ(items[k].BinIndex, 0) << k;
        pts.push_back(items[k].Point());
    }
    EXPECT_EQ(pts, (Points{{101, 140}, {101, 180},                // first bin: maximum, minimum
                           {102, 160},                            // minimum = maximum
                           {103, 140}, {103, 120},                // above the previous: minimum first
                           {104, 200}, {104, 220},                // below the previous: maximum first
                           {105, 210}, {105, 160}, {105, 185},    // overlapping: both and the middle
                           {106, 140}, {106, 220}}));             // enclosing: maximum, minimum
}

// --- bars -------------------------------------------------------------------

// Bars of a 2-pixel pen over 4 bins of value 5: narrow below 2 pen widths
// per bin, medium from exactly 2, wide from exactly 4 (data area 840 wide).
TEST_F(PlaneFixture, BarWidthRegimes)
{
    FAxis.SetOrigin(QRect(100, 20, 840, 200));
    struct Case {
        float xhi;   // X 0 .. xhi over 840 pixels
        int ppb;     // pixels per bin
        Kind kind;
        QRectF first;  // first bar (Rect) or line (from its top)
    } cases[] = {
        {280, 3, Kind::Line, QRectF(QPointF(103, 120), QPointF(103, 221))},
        {210, 4, Kind::Rect, QRectF(102, 120, 5, 100)},  // medium: x(i - 0.5) .. x(i + 0.5) + 1
        {140, 6, Kind::Rect, QRectF(103, 120, 7, 100)},
        {105, 8, Kind::Rect, QRectF(105, 120, 7, 100)},  // wide: x(i - 0.5) + pw - 1 .. x(i + 0.5)
    };
    for (const Case& c : cases) {
        View(0, c.xhi);
        TPlane p(5);
        Simple(p, Vec({5, 5, 5, 5, 5}), TBarStyle::bsBars);
        p.GraphStyle().Line()->PenWidth = 6;  // 2 pixels at 96 ppi
        Paint(p);
        EXPECT_EQ(p.PenWidth(), 2);
        const auto prims = FDev.OfKind(c.kind);
        ASSERT_EQ(prims.size(), 5u) << c.ppb;
        if (c.kind == Kind::Line) {
            EXPECT_EQ(prims[0].points[0], c.first.topLeft()) << c.ppb;
            EXPECT_EQ(prims[0].points[1], c.first.bottomRight()) << c.ppb;
        } else {
            EXPECT_EQ(prims[0].rect, c.first) << c.ppb;
            EXPECT_EQ(prims[1].rect, c.first.translated(c.ppb, 0)) << c.ppb;
        }
        const Kind other = c.kind == Kind::Line ? Kind::Rect : Kind::Line;
        EXPECT_TRUE(FDev.OfKind(other).empty()) << c.ppb;
    }
}

TEST_F(PlaneFixture, BarsOfZeroHeightKeepOnePixel)
{
    View(0, 10, 0, 10);
    TPlane p(2);
    Simple(p, Vec({0, 3}), TBarStyle::bsBars);
    Paint(p);
    const auto rects = FDev.OfKind(Kind::Rect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, QRectF(150, 219, 100, 1));  // raised by one pixel above the base line
    EXPECT_EQ(rects[1].rect, QRectF(250, 160, 100, 60));
}

TEST_F(PlaneFixture, MinMaxBarRegimes)
{
    // min 2, max 6 over 4 bins (n = 4), S = 4 x pixels per bin; 1-pixel pen
    FAxis.SetOrigin(QRect(100, 20, 840, 200));
    struct Case {
        float xhi;
        bool invert;
        Kind kind;
        QRectF first;
    } cases[] = {
        // S = 4 < 2n: x(1), y(2) .. y(6) + 1 (a 1-pixel line leaves out its end pixel)
        {840, false, Kind::Line, QRectF(QPointF(101, 180), QPointF(101, 102))},
        {420, false, Kind::Rect, QRectF(100, 100, 2, 80)},  // S = 8: x(0.5) - 1 .. x(1.5), y(6) .. y(2) + 1
        {210, false, Kind::Rect, QRectF(103, 100, 2, 80)},  // S = 16: x(0.5) + pen width .. x(1.5)
        // inverted X: S = -4 still counts as 4 pixels, so lines
        {840, true, Kind::Line, QRectF(QPointF(939, 180), QPointF(939, 102))},
    };
    for (const Case& c : cases) {
        FAxis.SetXInvert(c.invert);
        View(0, c.xhi);
        TPlane p(5);
        p.SetGraphType(gtMinMax);
        const TSingleVector mn = Vec({2, 2, 2, 2, 2}), mx = Vec({6, 6, 6, 6, 6});
        p.SetDataMinMax(&mn, &mx, nullptr);
        p.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxBars);
        Paint(p);
        const auto prims = FDev.OfKind(c.kind);
        ASSERT_EQ(prims.size(), 5u) << c.xhi << " " << c.invert;
        if (c.kind == Kind::Line) {
            EXPECT_EQ(prims[0].points[0], c.first.topLeft());
            EXPECT_EQ(prims[0].points[1], c.first.bottomRight());
        } else {
            EXPECT_EQ(prims[0].rect, c.first) << c.xhi;
        }
        EXPECT_TRUE(FDev.OfKind(c.kind == Kind::Line ? Kind::Rect : Kind::Line).empty()) << c.xhi << " " << c.invert;
    }
}

// --- section markers --------------------------------------------------------

TEST_F(PlaneFixture, SectionMarkers)
{
    struct Case {
        int sections;
        float scale;
        bool minMax;
        int unused;  // a bin without data, 0 for none
        std::vector<int> bins;
    } cases[] = {
        {3, 0, false, 0, {3, 5, 7}},      // the ends 1 and 9 are never marked
        {3, 0.5f, false, 0, {2, 4, 6, 8}},
        {3, 0, false, 5, {3, 7}},
        {1, 0, false, 0, {5}},
        {3, 0, true, 0, {3, 5, 7}},       // min/max: at the middle (value 5)
    };
    for (const Case& c : cases) {
        TPlane p(9);
        TBooleanVector used(9);
        used.Fill();
        if (c.unused)
            used.SetAt(c.unused, false);
        TSingleVector v(9);
        for (int i = 1; i <= 9; ++i)
            v.SetAt(i, c.minMax ? 8.0f : 5.0f);
        if (c.minMax) {
            p.SetGraphType(gtMinMax);
            TSingleVector mn(9);
            for (int i = 1; i <= 9; ++i)
                mn.SetAt(i, 2);
            p.SetDataMinMax(&mn, &v, &used);
        } else {
            p.SetDataSimple(&v, &used);
        }
        p.GraphStyle().SetBarStyle(TBarStyle::bsNone);
        p.GraphStyle().SetDotStyle(TDotStyle::dsSquare);
        p.GraphStyle().SetSections(c.sections);
        p.GraphStyle().SetSecScale(c.scale);
        Paint(p);
        // the draw range is 1 .. 9 (first to last used bin)
        std::vector<int> bins;
        for (const auto& r : FDev.OfKind(Kind::Rect)) {
            EXPECT_EQ(r.rect.center().y(), 120) << c.sections;  // y(5)
            bins.push_back(int(std::lround((r.rect.center().x() - 100) / 100)));
        }
        EXPECT_EQ(bins, c.bins) << c.sections << " " << c.scale << " " << c.unused;
    }
}

TEST_F(PlaneFixture, SymbolsAtEveryUsedBinOfASimplePlane)
{
    TPlane p(4);
    const TBooleanVector used = Flags({true, false, true, true});
    Simple(p, Vec({1, 2, 3, 4}), TBarStyle::bsNone, &used);
    p.GraphStyle().SetDotStyle(TDotStyle::dsSquare);
    Paint(p);
    std::vector<QPointF> centres;
    for (const auto& r : FDev.OfKind(Kind::Rect))
        centres.push_back(r.rect.center());
    EXPECT_EQ(centres, (std::vector<QPointF>{{200, 200}, {400, 160}, {500, 140}}));
}

// --- views beside the data --------------------------------------------------

// A view right or left of the data draws nothing and reads no bin outside
// the vectors; a view that just reaches the data draws its edge bins.
TEST_F(PlaneFixture, ViewBesideTheDataDrawsNothing)
{
    const TBarStyle styles[] = {TBarStyle::bsLine,          TBarStyle::bsBars,        TBarStyle::bsStairs,
                                TBarStyle::bsStairsCumUp,   TBarStyle::bsStairsCumDown, TBarStyle::bsMinMaxLines,
                                TBarStyle::bsMinMaxBars};
    struct Case {
        float lo, hi;
        int binLo, binHi;  // draw range after painting; nothing drawn when binLo > binHi
    } cases[] = {{20, 30, 20, 10}, {-30, -20, 1, -20}, {10.6f, 12, 10, 10}, {-3, 0.7f, 1, 1}};
    for (const TBarStyle bs : styles) {
        for (const Case& c : cases) {
            View(c.lo, c.hi);
            TPlane p(10);
            const bool minMax = bs == TBarStyle::bsMinMaxLines || bs == TBarStyle::bsMinMaxBars;
            TSingleVector v(10), mn(10);
            for (int i = 1; i <= 10; ++i)
                v.SetAt(i, float(i)), mn.SetAt(i, 0);
            if (minMax) {
                p.SetGraphType(gtMinMax);
                p.SetDataMinMax(&mn, &v, nullptr);
            } else {
                p.SetDataSimple(&v, nullptr);
            }
            p.GraphStyle().SetBarStyle(bs);
            p.GraphStyle().SetDotStyle(TDotStyle::dsSquare);
            Paint(p);
            EXPECT_EQ(p.UsBinLo(), c.binLo) << int(bs) << " " << c.lo;
            EXPECT_EQ(p.UsBinHi(), c.binHi) << int(bs) << " " << c.lo;
            if (c.binLo > c.binHi) {
                EXPECT_TRUE(FDev.Primitives().empty()) << int(bs) << " " << c.lo;
                EXPECT_EQ(p.DispData().FPoints.Count(), 0) << int(bs);
                EXPECT_EQ(p.DispData().FItems.Count(), 0) << int(bs);
            }
        }
    }
}

TEST_F(PlaneFixture, EveryPaintNarrowsTheDrawRangeToItsOwnView)
{
    TMultiGraph g;
    g.Reset(10);
    g.SetBinRangeX(1, 10, 0, 100);  // bin i centred on 10 i - 5
    TPlane* p = g.AddPlane();
    Simple(*p, Vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), TBarStyle::bsLine);
    View(30, 70);  // bins 3.5 .. 7.5
    Paint(g);
    EXPECT_EQ(p->UsBinLo(), 3);
    EXPECT_EQ(p->UsBinHi(), 8);
    // a paint into an empty rectangle (a print's layout pass) draws nothing
    FAxis.SetOrigin(QRect(100, 20, 0, 0));
    View(30, 70);
    Paint(g);
    // and the next paint of the whole view draws every bin again
    FAxis.SetOrigin(QRect(100, 20, 1000, 200));
    View(0, 100);
    Paint(g);
    EXPECT_EQ(p->UsBinLo(), 1);
    EXPECT_EQ(p->UsBinHi(), 10);
    EXPECT_EQ(p->DispData().FPoints.Count(), 10);
}

// --- multi-graph painting ---------------------------------------------------

TEST_F(PlaneFixture, MultiGraphRescalesTheBinAxis)
{
    TMultiGraph g;
    g.Reset(10);
    g.SetBinRangeX(1, 10, 0, 100);
    TPlane* p = g.AddPlane();
    Simple(*p, Vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), TBarStyle::bsLine);
    View(0, 100);
    Paint(g);
    // bin i at x = 100 + 100 (i - 0.5)
    ASSERT_EQ(p->DispData().FPoints.Count(), 10);
    EXPECT_EQ(p->DispData().FPoints[0], QPoint(150, 200));
    EXPECT_EQ(p->DispData().FPoints[9], QPoint(1050, 20));

    // turned: the bins along Y (20 pixels a bin), the values along X
    g.SetRotation(drLeft);
    FAxis.SetUserUnitsX(0, 10, 0);
    FAxis.SetUserUnitsY(0, 100, 0);
    FAxis.RealizeWorld();
    g.FindUsedBins();
    Paint(g);
    ASSERT_EQ(p->DispData().FPoints.Count(), 10);
    EXPECT_EQ(p->DispData().FPoints[0], QPoint(200, 210));
    EXPECT_EQ(p->DispData().FPoints[9], QPoint(1100, 30));

    // without data nothing is painted
    TMultiGraph empty;
    empty.Reset(10);
    empty.SetPlanes(2);
    Paint(empty);
    EXPECT_TRUE(FDev.Primitives().empty());
}

TEST_F(PlaneFixture, HiddenAndUnprintablePlanes)
{
    TPlane p(3);
    Simple(p, Vec({1, 2, 3}), TBarStyle::bsLine);
    p.SetPrintable(false);  // the bitmap target is not the screen
    Paint(p);
    EXPECT_TRUE(FDev.Primitives().empty());
    p.SetVisible(true);  // sets both
    Paint(p);
    EXPECT_FALSE(FDev.Primitives().empty());
    // a simple chain under a min/max style draws nothing
    p.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
    Paint(p);
    EXPECT_TRUE(FDev.Primitives().empty());
}

// --- hit tests --------------------------------------------------------------

TEST_F(PlaneFixture, HitTestOfLinesAndStairs)
{
    // line points (100, 180), (200, 160), (400, 120) (view X 2 .. 12)
    View(2, 12);
    TPlane p(5);
    const TBooleanVector used = Flags({true, false, true, false, true});
    Simple(p, Vec({1, 2, 3, 4, 5}), TBarStyle::bsLine, &used);
    Paint(p);
    struct Case {
        int x, y, radius;
        bool hit;
        float distance;
        QPoint point;
    } cases[] = {
        {150, 160, 10, true, 9.8058f, {152, 170}},  // nearest point (151.92, 169.62)
        {150, 160, 9, false, 0, {}},
        {300, 140, 3, true, 0, {300, 140}},          // on the segment
        {420, 100, 20, false, 0, {}},                // past the end: 28.3 pixels
        {90, 180, 10, false, 0, {}},                 // exactly the radius is no hit
        {90, 180, 11, true, 10, {100, 180}},
    };
    for (const Case& c : cases) {
        TMouseClickInfo info;
        info.X = c.x;
        info.Y = c.y;
        info.CatchRadius = c.radius;
        ASSERT_EQ(p.FindClosestPoint2D(FAxis, info), c.hit) << c.x << " " << c.y << " " << c.radius;
        if (!c.hit) {
            EXPECT_FALSE(info.Found);
            continue;
        }
        EXPECT_NEAR(info.Distance, c.distance, 1e-3) << c.x;
        EXPECT_EQ(info.DispPoint, c.point) << c.x;
        EXPECT_TRUE(info.Found && info.IsGraph);
        EXPECT_EQ(info.Index, -1);
        EXPECT_FLOAT_EQ(info.UserX, 2 + (c.point.x() - 100) / 100.0f);
        EXPECT_FLOAT_EQ(info.UserY, (220 - c.point.y()) / 20.0f);
    }
    // bars are never hit
    p.GraphStyle().SetBarStyle(TBarStyle::bsBars);
    TMouseClickInfo info;
    info.X = 200, info.Y = 160, info.CatchRadius = 10;
    EXPECT_FALSE(p.FindClosestPoint2D(FAxis, info));
}

TEST_F(PlaneFixture, HitTestOfMinMaxEnvelopes)
{
    TPlane sparse(4);
    sparse.SetGraphType(gtMinMax);
    const TSingleVector mn = Vec({1, 4, 2, 0}), mx = Vec({3, 6, 2, 4});
    sparse.SetDataMinMax(&mn, &mx, nullptr);
    sparse.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
    Paint(sparse);

    View(0, 1000);
    TPlane dense(6);
    dense.SetGraphType(gtMinMax);
    const TSingleVector dmn = Vec({2, 3, 4, 0, 0.5f, 0}), dmx = Vec({4, 3, 5, 1, 3, 4});
    dense.SetDataMinMax(&dmn, &dmx, nullptr);
    dense.GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
    Paint(dense);

    struct Case {
        const TPlane* plane;
        int x, y, radius;
        bool hit;
        float distance;
    } cases[] = {
        {&sparse, 300, 120, 5, true, 0},         // inside a rectangle
        {&sparse, 260, 150, 12, true, 10},       // below rectangle 2 (bottom row 140)
        {&sparse, 350, 160, 5, true, 0.49984f},  // on the join of bins 2 and 3
        {&sparse, 700, 120, 20, false, 0},
        {&dense, 101, 160, 5, true, 0},          // on the first bin's run
        {&dense, 110, 130, 10, true, 6.87446f},  // on the run from (103, 120) to (104, 200)
        {&dense, 90, 140, 10, false, 0},         // 11 pixels from the start
    };
    for (const Case& c : cases) {
        TMouseClickInfo info;
        info.X = c.x, info.Y = c.y, info.CatchRadius = c.radius;
        ASSERT_EQ(c.plane->FindClosestPoint2D(FAxis, info), c.hit) << c.x << " " << c.y;
        if (c.hit) {
            EXPECT_NEAR(info.Distance, c.distance, 1e-3) << c.x << " " << c.y;
            EXPECT_EQ(info.DispPoint, QPoint(c.x, c.y));  // the click itself
        }
    }
}

TEST_F(PlaneFixture, MultiGraphHitTest)
{
    TMultiGraph g;
    g.Reset(3);
    g.SetBinRangeX(1, 3, 0, 3);
    g.SetPlanes(3);
    for (int i = 1; i <= 3; ++i)
        Simple(*g.GetPlane(i), Vec({1, 2, 3}), TBarStyle::bsLine);
    // plane 3 lies higher; planes 1 and 2 are the same curve
    const TSingleVector high = Vec({4, 5, 6});
    g.GetPlane(3)->SetDataSimple(&high, nullptr);
    View(0, 3);
    Paint(g);  // bin i at x = 100 + 1000 (i - 0.5) / 3, value v at y = 220 - 20 v

    TMouseClickInfo info;
    info.X = 600, info.Y = 180, info.CatchRadius = 15;  // on planes 1 and 2 (value 2 at bin 2)
    ASSERT_TRUE(g.FindClosestPoint2D(FAxis, info));
    EXPECT_EQ(info.PlaneIndex, 2);  // equal distance: the later plane
    EXPECT_NEAR(info.Distance, 0, 1e-3);

    info = TMouseClickInfo();
    info.X = 600, info.Y = 125, info.CatchRadius = 15;  // 5 pixels from plane 3
    ASSERT_TRUE(g.FindClosestPoint2D(FAxis, info));
    EXPECT_EQ(info.PlaneIndex, 3);

    // a turned multi-graph is never hit
    g.SetRotation(drRight);
    info = TMouseClickInfo();
    info.X = 600, info.Y = 180, info.CatchRadius = 15;
    EXPECT_FALSE(g.FindClosestPoint2D(FAxis, info));

    // without data nothing is hit
    TMultiGraph empty;
    empty.Reset(3);
    empty.SetPlanes(1);
    EXPECT_FALSE(empty.FindClosestPoint2D(FAxis, info));
}

// --- picture ----------------------------------------------------------------

namespace {

// One panel of the picture: a multi-graph over 0 .. 100 user units and the
// value range of its data.
struct TPanel {
    const char* Title;
    float YLo, YHi;
    TDiagRotation Rotation = drNone;
    bool XInvert = false;
    std::unique_ptr<TMultiGraph> Graph = std::make_unique<TMultiGraph>();
};

TPlane* NewPlane(TMultiGraph& g, int colour, TBarStyle bs, TDotStyle ds = TDotStyle::dsNone)
{
    TPlane* p = g.AddPlane();
    TColorInfo info;
    ColorInfoFromIndex(colour, info);
    p->GraphStyle().SetStyle(bs, ds, info, 3, 5);
    return p;
}

TSingleVector Wave(int n, double amp, double periods, double offset, double phase = 0)
{
    TSingleVector v(n);
    for (int i = 1; i <= n; ++i)
        v.SetAt(i, float(offset + amp * std::sin(phase + 2 * M_PI * periods * (i - 1) / n)));
    return v;
}

void MinMaxPlane(TPlane& p, int n, double amp, double spread)
{
    p.SetGraphType(gtMinMax);
    TSingleVector mn(n), mx(n);
    for (int i = 1; i <= n; ++i) {
        const double c = amp * std::sin(2 * M_PI * 2.0 * (i - 1) / n) * std::exp(-double(i) / n);
        const double s = spread * (1 + 0.6 * std::sin(13.0 * i));
        mn.SetAt(i, float(c - s));
        mx.SetAt(i, float(c + s));
    }
    p.SetDataMinMax(&mn, &mx, nullptr);
}

std::vector<TPanel> MakePanels()
{
    std::vector<TPanel> panels;
    auto add = [&](const char* title, float ylo, float yhi, int bins, float first = 5,
                   float last = 95) -> TMultiGraph& {
        panels.push_back(TPanel{title, ylo, yhi});
        TMultiGraph& g = *panels.back().Graph;
        g.Reset(bins);
        g.SetBinRangeCenterX(1, bins, first, last);
        return g;
    };
    {
        TMultiGraph& g = add("Line and symbols", -1.2f, 1.2f, 20);
        const TSingleVector v = Wave(20, 1, 1, 0);
        NewPlane(g, 1, TBarStyle::bsLine, TDotStyle::dsCircle)->SetDataSimple(&v, nullptr);
    }
    {
        TMultiGraph& g = add("Bars, wide", 0, 10, 12);
        const TSingleVector v = Wave(12, 4, 0.5, 5);
        NewPlane(g, 2, TBarStyle::bsBars)->SetDataSimple(&v, nullptr);
    }
    {
        TMultiGraph& g = add("Bars, medium", 0, 10, 40);
        const TSingleVector v = Wave(40, 4, 1.5, 5);
        NewPlane(g, 3, TBarStyle::bsBars)->SetDataSimple(&v, nullptr);
        TMultiGraph& h = add("Bars, narrow", 0, 10, 400);
        const TSingleVector w = Wave(400, 4, 3, 5);
        NewPlane(h, 4, TBarStyle::bsBars)->SetDataSimple(&w, nullptr);
    }
    {
        TMultiGraph& g = add("Stairs, both ends completed", -1, 9, 10, 15, 85);
        const float raw[] = {2, 2, 5, 7, 7, 4, 1, 3, 3, 6};
        TPlane* p = NewPlane(g, 5, TBarStyle::bsStairs);
        p->SetDataSimple(raw, 10);
        p->SetStairsEndLeft(scBoth);
        p->SetStairsEndRight(scBoth);
    }
    {
        TMultiGraph& g = add("Cumulative stairs, up and down", 0, 60, 10);
        const float raw[] = {2, 2, 5, 7, 7, 4, 1, 3, 3, 6};
        NewPlane(g, 6, TBarStyle::bsStairsCumUp)->SetDataSimple(raw, 10);
        NewPlane(g, 7, TBarStyle::bsStairsCumDown)->SetDataSimple(raw, 10);
    }
    {
        TMultiGraph& g = add("Min/max envelope, sparse", -1.5f, 1.5f, 16);
        MinMaxPlane(*NewPlane(g, 8, TBarStyle::bsMinMaxLines), 16, 1, 0.2);
    }
    {
        TMultiGraph& g = add("Min/max envelope, dense", -1.5f, 1.5f, 3000);
        MinMaxPlane(*NewPlane(g, 9, TBarStyle::bsMinMaxLines), 3000, 1, 0.2);
    }
    {
        TMultiGraph& g = add("Min/max bars", -1.5f, 1.5f, 24);
        MinMaxPlane(*NewPlane(g, 10, TBarStyle::bsMinMaxBars), 24, 1, 0.2);
    }
    {
        TMultiGraph& g = add("Line with 4 section markers", -1.2f, 1.2f, 200);
        const TSingleVector v = Wave(200, 1, 1.5, 0);
        TPlane* p = NewPlane(g, 1, TBarStyle::bsLine, TDotStyle::dsTriUp);
        p->GraphStyle().SetSections(4);
        p->SetDataSimple(&v, nullptr);
        const TSingleVector w = Wave(200, 0.6, 1.5, 0, 1);
        TPlane* q = NewPlane(g, 2, TBarStyle::bsLine, TDotStyle::dsSquare);
        q->GraphStyle().SetSections(4);
        q->GraphStyle().SetSecScale(0.5f);
        q->SetDataSimple(&w, nullptr);
    }
    {
        // as the frequency projection shows its curves: turned left, the
        // values growing to the left
        TMultiGraph& g = add("Turned, X inverted: line and stairs", -1.2f, 1.2f, 30);
        panels.back().Rotation = drLeft;
        panels.back().XInvert = true;
        const TSingleVector v = Wave(30, 1, 1, 0);
        NewPlane(g, 4, TBarStyle::bsLine)->SetDataSimple(&v, nullptr);
        const TSingleVector w = Wave(30, 0.5, 1, 0, 2);
        NewPlane(g, 5, TBarStyle::bsStairs)->SetDataSimple(&w, nullptr);
        g.SetRotation(drLeft);
    }
    {
        TMultiGraph& g = add("Turned: min/max envelope", -1.5f, 1.5f, 40);
        panels.back().Rotation = drRight;
        MinMaxPlane(*NewPlane(g, 8, TBarStyle::bsMinMaxLines), 40, 1, 0.2);
        g.SetRotation(drRight);
    }
    for (TPanel& p : panels)
        p.Graph->FindUsedBins();
    return panels;
}

}  // namespace

// Renders a panel of every graph type into PNG files beside the test
// program, on screen resolution and at 600 pixels per inch, and checks that
// every panel drew inside its data area and nowhere beside it.
TEST(PlanePicture, EveryGraphType)
{
    struct {
        int Ppi;
        const char* File;
    } runs[] = {{96, "planes_96dpi.png"}, {600, "planes_600dpi.png"}};
    for (const auto& r : runs) {
        const double s = r.Ppi / 96.0;
        const int cols = 3, cellW = int(300 * s), cellH = int(210 * s);
        std::vector<TPanel> panels = MakePanels();
        const int rows = int(panels.size() + cols - 1) / cols;
        QImage img(cols * cellW, rows * cellH, QImage::Format_RGB32);
        img.fill(Qt::white);
        TCanvas c;
        ASSERT_TRUE(c.Begin(&img));
        TTargetInfo ti(tdBitmap, &c, r.Ppi);
        ti.SetIsMonochrome(false);
        ti.SetOutRect(img.rect());
        TBasicControl ctl;
        ctl.BeginPrint(&ti);
        ti.AdaptFont(&ctl.Font());
        std::vector<QRect> areas;
        for (size_t k = 0; k < panels.size(); ++k) {
            TPanel& p = panels[k];
            const int x0 = int(k % cols) * cellW, y0 = int(k / cols) * cellH;
            c.Brush.Style = TBrushStyle::bsClear;
            c.TextOut(x0 + int(50 * s), y0 + int(4 * s), QString::fromLatin1(p.Title));
            TAxis2D ax(&ctl);
            ax.SetXInvert(p.XInvert);
            ax.SetOrigin(QRect(x0 + int(50 * s), y0 + int(24 * s), cellW - int(64 * s), cellH - int(52 * s)));
            if (p.Rotation == drNone) {
                ax.SetUserUnitsX(0, 100, 0);
                ax.SetUserUnitsY(p.YLo, p.YHi, 0);
            } else {
                ax.SetUserUnitsX(p.YLo, p.YHi, 0);
                ax.SetUserUnitsY(0, 100, 0);
            }
            ax.RealizeWorld();
            ax.DrawAxis();
            ax.SetClipping();
            p.Graph->Paint2D(ax);
            c.ClearClip();
            areas.push_back(ax.Origin());
        }
        ctl.EndPrint();
        c.End();
        ASSERT_TRUE(img.save(OutPath(QString::fromLatin1(r.File))));

        // coloured ink (not white, grey or black) lies only inside the data areas
        auto coloured = [&](int x, int y) {
            const QRgb q = reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
            return std::max({qRed(q), qGreen(q), qBlue(q)}) - std::min({qRed(q), qGreen(q), qBlue(q)}) > 40;
        };
        for (size_t k = 0; k < areas.size(); ++k) {
            const QRect a = areas[k].adjusted(0, 0, 1, 1);
            int inside = 0;
            for (int y = a.top(); y <= a.bottom(); ++y)
                for (int x = a.left(); x <= a.right(); ++x)
                    inside += coloured(x, y);
            EXPECT_GT(inside, a.width() * a.height() / 200) << r.Ppi << " " << panels[k].Title;
        }
        std::vector<uint8_t> inArea(size_t(img.width()) * img.height(), 0);
        for (const QRect& a : areas)
            for (int y = a.top(); y <= a.bottom() + 1; ++y)
                for (int x = a.left(); x <= a.right() + 1; ++x)
                    inArea[size_t(y) * img.width() + x] = 1;
        int outside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!inArea[size_t(y) * img.width() + x])
                    outside += coloured(x, y);
        EXPECT_EQ(outside, 0) << r.Ppi;
    }
}
