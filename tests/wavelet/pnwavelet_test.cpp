// The contour container: the dispersion overlay, the maxima over time, the
// click readout, the colour bar positions and the small number edit.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cmath>
#include <set>

#include "base/ui/recording_paint_device.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/dispcolor.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "handler_access.h"
#include "legend_share.h"
#include "trview/trmarker.h"
#include "wavelet/pnwavelet.h"

namespace {

// 100 rows (10 µs at 10 MHz from sample 50) x 11 columns (10 kHz steps): a
// ridge in column 4 (50 kHz) peaking at row 30, equal maxima in column 7 at
// rows 20 and 60.
TWTDoubleArr2D Table()
{
    TWTDoubleArr2D sa(100, std::vector<double>(11, 0.1));
    for (int i = 0; i < 100; ++i)
        sa[size_t(i)][4] = 10 - std::abs(i - 30) * 0.1;
    sa[20][7] = 3;
    sa[60][7] = 3;
    return sa;
}

void Prepare(TCntnWavelet& c, TWvDisplayOptions o = {})
{
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), Table(), 10000000, 10000);
    c.UpdateWavelet(o);
    c.SetupDiagram(50);
}

TPointXYList* Curve(TPointXYListList& l, std::initializer_list<TPointXY> pts, bool visible = true)
{
    TPointXYList* c = l.AddList();
    for (const TPointXY& p : pts)
        c->AddXY(p.X, p.Y);
    c->SetVisible(visible);
    return c;
}

}  // namespace

TEST(ContourContainer, ArrivalTimeOfADispersionPoint)
{
    double x = 0, y = 0;
    ASSERT_TRUE(DispersionArrival(10, 5, 200000, 2000, x, y));
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 200);
    EXPECT_FALSE(DispersionArrival(10, 5, 200000, 0, x, y));
    EXPECT_FALSE(DispersionArrival(10, 5, 200000, -3, x, y));
}

TEST(ContourContainer, OverlayPlanesOutlinesThenColoursInterleaved)
{
    TCntnWavelet c;
    TDispersionCurves curves;
    Curve(curves.GroupModesA(), {{100000, 1000}, {200000, 2000}});          // A0
    Curve(curves.GroupModesA(), {{300000, 3000}, {400000, 0}});             // A1, one point skipped
    Curve(curves.GroupModesS(), {{100000, 5000}});                          // S0
    Curve(curves.GroupModesS(), {{100000, 4000}}, false);                   // S1 hidden
    TWvDisplayOptions o;
    o.Disp_DistMM = 10;
    o.Disp_TimeOffset = 5;
    c.SetupDispersionCurves(&curves, o);
    TMultiCorr& layer = c.Diagram()->MultiCorrL();
    ASSERT_EQ(layer.Planes(), 6);
    EXPECT_EQ(c.Legend()->Count(), 3);
    EXPECT_EQ(c.Legend()->GetLegend(1), "A0");
    EXPECT_EQ(c.Legend()->GetLegend(2), "S0");
    EXPECT_EQ(c.Legend()->GetLegend(3), "A1");
    for (int p = 1; p <= 3; ++p)
        EXPECT_EQ(layer.GetPlane(p)->GraphStyle().Line()->Color[1].ColPen, bcBlack) << p;
    EXPECT_EQ(layer.GetPlane(1)->RecordCount(), 2);
    EXPECT_EQ(layer.GetPlane(2)->RecordCount(), 1);  // S0
    EXPECT_EQ(layer.GetPlane(3)->RecordCount(), 1);  // A1 without its cg 0 point
    EXPECT_EQ(layer.GetPlane(6)->RecordCount(), 1);
    EXPECT_TRUE(c.Legend()->isVisibleTo(&c));

    c.SetupDispersionCurves(nullptr, o);
    EXPECT_EQ(layer.Planes(), 0);
    EXPECT_EQ(c.Legend()->Count(), 0);
    EXPECT_EQ(c.DisplayOptions().Disp_DistMM, 0);
}

TEST(ContourContainer, MaximumOverTimeAndBins)
{
    TCntnWavelet c;
    Prepare(c);
    EXPECT_DOUBLE_EQ(c.OffsetUS(), 5);
    EXPECT_DOUBLE_EQ(c.RangeUS(), 10);
    const struct {
        double Hz;
        bool Found;
        float T;
        double Value;
    } table[] = {
        {50000, true, 5 + 30 * 0.1f, 10},   // the ridge, at its sample's time
        {80000, true, 5 + 20 * 0.1f, 3},    // equal maxima: the earlier
        {84000, true, 5 + 20 * 0.1f, 3},    // same bin
        {126000, false, 0, 0},                 // above the table
        {-1, false, 0, 0},
    };
    for (const auto& row : table) {
        double t = 0;
        double v = 0;
        EXPECT_EQ(c.MaxOverTime(row.Hz, t, v), row.Found) << row.Hz;
        if (row.Found) {
            EXPECT_NEAR(t, row.T, 1e-4) << row.Hz;
            EXPECT_DOUBLE_EQ(v, row.Value) << row.Hz;
        }
    }
}

