#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "base/ui/canvas.h"
#include "pixels.h"

namespace {

struct LineCase {
    QPoint a, b;
};

class CanvasLine : public ::testing::TestWithParam<LineCase> {};

// A canvas bound to a white image, its painter shifted and clipped (no clip
// when the rectangle is empty), with the ink colour of the line tests.
void BeginLineCase(TCanvas& cv, QImage& img, QPoint shift, const QRect& clip)
{
    img.fill(Qt::white);
    ASSERT_TRUE(cv.Begin(&img));
    cv.Painter()->translate(shift);
    if (!clip.isEmpty())
        cv.SetClipRect(clip);
    cv.Pen.Color = RGBColor(0x12, 0x9A, 0xE4);
}

}  // namespace

// A line covers its start pixel and leaves out its end pixel, in every
// direction.
TEST_P(CanvasLine, LeavesOutEndPixel)
{
    const LineCase c = GetParam();
    QImage img = WhiteImage(20, 20);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Pen.Color = 0;
    cv.MoveTo(c.a.x(), c.a.y());
    cv.LineTo(c.b.x(), c.b.y());
    cv.End();
    EXPECT_TRUE(IsInk(img, c.a.x(), c.a.y())) << Picture(img, 20, 20).toStdString();
    EXPECT_FALSE(IsInk(img, c.b.x(), c.b.y())) << Picture(img, 20, 20).toStdString();
    const int steps = std::max(std::abs(c.b.x() - c.a.x()), std::abs(c.b.y() - c.a.y()));
    int count = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            count += IsInk(img, x, y);
    EXPECT_EQ(count, steps);
}

INSTANTIATE_TEST_SUITE_P(Directions, CanvasLine,
                         ::testing::Values(LineCase{{2, 5}, {12, 5}}, LineCase{{12, 5}, {2, 5}}, LineCase{{5, 2}, {5, 15}},
                                           LineCase{{5, 15}, {5, 2}}, LineCase{{1, 1}, {11, 6}}, LineCase{{11, 6}, {1, 1}},
                                           LineCase{{3, 3}, {13, 13}}));

TEST(Canvas, RectangleAndEllipseLeaveOutRightAndBottom)
{
    struct {
        const char* what;
        QRect expected;  // inked area for (2, 3, 12, 9)
    } cases[] = {{"rectangle", QRect(2, 3, 10, 6)}, {"ellipse", QRect(2, 3, 10, 6)}, {"fill", QRect(2, 3, 10, 6)},
                 {"frame", QRect(2, 3, 10, 6)}};
    for (const auto& c : cases) {
        QImage img = WhiteImage(16, 16);
        TCanvas cv;
        ASSERT_TRUE(cv.Begin(&img));
        cv.Pen.Color = 0;
        cv.Brush.Color = RGBColor(255, 0, 0);
        const std::string w = c.what;
        if (w == "rectangle")
            cv.Rectangle(2, 3, 12, 9);
        else if (w == "ellipse")
            cv.Ellipse(2, 3, 12, 9);
        else if (w == "fill")
            cv.FillRect(QRect(QPoint(2, 3), QPoint(11, 8)));
        else
            cv.FrameRect(QRect(QPoint(2, 3), QPoint(11, 8)));
        cv.End();
        EXPECT_EQ(InkBounds(img), c.expected) << c.what << "\n" << Picture(img, 16, 16).toStdString();
    }
}

