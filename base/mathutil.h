#pragma once
// Rounding as the file formats and algorithms expect it: "round" means
// halves to even, "trunc" means toward zero. Use these, never std::round.
#include <cmath>
#include <cstdint>

// Halves to even (the default floating-point rounding mode).
inline double RoundEvenF(double x) noexcept { return std::nearbyint(x); }

// The integer conversions never meet a value outside the integer's range:
// a value beyond it gives the nearest end, NaN gives 0. Callers that read a
// float from a file or a dialog check it for their own range first; this only
// keeps a value that slipped through from being undefined behaviour.
inline int64_t RoundEven(double x) noexcept
{
    const double r = std::nearbyint(x);
    if (r >= 9223372036854775808.0)
        return INT64_MAX;
    if (r >= -9223372036854775808.0)
        return static_cast<int64_t>(r);
    return r < 0 ? INT64_MIN : 0;  // NaN fails every comparison
}

inline int32_t RoundEven32(double x) noexcept
{
    const double r = std::nearbyint(x);
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r >= -2147483648.0)
        return static_cast<int32_t>(r);
    return r < 0 ? INT32_MIN : 0;
}

// True when x is a number (not NaN, not infinite) within lo .. hi.
inline bool FiniteWithin(double x, double lo, double hi) noexcept { return x >= lo && x <= hi; }

inline int64_t Trunc(double x) noexcept { return static_cast<int64_t>(std::trunc(x)); }
