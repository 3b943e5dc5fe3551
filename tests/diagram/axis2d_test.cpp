// The 2-D axis system: limit repair, borders, isotropy, conversions and the
// primitives of the axis drawing (recorded, not rasterised).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include <QCoreApplication>
#include <QDir>

#include "base/ui/basctrl.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/axis2d.h"

namespace {

// Limits handed to VerifyRange and the limits expected back. An ExpLo of 0 on a logarithmic scale
// marks the case whose low limit the loop checks on its own.
struct TLimitCase {
    float Lo, Hi;
    TScale Scale;
    float ExpLo, ExpHi;
};

// Data area 100 .. 2099 x 20 .. 219 (axis rectangle 97 .. 2102 x 17 .. 222)
// for X 0 .. 10 (200 pixels a unit) and Y 0 .. 10 (20 pixels a unit).
const QRect AxisRect(97, 17, 2006, 206);

using TLine = std::tuple<int, int, int, int, int>;  // x1, y1, x2, y2, pen width

// Keeps duplicates, so a count of 1 also proves that a line was not drawn twice. The end points
// stay in drawing order: a line recorded from its other end does not match.
std::multiset<TLine> Lines(const TRecordingPaintDevice& dev)
{
    std::multiset<TLine> out;
    for (const auto& p : dev.OfKind(TRecordedPrimitive::Line))
        out.insert({int(std::lround(p.points[0].x())), int(std::lround(p.points[0].y())),
                    int(std::lround(p.points[1].x())), int(std::lround(p.points[1].y())), p.pen.width()});
    return out;
}

int CountIf(const std::multiset<TLine>& lines, auto pred)
{
    return int(std::count_if(lines.begin(), lines.end(), pred));
}

// Draws an axis system on a recording device of 300 pixels per inch, so
// that tick pens are 2 and axis pens 3 pixels wide.
class AxisDrawFixture : public ::testing::Test {
protected:
    // FTarget keeps to FCanvas and FAxis to FControl, so the members they point to are declared
    // first: they are built earlier and destroyed later.
    AxisDrawFixture() : FDev(2300, 300, 300), FTarget(tdBitmap, &FCanvas, 300), FAxis(&FControl) {}
    void SetUp() override
    {
        // The borders of 0 keep the limits at exactly 0 and 10, on which the pixel positions in
        // the tests rest.
        FAxis.SetOrigin(AxisRect);
        FAxis.SetUserUnitsX(0, 10, 0);
        FAxis.SetUserUnitsY(0, 10, 0);
    }
    // The canvas must be open before the control prints on it, and the world is realized before
    // drawing because that creates the scalers. A failing ASSERT in here ends only this helper,
    // not the test that called it.
    void Draw()
    {
        ASSERT_TRUE(FCanvas.Begin(&FDev));
        FControl.BeginPrint(&FTarget);
        FAxis.RealizeWorld();
        FAxis.DrawAxis();
        FControl.EndPrint();
        FCanvas.End();
    }
    TBasicControl FControl;
    TRecordingPaintDevice FDev;
    TCanvas FCanvas;
    TTargetInfo FTarget;
    TAxis2D FAxis;
};

}  // namespace

// Equal limits get a high limit 10 above the low one, so 5 .. 5 becomes 5 .. 15, and reversed
// limits are exchanged. On a logarithmic scale a low limit that is not positive becomes a
// thousandth of the high one, as 20 gives 0.02; with no positive limit at all, -1 .. 0 becomes 1
// .. 1000.
TEST(Axis2DLimits, VerifyRangeRepairsLimits)
{
    const TLimitCase cases[] = {
        {5, 5, scLin, 5, 15},       {10, 0, scLin, 0, 10},    {-1, 0, scLog, 1, 1000},
        {-5, 20, scLog, 0.02f, 20}, {0, 0, scLog, 0, 10},     {-3, -3, scLin, -3, 7},
    };
    for (const auto& c : cases) {
        double lo = c.Lo, hi = c.Hi;
        VerifyRange(lo, hi, c.Scale, 1e-7f);
        if (c.Scale == scLog && c.ExpLo == 0) {
            // 0 .. 0 becomes 0 .. 10, then the low limit a thousandth of 10
            EXPECT_FLOAT_EQ(lo, 0.01f);
            EXPECT_FLOAT_EQ(hi, 10);
            continue;
        }
        EXPECT_FLOAT_EQ(lo, c.ExpLo) << c.Lo << " " << c.Hi;
        EXPECT_FLOAT_EQ(hi, c.ExpHi) << c.Lo << " " << c.Hi;
    }
    // one float step apart: widened to at least 1e-7 of the centre either side
    double lo = 5, hi = std::nextafter(5.0f, 6.0f);
    VerifyRange(lo, hi, scLin, 1e-7f);
    EXPECT_LT(lo, 5.0f);
    EXPECT_GT(hi, std::nextafter(5.0f, 6.0f));
    EXPECT_LT(hi - lo, 2e-6f);
}

