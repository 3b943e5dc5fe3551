// Clock, decibel, pulse-pause and channel-address arithmetic of the
// acquisition parameters.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "storage/aetypes.h"
#include "storage/storage_ae.h"

namespace {

// Checks arithmetic and text conversions on plain values, without opening a file. The cases pair
// inputs with worked results and add edges such as zero, negative, NaN and out-of-range values.
// The tests do not build on each other's results, but DurationText changes the default locale of
// the whole process.
double Rounded(double period)
{
    // Starts from an unlikely period, so that a call that left the clock untouched would show.
    TBaseClock c{123.0};
    RoundBaseClock(c, period);
    return c.Period;
}

} // namespace

TEST(AcqBaseTypes, ClockConversions)
{
    // Periods go to whole nanoseconds, halves away from zero: 2.5 ns becomes 3 ns and -2.5 ns
    // becomes -3 ns.
    EXPECT_DOUBLE_EQ(Rounded(2.5e-9), 3e-9);
    EXPECT_DOUBLE_EQ(Rounded(2.4e-9), 2e-9);
    EXPECT_DOUBLE_EQ(Rounded(-2.5e-9), -3e-9);
    EXPECT_DOUBLE_EQ(Rounded(1.00000049e-7), 1e-7);

    EXPECT_EQ(PeriodToRate({1e-7}), 10000000);
    EXPECT_EQ(PeriodToRate({3e-9}), 333333333);
    EXPECT_EQ(PeriodToRate({-1e-7}), 0);
    EXPECT_EQ(PeriodToRate({std::numeric_limits<double>::quiet_NaN()}), 0);

    const TBaseClock clock{1e-7};
    EXPECT_DOUBLE_EQ(ClockToMS(clock), 1e-4);
    EXPECT_DOUBLE_EQ(ClockToUS(clock), 0.1);
    EXPECT_DOUBLE_EQ(ClockToMHz(clock), 10.0);
    // The given period over the clock's: 4e-7 / 1e-7 = 4.
    EXPECT_DOUBLE_EQ(ClockRatio(clock, 4e-7), 4.0);
    EXPECT_EQ(ClockToMHz({0.0}), 0.0);
    EXPECT_EQ(ClockToMHz({-1e-6}), 0.0);
    EXPECT_EQ(ClockToMHz({std::numeric_limits<double>::quiet_NaN()}), 0.0);

    TBaseClock c{5e-8};
    RateToClock(c, 0);
    EXPECT_EQ(c.Period, 5e-8);   // a rate of 0 keeps the clock
    RateToClock(c, 3e6);
    // 3 MHz is 333.33 ns, stored as 333 ns; ScaleClock then sets 2.5 times 1e-7, whatever the
    // clock held.
    EXPECT_DOUBLE_EQ(c.Period, 333e-9);
    ScaleClock(c, 1e-7, 2.5);
    EXPECT_DOUBLE_EQ(c.Period, 250e-9);
}

