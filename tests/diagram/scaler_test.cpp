// Scalers, label steps and label texts, measured with fixed text extents
// (7 pixels a character, 13 pixels high) so that the overlap decisions are
// the same on every machine.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <vector>

#include "diagram/scaler.h"

namespace {

// Checks the numbers, texts and positions that axis scalers give their labels and ticks. The plain
// functions for nice steps come first, without a scaler. The fixture tests then bind a scaler to a
// fixed text size and a simple position rule, set the range, prepare ticks and labels, and read
// the result back; that order matters, because preparing works on the range and callbacks set
// before it. Further tests drive the label list and the two mappings directly. Times are fractions
// of a day, and tests that change the default locale set the C locale again at their end.
constexpr double Day = 1.0;
constexpr double Second = 1.0 / 86400;

// Stands in for font metrics: the width depends on the character count alone, so "-0.2" is 28 x 13
// pixels whatever font is installed.
void FixedExtent(const QString& s, QSize& size)
{
    size = QSize(7 * int(s.size()), 13);
}

// An X scaler of user range lo .. hi over display 0 .. width whose labels
// land where the scaler puts the value.
class ScalerFixture : public ::testing::Test {
protected:
    // Call this before PrepareTicksAndLabels. The tests pass it a null target, so text sizes come
    // from this callback and not from a canvas.
    void Bind(TScaler& s)
    {
        s.AxisLabels().OnGetTextExtent = FixedExtent;
        // Captures nothing and uses the scaler handed in. The false leaves the position unclamped,
        // so a value outside the range would land outside the display instead of on its edge.
        s.OnScalePosition = [](TScaler* sc, TAxis, double v, QPoint& lo, QPoint& hi) {
            const int x = sc->UserToDispRound(v, false);
            lo = QPoint(x, 100);
            hi = QPoint(x, 0);
        };
    }
    // Copies the values in label order so that a whole axis is compared at once. The vectors
    // compare doubles exactly, which suits whole numbers and decades.
    std::vector<double> Values(const TScaler& s) const
    {
        std::vector<double> v;
        for (const TAxisLabel* l : s.AxisLabels())
            v.push_back(l->Value());
        return v;
    }
    QStringList Texts(const TScaler& s) const
    {
        QStringList t;
        for (const TAxisLabel* l : s.AxisLabels())
            t << l->Text();
        return t;
    }
};

}  // namespace