TEST(Axis2DLimits, BordersWidenTheRange)
{
    double lo = 0, hi = 10;
    // The border is a fraction of the range: 0.05 of 10 moves each limit by 0.5. On a logarithmic
    // scale the fraction is taken of the decades, so 0.1 of the three decades from 1 to 1000 moves
    // each limit by 0.3 of a decade.
    AddBorder(lo, hi, false, 0.05f);
    EXPECT_FLOAT_EQ(lo, -0.5f);
    EXPECT_FLOAT_EQ(hi, 10.5f);
    lo = 1, hi = 1000;
    AddBorder(lo, hi, true, 0.1f);
    EXPECT_NEAR(lo, 0.501187f, 1e-5);  // 10^-0.3
    EXPECT_NEAR(hi, 1995.262f, 1e-2);  // 10^3.3
    lo = 3, hi = 3;
    AddBorder(lo, hi, false, 0.1f);  // an empty range counts as 100 wide
    EXPECT_FLOAT_EQ(lo, -7);
    EXPECT_FLOAT_EQ(hi, 13);
    lo = 0, hi = 10;
    // A fraction this small adds nothing: 0.0005 on either side would already fail the comparisons
    // below.
    AddBorder(lo, hi, false, 0.00005f);
    EXPECT_FLOAT_EQ(lo, 0);
    EXPECT_FLOAT_EQ(hi, 10);

    TBasicControl ctl;
    TAxis2D ax(&ctl);
    ax.SetUserUnitsX(0, 10, 0.05f);
    EXPECT_FLOAT_EQ(ax.XUsLo(), -0.5f);
    EXPECT_FLOAT_EQ(ax.XUsHi(), 10.5f);
    ax.SetYScale(scLog);
    // The scale is set before the limits because the border depends on it. The top of the
    // rectangle is the low Y limit and its bottom the high one.
    ax.SetUserUnits(QRectF(QPointF(0, 1), QPointF(1, 1000)), 0.1f);
    EXPECT_NEAR(ax.YUsLo(), 0.501187f, 1e-5);
    EXPECT_FLOAT_EQ(ax.XUsLo(), -0.1f);
    // Setting limits creates no scalers; the axis system becomes valid with RealizeWorld, which
    // has not run here.
    EXPECT_FALSE(ax.Valid());
}

TEST(Axis2DWorld, IsotropyWidensOnlyTheScalers)
{
    TBasicControl ctl;
    TAxis2D ax(&ctl);
    ax.SetOrigin(QRect(0, 0, 406, 206));  // data area 400 x 200
    EXPECT_EQ(ax.Origin(), QRect(3, 3, 400, 200));
    ax.SetIsotropic(true);
    ax.RealizeWorld();
    ASSERT_TRUE(ax.Valid());
    // Y needs 200 pixels for 10 units, or 20 pixels a unit. At that size the 400 pixels of X hold
    // 20 units, placed around the centre 5, hence -5 .. 15. The widening stays in the scaler, and
    // the user limits below remain 0 .. 10.
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserLo(), -5);
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserHi(), 15);
    EXPECT_DOUBLE_EQ(ax.YScaler()->UserLo(), 0);
    EXPECT_FLOAT_EQ(ax.XUsLo(), 0);
    EXPECT_FLOAT_EQ(ax.XUsHi(), 10);

    // X wider than the area allows: Y grows instead
    ax.SetUserUnitsX(0, 40, 0);
    ax.RealizeWorld();
    // Now X sets the size: 40 units in 400 pixels are 10 pixels a unit, so the 200 pixels of Y
    // hold 20 units around 5.
    EXPECT_DOUBLE_EQ(ax.YScaler()->UserLo(), -5);
    EXPECT_DOUBLE_EQ(ax.YScaler()->UserHi(), 15);

    // a logarithmic axis clears isotropy for good
    ax.SetYScale(scLog);
    ax.RealizeWorld();
    EXPECT_FALSE(ax.Isotropic());
    ax.SetYScale(scLin);
    ax.RealizeWorld();
    EXPECT_FALSE(ax.Isotropic());
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserHi(), 40);
}

