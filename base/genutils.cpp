/*
 * Turns variants and doubles into text, keeps a (row, column) table of variants and edits string
 * lists. The matrix joins row and column into one key and leaves storage to a TKeyedList whose
 * comparer is fixed at construction; even its reads may sort that list, so they are not const. Its
 * text getters go through VarToStr, which writes floating-point values with FloatToStrGeneral;
 * FloatToStrRound rounds first and then uses the same formatter. The string-list helpers that look
 * for a text rely on StringsIndexOf and so act on the first match.
 */
#include "base/genutils.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/mathutil.h"

void RaiseListIndexError()
{
    throw EListError(QStringLiteral("Argument out of range"));
}

// --- variants --------------------------------------------------------------

bool VarIsNumeric(const QVariant& V)
{
    switch (V.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString VarToStr(const QVariant& V)
{
    if (VarIsEmpty(V) || VarIsNull(V))
        return {};
    switch (V.metaType().id()) {
    case QMetaType::Double:
        // 15 significant digits for a double and 7 for a float hide binary noise such as 0.1 + 0.2
        // = 0.30000000000000004, so the text need not read back to the identical value.
        return FloatToStrGeneral(V.toDouble(), 15, 0);
    case QMetaType::Float:
        return FloatToStrGeneral(V.toFloat(), 7, 0);
    case QMetaType::Bool:
        return V.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return V.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return V.toDate().toString(Qt::ISODate);
    default:
        return V.toString();
    }
}

// --- TStrVariantMatrix ------------------------------------------------------

int CompareTextAscii(const QString& A, const QString& B)
{
    // Compares UTF-16 code units. Folding to lower case also decides the order: "Z" counts as 122
    // and so sorts after "_" (95). When one text begins with the other, the shorter comes first.
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b + 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

namespace {
int CompareOrdinal(const QString& A, const QString& B)
{
    return QString::compare(A, B, Qt::CaseSensitive);
}
}  // namespace

TStrVariantMatrix::TStrVariantMatrix(bool ACaseSensitive)
    : FCaseSensitive(ACaseSensitive), FList(ACaseSensitive ? &CompareOrdinal : &CompareTextAscii, false)
{
    // Lookups now use binary search. A new key is appended and marks the list dirty, so the next
    // lookup sorts it again.
    FList.SetSorted(true);
}

bool TStrVariantMatrix::GetValue(const QString& Row, const QString& Col, QVariant& Value)
{
    return FList.TryGetValue(MakeKey(Row, Col), Value);
}

QVariant TStrVariantMatrix::GetValue(const QString& Row, const QString& Col)
{
    return FList.GetDefValue(MakeKey(Row, Col));
}

QVariant TStrVariantMatrix::GetDefValue(const QString& Row, const QString& Col, const QVariant& ADefault)
{
    return FList.GetDefValue(MakeKey(Row, Col), ADefault);
}

double TStrVariantMatrix::GetValueFloat(const QString& Row, const QString& Col, double ADefault)
{
    QVariant v;
    if (GetValue(Row, Col, v) && VarIsNumeric(v))
        return v.toDouble();
    return ADefault;
}

QString TStrVariantMatrix::GetValueStr(const QString& Row, const QString& Col, const QString& ADefault)
{
    QVariant v;
    // Only null is tested here: a cell that is present but holds an empty variant gives "", not
    // ADefault.
    if (GetValue(Row, Col, v) && !VarIsNull(v))
        return VarToStr(v);
    return ADefault;
}

bool TStrVariantMatrix::TryGetValueStr(const QString& Row, const QString& Col, QString& Value)
{
    Value.clear();
    QVariant v;
    if (!GetValue(Row, Col, v) || VarIsNull(v))
        return false;
    Value = VarToStr(v);
    return true;
}

void TStrVariantMatrix::SetValue(const QString& Row, const QString& Col, const QVariant& Value)
{
    FList.SetValue(MakeKey(Row, Col), Value);
}

// --- number text ------------------------------------------------------------

QString FloatToStrGeneral(double Value, int Precision, int Digits, QChar DecimalSeparator)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Precision = std::clamp(Precision, 1, 18);
    Digits = std::clamp(Digits, 0, 4);
    if (Value == 0)
        return QStringLiteral("0");

    // d.ddddde+XX with Precision significant digits, rounded correctly
    char buf[64];
    // For 1234.5 and Precision 15 this prints 1.23450000000000e+03, which leaves digits "12345"
    // and exponent 4 below. Keeping only the digit characters makes the C locale's decimal point
    // irrelevant. At most 18 digits are printed, so the buffer suffices.
    std::snprintf(buf, sizeof buf, "%.*e", Precision - 1, std::fabs(Value));
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    // the value is 0.<digits> x 10^exponent
    const int exponent = exp10 + 1;

    QString out;
    if (Value < 0)
        out += QLatin1Char('-');
    // With Precision 15, 1E15 has exponent 16 and goes scientific, while 0.0001 has exponent -3
    // and stays fixed; 0.00001 has -4 and becomes "1E-5".
    if (exponent > Precision || exponent < -3) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += DecimalSeparator;
            out += QString::fromLatin1(digits.mid(1));
        }
        out += QLatin1Char('E');
        const int e = exponent - 1;
        if (e < 0)
            out += QLatin1Char('-');
        // Digits is the minimum width, filled with zeros: exponent 7 gives "07" for Digits 2.
        out += QStringLiteral("%1").arg(std::abs(e), Digits, 10, QLatin1Char('0'));
        return out;
    }
    // 0.05 has digits "5" and exponent -1, so one zero goes between the separator and the digits.
    if (exponent <= 0) {
        out += QLatin1Char('0');
        out += DecimalSeparator;
        out += QString(-exponent, QLatin1Char('0'));
        out += QString::fromLatin1(digits);
        return out;
    }
    // Puts back the zeros stripped above: 1200 has digits "12" and exponent 4, so two are added.
    if (digits.size() <= exponent) {
        out += QString::fromLatin1(digits);
        out += QString(exponent - digits.size(), QLatin1Char('0'));
        return out;
    }
    out += QString::fromLatin1(digits.left(exponent));
    out += DecimalSeparator;
    out += QString::fromLatin1(digits.mid(exponent));
    return out;
}

