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
#include "dsp/simdvec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxLog2F = 24;
constexpr auto kProgressInterval = std::chrono::milliseconds(kProgressIntervalMs);
constexpr int32_t kPollMs = kProgressIntervalMs / 2;
constexpr int32_t kLagBlock = 16;             // lags summed together
constexpr int32_t kTileRows = 16;             // rows of one tile
constexpr int64_t kTileBytes = int64_t(1) << 22;  // at most for a tile's sums
// Single-thread cost of a row, for the number of workers only (never for
// what is computed): a complex term of the lag sums and a point of one FFT
// stage, in nanoseconds, from bench/bench_dsp (BM_ChoiWilliams/*/1 and
// BM_ComplexFFT on one worker); below kWorkerNs of work a worker does not
// pay for its wake-up.
constexpr double kNsPerTerm = 0.35;
constexpr double kNsPerFFTPoint = 0.18;
constexpr double kWorkerNs = 200e3;

typedef simd::TVec<4>::T v4d;
typedef long long v4i __attribute__((vector_size(32)));

inline double Clamp51(double v) noexcept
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
    return RoundEven32(std::log2(static_cast<double>(q)));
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

[[gnu::always_inline]] inline v4d Reverse(const v4d& v) { return __builtin_shuffle(v, v4i{3, 2, 1, 0}); }

// The lag products z(s + tau + i) conj z(s - tau - i) of the lags
// tau..tau+3, formed as (ar cr + ai ci) + i (ai cr - ar ci).
[[gnu::always_inline]] inline void LagProduct(const double* zr, const double* zi, int32_t s, int32_t tau, v4d& pr,
                                              v4d& pi)
{
    const v4d ar = simd::LoadVec<v4d>(zr + s + tau), ai = simd::LoadVec<v4d>(zi + s + tau);
    const v4d cr = Reverse(simd::LoadVec<v4d>(zr + s - tau - 3)), ci = Reverse(simd::LoadVec<v4d>(zi + s - tau - 3));
    pr = ar * cr + ai * ci;
    pi = ai * cr - ar * ci;
}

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
            #pragma GCC unroll 4
            for (int32_t v = 0; v < 4; ++v) {
                const int32_t tau = tau0 + 4 * v;
                const v4d kk = simd::LoadVec<v4d>(kRow + 4 * v);
                v4d pr, pi;
                LagProduct(zr, zi, s, tau, pr, pi);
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

// The sums of the rows t0..t0+T-1 for the lags tau0..tau0+15, in rising mu
// as in LagSums. The lag products of the T + 2D positions the tile needs
// are formed once (the same expression) and kept, with the kernel slice,
// in cache while the rows are summed.
[[gnu::always_inline]] inline void TileBlockSums(const TCWShared& c, int32_t t0, int32_t T, int32_t tau0,
                                                 double* bufR, double* bufI, double* sumRe, double* sumIm)
{
    const int32_t D = c.D, H = c.H;
    const int32_t np = T + 2 * D;
    const int32_t s0 = c.L + t0 - D;
    const double* zr = c.Zr;
    const double* zi = c.Zi;
    for (int32_t q = 0; q < np; ++q) {
        const int32_t s = s0 + q;
#pragma GCC unroll 4
        for (int32_t v = 0; v < 4; ++v) {
            const int32_t tau = tau0 + 4 * v;
            v4d pr, pi;
            LagProduct(zr, zi, s, tau, pr, pi);
            std::memcpy(bufR + q * kLagBlock + 4 * v, &pr, sizeof pr);
            std::memcpy(bufI + q * kLagBlock + 4 * v, &pi, sizeof pi);
        }
    }
    for (int32_t tt = 0; tt < T; ++tt) {
        v4d accR[4] = {}, accI[4] = {};
        for (int32_t mu = -D; mu <= D; ++mu) {
            const double* pR = bufR + (tt + mu + D) * kLagBlock;
            const double* pI = bufI + (tt + mu + D) * kLagBlock;
            const double* kRow = c.K + static_cast<size_t>(mu + D) * H + (tau0 - 1);
#pragma GCC unroll 4
            for (int32_t v = 0; v < 4; ++v) {
                v4d kk, pr, pi;
                std::memcpy(&kk, kRow + 4 * v, sizeof kk);
                std::memcpy(&pr, pR + 4 * v, sizeof pr);
                std::memcpy(&pi, pI + 4 * v, sizeof pi);
                accR[v] = accR[v] + kk * pr;
                accI[v] = accI[v] + kk * pi;
            }
        }
        double* re = sumRe + static_cast<size_t>(tt) * (H + 1);
        double* im = sumIm + static_cast<size_t>(tt) * (H + 1);
        for (int32_t v = 0; v < 4; ++v)
            for (int32_t l = 0; l < 4; ++l) {
                re[tau0 + 4 * v + l] = accR[v][l];
                im[tau0 + 4 * v + l] = accI[v][l];
            }
    }
}

// The lag sums of a tile of rows into sumRe/sumIm [row][tau] (tau = 1..H).
[[gnu::always_inline]] inline void TileBody(const TCWShared& c, int32_t t0, int32_t T, double* bufR, double* bufI,
                                            double* sumRe, double* sumIm)
{
    if (c.H >= kLagBlock) {  // H is a power of two: whole blocks
        for (int32_t tau0 = 1; tau0 <= c.H; tau0 += kLagBlock)
            TileBlockSums(c, t0, T, tau0, bufR, bufI, sumRe, sumIm);
    } else {
        for (int32_t tt = 0; tt < T; ++tt)
            LagSums(c, t0 + tt, sumRe + static_cast<size_t>(tt) * (c.H + 1),
                    sumIm + static_cast<size_t>(tt) * (c.H + 1));
    }
}

__attribute__((target("avx512f"))) void TileAvx512(const TCWShared& c, int32_t t0, int32_t T, double* bufR,
                                                   double* bufI, double* sumRe, double* sumIm)
{
    TileBody(c, t0, T, bufR, bufI, sumRe, sumIm);
}

__attribute__((target("avx2"))) void TileAvx2(const TCWShared& c, int32_t t0, int32_t T, double* bufR, double* bufI,
                                              double* sumRe, double* sumIm)
{
    TileBody(c, t0, T, bufR, bufI, sumRe, sumIm);
}

void TileGeneric(const TCWShared& c, int32_t t0, int32_t T, double* bufR, double* bufI, double* sumRe,
                 double* sumIm)
{
    TileBody(c, t0, T, bufR, bufI, sumRe, sumIm);
}

void TileSums(const TCWShared& c, int32_t t0, int32_t T, double* bufR, double* bufI, double* sumRe, double* sumIm)
{
    const TSimdLevel level = SimdLevel();
    if (level == TSimdLevel::slAvx512)
        TileAvx512(c, t0, T, bufR, bufI, sumRe, sumIm);
    else if (level == TSimdLevel::slAvx2)
        TileAvx2(c, t0, T, bufR, bufI, sumRe, sumIm);
    else
        TileGeneric(c, t0, T, bufR, bufI, sumRe, sumIm);
}

// One time row from its lag sums (tau = 1..H): lag 0, the mirrored lags,
// scaling, FFT over the F lags -H .. H - 1 (index n = tau + H), doubling,
// clamp. Bin j of the FFT is the frequency j x SampleRate / 2F for every
// j < F (the lag products of z turn at twice its frequencies, which lie in
// 0 .. SampleRate / 2); bin F is not computed.
void FinishRow(const TCWShared& c, int32_t t, const double* sumRe, const double* sumIm)
{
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
    for (int32_t n = 0; n < F; ++n) {
        re[n] = Clamp51(re[n] * 2.0);
        im[n] = Clamp51(im[n] * 2.0);
    }
    re[F] = 0.0;
    im[F] = 0.0;
}

}  // namespace

