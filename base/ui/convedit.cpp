/*
 * Turns edit text into a number or, after an error message quoting the text as typed, into an
 * empty optional.
 */
#include "base/ui/convedit.h"

#include <QLocale>
#include <cmath>

#include "base/ui/prompt.h"

QString SInvalidInteger = QStringLiteral("'%1' is not a valid integer value");
QString SInvalidFloat = QStringLiteral("'%1' is not a valid floating point value");

std::optional<int64_t> EditTextToInt(const QString& Text)
{
    bool ok = false;
    const qlonglong v = Text.trimmed().toLongLong(&ok, 10);
    // The parse is 64 bits wide, so 3000000000 reads without error and is refused only by this
    // range test.
    if (!ok || v < INT32_MIN || v > INT32_MAX) {
        ShowError(SInvalidInteger.arg(Text));
        return std::nullopt;
    }
    return v;
}

std::optional<double> EditTextToFloat(const QString& Text)
{
    bool ok = false;
    const double v = QLocale().toDouble(Text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) {
        ShowError(SInvalidFloat.arg(Text));
        return std::nullopt;
    }
    return v;
}
