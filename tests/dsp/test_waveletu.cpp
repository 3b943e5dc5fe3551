// Morlet transform against the closed form of a tone, a brute-force
// evaluation of the sum, worker-count independence, progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/parallel.h"
#include "dsp/waveletu.h"

namespace {

TWTDoubleArr2D Matrix(size_t rows, size_t cols, double fill = 0.0)
{
    return TWTDoubleArr2D(rows, std::vector<double>(cols, fill));
}

std::vector<double> RandomData(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 3.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = d(gen);
    return x;
}

// The sums written straight from their definition, in long double: one
// column (frequency index i) for every row.
void ReferenceColumn(const std::vector<double>& x, std::vector<long double>& re, std::vector<long double>& im, int i,
                     uint32_t size, int step, double dt)
{
    const long double pi = 3.141592653589793238462643383279502884L, w0 = 5.336L;
    const int n = static_cast<int>(x.size());
    const int m = std::min<int>(n, size), h = m / 2;
    const long double f = (long double)(i + 1) * step;
    const long double a = std::pow(pi, -0.25L) * std::sqrt(2 * pi * f / w0);
    std::vector<long double> wr(m), wi(m);
    for (int k = 0; k < m; ++k) {
        const long double tau = (k - h) * (long double)dt, arg = 2 * pi * f * tau;
        const long double g = std::exp(-arg * arg / (2 * w0 * w0));
        wr[k] = a * g * std::cos(arg);
        wi[k] = a * g * std::sin(arg);
    }
    re.assign(n, 0);
    im.assign(n, 0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k) {
            const int s = j + k - h;
            if (s < 0 || s >= n)
                continue;
            re[j] += x[s] * wr[k] * dt;
            im[j] += x[s] * wi[k] * dt;
        }
}

}  // namespace

TEST(Morlet, ToneMagnitudeAndRidge)
{
    // cos(2 pi 500 kHz t) at 10 MHz, wavelet 200 samples, grid 10 kHz:
    // |W| at 500 kHz = (1/2) pi^(-1/4) sqrt(omega0 / f1); the ridge lies in
    // the 490 kHz column because of the unit-energy factor.
    const double fs = 10e6, f1 = 500e3, dt = 1.0 / fs;
    const int n = 2000;
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = std::cos(2 * M_PI * f1 * j * dt);
    const int freqCount = 99;  // 10 kHz .. 1000 kHz
    auto re = Matrix(n, freqCount + 1), im = Matrix(n, freqCount + 1);
    MorletTransform(x, re, im, nullptr, 200, freqCount, 10000, dt);
    const int j = 1000;
    auto mag = [&](int i) { return std::hypot(re[j][i], im[j][i]); };
    const double closed = 0.5 * std::pow(M_PI, -0.25) * std::sqrt(5.336 / f1);
    EXPECT_NEAR(closed, 1.22689e-3, 1e-8);
    EXPECT_NEAR(mag(49), closed, 1e-4 * closed);
    int best = 0;
    for (int i = 0; i <= freqCount; ++i)
        if (mag(i) > mag(best))
            best = i;
    EXPECT_EQ(best, 48) << "490 kHz";
    EXPECT_NEAR(mag(48), 1.23202e-3, 1e-8);
    // the ends taper: only the overlapping terms are summed
    EXPECT_LT(std::hypot(re[0][49], im[0][49]), 0.6 * closed);
    EXPECT_LT(std::hypot(re[n - 1][49], im[n - 1][49]), 0.6 * closed);
}

