#pragma once
// Small type definitions shared by the acoustic-emission storage units, the
// clock-period conversion and the duration text of a set time.
#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>

// Kind of acoustic-emission database; only dsTR is used by this system.
enum class TAEDataSourceType { dsPRI, dsTR, dsTRF };
// Acquisition state of a file.
enum class TAcqFileStatus { asOffline, asSuspended, asRecording };
// Trigger mode of a channel's transient recorder.
enum class TTRTrigger { tmNormal, tmMaster, tmSlave, tmPool, tmExtTrig };
// Family of the acquisition system.
enum class TAESystemType { stUnknown, stQob3, stZelk4, stZelk5, stZelk6, stZelk7 };
// Kind of a set of primary acquisition data (ordinals 0 to 10).
enum class TPrimarySets {
    dsNone,
    dsUnknown,
    dsDirectory,
    dsAttention,
    dsParametric,
    dsStatus,
    dsHit,
    dsLabel,
    dsDummy,
    dsDateTime,
    dsSection
};
// Flavour of a transient-record file.
enum class TTRFileFormats { trfUnknown, trfQob3, trfZelk4, trfDBv1 };

// Hit and status flags: one 16-bit value, stored and copied, never interpreted.
using THitFlags = uint16_t;
using TStatusFlags = uint16_t;
// Signed count of time-base ticks since the start of the acquisition.
using TPrimaryTime = int64_t;
// Start-time record of an acquisition: 14 bytes copied as a block.
using TTimeRecord = std::array<uint8_t, 14>;

struct TTRFileStatus {
    int32_t SetsOnFile = 0;
};

// A clock period in seconds.
struct TBaseClock {
    double Period = 0.0;
};

// Hardware address of a channel.
using THWChannelAddr = int32_t;

// The program-wide invariant number and date format (decimal point, dates
// "yyyy-mm-dd").
const QLocale& InvariantFormat();
inline constexpr const char* InvariantShortDateFormat = "yyyy-MM-dd";

// Round(1 / period), halves to even: a clock period to a whole rate in Hz.
// A period that is 0, negative or NaN (or one whose rate does not fit)
// gives 0.
int64_t PeriodToRate(const TBaseClock& Clock);

// --- clock and address arithmetic of the acquisition parameters ------------

// The period in milliseconds and microseconds.
double ClockToMS(const TBaseClock& Clock);
double ClockToUS(const TBaseClock& Clock);
// 1 / ClockToUS; 0 for a period that is 0, negative or NaN.
double ClockToMHz(const TBaseClock& Clock);
// APeriod / the clock's period.
double ClockRatio(const TBaseClock& Clock, double APeriod);
// The period rounded to whole nanoseconds, halves away from zero.
void RoundBaseClock(TBaseClock& Clock, double APeriod);
// Clock := RoundBaseClock(1 / ARate); a rate of 0 leaves the clock as it is.
void RateToClock(TBaseClock& Clock, double ARate);
// Clock := RoundBaseClock(ABase * AFactor).
void ScaleClock(TBaseClock& Clock, double ABase, double AFactor);

// 10^(dB / 20) and back, in single precision; a factor <= 0 gives 0 dB.
float DecibelToFactor(float ADecibel);
float FactorToDecibel(float AFactor);

// The step and range of the calibration-pulse pause of a system.
struct TPulsePauseRange {
    int32_t Step = 1;
    int32_t Min = 10;
    int32_t Max = 3200;
};
TPulsePauseRange GetPulsePauseRange(TAESystemType ASystem);
// The value limited to the range and truncated to a multiple of the step.
int32_t QuantizeToRange(const TPulsePauseRange& ARange, float AValue);

// Hardware channel addresses. Below 65536 (16-bit form): bits 8-15 board
// address, bits 0-5 channel number, bits 6-7 channel on the board (0-3).
// From 65536 (32-bit form): bits 16-23 first address byte, bits 8-15 second
// address byte, bits 0-7 sub-channel (0 none, 1 the first).
//
// "BB.CC" in upper-case hex, with ".a" to ".d" for the channel on the board
// when AAlwaysSuffix or that channel is not the first; board 0 gives the
// decimal address. The 32-bit form: "FF.SS" with the sub-channel letter
// ("a" for 1) when AAlwaysSuffix or a sub-channel is set; second byte 0
// gives "FF.ss" with the sub-channel number.
QString HWChannelAddrText(THWChannelAddr AAddr, bool AAlwaysSuffix);
// "BB.CC" (16-bit form) or "FF.SS" (32-bit form), upper-case hex.
QString BoardAddrText(THWChannelAddr AAddr);
// Sort key: the channels of one board together, in board order.
int32_t NormalizedHWAddr(THWChannelAddr AAddr);

// "%3d hh:mm:ss ms" of a tick count: whole days right-aligned in three
// places, the clock time of the day and the fraction of the second in
// milliseconds ("##0.0000##" in the user's locale). The sign is dropped;
// a time base of 0 gives zero throughout.
QString FormatDuration(int32_t TimeBase, int64_t Ticks);