TEST(ContourContainer, CtrlClickBesideTheRidgeReportsTheRidgeCell)
{
    TCntnWavelet c;
    Prepare(c);
    TMouseClickInfo info;
    // 8.03 µs is row 30 (sample 80, 7.95 .. 8.05 µs); 60 kHz is column 5,
    // beside the ridge
    ASSERT_TRUE(c.ClickAt(8.03f, 60, false, info));
    EXPECT_EQ(c.ClickInfo().IdxF, 5);
    ASSERT_TRUE(c.ClickAt(8.03f, 60, true, info));
    EXPECT_EQ(c.ClickInfo().IdxT, 30);
    EXPECT_EQ(c.ClickInfo().IdxF, 4);
    // the cell's own time, as the workbook's row gives it
    EXPECT_EQ(c.HintTextFor(info), QStringLiteral("F: 50 kHz / T: 8.00 µs\nWT 10\n(WT Index 30 / 4)"));
    // the first cell (row 0, column 0) is a cell like any other
    ASSERT_TRUE(c.ClickAt(4.96f, 6, false, info));
    EXPECT_EQ(c.ClickInfo().IdxT, 0);
    EXPECT_EQ(c.ClickInfo().IdxF, 0);
    EXPECT_EQ(c.HintTextFor(info), QStringLiteral("F: 10 kHz / T: 5.00 µs\nWT %1\n(WT Index 0 / 0)")
                                       .arg(QString::asprintf("%0.8g", double(c.WvlHandler().SA()[0][0]))));
    EXPECT_FALSE(c.ClickAt(50, 60, false, info)) << "outside the window";
    TCntnWavelet empty;
    EXPECT_FALSE(empty.ClickAt(8, 60, false, info)) << "no image";
}

TEST(ContourContainer, ColourBarOffStillMarksTheMaxima)
{
    for (TWvColorPos pos : {rbpOff, rbpRightFull}) {
        TCntnWavelet c;
        c.resize(600, 400);
        TWvDisplayOptions o;
        o.ColorPos = pos;
        o.FreqMax[0] = {50000, true};
        Prepare(c, o);
        TRecordingPaintDevice dev(600, 400, 96);
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&dev));
        TTargetInfo t(tdBitmap, &canvas, 96);
        t.SetOutRect(QRect(0, 0, 600, 400));
        c.Print(&t);
        canvas.End();
        bool mark = false, bar = false;
        QColor front;
        for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
            if (p.text.startsWith(QStringLiteral("Max 1: F: 50 kHz, T: 8.00 µs, WT 10"))) {
                mark = true;
                front = p.pen.color();  // the last copy: the text over its outline
            }
            bar = bar || p.text.startsWith(QStringLiteral("Max: 100.0%"));
        }
        EXPECT_TRUE(mark) << pos;
        // on a backdrop in the axis colour, readable on every colour of the map
        EXPECT_EQ(front, QColor(Qt::black)) << pos;
        EXPECT_EQ(bar, pos != rbpOff) << pos;
    }
}

