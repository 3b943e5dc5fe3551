// The projection containers: which row and column a time or a frequency
// selects (the contour's cell under the value, at the window's ends and on
// a cell edge), what each projection shows, when it refreshes, and the
// waveform's time marker.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "diagram/bar2d.h"
#include "diagram/diacom2d.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "handler_access.h"
#include "storage/trfixtures.h"
#include "trview/trmarker.h"
#include "trview/trwavdia.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/pnwavelet.h"

namespace {

// 100 rows (samples 50 .. 149 at 10 MHz: 5.0 .. 15.0 µs) x 11 columns (10 ..
// 110 kHz); cell (i, k) holds 100 i + k + 1, so a value names its cell.
TWTDoubleArr2D Table()
{
    TWTDoubleArr2D sa(100, std::vector<double>(11, 0));
    // The 11 columns stay below the row step of 100, so no two cells share a value. The +1 keeps 0
    // out of the table, so a zero from an unfilled buffer cannot pass for cell (0, 0).
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 11; ++k)
            sa[size_t(i)][size_t(k)] = 100 * i + k + 1;
    return sa;
}

// A contour together with the setup record that the projections take beside it. With WithImage
// false the record is still complete but the handler gets no table, which is the state before a
// transform has been computed.
struct Page {
    TCntnWavelet Contour;
    TTransformSetupRecord Setup;

    explicit Page(bool WithImage = true)
    {
        Setup.Offset = 50;
        Setup.Range = 100;
        Setup.WTFreqResHz = 10000;
        Setup.MaxFreqHz = 110000;
        if (!WithImage)
            return;
        // Rate and frequency step must agree with Setup: 110000 / 10000 gives the 11 columns. The
        // table and the maxima go into the handler first, then the contour is updated from it.
        TWaveletHandlerTestAccess::SetTable(Contour.WvlHandler(), Table(), 10000000, 10000);
        TWaveletHandlerTestAccess::SetMaxCoeff(Contour.WvlHandler(), std::vector<double>(11, 7));
        Contour.UpdateWavelet({});
        // The same offset as Setup.Offset, so row 0 is sample 50 for the contour and for the
        // projections, and their indices can be compared directly.
        Contour.SetupDiagram(50);
    }
};

// The samples the time projection holds.
std::vector<float> Samples(TCntnWTProjTime2D& p)
{
    TTRWaveDiagram* d = p.TRWDiagram();
    std::vector<float> v(size_t(d->Samples()));
    d->ReadData(v.data(), 0, d->Samples());
    return v;
}

// Plane 1 holds the row at the chosen time, plane 2 the overall maxima. Bins count from 1, so bin
// 3 reads table column 2.
float PlaneValue(TCntnWTProjFreq2D& p, int32_t Plane, int32_t Bin)
{
    return p.Diagram2D()->MultiGraphL().GetPlane(Plane)->Chain()->Values().GetAt(Bin);
}

// Declared before the page and the projection in a test: captions are then built under this
// locale, and since locals are destroyed in reverse order it outlives both.
struct FixedLocale : trfix::LocaleScope {
    FixedLocale() : trfix::LocaleScope(QLocale(QLocale::English, QLocale::UnitedStates)) {}
};

}  // namespace

TEST(TimeProjection, FrequencyChoosesTheContourColumnUnderIt)
{
    FixedLocale locale;
    Page page;
    TCntnWTProjTime2D p;
    p.Setup(&page.Contour, page.Setup);
    EXPECT_EQ(p.TableRows(), 100);
    EXPECT_EQ(p.TableColumns(), 11);
    const struct {
        float Hz;
        int32_t Column;
        const char* Why;
    } cases[] = {
        {10000, 0, "the first column's centre"},
        {14999, 0, "just below the edge"},
        {15000, 1, "half-way between 10 and 20 kHz: the upper cell"},
        {25000, 2, "the next edge: again the upper cell, as the contour reads it"},
        {70000, 6, "a centre"},
        {1000, 0, "below the table"},
        {110000, 10, "the last column's centre"},
        {500000, 10, "above the table"},
        {-5, 0, "negative"},
    };
    for (const auto& c : cases) {
        p.SetFrequency(c.Hz);
        EXPECT_EQ(p.Index(), c.Column) << c.Why;
        const std::vector<float> v = Samples(p);
        ASSERT_EQ(v.size(), 100u) << c.Why;
        // First and last row together show that the whole column was taken: for column 2 they are
        // 3 and 9903.
        EXPECT_EQ(v[0], float(c.Column + 1)) << c.Why;
        EXPECT_EQ(v[99], float(9900 + c.Column + 1)) << c.Why;
        // The contour counts in kHz. A negative bin means it has no cell there, while the
        // projection still shows an end column, so the two are compared only where both have one.
        const int32_t contour = page.Contour.FreqBin(c.Hz / 1000);
        if (contour >= 0) {
            EXPECT_EQ(p.Index(), contour) << c.Why << ": the contour reads another cell";
        }
    }
    // the header names the frequency of the column shown
    p.SetFrequency(15000);
    // The caption gives the centre of column 1, (1 + 1) x 10 = 20 kHz, not the 15 kHz asked for.
    EXPECT_EQ(p.HeaderInfo()->Caption(),
              QStringLiteral("Time Projection: WT Coefficients vs. Time [µs] at Frequency of 20 kHz"));
    // sample i at (i + o) x 10^6 / r µs: the window starts at 5 µs
    EXPECT_FLOAT_EQ(p.TRWDiagram()->SampleToTimeUS(0), 5.0f);
    EXPECT_FLOAT_EQ(p.TRWDiagram()->SampleToTimeUS(99), 14.9f);
    EXPECT_EQ(p.HeaderLeft()->Caption(), QStringLiteral("WT Coefficients"));
    EXPECT_FALSE(p.HeaderBot()->Printable());
}

