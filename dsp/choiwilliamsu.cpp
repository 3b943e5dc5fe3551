#include "dsp/choiwilliamsu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mathutil.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxLog2F = 24;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr int32_t kPollMs = 50;
constexpr int64_t kMaxRingDoubles = int64_t(1) << 20;  // 2 x 8 MB per worker

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4i __attribute__((vector_size(32)));

// e = round(log2(SampleRate div (2 FreqResHz))), refusing q = 0.
int32_t GridExponent(uint32_t SampleRate, uint32_t FreqResHz)
{
    if (SampleRate == 0)
        throw ETransformError(QStringLiteral("The sample rate of the waveform is 0."));
    const uint64_t twice = 2 * static_cast<uint64_t>(FreqResHz);
    if (FreqResHz == 0 || twice > SampleRate)
        throw ETransformError(QStringLiteral("The frequency resolution must lie between 1 Hz and half the sample "
                                             "rate (%1 Hz).")
                                  .arg(SampleRate / 2));
    const uint64_t q = SampleRate / twice;
    return static_cast<int32_t>(RoundEven(std::log2(static_cast<double>(q))));
}

// Everything the rows read; written before the time loop, only read in it.
struct TCWShared {
    int32_t N, F, H, D, L;
    const double* Zr;  // analytic signal, M entries
    const double* Zi;
    const double* K;  // K[(mu + D) * H + (tau - 1)], tau = 1..H
    double Divisor;
    TWTDoubleArr2D* Re;
    TWTDoubleArr2D* Im;
};

[[gnu::always_inline]] inline v4d Reverse(v4d v) { return __builtin_shuffle(v, v4i{3, 2, 1, 0}); }

// The local autocorrelation of row t for the lags tau = 1..H:
//   acc(tau) = sum over mu = -D..D, in rising mu, of
//              K(tau, mu) x (z(s + tau) conj z(s - tau)),  s = L + t + mu,
// with the product formed as (ar cr + ai ci) + i (ai cr - ar ci). The lag
// -tau has the same sums with the imaginary part negated, exactly.
[[gnu::always_inline]] inline void LagSums(const TCWShared& c, int32_t t, double* re, double* im)
{
    const int32_t H = c.H, D = c.D;
    const double* zr = c.Zr;
    const double* zi = c.Zi;
    int32_t tau0 = 1;
    // blocks of 16 lags held in registers
    for (; tau0 + 15 <= H; tau0 += 16) {
        v4d accR[4] = {}, accI[4] = {};
        for (int32_t mu = -D; mu <= D; ++mu) {
            const int32_t s = c.L + t + mu;
            const double* kRow = c.K + static_cast<size_t>(mu + D) * H + (tau0 - 1);
            for (int32_t v = 0; v < 4; ++v) {
                const int32_t tau = tau0 + 4 * v;
                v4d kk, ar, ai, cr, ci;
                std::memcpy(&kk, kRow + 4 * v, sizeof kk);
                std::memcpy(&ar, zr + s + tau, sizeof ar);
                std::memcpy(&ai, zi + s + tau, sizeof ai);
                std::memcpy(&cr, zr + s - tau - 3, sizeof cr);
                std::memcpy(&ci, zi + s - tau - 3, sizeof ci);
                cr = Reverse(cr);
                ci = Reverse(ci);
                const v4d pr = ar * cr + ai * ci;
                const v4d pi = ai * cr - ar * ci;
                accR[v] = accR[v] + kk * pr;
                accI[v] = accI[v] + kk * pi;
            }
        }
        for (int32_t v = 0; v < 4; ++v)
            for (int32_t l = 0; l < 4; ++l) {
                re[tau0 + 4 * v + l] = accR[v][l];
                im[tau0 + 4 * v + l] = accI[v][l];
            }
    }
    for (int32_t tau = tau0; tau <= H; ++tau) {
        double accR = 0.0, accI = 0.0;
        for (int32_t mu = -D; mu <= D; ++mu) {
            const int32_t s = c.L + t + mu;
            const double kk = c.K[static_cast<size_t>(mu + D) * H + (tau - 1)];
            const double ar = zr[s + tau], ai = zi[s + tau];
            const double cr = zr[s - tau], ci = zi[s - tau];
            const double pr = ar * cr + ai * ci;
            const double pi = ai * cr - ar * ci;
            accR = accR + kk * pr;
            accI = accI + kk * pi;
        }
        re[tau] = accR;
        im[tau] = accI;
    }
}

