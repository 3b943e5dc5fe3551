#pragma once
// The time-left estimate of a long operation: from the percent done and the
// time since the start, rounded to 15 s above two minutes, to 5 s above 15 s
// and to the second below, as the text "Time left: ..." of a wait window.
// The text is refreshed at most every 5 s while more than 15 s are left and
// every second after that, so that it does not flicker; for the first 5 s
// after Reset there is no text.
#include <QString>
#include <cstdint>

#include "base/bdtimer.h"

class TTimeLeft {
public:
    // Starts both timers and resets.
    TTimeLeft();

    // The operation starts now; the text is forgotten.
    void Reset();
    // Seconds left; -1 while Progress100 is not above 0.
    float EstimateTimeLeftSec(float Progress100) const;
    // The last text until the refresh interval has passed; an empty text
    // (and a forgotten one) while there is no progress.
    QString EstimateTimeLeft(float Progress100);
    // Milliseconds since the start.
    int32_t GetTimeDif() const { return int32_t(FTimer.GetTimeDif()); }

private:
    TBdTimer FTimer;
    TBdTimer FTimerUpd;
    QString FLastTimeLeft;
};

// A span in days as "1 hour, 2 minutes", "1 minute, 40 seconds",
// "0 seconds". Below a day: hours and minutes when above 0, the seconds only
// without hours (left out when 0 beside minutes). From one day on: years of
// 365 days, months of 30 days, days and hours, each when above 0.
QString FormatTimeSpan(double Days);
