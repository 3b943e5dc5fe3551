// FFTs, windows, spectra and the sinc interpolator against independent
// references: a direct DFT in long double, the closed window formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "base/exceptions.h"
#include "dsp/fft.h"
#include "dsp/fftclass.h"

namespace {

using cld = std::complex<long double>;
// M_PI is only a double; its rounding error would enter the reference roots at about the size of
// the errors the double test measures.
const long double kPiL = 3.141592653589793238462643383279502884L;

// X[k] = sum x[j] e^(sign 2 pi i jk/n), scaled by 1/n when asked; the
// roots of unity are taken from a table of n entries in long double.
struct DirectDft {
    // Entry m holds e^(2 pi i m/n). The table fits one length only: Bin takes n from the signal,
    // so x must have exactly as many points as the table.
    explicit DirectDft(int64_t n) : roots(n)
    {
        for (int64_t m = 0; m < n; ++m) {
            // The product is already long double when n divides it, so m / n never becomes an
            // integer division.
            const long double a = 2.0L * kPiL * m / n;
            roots[m] = cld(std::cos(a), std::sin(a));
        }
    }
    cld Bin(const std::vector<cld>& x, int64_t k, int sign, bool scale) const
    {
        const int64_t n = static_cast<int64_t>(x.size());
        cld sum = 0;
        for (int64_t j = 0; j < n; ++j) {
            // The roots repeat after n steps, so jk is reduced modulo n instead of computing a
            // cosine of a large angle: n = 8, j = 3, k = 5 gives 15 % 8 = 7. The product needs 64
            // bits, as at 524288 points it reaches about 2.7e11. k must not be negative, or the
            // index would be too.
            const cld r = roots[(j * k) % n];
            sum += x[j] * (sign > 0 ? r : std::conj(r));
        }
        return scale ? sum / static_cast<long double>(n) : sum;
    }
    std::vector<cld> roots;
};

// The values are drawn as doubles and then widened, so casting them back to double loses nothing,
// while casting to float does round. A fixed seed gives the same signal on every run.
std::vector<cld> RandomSignal(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<cld> x(n);
    for (auto& v : x)
        v = cld(d(gen), d(gen));
    return x;
}

// Euclidean length of the signal. The tolerances are proportional to it because the rounding error
// of a bin grows with the size of the input, not with the size of that bin.
long double Norm2(const std::vector<cld>& x)
{
    long double s = 0;
    for (auto& v : x)
        s += std::norm(v);
    return std::sqrt(s);
}

// Bins to check: all of them up to 4096 points, 48 spread ones up to 65536,
// 12 above (a wrong transform spoils nearly every bin).
std::vector<int64_t> BinsToCheck(int n)
{
    // A direct bin costs n steps, so checking all of them costs n squared, about 17 million at
    // 4096 points. That is why longer transforms are sampled.
    std::vector<int64_t> bins;
    if (n <= 4096) {
        for (int k = 0; k < n; ++k)
            bins.push_back(k);
    } else {
        // Seeding with n makes the choice repeatable, so a failing bin fails again on the next
        // run. Drawn bins may repeat.
        std::mt19937 gen(n);
        // Constant, lowest, Nyquist and last bin are always among those checked; with 44 or 8
        // drawn ones they make up the 48 or 12.
        bins = {0, 1, n / 2, n - 1};
        for (int i = 0, spread = n <= 65536 ? 44 : 8; i < spread; ++i)
            bins.push_back(gen() % n);
    }
    return bins;
}

}  // namespace