TEST(TimeProjection, TheSameFrequencyRefreshesOnce)
{
    Page page;
    TCntnWTProjTime2D p;
    p.Setup(&page.Contour, page.Setup);
    // Setup refreshes by itself, so the count is taken after it and only differences are checked.
    const int32_t before = p.RefreshCount();
    p.SetFrequency(40000);
    p.SetFrequency(40000);
    EXPECT_EQ(p.RefreshCount(), before + 1);
    // Setup shows the current frequency again
    p.Setup(&page.Contour, page.Setup);
    EXPECT_EQ(p.RefreshCount(), before + 2);
    EXPECT_EQ(p.Index(), 3);
}

// Row i covers half a sample either side of (50 + i) / 10 µs, its lower edge included: 5.05 µs is
// sample 50.5, rounded up to 51, hence row 1. Times outside the window take the first or last row,
// and NaN, which fails every ordered comparison and so slips past a plain clamp, must give row 0.
TEST(FreqProjection, TimeChoosesTheContourRowUnderIt)
{
    FixedLocale locale;
    Page page;
    TCntnWTProjFreq2D p;
    p.Setup(&page.Contour, page.Setup);
    EXPECT_EQ(p.Rotation(), drLeft);
    EXPECT_FLOAT_EQ(p.XLo(), 10);
    EXPECT_FLOAT_EQ(p.XHi(), 110);
    const struct {
        float T;
        int32_t Row;
        const char* Why;
    } cases[] = {
        {0, 0, "before the window"},
        {4.95f, 0, "the window's first edge"},
        {5.0f, 0, "the first cell's own time"},
        {5.04f, 0, "inside the first cell"},
        {5.05f, 1, "the second cell's edge"},
        {12.65f, 77, "an edge that float cannot hold exactly (12.64999962)"},
        {14.9f, 99, "the last cell's own time"},
        {14.95f, 99, "the window's end"},
        {200, 99, "after the window"},
        {-3, 0, "negative"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "not a number"},
    };
    for (const auto& c : cases) {
        p.SetTime(c.T);
        EXPECT_EQ(p.Index(), c.Row) << c.Why;
        // Bins 1 and 11 are the row's first and last column; for row 77 they hold 7701 and 7711.
        EXPECT_EQ(PlaneValue(p, 1, 1), float(100 * c.Row + 1)) << c.Why;
        EXPECT_EQ(PlaneValue(p, 1, 11), float(100 * c.Row + 11)) << c.Why;
        const int32_t contour = page.Contour.TimeBin(c.T);
        if (contour >= 0) {
            EXPECT_EQ(p.Index(), contour) << c.Why << ": the contour reads another cell";
        }
    }
    // 12.34 µs is sample 123.4, rounded to 123, which is row 73 at 12.30 µs; the legend names that
    // time.
    p.SetTime(12.34f);
    // Legend entries run opposite to the planes: entry 1 names the maxima of plane 2, entry 2 the
    // row curve of plane 1.
    EXPECT_EQ(p.Legend()->GetLegend(1), QStringLiteral("WT coeff. overall maxima"));
    // the row's time in hundredths, as the time markers name it
    EXPECT_EQ(p.Legend()->GetLegend(2), QStringLiteral("WT coefficient at Time of 12.30 µs"));
    EXPECT_EQ(p.HeaderInfo()->Caption(), QStringLiteral("Frequency Projection: WT Coefficients vs. Freq [kHz]"));
}