TEST(Canvas, RectangleOutlineAndFill)
{
    QImage img = WhiteImage(16, 16);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Pen.Color = 0;
    cv.Brush.Color = RGBColor(255, 0, 0);
    cv.Rectangle(2, 2, 8, 8);
    // Without a pen the filled area is one pixel smaller.
    cv.Pen.Style = TPenStyle::psClear;
    cv.Rectangle(10, 2, 14, 6);
    cv.End();
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(7, 7) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(4, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(InkBounds(img.copy(9, 0, 7, 16)), QRect(1, 2, 3, 3));
}

TEST(Canvas, OnlyWidthOnePensDrawDashes)
{
    for (int width : {1, 3}) {
        QImage img = WhiteImage(60, 10);
        TCanvas cv;
        ASSERT_TRUE(cv.Begin(&img));
        cv.Pen.Width = width;
        cv.Pen.Style = TPenStyle::psDot;
        cv.MoveTo(0, 5);
        cv.LineTo(50, 5);
        cv.End();
        int gaps = 0;
        for (int x = 5; x < 45; ++x)
            gaps += !IsInk(img, x, 5);
        if (width == 1) {
            EXPECT_GT(gaps, 15) << Picture(img, 60, 10).toStdString();
        } else {
            EXPECT_EQ(gaps, 0) << Picture(img, 60, 10).toStdString();
        }
    }
}

TEST(Canvas, WidthOnePenDashesUnderScalingToo)
{
    // Under a mapping the line goes through the painter's stroker rather
    // than the pixel stepping; the dots must survive that path as well.
    QImage img = WhiteImage(120, 10);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.SetIsotropic(60, 5, 120, 10);
    cv.Pen.Style = TPenStyle::psDot;
    cv.MoveTo(0, 2);
    cv.LineTo(50, 2);
    cv.End();
    int ink = 0, gaps = 0;
    for (int x = 10; x < 90; ++x) {
        bool any = false;
        for (int y = 0; y < 10; ++y)
            any = any || IsInk(img, x, y);
        (any ? ink : gaps) += 1;
    }
    EXPECT_GT(ink, 20) << Picture(img, 120, 10).toStdString();
    EXPECT_GT(gaps, 20) << Picture(img, 120, 10).toStdString();
}

TEST(Canvas, PenWidthZeroIsOnePixel)
{
    QImage img = WhiteImage(10, 10);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Pen.Width = 0;
    cv.MoveTo(0, 4);
    cv.LineTo(9, 4);
    cv.End();
    EXPECT_EQ(InkBounds(img), QRect(0, 4, 9, 1));
}

TEST(Canvas, TextPlacedByTopLeftOfCell)
{
    QImage img = WhiteImage(120, 60);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Font.Name = QStringLiteral("DejaVu Sans");
    cv.Font.Height = -20;
    cv.Brush.Style = TBrushStyle::bsClear;
    cv.TextOut(10, 15, QStringLiteral("HE"));
    const QSize ext = cv.TextExtent(QStringLiteral("HE"));
    cv.End();
    const QRect ink = InkBounds(img);
    // Capital letters sit below the internal leading and end on the base line.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(20);
    const QFontMetrics fm(f);
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.left(), 13);
    EXPECT_GE(ink.top(), 15);
    EXPECT_LE(ink.top(), 15 + fm.ascent() - fm.capHeight() + 1);
    EXPECT_EQ(ink.bottom(), 15 + fm.ascent() - 1);
    EXPECT_EQ(ext.height(), fm.ascent() + fm.descent());
}

TEST(Canvas, OpaqueTextFillsTheCell)
{
    QImage img = WhiteImage(80, 40);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Font.Height = -12;
    cv.Brush.Color = RGBColor(0, 0, 255);
    cv.TextOut(5, 6, QStringLiteral("ab"));
    const QSize ext = cv.TextExtent(QStringLiteral("ab"));
    cv.End();
    EXPECT_EQ(InkBounds(img), QRect(5, 6, ext.width(), ext.height()));
}

TEST(Canvas, FontHeightSign)
{
    TFont f;
    f.Height = -20;
    EXPECT_EQ(f.ToQFont().pixelSize(), 20);
    // A positive height is the cell height.
    f.Height = 30;
    const QFontMetrics fm(f.ToQFont());
    EXPECT_NEAR(fm.ascent() + fm.descent(), 30, 1);
    // Size in points follows the font's resolution.
    f.PixelsPerInch = 96;
    f.SetSize(12);
    EXPECT_EQ(f.Height, -16);
    f.PixelsPerInch = 600;
    f.SetSize(12);
    EXPECT_EQ(f.Height, -100);
    EXPECT_EQ(f.Size(), 12);
}