TEST(FFT, DoubleAgainstDirectDftAllDirections)
{
    // Up to 512 points one radix-2 sweep, from 1024 to 2^18 two passes of
    // column transforms, above that the radix-2 sweep again: every size of
    // each, both directions.
    for (int n = 1; n <= 524288; n *= 2) {
        const auto x = RandomSignal(n, 17 + n);
        // One table serves both directions, since Bin conjugates the roots for the negative
        // exponent.
        const DirectDft dft(n);
        for (int dir : {1, 0}) {
            std::vector<double> re(n), im(n);
            for (int i = 0; i < n; ++i) {
                re[i] = static_cast<double>(x[i].real());
                im[i] = static_cast<double>(x[i].imag());
            }
            // The transform works in place, so re and im are refilled from x for each direction
            // and the reference is computed from x.
            ComplexFFT(re.data(), im.data(), dir, n);
            const long double scale = dir == 1 ? 1.0L : 1.0L / n;
            // The + 1 keeps the bound above zero at n = 1, where the logarithm is 0. At n = 1024
            // the factor before the norm is 4 x 11 x 2.2e-16, about 9.7e-15. The inverse is
            // divided by n, so its permitted error shrinks likewise.
            const long double tol = 4.0L * (std::log2((long double)n) + 1) * 2.2e-16L * Norm2(x) * scale;
            for (int64_t k : BinsToCheck(n)) {
                // Here dir 1 is the negative exponent without scaling and dir 0 the positive one
                // with 1/n.
                const cld ref = dft.Bin(x, k, dir == 1 ? -1 : 1, dir != 1);
                const long double err = std::abs(cld(re[k], im[k]) - ref);
                ASSERT_LE(err, tol) << "n=" << n << " dir=" << dir << " bin=" << k;
            }
        }
    }
}

TEST(FFT, SingleAgainstDirectDftUpTo65536)
{
    // A float recurrence of the twiddles fails from 8192 points on; the
    // tolerance grows only with log2(n).
    for (int n = 1; n <= 65536; n *= 2) {
        const auto x = RandomSignal(n, 5 + n);
        const DirectDft dft(n);
        // Both -1 and 0 must select the scaled transform.
        for (int dir : {1, -1, 0}) {
            std::vector<float> re(n), im(n);
            std::vector<cld> xf(n);
            for (int i = 0; i < n; ++i) {
                re[i] = static_cast<float>(x[i].real());
                im[i] = static_cast<float>(x[i].imag());
                // The reference starts from the values after rounding to float; otherwise the
                // rounding of the input would be counted as an error of the transform.
                xf[i] = cld(re[i], im[i]);
            }
            ComplexFFTSingle(re.data(), im.data(), dir, n);
            const bool scaled = dir <= 0;
            const long double scale = scaled ? 1.0L / n : 1.0L;
            const long double tol = 2.0L * (std::log2((long double)n) + 1) * 1.2e-7L * Norm2(xf) * scale;
            for (int64_t k : BinsToCheck(n)) {
                // dir = 1: positive exponent; dir <= 0: negative with 1/n.
                const cld ref = dft.Bin(xf, k, dir == 1 ? 1 : -1, scaled);
                const long double err = std::abs(cld(re[k], im[k]) - ref);
                ASSERT_LE(err, tol) << "n=" << n << " dir=" << dir << " bin=" << k;
            }
        }
    }
}

// An impulse at index 1 transforms to e^(+-2 pi i k/16), so the sign of the imaginary part reveals
// the exponent; at index 0 every bin would be 1 and hide it. At k = 4 the double version must give
// -i and the single one +i.
TEST(FFT, ShiftedImpulsePinsSignAndRoundTripRestores)
{
    const int n = 16;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    re[1] = 1.0;
    ComplexFFT(re.data(), im.data(), 1, n);
    std::vector<float> fr(n, 0.0f), fi(n, 0.0f);
    fr[1] = 1.0f;
    ComplexFFTSingle(fr.data(), fi.data(), 1, n);
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * M_PI * k / n;
        EXPECT_NEAR(re[k], std::cos(a), 1e-15);
        EXPECT_NEAR(im[k], -std::sin(a), 1e-15) << "double FFT, dir 1: negative exponent";
        EXPECT_NEAR(fr[k], std::cos(a), 1e-6);
        EXPECT_NEAR(fi[k], std::sin(a), 1e-6) << "single FFT, dir 1: positive exponent";
    }

    const auto x = RandomSignal(1024, 3);
    std::vector<double> r(1024), i(1024);
    for (int j = 0; j < 1024; ++j) {
        r[j] = (double)x[j].real();
        i[j] = (double)x[j].imag();
    }
    ComplexFFT(r.data(), i.data(), 1, 1024);
    // Direction 0 includes the factor 1/n, so the pair restores the input without a further
    // division.
    ComplexFFT(r.data(), i.data(), 0, 1024);
    for (int j = 0; j < 1024; ++j) {
        EXPECT_NEAR(r[j], (double)x[j].real(), 1e-14);
        EXPECT_NEAR(i[j], (double)x[j].imag(), 1e-14);
    }
}

