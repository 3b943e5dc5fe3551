/*
 * Drives the time-left estimator and the time-span formatter with made-up times and compares their
 * exact wording. A replaceable tick source feeds the estimator, so elapsed time is whatever a test
 * adds to the shared counter. Each TTimeLeft has to be created before the counter is advanced,
 * because elapsed time counts from its construction.
 */
#include <gtest/gtest.h>

#include "base/bdtimer.h"
#include "diagram/timeutil.h"

namespace {

// Shared by the tests and never reset; only differences between ticks matter.
uint32_t FakeTick = 1000;
uint32_t FakeTickSource()
{
    return FakeTick;
}

// The estimate's clock is a counter the test moves.
class TimeLeftFixture : public ::testing::Test {
protected:
    // The previous source is kept so that TearDown can put it back for tests outside this fixture.
    void SetUp() override { FOld = SetBdTickSource(&FakeTickSource); }
    void TearDown() override { SetBdTickSource(FOld); }
    static void Advance(uint32_t ms) { FakeTick += ms; }
    TBdTickSource FOld = nullptr;
};

}  // namespace

TEST_F(TimeLeftFixture, EstimatesAreRoundedAndWorded)
{
    // The time left is elapsed x (100 - progress) / progress, so at 50 it equals the elapsed time,
    // and 9 s at 90 gives 9 x 10 / 90 = 1 s. 133 s is rounded to 135 s, the nearest multiple of
    // 15, while 100 s and 14 s come out unchanged.
    struct {
        uint32_t ElapsedMs;
        float Progress;
        const char* Text;
    } cases[] = {
        {3725000, 50, "Time left: 1 hour, 2 minutes"},  // 3725 s -> 3720 s
        {125000, 50, "Time left: 2 minutes"},            // 125 s -> 120 s
        {127500, 50, "Time left: 2 minutes"},            // 127.5 / 15 = 8.5 -> 8, halves to even
        {133000, 50, "Time left: 2 minutes, 15 seconds"},
        {100000, 50, "Time left: 1 minute, 40 seconds"},
        {14000, 50, "Time left: 14 seconds"},
        {9000, 90, "Time left: 1 second"},
        {6000, 100, "Time left: 0 seconds"},
    };
    for (const auto& c : cases) {
        // A new object per case starts a new measurement, so earlier advances do not count.
        TTimeLeft t;
        Advance(c.ElapsedMs);
        EXPECT_EQ(t.EstimateTimeLeft(c.Progress), QString::fromLatin1(c.Text)) << c.ElapsedMs;
    }
}

TEST_F(TimeLeftFixture, TextHoldsUntilTheRefreshInterval)
{
    TTimeLeft t;
    Advance(4999);
    EXPECT_EQ(t.EstimateTimeLeft(50), QString());  // no text in the first 5 s
    Advance(128001);                                // 133 s elapsed
    EXPECT_EQ(t.EstimateTimeLeft(50), QStringLiteral("Time left: 2 minutes, 15 seconds"));
    Advance(4999);
    // 1 ms short of 5 s since the last text, so the old one stays although the new progress would
    // give about 1 s.
    EXPECT_EQ(t.EstimateTimeLeft(99), QStringLiteral("Time left: 2 minutes, 15 seconds"));
    Advance(1);
    EXPECT_EQ(t.EstimateTimeLeft(99), QStringLiteral("Time left: 1 second"));
    // below 15 s the text is refreshed every second
    Advance(999);
    EXPECT_EQ(t.EstimateTimeLeft(50), QStringLiteral("Time left: 1 second"));
    Advance(1);
    EXPECT_EQ(t.EstimateTimeLeft(0), QString());  // no progress: empty and forgotten
    // Text returns at once without any advance, so the zero progress also cleared the refresh
    // wait.
    EXPECT_EQ(t.EstimateTimeLeft(50).left(11), QStringLiteral("Time left: "));
    EXPECT_FLOAT_EQ(t.EstimateTimeLeftSec(-1), -1);
}

// The argument is in days, hence the divisions by 86400. Parts that are zero are left out, and
// seconds are dropped once there are hours: 7322 s is 2 h 2 min 2 s.
TEST(TimeSpan, WordsAndParts)
{
    EXPECT_EQ(FormatTimeSpan(0), QStringLiteral("0 seconds"));
    EXPECT_EQ(FormatTimeSpan(60 / 86400.0), QStringLiteral("1 minute"));
    EXPECT_EQ(FormatTimeSpan(3601 / 86400.0), QStringLiteral("1 hour"));
    EXPECT_EQ(FormatTimeSpan(7322 / 86400.0), QStringLiteral("2 hours, 2 minutes"));
    EXPECT_EQ(FormatTimeSpan(1), QStringLiteral("1 day"));
    // 365-day years and 30-day months
    EXPECT_EQ(FormatTimeSpan(400 + 3 / 24.0), QStringLiteral("1 year, 1 month, 5 days, 3 hours"));
    EXPECT_EQ(FormatTimeSpan(730 + 60), QStringLiteral("2 years, 2 months"));
}