TEST(Canvas, OrientationCounterClockwise)
{
    // At 900 (90 degrees) the text runs upwards from its anchor, the cell
    // lying to the right of the anchor's column.
    QImage img = WhiteImage(80, 120);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Font.Height = -16;
    cv.Font.Orientation = 900;
    cv.Brush.Style = TBrushStyle::bsClear;
    cv.TextOut(20, 100, QStringLiteral("HHHH"));
    cv.End();
    const QRect ink = InkBounds(img);
    EXPECT_LT(ink.bottom(), 101);
    EXPECT_LT(ink.top(), 70);
    EXPECT_GE(ink.left(), 20);
    EXPECT_GT(ink.height(), ink.width());
}

TEST(Canvas, IsotropicMappingKeepsAspect)
{
    QImage img = WhiteImage(200, 100);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    // 1000 x 1000 logical units into 200 x 100 pixels: scale 0.1 both ways.
    cv.SetIsotropic(1000, 1000, 200, 100);
    cv.Brush.Color = 0;
    cv.FillRect(QRect(0, 0, 500, 500));
    cv.End();
    EXPECT_EQ(InkBounds(img), QRect(0, 0, 50, 50));
}

TEST(Canvas, SystemColoursResolveThroughPalette)
{
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Dark, QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnShadow, &pal), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(RGBColor(10, 20, 30)), QColor(10, 20, 30));
}

TEST(Canvas, DashPatternContinuesAcrossLineTo)
{
    // Two LineTo of 2 pixels each with a 3-on/3-off dot pen: the pattern
    // goes on at the corner instead of starting again.
    QImage img = WhiteImage(20, 10);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    cv.Pen.Style = TPenStyle::psDot;
    cv.MoveTo(0, 5);
    cv.LineTo(2, 5);
    cv.LineTo(4, 5);
    cv.LineTo(8, 5);
    cv.End();
    const QString row = Picture(img, 10, 10).split(QLatin1Char('\n'))[5];
    EXPECT_EQ(row, QStringLiteral("###...##.."));
}

// A chord keeps the side its arc runs through counter-clockwise; a rounded
// rectangle leaves its corners out; both leave out the right and bottom
// edges like the ellipse.
TEST(Canvas, ChordAndRoundRect)
{
    struct Case {
        const char* what;
        QPoint inked, blank;
        int right;  // rightmost inked column
    } cases[] = {{"upper chord", {10, 4}, {10, 16}, 20},
                 {"left chord", {4, 10}, {16, 10}, 11},  // the cut 1.5 pixels right of the centre
                 {"round rect", {10, 1}, {0, 0}, 20}};
    for (const auto& c : cases) {
        QImage img = WhiteImage(24, 24);
        TCanvas cv;
        ASSERT_TRUE(cv.Begin(&img));
        cv.Pen.Color = 0;
        cv.Brush.Color = 0;
        const std::string w = c.what;
        if (w == "upper chord")
            cv.Chord(0, 0, 21, 21, 20, 12, 0, 12);  // from the right, over the top, to the left
        else if (w == "left chord")
            cv.Chord(0, 0, 21, 21, 12, 0, 12, 20);  // from the top, over the left, to the bottom
        else
            cv.RoundRect(0, 0, 21, 21, 10, 10);
        cv.End();
        EXPECT_TRUE(IsInk(img, c.inked.x(), c.inked.y())) << c.what << "\n" << Picture(img, 24, 24).toStdString();
        EXPECT_FALSE(IsInk(img, c.blank.x(), c.blank.y())) << c.what << "\n" << Picture(img, 24, 24).toStdString();
        EXPECT_EQ(InkBounds(img).right(), c.right) << c.what << "\n" << Picture(img, 24, 24).toStdString();
    }
}

