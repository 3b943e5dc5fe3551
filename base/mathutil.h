#pragma once
// Rounding as the file formats and algorithms expect it: "round" means
// halves to even, "trunc" means toward zero. Use these, never std::round.
#include <cmath>
#include <cstdint>

// Halves to even (the default floating-point rounding mode).
inline double RoundEvenF(double x) noexcept { return std::nearbyint(x); }

inline int64_t RoundEven(double x) noexcept { return static_cast<int64_t>(std::nearbyint(x)); }

inline int32_t RoundEven32(double x) noexcept { return static_cast<int32_t>(std::nearbyint(x)); }

inline int64_t Trunc(double x) noexcept { return static_cast<int64_t>(std::trunc(x)); }
