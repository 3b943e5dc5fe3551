#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/exceptions.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four doubles; on machines without AVX the compiler splits every operation
// into two SSE2 halves. Element-wise IEEE arithmetic either way, so both code
// paths give the same bits.
typedef double v4d __attribute__((vector_size(32)));

[[gnu::always_inline]] inline v4d Load4(const double* p)
{
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void Store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }

void CheckLength(int32_t n, const char* routine)
{
    if (!IsPowerOfTwo(n))
        throw EInvalidOperation(QString("%1: the length %2 is not a power of two").arg(routine).arg(n));
}

template <typename T>
void BitReverse(T* re, T* im, int32_t n)
{
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int32_t bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// Twiddles of the double FFT: stage m (1, 2, 4, ... n/2) holds m entries at
// offset m - 1, cos(theta) and sin(theta) with theta = -k pi / m (forward)
// or +k pi / m (inverse). One sine and one cosine per twiddle, as if they
// were computed in the transform itself; the cache only keeps them.
struct TTwiddleTable {
    std::vector<double> Re, Im;
};

void FillStage(double* wr, double* wi, int32_t m, bool forward)
{
    for (int32_t k = 0; k < m; ++k) {
        const double theta = forward ? -static_cast<double>(k) * kPi / m : static_cast<double>(k) * kPi / m;
        wr[k] = std::cos(theta);
        wi[k] = std::sin(theta);
    }
}

constexpr int32_t kMaxCachedLog2 = 18;  // 2 x 4 MB for n = 2^18

std::unique_ptr<TTwiddleTable> BuildTable(int32_t n, bool forward)
{
    auto t = std::make_unique<TTwiddleTable>();
    t->Re.resize(n > 1 ? n - 1 : 0);
    t->Im.resize(t->Re.size());
    for (int32_t m = 1; m < n; m *= 2)
        FillStage(t->Re.data() + (m - 1), t->Im.data() + (m - 1), m, forward);
    return t;
}

const TTwiddleTable* CachedTable(int32_t log2n, bool forward)
{
    static std::array<std::atomic<const TTwiddleTable*>, 2 * (kMaxCachedLog2 + 1)> tableSlots{};
    static std::vector<std::unique_ptr<TTwiddleTable>> owned;
    static std::mutex lock;
    auto& slot = tableSlots[2 * log2n + (forward ? 1 : 0)];
    const TTwiddleTable* t = slot.load(std::memory_order_acquire);
    if (t)
        return t;
    std::lock_guard<std::mutex> g(lock);
    t = slot.load(std::memory_order_acquire);
    if (!t) {
        owned.push_back(BuildTable(int32_t(1) << log2n, forward));
        t = owned.back().get();
        slot.store(t, std::memory_order_release);
    }
    return t;
}

// One butterfly stage: for every pair (a, a + m), t = w x[a+m];
// x[a+m] = x[a] - t; x[a] = x[a] + t.
[[gnu::always_inline]] inline void StageDoubleBody(double* __restrict xr, double* __restrict xi,
                                                   const double* __restrict wr, const double* __restrict wi,
                                                   int32_t n, int32_t m)
{
    if (m < 4) {
        for (int32_t j0 = 0; j0 < n; j0 += 2 * m) {
            for (int32_t k = 0; k < m; ++k) {
                const int32_t a = j0 + k, b = a + m;
                const double br = xr[b], bi = xi[b];
                const double tr = wr[k] * br - wi[k] * bi;
                const double ti = wr[k] * bi + wi[k] * br;
                xr[b] = xr[a] - tr;
                xi[b] = xi[a] - ti;
                xr[a] = xr[a] + tr;
                xi[a] = xi[a] + ti;
            }
        }
        return;
    }
    for (int32_t j0 = 0; j0 < n; j0 += 2 * m) {
        double* ar = xr + j0;
        double* ai = xi + j0;
        double* br = ar + m;
        double* bi = ai + m;
        for (int32_t k = 0; k < m; k += 4) {
            const v4d twr = Load4(wr + k), twi = Load4(wi + k);
            const v4d vbr = Load4(br + k), vbi = Load4(bi + k);
            const v4d tr = twr * vbr - twi * vbi;
            const v4d ti = twr * vbi + twi * vbr;
            const v4d var = Load4(ar + k), vai = Load4(ai + k);
            Store4(br + k, var - tr);
            Store4(bi + k, vai - ti);
            Store4(ar + k, var + tr);
            Store4(ai + k, vai + ti);
        }
    }
}

// The same body compiled twice, picked once per process. No ifunc: that would
// run before the sanitizers' start-up.
__attribute__((target("avx2"))) void StageDoubleAvx2(double* xr, double* xi, const double* wr, const double* wi,
                                                     int32_t n, int32_t m)
{
    StageDoubleBody(xr, xi, wr, wi, n, m);
}

void StageDoubleGeneric(double* xr, double* xi, const double* wr, const double* wi, int32_t n, int32_t m)
{
    StageDoubleBody(xr, xi, wr, wi, n, m);
}

void StageDouble(double* xr, double* xi, const double* wr, const double* wi, int32_t n, int32_t m)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        StageDoubleAvx2(xr, xi, wr, wi, n, m);
    else
        StageDoubleGeneric(xr, xi, wr, wi, n, m);
}

}  // namespace

bool IsPowerOfTwo(int64_t n) noexcept { return n >= 1 && n <= (int64_t(1) << 30) && (n & (n - 1)) == 0; }