// Width-1 lines into RGB32, ARGB32 and 24-bit BGR888 (page image) images
// are written straight into the image memory; they must set the very pixels that the painter sets for the
// same lines in an image it renders itself (RGB888), with a clip, a shift
// and dashes as well, and whether drawn by LineTo or PolylineTo.
TEST(Canvas, DirectLinesMatchThePainter)
{
    struct Case {
        const char* what;
        std::vector<QPoint> path;
        TPenStyle style = TPenStyle::psSolid;
        QRect clip;     // none when empty
        QPoint shift;   // painter translation
    } cases[] = {
        {"horizontal", {{2, 5}, {15, 5}}, TPenStyle::psSolid, {}, {}},
        {"horizontal reversed", {{15, 7}, {2, 7}}, TPenStyle::psSolid, {}, {}},
        {"vertical", {{3, 1}, {3, 15}}, TPenStyle::psSolid, {}, {}},
        {"vertical reversed", {{6, 15}, {6, 1}}, TPenStyle::psSolid, {}, {}},
        {"diagonal", {{1, 1}, {12, 12}}, TPenStyle::psSolid, {}, {}},
        {"shallow", {{1, 2}, {20, 9}}, TPenStyle::psSolid, {}, {}},
        {"steep", {{4, 1}, {9, 18}}, TPenStyle::psSolid, {}, {}},
        {"steep reversed", {{9, 18}, {4, 1}}, TPenStyle::psSolid, {}, {}},
        {"slopes", {{0, 0}, {23, 1}, {22, 19}, {0, 18}, {3, 0}, {21, 13}, {2, 17}}, TPenStyle::psSolid, {}, {}},
        {"one pixel and none", {{8, 8}, {9, 9}, {9, 9}}, TPenStyle::psSolid, {}, {}},
        {"across the left and right border", {{-5, 3}, {30, 12}}, TPenStyle::psSolid, {}, {}},
        {"across the top and bottom border", {{5, -4}, {5, 40}}, TPenStyle::psSolid, {}, {}},
        {"along the bottom row", {{-3, 19}, {40, 19}}, TPenStyle::psSolid, {}, {}},
        {"out at a corner", {{15, 10}, {40, 30}}, TPenStyle::psSolid, {}, {}},
        {"outside", {{-9, -9}, {-2, -5}}, TPenStyle::psSolid, {}, {}},
        {"envelope", {{2, 10}, {3, 4}, {3, 15}, {4, 8}, {5, 8}, {6, 2}, {7, 17}, {8, 9}}, TPenStyle::psSolid, {}, {}},
        {"dotted path", {{1, 3}, {14, 3}, {20, 15}, {2, 16}}, TPenStyle::psDot, {}, {}},
        {"dash dot across the border", {{-7, 2}, {23, 17}}, TPenStyle::psDashDot, {}, {}},
        {"dashes in and out", {{2, 2}, {20, 2}, {30, 10}, {5, 18}, {5, 4}}, TPenStyle::psDashDotDot, {}, {}},
        {"clipped", {{0, 0}, {23, 19}, {0, 19}, {23, 0}}, TPenStyle::psSolid, QRect(4, 3, 11, 9), {}},
        {"shifted", {{0, 0}, {10, 19}, {10, 2}, {23, 2}}, TPenStyle::psSolid, QRect(), QPoint(5, -3)},
        {"shifted and clipped", {{-2, 8}, {30, 8}, {5, 0}, {5, 30}}, TPenStyle::psSolid, QRect(2, 1, 9, 12),
         QPoint(-4, 2)},
    };
    const int W = 24, H = 20;
    auto draw = [&](QImage& img, const Case& c, bool polylineTo) {
        TCanvas cv;
        BeginLineCase(cv, img, c.shift, c.clip);
        cv.Pen.Style = c.style;
        cv.MoveTo(c.path[0].x(), c.path[0].y());
        if (polylineTo) {
            cv.PolylineTo(c.path.data() + 1, c.path.size() - 1);
        } else {
            for (size_t i = 1; i < c.path.size(); ++i)
                cv.LineTo(c.path[i].x(), c.path[i].y());
        }
        cv.End();
    };
    for (const Case& c : cases) {
        QImage painted(W, H, QImage::Format_RGB888);
        draw(painted, c, false);
        const QImage want = painted.convertToFormat(QImage::Format_RGB32);
        EXPECT_NE(InkBounds(want).isEmpty(), std::string(c.what) != "outside") << c.what;
        for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32,
                                       QImage::Format_ARGB32_Premultiplied, QImage::Format_BGR888})
            for (const bool polylineTo : {false, true}) {
                QImage img(W, H, f);
                draw(img, c, polylineTo);
                EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), want)
                    << c.what << ", format " << int(f) << (polylineTo ? ", PolylineTo" : ", LineTo") << "\n"
                    << Picture(img, W, H).toStdString() << "want\n"
                    << Picture(want, W, H).toStdString();
            }
    }
}