namespace {

// The container printed into an image of its size.
QImage PrintedImage(TCntnWavelet& c)
{
    QImage img(c.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas canvas;
    EXPECT_TRUE(canvas.Begin(&img));
    TTargetInfo t(tdBitmap, &canvas, 96);
    t.SetOutRect(QRect(QPoint(0, 0), c.size()));
    c.Print(&t);
    canvas.End();
    return img;
}

}  // namespace

// The markers never cover the colour bar, and a label that the plot is too
// short for gives way to its short form instead of running out of it.
TEST(ContourContainer, MarkersKeepOffTheColourBarAndInsideThePlot)
{
    TCntnWavelet c;
    c.resize(600, 400);
    TWvDisplayOptions o;
    o.ColorPos = rbpRightFull;
    o.FreqMax[0] = {50000, true};
    Prepare(c, o);
    const QImage without = PrintedImage(c);
    const QRect bar = c.ColorBarRect();
    ASSERT_FALSE(bar.isEmpty());
    c.FreqMarker()->SetVisible(true);
    c.FreqMarker()->SetPosition(60);
    c.TimeMarker()->SetVisible(true);
    c.TimeMarker()->SetPosition(8);
    const QImage with = PrintedImage(c);
    ASSERT_TRUE(c.FreqMarker()->LinePainted());
    const int y = c.FreqMarker()->LineAt();
    ASSERT_GE(y, bar.top());
    ASSERT_LE(y, bar.bottom());
    int changed = 0;
    for (int py = bar.top(); py <= bar.bottom(); ++py)
        for (int px = bar.left(); px <= bar.right(); ++px)
            changed += with.pixel(px, py) != without.pixel(px, py);
    EXPECT_EQ(changed, 0) << "the frequency marker over the colour bar";
    // the marker still runs left of the bar, its label keeps off the bar and
    // the maximum's label
    EXPECT_NE(with.pixel(bar.left() - 20, y), without.pixel(bar.left() - 20, y));
    EXPECT_FALSE(c.FreqMarker()->LabelRect().intersects(bar));
    EXPECT_FALSE(c.TimeMarker()->LabelRect().intersects(bar));

    // a low plot: the time marker's label is its short form, inside the plot
    c.resize(600, 170);
    PrintedImage(c);
    const QRect plot = c.Diagram()->PlotRect().adjusted(0, 0, 1, 1);
    ASSERT_TRUE(c.TimeMarker()->LinePainted());
    EXPECT_TRUE(plot.contains(c.TimeMarker()->LabelRect()))
        << c.TimeMarker()->LabelRect().top() << " above " << plot.top();
}

// A record of zeros has no scale: the header says so, no colour bar
// states an invented one ("Max: 100.0% (= 1)") and no maximum is marked; a
// fixed reference value is the user's scale and keeps its bar.
TEST(ContourContainer, ARecordOfZerosSaysSoAndShowsNoScale)
{
    TTransformSetupRecord s;
    s.Range = 256;
    s.MaxFreqHz = 500000;
    s.WTFreqResHz = 50000;
    const std::vector<double> zeros(256, 0.0), burst = [] {
        std::vector<double> v(256);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::sin(double(i) * 0.1) * std::exp(-std::pow((double(i) - 128) / 30, 2));
        return v;
    }();
    for (const bool fixed : {false, true})
        for (const bool zero : {true, false}) {
            SCOPED_TRACE(testing::Message() << (zero ? "zeros" : "burst") << (fixed ? ", fixed scale" : ""));
            TCntnWavelet c;
            c.resize(600, 400);
            ASSERT_TRUE(c.Transform(zero ? zeros : burst, 10000000, s));
            c.SetHeaderNote(QString());
            TWvDisplayOptions o;
            o.UseRefValue = fixed;
            o.Ref100 = 2;
            c.UpdateWavelet(o);
            c.SetupDiagram(0);
            EXPECT_EQ(c.WvlHandler().AllZero(), zero);
            EXPECT_EQ(c.HeaderTop()->Caption().endsWith(QStringLiteral(" - every value is 0")), zero);
            // nor a maximum at an arbitrary time
            double t = 0;
            double v = 0;
            EXPECT_EQ(c.MaxOverTime(100000, t, v), !zero);
            PrintedImage(c);
            EXPECT_EQ(c.ColorBarRect().isEmpty(), zero && !fixed);
        }
}

TEST(ContourContainer, NumberEditClampsAtItsMaximum)
{
    TPnLbEdUd e;
    e.Max = 10000;
    e.SetValue(9999.95f);
    int changes = 0;
    e.OnChange = [&changes] { ++changes; };
    e.Step(true);
    EXPECT_EQ(e.Edit()->text(), "10000.0");
    EXPECT_EQ(changes, 1);
    e.Edit()->setText("12.25");
    e.Apply();
    EXPECT_EQ(e.Value(), 12.25f);
    EXPECT_EQ(changes, 2);
}

// A slow recording: times of millions of µs, labelled in plain decimals.
TEST(ContourContainer, TimeLabelsArePlainMicroseconds)
{
    TCntnWavelet c;
    c.resize(700, 480);
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), Table(), 10, 1);
    c.UpdateWavelet({});
    c.SetupDiagram(50);
    c.show();
    (void)c.grab();
    const TScaler* xs = c.Diagram()->Axis().XScaler();
    ASSERT_GE(xs->AxisLabels().Count(), 3);
    for (const TAxisLabel* l : xs->AxisLabels()) {
        EXPECT_FALSE(l->Text().contains('E')) << l->Text().toStdString();
        EXPECT_DOUBLE_EQ(l->Text().toDouble(), l->Value()) << l->Text().toStdString();
    }
    EXPECT_GE(xs->AxisLabels().Last()->Value(), 1e7);
}