TEST(FFT, RejectsLengthsThatAreNotPowersOfTwo)
{
    // The buffers hold 12 values, the largest length tried, so each positive length passed really
    // fits them and only its value is at fault.
    std::vector<double> re(12), im(12);
    std::vector<float> fr(12), fi(12);
    for (int n : {0, -4, 3, 12}) {
        EXPECT_THROW(ComplexFFT(re.data(), im.data(), 1, n), EInvalidOperation) << n;
        EXPECT_THROW(ComplexFFTSingle(fr.data(), fi.data(), 1, n), EInvalidOperation) << n;
    }
}

TEST(FFT, SpectrumScaling)
{
    // constant 1: bin 0 = 1, the rest 0
    std::vector<float> re(8, 1.0f), im(8, 0.0f);
    SpectrumFFT(re.data(), im.data(), 8);
    EXPECT_FLOAT_EQ(std::hypot(re[0], im[0]), 1.0f);
    for (int b = 1; b <= 4; ++b)
        EXPECT_NEAR(std::hypot(re[b], im[b]), 0.0f, 1e-7f);

    // a tone on an exact bin and a Nyquist cosine give their amplitudes
    const int n = 256;
    // An inner bin collects amp x n/2, the Nyquist bin amp x n: 2.5 x 128 = 320 and 0.75 x 256 =
    // 192. Returning the amplitude in both therefore takes 2/n inside and 1/n at Nyquist. The
    // phase of 0.3 is left out at Nyquist, where it would only shrink the samples by cos(0.3).
    for (auto [bin, amp] : {std::pair{10, 2.5f}, std::pair{n / 2, 0.75f}, std::pair{1, 1.0f}}) {
        std::vector<float> r(n), i(n, 0.0f);
        for (int j = 0; j < n; ++j)
            r[j] = amp * static_cast<float>(std::cos(2.0 * M_PI * bin * j / n + 0.3 * (bin != n / 2)));
        SpectrumFFT(r.data(), i.data(), n);
        EXPECT_NEAR(std::hypot(r[bin], i[bin]), amp, 2e-6 * amp) << bin;
        // Parseval on the remaining bins: nothing leaks
        double rest = 0;
        // Only bins 0 to n/2 are summed, which is the whole spectrum of a real signal.
        for (int b = 0; b <= n / 2; ++b)
            if (b != bin)
                rest += double(r[b]) * r[b] + double(i[b]) * i[b];
        EXPECT_LT(rest, 1e-10);
    }
}

TEST(FFTWindow, ClosedFormsSymmetryAndLengthOne)
{
    struct Case {
        TFFTWindowType t;
        // Lambdas without captures convert to this plain function pointer.
        double (*w)(int i, int N);
    };
    const Case cases[] = {
        {TFFTWindowType::wtRect, [](int, int) { return 1.0; }},
        {TFFTWindowType::wtHamming, [](int i, int N) { return 0.54 - 0.46 * std::cos(2 * M_PI * i / (N - 1)); }},
        {TFFTWindowType::wtHanning, [](int i, int N) { return 0.5 * (1 - std::cos(2 * M_PI * i / (N - 1))); }},
        {TFFTWindowType::wtBartlett,
         [](int i, int N) { return 1.0 - std::fabs((i - (N - 1) / 2.0) / ((N - 1) / 2.0)); }},
        {TFFTWindowType::wtWelch,
         [](int i, int N) { return 1.0 - std::pow((i - (N - 1) / 2.0) / ((N + 1) / 2.0), 2); }},
        {TFFTWindowType::wtBlackman,
         [](int i, int N) {
             return 0.42 - 0.5 * std::cos(2 * M_PI * i / (N - 1)) + 0.08 * std::cos(4 * M_PI * i / (N - 1));
         }},
    };
    for (const auto& c : cases) {
        // The lengths start at 2 because several formulas divide by N - 1; length one is tested
        // separately below.
        for (int N : {2, 5, 64, 101}) {
            TFFTWindow w;
            ASSERT_TRUE(w.BuildWindow(c.t, N));
            ASSERT_EQ(w.Samples(), N);
            EXPECT_EQ(w.DataSize(), 4u * N);
            for (int i = 0; i < N; ++i) {
                EXPECT_NEAR(w.Data()[i], c.w(i, N), 1e-6) << FFTWindowName(c.t).toStdString() << " N=" << N;
                // Symmetry must hold bit for bit, although the formula itself is only met within
                // 1e-6.
                EXPECT_EQ(w.Data()[i], w.Data()[N - 1 - i]);
            }
        }
        TFFTWindow one;
        ASSERT_TRUE(one.BuildWindow(c.t, 1));
        EXPECT_EQ(one.Data()[0], 1.0f) << FFTWindowName(c.t).toStdString();
    }
    // The Hanning window of odd length peaks at exactly 1.
    TFFTWindow h;
    h.BuildWindow(TFFTWindowType::wtHanning, 101);
    EXPECT_EQ(h.Data()[50], 1.0f);
    TFFTWindow bad;
    // A negative length is reported by the return value, not by an exception.
    EXPECT_FALSE(bad.BuildWindow(TFFTWindowType::wtHamming, -1));
}

