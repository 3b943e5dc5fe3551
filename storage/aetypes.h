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
// A period of 0 (or one whose rate does not fit) gives 0.
int64_t PeriodToRate(const TBaseClock& Clock);

// "%3d hh:mm:ss ms" of a tick count: whole days right-aligned in three
// places, the clock time of the day and the fraction of the second in
// milliseconds ("##0.0000##" in the user's locale). The sign is dropped;
// a time base of 0 gives zero throughout.
QString FormatDuration(int32_t TimeBase, int64_t Ticks);
