// Choi-Williams distribution: the grid, the estimate, a brute-force
// evaluation of the formula, a tone ridge, worker-count independence,
// cancel, clamping and refused set-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <random>
#include <vector>

#include "dsp/choiwilliamsu.h"
#include "dsp/parallel.h"

namespace {

using cld = std::complex<long double>;
const long double kPiL = 3.141592653589793238462643383279502884L;

std::vector<cld> Dft(const std::vector<cld>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cld> roots(n);
    for (size_t m = 0; m < n; ++m) {
        const long double a = sign * 2 * kPiL * static_cast<long double>(m) / n;
        roots[m] = cld(std::cos(a), std::sin(a));
    }
    std::vector<cld> out(n);
    for (size_t k = 0; k < n; ++k) {
        cld s = 0;
        for (size_t j = 0; j < n; ++j)
            s += x[j] * roots[(j * k) % n];
        out[k] = s;
    }
    return out;
}

// Straight from the definition, in long double: analytic signal of the
// padded waveform (both parts set to the data), smoothed local
// autocorrelation R(t, tau) over the lags tau = -F/2 .. F/2 - 1, and the
// distribution at the frequency f of every bin m = 0 .. F - 1,
// f = m x rate / 2F, as the sum of R(t, tau) e^(-2 pi i f 2 tau / rate)
// (the lag products turn at twice a frequency: z(t + tau) conj z(t - tau)
// is e^(2 pi i f 2 tau / rate) for z = e^(2 pi i f t / rate)), doubled.
std::vector<std::vector<cld>> BruteForce(const std::vector<double>& x, int F, int numDamp, int sigmaInt)
{
    const int N = static_cast<int>(x.size()), H = F / 2, D = numDamp / 2, L = H + D;
    int M = 2;
    while (M < 2 * L + N)
        M *= 2;
    std::vector<cld> z(M, 0);
    for (int i = 0; i < N; ++i)
        z[L + i] = cld(x[i], x[i]);
    auto spec = Dft(z, -1);
    for (int b = 0; b < M; ++b)
        spec[b] = b < M / 2 ? spec[b] * 2.0L : 0;
    z = Dft(spec, +1);
    for (auto& v : z)
        v /= static_cast<long double>(M);
    const long double sigma = sigmaInt;
    std::vector<long double> kernel(static_cast<size_t>(2 * H + 1) * (2 * D + 1), 0);
    for (int tau = -H; tau <= H; ++tau)
        for (int mu = -D; tau != 0 && mu <= D; ++mu)
            kernel[(tau + H) * (2 * D + 1) + (mu + D)] =
                std::exp(-sigma * mu * mu / (4.0L * tau * tau)) / std::sqrt(4.0L * kPiL * tau * tau / sigma);
    std::vector<cld> turn(static_cast<size_t>(F));  // e^(2 pi i j / F)
    for (int j = 0; j < F; ++j)
        turn[static_cast<size_t>(j)] = cld(std::cos(2 * kPiL * j / F), std::sin(2 * kPiL * j / F));
    std::vector<std::vector<cld>> rows(N, std::vector<cld>(F));
    for (int t = 0; t < N; ++t) {
        std::vector<cld> lag(F);
        for (int tau = -H; tau < H; ++tau) {
            cld s = 0;
            if (tau == 0) {
                s = std::norm(z[L + t]);
            } else {
                for (int mu = -D; mu <= D; ++mu) {
                    const long double k = kernel[(tau + H) * (2 * D + 1) + (mu + D)];
                    s += k * z[L + t + mu + tau] * std::conj(z[L + t + mu - tau]);
                }
            }
            lag[tau + H] = s / static_cast<long double>(F + numDamp);
        }
        for (int m = 0; m < F; ++m) {
            // f 2 tau / rate = (m / 2F) 2 tau = m tau / F turns: the angle
            // from a table of the F turns j / F (j = m tau mod F)
            cld s = 0;
            for (int tau = -H; tau < H; ++tau) {
                const int64_t j = ((static_cast<int64_t>(m) * tau) % F + F) % F;
                s += lag[tau + H] * std::conj(turn[static_cast<size_t>(j)]);
            }
            rows[t][m] = 2.0L * s;
        }
    }
    return rows;
}

std::vector<double> RandomData(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 2.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = d(gen);
    return x;
}

}  // namespace

