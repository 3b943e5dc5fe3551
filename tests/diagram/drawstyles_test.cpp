#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/drawstyles.h"

namespace {

using Kind = TRecordedPrimitive::Kind;

// A style drawing series symbols in dot style ds and bar style bs.
TGraphStyle Style(TDotStyle ds, TBarStyle bs = TBarStyle::bsLine)
{
    TGraphStyle g;
    g.SetDotStyle(ds);
    g.SetBarStyle(bs);
    return g;
}

// Records what one call draws on a 96 ppi canvas.
struct Recorder {
    TRecordingPaintDevice dev{200, 200, 96};
    TCanvas canvas;
    TTargetInfo target{tdBitmap, &canvas, 96};
    TDrawStyles ds;
    explicit Recorder(int ppi = 96) : dev(200, 200, ppi), target(tdBitmap, &canvas, ppi)
    {
        canvas.Begin(&dev);
        canvas.Pen.Width = 1;
        ds.SetTargetInfo(&target);
    }
    ~Recorder() { canvas.End(); }
};

QPolygonF Poly(std::initializer_list<QPointF> pts) { return QPolygonF(pts); }

}  // namespace

TEST(DrawStyles, SymbolSizeFollowsResolution)
{
    struct Case {
        int ppi, symbolSize, d, small, chord;
    } cases[] = {
        {96, 3, 2, 1, 4},  {120, 3, 3, 1, 6}, {600, 3, 15, 7, 30},
        {96, 0, 1, 1, 2},  // never below one pixel
        {100, 3, 2, 1, 4}, // 2.5 rounds to even
        {140, 3, 4, 2, 8}, // 3.5 rounds to even
    };
    for (const Case& c : cases) {
        TCanvas canvas;
        TTargetInfo target(tdBitmap, &canvas, c.ppi);
        TDrawStyles ds;
        ds.SetSymbolSize(c.symbolSize);
        ds.SetTargetInfo(&target);
        EXPECT_EQ(ds.DotSize(), c.d) << c.ppi << " " << c.symbolSize;
        EXPECT_EQ(ds.VSquareDotSize(), c.d);
        EXPECT_EQ(ds.SmallDotSize(), c.small) << c.ppi;
        EXPECT_EQ(ds.ChordSect(), c.chord) << c.ppi;
    }
    TCanvas canvas;
    canvas.Pen.Width = 3;
    TTargetInfo target(tdBitmap, &canvas, 96);
    TDrawStyles ds;
    ds.SetTargetInfo(&target);
    EXPECT_EQ(ds.ExtraDotSize(), 6);
    canvas.Pen.Width = 0;
    ds.SetTargetInfo(&target);
    EXPECT_EQ(ds.ExtraDotSize(), 1);
}

// The figure each dot style asks for, at (50, 60) with d = 2 (96 ppi).
TEST(DrawStyles, DotStylePrimitives)
{
    struct Case {
        TDotStyle style;
        Kind kind;
        QRectF rect;      // Rect, Ellipse (the outline box, right/bottom edges left out)
        QPolygonF points; // Polygon
    } cases[] = {
        {TDotStyle::dsSquare, Kind::Rect, QRectF(48, 58, 4, 4), {}},
        {TDotStyle::dsCircle, Kind::Ellipse, QRectF(48, 58, 4, 4), {}},
        {TDotStyle::dsVSquare, Kind::Polygon, {}, Poly({{48, 60}, {50, 58}, {52, 60}, {50, 62}, {48, 60}})},
        {TDotStyle::dsTriDown, Kind::Polygon, {}, Poly({{48, 58}, {52, 58}, {50, 63}, {48, 58}})},
        {TDotStyle::dsTriUp, Kind::Polygon, {}, Poly({{48, 62}, {52, 62}, {50, 57}, {48, 62}})},
        {TDotStyle::dsTriRight, Kind::Polygon, {}, Poly({{48, 62}, {48, 58}, {53, 60}, {48, 62}})},
        {TDotStyle::dsTriLeft, Kind::Polygon, {}, Poly({{52, 62}, {52, 58}, {47, 60}, {52, 62}})},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.ds.SetGraphStyle(Style(c.style));
        r.ds.DrawDot(QPoint(50, 60));
        const auto prims = r.dev.Primitives();
        ASSERT_EQ(prims.size(), 1u) << int(c.style);
        EXPECT_EQ(prims[0].kind, c.kind) << int(c.style);
        if (c.kind == Kind::Polygon) {
            EXPECT_EQ(prims[0].points, c.points) << int(c.style);
        } else {
            EXPECT_EQ(prims[0].rect, c.rect) << int(c.style);
        }
    }
    Recorder r;
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone));
    r.ds.DrawDot(QPoint(50, 60));
    EXPECT_TRUE(r.dev.Primitives().empty());
}

