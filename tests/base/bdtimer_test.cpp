/*
 * Checks the timer's arithmetic against a tick counter that the tests set by hand, so that results
 * do not depend on real time. The fixture installs the fake source in SetUp and restores the saved
 * one in TearDown. The last test relies on that, because it runs on the real clock without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/bdtimer.h"

namespace {

std::atomic<uint32_t> gNow{0};
uint32_t FakeNow()
{
    return gNow.load();
}

class BdTimerTest : public ::testing::Test {
protected:
    TBdTickSource saved = nullptr;
    void SetUp() override { saved = SetBdTickSource(&FakeNow); }
    void TearDown() override { SetBdTickSource(saved); }
};

}  // namespace

TEST_F(BdTimerTest, ElapsedTimeAcrossTheWrap)
{
    gNow = 0xFFFFFF00u;  // 256 ms before the counter wraps
    TBdTimer t(1000);
    gNow = 0x00000100u;  // 512 ms later, after the wrap
    // In unsigned 32-bit arithmetic 0x100 - 0xFFFFFF00 is 0x200, which is 512.
    EXPECT_EQ(t.GetTimeDif(), 512u);
    EXPECT_FALSE(t.TimeOut());
    EXPECT_EQ(t.GetTimeLeft(), 488);
    EXPECT_FLOAT_EQ(t.GetPosition(), 0.512f);
    // 0x2E8 is 744, and the 256 ms before the wrap make it 1000.
    gNow = 0x000002E8u;  // exactly 1000 ms
    EXPECT_TRUE(t.TimeOut());
    EXPECT_EQ(t.GetTimeLeft(), 0);
    EXPECT_FLOAT_EQ(t.GetPosition(), 1.0f);
    gNow = gNow + 250;
    EXPECT_EQ(t.GetTimeLeft(), -250);
    EXPECT_FLOAT_EQ(t.GetPosition(), 1.0f);  // clamped
    t.Restart();
    EXPECT_FALSE(t.TimeOut());
    EXPECT_EQ(t.GetTimeLeft(), 1000);
}

TEST_F(BdTimerTest, ZeroTimeoutAndForcedTimeout)
{
    gNow = 5;
    TBdTimer zero(0);
    EXPECT_FALSE(zero.Enabled());
    EXPECT_TRUE(zero.TimeOut());
    EXPECT_FLOAT_EQ(zero.GetPosition(), 0.0f);

    gNow = 10;  // forcing right after the start wraps below the start tick
    TBdTimer t(250);
    EXPECT_TRUE(t.Enabled());
    EXPECT_FALSE(t.TimeOut());
    t.ForceTimeOut();
    EXPECT_TRUE(t.TimeOut());
    EXPECT_EQ(t.GetTimeLeft(), 0);
}

TEST(BdTimer, RealClockRuns)
{
    const TBdTimer t(60000);
    EXPECT_FALSE(t.TimeOut());
    EXPECT_GE(t.GetTimeLeft(), 0);
    EXPECT_LE(t.GetPosition(), 1.0f);
}
