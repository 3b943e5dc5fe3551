/*
 * Checks the number and date formatting functions against tables of input values and exact
 * expected texts, which a loop formats and compares row by row. Numbers are expected with a dot as
 * decimal sign unless a call passes a comma. The date tests use a fixed UK locale and give times
 * as fractional days, with day 0 on 1899-12-30.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "base/numfmt.h"

namespace {

struct TNumCase {
    double Value;
    const char* Text;
};

// Fixes the order of day and month whatever the machine's settings, so 02/01/2000 means 2 January.
// The locale is static, so the returned reference stays valid.
const QLocale& UK()
{
    static const QLocale l(QLocale::English, QLocale::UnitedKingdom);
    return l;
}

// 2000-01-01 is day 36526 of the date-time values.
constexpr double Jan1st2000 = 36526;

}  // namespace

TEST(NumFmt, GeneralFormatWithSevenDigits)
{
    // 12345678 has one digit more than the seven allowed, so it is rounded and takes an exponent.
    // On the small side 0.0001 is still plain and 0.00001 is the first row with an exponent.
    const TNumCase cases[] = {
        {0, "0"},           {0.5, "0.5"},          {-2.5, "-2.5"},    {1234567, "1234567"},
        {12345678, "1.234568E7"}, {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.0 / 3, "0.3333333"},
        {100, "100"},       {1e20, "1E20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.Value), QString::fromLatin1(c.Text)) << c.Value;
}

// A rate of 1 Hz once read "1E-6 MHz": each magnitude in its own unit, no
// positive value as 0, no group separator.
TEST(NumFmt, FrequencyInTheUnitOfItsSize)
{
    // 999999 must stay 999.999 kHz and not be rounded up into the next unit. MHz is the largest
    // unit expected, so 1234.5e6 keeps four digits before the point.
    const TNumCase cases[] = {
        {0.5, "0.5 Hz"},     {1, "1 Hz"},         {999, "999 Hz"},       {1000, "1 kHz"},
        {12500, "12.5 kHz"}, {999999, "999.999 kHz"}, {1e6, "1 MHz"},   {2.5e6, "2.5 MHz"},
        {10e6, "10 MHz"},    {1234.5e6, "1234.5 MHz"}, {0, "0 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFrequency(c.Value), QString::fromLatin1(c.Text)) << c.Value;
    EXPECT_EQ(FormatFrequency(0.5, QLatin1Char(',')), QStringLiteral("0,5 Hz"));
}

TEST(NumFmt, FixedFormatPrecisionTenTwoDecimals)
{
    // The value is rounded to the precision first and to the decimals second. 123456789.987
    // becomes 123456790 at ten significant digits and is then padded to two decimals. Ten integer
    // digits still fit, eleven switch to an exponent.
    const TNumCase cases[] = {
        {1.5, "1.50"},
        {2.25, "2.25"},
        {-1234.5678, "-1234.57"},
        {0, "0.00"},
        {0.004, "0.00"},
        {-0.004, "0.00"},  // no sign on a zero
        {7, "7.00"},
        {123456789.987, "123456790.00"},  // ten significant digits first
        {9999999999.0, "9999999999.00"},
        {12345678901.0, "1.234567890E+10"},  // more integer digits than the precision
        {-0.000123, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.Value, 10, 2), QString::fromLatin1(c.Text)) << c.Value;
    EXPECT_EQ(FormatFixed(1.5, 10, 2, QLatin1Char(',')), QStringLiteral("1,50"));
    // Three significant digits leave 3.14, and the four decimals are filled up with zeros.
    EXPECT_EQ(FormatFixed(-3.14159, 3, 4), QStringLiteral("-3.1400"));
}

TEST(NumFmt, PlainDecimalFormat)
{
    const struct {
        double v;
        // An upper limit, not a fixed width: 0.25 with 6 decimals gets no trailing zeros, and 1e-5
        // with 20 shows no binary rounding noise.
        int decimals;
        const char* text;
    } cases[] = {
        {1900000, 1, "1900000"},     {1.9e14, 0, "190000000000000"}, {0.25, 6, "0.25"},
        {-12.5, 3, "-12.5"},         {0.0001, 4, "0.0001"},          {0.00004, 4, "0"},
        {-0.00004, 4, "0"},          {2.5, 0, "2"},                  {1e-5, 20, "0.00001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDecimal(c.v, c.decimals), QString::fromLatin1(c.text)) << c.v << " " << c.decimals;
}

TEST(NumFmt, PowerOfTenFormat)
{
    // The mantissa has a single digit, so 96 rounds from 9.6 to 10 and carries into the exponent
    // as 1E2. The float 1e-5f is not exactly 1e-5 as a double, yet must give the same text.
    const TNumCase cases[] = {
        {1000, "1E3"}, {0.01, "1E-2"}, {1, "1E0"}, {0.05, "5E-2"}, {double(1e-5f), "1E-5"},
        {96, "1E2"},   {-300, "-3E2"}, {0, "0E0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatExp10(c.Value), QString::fromLatin1(c.Text)) << c.Value;
}

TEST(NumFmt, IntegerMantissaOfTenDigits)
{
    // With ten mantissa digits the exponent is the decimal exponent of the value less 9: -250 is
    // 2.5e2, so 2 - 9 gives -07. Two exponent digits are a minimum, as -309 shows. Zero of either
    // sign gets a plus and exponent 0.
    struct TCase {
        double Value;
        const char* Text;
    } cases[] = {
        {1.5, "+1500000000e-09"},
        {0, "+0000000000e+00"},
        {-0.0, "+0000000000e+00"},
        {-250, "-2500000000e-07"},
        {1e-20, "+1000000000e-29"},
        {123456789012345.0, "+1234567890e+05"},
        {9.99999999996, "+1000000000e-08"},  // rounds up into the next decade
        {0.1, "+1000000000e-10"},
        {2.5e-300, "+2500000000e-309"},
        {1234567890, "+1234567890e+00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIntMantissa(c.Value, 10, 2), QString::fromLatin1(c.Text)) << c.Value;
    // With three mantissa digits the shift is 2, so 7 becomes 700e-002.
    EXPECT_EQ(FormatIntMantissa(7, 3, 3), QStringLiteral("+700e-002"));
}

TEST(NumFmt, NonFiniteValuesHaveTexts)
{
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 10, 2), QStringLiteral("NAN"));
    EXPECT_EQ(FormatExp10(-std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
    // The pattern is not applied when the value is not finite.
    EXPECT_EQ(FormatDateTime(QStringLiteral("tt"), std::numeric_limits<double>::infinity(), UK()),
              QStringLiteral("INF"));
}

TEST(NumFmt, DateTimePatterns)
{
    const double noon = Jan1st2000 + 0.5;
    // The 5.05 seconds tell the two millisecond forms apart: zzz pads to 050, z gives 50.
    const double t130405050 = Jan1st2000 + (13 * 3600 + 4 * 60 + 5.05) / 86400.0;
    struct TCase {
        // Here n stands for minutes, and a single h or n drops the leading zero. The pattern c
        // leaves out the time when it is exactly midnight.
        const char* Pattern;
        double Value;
        const char* Text;
    } cases[] = {
        {"ddddd", noon, "01/01/2000"},
        {"t", noon, "12:00"},
        {"tt", noon, "12:00:00"},
        {"ddddd t", noon, "01/01/2000 12:00"},
        {"tt.zzz", t130405050, "13:04:05.050"},
        {"tt.z", t130405050, "13:04:05.50"},
        {"h:nn:ss", t130405050, "13:04:05"},
        {"h:nn", Jan1st2000 + 0.25, "6:00"},
        {"n:ss", t130405050, "4:05"},
        {"hh:nn", Jan1st2000 + 0.25, "06:00"},
        {"c", Jan1st2000, "01/01/2000"},
        {"c", noon, "01/01/2000 12:00:00"},
        // rounded to whole milliseconds first: one microsecond before
        // midnight is midnight
        {"ddddd tt", Jan1st2000 + 1 - 1e-6 / 86400.0, "02/01/2000 00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.Pattern), c.Value, UK()), QString::fromLatin1(c.Text))
            << c.Pattern;
}

TEST(NumFmt, DateTimeValuesAndQDateTimeAgree)
{
    const QDateTime dt(QDate(2026, 12, 16), QTime(6, 0));
    // 16 December 2026 lies 9846 days after day 36526, which gives 46372, and six hours are a
    // quarter of a day. That fraction is exact in binary, so the way back can be compared for
    // equality.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(dt), 46372.25);
    EXPECT_EQ(DateTimeToQDateTime(46372.25), dt);
    EXPECT_EQ(DateTimeToQDateTime(0).date(), QDate(1899, 12, 30));
}