TEST(Morlet, MatchesBruteForceSum)
{
    struct Case {
        int n;
        uint32_t size;
    };
    // interior and edges, wavelet longer than the data (M = N), odd sizes,
    // long wavelets
    for (const Case c : {Case{300, 64}, Case{61, 200}, Case{257, 33}, Case{9, 8}, Case{700, 300}, Case{500, 600}}) {
        const auto x = RandomData(c.n, c.n);
        const int freqCount = 10, step = 37000;
        const double dt = 1e-7;
        for (TMorletMethod method : {TMorletMethod::mmDirect, TMorletMethod::mmFFT}) {
            auto re = Matrix(c.n, freqCount + 1), im = Matrix(c.n, freqCount + 1);
            MorletTransform(x, re, im, nullptr, c.size, freqCount, step, dt, nullptr, method);
            std::vector<long double> rr, ri;
            for (int i = 0; i <= freqCount; ++i) {
                ReferenceColumn(x, rr, ri, i, c.size, step, dt);
                for (int j = 0; j < c.n; ++j) {
                    const double scale = 1e-12 * (1e-3 + std::fabs((double)rr[j]) + std::fabs((double)ri[j]));
                    ASSERT_NEAR(re[j][i], (double)rr[j], scale)
                        << "method " << int(method) << " n " << c.n << " j " << j << " i " << i;
                    ASSERT_NEAR(im[j][i], (double)ri[j], scale)
                        << "method " << int(method) << " n " << c.n << " j " << j << " i " << i;
                }
            }
        }
    }
}

TEST(Morlet, SingleSampleWavelet)
{
    const auto x = RandomData(50, 9);
    const double dt = 2e-7;
    auto re = Matrix(50, 3), im = Matrix(50, 3);
    MorletTransform(x, re, im, nullptr, 1, 2, 1000, dt);
    for (int i = 0; i <= 2; ++i) {
        const double a = std::pow(M_PI, -0.25) * std::sqrt(2 * M_PI * (i + 1) * 1000.0 / 5.336);
        for (int j = 0; j < 50; ++j) {
            EXPECT_DOUBLE_EQ(re[j][i], x[j] * a * dt);
            EXPECT_EQ(im[j][i], 0.0);
        }
    }
}

TEST(Morlet, FFTPathAgreesWithDirectSums)
{
    // Overlap-save blocks of every kind: one block longer than the data,
    // many short blocks with a last partial one, a wavelet longer than the
    // data (M = N), odd and even wavelets; a tone on noise so that the
    // table's maximum is a ridge well above the small coefficients.
    struct Case {
        int n;
        uint32_t size;
        int freqCount, step;
    };
    for (const Case c : {Case{300, 64, 10, 37000}, Case{5000, 33, 6, 150000}, Case{4100, 1000, 20, 20000},
                         Case{500, 600, 10, 37000}, Case{2049, 200, 40, 10000}, Case{64, 16, 3, 400000}}) {
        auto x = RandomData(c.n, c.n);
        for (int j = 0; j < c.n; ++j)
            x[j] += 20.0 * std::cos(2 * M_PI * 3e5 * j * 1e-7);
        auto dRe = Matrix(c.n, c.freqCount + 1), dIm = dRe, fRe = dRe, fIm = dRe;
        MorletTransform(x, dRe, dIm, nullptr, c.size, c.freqCount, c.step, 1e-7, nullptr, TMorletMethod::mmDirect);
        MorletTransform(x, fRe, fIm, nullptr, c.size, c.freqCount, c.step, 1e-7, nullptr, TMorletMethod::mmFFT);
        double peak = 0, worst = 0;
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i <= c.freqCount; ++i) {
                peak = std::max({peak, std::fabs(dRe[j][i]), std::fabs(dIm[j][i])});
                worst = std::max({worst, std::fabs(fRe[j][i] - dRe[j][i]), std::fabs(fIm[j][i] - dIm[j][i])});
            }
        EXPECT_GT(peak, 1e-4) << "n " << c.n;
        EXPECT_LE(worst, 1e-12 * peak) << "n " << c.n << " size " << c.size;
    }
}