TEST(Axis2DWorld, LogarithmicAxisGivenNonPositiveLimits)
{
    TBasicControl ctl;
    TAxis2D ax(&ctl);
    ax.SetOrigin(AxisRect);
    ax.SetYScale(scLog);
    ax.SetYUsLo(-1);
    ax.SetYUsHi(0);
    ax.RealizeWorld();
    // RealizeWorld writes the repaired limits back to the user limits, unlike the widening for
    // isotropy, which only the scalers see.
    EXPECT_FLOAT_EQ(ax.YUsLo(), 1);
    EXPECT_FLOAT_EQ(ax.YUsHi(), 1000);
    EXPECT_NE(dynamic_cast<TLogScaler*>(ax.YScaler()), nullptr);
    QPoint p;
    ax.UserToDisp(1, 100, p);
    EXPECT_EQ(p, QPoint(300, 87));  // two of three decades up from 220: 220 - 133.33
}

TEST(Axis2DWorld, Conversions)
{
    TBasicControl ctl;
    TAxis2D ax(&ctl);
    QPoint p(7, 7);
    ax.UserToDisp(1, 1, p);
    EXPECT_EQ(p, QPoint(0, 0));  // no scalers yet
    EXPECT_FALSE(ax.Valid());

    ax.SetOrigin(AxisRect);
    ax.RealizeWorld();
    ax.UserToDisp(0.5f, 5, p);
    // X is 100 + 0.5 x 200 = 200, and Y counts upwards from 220: 220 - 5 x 20 = 120.
    EXPECT_EQ(p, QPoint(200, 120));
    EXPECT_EQ(ax.UserToDisp(QPointF(10, 0)), QPoint(2100, 220));
    // halves to even: Y 0.125 -> 217.5 -> 218, 0.375 -> 212.5 -> 212
    ax.UserToDisp(0, 0.125f, p);
    EXPECT_EQ(p, QPoint(100, 218));
    ax.UserToDisp(0, 0.375f, p);
    EXPECT_EQ(p, QPoint(100, 212));
    // The inverse form and the function obtained with true take Y first and X second; the
    // resulting point is the same as above.
    ax.UserToDispInv(5, 0.5f, p);
    EXPECT_EQ(p, QPoint(200, 120));
    const TUserToDispFunction turned = ax.GetUserToDispFunction(true);
    turned(5, 0.5f, p);
    EXPECT_EQ(p, QPoint(200, 120));
    std::vector<QPointF> user{{0, 0}, {10, 10}};
    std::vector<QPoint> disp;
    ax.UserToDispArray(user, disp);
    EXPECT_EQ(disp, (std::vector<QPoint>{QPoint(100, 220), QPoint(2100, 20)}));

    double x = 0, y = 0;
    ax.DispToUser(200, 120, x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 5);
    // With true the result is held within the user limits: pixel 3000 would be X 14.5 and pixel
    // -50 would be Y 13.5, and both become 10. Without it the values run on outside, as -0.5 and
    // -14 below show.
    EXPECT_EQ(ax.DispToUser(QPoint(3000, -50), true), QPointF(10, 10));
    EXPECT_EQ(ax.DispToUser(QPoint(0, 500), true), QPointF(0, 0));
    EXPECT_EQ(ax.DispToUser(QPoint(0, 500), false), QPointF(-0.5, -14));

    EXPECT_TRUE(ax.IsDispPointInOrigin(QPoint(100, 20)));
    EXPECT_TRUE(ax.IsDispPointInOrigin(QPoint(2099, 219)));
    // The data area ends at pixel 2099, yet the user value 10 converts to 2100. So the high limit
    // counts as visible below although its pixel lies just outside the area.
    EXPECT_FALSE(ax.IsDispPointInOrigin(QPoint(2100, 120)));
    EXPECT_FALSE(ax.IsDispPointInOrigin(QPoint(99, 120)));
    EXPECT_TRUE(ax.IsPointVisible(10, 0));
    EXPECT_FALSE(ax.IsPointVisible(10.5f, 0));

    // X grows to the left
    ax.SetXInvert(true);
    ax.RealizeWorld();
    ax.UserToDisp(0, 0, p);
    EXPECT_EQ(p, QPoint(2100, 220));
}

