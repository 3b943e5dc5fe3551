#pragma once
// Complex FFTs of power-of-two lengths, the one-sided amplitude spectrum and
// the sinc interpolator. Work arrays count from 0.
//
// Direction and sign:
//  - ComplexFFT (double): dir = 1 is the unscaled forward transform with the
//    negative exponent, X[k] = sum x[j] e^(-2 pi i jk/n); dir < 1 is the
//    inverse with the positive exponent and the factor 1/n.
//  - ComplexFFTSingle (float data): dir = 1 is the unscaled transform with the
//    POSITIVE exponent; dir <= 0 (0 counts as -1) the one with the negative
//    exponent and 1/n. Magnitudes of real input do not depend on the sign.
//
// Both raise EInvalidOperation when n is not a power of two (n >= 1).
// The results do not depend on the machine or the thread count: the library
// is compiled without floating-point contraction, and the twiddles of a given
// n are always computed the same way. The double FFT keeps per-thread scratch
// of up to 2 MB between calls (transforms of up to 65536 points).
#include <cstdint>

void ComplexFFT(double* re, double* im, int32_t dir, int32_t n);

// The data stays float; the twiddle recurrence and the butterflies are
// carried in double, so that transforms of 8192 points and more stay exact to
// float precision.
void ComplexFFTSingle(float* re, float* im, int32_t dir, int32_t n);

// ComplexFFTSingle(re, im, 1, n), then bin 0 and bin n/2 times 1/n, bins
// 1..n/2-1 times 2/n. Bins above n/2 keep their unscaled values.
void SpectrumFFT(float* re, float* im, int32_t n);

// table[0] = 1; table[b] = sin(x)/x with x = (pi/factor) b, 0 where b is a
// multiple of factor. length < 1 writes nothing; factor < 1 raises
// EInvalidOperation.
void SincKernel(float* table, int32_t length, int32_t factor);

// Upsamples count input samples by factor into count x factor output samples
// with a sinc kernel of min(halfWidth, count) x factor taps on each side.
// Input sample i lands unchanged on output index i x factor. Raises
// EInvalidOperation for factor < 1, count < 0 or sizes beyond 32 bits.
void SincInterpolate(const float* input, float* output, int32_t count, int32_t halfWidth, int32_t factor);

// True for 1, 2, 4, ... 2^30.
bool IsPowerOfTwo(int64_t n) noexcept;

// The vector instructions the kernels of the FFT and the transforms use.
// Every level gives the same bits; the level only changes the speed. The
// highest one the processor offers is taken unless a lower one is set.
enum class TSimdLevel : int { slGeneric = 0, slAvx2 = 1, slAvx512 = 2 };
TSimdLevel MaxSimdLevel() noexcept;
TSimdLevel SimdLevel() noexcept;
// Capped at MaxSimdLevel().
void SetSimdLevel(TSimdLevel ALevel) noexcept;