TEST(ChoiWilliams, GridAndMemoryEstimate)
{
    struct Case {
        uint32_t rate, res;
        int32_t F;
        uint32_t used;
    };
    for (const Case c : {Case{10000000, 10000, 512, 9766}, Case{10000000, 20000, 256, 19531},
                         Case{1000000, 7813, 64, 7812} /* 7812.5: halves to even */, Case{2000, 1000, 1, 1000}}) {
        const TCWGrid g = ChoiWilliamsGrid(c.rate, c.res);
        EXPECT_EQ(g.F, c.F) << c.rate << "/" << c.res;
        EXPECT_EQ(g.FreqResHz, c.used) << c.rate << "/" << c.res;
    }
    const std::vector<double> data(1000);
    EXPECT_NEAR(ChoiWilliamsMemoryEstimate(data, 10000000, 10000, 112), 8.28f, 0.005f);

    // refused set-ups: a clear error, never log2(0)
    for (auto [rate, res] : {std::pair{0u, 10000u}, std::pair{10000u, 0u}, std::pair{10000u, 5001u},
                             std::pair{4000000000u, 3000000000u}}) {
        EXPECT_THROW(ChoiWilliamsGrid(rate, res), ETransformError) << rate << "/" << res;
        EXPECT_THROW(ChoiWilliamsMemoryEstimate(data, rate, res, 112), ETransformError);
    }
    EXPECT_THROW(ChoiWilliamsGrid(4000000000u, 1), ETransformError);  // F = 2^31
}

TEST(ChoiWilliams, MatchesBruteForceFormula)
{
    struct Case {
        int n;
        uint32_t rate, res;
        int F, numDamp, sigma;
    };
    // small grid, a long damping sum over many lags, and fewer than 16 lags
    // on each side (summed one lag at a time)
    for (const Case c : {Case{64, 64000, 1000, 32, 8, 3}, Case{8, 2048000, 500, 2048, 1000, 20},
                         Case{37, 32000, 1000, 16, 6, 2}}) {
        const auto x = RandomData(c.n, 11);
        TWTDoubleArr2D re, im;
        uint32_t res = c.res;
        int32_t count = 0;
        TThreadPool pool(3);
        ChoiWilliamsTransform(x, re, im, c.rate, res, count, c.numDamp, c.sigma, nullptr, &pool);
        ASSERT_EQ(count, c.F) << "every lag bin is a column, up to half the rate";
        ASSERT_EQ(res, c.res);
        ASSERT_EQ(re.size(), size_t(c.n + 1));
        ASSERT_EQ(re[0].size(), size_t(c.F + 1));
        const auto ref = BruteForce(x, c.F, c.numDamp, c.sigma);
        long double peak = 0;
        for (auto& row : ref)
            for (auto& v : row)
                peak = std::max(peak, std::abs(v));
        for (int t = 0; t < c.n; ++t) {
            for (int m = 0; m < c.F; ++m) {
                // the transform counts its lags from -F/2, which turns bin m
                // by (-1)^m
                const cld want = (m % 2 ? -1.0L : 1.0L) * ref[t][m];
                ASSERT_NEAR(re[t][m], (double)want.real(), 1e-12 * (double)peak) << t << "," << m;
                ASSERT_NEAR(im[t][m], (double)want.imag(), 1e-12 * (double)peak) << t << "," << m;
            }
            ASSERT_EQ(re[t][c.F], 0.0);
            ASSERT_EQ(im[t][c.F], 0.0);
        }
        for (double v : re[c.n])
            ASSERT_EQ(v, 0.0);
    }
}

TEST(ChoiWilliams, ToneRidge)
{
    // 500 kHz, amplitude 1, N = 400, the default set-up: row 200 peaks in
    // column 51 (51 x 9766 Hz = 498 kHz), at twice the textbook level.
    const int n = 400;
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = std::cos(2 * M_PI * 500e3 * j / 10e6);
    TWTDoubleArr2D re, im;
    uint32_t res = 10000;
    int32_t count = 0;
    ChoiWilliamsTransform(x, re, im, 10000000, res, count, 112, 20, nullptr);
    EXPECT_EQ(res, 9766u);
    EXPECT_EQ(count, 512);
    auto mag = [&](int m) { return std::hypot(re[200][m], im[200][m]); };
    int best = 0;
    for (int m = 0; m < count; ++m)
        if (mag(m) > mag(best))
            best = m;
    EXPECT_EQ(best, 51);
    EXPECT_NEAR(mag(51), 1.973, 0.002);
    EXPECT_NEAR(mag(50), 0.554, 0.002);
    EXPECT_NEAR(mag(52), 1.263, 0.002);
}

