/*
 * Supplies the millisecond tick behind TBdTimer through a replaceable function pointer, and turns
 * elapsed ticks into a 0..1 position.
 */
#include "base/bdtimer.h"

#include <atomic>
#include <chrono>

namespace {

uint32_t SteadyTicks()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

std::atomic<TBdTickSource> gTickSource{&SteadyTicks};

}  // namespace

uint32_t BdTickCount()
{
    return gTickSource.load(std::memory_order_relaxed)();
}

TBdTickSource SetBdTickSource(TBdTickSource source)
{
    return gTickSource.exchange(source ? source : &SteadyTicks);
}

float TBdTimer::GetPosition() const
{
    if (FMS == 0)
        return 0.0f;
    const uint32_t dif = GetTimeDif();
    // Caps the position: with FMS 200, 50 elapsed ticks give 0.25, and 200 or more give 1.0.
    if (dif >= FMS)
        return 1.0f;
    return static_cast<float>(static_cast<double>(dif) / static_cast<double>(FMS));
}