void ComplexFFT(double* re, double* im, int32_t dir, int32_t n)
{
    CheckLength(n, "ComplexFFT");
    const bool forward = dir >= 1;
    BitReverse(re, im, n);
    int32_t log2n = 0;
    while ((int32_t(1) << log2n) < n)
        ++log2n;
    if (log2n <= kMaxCachedLog2) {
        const TTwiddleTable* t = CachedTable(log2n, forward);
        for (int32_t m = 1; m < n; m *= 2)
            StageDouble(re, im, t->Re.data() + (m - 1), t->Im.data() + (m - 1), n, m);
    } else {
        std::vector<double> wr(n / 2), wi(n / 2);
        for (int32_t m = 1; m < n; m *= 2) {
            FillStage(wr.data(), wi.data(), m, forward);
            StageDouble(re, im, wr.data(), wi.data(), n, m);
        }
    }
    if (dir != 1) {
        const double dn = n;
        for (int32_t i = 0; i < n; ++i) {
            re[i] = re[i] / dn;
            im[i] = im[i] / dn;
        }
    }
}

void ComplexFFTSingle(float* re, float* im, int32_t dir, int32_t n)
{
    CheckLength(n, "ComplexFFTSingle");
    if (dir == 0)
        dir = -1;
    BitReverse(re, im, n);
    // The stage rotation by the half-angle recurrence, and the running
    // twiddle, in double; the twiddles of one stage are laid out first so
    // that the butterflies can run in memory order.
    std::vector<double> wr(n > 1 ? n / 2 : 1), wi(wr.size());
    double c = -1.0, s = 0.0;
    for (int32_t m = 1; m < n; m *= 2) {
        double tr = 1.0, ti = 0.0;
        for (int32_t k = 0; k < m; ++k) {
            wr[k] = tr;
            wi[k] = ti;
            const double t = tr * c - ti * s;
            ti = tr * s + ti * c;
            tr = t;
        }
        for (int32_t j0 = 0; j0 < n; j0 += 2 * m) {
            for (int32_t k = 0; k < m; ++k) {
                const int32_t a = j0 + k, b = a + m;
                const double br = re[b], bi = im[b];
                const double xr = wr[k] * br - wi[k] * bi;
                const double xi = wr[k] * bi + wi[k] * br;
                const double ar = re[a], ai = im[a];
                re[b] = static_cast<float>(ar - xr);
                im[b] = static_cast<float>(ai - xi);
                re[a] = static_cast<float>(ar + xr);
                im[a] = static_cast<float>(ai + xi);
            }
        }
        s = dir * std::sqrt((1.0 - c) / 2.0);
        c = std::sqrt((1.0 + c) / 2.0);
    }
    if (dir <= 0) {
        const float fn = static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] = re[i] / fn;
            im[i] = im[i] / fn;
        }
    }
}

void SpectrumFFT(float* re, float* im, int32_t n)
{
    ComplexFFTSingle(re, im, 1, n);
    const float edge = 1.0f / static_cast<float>(n);
    const float inner = 2.0f / static_cast<float>(n);
    re[0] *= edge;
    im[0] *= edge;
    if (n >= 2) {
        re[n / 2] *= edge;
        im[n / 2] *= edge;
    }
    for (int32_t b = 1; b < n / 2; ++b) {
        re[b] *= inner;
        im[b] *= inner;
    }
}

void SincKernel(float* table, int32_t length, int32_t factor)
{
    if (factor < 1)
        throw EInvalidOperation(QString("SincKernel: invalid factor %1").arg(factor));
    if (length < 1)
        return;
    table[0] = 1.0f;
    const double step = kPi / factor;
    for (int32_t b = 1; b < length; ++b) {
        if (b % factor == 0) {
            table[b] = 0.0f;
        } else {
            const double x = step * b;
            table[b] = static_cast<float>(std::sin(x) / x);
        }
    }
}

void SincInterpolate(const float* input, float* output, int32_t count, int32_t halfWidth, int32_t factor)
{
    if (factor < 1 || count < 0)
        throw EInvalidOperation(QString("SincInterpolate: invalid count %1 or factor %2").arg(count).arg(factor));
    const int64_t outCount = int64_t(count) * factor;
    const int64_t k64 = int64_t(std::max(0, std::min(halfWidth, count))) * factor;
    if (outCount > INT32_MAX || k64 > INT32_MAX)
        throw EInvalidOperation(QString("SincInterpolate: %1 x %2 samples exceed the limit").arg(count).arg(factor));
    const int32_t K = static_cast<int32_t>(k64);
    const int32_t total = static_cast<int32_t>(outCount);
    std::vector<float> kernel(K > 0 ? K : 1);
    SincKernel(kernel.data(), K, factor);
    // Gathered per output sample, adding the inputs in rising i: the same
    // sums in the same order as spreading each input over its neighbours.
    for (int32_t o = 0; o < total; ++o) {
        float acc = 0.0f;
        if (K > 0) {
            // inputs i with |o - i factor| <= K - 1
            const int64_t x = int64_t(o) - (K - 1);
            const int64_t iLo = x <= 0 ? 0 : (x + factor - 1) / factor;
            int64_t iHi = (int64_t(o) + (K - 1)) / factor;
            if (iHi > count - 1)
                iHi = count - 1;
            for (int64_t i = iLo; i <= iHi; ++i) {
                const int64_t d = o - i * factor;
                acc += kernel[d < 0 ? -d : d] * input[i];
            }
        }
        output[o] = acc;
    }
}
