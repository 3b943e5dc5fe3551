/*
 * Exercises the drawing helpers by painting into small in-memory images and then measuring pixels
 * or the returned sizes. Text tests use a monospaced face and express widths in characters, so
 * line breaks can be worked out by hand. The other tests compare computed values, pen and font
 * settings, and the results for missing images or resources.
 */
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "base/ui/hdctools.h"
#include "pixels.h"

TEST(HdcTools, ImageBytesAndDepthTable)
{
    EXPECT_EQ(CalcImageBytes(100, 10, TPixelFormat::pf24bit), 3000);
    EXPECT_EQ(CalcImageBytes(100, 10, TPixelFormat::pf1bit), 125);
    // 3 pixels of 4 bits are 12 bits, which gives 1 byte: the result is rounded down and rows are
    // not padded.
    EXPECT_EQ(CalcImageBytes(3, 1, TPixelFormat::pf4bit), 1);
    // 100 pixels of 15 bits are 1500 bits, or 187.5 bytes, cut to 187.
    EXPECT_EQ(CalcImageBytes(10, 10, TPixelFormat::pf15bit), 187);
    EXPECT_EQ(CalcImageBytes(10, 10, TPixelFormat::pf32bit), 400);
    // About 19.6 billion bytes, which a 32-bit product could not hold. The first factor is widened
    // before multiplying for the same reason.
    EXPECT_EQ(CalcImageBytes(70000, 70000, TPixelFormat::pf32bit), int64_t(70000) * 70000 * 4);
    EXPECT_EQ(PixelFormatIndex(TPixelFormat::pf32bit), 3);
    EXPECT_EQ(PixelFormatRow(3).Text, QStringLiteral("64K Colors"));
    EXPECT_EQ(PixelFormatIndex(TPixelFormat::pf1bit), 0);
    EXPECT_EQ(PixelFormatRow(4).Colors, 16777216);
    EXPECT_EQ(PixelFormatIndex(TPixelFormat::pf24bit), 4);
}

TEST(HdcTools, WrapTextLinesAtBlankOrCharacter)
{
    TCanvas c;
    c.Font.Name = QStringLiteral("DejaVu Sans Mono");
    c.Font.Height = -10;
    const int cw = c.TextWidth(QStringLiteral("x"));
    QStringList lines{QStringLiteral("aaa bbb ccc"), QStringLiteral("dddddddddd")};
    WrapTextLines(c, lines, cw * 7, 0);
    // "aaa bbb" fills the 7 columns exactly, and the blank at the break is dropped. The run of ten
    // d has no blank, so it is cut after 7.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("aaa bbb"), QStringLiteral("ccc"), QStringLiteral("ddddddd"),
                                  QStringLiteral("ddd")}));
    // The first line may reserve room.
    lines = QStringList{QStringLiteral("aaa bbb")};
    // Two of the 7 columns are reserved, so only 5 are left for the first line and "aaa bbb" has
    // to break at its blank.
    WrapTextLines(c, lines, cw * 7, cw * 2);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("aaa"), QStringLiteral("bbb")}));
    // Narrower than one character: one character per line, never a hang.
    lines = QStringList{QStringLiteral("abc")};
    WrapTextLines(c, lines, 1, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(HdcTools, DrawTextLeftRightMeasuresAndKeepsClearOfSideTexts)
{
    QImage img = WhiteImage(300, 100);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&img));
    c.Font.Name = QStringLiteral("DejaVu Sans Mono");
    c.Font.Height = -10;
    c.Brush.Style = TBrushStyle::bsClear;
    const int cw = c.TextWidth(QStringLiteral("x")), lh = c.TextMetrics().tmHeight;
    QRect r(10, 10, cw * 20, 50);
    // DT_CALCRECT writes the measured size into the rectangle, so each measurement works on a
    // fresh copy and r stays intact for the real drawing.
    QRect calc = r;
    DrawTextLeftRight(c, QStringLiteral("one two three four"), QStringLiteral("L"), QString(), calc, DT_CALCRECT);
    // a = W + L = 2 characters reserved on the first line: 18 fit.
    EXPECT_EQ(calc.height(), lh);
    calc = r;
    // One more letter makes 19 characters, one too many for the 18 free columns.
    DrawTextLeftRight(c, QStringLiteral("one two three fours"), QStringLiteral("L"), QString(), calc, DT_CALCRECT);
    EXPECT_EQ(calc.height(), 2 * lh);
    // Centred with both side texts: twice the wider one is reserved.
    calc = r;
    DrawTextLeftRight(c, QStringLiteral("one two three four"), QStringLiteral("L"), QStringLiteral("RR"), calc,
                      DT_CALCRECT | DT_CENTER);
    // Twice the width of "RR" alone takes 4 of the 20 columns, so at most 16 remain for 18
    // characters.
    EXPECT_EQ(calc.height(), 2 * lh);
    DrawTextLeftRight(c, QStringLiteral("title"), QStringLiteral("L"), QStringLiteral("R"), r, DT_LEFT);
    // Painting has to end before the pixels are examined.
    c.End();
    // The left text at the top-left, the main text after it.
    const QRect ink = InkBounds(img);
    EXPECT_GE(ink.left(), 10);
    // A glyph may have an empty margin at its left, hence one column of tolerance.
    EXPECT_LE(ink.left(), 10 + cw);
    EXPECT_LE(ink.right(), 10 + cw * 20 + cw);
}