// In these cases the two modes part only just above 1: without Round 1.01 already gives 2, with it
// 1.49 still gives 1 and 1.5 gives 2. The decimal power is split off first, so 250 is 2.5 x 100
// and gives 200, and 0.35 is 3.5 x 0.1 and gives 0.5.
TEST(NiceNumbers, RoundAndCeilingModesUseTheLimitsThreeAndSeven)
{
    struct {
        bool Round;
        double X, Expected;
    } cases[] = {
        {false, 1, 1},   {false, 1.01, 2}, {false, 2.5, 2},  {false, 2.99, 2}, {false, 3, 5},  {false, 6.99, 5},
        {false, 7, 10},  {false, 250, 200}, {true, 1.49, 1}, {true, 1.5, 2},   {true, 2.99, 2}, {true, 3, 5},
        {true, 6.99, 5}, {true, 7, 10},    {true, 0.35, 0.5}, {true, 0.625, 0.5}, {true, 0.714, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NiceNumber(c.Round, c.X), c.Expected) << c.Round << " " << c.X;
}

TEST(NiceNumbers, DecimalPowerAndTableFloor)
{
    EXPECT_DOUBLE_EQ(DecimalPower(250), 100);
    // An exact power must give itself; a logarithm that fell a hair short of 3 would give 100.
    EXPECT_DOUBLE_EQ(DecimalPower(1000), 1000);
    EXPECT_DOUBLE_EQ(DecimalPower(1), 1);
    EXPECT_DOUBLE_EQ(DecimalPower(0.5), 0.1);
    EXPECT_DOUBLE_EQ(DecimalPower(0.1), 0.1);
    // The table ascends. The result is the largest entry not above the value, and 0 when the value
    // lies below the first entry.
    const double table[] = {1, 2, 5};
    EXPECT_DOUBLE_EQ(FloorTableEntry(table, 4.9), 2);
    EXPECT_DOUBLE_EQ(FloorTableEntry(table, 5), 5);
    EXPECT_DOUBLE_EQ(FloorTableEntry(table, 0.9), 0);
}

TEST(NiceNumbers, StepRoundingForgivesAThousandthOfAStep)
{
    // A step of 0 leaves the value as it is, so there is no division by zero.
    EXPECT_DOUBLE_EQ(CeilToStep(2.5, 0), 2.5);
    EXPECT_DOUBLE_EQ(FloorToStep(2.5, 0), 2.5);
    EXPECT_DOUBLE_EQ(CeilToStep(2.2, 1), 3);
    EXPECT_DOUBLE_EQ(CeilToStep(2, 1), 2);
    // Ceiling means towards plus infinity, not away from zero, so -2.5 rises to -2; the floor of
    // the same value further down is -3.
    EXPECT_DOUBLE_EQ(CeilToStep(-2.5, 1), -2);
    EXPECT_DOUBLE_EQ(CeilToStep(-1.9995, 1), -2);  // within a thousandth of -2
    // 3 x 0.1 is not exactly 0.3 in binary; the comparison allows the last few bits to differ.
    EXPECT_DOUBLE_EQ(CeilToStep(0.3, 0.1), 0.3);
    EXPECT_DOUBLE_EQ(FloorToStep(2.9995, 1), 3);  // within a thousandth of 3
    // 2.998 is two thousandths short of 3, beyond the tolerance, and so falls to 2.
    EXPECT_DOUBLE_EQ(FloorToStep(2.998, 1), 2);
    EXPECT_DOUBLE_EQ(FloorToStep(-2.5, 1), -3);
    EXPECT_DOUBLE_EQ(FloorToStep(-2, 1), -2);
}

TEST(NiceNumbers, TimeSteps)
{
    // Whole days follow their own rule: 2.5 gives 3 here, where NiceNumber gives 2.
    EXPECT_DOUBLE_EQ(NiceTimeStep(2.5 * Day), 3);
    EXPECT_DOUBLE_EQ(NiceTimeStep(1 * Day), 1);
    EXPECT_DOUBLE_EQ(NiceTimeStep(0.3 * Day), 0.25);       // 7.2 h -> 6 h
    EXPECT_DOUBLE_EQ(NiceTimeStep(1.5 / 24), 1.0 / 24);   // 1.5 h -> one hour
    EXPECT_DOUBLE_EQ(NiceTimeStep(100 * Second), 60 * Second);
    EXPECT_DOUBLE_EQ(NiceTimeStep(0.5 * Second), 0.5 * Second);
    EXPECT_DOUBLE_EQ(NiceTimeStep(0.005 * Second), 0);  // below a hundredth of a second

    // These arguments are seconds, not days: a label step of half an hour, 1800, gets ticks every
    // 600, and one of two hours, 7200, gets one every 3600.
    EXPECT_DOUBLE_EQ(TimeTickStep(1), 1);
    EXPECT_DOUBLE_EQ(TimeTickStep(3), 1);
    EXPECT_DOUBLE_EQ(TimeTickStep(15), 10);
    EXPECT_DOUBLE_EQ(TimeTickStep(45), 30);
    EXPECT_DOUBLE_EQ(TimeTickStep(1800), 600);
    EXPECT_DOUBLE_EQ(TimeTickStep(7200), 3600);
}

TEST(NiceNumbers, CalcNiceTicksChoosesStepAndLimits)
{
    double lo = 0, hi = 0, step = 0;
    // Six labels leave five gaps, so the range of 10 gives a step of 10 / 5 = 2.
    EXPECT_TRUE(CalcNiceTicks(6, lo, hi, 0, 10, step, false, false));
    EXPECT_DOUBLE_EQ(step, 2);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 10);

    // the rough range of 2.5 is 2, not 5
    EXPECT_TRUE(CalcNiceTicks(3, lo, hi, 0, 2.5, step, false, false));
    // Three labels leave two gaps: 2 / 2 = 1. A rough range of 5 would give 2.5, rounded to a step
    // of 2. The upper limit is then 2.5 floored to the step.
    EXPECT_DOUBLE_EQ(step, 1);
    EXPECT_DOUBLE_EQ(hi, 2);

    EXPECT_TRUE(CalcNiceTicks(6, lo, hi, 0.3, 9.7, step, false, false));
    // The limits move inwards to multiples of the step, 0.3 up to 2 and 9.7 down to 8, so no label
    // leaves the range.
    EXPECT_DOUBLE_EQ(lo, 2);
    EXPECT_DOUBLE_EQ(hi, 8);

    // degenerate: equal limits, too few labels, not a number
    EXPECT_FALSE(CalcNiceTicks(6, lo, hi, 5, 5, step, false, false));
    EXPECT_DOUBLE_EQ(step, 0);
    EXPECT_FALSE(CalcNiceTicks(2, lo, hi, 0, 10, step, false, false));
    // The step is written even though the call fails: 10 over one gap. After a false result the
    // step may be 0, a real step or untouched, so callers must go by the return value.
    EXPECT_DOUBLE_EQ(step, 10);
    // A marker value, to show that a limit that is not a number leaves the step alone.
    step = 7;
    EXPECT_FALSE(CalcNiceTicks(6, lo, hi, std::nan(""), 10, step, false, false));
    EXPECT_DOUBLE_EQ(step, 7);

    // integer steps: never below 1, and one whole step is enough
    EXPECT_TRUE(CalcNiceTicks(6, lo, hi, 0, 1, step, false, true));
    // 1 / 5 = 0.2 is raised to 1. That leaves a single step between the limits, which counts as
    // success for integers only; the two labels of 0 .. 10 were refused above.
    EXPECT_DOUBLE_EQ(step, 1);
}