// The chord styles keep the part of the circle they are named after; the
// cut lies e (2 for a 1-pixel pen) or e + 1 pixels off the centre.
TEST(DrawStyles, ChordStylesKeepTheirSide)
{
    struct Case {
        TDotStyle style;
        QPoint inked, blank;  // offsets from the centre
    } cases[] = {
        {TDotStyle::dsCircleUp, {0, -10}, {0, 10}},
        {TDotStyle::dsCircleDown, {0, 10}, {0, -10}},
        {TDotStyle::dsCircleLeft, {-10, 0}, {10, 0}},
        {TDotStyle::dsCircleRight, {10, 0}, {-10, 0}},
    };
    for (const Case& c : cases) {
        QImage img = WhiteImage(60, 60, 480);  // d = 12
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&img));
        canvas.Pen.Color = 0;
        canvas.Pen.Width = 1;
        canvas.Brush.Color = 0;
        TTargetInfo target(tdBitmap, &canvas, 480);
        TDrawStyles ds;
        ds.SetTargetInfo(&target);
        ASSERT_EQ(ds.DotSize(), 12);
        ds.SetGraphStyle(Style(c.style));
        ds.DrawDot(QPoint(30, 30));
        canvas.End();
        EXPECT_TRUE(IsInk(img, 30 + c.inked.x(), 30 + c.inked.y())) << int(c.style);
        EXPECT_FALSE(IsInk(img, 30 + c.blank.x(), 30 + c.blank.y())) << int(c.style);
        // The cut lies e (= 2) pixels off the centre: the centre is inked.
        EXPECT_TRUE(IsInk(img, 30, 30)) << int(c.style);
    }
}

TEST(DrawStyles, SimpleDotIsOnePixelInTheSymbolPenColour)
{
    QImage img = WhiteImage(10, 10, 96);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&img));
    TTargetInfo target(tdBitmap, &canvas, 96);
    target.SetBkgndColor(bcWhite);
    TGraphStyle g = Style(TDotStyle::dsSimple);
    g.Symbol()->Color[bcWhite].ColPen = RGBColor(255, 0, 0);
    g.Symbol()->Color[bcBlack].ColPen = RGBColor(0, 0, 255);
    TDrawStyles ds;
    ds.SetTargetInfo(&target);
    ds.SetGraphStyle(g);
    ds.DrawDot(QPoint(4, 5));
    canvas.End();
    EXPECT_EQ(InkBounds(img), QRect(4, 5, 1, 1));
    EXPECT_EQ(img.pixel(4, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST(DrawStyles, PlusAndCrossLines)
{
    QImage img = WhiteImage(20, 20, 96);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&img));
    canvas.Pen.Color = 0;
    TTargetInfo target(tdBitmap, &canvas, 96);
    TDrawStyles ds;
    ds.SetTargetInfo(&target);
    ds.DotPlus(QPoint(5, 5));
    ds.DotCross(QPoint(14, 14));
    canvas.End();
    // The plus: 5 pixels each way (x - d .. x + d), the end pixel left out.
    EXPECT_EQ(Picture(img.copy(0, 0, 20, 20), 20, 20).toStdString(),
              "....................\n"
              "....................\n"
              "....................\n"
              ".....#..............\n"
              ".....#..............\n"
              "...#####............\n"
              ".....#..............\n"
              ".....#..............\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "............#...#...\n"
              ".............#.#....\n"
              "..............#.....\n"
              ".............#.#....\n"
              "............#...#...\n"
              "....................\n"
              "....................\n"
              "....................\n");
}