TEST(Morlet, BitIdenticalForAnyWorkerCount)
{
    // Both ways of taking the sums, several passes (a progress callback
    // gives the last frequency a pass of its own) and several data blocks.
    const auto x = RandomData(3001, 4);
    for (TMorletMethod method : {TMorletMethod::mmDirect, TMorletMethod::mmFFT, TMorletMethod::mmAuto}) {
        for (uint32_t size : {200u, 301u}) {
            TWTDoubleArr2D refRe, refIm;
            for (int p : {1, 2, 3, 8}) {
                TThreadPool pool(p);
                auto re = Matrix(3001, 40), im = Matrix(3001, 40);
                MorletTransform(x, re, im, [](int32_t, bool&) {}, size, 39, 20000, 1e-7, &pool, method);
                if (p == 1) {
                    refRe = re;
                    refIm = im;
                    continue;
                }
                for (int j = 0; j < 3001; ++j) {
                    ASSERT_EQ(std::memcmp(re[j].data(), refRe[j].data(), 40 * sizeof(double)), 0)
                        << "method " << int(method) << " P " << p << " row " << j;
                    ASSERT_EQ(std::memcmp(im[j].data(), refIm[j].data(), 40 * sizeof(double)), 0)
                        << "method " << int(method) << " P " << p << " row " << j;
                }
            }
        }
    }
}

TEST(Morlet, EmptyMatricesAreSizedByTheCall)
{
    // A table large enough that several workers size its rows: the same
    // bits as in matrices the caller sized, and zeros where a cancel left
    // the columns unwritten.
    const int n = 20000, cols = 40;
    const auto x = RandomData(n, 5);
    for (TMorletMethod method : {TMorletMethod::mmDirect, TMorletMethod::mmFFT}) {
        TThreadPool one(1);
        auto refRe = Matrix(n, cols), refIm = Matrix(n, cols);
        MorletTransform(x, refRe, refIm, nullptr, 200, cols - 1, 20000, 1e-7, &one, method);
        for (int p : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "method " << int(method) << " P " << p);
            TThreadPool pool(p);
            TWTDoubleArr2D re, im;
            MorletTransform(x, re, im, nullptr, 200, cols - 1, 20000, 1e-7, &pool, method);
            ASSERT_EQ(re.size(), size_t(n));
            ASSERT_EQ(im.size(), size_t(n));
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(re[j].size(), size_t(cols));
                ASSERT_EQ(im[j].size(), size_t(cols));
                ASSERT_EQ(std::memcmp(re[j].data(), refRe[j].data(), cols * sizeof(double)), 0) << "row " << j;
                ASSERT_EQ(std::memcmp(im[j].data(), refIm[j].data(), cols * sizeof(double)), 0) << "row " << j;
            }
            TWTDoubleArr2D cre, cim;
            MorletTransform(x, cre, cim, [](int32_t, bool& cancel) { cancel = true; }, 200, cols - 1, 20000, 1e-7,
                            &pool, method);
            ASSERT_EQ(cre.size(), size_t(n));
            ASSERT_EQ(cim.size(), size_t(n));
            for (int j = 0; j < n; ++j)
                ASSERT_TRUE(std::ranges::all_of(cre[j], [](double v) { return v == 0.0; }) &&
                            std::ranges::all_of(cim[j], [](double v) { return v == 0.0; }))
                    << "row " << j;
        }
    }
}