TEST(NiceNumbers, ATimeStepOfZeroIsAFailedAttempt)
{
    // 0.1 s over 17 labels asks for 6 ms steps, which no time step has
    double lo = 0, hi = 0, step = 1;
    EXPECT_FALSE(CalcNiceTicks(17, lo, hi, 0, 0.1 * Second, step, true, false));
    EXPECT_DOUBLE_EQ(step, 0);
    // Three labels leave two gaps of 0.05 s, well above the hundredth of a second below which
    // NiceTimeStep gives 0.
    EXPECT_TRUE(CalcNiceTicks(3, lo, hi, 0, 0.1 * Second, step, true, false));
    EXPECT_DOUBLE_EQ(step, 0.05 * Second);
}

TEST_F(ScalerFixture, LinearLabelsAndTicks)
{
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetScaling(0, 10, 0, 500, false);
    s.PrepareTicksAndLabels(nullptr, 6);
    EXPECT_EQ(Values(s), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(Texts(s), (QStringList{"0", "2", "4", "6", "8", "10"}));
    // GetLabel counts from 1, so label 2 is the value 2: 2 / 10 of 500 pixels is x = 100, and y =
    // 100 comes from the fixture's callback.
    EXPECT_EQ(s.AxisLabels().GetLabel(2)->DispLo(), QPoint(100, 100));
    EXPECT_DOUBLE_EQ(s.TickStepSize(), 1);
    EXPECT_EQ(s.TicksPerLabel(), 2);
    EXPECT_EQ(s.TickOffset(), 0);

    // Floats drop errors in the last bits of the double positions, so the lists can be compared
    // exactly.
    std::vector<float> ticks;
    std::vector<bool> skips;
    double pos = 0;
    bool skip = false;
    // GetTickPos ends the loop by returning false behind the last tick. It sets skip where a label
    // stands, here at every second tick.
    for (int i = 0; s.GetTickPos(i, pos, skip); ++i) {
        ticks.push_back(pos);
        skips.push_back(skip);
    }
    EXPECT_EQ(ticks, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(skips, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false, true}));
}

TEST_F(ScalerFixture, OverlappingLabelsLowerTheLabelCount)
{
    // 0 .. 10 on 100 pixels: labels 20 pixels apart overlap ("000" = 21 px
    // of space each side), so the step grows to 5
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetScaling(0, 10, 0, 100, false);
    s.PrepareTicksAndLabels(nullptr, 6);
    // By NiceNumber's limits five labels would still ask for a step of 2 (10 / 4 = 2.5) and only
    // four reach 5 (10 / 3 = 3.3). The labels then stand 50 pixels apart.
    EXPECT_EQ(Values(s), (std::vector<double>{0, 5, 10}));
    EXPECT_DOUBLE_EQ(s.TickStepSize(), 1);
    EXPECT_EQ(s.TicksPerLabel(), 5);
}

