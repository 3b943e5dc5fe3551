// Legends and labels: the row layout of the legend, the label's size and
// turned text, and the colour bands of the rainbow bar. Metrics: DejaVu Sans
// with an em height of 11 pixels at 96 ppi, text height 13, average
// character width 6; "A1" .. "A4" are 15 pixels wide, "000" 21.
#include <gtest/gtest.h>

#include <QColor>

#include "base/grstyles.h"
#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/fieldev.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/legrnbw.h"

namespace {

using Kind = TRecordedPrimitive::Kind;

void SetTestFont(TFont& f)
{
    f.Name = QStringLiteral("DejaVu Sans");
    f.Height = -11;
    f.PixelsPerInch = 96;
    f.Style = 0;
}

// A legend whose failing macros are counted instead of sounded.
class TTestLegend : public TLegendControl {
public:
    TTestLegend()
    {
        SetTestFont(Font());
        FontChanged();
    }
    int Beeps = 0;

protected:
    void Beep() override { ++Beeps; }
};

// Prints a control as a bitmap target onto a recording device of w x h.
struct TRecordedPrint {
    TRecordingPaintDevice dev;
    TRecordedPrint(TBasicControl& c, int w, int h) : dev(w, h, 96)
    {
        TCanvas canvas;
        canvas.Begin(&dev);
        TTargetInfo target(tdBitmap, &canvas, 96);
        target.SetIsMonochrome(false);
        target.SetOutRect(QRect(0, 0, w, h));
        c.Print(&target);
        canvas.End();
    }
    // Texts in drawing order with the top-left corner of their cells (the
    // recorded point is the base line: ascent 10 lower).
    std::vector<std::pair<QString, QPoint>> Texts() const
    {
        std::vector<std::pair<QString, QPoint>> r;
        for (const TRecordedPrimitive& p : dev.OfKind(Kind::Text))
            r.emplace_back(p.text, QPoint(qRound(p.points.front().x()), qRound(p.points.front().y()) - 10));
        return r;
    }
};

using TTexts = std::vector<std::pair<QString, QPoint>>;

// Measures a control on a 96 ppi bitmap target with OutRect (0, 0, w, h).
template <class T>
bool MeasureOn(T& c, int w, int h, QSize& size)
{
    QImage img = WhiteImage(w, h);
    TCanvas canvas;
    canvas.Begin(&img);
    TTargetInfo target(tdBitmap, &canvas, 96);
    target.SetOutRect(QRect(0, 0, w, h));
    c.BeginPrint(&target);
    const bool ok = c.GetAlignExtents(size);
    c.EndPrint();
    canvas.End();
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- legend

TEST(LegendControl, WideLegendPutsTwoLeftAndTwoRightEntriesInOneRowAlternately)
{
    TTestLegend lg;
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    lg.AddLeft(QStringLiteral("A2"), nullptr);
    lg.AddRight(QStringLiteral("A3"), nullptr);
    lg.AddRight(QStringLiteral("A4"), nullptr);
    TRecordedPrint rec(lg, 400, 100);
    // left entries from the left edge (margin 9, mark 18, gap 3), right ones
    // from the right edge, each entry 36 wide plus 21 between entries
    const TTexts expected = {{QStringLiteral("A1"), {30, 0}},
                             {QStringLiteral("A3"), {355, 0}},
                             {QStringLiteral("A2"), {87, 0}},
                             {QStringLiteral("A4"), {298, 0}}};
    EXPECT_EQ(rec.Texts(), expected);
    EXPECT_EQ(lg.SymbolWidth(), 18);
    EXPECT_EQ(lg.SymbolDist(), 3);
    EXPECT_EQ(lg.LeftDist(), 9);
}

TEST(LegendControl, NarrowLegendPlacesOneEntryPerRow)
{
    TTestLegend lg;
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    lg.AddLeft(QStringLiteral("A2"), nullptr);
    lg.AddRight(QStringLiteral("A3"), nullptr);
    lg.AddRight(QStringLiteral("A4"), nullptr);
    TRecordedPrint rec(lg, 80, 100);
    const TTexts expected = {{QStringLiteral("A1"), {30, 0}},
                             {QStringLiteral("A2"), {30, 13}},
                             {QStringLiteral("A3"), {35, 26}},
                             {QStringLiteral("A4"), {35, 39}}};
    EXPECT_EQ(rec.Texts(), expected);
    QSize size;
    ASSERT_TRUE(MeasureOn(lg, 80, 100, size));
    EXPECT_EQ(size, QSize(45, 52));
}

// A legend given fewer rows than its entries take shows the first entries
// and names the rest in its last place: as runs of numbers where they fit
// in a row, else by their count. Measured, it asks for all its rows.
TEST(LegendControl, EntriesBeyondItsRowsAreNamedInTheLastPlace)
{
    const struct {
        const char* Stems;  // one entry per letter, numbered from 1
        TTexts Expected;
    } cases[] = {
        {"AAAAAAAAA",
         {{QStringLiteral("A1"), {30, 0}}, {QStringLiteral("A2"), {30, 13}}, {QStringLiteral("\u2026 A3\u2013A9"), {9, 26}}}},
        {"ABCDEFGHI",
         {{QStringLiteral("A1"), {30, 0}}, {QStringLiteral("B2"), {30, 13}}, {QStringLiteral("\u2026 7 more"), {9, 26}}}},
        {"AAA", {{QStringLiteral("A1"), {30, 0}}, {QStringLiteral("A2"), {30, 13}}, {QStringLiteral("A3"), {30, 26}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Stems);
        TTestLegend lg;
        const QString stems = QLatin1String(k.Stems);
        for (int i = 0; i < stems.size(); ++i)
            lg.AddLeft(stems[i] + QString::number(i + 1), nullptr);
        TRecordedPrint rec(lg, 80, 39);
        EXPECT_EQ(rec.Texts(), k.Expected);
        QSize size;
        ASSERT_TRUE(MeasureOn(lg, 80, 39, size));
        EXPECT_EQ(size.height(), 13 * stems.size());
    }
}

TEST(LegendControl, RangesTextOfLeftOutEntries)
{
    const struct {
        std::vector<QString> Texts;
        const char* Expected;
    } cases[] = {
        {{"S12", "A12", "S13", "A13", "A14"}, "A12\u2013A14, S12\u2013S13"},
        {{"A1", "A2", "A4", "A7", "A8", "A9"}, "A1\u2013A2, A4, A7\u2013A9"},
        {{"Threshold", "Channel 4", "Channel 3"}, "Channel 3\u2013Channel 4, Threshold"},
        {{"A5"}, "A5"},
        {{}, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(LegendRangesText(k.Texts), QString::fromUtf8(k.Expected));
}

TEST(LegendControl, MeasuredHeightCountsFrameLinesAndHeader)
{
    struct TCase {
        const char* Header;
        float Top, Bot;
        int Width, Height;
    };
    // three rows in a 60 pixel wide legend; th 13
    const TCase cases[] = {
        {"", 0.5f, 0.5f, 45, 52},          // Round(13 x 4)
        {"", 0, 0, 45, 39},                //
        {"", 0.25f, 0, 45, 42},            // Round(13 x 3.25) = 42.25
        {"Channels", 0, 1, 52, 65},        // header row + 3 rows + 1; header 52 wide
        {"Channels", 0.5f, 0.5f, 52, 65},  // Round(13 x 5)
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Header);
        SCOPED_TRACE(c.Top);
        TTestLegend lg;
        for (const char* t : {"A1", "A2", "A3"})
            lg.AddLeft(QString::fromLatin1(t), nullptr);
        lg.SetHeader(QString::fromLatin1(c.Header));
        lg.SetFrameTopLines(c.Top);
        lg.SetFrameBotLines(c.Bot);
        QSize size;
        ASSERT_TRUE(MeasureOn(lg, 60, 200, size));
        EXPECT_EQ(size, QSize(c.Width, c.Height));
    }
}

TEST(LegendControl, HeaderFrameLinesAndMathSignPlaceTheTexts)
{
    TTestLegend lg;
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    lg.AddRight(QStringLiteral("A2"), nullptr);
    lg.SetHeader(QStringLiteral("Channels"));
    lg.SetFrameTopLines(1);
    lg.SetMathSymbol(msGreaterEqual);
    TRecordedPrint rec(lg, 400, 100);
    // the sign "≥" is 9 pixels wide: entries 45 wide
    const TTexts expected = {{QStringLiteral("Channels"), {12, 13}},
                             {QString(QChar(0x2265)) + QStringLiteral("A1"), {30, 26}},
                             {QString(QChar(0x2265)) + QStringLiteral("A2"), {346, 26}}};
    EXPECT_EQ(rec.Texts(), expected);
    EXPECT_EQ(MathSymbolText(msLowerEqual), QString(QChar(0x2264)));
    EXPECT_EQ(MathSymbolText(msNone), QString());
}

TEST(LegendControl, MarkIsDrawnInTheLinesGraphStyle)
{
    TTestLegend lg;
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    TGraphStyle style;
    style.SetBarStyle(TBarStyle::bsLine);
    style.SetDotStyle(TDotStyle::dsSquare);
    style.Line()->Color[bcWhite].ColPen = 0x0000FF;  // red
    style.Line()->PenWidth = 3;
    style.Symbol()->Color[bcWhite].ColFrame = 0xFF0000;  // blue
    lg.SetGraphStyle(1, &style);
    TRecordedPrint rec(lg, 400, 100);
    // a red line of 18 pixels centred at (9 + 9, 13 div 2), then the blue
    // square symbol at the same point
    std::vector<QString> marks;
    for (const TRecordedPrimitive& p : rec.dev.Primitives()) {
        if (p.kind == Kind::Line && p.pen.color() == QColor(255, 0, 0))
            marks.push_back(QStringLiteral("line %1,%2-%3,%4")
                                .arg(p.points[0].x())
                                .arg(p.points[0].y())
                                .arg(p.points[1].x())
                                .arg(p.points[1].y()));
        if (p.kind == Kind::Rect && p.pen.color() == QColor(0, 0, 255))
            marks.push_back(QStringLiteral("square %1,%2 %3x%4")
                                .arg(p.rect.x())
                                .arg(p.rect.y())
                                .arg(p.rect.width())
                                .arg(p.rect.height()));
    }
    const std::vector<QString> expected = {QStringLiteral("line 9,6-27,6"), QStringLiteral("square 16,4 4x4")};
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(lg.Info(1)->FGrIndex, 1);
}

TEST(LegendControl, FailingMacroBeepsAndLeavesOutTheLinesAfterIt)
{
    TFieldEvaluator ev;
    ev.AddField(QStringLiteral("=[Boom]"), QString(), [](QObject*, const QString&) -> QString {
        throw std::runtime_error("no value");
    });
    ev.AddField(QStringLiteral("=[Ch]"), QString(), QStringLiteral("Channel 1"));
    TTestLegend lg;
    lg.SetFieldEvaluator(&ev);
    lg.AddLeft(QStringLiteral("=[ch]"), nullptr);
    lg.AddLeft(QStringLiteral("x =[Boom]"), nullptr);
    lg.AddLeft(QStringLiteral("A2"), nullptr);
    TRecordedPrint rec(lg, 400, 100);
    EXPECT_EQ(lg.Beeps, 1);
    const TTexts expected = {{QStringLiteral("Channel 1"), {30, 0}}};
    EXPECT_EQ(rec.Texts(), expected);
    // at a side edge the legend is measured before it is painted: still one
    // beep for the paint
    lg.SetAlign(alLeft);
    TRecordedPrint side(lg, 400, 100);
    EXPECT_EQ(lg.Beeps, 2);
    // one row of 13 in 100: top 43
    const TTexts centred = {{QStringLiteral("Channel 1"), {30, 43}}};
    EXPECT_EQ(side.Texts(), centred);
}

TEST(LabelLegend, PrintSizeIsMeasuredAtThePrintersResolution)
{
    TLabelLegend l;
    l.Font().Name = QStringLiteral("DejaVu Sans");
    l.Font().PixelsPerInch = 96;
    l.Font().Height = -11;
    l.FontChanged();
    l.SetCaption(QString());
    QImage img = WhiteImage(100, 100, 600);
    TCanvas canvas;
    canvas.Begin(&img);
    TTargetInfo target(tdBitmap, &canvas, 600);
    target.SetOutRect(QRect(0, 0, 2000, 2000));
    QSize size;
    ASSERT_TRUE(l.GetPrintAlignExtents(&target, size));
    canvas.End();
    // one average character at 600 ppi
    EXPECT_EQ(size, QSize(34, 78));
    // the control is back on the screen
    EXPECT_EQ(l.TargetDisplay(), tdScreen);
}

TEST(LegendControl, AutoSizedLegendWithoutLinesReportsNoSize)
{
    TTestLegend lg;
    QSize size;
    EXPECT_FALSE(MeasureOn(lg, 400, 100, size));
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    ASSERT_TRUE(MeasureOn(lg, 400, 100, size));
    EXPECT_EQ(size, QSize(45, 13));
    // not auto-sized: the inherited answer
    lg.SetAutoSize(false);
    EXPECT_FALSE(MeasureOn(lg, 400, 100, size));
}

TEST(LegendControl, LegendAtASideEdgeIsCentredVertically)
{
    TTestLegend lg;
    lg.AddLeft(QStringLiteral("A1"), nullptr);
    lg.AddLeft(QStringLiteral("A2"), nullptr);
    lg.SetAlign(alRight);
    TRecordedPrint rec(lg, 40, 100);
    // height 26 in 100: top (0 + 100 - 26) div 2 = 37; aligned right the
    // left margin goes
    const TTexts expected = {{QStringLiteral("A1"), {21, 37}}, {QStringLiteral("A2"), {21, 50}}};
    EXPECT_EQ(rec.Texts(), expected);
}

TEST(LegendControl, AssignCopiesLinesStylesAndSettings)
{
    TTestLegend a;
    a.AddLeft(QStringLiteral("A1"), nullptr);
    a.AddRight(QStringLiteral("A2"), &a);
    TGraphStyle style;
    style.SetDotStyle(TDotStyle::dsCircle);
    a.SetGraphStyle(2, &style);
    a.SetHeader(QStringLiteral("H"));
    a.SetMathSymbol(msLowerEqual);
    a.SetFrameTopLines(0.5f);
    TTestLegend b;
    b.AddLeft(QStringLiteral("old"), nullptr);
    b.Assign(a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.GetLegend(1), QStringLiteral("A1"));
    EXPECT_EQ(b.GetLegend(2), QStringLiteral("A2"));
    EXPECT_EQ(b.GetLegend(3), QString());
    EXPECT_EQ(b.GetLegend(0), QString());
    EXPECT_FALSE(b.Info(1)->FIsRight);
    EXPECT_TRUE(b.Info(2)->FIsRight);
    EXPECT_EQ(b.Info(2)->FEvObject, &a);
    EXPECT_EQ(b.GetGraphStyle(2)->DotStyle(), TDotStyle::dsCircle);
    EXPECT_EQ(b.Header(), QStringLiteral("H"));
    EXPECT_EQ(b.MathSymbol(), msLowerEqual);
    EXPECT_EQ(b.FrameTopLines(), 0.5f);
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
}

// ---------------------------------------------------------------- label

namespace {

class TTestLabel : public TLabelLegend {
public:
    TTestLabel()
    {
        SetTestFont(Font());
        FontChanged();
    }
};

}  // namespace

TEST(LabelLegend, CreatedWithClassNameCaptionAndDefaults)
{
    TLabelLegend l;
    EXPECT_EQ(l.Caption(), QStringLiteral("TLabelLegend"));
    EXPECT_TRUE(l.AutoSize());
    EXPECT_EQ(l.BorderStyle(), bsNone);
    EXPECT_EQ(l.FrameLeftChars(), 1.0f);
    EXPECT_EQ(l.FrameRightChars(), 1.0f);
    EXPECT_EQ(l.FrameTopLines(), 0.0f);
    EXPECT_EQ(l.FrameBotLines(), 0.0f);
    EXPECT_EQ(l.Orientation(), toRot_0);
    EXPECT_TRUE(l.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(LabelLegend, AutoSizeMeasuresTheText)
{
    struct TCase {
        const char* Caption;
        TTextOrientation Orientation;
        float Top, Bot;
        QSize Size;
    };
    const TCase cases[] = {
        {"", toRot_0, 0, 0, {6, 13}},              // one average character
        {"", toRot_90, 1, 1, {6, 13}},             //
        {"Left one", toRot_0, 0, 0, {58, 13}},     // 46 + 2 x 6
        {"Left one", toRot_0, 1, 0.5f, {58, 32}},  // 13 + 13 + Round(6.5) = 6
        {"Left one", toRot_90, 0, 0, {25, 46}},    // text height 13 + 12 wide
        {"Left one", toRot_270, 0, 0, {25, 46}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        SCOPED_TRACE(int(c.Orientation));
        TTestLabel l;
        l.SetCaption(QString::fromLatin1(c.Caption));
        l.SetOrientation(c.Orientation);
        l.SetFrameTopLines(c.Top);
        l.SetFrameBotLines(c.Bot);
        QSize size;
        ASSERT_TRUE(MeasureOn(l, 300, 100, size));
        EXPECT_EQ(size, c.Size);
    }
}

TEST(LabelLegend, LongTextWrapsInsideTheMargins)
{
    TTestLabel l;
    l.SetCaption(QStringLiteral("Left one Left one Left one"));
    QSize size;
    // 70 wide: 58 inside the margins, one "Left one" per line
    ASSERT_TRUE(MeasureOn(l, 70, 100, size));
    EXPECT_EQ(size, QSize(58, 39));
    // on the screen the size of the moment counts, not the one of the last
    // paint
    l.resize(300, 20);
    l.show();
    l.grab();
    l.resize(70, 20);
    ASSERT_TRUE(l.GetAlignExtents(size));
    EXPECT_EQ(size, QSize(58, 39));
    TRecordedPrint rec(l, 70, 100);
    const auto texts = rec.dev.OfKind(Kind::Text);
    ASSERT_FALSE(texts.empty());
    for (const TRecordedPrimitive& p : texts)
        EXPECT_GE(p.points.front().x(), 6);
}

TEST(LabelLegend, TurnedLabelsAndTheUpsideDownOne)
{
    struct TCase {
        TTextOrientation Orientation;
        TAlignment Alignment;
        int Texts;
        QPointF Origin;  // the text cell's top-left corner
        double M12;      // sine of the turn in the painter's terms
    };
    // a 40 x 100 label, margins 6 left and right; text 46 wide, 13 high
    const TCase cases[] = {
        {toRot_90, taLeftJustify, 1, {6, 94}, -1},   // bottom 100 - 6
        {toRot_90, taCenter, 1, {6, 73}, -1},        // (46 + 100) div 2
        {toRot_90, taRightJustify, 1, {6, 46}, -1},  // 0 + 46
        {toRot_270, taLeftJustify, 1, {19, 0}, 1},   // left grows by 13
        {toRot_270, taCenter, 1, {19, 27}, 1},       // (100 - 46) div 2
        {toRot_270, taRightJustify, 1, {19, 54}, 1},
        {toRot_180, taLeftJustify, 0, {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Orientation));
        SCOPED_TRACE(int(c.Alignment));
        TTestLabel l;
        l.SetCaption(QStringLiteral("Left one"));
        l.SetOrientation(c.Orientation);
        l.SetAlignment(c.Alignment);
        TRecordedPrint rec(l, 40, 100);
        const auto texts = rec.dev.OfKind(Kind::Text);
        ASSERT_EQ(int(texts.size()), c.Texts);
        if (texts.empty())
            continue;
        const TRecordedPrimitive& p = texts.front();
        EXPECT_NEAR(p.transform.m12(), c.M12, 1e-9);
        // the cell's corner: the base line point moved back by the ascent
        const QPointF corner = p.transform.map(QPointF(0, 0));
        EXPECT_NEAR(corner.x(), c.Origin.x(), 1e-6);
        EXPECT_NEAR(corner.y(), c.Origin.y(), 1e-6);
    }
}

TEST(LabelLegend, AddOnTextsAndMacrosAreDrawn)
{
    TFieldEvaluator ev;
    ev.AddField(QStringLiteral("=[TabName]"), QString(), QStringLiteral("Page 1"));
    TTestLabel l;
    l.SetFieldEvaluator(&ev);
    l.SetCaption(QStringLiteral("On =[tabname]"));
    l.SetAddOnTextLeft(QStringLiteral("left"));
    l.SetAddOnTextRight(QStringLiteral("right"));
    TRecordedPrint rec(l, 300, 40);
    QStringList texts;
    for (const TRecordedPrimitive& p : rec.dev.OfKind(Kind::Text))
        texts << p.text;
    texts.sort();
    EXPECT_EQ(texts, QStringList({QStringLiteral("On Page 1"), QStringLiteral("left"), QStringLiteral("right")}));
}

// ---------------------------------------------------------------- rainbow

namespace {

// A 96 ppi image target with the test font.
struct TImageTarget {
    QImage img;
    TCanvas canvas;
    TTargetInfo target{tdBitmap, &canvas, 96};
    TFont font;
    TImageTarget(int w, int h) : img(WhiteImage(w, h))
    {
        canvas.Begin(&img);
        SetTestFont(font);
        target.AdaptFont(&font);
    }
    ~TImageTarget() { canvas.End(); }
};

}  // namespace

TEST(RainbowLegend, BandsOfTwoPixelsWithTheLastColourAtTheTop)
{
    // 256 distinct colours: red = index, green = 255 - index, blue 77
    std::vector<TColor> table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = RGBColor(uint8_t(i), uint8_t(255 - i), 77);
    TRainbowLegend rl;
    rl.SetColorTable(table);
    TImageTarget t(200, 600);
    // border 2 x 1 + Round(6 x 0.5) = 5; no header and footer: half a line
    // (6) above and below the bar; 534 = 512 + 2 x (5 + 6)
    rl.Paint(&t.target, 10, 10, 534);
    ASSERT_EQ(rl.TargetRect(), QRect(15, 21, 18, 512));
    const int x = 24;
    for (int r = 0; r < 256; ++r) {
        for (int y : {21 + 2 * r, 22 + 2 * r}) {
            const QColor c = t.img.pixelColor(x, y);
            ASSERT_EQ(c, QColor(255 - r, r, 77)) << "band " << r << " row " << y;
        }
    }
    // the frame's extra pixel at the bottom is the first colour too, then
    // the frame
    EXPECT_EQ(t.img.pixelColor(x, 533), QColor(0, 255, 77));
    EXPECT_EQ(t.img.pixelColor(x, 534), QColor(0, 0, 0));
    EXPECT_EQ(t.img.pixelColor(x, 20), QColor(0, 0, 0));
    EXPECT_EQ(t.img.pixelColor(x, 19), QColor(255, 255, 255));
}

TEST(RainbowLegend, DefaultTableIsTheRainbowFromMagentaToRed)
{
    TRainbowLegend rl;
    ASSERT_EQ(rl.ColorTable().size(), 256u);
    EXPECT_EQ(rl.ColorTable().front(), RGBColor(255, 0, 255));
    EXPECT_EQ(rl.ColorTable().back(), RGBColor(255, 0, 0));
}

TEST(RainbowLegend, WidthIsTheWidestPartPlusTheBorders)
{
    TImageTarget t(400, 600);
    TRainbowLegend rl;
    // the scale 0 .. 100: bar 18 + 2 x 6 + "100" (21) = 51, borders 2 x 5
    EXPECT_EQ(rl.GetWidth(&t.target, 300), 61);
    rl.SetFooters({QStringLiteral("Amplitude of the wavelet"), QStringLiteral("dB")});
    // the footer's first line is 143 wide
    EXPECT_EQ(rl.GetWidth(&t.target, 300), 153);
    EXPECT_EQ(rl.FooterRect().top(), 300 - 5 - 26);
    // two footer lines (26) and half a line under the bar
    EXPECT_EQ(rl.TargetRect().bottom() + 1, 300 - 5 - 26 - 6);
    rl.SetHeaders({QStringLiteral("Level")});
    rl.GetWidth(&t.target, 300);
    EXPECT_EQ(rl.HeaderRect().topLeft(), QPoint(5, 5));
    EXPECT_EQ(rl.TargetRect().top(), 5 + 13 + 6);
    // nothing without a target
    rl.Paint(nullptr, 0, 0, 300);
    EXPECT_EQ(rl.GetWidth(nullptr, 300), 0);
}

TEST(RainbowLegend, LabelsSitRightOfTheBarWithTicks)
{
    TRainbowLegend rl;
    rl.SetColorRange(0, 100);
    rl.SetDesiredLabels(3);
    TRecordingPaintDevice dev(200, 400, 96);
    TCanvas canvas;
    canvas.Begin(&dev);
    TTargetInfo target(tdBitmap, &canvas, 96);
    TFont f;
    SetTestFont(f);
    target.AdaptFont(&f);
    rl.Paint(&target, 0, 0, 222);  // bar 11 .. 211
    canvas.End();
    ASSERT_EQ(rl.TargetRect(), QRect(5, 11, 18, 200));
    std::vector<std::pair<QString, int>> labels;
    for (const TRecordedPrimitive& p : dev.OfKind(Kind::Text))
        labels.emplace_back(p.text, qRound(p.points.front().x()));
    // label x = 23 + 6 x 3 div 2 = 32
    const std::vector<std::pair<QString, int>> expected = {
        {QStringLiteral("0"), 32}, {QStringLiteral("50"), 32}, {QStringLiteral("100"), 32}};
    EXPECT_EQ(labels, expected);
    int ticks = 0;
    for (const TRecordedPrimitive& p : dev.OfKind(Kind::Line)) {
        // ticks from the bar's right edge, 3 long (the end pixel left out)
        if (p.points[0].x() == 23 && p.points[1].x() == 25 && p.points[0].y() == p.points[1].y()) {
            ++ticks;
            EXPECT_TRUE(p.points[0].y() == 211 || p.points[0].y() == 111 || p.points[0].y() == 11) << p.points[0].y();
        }
    }
    EXPECT_EQ(ticks, 3);
}

// A legend fitted to a width reaches it: a narrower one in a smaller font
// (its texts never in a larger one), a wider one with a wider bar; the
// canvas keeps its font.
TEST(RainbowLegend, FitWidthShrinksTheFontOrWidensTheBar)
{
    TImageTarget t(400, 600);
    TRainbowLegend rl;
    rl.SetHeaders({QStringLiteral("Max: 100.0%"), QStringLiteral("(= 0.04859)")});
    rl.SetFooters({QStringLiteral("Min: 0.0%"), QStringLiteral("(= 0)")});
    const TFont before = t.canvas.Font;
    const int natural = rl.GetWidth(&t.target, 300);
    const int barNatural = rl.TargetRect().width();
    for (int want : {natural * 3 / 4, natural - 1}) {
        const int got = rl.FitWidth(&t.target, 300, want);
        EXPECT_EQ(got, want) << want;
        EXPECT_GT(rl.FitFontHeight(), 0) << want;
        EXPECT_LT(rl.FitFontHeight(), std::abs(before.Height)) << want;
        EXPECT_EQ(rl.GetWidth(&t.target, 300), got);
        EXPECT_EQ(t.canvas.Font, before);
    }
    const int got = rl.FitWidth(&t.target, 300, natural + 40);
    EXPECT_EQ(got, natural + 40);
    EXPECT_EQ(rl.FitFontHeight(), 0);
    EXPECT_GT(rl.TargetRect().width(), barNatural);
    rl.ResetFit();
    EXPECT_EQ(rl.GetWidth(&t.target, 300), natural);
    EXPECT_EQ(rl.TargetRect().width(), barNatural);
}

// Texts below four points would not be read on an image: a width that such
// a font would need leaves out the header and footer, then the scale, and
// the bar stands alone; the next fit brings them back.
TEST(RainbowLegend, FitWidthLeavesTheTextsOutRatherThanShrinkThemPastReading)
{
    TImageTarget t(400, 600);
    TRainbowLegend rl;
    rl.SetHeaders({QStringLiteral("Max: 100.0%"), QStringLiteral("(= 0.04859)")});
    rl.SetFooters({QStringLiteral("Min: 0.0%"), QStringLiteral("(= 0)")});
    const int natural = rl.GetWidth(&t.target, 300);
    for (int want : {natural * 2 / 3, natural / 2, natural / 5}) {
        const int got = rl.FitWidth(&t.target, 300, want);
        EXPECT_LE(got, want) << want;
        if (rl.HeaderLeftOut()) {
            EXPECT_EQ(rl.HeaderRect().height(), 0) << want;
            EXPECT_EQ(rl.FooterRect().height(), 0) << want;
        }
        if (rl.TextsLeftOut()) {
            EXPECT_EQ(rl.FitFontHeight(), 0) << want;
            EXPECT_EQ(rl.HeaderRect().height(), 0) << want;
            EXPECT_EQ(rl.FooterRect().height(), 0) << want;
            EXPECT_GT(rl.TargetRect().width(), 0) << want;
        } else {
            EXPECT_GE(rl.FitFontHeight(), 6) << want << " (four points at 96 pixels an inch)";
        }
    }
    rl.FitWidth(&t.target, 300, natural / 5);
    EXPECT_TRUE(rl.TextsLeftOut());
    // a bar alone paints no text at all
    rl.Paint(&t.target, 10, 10, 300);
    int black = 0;
    for (int y = 0; y < t.img.height(); ++y)
        for (int x = rl.TargetRect().right() + 1 + rl.Border() + 3; x < t.img.width(); ++x)
            black += qGray(t.img.pixel(x, y)) < 128;
    EXPECT_EQ(black, 0) << "no label beside the bar";
    rl.FitWidth(&t.target, 300, natural);
    EXPECT_FALSE(rl.TextsLeftOut());
    EXPECT_GT(rl.HeaderRect().height(), 0);
}