TEST(FFTWindow, BartlettAndTrapezeTables)
{
    // The weights are copied out because the window object ends with the lambda.
    auto weights = [](TFFTWindowType t, int N) {
        TFFTWindow w;
        w.BuildWindow(t, N);
        return std::vector<float>(w.Data(), w.Data() + N);
    };
    EXPECT_EQ(weights(TFFTWindowType::wtBartlett, 5), (std::vector<float>{0, 0.5f, 1, 0.5f, 0}));
    // With an even length no sample falls on the peak: at i = 1 the distance from the centre 1.5
    // is 0.5, and 1 - 0.5/1.5 = 2/3.
    EXPECT_EQ(weights(TFFTWindowType::wtBartlett, 4), (std::vector<float>{0, float(2.0 / 3), float(2.0 / 3), 0}));
    // The ramp length a is a tenth of the window, and the ramp runs 1/a, 2/a up to 1, so the ends
    // are not zero.
    const auto t30 = weights(TFFTWindowType::wtTrapeze, 30);  // a = 3
    const float third = float(1.0 / 3), twoThirds = float(2.0 / 3);
    EXPECT_EQ(t30[0], third);
    EXPECT_EQ(t30[1], twoThirds);
    EXPECT_EQ(t30[2], 1.0f);
    EXPECT_EQ(t30[27], 1.0f);
    EXPECT_EQ(t30[28], twoThirds);
    EXPECT_EQ(t30[29], third);
    // Rounding 2.5 up to 3 would give 1/3 at the ends instead of 1/2.
    const auto t25 = weights(TFFTWindowType::wtTrapeze, 25);  // 2.5 rounds to 2
    EXPECT_EQ(t25[0], 0.5f);
    EXPECT_EQ(t25[1], 1.0f);
    EXPECT_EQ(t25[24], 0.5f);
    // A tenth of 4 rounds to 0: there is no ramp, and nothing may be divided by a.
    const auto t4 = weights(TFFTWindowType::wtTrapeze, 4);  // a = 0
    EXPECT_EQ(t4, (std::vector<float>{1, 1, 1, 1}));
}

TEST(FFTClass, SetupSizesAndZeroExtension)
{
    TFFTClass f;
    f.Setup(1000, 0, TFFTScale::tfft_Lin, 1000, TFFTWindowType::wtRect);
    // An FFT length of 0 asks for the next power of two that holds the samples.
    EXPECT_EQ(f.FFTSamples(), 1024);
    std::vector<float> lin = {1.0f, 2.0f};
    f.ApplyZeroExtensionCorrection(std::span<float>(lin), 2);
    // Linear values are multiplied by 1024/1000, the ratio of the padded to the real length.
    EXPECT_FLOAT_EQ(lin[0], 1.024f);
    EXPECT_FLOAT_EQ(lin[1], 2.048f);
    f.SetScale(TFFTScale::tfft_dB);
    std::vector<double> db = {-20.0};
    f.ApplyZeroExtensionCorrection(std::span<double>(db), 1);
    EXPECT_NEAR(db[0], -20.0 + 0.10300, 1e-5);

    f.Setup(1000, 4096, TFFTScale::tfft_Lin, 1000, TFFTWindowType::wtHanning);
    EXPECT_EQ(f.FFTSamples(), 4096);
    f.Setup(0, 0, TFFTScale::tfft_Lin, 0, TFFTWindowType::wtRect);
    // Even with no samples the length is a power of two, the smallest one.
    EXPECT_EQ(f.FFTSamples(), 1);
    EXPECT_THROW(f.Setup(-1, 0, TFFTScale::tfft_Lin, 16, TFFTWindowType::wtRect), EInvalidOperation);
}