// Rectangles with a solid or no fill and a solid width-1 outline or none are
// written straight into RGB32, ARGB32 and BGR888 images; they must set the
// very pixels the painter sets for them (the reference is the same drawing
// in an RGB888 image, which the painter renders), clipped and shifted too.
TEST(Canvas, DirectRectanglesMatchThePainter)
{
    struct Case {
        const char* what;
        QRect gdi;  // left, top and right, bottom as the canvas takes them
        QRect clip;
        QPoint shift;
    } cases[] = {
        {"inside", QRect(QPoint(3, 2), QPoint(17, 12)), {}, {}},
        {"reversed corners", QRect(QPoint(17, 12), QPoint(3, 2)), {}, {}},
        {"two pixels wide", QRect(QPoint(5, 5), QPoint(7, 15)), {}, {}},
        {"one pixel wide", QRect(QPoint(5, 5), QPoint(6, 15)), {}, {}},
        {"across every border", QRect(QPoint(-4, -3), QPoint(30, 25)), {}, {}},
        {"clipped", QRect(QPoint(1, 1), QPoint(22, 18)), QRect(4, 3, 9, 8), {}},
        {"shifted and clipped", QRect(QPoint(0, 2), QPoint(15, 19)), QRect(2, 1, 13, 12), QPoint(3, -2)},
    };
    const int W = 24, H = 20;
    for (const Case& c : cases)
        for (const TPenStyle pen : {TPenStyle::psSolid, TPenStyle::psClear, TPenStyle::psDot})
            for (const TBrushStyle brush : {TBrushStyle::bsSolid, TBrushStyle::bsClear, TBrushStyle::bsCross}) {
                auto draw = [&](QImage& img) {
                    TCanvas cv;
                    BeginLineCase(cv, img, c.shift, c.clip);
                    cv.Pen.Style = pen;
                    cv.Brush.Style = brush;
                    cv.Brush.Color = RGBColor(0xE0, 0x40, 0x10);
                    cv.Rectangle(c.gdi.left(), c.gdi.top(), c.gdi.right(), c.gdi.bottom());
                    cv.End();
                };
                QImage painted(W, H, QImage::Format_RGB888);
                draw(painted);
                const QImage want = painted.convertToFormat(QImage::Format_RGB32);
                for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32,
                                               QImage::Format_ARGB32_Premultiplied, QImage::Format_BGR888}) {
                    QImage img(W, H, f);
                    draw(img);
                    EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), want)
                        << c.what << ", pen " << int(pen) << ", brush " << int(brush) << ", format " << int(f)
                        << "\n"
                        << Picture(img, W, H).toStdString() << "want\n"
                        << Picture(want, W, H).toStdString();
                }
            }
}

