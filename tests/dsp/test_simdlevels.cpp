// The vector kernels of every instruction set the processor offers give the
// same bits as the generic ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/choiwilliamsu.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "dsp/waveletu.h"

namespace {

struct TResults {
    std::vector<std::vector<double>> fftRe, fftIm;
    TWTDoubleArr2D wtRe, wtIm, cwRe, cwIm;
};

// Everything here is computed at whatever SIMD level is set when it is called, so the caller sets
// the level first.
TResults RunAll()
{
    // A fresh generator with a fixed seed gives each call the same inputs, so two results can
    // differ only through the level.
    std::mt19937 gen(21);
    std::normal_distribution<double> d(0.0, 1.0);
    TResults r;
    // Doubling from 1 to 262144 (2^18) covers 19 lengths.
    for (int n = 1; n <= 262144; n *= 2) {
        std::vector<double> re(n), im(n);
        for (int i = 0; i < n; ++i) {
            re[i] = d(gen);
            im[i] = d(gen);
        }
        // Works in place: re and im hold the spectrum afterwards, and that is what gets stored.
        ComplexFFT(re.data(), im.data(), 1, n);
        r.fftRe.push_back(re);
        r.fftIm.push_back(im);
    }
    std::vector<double> x(600);
    for (auto& v : x)
        v = d(gen);
    TThreadPool pool(2);
    // Twenty columns for two runs: frequency count 9 fills columns 0 to 9 here, and the second run
    // is copied into 10 to 19.
    r.wtRe.SetSize(600, 20);
    r.wtIm = r.wtRe;
    MorletTransform(x, r.wtRe, r.wtIm, nullptr, 61, 9, 31000, 1e-7, &pool, TMorletMethod::mmDirect);
    // a longer wavelet, by fast convolution
    TWTDoubleArr2D longRe(600, std::vector<double>(10)), longIm = longRe;
    MorletTransform(x, longRe, longIm, nullptr, 300, 9, 31000, 1e-7, &pool, TMorletMethod::mmFFT);
    for (int j = 0; j < 600; ++j)
        for (int i = 0; i < 10; ++i) {
            r.wtRe[j][10 + i] = longRe[j][i];
            r.wtIm[j][10 + i] = longIm[j][i];
        }
    uint32_t res = 20000;
    int32_t count = 0;
    ChoiWilliamsTransform(x, r.cwRe, r.cwIm, 10000000, res, count, 40, 20, nullptr, &pool);
    return r;
}

// memcmp is stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match. Row lengths
// are compared first, so it never reads past a shorter row.
template <class TMatrix>
bool SameBits(const TMatrix& a, const TMatrix& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(double)) != 0)
            return false;
    return true;
}

}  // namespace

TEST(SimdLevels, EveryLevelGivesTheSameBits)
{
    SetSimdLevel(TSimdLevel::slGeneric);
    ASSERT_EQ(SimdLevel(), TSimdLevel::slGeneric);
    const TResults ref = RunAll();
    // With a maximum level of 0 the loop is skipped and nothing is compared.
    for (int l = 1; l <= static_cast<int>(MaxSimdLevel()); ++l) {
        SetSimdLevel(static_cast<TSimdLevel>(l));
        const TResults r = RunAll();
        EXPECT_TRUE(SameBits(r.fftRe, ref.fftRe) && SameBits(r.fftIm, ref.fftIm)) << "FFT, level " << l;
        EXPECT_TRUE(SameBits(r.wtRe, ref.wtRe) && SameBits(r.wtIm, ref.wtIm)) << "Morlet, level " << l;
        EXPECT_TRUE(SameBits(r.cwRe, ref.cwRe) && SameBits(r.cwIm, ref.cwIm)) << "Choi-Williams, level " << l;
    }
    SetSimdLevel(MaxSimdLevel());
    EXPECT_EQ(SimdLevel(), MaxSimdLevel());
}