TEST(FFTClass, ToneLevelsInEveryScale)
{
    // A tone of amplitude a on bin 32 of 1024: 20 log10(a) dB with the
    // rectangle, 20 log10(a/2) with the Hanning window (coherent gain 0.5);
    // silence gives the -200 dB floor.
    const int n = 1024, bin = 32;
    const float a = 3.0f;
    std::vector<int16_t> samples(n);
    for (int j = 0; j < n; ++j)
        samples[j] = static_cast<int16_t>(std::lround(1000.0 * std::sin(2 * M_PI * bin * j / n)));
    for (auto [wt, gain] : {std::pair{TFFTWindowType::wtRect, 1.0}, std::pair{TFFTWindowType::wtHanning, 0.5}}) {
        TFFTClass f;
        f.Setup(n, n, TFFTScale::tfft_dB, n, wt);
        // The integers peak at 1000, so the factor a/1000 restores amplitude 3. Their rounding to
        // whole numbers is covered by the 0.01 dB allowed below.
        f.SetDataSmallIntFactorOffset(samples, 0.0f, a / 1000.0f);
        // The order matters: the segment is taken from the source, the window is then applied to
        // it, and the transform comes last.
        f.SetDataSegment(1);
        f.CalculateWindow();
        std::vector<float> out(n / 2 + 1);
        f.CalculateFFTSingleEx(out, 1, n / 2 + 1);
        // The rectangle must give 20 log10(3) = 9.54 dB, the Hanning window 20 log10(1.5) = 3.52
        // dB.
        EXPECT_NEAR(out[bin], 20 * std::log10(a * gain), 0.01);
    }
    TFFTClass f;
    // No source data follows this Setup, so the segment is silent and the logarithm of zero has to
    // end at the floor.
    f.Setup(64, 64, TFFTScale::tfft_dB, 64, TFFTWindowType::wtRect);
    f.SetDataSegment(1);
    std::vector<double> out(33);
    f.CalculateFFTDoubleEx(out, 1, 33);
    EXPECT_EQ(out[5], -200.0);
    EXPECT_THROW(f.CalculateFFTDoubleEx(out, 1, 65), EInvalidOperation);
    std::vector<double> tooShort(3);
    EXPECT_THROW(f.CalculateFFTDoubleEx(tooShort, 1, 33), EInvalidOperation);

    // the fourth-root scale is the square root of the amplitude
    f.SetScale(TFFTScale::tfft_sqrt4);
    std::vector<float> src(64, 4.0f);
    f.SetDataSingle(src);
    // New source data reaches the transform only once a segment is taken from it again.
    f.SetDataSegment(1);
    std::vector<float> r(1);
    f.CalculateFFTSingleEx(r, 1, 1);
    EXPECT_FLOAT_EQ(r[0], 2.0f);
}