double ChoiWilliamsClamp(double v) noexcept { return Clamp51(v); }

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

    TThreadPool& pool = Pool ? *Pool : GlobalThreadPool();
    const int32_t P = pool.ProcessorCount();

    // 4. kernel for tau = 1..H (tau = 0 has none, -tau equals tau); the rows
    // of mu and -mu are the same numbers
    const double sigma = CWDampPar;
    std::vector<double> kernel(static_cast<size_t>(2 * D + 1) * std::max(H, 1), 0.0);
    auto kernelRow = [&](int32_t mu) {
        const double m2 = static_cast<double>(mu) * mu;
        double* row = kernel.data() + static_cast<size_t>(mu + D) * H;
        for (int32_t tau = 1; tau <= H; ++tau) {
            const double t2 = static_cast<double>(tau) * tau;
            row[tau - 1] = std::exp(-sigma * m2 / (4.0 * t2)) / std::sqrt(4.0 * kPi * t2 / sigma);
        }
        if (mu > 0)
            std::copy(row, row + H, kernel.data() + static_cast<size_t>(D - mu) * H);
    };
    if (P < 2 || int64_t(D + 1) * H < 4096) {
        for (int32_t mu = 0; mu <= D; ++mu)
            kernelRow(mu);
    } else {
        pool.NestedFor(0, D, kernelRow, 0);
    }

    // 5. results: (N + 1) x (F + 1). The workers write every row of the
    // time loop whole; the calling thread zeroes the rest.
    Re.SetSizeForWrite(static_cast<size_t>(N) + 1, static_cast<size_t>(F) + 1);
    Im.SetSizeForWrite(static_cast<size_t>(N) + 1, static_cast<size_t>(F) + 1);
    std::vector<char> computed(static_cast<size_t>(N), 0);
    // After a cancel most rows may be left: they are cleared on the
    // workers, in blocks of rows.
    auto zeroRest = [&] {
        constexpr int32_t kZeroRows = 256;
        const auto zeroBlock = [&](int32_t b) {
            const int32_t end = std::min(N, (b + 1) * kZeroRows - 1);
            for (int32_t t = b * kZeroRows; t <= end; ++t)
                if (t == N || !computed[t]) {
                    std::fill(Re[t].begin(), Re[t].end(), 0.0);
                    std::fill(Im[t].begin(), Im[t].end(), 0.0);
                }
        };
        const int32_t blocks = N / kZeroRows + 1;
        if (P < 2 || blocks < 2) {
            for (int32_t b = 0; b < blocks; ++b)
                zeroBlock(b);
        } else {
            pool.NestedFor(0, blocks - 1, zeroBlock, 0);
        }
    };
    FreqCount = F;

    // 6. time loop: tiles of rows handed out from a shared counter, so a
    // worker that gets less of the processor than the others holds up no
    // more than its tile; as many workers as the work keeps busy. Every row
    // is computed alone, so neither changes a bit of it.
    const TCWShared shared{N, F, H, D, L, zr.data(), zi.data(), kernel.data(), static_cast<double>(F) + CWNumDamp,
                           &Re, &Im};
    std::atomic<int32_t> nextRow{0};
    std::atomic<int32_t> remaining{N};
    std::atomic<bool> cancel{false};
    // Rows in tiles: a tile is computed whole or not at all.
    const int32_t tileRows =
        static_cast<int32_t>(std::clamp<int64_t>(kTileBytes / (16 * (int64_t(H) + 1)), 1, kTileRows));
    const int32_t tiles = (N + tileRows - 1) / tileRows;
    const double rowNs = kNsPerTerm * double(H) * (2.0 * D + 1.0) + kNsPerFFTPoint * F * std::log2(std::max(F, 2));
    const int32_t workers = static_cast<int32_t>(
        std::clamp(std::min(std::floor(rowNs * N / kWorkerNs), double(tiles)), 1.0, double(std::max(P, 1))));
    auto body = [&](int32_t) {
        std::vector<double> sumRe(static_cast<size_t>(tileRows) * (H + 1)), sumIm(sumRe.size());
        std::vector<double> bufR(static_cast<size_t>(tileRows + 2 * D) * kLagBlock), bufI(bufR.size());
        for (;;) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            const int32_t t0 = nextRow.fetch_add(tileRows, std::memory_order_relaxed);
            if (t0 >= N)
                return;
            const int32_t T = std::min(tileRows, N - t0);
            remaining.fetch_sub(T, std::memory_order_relaxed);
            TileSums(shared, t0, T, bufR.data(), bufI.data(), sumRe.data(), sumIm.data());
            for (int32_t tt = 0; tt < T; ++tt) {
                FinishRow(shared, t0 + tt, sumRe.data() + static_cast<size_t>(tt) * (H + 1),
                          sumIm.data() + static_cast<size_t>(tt) * (H + 1));
                computed[t0 + tt] = 1;
            }
            CountTransformWork(1);
        }
    };
    if (!OnProgress && N > 0) {
        // nothing to report: the caller works as one of the bodies
        try {
            pool.NestedFor(1, workers, body, 0);
        } catch (...) {
            zeroRest();
            throw;
        }
        zeroRest();
        FreqCount = F;
        return;
    }
    // a first report before the workers start: a cancel asked meanwhile
    // stops the run before its first tile
    if (OnProgress && N > 0) {
        bool c = false;
        try {
            OnProgress(0, c);
        } catch (...) {
            zeroRest();
            throw;
        }
        if (c)
            cancel.store(true, std::memory_order_relaxed);
    }
    auto task = pool.StartNestedFor(1, workers, body);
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
                            RoundEven32(static_cast<double>(N - rem) * 100.0 / N);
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
            zeroRest();
            throw;
        }
        try {
            task->Wait();
        } catch (...) {
            zeroRest();
            throw;
        }
    }
    zeroRest();

    // 7. valid columns, bins 0 .. F - 1; 8. the clamp ran per row (column F
    // and row N, zeroed, need none)
    FreqCount = F;
}