// The lag products of one position s, P(s, tau) = z(s + tau) conj z(s - tau)
// for tau = 1..H, formed exactly as in LagSums.
[[gnu::always_inline]] inline void Products(const TCWShared& c, int32_t s, double* pr, double* pi)
{
    const double* zr = c.Zr;
    const double* zi = c.Zi;
    int32_t tau = 1;
    for (; tau + 3 <= c.H; tau += 4) {
        v4d ar, ai, cr, ci;
        std::memcpy(&ar, zr + s + tau, sizeof ar);
        std::memcpy(&ai, zi + s + tau, sizeof ai);
        std::memcpy(&cr, zr + s - tau - 3, sizeof cr);
        std::memcpy(&ci, zi + s - tau - 3, sizeof ci);
        cr = Reverse(cr);
        ci = Reverse(ci);
        const v4d vr = ar * cr + ai * ci;
        const v4d vi = ai * cr - ar * ci;
        std::memcpy(pr + tau - 1, &vr, sizeof vr);
        std::memcpy(pi + tau - 1, &vi, sizeof vi);
    }
    for (; tau <= c.H; ++tau) {
        const double ar = zr[s + tau], ai = zi[s + tau];
        const double cr = zr[s - tau], ci = zi[s - tau];
        pr[tau - 1] = ar * cr + ai * ci;
        pi[tau - 1] = ai * cr - ar * ci;
    }
}

// The lag products of the 2D + 1 positions a row needs, kept while a worker
// walks through its rows: each new row adds one position and drops one.
struct TLagRing {
    int32_t W = 0;             // 2D + 1 slots of H products
    int64_t Last = INT64_MIN;  // the last position filled
    std::vector<double> Re, Im;
};

// LagSums over products taken from the ring: the same terms added in the
// same order.
[[gnu::always_inline]] inline void RingSums(const TCWShared& c, const TLagRing& ring, int32_t t, double* re,
                                            double* im)
{
    const int32_t H = c.H, D = c.D;
    int32_t tau0 = 1;
    for (; tau0 + 15 <= H; tau0 += 16) {
        v4d accR[4] = {}, accI[4] = {};
        for (int32_t mu = -D; mu <= D; ++mu) {
            const int32_t s = c.L + t + mu;
            const size_t base = static_cast<size_t>(s % ring.W) * H + (tau0 - 1);
            const double* kRow = c.K + static_cast<size_t>(mu + D) * H + (tau0 - 1);
            for (int32_t v = 0; v < 4; ++v) {
                v4d kk, pr, pi;
                std::memcpy(&kk, kRow + 4 * v, sizeof kk);
                std::memcpy(&pr, ring.Re.data() + base + 4 * v, sizeof pr);
                std::memcpy(&pi, ring.Im.data() + base + 4 * v, sizeof pi);
                accR[v] = accR[v] + kk * pr;
                accI[v] = accI[v] + kk * pi;
            }
        }
        for (int32_t v = 0; v < 4; ++v)
            for (int32_t l = 0; l < 4; ++l) {
                re[tau0 + 4 * v + l] = accR[v][l];
                im[tau0 + 4 * v + l] = accI[v][l];
            }
    }
    for (int32_t tau = tau0; tau <= H; ++tau) {
        double accR = 0.0, accI = 0.0;
        for (int32_t mu = -D; mu <= D; ++mu) {
            const int32_t s = c.L + t + mu;
            const size_t at = static_cast<size_t>(s % ring.W) * H + (tau - 1);
            const double kk = c.K[static_cast<size_t>(mu + D) * H + (tau - 1)];
            accR = accR + kk * ring.Re[at];
            accI = accI + kk * ring.Im[at];
        }
        re[tau] = accR;
        im[tau] = accI;
    }
}

[[gnu::always_inline]] inline void SumsBody(const TCWShared& c, TLagRing* ring, int32_t t, double* re, double* im)
{
    if (!ring) {
        LagSums(c, t, re, im);
        return;
    }
    const int64_t first = int64_t(c.L) + t - c.D, last = int64_t(c.L) + t + c.D;
    for (int64_t s = std::max(first, ring->Last + 1); s <= last; ++s) {
        const size_t base = static_cast<size_t>(s % ring->W) * c.H;
        Products(c, static_cast<int32_t>(s), ring->Re.data() + base, ring->Im.data() + base);
    }
    ring->Last = last;
    RingSums(c, *ring, t, re, im);
}

__attribute__((target("avx2"))) void SumsAvx2(const TCWShared& c, TLagRing* ring, int32_t t, double* re, double* im)
{
    SumsBody(c, ring, t, re, im);
}

