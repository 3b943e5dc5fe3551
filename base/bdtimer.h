#pragma once
// TBdTimer: the polled millisecond timeout of long loops and progress
// reporters. A value type holding a start tick and a timeout; all tick
// arithmetic is unsigned 32-bit and wraps at 2^32 ms.
#include <cstdint>

// The tick source: milliseconds of the monotonic clock, cut to 32 bits.
// Safe on any thread.
uint32_t BdTickCount();

// Test seam: replaces the tick source (nullptr restores the monotonic
// clock) and returns the former one.
using TBdTickSource = uint32_t (*)();
TBdTickSource SetBdTickSource(TBdTickSource source);

struct TBdTimer {
    uint32_t FTickCount = 0;  // tick at the start, ms
    uint32_t FMS = 0;         // the timeout, ms

    explicit TBdTimer(uint32_t InitMS = 0) { SetTime(InitMS); }

    void SetTime(uint32_t InitMS)
    {
        FTickCount = BdTickCount();
        FMS = InitMS;
    }
    void Restart() { SetTime(FMS); }
    bool Enabled() const { return FMS != 0; }
    // The next TimeOut answers true.
    void ForceTimeOut() { FTickCount = BdTickCount() - FMS; }
    // Milliseconds since the start (correct across the wrap).
    uint32_t GetTimeDif() const { return BdTickCount() - FTickCount; }
    bool TimeOut() const { return GetTimeDif() >= FMS; }
    // Negative once run out.
    int32_t GetTimeLeft() const { return static_cast<int32_t>(FMS + FTickCount - BdTickCount()); }
    // Elapsed part of the timeout, 0..1; 0 when the timeout is 0.
    float GetPosition() const;
};