TEST_F(ScalerFixture, AnAxisTooShortForTwoLabelsShowsNoneRatherThanALoneZero)
{
    // An axis seen nearly end-on (a turned 3-D box) is a few pixels long:
    // no count of labels fits, and what an overlap stopped (the "0" alone)
    // is no scale, so it shows none, and no ticks.
    for (const int width : {5, 20, 40}) {
        // A fresh scaler for each width, so that nothing prepared for the width before can hide a
        // result.
        TLinScaler s(axXAxis);
        Bind(s);
        s.SetScaling(0, 100, 0, width, false);
        s.PrepareTicksAndLabels(nullptr, 10);
        EXPECT_TRUE(Values(s).empty()) << width;
        EXPECT_EQ(s.TickStepSize(), 0) << width;
    }
    // at no length is a single label left of a range that holds several
    for (int width = 1; width <= 400; ++width) {
        TLinScaler s(axXAxis);
        Bind(s);
        s.SetScaling(0, 100, 0, width, false);
        s.PrepareTicksAndLabels(nullptr, 10);
        // None or at least two are both right; the sweep passes through the widths at which the
        // first label fits and the second does not.
        EXPECT_NE(Values(s).size(), 1u) << width;
    }
}

TEST_F(ScalerFixture, SeventeenLabelsOnAWideAxis)
{
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetScaling(-1, 1, 0, 800, false);
    s.PrepareTicksAndLabels(nullptr, 17);
    // Seventeen is a wish, not a promise: 2 / 16 = 0.125 asks for a step of 0.1 with labels 40
    // pixels apart, and the axis settles on 0.2 with 80 pixels.
    EXPECT_EQ(Texts(s), (QStringList{"-1", "-0.8", "-0.6", "-0.4", "-0.2", "0", "0.2", "0.4", "0.6", "0.8", "1"}));
    // Adding up steps of 0.2 from -1 may miss zero by a tiny remainder. AddLabel turns a value
    // that close to zero into exactly 0, which also keeps the text a plain "0".
    EXPECT_DOUBLE_EQ(s.AxisLabels().GetLabel(6)->Value(), 0);
    EXPECT_DOUBLE_EQ(s.TickStepSize(), 0.1);
    EXPECT_EQ(s.TicksPerLabel(), 2);
}

// Time axes name their unit: their labels are plain decimals however large
// or small the step, where lfFloat factors out a power of ten ("19E5").
TEST_F(ScalerFixture, DecimalLabelsNeverFactorAPowerOfTen)
{
    // With lfFloat the power comes from the step and is shared by the axis, not chosen per label:
    // a step of 500000 gives E5, so 1500000 reads "15E5". A step of 0.5 is not factored, and both
    // formats agree.
    const struct {
        double lo, hi;
        QStringList decimal, asFloat;
    } cases[] = {
        {0, 2e6, {"0", "500000", "1000000", "1500000", "2000000"}, {"0", "5E5", "10E5", "15E5", "20E5"}},
        {1.8e6, 2e6, {"1800000", "1850000", "1900000", "1950000", "2000000"},
         {"180E4", "185E4", "190E4", "195E4", "200E4"}},
        {-2e5, 2e5, {"-200000", "-100000", "0", "100000", "200000"}, {"-2E5", "-1E5", "0", "1E5", "2E5"}},
        {0, 0.0004, {"0", "0.0001", "0.0002", "0.0003", "0.0004"}, {"0", "1E-4", "2E-4", "3E-4", "4E-4"}},
        {0, 2, {"0", "0.5", "1", "1.5", "2"}, {"0", "0.5", "1", "1.5", "2"}},
    };
    for (const auto& c : cases) {
        // Both formats run over the same range and width, so a difference in the texts can come
        // only from the format.
        for (TLabelFormat f : {lfDecimal, lfFloat}) {
            TLinScaler s(axXAxis);
            Bind(s);
            s.SetLabelFormat(f);
            s.SetScaling(c.lo, c.hi, 0, 1000, false);
            s.PrepareTicksAndLabels(nullptr, 5);
            EXPECT_EQ(Texts(s), f == lfDecimal ? c.decimal : c.asFloat) << c.lo << " .. " << c.hi;
        }
    }
    EXPECT_FALSE(IsTimeFormat(lfDecimal));
}

