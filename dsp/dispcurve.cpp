#include "dsp/dispcurve.h"

#include <algorithm>
#include <cmath>

namespace {
// Equality and zero to the default tolerance of floating-point comparisons.
constexpr double kResolution = 1e-12;
bool SameValue(double a, double b)
{
    return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
}
bool IsZero(double a) { return std::fabs(a) <= kResolution; }
}  // namespace

void TPlateWaveSetup::Normalize()
{
    // A velocity that is not positive cannot be scaled.
    if (SameValue(CL, PlateWaveReferenceVelocity) || CL > PlateWaveReferenceVelocity || !(CL > 0))
        return;
    Scale = CL / PlateWaveReferenceVelocity;
    CL = CL / Scale;
    CT = CT / Scale;
}

void TPlateWaveSetup::DeNormalize()
{
    if (!IsZero(Scale)) {
        CL = CL * Scale;
        CT = CT * Scale;
    }
    Scale = 1;
}

double TPlateWaveSetup::GetFreqMax() const { return IsZero(Thickness) ? 1 : 1e4 / Thickness; }