TEST(HdcTools, GreyAndOutline)
{
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(0, 255, 0));
    img.setPixel(1, 0, qRgb(10, 10, 10));
    // GrayBitmap changes its argument in place, so the first call gets a copy and the second
    // starts from the untouched colours.
    QImage g = img;
    GrayBitmap(g, false);
    // Green counts for 0.59 of the grey level: 0.59 * 255 is 150 after rounding down.
    EXPECT_EQ(qRed(g.pixel(0, 0)), 150);
    EXPECT_EQ(qRed(g.pixel(1, 0)), 10);
    GrayBitmap(img, true);
    // With lightening on, the dark level 10 is raised to 127.
    EXPECT_EQ(qRed(img.pixel(1, 0)), 127);

    QImage t = WhiteImage(60, 30);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&t));
    c.Font.Height = -16;
    TextOutOutlined(c, 10, 5, RGBColor(255, 0, 0), RGBColor(0, 0, 255), 1, QStringLiteral("I"));
    EXPECT_EQ(c.Font.Color, 0u);  // black afterwards
    c.End();
    bool red = false, blue = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const QColor p = t.pixelColor(x, y);
            // Smoothed edges mix the colours, so the limits are loose and one nearly pure pixel of
            // each colour is enough.
            red |= p.red() > 200 && p.blue() < 60;
            blue |= p.blue() > 200 && p.red() < 60;
        }
    EXPECT_TRUE(red && blue);
}

TEST(HdcTools, RectanglesAndPens)
{
    // The corner is the point less half the size in integer division: 10 - 5 / 2 = 8 and 10 - 4 /
    // 2 = 8.
    EXPECT_EQ(RectAroundPoint(10, 10, 5, 4), QRect(8, 8, 5, 4));
    EXPECT_EQ(RectFromSize(1, 2, 3, 4), QRect(1, 2, 3, 4));
    TCanvas c;
    SetCanvasPen(c, 1, 0x123456);
    EXPECT_FALSE(c.Pen.Geometric);
    SetCanvasPen(c, 3, 0x123456);
    // Only the wider pen is geometric, and it gets a flat cap and mitred joins.
    EXPECT_TRUE(c.Pen.Geometric);
    EXPECT_EQ(c.Pen.Cap, TPenCap::pcFlat);
    EXPECT_EQ(c.Pen.Join, TPenJoin::pjMiter);
    SetPenEndCap(c, false);
    EXPECT_EQ(c.Pen.Cap, TPenCap::pcSquare);
    TFont f;
    SetFontAngle(f, 12.34);
    // The orientation is in tenths of a degree, so 12.34 gives 123.4, cut to 123.
    EXPECT_EQ(f.Orientation, 123);
}

TEST(HdcTools, PrintDIBNeedsImageAndCanvas)
{
    TCanvas idle;
    // Begin was not called on this canvas, so there is nowhere to print.
    EXPECT_THROW(PrintDIB(idle, QImage(4, 4, QImage::Format_RGB32), QRect(0, 0, 4, 4)), Exception);
    QImage page = WhiteImage(40, 40);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&page));
    EXPECT_THROW(PrintDIB(c, QImage(), QRect(0, 0, 4, 4)), Exception);
    QImage src(2, 2, QImage::Format_RGB32);
    src.fill(Qt::black);
    EXPECT_TRUE(PrintDIB(c, src, QRect(10, 10, 20, 20)));
    c.End();
    // The 2 x 2 source is stretched to fill the target rectangle exactly, with no white row or
    // column left at its edges.
    EXPECT_EQ(InkBounds(page), QRect(10, 10, 20, 20));
}

TEST(HdcTools, GlyphFromResource)
{
    QImage g;
    ASSERT_TRUE(MakeGlyphFromResource(QStringLiteral("bmpglBtnMinus"), g, true));
    // The normal picture and its disabled copy lie side by side, each 16 wide.
    EXPECT_EQ(g.size(), QSize(32, 16));
    // The disabled half is grey, lightened (no level below 127).
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) {
            const QColor c = g.pixelColor(x, y);
            if (c == ColorToQColor(clBtnFace))
                continue;
            EXPECT_EQ(c.red(), c.green());
            EXPECT_GE(c.red(), 127);
        }
    EXPECT_FALSE(MakeGlyphFromResource(QStringLiteral("missing"), g, false));
    QImage half;
    ASSERT_TRUE(LoadBitmapHalf(QStringLiteral("bmpglBtnSave"), half, true));
    EXPECT_EQ(half.size(), QSize(16, 16));
    // Without a list the answer is -1, even though the resource exists.
    EXPECT_EQ(ImageListAddResMasked(nullptr, QStringLiteral("bmpglBtnSave"), true), -1);
}