TEST(Axis2DWorld, AssignCopiesTheSettingsButNotTheScalers)
{
    TBasicControl ctl;
    TAxis2D a(&ctl), b(nullptr);
    a.SetOrigin(AxisRect);
    a.SetUserUnitsX(1, 2, 0);
    a.SetXScale(scLog);
    a.SetYInvert(false);
    a.SetXLabelFormat(lfInteger);
    a.SetAxOptionsYHi(TAxisOptions::All());
    a.SetXUserOffset(3);
    a.SetIsXIncremental(true);
    a.RealizeWorld();
    // The second argument decides whether the diagram is taken over as well. The incremental flag
    // stays behind, and so do the scalers: b is not valid although a has been realized.
    b.Assign(&a, false);
    EXPECT_EQ(b.Diagram(), nullptr);
    EXPECT_EQ(b.AxisOrigin(), AxisRect);
    EXPECT_EQ(b.Origin(), a.Origin());
    EXPECT_FLOAT_EQ(b.XUsHi(), 2);
    EXPECT_EQ(b.XScale(), scLog);
    EXPECT_FALSE(b.YInvert());
    EXPECT_EQ(b.XLabelFormat(), lfInteger);
    EXPECT_EQ(b.AxOptionsYHi(), TAxisOptions::All());
    EXPECT_DOUBLE_EQ(b.XUserOffset(), 3);
    EXPECT_FALSE(b.IsXIncremental());
    EXPECT_FALSE(b.Valid());
    // A null source is accepted even with true and leaves the diagram as it was.
    b.Assign(nullptr, true);
    EXPECT_EQ(b.Diagram(), nullptr);
    b.Assign(&a, true);
    EXPECT_EQ(b.Diagram(), &ctl);
}

