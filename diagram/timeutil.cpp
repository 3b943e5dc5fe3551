/*
 * Turns spans of time into text and estimates how long a running operation still needs. TTimeLeft
 * extrapolates from the elapsed time and the percent done, rounds the result and hands it to
 * FormatTimeSpan as a fraction of a day. One timer measures the operation, the other limits how
 * often the text is rebuilt.
 */
#include "diagram/timeutil.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "base/mathutil.h"
#include "base/ui/langcnst.h"

namespace {

QString Part(int64_t n, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

QString FormatTimeSpan(double Days)
{
    // whole seconds, within what a 64-bit count holds
    const double secs = std::clamp(RoundEvenF(Days * 86400.0), 0.0, 9.0e15);
    const int64_t total = int64_t(secs);
    QStringList parts;
    if (total >= 86400) {
        // At least one whole day makes years, months or rest non-zero, so this text is never
        // empty. 400 days and 3 hours give 1 year, 1 month, 5 days, 3 hours.
        const int64_t days = total / 86400;
        const int64_t years = days / 365, months = (days % 365) / 30, rest = (days % 365) % 30;
        const int64_t hours = (total % 86400) / 3600;
        if (years > 0)
            parts << Part(years, SYear, SYears);
        if (months > 0)
            parts << Part(months, SMonth, SMonths);
        if (rest > 0)
            parts << Part(rest, SDay, SDays);
        if (hours > 0)
            parts << Part(hours, SHour, SHours);
        return parts.join(QStringLiteral(", "));
    }
    const int64_t hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
    if (hours > 0)
        parts << Part(hours, SHour, SHours);
    if (minutes > 0)
        parts << Part(minutes, SMinute, SMinutes);
    // Without hours and minutes the seconds are written even when 0, so a zero span still gives a
    // text.
    if (hours == 0 && (seconds > 0 || minutes == 0))
        parts << Part(seconds, SSecond, SSeconds);
    return parts.join(QStringLiteral(", "));
}

TTimeLeft::TTimeLeft()
{
    FTimer.SetTime(0);
    FTimerUpd.SetTime(0);
    Reset();
}

void TTimeLeft::Reset()
{
    FTimer.SetTime(0);
    FTimerUpd.SetTime(5000);
    FLastTimeLeft.clear();
}

float TTimeLeft::EstimateTimeLeftSec(float Progress100) const
{
    if (!(Progress100 > 0))
        return -1;
    // 25 percent after 10 s gives (4 - 1) * 10 = 30 s; above 100 percent the result is negative.
    return (100.0f / Progress100 - 1.0f) * (float(FTimer.GetTimeDif()) / 1000.0f);
}

QString TTimeLeft::EstimateTimeLeft(float Progress100)
{
    if (!FTimerUpd.TimeOut())
        return FLastTimeLeft;
    const float s = EstimateTimeLeftSec(Progress100);
    if (s < 0) {
        FLastTimeLeft.clear();
        return FLastTimeLeft;
    }
    double r;
    if (s > 120)
        r = RoundEvenF(double(s) / 15) * 15;
    else if (s > 15)
        r = RoundEvenF(double(s) / 5) * 5;
    else
        r = RoundEvenF(double(s));
    FLastTimeLeft = QString(STimeLeft).replace(QStringLiteral("%s"), FormatTimeSpan(r / 86400.0));
    // The rounded value decides: 17 s becomes 15 and is refreshed every second.
    FTimerUpd.SetTime(r > 15 ? 5000 : 1000);
    return FLastTimeLeft;
}
