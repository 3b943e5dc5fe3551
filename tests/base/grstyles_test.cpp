/*
 * Checks colour arithmetic, palette lookup, colour ramps and the graph style list built on them.
 * Colours are compared as whole TColor values, so the high byte beside red, green and blue is
 * tested as well. The expected numbers depend on rounding halves to the even neighbour. The last
 * test takes palette colours into graph styles and follows them through assigning, growing and
 * copying a list that counts from one.
 */
#include "base/grstyles.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GrStyles, LightenColorTable)
{
    // The high byte is set so that a result which drops or blends it differs from the expected
    // value.
    const TColor c = RGBColor(10, 100, 200) | 0x55000000u;
    struct Case {
        float fraction;
        TColor expected;
    };
    // A positive fraction moves a channel towards 255, a negative one towards 0. For red 10 and
    // 0.5 that is 10 + 0.5 x 245; for -0.5 it is 10 - 5.
    const Case cases[] = {
        {0.0f, c},
        {1.0f, RGBColor(255, 255, 255) | 0x55000000u},
        {2.0f, RGBColor(255, 255, 255) | 0x55000000u},   // clamped to 1
        {-1.0f, 0x55000000u},
        {-7.5f, 0x55000000u},
        {0.5f, RGBColor(10 + 122, 100 + 78, 200 + 28) | 0x55000000u},   // 122.5 -> 122, 77.5 -> 78, 27.5 -> 28
        {-0.5f, RGBColor(5, 50, 100) | 0x55000000u},
    };
    for (const Case& k : cases)
        EXPECT_EQ(LightenColor(c, k.fraction), k.expected) << k.fraction;
    // Halves go to the even neighbour: 0.5 x 253 = 126.5 -> 126, not 127.
    EXPECT_EQ(GetRValue(LightenColor(RGBColor(2, 0, 0), 0.5f)), 2 + 126);
    EXPECT_EQ(GetRValue(LightenColor(RGBColor(1, 0, 0), 0.5f)), 1 + 127);
}

TEST(GrStyles, GrayAndPalette)
{
    EXPECT_EQ(ColorToGray(RGBColor(0, 255, 0)), RGBColor(150, 150, 150));
    EXPECT_EQ(ColorToGray(RGBColor(255, 0, 0) | 0xFF000000u), RGBColor(76, 76, 76) | 0xFF000000u);   // 76.5 -> 76
    EXPECT_EQ(ColorToGray(RGBColor(255, 255, 255)), RGBColor(255, 255, 255));

    // Positive indices run from 1 to 10 and start again at 1, so 20 gives 10 and not 0. Zero and
    // negative ones take the non-negative remainder by ten: -25 gives 5 and -10 gives 0. The two
    // extreme values catch an overflow in this folding.
    struct Fold {
        int index, folded;
    };
    for (const Fold& f : {Fold{12, 2}, Fold{11, 1}, Fold{20, 10}, Fold{21, 1}, Fold{10, 10}, Fold{0, 0}, Fold{-1, 9},
                          Fold{-25, 5}, Fold{-10, 0}, Fold{INT32_MAX, 7}, Fold{INT32_MIN, 2}})
        EXPECT_EQ(PaletteColor(f.index), PaletteColor(f.folded)) << f.index;
    EXPECT_EQ(PaletteColor(3), RGBColor(255, 224, 0));
    EXPECT_EQ(PaletteColor(10), RGBColor(0, 128, 128));

    TColorInfo a, b;
    ColorInfoFromIndex(12, a);
    ColorInfoFromIndex(2, b);
    EXPECT_EQ(a, b);
    ColorInfoFromIndex(7, a);   // blue
    EXPECT_EQ(a[bcBlack].ColFill, RGBColor(0, 0, 255));
    // 0.3f x 255 is 76.5 in single precision, which rounds to the even 76.
    EXPECT_EQ(a[bcBlack].ColFrame, RGBColor(0, 0, 179));
    // The pen adds 76 to the channels at 0, while the frame takes 76 from 255, which leaves 179.
    EXPECT_EQ(a[bcBlack].ColPen, RGBColor(76, 76, 255));
    EXPECT_EQ(a[bcWhite].ColPen, RGBColor(0, 0, 179));
    TColorInfo s;
    // The solid form takes the pen colour for the frame too and leaves the fill as it was.
    SolidColorInfo(a, s);
    EXPECT_EQ(s[bcBlack].ColFrame, a[bcBlack].ColPen);
    EXPECT_EQ(s[bcWhite].ColFill, a[bcWhite].ColFill);
    MakeColorInfo(1, 2, s);
    EXPECT_EQ(s[bcBlack], (TPBColor{1, 1, 1}));
    EXPECT_EQ(s[bcWhite], (TPBColor{2, 2, 2}));
}