TEST_F(ScalerFixture, UserOffsetShiftsLabelValuesNotPositions)
{
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetUserOffset(100);
    s.SetScaling(0, 1, 0, 500, false);
    s.PrepareTicksAndLabels(nullptr, 6);
    EXPECT_EQ(Texts(s), (QStringList{"100", "100.2", "100.4", "100.6", "100.8", "101"}));
    // The position is worked out from the plain value 0. With the offset in it, 100 would land at
    // 100 x 500 = 50000.
    EXPECT_EQ(s.AxisLabels().GetLabel(1)->DispLo().x(), 0);
    EXPECT_EQ(s.AxisLabels().GetLabel(6)->DispLo().x(), 500);
    double pos = 0;
    bool skip = false;
    ASSERT_TRUE(s.GetTickPos(0, pos, skip));
    EXPECT_FLOAT_EQ(pos, 0);  // ticks in plain user values
}

TEST_F(ScalerFixture, DegenerateRangeGivesNoTicksAndNoStaleLabels)
{
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetScaling(0, 10, 0, 500, false);
    s.PrepareTicksAndLabels(nullptr, 6);
    // There must be labels first, or the check for stale ones below would prove nothing.
    ASSERT_EQ(s.AxisLabels().Count(), 6);
    s.SetScaling(5, 5, 0, 500, false);
    s.PrepareTicksAndLabels(nullptr, 6);
    EXPECT_EQ(s.AxisLabels().Count(), 0);
    double pos = 0;
    bool skip = false;
    EXPECT_FALSE(s.GetTickPos(0, pos, skip));
}

TEST_F(ScalerFixture, ShortTimeAxisEndsWithFewerLabels)
{
    // The texts of dates and times follow the default locale, so it is fixed before the labels are
    // made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetLabelFormat(lfDateTime);
    s.SetScaling(0, 0.1 * Second, 0, 1000, false);
    s.PrepareTicksAndLabels(nullptr, 17);
    // The 6 ms step for 17 labels fails, and the scaler goes on with fewer until 0, 0.05 and 0.1 s
    // remain.
    ASSERT_EQ(s.AxisLabels().Count(), 3);
    EXPECT_NEAR(s.AxisLabels().GetLabel(2)->Value(), 0.05 * Second, 1e-15);
    QLocale::setDefault(QLocale::c());
}

TEST_F(ScalerFixture, DateTimeAxisShowsTheDateAtEachNewDay)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetLabelFormat(lfDateTime);
    const double start = 36526.75;  // 2000-01-01 18:00
    s.SetScaling(start, start + 0.5, 0, 9600, false);
    s.PrepareTicksAndLabels(nullptr, 17);
    const QStringList t = Texts(s);
    // Twelve hours over 16 gaps ask for 45 minutes; the step taken is 30, which gives 24 gaps and
    // 25 labels, more than the 17 asked for.
    ASSERT_EQ(t.size(), 25);
    EXPECT_EQ(t[0], QStringLiteral("01/01/2000 18:00"));
    EXPECT_EQ(t[1], QStringLiteral("18:30"));
    EXPECT_EQ(t[11], QStringLiteral("23:30"));
    // Twelve half hours after 18:00 is midnight: the new day shows its date without a time. The
    // first label shows both, as no label before it names the day.
    EXPECT_EQ(t[12], QStringLiteral("02/01/2000"));
    EXPECT_EQ(t[13], QStringLiteral("00:30"));
    EXPECT_EQ(t[24], QStringLiteral("06:00"));
    QLocale::setDefault(QLocale::c());
}

TEST_F(ScalerFixture, ClockLabelsOfNegativeTimesCarryAMinus)
{
    TLinScaler s(axXAxis);
    Bind(s);
    s.SetLabelFormat(lfTimeMMSS);
    s.SetScaling(-60 * Second, 60 * Second, 0, 1200, false);
    s.PrepareTicksAndLabels(nullptr, 17);
    // From -0:50 to -0:10 the minutes are zero and cannot carry a sign, so the minus has to come
    // from the whole value. Zero itself has none.
    EXPECT_EQ(Texts(s), (QStringList{"-1:00", "-0:50", "-0:40", "-0:30", "-0:20", "-0:10", "0:00", "0:10", "0:20",
                                     "0:30", "0:40", "0:50", "1:00"}));
}

