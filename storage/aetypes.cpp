#include "storage/aetypes.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/mathutil.h"

const QLocale& InvariantFormat()
{
    static const QLocale invariant = [] {
        QLocale l(QLocale::C);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return invariant;
}

int64_t PeriodToRate(const TBaseClock& Clock)
{
    if (Clock.Period == 0.0 || !std::isfinite(Clock.Period))
        return 0;
    const double rate = 1.0 / Clock.Period;
    if (!std::isfinite(rate) || std::fabs(rate) >= 9.2e18)
        return 0;
    return RoundEven(rate);
}

namespace {

// "##0.0000##": at least one integer digit, four to six decimals.
QString FormatMilliseconds(double ms)
{
    const QLocale loc;
    QString s = loc.toString(ms, 'f', 6);
    const QChar point = loc.decimalPoint().isEmpty() ? QChar('.') : loc.decimalPoint().at(0);
    const qsizetype dot = s.lastIndexOf(point);
    if (dot < 0)
        return s;
    qsizetype keep = s.size();
    while (keep > dot + 5 && s.at(keep - 1) == QChar('0'))
        --keep;
    s.truncate(keep);
    return s;
}

}  // namespace

QString FormatDuration(int32_t TimeBase, int64_t Ticks)
{
    double seconds = 0.0;
    if (TimeBase != 0) {
        // |INT64_MIN| does not fit an int64; take the magnitude as a double.
        seconds = std::fabs(static_cast<double>(Ticks)) / std::fabs(static_cast<double>(TimeBase));
    }
    const double whole = std::trunc(seconds);
    const int64_t days = static_cast<int64_t>(std::trunc(whole / 86400.0));
    const int64_t secOfDay = static_cast<int64_t>(std::fmod(whole, 86400.0));
    const int hh = static_cast<int>(secOfDay / 3600);
    const int mm = static_cast<int>((secOfDay / 60) % 60);
    const int ss = static_cast<int>(secOfDay % 60);
    const QString clock = QString::asprintf("%02d:%02d:%02d", hh, mm, ss);
    const double ms = (seconds - whole) * 1000.0;
    return QString::asprintf("%3lld ", static_cast<long long>(days)) + clock + QLatin1Char(' ') +
           FormatMilliseconds(ms);
}