// Wider pens with round ends into RGB32, ARGB32 and BGR888 images are
// written straight into the image memory as well; they must set the very pixels the
// painter's stroker sets for the same path (the reference is drawn by a
// plain QPainter), for Polyline, PolylineTo and LineTo, several widths, a
// clip, a shift, lines beyond the image and lines too long for the kept
// shapes.
TEST(Canvas, DirectWideLinesMatchThePainter)
{
    struct Case {
        const char* what;
        std::vector<QPoint> path;
        QRect clip;    // none when empty
        QPoint shift;  // painter translation
        bool geometric = false;
    };
    std::vector<Case> cases = {
        {"horizontal", {{2, 5}, {25, 5}}, {}, {}},
        {"vertical reversed", {{6, 30}, {6, 1}}, {}, {}},
        {"diagonal", {{1, 1}, {28, 28}}, {}, {}},
        {"shallow and steep", {{1, 2}, {30, 9}, {26, 31}, {3, 12}}, {}, {}},
        {"slopes", {{0, 0}, {31, 1}, {30, 31}, {0, 30}, {3, 0}, {29, 17}, {2, 25}}, {}, {}},
        {"one pixel steps and a repeated point", {{8, 8}, {9, 9}, {9, 9}, {10, 9}, {10, 10}}, {}, {}},
        {"a single repeated point", {{12, 12}, {12, 12}}, {}, {}},
        {"across every border", {{-5, 3}, {40, 12}, {20, -6}, {17, 45}, {-3, 29}}, {}, {}},
        {"outside", {{-9, -9}, {-3, -5}}, {}, {}},
        {"longer than the kept shapes", {{-700, 4}, {16, 16}, {16, 900}, {30, 20}}, {}, {}},
        {"clipped", {{0, 0}, {31, 31}, {0, 31}, {31, 0}}, QRect(4, 3, 15, 11), {}},
        {"shifted and clipped", {{-2, 8}, {40, 8}, {5, 0}, {5, 40}}, QRect(2, 1, 13, 18), QPoint(-4, 2)},
        {"geometric pen with round ends", {{3, 27}, {14, 4}, {27, 27}}, {}, {}, true},
    };
    // A dense burst as a waveform draws it: a point per pixel column.
    Case burst{"burst", {}, {}, {}};
    for (int x = 0; x < 32; ++x)
        burst.path.push_back(QPoint(x, 16 + ((x * 7) % 13 - 6) * (x % 3 + 1) / 2));
    cases.push_back(burst);

    const int W = 32, H = 32;
    const QColor ink(0x12, 0x9A, 0xE4);
    for (const int width : {2, 3, 5})
        for (const Case& c : cases) {
            QImage want(W, H, QImage::Format_RGB888);
            want.fill(Qt::white);
            {
                QPainter p(&want);
                p.translate(c.shift);
                if (!c.clip.isEmpty())
                    p.setClipRect(c.clip);
                QPen pen(ink);
                pen.setWidth(width);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                p.setPen(pen);
                p.drawPolyline(c.path.data(), int(c.path.size()));
            }
            want = want.convertToFormat(QImage::Format_RGB32);
            EXPECT_NE(InkBounds(want).isEmpty(), std::string(c.what) != "outside" &&
                                                     std::string(c.what) != "a single repeated point")
                << c.what;
            for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32,
                                           QImage::Format_ARGB32_Premultiplied, QImage::Format_BGR888})
                for (const int how : {0, 1, 2}) {  // Polyline, PolylineTo, LineTo
                    QImage img(W, H, f);
                    TCanvas cv;
                    BeginLineCase(cv, img, c.shift, c.clip);
                    cv.Pen.Width = width;
                    cv.Pen.Geometric = c.geometric;
                    if (how == 0) {
                        cv.Polyline(c.path);
                    } else {
                        cv.MoveTo(c.path[0].x(), c.path[0].y());
                        if (how == 1)
                            cv.PolylineTo(c.path.data() + 1, c.path.size() - 1);
                        else
                            for (size_t i = 1; i < c.path.size(); ++i)
                                cv.LineTo(c.path[i].x(), c.path[i].y());
                    }
                    cv.End();
                    EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), want)
                        << c.what << ", width " << width << ", format " << int(f) << ", drawn by "
                        << (how == 0 ? "Polyline" : how == 1 ? "PolylineTo" : "LineTo") << "\n"
                        << Picture(img, W, H).toStdString() << "want\n"
                        << Picture(want, W, H).toStdString();
                }
        }
}