TEST(AxisLabels, TextRules)
{
    TAxisLabels l;
    l.OnGetTextExtent = FixedExtent;
    l.Reset(nullptr, 2, scLin);
    // Three characters of 7 pixels, the width of "000".
    EXPECT_EQ(l.Space(), 21);
    EXPECT_EQ(l.NachKomma(), 1);
    // within a tenth of the step from zero: exactly zero
    ASSERT_TRUE(l.AddLabel(0.1, QPoint(0, 0), QPoint(0, 0), lfFloat, true));
    // The step is 2, so the limit is 0.2 and the value 0.1 falls within it.
    EXPECT_EQ(l.GetLabel(1)->Value(), 0);
    EXPECT_EQ(l.GetLabel(1)->Text(), QStringLiteral("0"));

    // texts equal after rounding get one more decimal (1.25 rounds half to
    // even to 1.2)
    l.Reset(nullptr, 1, scLin);
    ASSERT_TRUE(l.AddLabel(1.2, QPoint(0, 0), QPoint(0, 0), lfFloat, true));
    ASSERT_TRUE(l.AddLabel(1.25, QPoint(200, 0), QPoint(200, 0), lfFloat, true));
    EXPECT_EQ(l.NachKomma(), 2);
    // The extra decimal adds no trailing zero: the first label stays "1.2", not "1.20".
    EXPECT_EQ(l.GetLabel(1)->Text(), QStringLiteral("1.2"));
    EXPECT_EQ(l.GetLabel(2)->Text(), QStringLiteral("1.25"));

    // large steps factor out a power of ten
    l.Reset(nullptr, 1e5, scLin);
    EXPECT_EQ(l.Exponent(), 5);
    ASSERT_TRUE(l.AddLabel(0, QPoint(0, 0), QPoint(0, 0), lfFloat, true));
    ASSERT_TRUE(l.AddLabel(200000, QPoint(200, 0), QPoint(200, 0), lfFloat, true));
    // Zero carries no power, while 200000 / 1E5 leaves 2 in front of the E5.
    EXPECT_EQ(l.GetLabel(1)->Text(), QStringLiteral("0"));
    EXPECT_EQ(l.GetLabel(2)->Text(), QStringLiteral("2E5"));

    // a label too close to the previous one is rejected and removed
    EXPECT_FALSE(l.AddLabel(400000, QPoint(230, 0), QPoint(230, 0), lfFloat, true));
    EXPECT_EQ(l.Count(), 2);

    // powers of ten get room for the raised exponent
    l.Reset(nullptr, 1, scLog);
    ASSERT_TRUE(l.AddLabel(1000, QPoint(0, 0), QPoint(0, 0), lfExp10, true));
    EXPECT_EQ(l.GetLabel(1)->Text(), QStringLiteral("1E3"));
    EXPECT_EQ(l.GetLabel(1)->Height(), 20);  // Round(1.5 x 13) = Round(19.5), halves to even
}

TEST_F(ScalerFixture, LogarithmicDecadesAndTicks)
{
    TLogScaler s(axXAxis);
    Bind(s);
    s.SetScaling(3, 2000, 0, 300, false);
    s.PrepareTicksAndLabels(nullptr, 17);
    // Only the decades inside the limits get labels: 1 lies below 3 and 10000 above 2000.
    EXPECT_EQ(Values(s), (std::vector<double>{10, 100, 1000}));
    EXPECT_EQ(Texts(s), (QStringList{"1E1", "1E2", "1E3"}));
    // The decade at or below the lower limit, 3, from which the ticks are counted.
    EXPECT_DOUBLE_EQ(s.StartValue(), 1);

    std::vector<float> ticks;
    std::vector<int> skipAt;
    double pos = 0;
    bool skip = false;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(s.GetTickPos(i, pos, skip)) << i;
        ticks.push_back(pos);
        if (skip)
            skipAt.push_back(i);
    }
    // Ticks are the multiples of each decade: 1 and 2 lie below the limit, so index 0 is 3, and
    // from 10 on the distance is 10.
    EXPECT_EQ(ticks, (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10, 20, 30}));
    EXPECT_EQ(skipAt, (std::vector<int>{7}));  // the decade 10
}

TEST(LogScaler, MappingAndRepairedLimits)
{
    TLogScaler s(axYAxis);
    EXPECT_DOUBLE_EQ(s.UserLo(), 1);
    EXPECT_DOUBLE_EQ(s.UserHi(), 1000);
    // Three decades cover the initial display length of 10, and the value 10 stands one decade up.
    EXPECT_DOUBLE_EQ(s.UserToDisp(10), 10.0 / 3);
    s.SetScaling(0, 2000, 0, 100, false);
    EXPECT_DOUBLE_EQ(s.UserLo(), 2);  // UserHi / 1000
    s.SetScaling(1, 1000, 0, 300, false);
    // 300 pixels over three decades make 100 per decade, so 100 lies at 200 and pixel 100 is the
    // value 10.
    EXPECT_DOUBLE_EQ(s.UserToDisp(100), 200);
    EXPECT_DOUBLE_EQ(s.DispToUser(100), 10);
    EXPECT_DOUBLE_EQ(s.UserToDisp(0), s.UserToDisp(1e-20));  // no log of zero
    s.SetScaling(5, 5, 0, 300, false);
    // Equal limits leave no span to divide by; both factors become 0.
    EXPECT_DOUBLE_EQ(s.UserFactor(), 0);
    EXPECT_DOUBLE_EQ(s.DispFactor(), 0);
}