TEST_F(AxisDrawFixture, AxisLinesTicksGridAndLabels)
{
    Draw();
    const auto lines = Lines(FDev);
    // axis lines, 3 pixels wide, in the axis rectangle
    EXPECT_EQ(lines.count({97, 222, 2103, 222, 3}), 1u);
    EXPECT_EQ(lines.count({97, 17, 2103, 17, 3}), 1u);
    EXPECT_EQ(lines.count({97, 222, 97, 16, 3}), 1u);
    EXPECT_EQ(lines.count({2102, 222, 2102, 16, 3}), 1u);

    // X: labels every 0.5, ticks every 0.1; the small ticks (length 2 x 5 div
    // 3 = 3) leave out the label positions
    const TLinScaler* xs = dynamic_cast<TLinScaler*>(FAxis.XScaler());
    ASSERT_NE(xs, nullptr);
    ASSERT_EQ(xs->AxisLabels().Count(), 21);
    EXPECT_DOUBLE_EQ(xs->TickStepSize(), 0.1);
    // The first tick after 0 lies at 100 + 0.1 x 200 = 120. Small ticks at the top are drawn from
    // their outer end towards the axis, from 14 to 17, while label ticks there run outwards from
    // 16 to 11.
    EXPECT_EQ(lines.count({120, 223, 120, 226, 2}), 1u);
    EXPECT_EQ(lines.count({120, 14, 120, 17, 2}), 1u);
    EXPECT_EQ(lines.count({200, 223, 200, 226, 2}), 0u);
    // Steps of 0.1 from 0 to 10 give 101 positions, and the 21 labels take 21 of them, which
    // leaves 80.
    EXPECT_EQ(CountIf(lines, [](const TLine& l) { return std::get<1>(l) == 223 && std::get<3>(l) == 226; }), 80);
    // the label ticks at both ends, 5 long, 3 wide
    EXPECT_EQ(lines.count({200, 223, 200, 228, 3}), 1u);
    EXPECT_EQ(lines.count({200, 16, 200, 11, 3}), 1u);
    // dotted grid lines only strictly inside the data area (not at 0 and 10)
    EXPECT_EQ(lines.count({200, 16, 200, 221, 1}), 1u);
    EXPECT_EQ(lines.count({100, 16, 100, 221, 1}), 0u);
    // Of the 21 label positions the two at the ends of the area get no grid line.
    EXPECT_EQ(CountIf(lines, [](const TLine& l) { return std::get<1>(l) == 16 && std::get<3>(l) == 221; }), 19);

    // Y: labels every 1 on the left, so every tick sits under a label
    const TScaler* ys = FAxis.YScaler();
    ASSERT_EQ(ys->AxisLabels().Count(), 11);
    EXPECT_EQ(lines.count({96, 120, 91, 120, 3}), 1u);     // label tick at the left
    EXPECT_EQ(lines.count({2103, 120, 2108, 120, 3}), 1u);  // mirrored tick at the right
    EXPECT_EQ(lines.count({96, 120, 2101, 120, 1}), 1u);    // grid line
    // A small tick on the left would start at 94, so none may be found here.
    EXPECT_EQ(CountIf(lines, [](const TLine& l) { return std::get<0>(l) == 94; }), 0);
    EXPECT_GT(FAxis.TextWidthLo(), 0);
    EXPECT_EQ(FAxis.TextWidthHi(), 0);

    // label texts centred under their tick, below it
    for (const auto& t : FDev.OfKind(TRecordedPrimitive::Text)) {
        if (t.text != QStringLiteral("5.5"))
            continue;
        // Labels are counted from 1: the first is 0, so number 12 is 11 x 0.5 = 5.5, at pixel 100
        // + 5.5 x 200 = 1200. The label tick ends at 228, and the text has to start below that.
        const TAxisLabel* l = xs->AxisLabels().GetLabel(12);
        ASSERT_EQ(l->Text(), QStringLiteral("5.5"));
        EXPECT_EQ(int(t.points[0].x()), 1200 - l->Width() / 2);
        EXPECT_GT(t.points[0].y(), 228);
    }
}

TEST_F(AxisDrawFixture, WithLabelsOnlyOnXTheYAxisDrawsAllItsTicks)
{
    // The left side keeps its axis line and ticks but loses labels and grid. With no labels to
    // stand under, the ticks appear at all eleven positions, and the right side mirrors them.
    FAxis.SetAxOptionsYLo({axoAxis, axoTicks});
    Draw();
    const auto lines = Lines(FDev);
    // eleven ticks on either side, 3 long, 2 wide
    EXPECT_EQ(CountIf(lines, [](const TLine& l) { return std::get<0>(l) == 94 && std::get<2>(l) == 97; }), 11);
    EXPECT_EQ(CountIf(lines, [](const TLine& l) { return std::get<0>(l) == 2103 && std::get<2>(l) == 2106; }), 11);
    EXPECT_EQ(lines.count({94, 220, 97, 220, 2}), 1u);
    EXPECT_EQ(FAxis.TextWidthLo(), 0);
    // no Y grid lines without the option
    EXPECT_EQ(lines.count({96, 120, 2101, 120, 1}), 0u);
}

TEST_F(AxisDrawFixture, NoOptionsDrawNothing)
{
    // All four sides are cleared, since an option left on one of them would still record lines or
    // texts.
    FAxis.SetAxOptionsXLo({});
    FAxis.SetAxOptionsXHi({});
    FAxis.SetAxOptionsYLo({});
    FAxis.SetAxOptionsYHi({});
    Draw();
    EXPECT_TRUE(FDev.OfKind(TRecordedPrimitive::Line).empty());
    EXPECT_TRUE(FDev.OfKind(TRecordedPrimitive::Text).empty());
}