TEST(AcqBaseTypes, Decibels)
{
    EXPECT_FLOAT_EQ(FactorToDecibel(50.0f), 33.9794f);
    // Zero and negative factors have no real logarithm and give 0 dB, the same as a factor of 1.
    EXPECT_EQ(FactorToDecibel(0.0f), 0.0f);
    EXPECT_EQ(FactorToDecibel(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(DecibelToFactor(40.0f), 100.0f);
    EXPECT_FLOAT_EQ(DecibelToFactor(0.0f), 1.0f);
}

TEST(AcqBaseTypes, DurationText)
{
    QLocale::setDefault(QLocale::c());
    // 1 day, 1 h, 1 min and 1.5 s at 1000 ticks per second.
    const int64_t ticks = (86400 + 3600 + 60 + 1) * 1000LL + 500;
    EXPECT_EQ(FormatDuration(1000, ticks), "  1 01:01:01 500.0000");
}

TEST(AcqBaseTypes, PulsePauseRanges)
{
    struct Case {
        TAESystemType sys;
        float value;
        int32_t expected;
    };
    // Values are kept within the range and lowered to a step: on stZelk5, 51.9 lies between 48 and
    // 52 and gives 48. The limits must apply before the conversion to int32_t, where 1e30 or NaN
    // would be undefined.
    const Case cases[] = {
        {TAESystemType::stZelk4, 1001, 1000}, {TAESystemType::stZelk4, 5000, 1020},
        {TAESystemType::stQob3, 10, 48},      {TAESystemType::stZelk5, 51.9f, 48},
        {TAESystemType::stZelk6, 5, 10},      {TAESystemType::stZelk6, 3199.7f, 3199},
        {TAESystemType::stUnknown, 1e30f, 3200},
        {TAESystemType::stZelk7, std::numeric_limits<float>::quiet_NaN(), 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuantizeToRange(GetPulsePauseRange(c.sys), c.value), c.expected) << c.value;
    const TPulsePauseRange r = GetPulsePauseRange(TAESystemType::stZelk5);
    EXPECT_EQ(r.Step, 4);
    EXPECT_EQ(r.Min, 48);
    EXPECT_EQ(r.Max, 1020);
}

TEST(AcqBaseTypes, ChannelAddresses)
{
    struct Case {
        THWChannelAddr addr;
        bool always;
        const char* text;
        const char* board;
        int32_t key;
    };
    // In a two-byte address the low byte holds the channel in its top two bits: 0x41 is channel 1
    // on board 1, so 0x0141 reads 01.01.b. Its key is 0x01 << 10 | 1 << 2 | 1 = 0x0405. The
    // three-byte addresses here are their own keys.
    const Case cases[] = {
        {0x0141, false, "01.01.b", "01.01", 0x0405},
        {0x0101, false, "01.01", "01.01", 0x0404},
        {0x0101, true, "01.01.a", "01.01", 0x0404},
        {0x0AFF, false, "0A.3F.d", "0A.3F", 0x28FF},
        {7, false, "7", "00.07", 0x1C},
        {0x0A1B02, false, "0A.1B.b", "0A.1B", 0x0A1B02},
        {0x0A1B00, false, "0A.1B", "0A.1B", 0x0A1B00},
        {0x0A1B00, true, "0A.1B.a", "0A.1B", 0x0A1B00},
        {0xFE0003, false, "FE.03", "FE.00", 0xFE0003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HWChannelAddrText(c.addr, c.always), QString::fromLatin1(c.text)) << std::hex << c.addr;
        EXPECT_EQ(BoardAddrText(c.addr), QString::fromLatin1(c.board)) << std::hex << c.addr;
        EXPECT_EQ(NormalizedHWAddr(c.addr), c.key) << std::hex << c.addr;
    }
}

TEST(AcqBaseTypes, SetKindIndexTableBothWays)
{
    const std::pair<TPrimarySets, int32_t> table[] = {
        {TPrimarySets::dsNone, 0},      {TPrimarySets::dsUnknown, 0},  {TPrimarySets::dsDirectory, 0},
        {TPrimarySets::dsAttention, 0}, {TPrimarySets::dsParametric, 1}, {TPrimarySets::dsStatus, 3},
        {TPrimarySets::dsHit, 2},       {TPrimarySets::dsLabel, 4},    {TPrimarySets::dsDummy, 0},
        {TPrimarySets::dsDateTime, 5},  {TPrimarySets::dsSection, 6},
    };
    for (const auto& [kind, index] : table) {
        EXPECT_EQ(PrimarySetIndex(kind), index) << int(kind);
        // Several kinds share index 0, so the way back is checked just for indices 1 to 6.
        if (index != 0) {
            EXPECT_EQ(PrimarySetOfIndex(index), kind);
        }
    }
    EXPECT_EQ(PrimarySetOfIndex(0), TPrimarySets::dsNone);
    EXPECT_EQ(PrimarySetOfIndex(7), TPrimarySets::dsNone);
    EXPECT_EQ(PrimarySetOfIndex(-1), TPrimarySets::dsNone);
}

TEST(AcqBaseTypes, HitFeatureNames)
{
    QStringList list{"old"};
    // The list is replaced, not appended to: the old entry disappears, and 15 fixed names are
    // followed by PA0 and PA1.
    FillHitFeatureNames(list, 2);
    EXPECT_EQ(list, QStringList({"Thr", "Amp", "RiseT", "Dur", "Eny", "SS", "TRAI", "RMS", "Counts", "CCnt", "CHits",
                                 "CEny", "CSS", "PCTD", "PCTA", "PA0", "PA1"}));
    FillHitFeatureNames(list, 0);
    EXPECT_EQ(list.size(), 15);
}