TEST(CoefficientMatrix, NewMatricesAreZeroWhateverMemoryTheyTakeOver)
{
    // A heap-sized table and a mapped one, each right after a written matrix
    // of its size was freed (its block is kept for the next one): a new
    // matrix reads zero; a transform into empty matrices gives the bits of
    // one into zeroed ones, and a cancel leaves zeros.
    const size_t cols = 41;
    auto leaveUsedBlock = [&](size_t rows) {
        TWTDoubleArr2D used(rows, cols);
        std::fill(used.data(), used.data() + rows * cols, 7.0);
    };
    auto allZero = [](const TWTDoubleArr2D& m) {
        return std::all_of(m.data(), m.data() + m.size() * m.ColCount(), [](double v) { return v == 0.0; });
    };
    for (size_t rows : {size_t(1000), size_t(20000)}) {
        SCOPED_TRACE(rows);
        const auto x = RandomData(int(rows), 9);
        for (int round = 0; round < 2; ++round) {
            leaveUsedBlock(rows);
            TWTDoubleArr2D fresh;
            fresh.SetSize(rows, cols);
            ASSERT_EQ(fresh.size(), rows);
            ASSERT_EQ(fresh.ColCount(), cols);
            ASSERT_TRUE(allZero(fresh));
        }
        auto refRe = Matrix(rows, cols), refIm = Matrix(rows, cols);
        MorletTransform(x, refRe, refIm, nullptr, 200, int32_t(cols) - 1, 20000, 1e-7);
        for (bool cancel : {false, true}) {
            leaveUsedBlock(rows);
            leaveUsedBlock(rows);
            TWTDoubleArr2D re, im;
            TProgressProc progress;
            if (cancel)
                progress = [](int32_t, bool& stop) { stop = true; };
            MorletTransform(x, re, im, progress, 200, int32_t(cols) - 1, 20000, 1e-7);
            ASSERT_EQ(re.size(), rows);
            ASSERT_EQ(im.ColCount(), cols);
            if (cancel) {
                EXPECT_TRUE(allZero(re) && allZero(im));
            } else {
                EXPECT_EQ(std::memcmp(re.data(), refRe.data(), rows * cols * sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(im.data(), refIm.data(), rows * cols * sizeof(double)), 0);
            }
        }
    }
    TWTDoubleArr2D::ReleaseKept();
}

TEST(CoefficientMatrix, CopiesShapesAndRows)
{
    const TWTDoubleArr2D a{{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.ColCount(), 3u);
    EXPECT_EQ(a[1][2], 6.0);
    TWTDoubleArr2D b = a;
    EXPECT_TRUE(b == a);
    b[0][0] = 9;
    EXPECT_FALSE(b == a);
    EXPECT_EQ(a[0][0], 1.0);
    // rewritten in place when the memory suffices; a smaller shape keeps it
    const double* before = b.data();
    b.SetSizeForWrite(3, 2);
    EXPECT_EQ(b.data(), before);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2].size(), 2u);
    TWTDoubleArr2D moved = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(moved.data(), before);
    size_t rows = 0;
    for (auto row : a)
        rows += row.size() == 3;
    EXPECT_EQ(rows, 2u);
    EXPECT_THROW((TWTDoubleArr2D{{1, 2}, {3}}), std::invalid_argument);
    TWTDoubleArr2D huge;
    EXPECT_THROW(huge.SetSize(SIZE_MAX / 4, 8), std::bad_alloc);
    EXPECT_TRUE(huge.empty());
}

TEST(Morlet, ProgressAndCancel)
{
    // the same reports and the same cancel points whichever way the sums go
    const auto x = RandomData(400, 2);
    for (TMorletMethod method : {TMorletMethod::mmDirect, TMorletMethod::mmFFT}) {
        SCOPED_TRACE(int(method));
        // cancel at the first callback: every column untouched
        {
            auto re = Matrix(400, 11, 7.0), im = Matrix(400, 11, 7.0);
            int calls = 0;
            MorletTransform(x, re, im, [&](int32_t p, bool& cancel) {
                EXPECT_EQ(p, 0);
                ++calls;
                cancel = true;
            }, 100, 10, 10000, 1e-7, nullptr, method);
            EXPECT_EQ(calls, 1);
            for (auto row : re)
                for (double v : row)
                    ASSERT_EQ(v, 7.0);
            for (auto row : im)
                for (double v : row)
                    ASSERT_EQ(v, 7.0);
        }
        // an uncancelled run reports 0 first and 100 last, rising
        {
            auto re = Matrix(400, 11), im = Matrix(400, 11);
            std::vector<int32_t> seen;
            MorletTransform(x, re, im, [&](int32_t p, bool&) { seen.push_back(p); }, 100, 10, 10000, 1e-7, nullptr, method);
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen.front(), 0);
            EXPECT_EQ(seen.back(), 100);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        }
        // a cancel at the report of the last frequency leaves only its column
        {
            auto re = Matrix(400, 11, 7.0), im = Matrix(400, 11, 7.0);
            MorletTransform(x, re, im, [&](int32_t p, bool& cancel) { cancel = p == 100; }, 100, 10, 10000, 1e-7, nullptr, method);
            EXPECT_NE(re[200][9], 7.0);
            EXPECT_EQ(re[200][10], 7.0);
        }
        // FreqCount 0: one column, and the callback gets 100 before it
        {
            auto re = Matrix(400, 1, 7.0), im = Matrix(400, 1, 7.0);
            std::vector<int32_t> seen;
            MorletTransform(x, re, im, [&](int32_t p, bool&) {
                seen.push_back(p);
                EXPECT_EQ(re[200][0], 7.0);
            }, 100, 0, 10000, 1e-7, nullptr, method);
            EXPECT_EQ(seen, std::vector<int32_t>{100});
            EXPECT_NE(re[200][0], 7.0);
        }
        // no data: nothing written, the callback still runs
        {
            TWTDoubleArr2D re, im;
            int calls = 0;
            MorletTransform(std::span<const double>(), re, im, [&](int32_t, bool&) { ++calls; }, 100, 3, 10000, 1e-7, nullptr,
                           method);
            EXPECT_GE(calls, 2);
        }
    }
}