TEST(LinScaler, MappingClampsAndInverts)
{
    TLinScaler s(axYAxis);
    // The last argument turns the axis round, so the lower user limit lies at the larger pixel
    // value, as on a Y axis that grows upwards.
    s.SetScaling(0, 10, 0, 200, true);
    EXPECT_DOUBLE_EQ(s.DispLo(), 200);
    EXPECT_DOUBLE_EQ(s.DispHi(), 0);
    EXPECT_DOUBLE_EQ(s.UserToDisp(0), 200);
    EXPECT_DOUBLE_EQ(s.UserToDisp(10), 0);
    // 150 of the 200 pixels up from the lower end: 0.75 x 10.
    EXPECT_DOUBLE_EQ(s.DispToUser(50), 7.5);
    // The result is held within plus and minus 2147483647 so that it still fits an int when
    // rounded. The turned axis makes a huge positive value negative.
    EXPECT_DOUBLE_EQ(s.UserToDisp(1e30), -2147483647.0);
    EXPECT_DOUBLE_EQ(s.UserToDisp(-1e30), 2147483647.0);
    EXPECT_EQ(s.UserToDispRound(20, true), 0);
    EXPECT_EQ(s.UserToDispRound(-5, true), 200);
    // Without clamping the line goes on past the end: 200 + 5 x 20.
    EXPECT_EQ(s.UserToDispRound(-5, false), 300);
    // halves to even
    s.SetScaling(0, 4, 0, 2, false);
    EXPECT_EQ(s.UserToDispRound(1, false), 0);  // 0.5
    EXPECT_EQ(s.UserToDispRound(3, false), 2);  // 1.5
    // reversed limits are stored ascending
    s.SetScaling(10, 0, 300, 100, false);
    // Both pairs came reversed and both are swapped, so 0 still belongs to pixel 100 and 10 to
    // pixel 300.
    EXPECT_DOUBLE_EQ(s.UserLo(), 0);
    EXPECT_DOUBLE_EQ(s.DispLo(), 100);
}

TEST(Scaler, CreateAndAssignCopyTheKindAndTheTicks)
{
    auto log = TScaler::CreateScaler(scLog, axYAxis);
    EXPECT_NE(dynamic_cast<TLogScaler*>(log.get()), nullptr);
    auto lin = TScaler::CreateScaler(scLin, axXAxis);
    lin->SetScaling(0, 10, 0, 500, false);
    lin->SetLabelFormat(lfInteger);
    lin->SetHiAxOptions(TAxisOptions::All());
    lin->OnScalePosition = [](TScaler*, TAxis, double, QPoint& a, QPoint& b) { a = b = QPoint(); };
    lin->AxisLabels().OnGetTextExtent = FixedExtent;
    lin->PrepareTicksAndLabels(nullptr, 6);
    auto copy = TScaler::CreateScaler(*lin);
    // The copy comes back as the base type; the cast shows that it has the kind of its source.
    auto* c = dynamic_cast<TLinScaler*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Axis(), axXAxis);
    EXPECT_DOUBLE_EQ(c->UserHi(), 10);
    // 500 pixels over 10 units.
    EXPECT_DOUBLE_EQ(c->UserFactor(), 50);
    EXPECT_EQ(c->LabelFormat(), lfInteger);
    EXPECT_EQ(c->HiAxOptions(), TAxisOptions::All());
    // Two std::function objects cannot be compared with each other, so this only checks that a
    // callback is set.
    EXPECT_TRUE(bool(c->OnScalePosition));
    EXPECT_DOUBLE_EQ(c->TickStepSize(), static_cast<TLinScaler*>(lin.get())->TickStepSize());
    EXPECT_EQ(c->AxisLabels().Count(), 0);  // labels are not copied
}
