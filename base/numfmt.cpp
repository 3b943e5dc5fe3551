/*
 * Turns numbers, frequencies, counts and day-based date-times into text, and converts such
 * date-times to and from QDateTime. The formatters that lay out digits themselves first send NaN
 * and infinity to NonFinite and clamp any width arguments, which keeps the text within the fixed
 * buffers. Those that need an exponent take digits and exponent from SignificantDigits, after
 * rounding. Both date directions count days from 30 December 1899, with the time of day as a
 * fraction of a day.
 */
#include "base/numfmt.h"

#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/genutils.h"
#include "base/mathutil.h"

namespace {

constexpr int64_t MsPerDay = 86400000;

QString NonFinite(double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// |Value| as Precision significant digits and the decimal exponent of the
// first one (value = d.ddd x 10^exp).
void SignificantDigits(double Value, int Precision, QByteArray& Digits, int& Exponent)
{
    char buf[64];
    // The exponent is read from the rounded text, so a carry is included: 9.99 with 2 digits
    // prints as 1.0e+01 and gives "10" and 1. Skipping all but digits also makes the decimal
    // separator of the C locale irrelevant.
    std::snprintf(buf, sizeof buf, "%.*e", Precision - 1, std::fabs(Value));
    Digits.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            Digits += *p;
    Exponent = *p == 'e' ? std::atoi(p + 1) : 0;
}

// The date and the time of day of a date-time value (rounded to ms).
void SplitDateTime(double DateTime, QDate& Date, QTime& Time)
{
    // Rounded before the split, so a fraction just below 1 can move to the next day instead of
    // giving 24:00. The fraction counts forward for negative values as well: -1.25 is 06:00 on 29
    // December 1899.
    const double ms = RoundEvenF(std::fabs(DateTime) * double(MsPerDay));
    const double maxMs = 3.0e6 * double(MsPerDay);  // about 8000 years either side
    const int64_t total = int64_t(std::min(ms, maxMs));
    const int64_t days = total / MsPerDay;
    const int64_t rest = total % MsPerDay;
    Date = QDate(1899, 12, 30).addDays(DateTime < 0 ? -days : days);
    Time = QTime::fromMSecsSinceStartOfDay(int(rest));
}

// The locale's long time format without a time-zone part (a time of day
// has none).
QString LongTimeFormat(const QLocale& Locale)
{
    const QString f = Locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : f) {
        // Quoted literals keep their "t"; "HH:mm:ss t" becomes "HH:mm:ss", the blank left over
        // going with trimmed().
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

// c must be lower case, since the characters of s are lowered before the comparison.
int CountRun(const QString& s, qsizetype i, QChar c)
{
    int n = 0;
    while (i + n < s.size() && s[i + n].toLower() == c)
        ++n;
    return n;
}

}  // namespace

QString FormatGeneral(double Value, int Precision, QChar DecimalSeparator)
{
    return FloatToStrGeneral(Value, Precision, 0, DecimalSeparator);
}

QString FormatFrequency(double Hz, QChar DecimalSeparator)
{
    // The unit follows the magnitude, so -2500 becomes -2.5 with kHz.
    const double a = std::fabs(Hz);
    if (a >= 1e6)
        return FormatGeneral(Hz / 1e6, 7, DecimalSeparator) + QStringLiteral(" MHz");
    if (a >= 1e3)
        return FormatGeneral(Hz / 1e3, 7, DecimalSeparator) + QStringLiteral(" kHz");
    return FormatGeneral(Hz, 7, DecimalSeparator) + QStringLiteral(" Hz");
}

QString FormatCount(int64_t Count, const QString& One, const QString& Many)
{
    return QString::number(Count) + QLatin1Char(' ') + (Count == 1 ? One : Many);
}

QString FormatFixed(double Value, int Precision, int Digits, QChar DecimalSeparator)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    Precision = std::clamp(Precision, 1, 18);
    Digits = std::clamp(Digits, 0, 18);
    QString out;
    if (Value != 0) {
        QByteArray digits;
        int exponent = 0;
        SignificantDigits(Value, Precision, digits, exponent);
        // With 3 significant digits 123456 has exponent 5 and needs 6 integer digits, so it is
        // written as 1.23E+05 when Digits is 2.
        if (exponent + 1 > Precision) {
            // too many integer digits: d.ddd...E+dd
            if (Value < 0)
                out += QLatin1Char('-');
            out += QLatin1Char(digits[0]);
            if (digits.size() > 1) {
                out += DecimalSeparator;
                out += QString::fromLatin1(digits.mid(1));
            }
            out += QLatin1Char('E');
            out += exponent < 0 ? QLatin1Char('-') : QLatin1Char('+');
            out += QStringLiteral("%1").arg(std::abs(exponent), std::min(Digits, 4), 10, QLatin1Char('0'));
            return out;
        }
        // decimals the precision leaves, at most Digits
        const int decimals = std::clamp(Precision - (exponent + 1), 0, Digits);
        char buf[400];
        // 123.456 with Precision 5 and Digits 4 has exponent 2, so 5 - 3 = 2 decimals are printed,
        // giving 123.46; zeros then fill it up to 123.4600.
        std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(Value));
        out = QString::fromLatin1(buf);
        if (Digits > decimals) {
            // Without decimals printf writes no point, so it is added before the zeros, as in
            // 1234.00.
            if (decimals == 0)
                out += QLatin1Char('.');
            out += QString(Digits - decimals, QLatin1Char('0'));
        }
    } else {
        out = QStringLiteral("0");
        if (Digits > 0)
            out += QLatin1Char('.') + QString(Digits, QLatin1Char('0'));
    }
    out.replace(QLatin1Char('.'), DecimalSeparator);
    // The sign is added last and only if a digit other than 0 is left: -0.001 with two decimals
    // becomes 0.00. The test has to know the separator because the point was replaced already.
    const bool allZero = std::all_of(out.cbegin(), out.cend(),
                                     [&](QChar c) { return c == QLatin1Char('0') || c == DecimalSeparator; });
    if (Value < 0 && !allZero)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString FormatDecimal(double Value, int MaxDecimals)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    MaxDecimals = std::clamp(MaxDecimals, 0, 15);
    // to_chars: the same text whatever locale the C library was set to.
    char buf[400];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, MaxDecimals);
    QString out = QString::fromLatin1(buf, r.ec == std::errc() ? r.ptr - buf : 0);
    // Without this test the zeros of a whole number such as 100 would be cut off. 2.500 becomes
    // 2.5, 3.000 becomes 3.
    if (out.contains(QLatin1Char('.'))) {
        while (out.endsWith(QLatin1Char('0')))
            out.chop(1);
        if (out.endsWith(QLatin1Char('.')))
            out.chop(1);
    }
    // A small negative value such as -0.0001 with 3 decimals arrives here as -0.
    if (out == QLatin1String("-0"))
        out = QStringLiteral("0");
    return out;
}