TEST(ContourContainer, Picture)
{
    TCntnWavelet c;
    c.resize(700, 480);
    TWvDisplayOptions o;
    o.FreqMax[0] = {50000, true};
    o.FreqMax[1] = {80000, true};
    o.Disp_DistMM = 10;
    o.Disp_TimeOffset = 5;
    Prepare(c, o);
    TDispersionCurves curves;
    Curve(curves.GroupModesA(), {{20000, 2000}, {60000, 2500}, {110000, 3000}});
    Curve(curves.GroupModesS(), {{20000, 5000}, {60000, 4900}, {110000, 4000}});
    c.SetupDispersionCurves(&curves, o);
    c.show();
    EXPECT_TRUE(c.grab().save(OutPath(QStringLiteral("wavelet_contour.png"))));
}

// Every mode the overlay can show has a colour no other mode has, and it is
// the colour the dispersion program draws that mode in (the one definition
// both use): the lines and the legend's swatches.
TEST(ContourContainer, OverlayColoursOnePerModeAsTheDispersionProgramDrawsThem)
{
    std::set<TColor> all;
    for (int i = 0; i < DispersionModeColors; ++i) {
        all.insert(DispersionModeColor(false, i));
        all.insert(DispersionModeColor(true, i));
    }
    EXPECT_EQ(all.size(), size_t(2 * DispersionModeColors));

    // more modes of each family than any palette of a dozen colours
    const int n = 40;
    TDispersionCurves curves;
    for (int i = 0; i < n; ++i) {
        Curve(curves.GroupModesA(), {{100000.0 + i, 2000}});
        Curve(curves.GroupModesS(), {{100000.0 + i, 3000}});
    }
    TCntnWavelet c;
    c.SetupDispersionCurves(&curves, {});
    TMultiCorr& layer = c.Diagram()->MultiCorrL();
    ASSERT_EQ(layer.Planes(), 4 * n);
    ASSERT_EQ(c.Legend()->Count(), 2 * n);
    std::set<TColor> drawn;
    for (int k = 1; k <= 2 * n; ++k) {
        const QString id = c.Legend()->GetLegend(k);
        const bool symmetric = id.startsWith(QLatin1Char('S'));
        const TColor want = DispersionModeColor(symmetric, id.mid(1).toInt());
        for (const TGraphStyle* style :
             {&layer.GetPlane(2 * n + k)->GraphStyle(), static_cast<const TGraphStyle*>(c.Legend()->GetGraphStyle(k))})
            for (const TPBColor& half : style->Line()->Color)
                EXPECT_EQ(half.ColPen, want) << id.toStdString();
        drawn.insert(want);
    }
    EXPECT_EQ(drawn.size(), size_t(2 * n));
}

// The overlay's legend of a plate with about 200 modes leaves the contour
// readable on the screen, printed and as an image: within its share, the
// modes after the first named in one summary.
TEST(ContourContainer, OverlayLegendOfManyModesStaysWithinItsShare)
{
    const struct {
        int Modes;  // of each family
        std::optional<bool> Summary;
    } rows[] = {{3, false}, {35, {}}, {100, true}};
    for (const auto& r : rows) {
        TDispersionCurves curves;
        QStringList names;
        for (int i = 0; i < r.Modes; ++i) {
            Curve(curves.GroupModesA(), {{20000, 2000}, {110000, 3000}});
            Curve(curves.GroupModesS(), {{20000, 5000}, {110000, 4000}});
            names << QStringLiteral("A%1").arg(i) << QStringLiteral("S%1").arg(i);
        }
        TCntnWavelet c;
        c.resize(700, 480);
        TWvDisplayOptions o;
        o.Disp_DistMM = 10;
        Prepare(c, o);
        c.SetupDispersionCurves(&curves, o);
        c.show();
        EXPECT_TRUE(c.grab().save(OutPath(QStringLiteral("wavelet_overlay_%1_modes.png").arg(2 * r.Modes))));
        CheckLegendShare(c, names, r.Summary, QStringLiteral("%1 modes").arg(2 * r.Modes));
    }
}