TEST(DrawStyles, Segments)
{
    Recorder r;
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsStairs));
    r.ds.LineStart(QPoint(10, 50));
    r.ds.DrawLine(QPoint(30, 20));
    // Horizontal to the new x first, then up to the point; each line leaves
    // out its end pixel, so the corner (30, 50) starts the second one.
    const auto pts = r.dev.OfKind(Kind::Line);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].points, Poly({{10, 50}, {29, 50}}));
    EXPECT_EQ(pts[1].points, Poly({{30, 50}, {30, 21}}));

    // Bars draw nothing (their planes paint them).
    r.dev.Clear();
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsBars));
    r.ds.DrawLine(QPoint(40, 40));
    EXPECT_TRUE(r.dev.Primitives().empty());

    // A straight line continues from the last point.
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsLine));
    r.ds.LineStart(QPoint(0, 0));
    r.ds.DrawLine(QPoint(5, 0));
    r.ds.DrawLine(QPoint(5, 3));
    const auto line = r.dev.OfKind(Kind::Line);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].points, Poly({{0, 0}, {4, 0}}));
    EXPECT_EQ(line[1].points, Poly({{5, 0}, {5, 2}}));
}

TEST(DrawStyles, LegendMarks)
{
    // th is the height of "0" in the canvas font; the outline's levels are
    // measured from base = y + th / 3 + 1 with h = 2 th / 3 + 2.
    Recorder r;
    r.canvas.Pen.Width = 2;  // wide pens go to the stroker, one primitive a call
    const int th = r.canvas.TextHeight(QStringLiteral("0"));
    ASSERT_EQ(th, 13);  // DejaVu Sans at -11
    const int base = 100 + 13 / 3 + 1;   // 105
    const int h = 2 * 13 / 3 + 2;        // 10
    auto lv = [&](double f) { return double(base - int(std::nearbyint(h * f))); };

    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsStairs));
    r.ds.DrawLegendLineMark(QPoint(50, 100), 40, true);
    auto prims = r.dev.Primitives();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, Kind::Polyline);
    EXPECT_EQ(prims[0].points, Poly({{30, 105}, {30, lv(0.5)}, {40, lv(0.5)}, {40, lv(1.0)}, {50, lv(1.0)},
                                     {50, lv(0.7)}, {60, lv(0.7)}, {60, lv(0.3)}, {70, lv(0.3)}, {70, 105}}));
    EXPECT_EQ(prims[0].pen.capStyle(), Qt::SquareCap);
    EXPECT_EQ(prims[0].points[1], QPointF(30, 100));  // level 0.5: 105 - 5
    EXPECT_EQ(prims[0].points[3], QPointF(40, 95));   // level 1: 105 - 10

    // Bars: the same outline, filled.
    r.dev.Clear();
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsBars));
    r.ds.DrawLegendLineMark(QPoint(50, 100), 40, true);
    prims = r.dev.Primitives();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, Kind::Polygon);
    EXPECT_EQ(prims[0].points.size(), 10);

    // Lines: four levels, then back to the mark's height.
    r.dev.Clear();
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsLine));
    r.ds.DrawLegendLineMark(QPoint(50, 100), 40, true);
    prims = r.dev.Primitives();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].points, Poly({{30, lv(0.5)}, {40, lv(1.0)}, {50, lv(0.0)}, {60, lv(0.7)}, {70, 100}}));

    // Without the symbol, and for min-max styles: a plain line of L + 1.
    for (TBarStyle bs : {TBarStyle::bsLine, TBarStyle::bsMinMaxBars}) {
        r.dev.Clear();
        r.ds.SetGraphStyle(Style(TDotStyle::dsNone, bs));
        r.ds.DrawLegendLineMark(QPoint(50, 100), 40, bs == TBarStyle::bsMinMaxBars);
        prims = r.dev.Primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].kind, Kind::Line);
        EXPECT_EQ(prims[0].points, Poly({{30, 100}, {71, 100}}));
    }

    // Nothing for L <= 1 or no bar style; the pen is given back.
    r.dev.Clear();
    r.ds.DrawLegendLineMark(QPoint(50, 100), 1, false);
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone, TBarStyle::bsNone));
    r.ds.DrawLegendLineMark(QPoint(50, 100), 40, true);
    EXPECT_TRUE(r.dev.Primitives().empty());
    EXPECT_FALSE(r.canvas.Pen.Geometric);

    // Dot marks: a simple dot becomes a small circle, none draws nothing.
    r.ds.SetGraphStyle(Style(TDotStyle::dsSimple));
    r.ds.DrawLegendDotMark(QPoint(50, 100));
    r.ds.SetGraphStyle(Style(TDotStyle::dsNone));
    r.ds.DrawLegendDotMark(QPoint(50, 100));
    r.ds.SetGraphStyle(Style(TDotStyle::dsSquare));
    r.ds.DrawLegendDotMark(QPoint(50, 100));
    prims = r.dev.Primitives();
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].kind, Kind::Ellipse);
    EXPECT_EQ(prims[0].rect, QRectF(48, 98, 4, 4));  // c = 1: (48, 98, 53, 103) less the edges
    EXPECT_EQ(prims[1].kind, Kind::Rect);
}