TEST(Morlet, InvalidArgumentsAreRefusedBeforeWriting)
{
    const auto x = RandomData(100, 1);
    auto re = Matrix(100, 5, 7.0), im = Matrix(100, 5, 7.0);
    for (double dt : {0.0, -1e-7, double(INFINITY), double(NAN)})
        EXPECT_THROW(MorletTransform(x, re, im, nullptr, 50, 4, 1000, dt), ETransformError);
    EXPECT_THROW(MorletTransform(x, re, im, nullptr, 50, 4, 0, 1e-7), ETransformError);
    auto shortRows = Matrix(99, 5, 7.0);
    EXPECT_THROW(MorletTransform(x, shortRows, im, nullptr, 50, 4, 1000, 1e-7), ETransformError);
    EXPECT_THROW(MorletTransform(x, re, im, nullptr, 50, 5, 1000, 1e-7), ETransformError);
    for (auto row : re)
        for (double v : row)
            ASSERT_EQ(v, 7.0);
}

TEST(Morlet, CallbackExceptionEndsTheRun)
{
    // A progress callback that throws ends the run with its exception.
    const auto x = RandomData(100, 1);
    auto re = Matrix(100, 5), im = Matrix(100, 5);
    EXPECT_THROW(MorletTransform(x, re, im, [](int32_t, bool&) { throw std::runtime_error("stop"); }, 50, 4, 1000,
                                 1e-7),
                 std::runtime_error);
}

TEST(Morlet, KeptWorkArraysGiveTheResultsOfFreshOnes)
{
    // One pool through calls of both ways and several sizes, longest first,
    // so that every call finds the arrays the one before left; each result
    // must have the bits of the same call on a pool of its own.
    struct Case {
        int n;
        uint32_t size;
        int freqCount;
        TMorletMethod method;
    };
    const Case cases[] = {{3001, 301, 30, TMorletMethod::mmFFT},   {3001, 301, 30, TMorletMethod::mmDirect},
                          {700, 200, 9, TMorletMethod::mmFFT},     {700, 61, 6, TMorletMethod::mmDirect},
                          {90, 64, 13, TMorletMethod::mmAuto},     {3001, 1000, 17, TMorletMethod::mmFFT}};
    TThreadPool kept(3);
    for (const Case& c : cases) {
        const auto x = RandomData(c.n, c.n + c.size);
        auto re = Matrix(c.n, c.freqCount + 1), im = re, freshRe = re, freshIm = re;
        MorletTransform(x, re, im, nullptr, c.size, c.freqCount, 30000, 1e-7, &kept, c.method);
        TThreadPool fresh(3);
        MorletTransform(x, freshRe, freshIm, nullptr, c.size, c.freqCount, 30000, 1e-7, &fresh, c.method);
        for (int j = 0; j < c.n; ++j) {
            ASSERT_EQ(std::memcmp(re[j].data(), freshRe[j].data(), (c.freqCount + 1) * sizeof(double)), 0)
                << "n " << c.n << " size " << c.size << " row " << j;
            ASSERT_EQ(std::memcmp(im[j].data(), freshIm[j].data(), (c.freqCount + 1) * sizeof(double)), 0)
                << "n " << c.n << " size " << c.size << " row " << j;
        }
    }
    EXPECT_GT(kept.KeptScratchBytes(), 0u);
    kept.ReleaseScratch();
    EXPECT_EQ(kept.KeptScratchBytes(), 0u);
}