// On the contour the first six modes of each family (A0 .. S5, one sharing
// the green of another before) show in their own colours.
TEST(ContourContainer, OverlayPictureShowsEachModesColour)
{
    TCntnWavelet c;
    c.resize(700, 480);
    TWvDisplayOptions o;
    o.Disp_DistMM = 10;
    o.Disp_TimeOffset = 0;
    Prepare(c, o);
    TDispersionCurves curves;
    // the modes arrive (10 mm / cg) from 5.8 to 12.7 us, off the colour bar
    for (int m = 0; m < 6; ++m)
        for (auto* family : {&curves.GroupModesA(), &curves.GroupModesS()}) {
            const double t = 5.8 + (2 * m + (family == &curves.GroupModesS())) * 6.6 / 11;
            Curve(*family, {{10000, 10000 / t}, {60000, 10000 / (t + 0.3)}, {110000, 10000 / t}});
        }
    c.SetupDispersionCurves(&curves, o);
    c.show();
    const QImage picture = c.grab().toImage();
    picture.save(OutPath(QStringLiteral("wavelet_overlay_modes.png")));
    for (int m = 0; m < 6; ++m)
        for (const bool symmetric : {false, true}) {
            const TColor want = DispersionModeColor(symmetric, m);
            int count = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    count += RGBColor(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))) == want;
                }
            // the legend's swatch alone has fewer
            EXPECT_GT(count, 400 * picture.devicePixelRatio()) << (symmetric ? "S" : "A") << m;
        }
}

// Every overlay curve stands in a black outline that shows on both sides of
// it on the screen, so a mode of a colour near the contour's own there (A3's
// pink on the magenta of zero) is seen: across each curve, at rows of the
// zero colour, the mode's pixels have black ones left and right of them.
TEST(ContourContainer, OverlayCurvesAreFramedInBlackOnBothSides)
{
    TCntnWavelet c;
    c.resize(700, 480);
    TWvDisplayOptions o;
    o.Disp_DistMM = 10;
    Prepare(c, o);
    TDispersionCurves curves;
    for (int m = 0; m < 6; ++m)
        for (auto* family : {&curves.GroupModesA(), &curves.GroupModesS()}) {
            const double t = 5.8 + (2 * m + (family == &curves.GroupModesS())) * 6.6 / 11;
            Curve(*family, {{10000, 10000 / t}, {110000, 10000 / t}});  // upright lines
        }
    c.SetupDispersionCurves(&curves, o);
    c.show();
    const QImage picture = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = picture.devicePixelRatio();
    picture.save(OutPath(QStringLiteral("wavelet_overlay_framed.png")));
    const auto rgb = [](TColor t) { return qRgb(GetRValue(t), GetGValue(t), GetBValue(t)); };
    const QRgb zero = rgb(c.WvlHandler().RainBow().front());
    const QRect plot = c.Diagram()->PlotRect();
    const QPoint at = c.Diagram()->mapTo(&c, QPoint(0, 0));
    const int x0 = int(at.x() * dpr), y0 = int(at.y() * dpr);
    for (int m = 0; m < 6; ++m)
        for (const bool symmetric : {false, true}) {
            SCOPED_TRACE(testing::Message() << (symmetric ? "S" : "A") << m);
            const QRgb want = rgb(DispersionModeColor(symmetric, m));
            int rows = 0, framed = 0;
            // rows at 20 and 90 kHz: the zero colour around the curves
            for (const float f : {20.0f, 90.0f}) {
                const int y = y0 + int(c.Diagram()->Axis().UserToDisp(QPointF(8, f)).y() * dpr);
                const int left = x0 + int(plot.left() * dpr), right = x0 + int(plot.right() * dpr);
                for (int x = left; x < right; ++x) {
                    if (picture.pixel(x, y) != want || picture.pixel(x - 1, y) == want)
                        continue;
                    int end = x;
                    while (end + 1 < right && picture.pixel(end + 1, y) == want)
                        ++end;
                    ++rows;
                    // black on both sides, at least two device pixels of it
                    const auto black = [&](int from, int step) {
                        int n = 0;
                        for (int k = from; k >= left && k < right && picture.pixel(k, y) == qRgb(0, 0, 0); k += step)
                            ++n;
                        return n;
                    };
                    if (black(x - 1, -1) >= 2 * dpr && black(end + 1, 1) >= 2 * dpr)
                        ++framed;
                    // (the table's lowest values: the magenta of zero)
                    const auto nearZero = [&](QRgb p) {
                        return std::abs(qRed(p) - qRed(zero)) < 40 && std::abs(qGreen(p) - qGreen(zero)) < 40 &&
                               std::abs(qBlue(p) - qBlue(zero)) < 40;
                    };
                    ASSERT_TRUE(nearZero(picture.pixel(x - int(4 * dpr), y)) && nearZero(picture.pixel(end + int(4 * dpr), y)))
                        << "the curve lies on the zero colour";
                    break;
                }
            }
            EXPECT_EQ(rows, 2);
            EXPECT_EQ(framed, rows);
        }
}