void SumsGeneric(const TCWShared& c, TLagRing* ring, int32_t t, double* re, double* im)
{
    SumsBody(c, ring, t, re, im);
}

// One time row: lags, scaling, FFT over the first F lags, one-sided
// doubling, clamp.
void ComputeRow(const TCWShared& c, TLagRing* ring, int32_t t, std::vector<double>& sumRe,
                std::vector<double>& sumIm)
{
    if (SimdLevel() != TSimdLevel::slGeneric)
        SumsAvx2(c, ring, t, sumRe.data(), sumIm.data());
    else
        SumsGeneric(c, ring, t, sumRe.data(), sumIm.data());
    const int32_t F = c.F, H = c.H;
    double* re = (*c.Re)[t].data();
    double* im = (*c.Im)[t].data();
    const double zr = c.Zr[c.L + t], zi = c.Zi[c.L + t];
    re[H] = zr * zr + zi * zi;
    im[H] = 0.0;
    for (int32_t tau = 1; tau <= H; ++tau) {
        re[H + tau] = sumRe[tau];
        im[H + tau] = sumIm[tau];
        re[H - tau] = sumRe[tau];
        im[H - tau] = -sumIm[tau];
    }
    for (int32_t n = 0; n <= F; ++n) {
        re[n] = re[n] / c.Divisor;
        im[n] = im[n] / c.Divisor;
    }
    ComplexFFT(re, im, 1, F);
    const int32_t half = (F + 1) / 2;
    for (int32_t n = 0; n < half; ++n) {
        re[n] = ChoiWilliamsClamp(re[n] * 2.0);
        im[n] = ChoiWilliamsClamp(im[n] * 2.0);
    }
    for (int32_t n = half; n <= F; ++n) {
        re[n] = 0.0;
        im[n] = 0.0;
    }
}

}  // namespace

double ChoiWilliamsClamp(double v) noexcept
{
    if (std::isnan(v))
        return 0.0;
    if (std::isinf(v))
        return 1e51;
    if (v > 1e51)
        return 1e51;
    if (v < -1e51)
        return -1e51;
    return v;
}

TCWGrid ChoiWilliamsGrid(uint32_t SampleRate, uint32_t FreqResHz)
{
    const int32_t e = GridExponent(SampleRate, FreqResHz);
    if (e > kMaxLog2F)
        throw ETransformError(QStringLiteral("The frequency resolution is too fine for this sample rate."));
    const int32_t F = int32_t(1) << e;
    return {F, static_cast<uint32_t>(RoundEven(static_cast<double>(SampleRate) / (2.0 * F)))};
}

float ChoiWilliamsMemoryEstimate(std::span<const double> Data, uint32_t SampleRate, uint32_t FreqResHz,
                                 int32_t CWNumDamp)
{
    const double F = std::ldexp(1.0, GridExponent(SampleRate, FreqResHz));
    const double n = static_cast<double>(Data.size());
    const double doubles = (2.0 * n + 2.0) * (F + 1.0) + (F + 1.0) * (static_cast<double>(CWNumDamp) + 1.0);
    return static_cast<float>(doubles / 131072.0);
}

