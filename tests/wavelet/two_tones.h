#pragma once
// A 200 kHz burst followed by a 500 kHz burst, 2000 samples at 10 MHz (mV).
#include <cmath>
#include <numbers>
#include <vector>

inline std::vector<double> TwoToneBursts()
{
    std::vector<double> data(2000, 0.0);
    for (size_t i = 0; i < data.size(); ++i) {
        const double t = double(i) / 1e7;
        const double g1 = std::exp(-std::pow((double(i) - 600) / 150.0, 2));
        const double g2 = std::exp(-std::pow((double(i) - 1400) / 100.0, 2));
        data[i] = 100 * g1 * std::sin(2 * std::numbers::pi * 200000 * t) +
                  60 * g2 * std::sin(2 * std::numbers::pi * 500000 * t);
    }
    return data;
}