QString FormatExp10(double Value)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    QString out;
    if (Value < 0)
        out += QLatin1Char('-');
    if (Value == 0)
        return QStringLiteral("0E0");
    QByteArray digits;
    int exponent = 0;
    // One digit, rounded: 0.00234 gives 2E-3 and 9.6 gives 1E1.
    SignificantDigits(Value, 1, digits, exponent);
    out += QLatin1Char(digits[0]);
    out += QLatin1Char('E');
    out += QString::number(exponent);
    return out;
}

QString FormatIntMantissa(double Value, int Digits, int ExpDigits)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    Digits = std::clamp(Digits, 1, 17);
    ExpDigits = std::clamp(ExpDigits, 1, 4);
    QString out(Value < 0 ? QLatin1Char('-') : QLatin1Char('+'));
    int exponent = 0;
    if (Value == 0) {
        out += QString(Digits, QLatin1Char('0'));
    } else {
        QByteArray digits;
        SignificantDigits(Value, Digits, digits, exponent);
        out += QString::fromLatin1(digits);
        // d.ddd x 10^e = dddd x 10^(e - Digits + 1)
        exponent -= Digits - 1;
    }
    out += QLatin1Char('e');
    out += exponent < 0 ? QLatin1Char('-') : QLatin1Char('+');
    out += QStringLiteral("%1").arg(std::abs(exponent), ExpDigits, 10, QLatin1Char('0'));
    return out;
}

QString FormatDateTime(const QString& Pattern, double DateTime, const QLocale& Locale)
{
    if (!std::isfinite(DateTime))
        return NonFinite(DateTime);
    QDate date;
    QTime time;
    SplitDateTime(DateTime, date, time);
    QString out;
    const QChar d('d'), c('c'), t('t'), h('h'), n('n'), s('s'), z('z');
    // Each branch consumes at least one character, so the loop ends. Token letters count in either
    // case; what is no token is copied unchanged.
    for (qsizetype i = 0; i < Pattern.size();) {
        const QChar ch = Pattern[i].toLower();
        if (ch == d && CountRun(Pattern, i, d) >= 5) {
            out += Locale.toString(date, QLocale::ShortFormat);
            i += 5;
        } else if (ch == c) {
            out += Locale.toString(date, QLocale::ShortFormat);
            // At midnight the date stands alone.
            if (time.msecsSinceStartOfDay() != 0)
                out += QLatin1Char(' ') + Locale.toString(time, LongTimeFormat(Locale));
            i += 1;
        } else if (ch == t) {
            const int k = std::min(CountRun(Pattern, i, t), 2);
            out += k == 2 ? Locale.toString(time, LongTimeFormat(Locale)) : Locale.toString(time, QLocale::ShortFormat);
            i += k;
        } else if (ch == h || ch == n || ch == s) {
            const int k = std::min(CountRun(Pattern, i, ch), 2);
            const int v = ch == h ? time.hour() : (ch == n ? time.minute() : time.second());
            // k is a minimum width: minute 5 is "5" for n and "05" for nn, while 15 is not cut by
            // either.
            out += QStringLiteral("%1").arg(v, k, 10, QLatin1Char('0'));
            i += k;
        } else if (ch == z) {
            const int k = CountRun(Pattern, i, z) >= 3 ? 3 : 1;
            out += QStringLiteral("%1").arg(time.msec(), k, 10, QLatin1Char('0'));
            i += k;
        } else {
            out += Pattern[i];
            i += 1;
        }
    }
    return out;
}

QDateTime DateTimeToQDateTime(double DateTime)
{
    QDate date;
    QTime time;
    SplitDateTime(DateTime, date, time);
    // Taken as local time, the default of this constructor.
    return QDateTime(date, time);
}

double QDateTimeToDateTime(const QDateTime& DT)
{
    // 1 January 1900 at noon is 2 days and half a day, thus 2.5.
    const double days = double(QDate(1899, 12, 30).daysTo(DT.date()));
    return days + double(DT.time().msecsSinceStartOfDay()) / double(MsPerDay);
}