TEST_F(AxisDrawFixture, ClippingCoversTheDataAreaAndOnePixelMore)
{
    FAxis.RealizeWorld();
    ASSERT_TRUE(FCanvas.Begin(&FDev));
    FControl.BeginPrint(&FTarget);
    FAxis.SetClipping();
    // The extra column and row take in pixel 2100 and pixel 220, where the high X limit and the
    // low Y limit fall; a curve that reaches them would otherwise lose its last pixel.
    EXPECT_EQ(FCanvas.Painter()->clipBoundingRect().toRect(), QRect(100, 20, 2001, 201));
    FControl.EndPrint();
    FCanvas.End();
}

// Renders axis systems into PNG files beside the test program (on screen
// resolution and at 600 pixels per inch) and checks that every label lies
// inside the picture.
TEST(Axis2DPicture, LabelsLieInsideThePicture)
{
    struct {
        int Ppi;
        const char* File;
    } runs[] = {{96, "axis2d_96dpi.png"}, {600, "axis2d_600dpi.png"}};
    for (const auto& r : runs) {
        // All sizes are given for 96 pixels per inch and scaled from there: at 600 the factor is
        // 6.25 and the picture measures 4000 x 2500.
        const double s = r.Ppi / 96.0;
        QImage img(int(640 * s), int(400 * s), QImage::Format_RGB32);
        img.fill(Qt::white);
        TCanvas c;
        ASSERT_TRUE(c.Begin(&img));
        TTargetInfo ti(tdBitmap, &c, r.Ppi);
        TBasicControl ctl;
        ctl.BeginPrint(&ti);
        ti.AdaptFont(&ctl.Font());
        TAxis2D ax(&ctl);
        ax.SetOrigin(QRect(int(70 * s), int(20 * s), int(530 * s), int(330 * s)));
        ax.SetAxOptionsYHi({axoAxis, axoTicks, axoLabels});
        ax.SetUserUnitsX(-0.35f, 0.35f, 0);
        ax.SetYScale(scLog);
        ax.SetUserUnitsY(0.5f, 20000, 0);
        ax.RealizeWorld();
        ax.DrawAxis();
        // The print and the painter end before the image is saved. The labels stay readable
        // afterwards because the scalers belong to the axis system, which lives until the end of
        // this pass.
        ctl.EndPrint();
        c.End();
        // A failed save ends the test, so the folder of the test program must be writable.
        ASSERT_TRUE(img.save(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(r.File))));

        const QRect pic = img.rect();
        const int th = ti.TextHeight();
        for (const TAxisLabel* l : ax.XScaler()->AxisLabels()) {
            // Rebuilds the place of the text from its label: centred on the tick and starting
            // where the tick ends.
            const QRect box(l->DispLo().x() - l->Width() / 2, l->DispLo().y() + ax.TickLength(), l->Width(), th);
            EXPECT_TRUE(pic.contains(box)) << r.Ppi << " " << l->Text().toStdString();
        }
        // Makes sure that the loop above had labels to check, since it would pass with an empty
        // list.
        ASSERT_GE(ax.XScaler()->AxisLabels().Count(), 5);
        ASSERT_EQ(ax.YScaler()->AxisLabels().Count(), 5);  // 1, 10, ..., 10000
        for (const TAxisLabel* l : ax.YScaler()->AxisLabels()) {
            // Left labels end 2 pixels before the outer end of their tick, and right labels start
            // 2 pixels after it; both are centred on the height of the tick.
            const QRect lo(l->DispLo().x() - ax.TickLength() - l->Width() - 2, l->DispLo().y() - th / 2, l->Width(), th);
            const QRect hi(l->DispHi().x() + ax.TickLength() + 2, l->DispHi().y() - th / 2, l->Width(), th);
            EXPECT_TRUE(pic.contains(lo)) << r.Ppi << " " << l->Text().toStdString();
            EXPECT_TRUE(pic.contains(hi)) << r.Ppi << " " << l->Text().toStdString();
        }
    }
}