// Tones between a quarter and half the sample rate, and one below, each
// peak in the bin of their frequency (bin m at m x rate / 2F), within a
// step, at sample rates whose grids differ.
TEST(ChoiWilliams, TonesUpToHalfTheRateLieInTheirBins)
{
    for (const uint32_t rate : {1000000u, 2000000u, 3000000u, 5000000u})
        for (const double share : {0.1, 0.3, 0.35, 0.45, 0.48}) {
            const double tone = share * rate;
            SCOPED_TRACE(testing::Message() << tone << " Hz at " << rate << " Hz");
            const int n = 400;
            std::vector<double> x(n);
            for (int j = 0; j < n; ++j)
                x[j] = std::sin(2 * M_PI * tone * j / rate);
            TWTDoubleArr2D re, im;
            uint32_t res = 10000;
            int32_t count = 0;
            ChoiWilliamsTransform(x, re, im, rate, res, count, 112, 20, nullptr);
            const int F = ChoiWilliamsGrid(rate, 10000).F;
            ASSERT_EQ(count, F);
            const double step = double(rate) / (2.0 * F);
            auto mag = [&](int m) { return std::hypot(re[n / 2][m], im[n / 2][m]); };
            int best = 0;
            for (int m = 0; m <= F; ++m)
                if (mag(m) > mag(best))
                    best = m;
            EXPECT_LE(std::fabs(best * step - tone), step) << "peak in bin " << best << " of " << F;
            EXPECT_GT(mag(best), 0.5);
        }
}

TEST(ChoiWilliams, BitIdenticalForAnyWorkerCount)
{
    const auto x = RandomData(301, 5);
    TWTDoubleArr2D refRe, refIm;
    for (int p : {1, 2, 3, 8}) {
        TThreadPool pool(p);
        TWTDoubleArr2D re, im;
        uint32_t res = 20000;
        int32_t count = 0;
        ChoiWilliamsTransform(x, re, im, 10000000, res, count, 40, 20, nullptr, &pool);
        if (p == 1) {
            refRe = re;
            refIm = im;
            continue;
        }
        ASSERT_EQ(re.size(), refRe.size());
        for (size_t t = 0; t < re.size(); ++t) {
            ASSERT_EQ(std::memcmp(re[t].data(), refRe[t].data(), re[t].size() * sizeof(double)), 0) << p << " " << t;
            ASSERT_EQ(std::memcmp(im[t].data(), refIm[t].data(), im[t].size() * sizeof(double)), 0) << p << " " << t;
        }
    }
}

TEST(ChoiWilliams, CancelFromAReportReturnsNormally)
{
    // several seconds of work on one worker, so that a report comes after
    // its interval even on a fast machine
    const auto x = RandomData(4000, 8);
    TThreadPool pool(1);
    // the matrices take over the blocks of two written ones: the rows the
    // cancel leaves are zeroed, not left as they were
    for (int k = 0; k < 2; ++k) {
        TWTDoubleArr2D used(4001, 1025);
        std::fill(used.data(), used.data() + 4001 * 1025, 7.0);
    }
    TWTDoubleArr2D re, im;
    uint32_t res = 5000;  // F = 1024
    int32_t count = 0;
    // Cancelled at the first report of some progress, however late it comes
    // (the worker may not have started at the first report on a busy
    // machine). The rows reported done are computed, as a tile is computed
    // whole once it is taken; no report follows the cancel.
    int calls = 0, callsAtCancel = -1, cancelledAt = -1;
    ChoiWilliamsTransform(x, re, im, 10000000, res, count, 3000, 20, [&](int32_t p, bool& cancel) {
        ++calls;
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
        if (p >= 1 && cancelledAt < 0) {
            cancelledAt = p;
            callsAtCancel = calls;
            cancel = true;
        }
    }, &pool);
    ASSERT_GE(cancelledAt, 1) << "no report of progress before the end";
    EXPECT_EQ(calls, callsAtCancel);
    EXPECT_EQ(count, 1024);
    // the rows computed come first (one worker takes the tiles in order),
    // then every other row is 0
    const auto zeroRow = [&](int t) {
        return std::all_of(re[t].begin(), re[t].end(), [](double v) { return v == 0.0; }) &&
               std::all_of(im[t].begin(), im[t].end(), [](double v) { return v == 0.0; });
    };
    int done = 0;
    while (done < 4000 && !zeroRow(done))
        ++done;
    for (int t = done; t <= 4000; ++t)
        ASSERT_TRUE(zeroRow(t)) << t << " after " << done;
    // at least the rows of the reported percentage, rounded to the nearest
    EXPECT_GE(200 * done, (2 * cancelledAt - 1) * 4000) << done << " at " << cancelledAt << "%";
    EXPECT_LT(done, 4000) << "the cancel stopped nothing";
    EXPECT_NE(re[0][10], 0.0);
}

