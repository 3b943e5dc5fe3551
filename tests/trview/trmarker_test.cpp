// Markers: the bracket's drag rules as a function of handle, sample and
// Shift, its change notification, and the line marker's snapping and
// notification, its limits at any magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/ui/recording_paint_device.h"
#include "diagram/diagram2d.h"
#include "diagram/picture_checks.h"
#include "trview/trmarker.h"
#include "trview/wavediag.h"
#include "hang_watch.h"

TEST(TRMarkerDrag, HandleSampleAndShift)
{
    // A bracket of 100 samples at 200 in a set of 1000; resize limits
    // 16 .. 500.
    struct Case {
        const char* Name;
        bool Right;
        int32_t Sample;
        bool Shift;
        int32_t WantOffset, WantRange;
    } cases[] = {
        {"right to 30 moves to 0", true, 30, false, 0, 100},
        {"right to 499 moves the end to 500", true, 499, false, 400, 100},
        {"right past the end stops there", true, 5000, false, 900, 100},
        {"left to 50", false, 50, false, 50, 100},
        {"left near the end keeps the range", false, 990, false, 900, 100},
        {"left before the set", false, -10, false, 0, 100},
        {"shift-left resizes with the end fixed", false, 250, true, 250, 50},
        {"shift-left past the right end keeps the min range", false, 350, true, 284, 16},
        {"shift-left to the start", false, -40, true, 0, 300},
        {"shift-right resizes with the start fixed", true, 399, true, 200, 200},
        {"shift-right beyond the max range", true, 900, true, 200, 500},
        {"shift-right before the start keeps the min range", true, 100, true, 200, 16},
    };
    for (const Case& c : cases) {
        const TTRMarker::TDrag d = TTRMarker::Dragged(c.Right, c.Sample, c.Shift, 1000, 200, 100, 16, 500);
        EXPECT_EQ(d.Offset, c.WantOffset) << c.Name;
        EXPECT_EQ(d.Range, c.WantRange) << c.Name;
    }
}

TEST(TRMarkerDrag, NotifiesOnlyWhenTheBracketChanged)
{
    TWaveDiagram d;
    TTRMarker m(&d);
    int calls = 0;
    m.OnChanged = [&](TMarkerBasic*) { ++calls; };
    m.SetPosition(1000, 200, 100);
    m.SetMinMaxRange(16, 500);
    m.HandleMoved(true, 299, false);  // the end stays at 300
    EXPECT_EQ(calls, 0);
    m.HandleMoved(false, 250, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.Offset(), 250);
    EXPECT_EQ(m.Range(), 100);
    m.HandleMoved(true, 399, true);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.Range(), 150);
}

namespace {

struct LineFixture {
    TDiagram2D d;
    LineFixture() { d.Axis().SetUserUnitsY(0.7f, 9.9f, 0); }
};

}  // namespace

TEST(DiagLineMarker, SnapsIntoTheVisibleRange)
{
    LineFixture f;
    TDiagLineMarker m(&f.d, 2.5f, true);
    EXPECT_TRUE(std::isnan(m.Position()));
    m.UpdateLimits();
    EXPECT_FLOAT_EQ(m.VMin(), 2.5f);
    EXPECT_FLOAT_EQ(m.VMax(), 7.5f);
    m.SetPosition(9);
    EXPECT_FLOAT_EQ(m.Position(), 7.5f);
    m.SetPosition(1);
    EXPECT_FLOAT_EQ(m.Position(), 2.5f);
    m.SetKeepVisible(false);
    m.SetPosition(9);
    EXPECT_FLOAT_EQ(m.Position(), 10.0f);
    // Hiding clears the position.
    m.SetVisible(false);
    EXPECT_TRUE(std::isnan(m.Position()));
}

TEST(DiagLineMarker, NotifiesOncePerNewPosition)
{
    LineFixture f;
    TDiagLineMarker m(&f.d, 2.5f, true);
    int calls = 0;
    m.OnChanged = [&](TMarkerBasic*) { ++calls; };
    m.SetPosition(5);  // the first position always notifies
    EXPECT_EQ(calls, 1);
    m.SetPosition(5);
    m.SetPosition(5.4f);  // snaps to the same 5
    EXPECT_EQ(calls, 1);
    m.SetPosition(7.5f);
    EXPECT_EQ(calls, 2);
    // A vertical marker without resolution takes the value as it is.
    f.d.Axis().SetUserUnitsX(0, 100, 0);
    TDiagLineMarker v(&f.d, 0, false);
    v.SetPosition(33.3f);
    EXPECT_FLOAT_EQ(v.Position(), 33.3f);
    EXPECT_FLOAT_EQ(v.VMin(), 0.0f);
    EXPECT_FLOAT_EQ(v.VMax(), 100.0f);
}

