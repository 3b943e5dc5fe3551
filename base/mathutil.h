#pragma once
// Rounding as the file formats and algorithms expect it: "round" means
// halves to even, "trunc" means toward zero. Use these, never std::round.
#include <cmath>
#include <cstdint>
#include <limits>

// Halves to even (the default floating-point rounding mode).
inline double RoundEvenF(double x) noexcept { return std::nearbyint(x); }

// The integer conversions never meet a value outside the integer's range:
// a value beyond it gives the nearest end, NaN gives 0. Callers that read a
// float from a file or a dialog check it for their own range first; this only
// keeps a value that slipped through from being undefined behaviour.
template <typename T>
inline T RoundEvenSaturated(double x) noexcept
{
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const double r = std::nearbyint(x);
    if (r >= -static_cast<double>(lo))  // 2^63 or 2^31: the first value beyond hi
        return hi;
    if (r >= static_cast<double>(lo))
        return static_cast<T>(r);
    return r < 0 ? lo : 0;  // NaN fails every comparison
}

inline int64_t RoundEven(double x) noexcept { return RoundEvenSaturated<int64_t>(x); }
inline int32_t RoundEven32(double x) noexcept { return RoundEvenSaturated<int32_t>(x); }

// True when x is a number (not NaN, not infinite) within lo .. hi.
inline bool FiniteWithin(double x, double lo, double hi) noexcept { return x >= lo && x <= hi; }

inline int64_t Trunc(double x) noexcept { return static_cast<int64_t>(std::trunc(x)); }