TEST(GrStyles, ColorScales)
{
    const std::vector<TColor> stops = {RGBColor(255, 0, 255), RGBColor(0, 0, 255), RGBColor(0, 255, 255),
                                       RGBColor(0, 255, 0),   RGBColor(255, 255, 0), RGBColor(255, 0, 0)};
    std::vector<TColor> d(6);
    // The count is the number of steps, not of points: 5 steps write 6 entries, so the buffer
    // needs one more than the count. The flags choose the rainbow over white to black, and the
    // reversed order.
    FillColorScale(d.data(), 5, true, false);
    EXPECT_EQ(d, stops);
    FillColorScale(d.data(), 5, true, true);
    EXPECT_EQ(d, std::vector<TColor>(stops.rbegin(), stops.rend()));

    // White to black in four steps: 255, 191.25, 127.5, 63.75, 0.
    d.assign(5, 0);
    FillColorScale(d.data(), 4, false, false);
    EXPECT_EQ(d, (std::vector<TColor>{RGBColor(255, 255, 255), RGBColor(191, 191, 191), RGBColor(128, 128, 128),
                                      RGBColor(64, 64, 64), 0}));
    // Ten steps over the rainbow: every stop sits at an even index, and the
    // points between lie half-way (magenta -> blue: red 127.5 -> 128).
    d.assign(11, 0);
    FillColorScale(d.data(), 10, true, false);
    for (int k = 0; k <= 5; ++k)
        EXPECT_EQ(d[2 * k], stops[k]) << k;
    EXPECT_EQ(d[1], RGBColor(128, 0, 255));
    EXPECT_EQ(d[3], RGBColor(0, 128, 255));
    EXPECT_EQ(d[9], RGBColor(255, 128, 0));

    // The wavelet colour table: 256 entries, ends at the end stops, and the
    // high byte is carried through the ramp.
    d.assign(256, 0xDEADBEEF);
    FillColorScale(d.data(), 255, true, false);
    EXPECT_EQ(d.front(), stops.front());
    EXPECT_EQ(d.back(), stops.back());
    EXPECT_EQ(d[51], stops[1]);   // 255 / 5 = 51 exactly
    EXPECT_EQ(d[204], stops[4]);
    // Two stops that differ only in the high byte show that it is interpolated like the colour
    // channels.
    const TColor hi[2] = {0xFF000000u, 0x00000000u};
    d.assign(3, 0);
    FillColorGradient(d.data(), 2, hi, 1, false);
    EXPECT_EQ(d[1], 0x80000000u);   // 127.5 -> 128
}

TEST(GrStyles, GraphStyleListGrowsFromOne)
{
    TGraphStyleList list;
    // Index 0 gives null and does not grow the list.
    EXPECT_EQ(list.GetGraphStyle(0), nullptr);
    EXPECT_EQ(list.Count(), 0);
    // Asking for number 3 creates the missing styles 1 to 3. GetItem counts from zero, so its item
    // 2 is the same object.
    TGraphStyle* third = list.GetGraphStyle(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(2), third);
    EXPECT_TRUE(third->SameAs(TGraphStyle()));
    EXPECT_EQ(third->BarStyle(), TBarStyle::bsLine);
    EXPECT_EQ(third->DotStyle(), TDotStyle::dsNone);
    EXPECT_EQ(third->Line()->PenStyle, TPenStyle::psSolid);
    EXPECT_EQ(third->Line()->BrushStyle, TBrushStyle::bsSolid);

    TColorInfo red;
    ColorInfoFromIndex(1, red);
    TGraphStyle s;
    s.Line()->PenWidth = 9;
    s.SetStyle(TBarStyle::bsBars, TDotStyle::dsCircle, red, 4);
    EXPECT_EQ(s.Line()->PenWidth, 9);   // the short form keeps the line's width
    EXPECT_EQ(s.Symbol()->PenWidth, 4);
    EXPECT_EQ(s.Line()->Color, red);
    s.SetStyle(TBarStyle::bsBars, TDotStyle::dsCircle, red, 4, 6);
    EXPECT_EQ(s.Line()->PenWidth, 6);
    s.SetSections(3);
    s.SetSecScale(0.5f);

    list.SetCount(5);
    // The style is copied into place 2, and the loop makes sure that its neighbours keep their
    // defaults. With number 0, below, the call does nothing.
    list.SetGraphStyle(2, &s);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(list.GetGraphStyle(i)->SameAs(s), i == 2) << i;
    list.SetGraphStyle(0, &s);
    EXPECT_EQ(list.Count(), 5);

    TGraphStyleList three;
    three.GetGraphStyle(3)->SetDotStyle(TDotStyle::dsTriUp);
    three.GetGraphStyle(1)->Assign(&s);
    // The target shrinks from five styles to three, so surplus entries are dropped and not kept.
    list.CopyFrom(three);
    ASSERT_EQ(list.Count(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(list.GetGraphStyle(i)->SameAs(*three.GetGraphStyle(i))) << i;
    // Assigning null changes nothing: the style still equals s, which came in through three.
    list.GetGraphStyle(1)->Assign(nullptr);
    EXPECT_TRUE(list.GetGraphStyle(1)->SameAs(s));
}