// Two markers of one diagram drawn as the contour draws them (both lines,
// then the labels): each label stays inside the plot and off the other
// marker's line and label, beside its own line.
TEST(DiagLineMarker, LabelsKeepOffTheOtherMarker)
{
    struct Case {
        const char* name;
        float time, freq;
    };
    for (const Case c : {Case{"time near the right edge", 98, 50},
                         Case{"frequency near the top", 50, 96}, Case{"time line through the frequency label", 8, 50},
                         Case{"frequency line through the time label", 50, 15},
                         Case{"frequency line through the time label's two places", 50, 50}}) {
        SCOPED_TRACE(c.name);
        TDiagram2D d;
        SetFont9(d.Font());
        d.FontChanged();
        d.resize(700, 520);
        d.Axis().SetUserUnitsX(0, 100, 0);
        d.Axis().SetUserUnitsY(0, 100, 0);
        TDiagLineMarker time(&d, 0, false), freq(&d, 0, true);
        time.SetKeepVisible(false);
        freq.SetKeepVisible(false);
        time.SetText(QStringLiteral("2D Freq. Projection @ T: 50.0 µs"));
        freq.SetText(QStringLiteral("2D Time Projection @ F: 500 kHz"));
        time.SetPosition(c.time);
        freq.SetPosition(c.freq);
        d.OnPaintDoubleMap = [&](TBasicControl*) {
            freq.PaintLine();
            time.PaintLine();
            time.PaintLabel(&freq);
            freq.PaintLabel(&time);
        };
        TRecordingPaintDevice dev(700, 520, 96);
        PrintWhole(d, dev, 96);
        ASSERT_TRUE(time.LinePainted() && freq.LinePainted());
        const QRect plot = d.PlotRect().adjusted(0, 0, 1, 1);
        const QRect t = time.LabelRect(), f = freq.LabelRect();
        EXPECT_TRUE(plot.contains(t));
        EXPECT_TRUE(plot.contains(f));
        EXPECT_FALSE(t.intersects(f));
        // off the other line, beside its own
        EXPECT_TRUE(freq.LineAt() < t.top() || freq.LineAt() > t.bottom());
        EXPECT_TRUE(time.LineAt() < f.left() || time.LineAt() > f.right());
        EXPECT_TRUE(time.LineAt() < t.left() || time.LineAt() > t.right());
        EXPECT_TRUE(freq.LineAt() < f.top() || freq.LineAt() > f.bottom());
        EXPECT_LE(std::min(std::abs(t.left() - time.LineAt()), std::abs(t.right() - time.LineAt())), 4);
        EXPECT_LE(std::min(std::abs(f.top() - freq.LineAt()), std::abs(f.bottom() - freq.LineAt())), 4);
    }
}

// The allowed positions of a line marker are the multiples of its
// resolution inside the axis range, found from the quotients: the first at
// or above the low limit and the last at or below the high one, for any
// magnitude (a step added to a large value may change nothing, so a limit
// stepped towards would never be reached).
TEST(DiagLineMarker, StepsInsideAnyRange)
{
    struct Case {
        const char* Name;
        double Lo, Hi, Res;
        double First, Last;
    };
    const Case cases[] = {
        {"a resolution of 2.5", 0.7, 9.9, 2.5, 2.5, 7.5},
        {"limits on steps", 2.5, 7.5, 2.5, 2.5, 7.5},
        {"below zero", -9.9, -0.7, 2.5, -7.5, -2.5},
        {"across zero", -1.2, 1.2, 0.5, -1.0, 1.0},
        {"no step inside", 0.1, 0.2, 1, 1, 0},
        {"100 kHz, 335620 samples in", 3356195, 3366195, 0.1, 3356195, 3366195},
        {"10 kHz, 67124 samples in", 6712350, 6812350, 0.1, 6712350, 6812350},
        {"10 MHz, 33.6 M samples in", 3360000.05, 3360010.05, 0.1, 3360000.1, 3360010.0},
        {"10 kHz, the dialog's last offset", 104857550, 104957550, 0.1, 104857550, 104957550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        THangWatch watch(std::string("StepsInside for ") + c.Name, 60);
        const TStepRange r = StepsInside(c.Lo, c.Hi, c.Res);
        EXPECT_NEAR(r.First, c.First, 1e-6 * c.Res);
        EXPECT_NEAR(r.Last, c.Last, 1e-6 * c.Res);
        if (r.First <= r.Last) {
            EXPECT_GE(r.First, c.Lo);
            EXPECT_LE(r.Last, c.Hi);
        }
    }
    // quotients beyond the exact integers of a double: it still ends
    THangWatch watch("StepsInside of a huge quotient", 60);
    const TStepRange huge = StepsInside(1e300, 2e300, 1e-10);
    EXPECT_TRUE(std::isfinite(huge.First) && std::isfinite(huge.Last));
}

// A time marker on the contour of a window far into a set (times in µs, a
// resolution of 0.1 µs): its limits are found, a position is snapped and
// kept inside the window, and the next paint's check finds the limits as
// they were (no repaint asked for ever). A window start the dialog allows
// at every rate the sets come in.
TEST(DiagLineMarker, ATimeMarkerFarIntoASetStaysInItsWindow)
{
    const double rates[] = {10e3, 44.1e3, 100e3, 300e3, 2e6, 10e6};
    std::vector<int64_t> starts = {0, 335620, 67124, 1048576};
    for (int64_t s = 1; s < 1048576; s += 7919)
        starts.push_back(s);
    TDiagram2D d;
    d.resize(600, 400);
    d.Axis().SetUserUnitsY(0, 500, 0);
    for (const double rate : rates)
        for (const int64_t start : starts) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, sample " << start);
            // the contour's axis: each sample's cell centred on its time
            const double lo = 1e6 / rate * (double(start) - 0.5), hi = 1e6 / rate * (double(start) - 0.5 + 1000);
            d.Axis().SetUserUnitsX(lo, hi, 0);
            d.Axis().RealizeWorld();
            THangWatch watch("a time marker at " + std::to_string(rate) + " Hz, sample " + std::to_string(start), 60);
            TDiagLineMarker m(&d, 0.1, false);
            m.UpdateLimits();
            ASSERT_LE(m.VMin(), m.VMax());
            EXPECT_GE(m.VMin(), lo);
            EXPECT_LE(m.VMax(), hi);
            m.SetPosition((lo + hi) / 2);
            EXPECT_GE(m.Position(), lo);
            EXPECT_LE(m.Position(), hi);
            m.SetPosition(hi + 1e6);  // beyond the window: its last step
            EXPECT_EQ(m.Position(), m.VMax());
            EXPECT_FALSE(m.CheckLimits());
        }
}