// On an image of device pixel ratio 2 a width-1 line is a logical pixel
// wide: two device pixels, solid, as the painter draws the same path there
// with a pen of width 1. Only the corners, where the canvas's separate lines
// meet, and the end pixel it leaves out may differ.
TEST(Canvas, WidthOneLinesAtRatio2AreSolidLikeThePainter)
{
    struct Case {
        const char* what;
        std::vector<QPoint> path;
    } cases[] = {
        {"horizontal", {{2, 5}, {40, 5}}},
        {"vertical", {{3, 2}, {3, 34}}},
        {"diagonal", {{1, 1}, {30, 30}}},
        {"shallow", {{1, 2}, {44, 13}}},
        {"steep", {{4, 1}, {13, 36}}},
        // a waveform: a point every pixel column
        {"curve", {}},
    };
    for (int x = 0; x < 46; ++x)
        cases[5].path.push_back(QPoint(x + 1, 18 + int(std::lround(14 * std::sin(x / 5.0)))));
    const int W = 48, H = 40;
    const QColor ink(0x12, 0x9A, 0xE4);
    auto ratio2 = [&] {
        QImage img(2 * W, 2 * H, QImage::Format_RGB32);
        img.setDevicePixelRatio(2);
        img.fill(Qt::white);
        return img;
    };
    for (const Case& c : cases) {
        QImage want = ratio2();
        {
            QPainter p(&want);
            QPen pen(ink);
            pen.setWidth(1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.drawPolyline(c.path.data(), int(c.path.size()));
        }
        QImage img = ratio2();
        TCanvas cv;
        ASSERT_TRUE(cv.Begin(&img));
        cv.Pen.Color = RGBColor(ink.red(), ink.green(), ink.blue());
        cv.MoveTo(c.path[0].x(), c.path[0].y());
        cv.PolylineTo(c.path.data() + 1, c.path.size() - 1);
        cv.End();
        int missing = 0, extra = 0, inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                inked += IsInk(want, x, y);
                missing += IsInk(want, x, y) && !IsInk(img, x, y);
                extra += !IsInk(want, x, y) && IsInk(img, x, y);
            }
        const int allowed = inked / 20;
        EXPECT_LE(missing, allowed) << c.what << ": " << missing << " of " << inked << " missing\n"
                                    << Picture(img, img.width(), img.height()).toStdString() << "want\n"
                                    << Picture(want, want.width(), want.height()).toStdString();
        EXPECT_LE(extra, allowed) << c.what;
    }
}

// Text widths are kept by font and text; a measure must still follow every
// change of the font (face, height, style) and give what the font's own
// metrics give, for TextExtent and for the pen position after TextOut.
TEST(Canvas, TextWidthsFollowTheFont)
{
    QImage img = WhiteImage(200, 40);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    struct Step {
        const char* face;
        int32_t height;
        uint8_t style;
    } steps[] = {{"DejaVu Sans", -11, 0}, {"DejaVu Sans", -22, 0}, {"DejaVu Sans", -11, fsBold},
                 {"DejaVu Sans Mono", -11, 0}, {"DejaVu Sans", -11, 0}, {"DejaVu Sans", -22, 0}};
    for (const Step& s : steps)
        for (const QString& text : {QStringLiteral("WWW"), QStringLiteral("1.25"), QStringLiteral("iii")}) {
            cv.Font.Name = QString::fromLatin1(s.face);
            cv.Font.Height = s.height;
            cv.Font.Style = s.style;
            const int want = QFontMetrics(cv.Font.ToQFont()).horizontalAdvance(text);
            EXPECT_EQ(cv.TextExtent(text).width(), want) << s.face << " " << s.height << " " << text.toStdString();
            cv.TextOut(5, 3, text);
            EXPECT_EQ(cv.PenPos(), QPoint(5 + want, 3)) << s.face << " " << s.height << " " << text.toStdString();
        }
    cv.End();
}