TEST(FreqProjection, ShowsTheColumnUnderTheContoursTimeMarker)
{
    Page page;
    page.Contour.resize(600, 400);
    TCntnWTProjFreq2D p;
    p.Setup(&page.Contour, page.Setup);
    TDiagLineMarker* m = page.Contour.TimeMarker();
    m->SetKeepVisible(false);
    // the marker snaps to 0.1 µs, one sample: each position is a cell edge
    for (float t : {5.3f, 8.6f, 12.7f, 14.9f}) {
        m->SetPosition(t);
        // The position is read back from the marker, so projection and click both get the snapped
        // value and not the raw t.
        p.SetTime(m->Position());
        TMouseClickInfo info;
        ASSERT_TRUE(page.Contour.ClickAt(m->Position(), 50, false, info)) << t;
        EXPECT_EQ(p.Index(), page.Contour.ClickInfo().IdxT) << t;
        // A check that does not depend on the contour: 5.3 µs is sample 53, less the offset 50 is
        // row 3. lround absorbs the float error of t * 10.
        EXPECT_EQ(p.Index(), int32_t(std::lround(t * 10)) - 50) << t;
    }
}

TEST(FreqProjection, MaximaFilledOnlyWhileVisibleAndEmpty)
{
    Page page;
    TCntnWTProjFreq2D p;
    p.Setup(&page.Contour, page.Setup);
    TPlane* maxima = p.Diagram2D()->MultiGraphL().GetPlane(2);
    ASSERT_TRUE(maxima->DataValid());
    EXPECT_EQ(PlaneValue(p, 2, 3), 7);

    // new maxima in the handler: a filled plane keeps its curve, the column
    // curve is refilled at every time change
    TWaveletHandlerTestAccess::SetMaxCoeff(page.Contour.WvlHandler(), std::vector<double>(11, 9));
    p.SetTime(6);
    EXPECT_EQ(PlaneValue(p, 2, 3), 7);
    // 6 µs is sample 60, row 10; bin 3 is column 2, so the cell holds 1000 + 2 + 1.
    EXPECT_EQ(PlaneValue(p, 1, 3), 1003);

    // emptied and hidden: stays empty; shown again: filled at the next change
    maxima->SetVisible(false);
    // These two calls leave the plane without valid data; the assertion below makes sure of it, as
    // the remaining steps mean nothing with a filled plane.
    maxima->SetGraphType(gtSimple);
    maxima->FindUsedBins();
    ASSERT_FALSE(maxima->DataValid());
    p.SetTime(7);
    EXPECT_FALSE(maxima->DataValid());
    maxima->SetVisible(true);
    p.SetTime(8);
    EXPECT_TRUE(maxima->DataValid());
    // 9 and not 7: the refill reads the handler's present maxima, not the ones first shown.
    EXPECT_EQ(PlaneValue(p, 2, 3), 9);
}

TEST(Projections, WithoutAnImageShowNoDataButNameTheTransform)
{
    Page page(false);
    TCntnWTProjTime2D t;
    t.Setup(&page.Contour, page.Setup);
    t.SetFrequency(20000);
    EXPECT_EQ(t.TRWDiagram()->Samples(), 0);
    EXPECT_EQ(t.HeaderLeft()->Caption(), QStringLiteral("WT Coefficients"));

    TCntnWTProjFreq2D f;
    f.Setup(&page.Contour, page.Setup);
    f.SetTime(10);
    EXPECT_EQ(f.Index(), 0);
    // No curves exist, yet the legend is already named, so texts must not depend on the data being
    // there.
    EXPECT_EQ(f.Diagram2D()->MultiGraphL().Dimensions(), 0);
    EXPECT_EQ(f.Legend()->GetLegend(1), QStringLiteral("WT coeff. overall maxima"));

    // a projection never bound to a contour
    TCntnWTProjFreq2D lone;
    // Without a Setup call there is no contour to ask, so a change of time or frequency must leave
    // the index at 0.
    lone.SetTime(3);
    EXPECT_EQ(lone.Index(), 0);
    TCntnWTProjTime2D loneT;
    loneT.SetFrequency(3);
    EXPECT_EQ(loneT.Index(), 0);
}

TEST(WaveformWithTimeMarker, MarkerTextAndEvent)
{
    FixedLocale locale;
    TCntnTRWithTimeMarker c;
    TDiagLineMarker* m = c.TimeMarker();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->Visible());
    EXPECT_FALSE(m->IsHoriz());
    EXPECT_FLOAT_EQ(m->Resolution(), 1);
    int fired = 0;
    TBasicControl* sender = nullptr;
    c.OnTimeChange = [&](TBasicControl* s) {
        ++fired;
        sender = s;
    };
    m->SetKeepVisible(false);
    m->SetPosition(12.4f);
    // 12.4 snaps to 12 at the resolution of 1 µs. The event reports the container as sender, not
    // the marker.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sender, &c);
    EXPECT_EQ(m->Text(), QStringLiteral("T: 12.00 µs"));
    m->SetPosition(12.2f);  // the same whole microsecond
    // 12.2 also snaps to 12, and an unchanged snapped position raises no event.
    EXPECT_EQ(fired, 1);
}