// The first report comes before any tile is taken: a cancel asked before the
// run (its window's Cancel while the samples were read) computes nothing,
// and the rows are all 0, however the workers are scheduled.
TEST(ChoiWilliams, ACancelAtTheFirstReportComputesNothing)
{
    const auto x = RandomData(4000, 8);
    TThreadPool pool(1);
    TWTDoubleArr2D re, im;
    uint32_t res = 5000;
    int32_t count = 0;
    int calls = 0, firstPercent = -1;
    const int64_t before = TransformWorkDone();
    ChoiWilliamsTransform(x, re, im, 10000000, res, count, 3000, 20, [&](int32_t p, bool& cancel) {
        if (calls++ == 0)
            firstPercent = p;
        cancel = true;
    }, &pool);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(firstPercent, 0);
    EXPECT_EQ(TransformWorkDone(), before) << "tiles computed after the cancel";
    for (size_t t = 0; t < re.size(); ++t)
        ASSERT_TRUE(std::all_of(re[t].begin(), re[t].end(), [](double v) { return v == 0.0; })) << t;
}

TEST(ChoiWilliams, EmptyWaveformAndProgress)
{
    TWTDoubleArr2D re, im;
    uint32_t res = 10000;
    int32_t count = 0;
    int calls = 0;
    ChoiWilliamsTransform(std::span<const double>(), re, im, 10000000, res, count, 112, 20,
                          [&](int32_t, bool&) { ++calls; });
    EXPECT_EQ(count, 512);
    EXPECT_EQ(re.size(), 1u);
    EXPECT_EQ(calls, 0);

    // an exception of the callback stops the workers and reaches the caller
    const auto x = RandomData(4000, 8);
    TThreadPool pool(1);
    res = 5000;
    EXPECT_THROW(ChoiWilliamsTransform(x, re, im, 10000000, res, count, 3000, 20,
                                       [](int32_t, bool&) { throw std::runtime_error("stop"); }, &pool),
                 std::runtime_error);

    EXPECT_THROW(ChoiWilliamsTransform(x, re, im, 0, res, count, 112, 20, nullptr), ETransformError);
    EXPECT_THROW(ChoiWilliamsTransform(x, re, im, 10000000, res, count, -1, 20, nullptr), ETransformError);
    EXPECT_THROW(ChoiWilliamsTransform(x, re, im, 10000000, res, count, 112, 0, nullptr), ETransformError);
}

TEST(ChoiWilliams, Clamp)
{
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{-INFINITY, 1e51}, Case{INFINITY, 1e51}, Case{NAN, 0.0}, Case{-2e51, -1e51},
                         Case{3e60, 1e51}, Case{-1e51, -1e51}, Case{42.5, 42.5}})
        EXPECT_EQ(ChoiWilliamsClamp(c.in), c.out) << c.in;
    // overflowing sums end up finite
    std::vector<double> x(64, 1e150);  // sums near 1e302: finite, clipped
    TWTDoubleArr2D re, im;
    uint32_t res = 1000;
    int32_t count = 0;
    ChoiWilliamsTransform(x, re, im, 64000, res, count, 8, 3, nullptr);
    int clipped = 0;
    for (int t = 0; t < 64; ++t)
        for (int m = 0; m < count; ++m) {
            ASSERT_TRUE(std::isfinite(re[t][m]) && std::isfinite(im[t][m]));
            clipped += std::fabs(re[t][m]) == 1e51 ? 1 : 0;
        }
    EXPECT_GT(clipped, 0);
}