TEST(FFTClass, SegmentsNormalisationAndOffsets)
{
    TFFTClass f;
    // Ten source samples with a window of 4; segments overlap by half a window.
    f.Setup(10, 0, TFFTScale::tfft_Lin, 4, TFFTWindowType::wtRect);
    std::vector<float> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.SetDataSingle(src);
    f.SetDataSegment(2);  // from 1 x (4 div 2) = 2 on
    EXPECT_EQ(std::vector<float>(f.DataReal(), f.DataReal() + 4), (std::vector<float>{3, 4, 5, 6}));
    f.SetDataSegment(5);  // from 8: two values left, the rest stays 0
    EXPECT_EQ(std::vector<float>(f.DataReal(), f.DataReal() + 4), (std::vector<float>{9, 10, 0, 0}));
    // A segment wholly past the end gives zeros and does not throw.
    f.SetDataSegment(100);
    EXPECT_EQ(std::vector<float>(f.DataReal(), f.DataReal() + 4), (std::vector<float>{0, 0, 0, 0}));
    float mn, mx;
    f.SetDataSegment(1);
    // The extremes belong to the current segment, hence 4 and not the 10 found in the source.
    f.GetMaximaReal(mn, mx);
    EXPECT_EQ(mn, 1.0f);
    EXPECT_EQ(mx, 4.0f);

    f.RemoveSourceOffset();
    // The offset is the mean of the whole source, 5.5, and not that of the current segment.
    EXPECT_FLOAT_EQ(f.SourceData()[0], -4.5f);
    const double e = 2 * (0.25 + 2.25 + 6.25 + 12.25 + 20.25);  // sum of squares
    // The return value is the level before normalisation: the squares add up to 82.5, so the RMS
    // is sqrt(8.25) and the level about 9.16 dB. Afterwards the RMS is 1, which makes the ten
    // squares add up to 10.
    EXPECT_NEAR(f.NormalizeTimeSignal(TNormalizeBy::nbTrueRMS), 20 * std::log10(std::sqrt(e / 10)), 1e-6);
    double sq = 0;
    for (int i = 0; i < 10; ++i)
        sq += double(f.SourceData()[i]) * f.SourceData()[i];
    EXPECT_NEAR(sq, 10.0, 1e-5);

    std::vector<float> zeros(10, 0.0f);
    f.SetDataSingle(zeros);
    // Silence has no energy to divide by, so the data stays as it is and 0 is returned.
    EXPECT_EQ(f.NormalizeTimeSignal(TNormalizeBy::nbEnergy), 0.0);
    EXPECT_EQ(f.SourceData()[0], 0.0f);
    std::vector<float> shortSrc(3);
    EXPECT_THROW(f.SetDataSingle(shortSrc), EInvalidOperation);
}

TEST(Sinc, CoarseGridIsExactAndToneIsReproduced)
{
    const int count = 200;
    std::vector<float> in(count);
    for (int i = 0; i < count; ++i)
        in[i] = static_cast<float>(std::sin(2 * M_PI * 0.05 * i + 0.2));
    for (int factor : {1, 2, 3, 7}) {
        // The filler 99 lies outside the range of the tone, so a grid point left unwritten fails
        // the comparison.
        std::vector<float> out(count * factor, 99.0f);
        SincInterpolate(in.data(), out.data(), count, 16, factor);
        // Equality can be exact because the kernel is 1 at its centre and 0 at every other whole
        // sample.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i * factor], in[i]) << "factor " << factor << " i " << i;
        if (factor == 3) {  // between the samples, away from the ends
            // Input positions 60 to 140 lie farther from both ends than the half width of 16, so
            // the kernel never runs out of samples. The 0.03 allows for cutting the sinc off.
            for (int o = 60 * 3; o < 140 * 3; ++o)
                EXPECT_NEAR(out[o], std::sin(2 * M_PI * 0.05 * o / 3.0 + 0.2), 0.03) << o;
        }
    }
}

TEST(Sinc, KernelBeyondSixteenBits)
{
    // half width 328 x factor 100 = 32800 taps, beyond a 16-bit length
    const int count = 328, factor = 100;
    std::vector<float> in(count);
    for (int i = 0; i < count; ++i)
        in[i] = static_cast<float>((i % 7) - 3);
    std::vector<float> out(count * factor);
    // The half width equals the sample count, so the kernel overhangs the input at every output
    // and must be clipped there.
    SincInterpolate(in.data(), out.data(), count, 328, factor);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(out[i * factor], in[i]);
    EXPECT_THROW(SincInterpolate(in.data(), out.data(), count, 8, 0), EInvalidOperation);
    std::vector<float> table(5);
    SincKernel(table.data(), 5, 2);
    EXPECT_EQ(table[0], 1.0f);
    // The zero must be exact: sin(M_PI) in double is slightly off zero and would spoil the exact
    // grid points tested above. Entry 0 likewise needs the limit 1 in place of 0/0.
    EXPECT_EQ(table[2], 0.0f);
    EXPECT_FLOAT_EQ(table[1], float(std::sin(M_PI / 2) / (M_PI / 2)));
}