void ChoiWilliamsTransform(std::span<const double> Data, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im,
                           uint32_t SampleRate, uint32_t& FreqResHz, int32_t& FreqCount, int32_t CWNumDamp,
                           int32_t CWDampPar, const TProgressProc& OnProgress, TThreadPool* Pool)
{
    // 1. grid
    const TCWGrid grid = ChoiWilliamsGrid(SampleRate, FreqResHz);
    if (CWNumDamp < 0)
        throw ETransformError(QStringLiteral("The number of damping terms must not be negative."));
    if (CWDampPar < 1)
        throw ETransformError(QStringLiteral("The damping parameter must be at least 1."));
    if (Data.size() > static_cast<size_t>(INT32_MAX / 4))
        throw ETransformError(QStringLiteral("The waveform window is too long."));
    const int32_t N = static_cast<int32_t>(Data.size());
    const int32_t F = grid.F, H = F / 2, D = CWNumDamp / 2;
    FreqResHz = grid.FreqResHz;

    // 2. padding
    const int32_t L = H + D;
    const int64_t need = 2 * int64_t(L) + N;
    int64_t M = 2;
    while (M < need)
        M *= 2;
    if (M > (int64_t(1) << 30))
        throw ETransformError(QStringLiteral("The waveform window is too long."));

    // 3. analytic signal: the waveform in both parts, one-sided spectrum
    std::vector<double> zr(static_cast<size_t>(M), 0.0), zi(static_cast<size_t>(M), 0.0);
    for (int32_t i = 0; i < N; ++i) {
        zr[L + i] = Data[i];
        zi[L + i] = Data[i];
    }
    ComplexFFT(zr.data(), zi.data(), 1, static_cast<int32_t>(M));
    for (int64_t b = 0; b < M / 2; ++b) {
        zr[b] = zr[b] * 2.0;
        zi[b] = zi[b] * 2.0;
    }
    std::fill(zr.begin() + M / 2, zr.end(), 0.0);
    std::fill(zi.begin() + M / 2, zi.end(), 0.0);
    ComplexFFT(zr.data(), zi.data(), 0, static_cast<int32_t>(M));

    // 4. kernel for tau = 1..H (tau = 0 has none, -tau equals tau)
    const double sigma = CWDampPar;
    std::vector<double> kernel(static_cast<size_t>(2 * D + 1) * std::max(H, 1), 0.0);
    for (int32_t mu = -D; mu <= D; ++mu)
        for (int32_t tau = 1; tau <= H; ++tau) {
            const double t2 = static_cast<double>(tau) * tau;
            const double m2 = static_cast<double>(mu) * mu;
            kernel[static_cast<size_t>(mu + D) * H + (tau - 1)] =
                std::exp(-sigma * m2 / (4.0 * t2)) / std::sqrt(4.0 * kPi * t2 / sigma);
        }

    // 5. results
    Re.assign(static_cast<size_t>(N) + 1, std::vector<double>(static_cast<size_t>(F) + 1, 0.0));
    Im.assign(static_cast<size_t>(N) + 1, std::vector<double>(static_cast<size_t>(F) + 1, 0.0));
    FreqCount = F + 1;

    // 6. time loop: P contiguous chunks, the caller polls
    const TCWShared shared{N, F, H, D, L, zr.data(), zi.data(), kernel.data(), static_cast<double>(F) + CWNumDamp,
                           &Re, &Im};
    TThreadPool& pool = Pool ? *Pool : GlobalThreadPool();
    const int32_t P = pool.ProcessorCount();
    const int32_t chunk = (N - 1) / P + 1;
    std::atomic<int32_t> remaining{N};
    std::atomic<bool> cancel{false};
    auto body = [&](int32_t k) {
        std::vector<double> sumRe(static_cast<size_t>(H) + 1), sumIm(static_cast<size_t>(H) + 1);
        // The ring of lag products when it is small enough; the sums are the
        // same with or without it.
        TLagRing ring;
        TLagRing* useRing = nullptr;
        const int64_t ringDoubles = int64_t(2 * D + 1) * H;
        if (H > 0 && ringDoubles <= kMaxRingDoubles) {
            ring.W = 2 * D + 1;
            ring.Re.resize(static_cast<size_t>(ringDoubles));
            ring.Im.resize(static_cast<size_t>(ringDoubles));
            useRing = &ring;
        }
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(int64_t(k) * chunk, N));
        for (int32_t t = (k - 1) * chunk; t < to; ++t) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            remaining.fetch_sub(1, std::memory_order_relaxed);
            ComputeRow(shared, useRing, t, sumRe, sumIm);
        }
    };
    auto task = pool.StartNestedFor(1, P, body);
    if (task) {
        try {
            if (OnProgress && N > 0) {
                using Clock = std::chrono::steady_clock;
                auto timerStart = Clock::now();
                for (;;) {
                    const int32_t rem = remaining.load(std::memory_order_relaxed);
                    if (cancel.load(std::memory_order_relaxed) || rem <= 0 || task->IsDone())
                        break;
                    if (Clock::now() - timerStart >= kProgressInterval) {
                        const int32_t percent =
                            static_cast<int32_t>(RoundEven(static_cast<double>(N - rem) * 100.0 / N));
                        bool c = false;
                        OnProgress(percent, c);
                        if (c)
                            cancel.store(true, std::memory_order_relaxed);
                        timerStart = Clock::now();
                    }
                    task->WaitFor(kPollMs);
                }
            }
        } catch (...) {
            cancel.store(true, std::memory_order_relaxed);
            task->WaitFor(-1);
            throw;
        }
        task->Wait();
    }

    // 7. valid columns; 8. the clamp ran per row (the zeroed columns and
    // row N need none)
    FreqCount = (F + 1) / 2;
}