TEST(DrawStyles, SymbolAndMask)
{
    QImage img = WhiteImage(10, 10, 120);  // d = 3
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&img));
    canvas.Pen.Width = 2;
    canvas.Pen.Color = RGBColor(255, 0, 0);
    canvas.Brush.Color = RGBColor(0, 255, 0);
    TTargetInfo target(tdBitmap, &canvas, 120);
    TDrawStyles ds;
    ds.SetTargetInfo(&target);
    ds.SetGraphStyle(Style(TDotStyle::dsSquare));
    QImage symbol, mask;
    int offset = -1;
    ds.BuildSymbolMask(symbol, &mask, offset);
    canvas.End();
    EXPECT_EQ(symbol.size(), QSize(8, 8));  // 2 d + pen width
    EXPECT_EQ(mask.size(), QSize(8, 8));
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(ds.Canvas(), &canvas);  // the drawing canvas is back
    // The square (1..7) at the centre 4, with its 2-pixel outline; the
    // mask is black exactly where the symbol is drawn.
    int covered = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool drawn = qAlpha(symbol.pixel(x, y)) != 0;
            const bool black = (mask.pixel(x, y) & 0xFFFFFF) == 0;
            EXPECT_EQ(drawn, black) << x << "," << y;
            covered += drawn;
        }
    EXPECT_GT(covered, 30);
    EXPECT_EQ(qAlpha(symbol.pixel(0, 0)), 0);
    EXPECT_EQ(symbol.pixel(4, 4) & 0xFFFFFF, 0x00FF00u);  // the fill
    EXPECT_EQ(symbol.pixel(1, 4) & 0xFFFFFF, 0xFF0000u);  // the outline
}

// A run of segments handed over at once draws the pixels that the segments
// drawn one by one draw: thin, dashed and wide pens, straight into the image
// memory, through the painter (a 24-bit image) and scaled; lines longer than
// the canvas's shapes of wide lines; a second run continuing the first (the
// dash pattern goes on).
TEST(DrawStyles, RunOfSegmentsIsTheSegmentsInTurn)
{
    std::vector<QPoint> pts;
    for (int i = 0; i < 60; ++i)
        pts.emplace_back(10 + 9 * i, i % 2 ? 40 + i : 200 - 2 * i);
    pts.emplace_back(590, 20);  // farther than the wide lines' shapes reach
    pts.emplace_back(20, 380);
    struct Pen {
        int Width;
        TPenStyle Style;
    };
    for (TBarStyle bs : {TBarStyle::bsLine, TBarStyle::bsStairs})
        for (Pen pen : {Pen{1, TPenStyle::psSolid}, Pen{1, TPenStyle::psDashDot}, Pen{3, TPenStyle::psSolid}})
            for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888})
                for (double scale : {1.0, 1.5}) {
                    auto draw = [&](bool run) {
                        QImage img(900, 600, format);
                        img.fill(Qt::white);
                        TCanvas canvas;
                        canvas.Begin(&img);
                        if (scale != 1)
                            canvas.Painter()->scale(scale, scale);
                        canvas.Pen.Color = 0x0000C0;
                        canvas.Pen.Width = pen.Width;
                        canvas.Pen.Style = pen.Style;
                        TTargetInfo target(tdBitmap, &canvas, 96);
                        TDrawStyles ds;
                        ds.SetGraphStyle(Style(TDotStyle::dsNone, bs));
                        ds.SetTargetInfo(&target);
                        ds.LineStart(pts[0]);
                        if (run) {
                            ds.DrawLines(pts.data() + 1, 20);
                            ds.DrawLines(pts.data() + 21, pts.size() - 21);
                        } else {
                            for (size_t i = 1; i < pts.size(); ++i)
                                ds.DrawLine(pts[i]);
                        }
                        canvas.End();
                        return img;
                    };
                    const QImage want = draw(false);
                    EXPECT_EQ(draw(true), want) << int(bs) << " pen " << pen.Width << "/" << int(pen.Style)
                                                << " format " << int(format) << " scale " << scale;
                    QImage blank(want.size(), want.format());
                    blank.fill(Qt::white);
                    EXPECT_NE(want, blank);
                }
}