double RoundToDecimals(double Value, int Digits)
{
    if (std::isfinite(Value)) {
        // A negative Digits rounds left of the decimal point: 1234 with -2 is scaled to 12.34,
        // rounded to 12 and returned as 1200. If the factor underflows to 0 or the scaled value
        // overflows, Value stays as it is, because dividing would give NaN or lose it.
        const double factor = std::pow(10.0, Digits);
        const double scaled = Value * factor;
        // beyond 2^52 a double has no fraction left to round away
        if (std::isfinite(scaled) && std::fabs(scaled) < 4503599627370496.0 && factor != 0)
            Value = RoundEvenF(scaled) / factor;
    }
    return Value;
}

QString FloatToStrRound(double Value, int Precision, int Digits, QChar DecimalSeparator)
{
    // Digits serves twice: as the number of decimals to round to, and, clamped to 0..4, as the
    // minimum number of exponent digits.
    return FloatToStrGeneral(RoundToDecimals(Value, Digits), Precision, Digits, DecimalSeparator);
}

QString NewGUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// --- string lists -------------------------------------------------------------

void AddStringsFromArray(const QStringList& Values, int N, QStringList& List)
{
    // N is an index, not a count: 0 takes one value and -1 takes none.
    const int last = std::min<int>(N, static_cast<int>(Values.size()) - 1);
    for (int i = 0; i <= last; ++i)
        List.append(Values[i]);
}

void SetStringsFromArray(QStringList& List, const QStringList& Values, int N)
{
    // a QStringList has no update notifications to hold back
    AddStringsFromArray(Values, N, List);
}

int StringsIndexOf(const QStringList& List, const QString& S, Qt::CaseSensitivity Cs)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (QString::compare(List[i], S, Cs) == 0)
            return static_cast<int>(i);
    return -1;
}

bool StringsContain(const QStringList& List, const QString& S, Qt::CaseSensitivity Cs)
{
    return StringsIndexOf(List, S, Cs) >= 0;
}

void AddStringOnce(QStringList& List, const QString& S, Qt::CaseSensitivity Cs)
{
    if (!StringsContain(List, S, Cs))
        List.append(S);
}

bool MoveOrInsertString(QStringList& List, const QString& S, int Index, bool AllowInsert, Qt::CaseSensitivity Cs)
{
    const int cur = StringsIndexOf(List, S, Cs);
    if (cur >= 0) {
        // A move can end at the last existing position at most, while the insertion below may also
        // go one past it. With A, B, C and Index 5, moving A gives B, C, A, and inserting D puts
        // it at 3. A match was found, so the list is not empty and the clamp range is valid.
        const int to = std::clamp(Index, 0, static_cast<int>(List.size()) - 1);
        List.move(cur, to);
        return true;
    }
    if (!AllowInsert)
        return false;
    List.insert(std::clamp(Index, 0, static_cast<int>(List.size())), S);
    return true;
}

bool DeleteString(QStringList& List, const QString& S, Qt::CaseSensitivity Cs)
{
    const int i = StringsIndexOf(List, S, Cs);
    if (i < 0)
        return false;
    List.removeAt(i);
    return true;
}

bool DeleteStrings(QStringList& List, const QStringList& Values, Qt::CaseSensitivity Cs)
{
    bool all = true;
    // DeleteString stands left of && so that it still runs after an earlier value was missing.
    // Each call removes one entry, so a value listed twice must occur twice in List for the result
    // to be true.
    for (const QString& v : Values)
        all = DeleteString(List, v, Cs) && all;
    return all;
}
