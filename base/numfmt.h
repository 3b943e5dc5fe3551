#pragma once
// Number and date texts as axis labels and hints show them.
//
// Numbers: the general format with a number of significant digits (fixed
// notation while the integer digits fit and the value is at least 0.0001,
// else "1.5E-7" / "1E20"), the fixed format with a precision and a number of
// decimals ("1.50"), and the power-of-ten format "0E-" ("1E3", "1E-2").
//
// Dates: a date-time value counts days from 1899-12-30 00:00; the fraction is
// the time of day. FormatDateTime takes a pattern of these tokens and copies
// every other character as it stands:
//   ddddd  the locale's short date       c    short date, then the long time
//   t      the locale's short time            unless the time is 00:00:00.000
//   tt     the locale's long time        h hh hour (0..23)   n nn minute
//   z      milliseconds, no leading zero  s ss second          zzz milliseconds, 3 digits
// The value is rounded to whole milliseconds first.
#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

// General format: Precision significant digits, '.' unless told otherwise.
QString FormatGeneral(double Value, int Precision = 7, QChar DecimalSeparator = QLatin1Char('.'));

// Fixed format: rounded to Precision significant digits and to Digits
// decimals, then written with exactly Digits decimals. More than Precision
// integer digits switch to "d.ddd...E+dd" (Precision digits, an exponent of
// at least Digits digits with its sign). A result that rounds to zero has no
// minus sign.
QString FormatFixed(double Value, int Precision, int Digits, QChar DecimalSeparator = QLatin1Char('.'));

// A frequency or sample rate in the unit that suits its size: MHz from
// 1 MHz, kHz from 1 kHz, Hz below ("10 MHz", "2.5 MHz", "500 kHz", "1 Hz",
// "0.5 Hz"), the number in the general format with 7 significant digits and
// no group separators. A positive value never reads as 0.
QString FormatFrequency(double Hz, QChar DecimalSeparator = QLatin1Char('.'));

// A count and the word for what it counts, singular for exactly one:
// "1 sample", "0 samples", "12 samples".
QString FormatCount(int64_t Count, const QString& One, const QString& Many);

// Plain decimal notation, never a power of ten: the value rounded to at
// most MaxDecimals decimals (0..15), trailing zeros and a trailing point
// dropped, '.' as the point; "1900000", "0.25", "-12.5". A result that
// rounds to zero is "0".
QString FormatDecimal(double Value, int MaxDecimals);

// "0E-": the mantissa without decimals, "E", the exponent with a sign only
// when negative ("1E3", "5E-2", "1E0").
QString FormatExp10(double Value);

// Scientific notation with an integer mantissa of Digits (1..17) significant
// digits and no decimal point: the sign ('+' also for zero), the digits,
// "e", the exponent's sign and at least ExpDigits (1..4) exponent digits.
// Digits 10, ExpDigits 2: 1.5 gives "+1500000000e-09", -250 gives
// "-2500000000e-07", 0 gives "+0000000000e+00". The mantissa is the value
// rounded to Digits significant digits.
QString FormatIntMantissa(double Value, int Digits, int ExpDigits);

QString FormatDateTime(const QString& Pattern, double DateTime, const QLocale& Locale = QLocale());

// Day 0 of the date-time values.
QDateTime DateTimeToQDateTime(double DateTime);
double QDateTimeToDateTime(const QDateTime& DT);
