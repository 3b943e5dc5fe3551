#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "base/fileclas.h"
#include "dsp/fftclass_filter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Tone(int n, double freq, double rate, double amp = 1)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(amp * std::sin(2 * kPi * freq * i / rate));
    return v;
}

double Rms(const std::vector<float>& v, int from, int to)
{
    double s = 0;
    for (int i = from; i < to; ++i)
        s += double(v[size_t(i)]) * v[size_t(i)];
    return std::sqrt(s / (to - from));
}

TEST(DigitalFilter, LengthsAndCornerSnapping)
{
    TDigitalFilter f;
    f.Setup(1000, 2000000, dfLowPass, 0, 100000, 80);
    EXPECT_EQ(f.Samples(), 2048);
    EXPECT_EQ(f.HiFreqIndex(), 103);
    EXPECT_EQ(f.HiFreq(), 99609);
    f.Setup(1024, 2000000, dfLowPass, 0, 100000, 80);
    EXPECT_EQ(f.Samples(), 2048);
    // Ties to even: 1 MHz over 64 bins is 15625 Hz per bin; 7812.5 Hz is
    // half a bin: round(0.5) = 0, so bin 1.
    f.Setup(32, 1000000, dfLowPass, 0, 7812, 80);
    EXPECT_EQ(f.HiFreqIndex(), 1);
    EXPECT_EQ(f.IndexToFreq(2), 15625);
    TDigitalFilter copy;
    copy.Assign(f);
    EXPECT_EQ(copy.Samples(), 128);  // the source's length, doubled again
    EXPECT_EQ(copy.HiFreq(), f.HiFreq());
}

// Corner frequencies below 0 Hz (a damaged settings file, a typing slip)
// are the 0 Hz bin: the gain curves then equal those of corners at 0 Hz.
TEST(DigitalFilter, NegativeCornersSnapToTheFirstBin)
{
    for (TDigitalFilters kind : {dfLowPass, dfHighPass, dfBandPass, dfBandReject}) {
        TDigitalFilter neg, zero;
        neg.Setup(1000, 1000000, kind, -300000, -50000, 80);
        zero.Setup(1000, 1000000, kind, 0, 0, 80);
        EXPECT_EQ(neg.LoFreqIndex(), 1) << kind;
        EXPECT_EQ(neg.HiFreqIndex(), 1) << kind;
        EXPECT_EQ(neg.LoFreq(), 0) << kind;
        EXPECT_EQ(neg.HiFreq(), 0) << kind;
        std::vector<float> a = Tone(1000, 20000, 1e6), b = a;
        neg.CalculateFilter(a.data(), 1000);
        zero.CalculateFilter(b.data(), 1000);
        EXPECT_EQ(neg.FilterReal(), zero.FilterReal()) << kind;
        EXPECT_EQ(a, b) << kind;
    }
    EXPECT_EQ(TDigitalFilter().FreqToIndex(-5), 1);   // no rate: bin 1 as before
}

TEST(DigitalFilter, GainCurvesFollowTheSlope)
{
    const int n = 2048;
    auto gainAt = [&](const TDigitalFilter& f, int bin) {
        EXPECT_EQ(f.FilterReal()[size_t(bin - 1)], f.FilterReal()[size_t(n - (bin - 1))]);  // mirror
        return double(f.FilterReal()[size_t(bin - 1)]);
    };
    const double hz = 2e6 / n;
    TDigitalFilter lp;
    lp.Setup(1024, 2000000, dfLowPass, 0, int(102 * hz), 80);  // corner bin 103
    std::vector<float> dummy(16);
    lp.CalculateFilter(dummy.data(), 16);
    EXPECT_EQ(gainAt(lp, 1), 1);
    EXPECT_EQ(gainAt(lp, 103), 1);
    EXPECT_NEAR(gainAt(lp, 206), 1e-4, 1e-9);
    EXPECT_NEAR(gainAt(lp, 150), std::pow(10, -4 * std::log2(150.0 / 103)), 1e-7);
    EXPECT_EQ(lp.FilterReal()[size_t(n / 2)], 0);  // the Nyquist bin is no pass band

    TDigitalFilter bp;
    bp.Setup(1024, 2000000, dfBandPass, int(49 * hz), int(99 * hz), 80);  // bins 50..100
    bp.CalculateFilter(dummy.data(), 16);
    EXPECT_EQ(gainAt(bp, 75), 1);
    EXPECT_NEAR(gainAt(bp, 25), 1e-4, 1e-9);
    EXPECT_NEAR(gainAt(bp, 200), 1e-4, 1e-9);
    // The upper roll-off ends below the Nyquist bin, which keeps the pass
    // gain that the high-pass shape gave it.
    EXPECT_EQ(bp.FilterReal()[size_t(n / 2)], 1);

    TDigitalFilter br;
    br.Setup(1024, 2000000, dfBandReject, int(49 * hz), int(99 * hz), 80);
    br.CalculateFilter(dummy.data(), 16);
    EXPECT_EQ(gainAt(br, 50), 1);
    EXPECT_EQ(gainAt(br, 100), 1);
    const double lo = std::pow(10, -4 * std::log2(75.0 / 50)), hi = std::pow(10, -4 * std::log2(100.0 / 75));
    EXPECT_NEAR(gainAt(br, 75), std::max(lo, hi), 1e-7);
    EXPECT_EQ(br.FilterReal()[size_t(n / 2)], 1);

    TDigitalFilter hp;
    hp.Setup(1024, 2000000, dfHighPass, int(99 * hz), 0, 40);
    hp.CalculateFilter(dummy.data(), 16);
    EXPECT_NEAR(gainAt(hp, 50), 1e-2, 1e-8);
    EXPECT_EQ(gainAt(hp, 500), 1);
    EXPECT_EQ(hp.FilterReal(), hp.FilterImag());
}

TEST(DigitalFilter, FilteringTonesAndTheIdentity)
{
    const double rate = 1e6;
    std::vector<float> noise(1000);
    uint32_t seed = 7;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int(seed >> 16) % 2001 - 1000) / 1000.0f;
    }
    std::vector<float> same = noise;
    TDigitalFilter none;
    none.Setup(1000, int(rate), dfNone, 0, 0, 80);
    none.CalculateFilter(same.data(), 1000);
    for (size_t i = 0; i < same.size(); ++i)
        ASSERT_NEAR(same[i], noise[i], 1e-5);

    TDigitalFilter lp;
    lp.Setup(1000, int(rate), dfLowPass, 0, 50000, 80);
    std::vector<float> pass = Tone(1000, 20000, rate), stop = Tone(1000, 200000, rate);
    lp.CalculateFilter(pass.data(), 1000);
    lp.CalculateFilter(stop.data(), 1000);
    EXPECT_NEAR(Rms(pass, 200, 800), std::sqrt(0.5), 0.01);
    EXPECT_LT(Rms(stop, 200, 800), std::sqrt(0.5) * 1e-3);

    // No sample rate (a damaged file): the data stays as it is.
    TDigitalFilter zero;
    zero.Setup(1000, 0, dfLowPass, 0, 50000, 80);
    std::vector<float> kept = noise;
    zero.CalculateFilter(kept.data(), 1000);
    EXPECT_EQ(kept, noise);
    // A range beyond the filter's length is refused as well.
    lp.CalculateFilter(kept.data(), 5000);
    EXPECT_EQ(kept, noise);
}

TEST(DigitalFilter, ImpulseResponseIsRealAndSymmetric)
{
    TDigitalFilter bp;
    bp.Setup(256, 1000000, dfBandPass, 50000, 150000, 40);
    bp.FilterToTime();
    const int n = bp.Samples(), h = n / 2;
    double peak = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(bp.DataImag()[size_t(i)], 0, 1e-4);
        peak = std::max(peak, double(std::fabs(bp.DataReal()[size_t(i)])));
    }
    EXPECT_GT(peak, 1);
    for (int k = 1; k < h; ++k)
        EXPECT_NEAR(bp.DataReal()[size_t(h + k)], bp.DataReal()[size_t(h - k)], peak * 1e-5) << k;
}

TEST(GaussCorrelator, KernelLayout)
{
    TGaussCorrelator c;
    c.Setup(1000, 1000000, 10, 100000);
    EXPECT_EQ(c.ISamples(), 2048);
    EXPECT_EQ(c.DataSize(), 4 * 2048);
    const int h = 1024;
    const double w = double(float(0.1 * 2 * kPi));
    EXPECT_FLOAT_EQ(c.GaussReal()[h], float(std::exp(-1.0 / 200) * std::cos(w)));  // g(1) at the centre
    EXPECT_FLOAT_EQ(c.GaussReal()[h + 46], float(std::exp(-47.0 * 47 / 200) * std::cos(w * 47)));
    EXPECT_EQ(c.GaussReal()[h + 47], 0);  // exp(-48^2/200) < 1e-5: the kernel ends
    EXPECT_EQ(c.GaussReal()[h - 46], c.GaussReal()[h + 46]);
    EXPECT_FLOAT_EQ(c.SigmaMicSec(), 10);
    TGaussCorrelator d;
    d.Setup(0, 1000000, 0, 0);
    EXPECT_EQ(d.ISamples(), 0);
    EXPECT_EQ(d.SigmaSamples(), 1);
    EXPECT_EQ(d.CorrFreq(), 1);
}

// The pass band is normalised to a gain of 1 whether its peak falls on an
// even or an odd bin (the kernel's spectrum alternates in sign).
TEST(GaussCorrelator, PeakGainIsOneOnEvenAndOddBins)
{
    // 8192-point kernel at 1 MHz: bins are 122.07 Hz apart, so these
    // frequencies put the peak on even and on odd bins.
    int oddPeaks = 0, evenPeaks = 0;
    for (int fc = 9800; fc <= 10300; fc += 25) {
        TGaussCorrelator c;
        c.Setup(4000, 1000000, 100, fc);
        c.GaussToFrequency();
        float peak = 0;
        size_t at = 0;
        for (size_t i = 0; i < c.GaussReal().size(); ++i)
            if (std::fabs(c.GaussReal()[i]) > peak) {
                peak = std::fabs(c.GaussReal()[i]);
                at = i;
            }
        EXPECT_FLOAT_EQ(peak, 1.0f) << fc;
        (at % 2 ? oddPeaks : evenPeaks)++;
    }
    EXPECT_GT(oddPeaks, 0);
    EXPECT_GT(evenPeaks, 0);
}

// The correlator is a Gaussian band pass around its frequency: the response
// to a tone at fc + df is exp(-2 pi^2 (sigma/rate)^2 df^2) of the centre's.
// The kernel holds g(d + 1) at offset d: that phase step of one sample
// tilts the pass band, which the geometric mean of fc - df and fc + df
// cancels.
TEST(GaussCorrelator, GaussianBandPass)
{
    const double rate = 1e6, fc = 10000;
    const int sigma = 100, n = 4000;
    auto level = [&](double f) {
        TGaussCorrelator c;
        c.Setup(n, int(rate), sigma, int(fc));
        EXPECT_TRUE(c.CrossCorrelate(Tone(n, f, rate)));
        c.Envelop();
        double s = 0;
        for (int i = 1000; i < 3000; ++i)
            s += c.DataReal()[size_t(i)];
        return s / 2000;
    };
    const double centre = level(fc);
    EXPECT_NEAR(centre, 1, 0.05);  // normalised to the largest bin
    const double st = sigma / rate;
    for (double df : {1000.0, 2000.0, 3000.0}) {
        const double expected = std::exp(-2 * kPi * kPi * st * st * df * df);
        const double up = level(fc + df) / centre, down = level(fc - df) / centre;
        EXPECT_NEAR(std::sqrt(up * down), expected, 0.005) << df;
        EXPECT_NEAR(up, expected, 0.05) << df;
    }
    // Far off: the tilt decays slowly (the step at d = 0), but stays small.
    EXPECT_LT(level(fc + 8000) / centre, 0.01);
    TGaussCorrelator c;
    c.Setup(n, int(rate), sigma, int(fc));
    std::vector<float> shortData(10);
    EXPECT_FALSE(c.CrossCorrelate(shortData));
}

TEST(GaussCorrelator, PeakEnvelope)
{
    struct Case {
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {{0, 2, 1, 3, 1, 0}, {1.5f, 2, 2.5f, 3, 3.5f, 4}},
        {{0, -2, 1, 3, 1, 0}, {1.5f, 2, 2.5f, 3, 3.5f, 4}},  // magnitudes
        {{0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}},                  // one peak: unchanged
        {{3, 2, 1, 0}, {3, 2, 1, 0}},                        // no peak
        {{0, 4, 0, 2, 0, 6, 0}, {5, 4, 3, 2, 4, 6, 8}},
    };
    for (const Case& k : cases) {
        TGaussCorrelator c;
        c.Setup(int(k.in.size()), 0, 1, 1);  // no rate: the samples pass through
        ASSERT_TRUE(c.CrossCorrelate(k.in));
        c.Envelop();
        for (size_t i = 0; i < k.out.size(); ++i)
            EXPECT_FLOAT_EQ(c.DataReal()[i], k.out[i]) << i;
    }
    // Not set up (as after Load): there is nothing to envelope, and no
    // position before the empty array may be formed.
    TGaussCorrelator idle;
    idle.Envelop();
    EXPECT_TRUE(idle.DataReal().empty());
    // Settings taken over (Assign, Load) without the Setup that makes the
    // arrays: the sample count must not lead past them.
    TGaussCorrelator source;
    source.Setup(100, 1000000, 10, 100000);
    idle.Assign(&source);
    EXPECT_FALSE(idle.CrossCorrelate(std::vector<float>(100, 1.0f)));
    idle.Envelop();
    EXPECT_TRUE(idle.DataReal().empty());
    // More samples than the largest transform length allows (such a count
    // may come from a damaged file): no arrays, nothing correlated.
    TGaussCorrelator huge;
    huge.Setup((1 << 29) + 1, 1000000, 10, 100000);
    EXPECT_EQ(huge.ISamples(), 0);
    EXPECT_TRUE(huge.GaussReal().empty());
    EXPECT_FALSE(huge.CrossCorrelate(std::vector<float>(100, 1.0f)));
    huge.Envelop();
    EXPECT_TRUE(huge.DataReal().empty());
}

class CorrelatorFile : public ::testing::Test {
protected:
    QByteArray ReadAll()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteAll(const QByteArray& b)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    QTemporaryDir dir;
    QString path = dir.filePath("c.bin");
};

TEST_F(CorrelatorFile, ListBlockLayoutAndRoundTrip)
{
    TCorrelatorList list;
    for (int i = 1; i <= 3; ++i) {
        TGaussCorrelator* c = list.AddNewItem();
        c->Setup(100 * i, 1000000, 5 * i, 1000 * i);
        c->SetScaleFactor(0.5f * i);
    }
    EXPECT_EQ(list.GetCorrelator(0), nullptr);
    EXPECT_EQ(list.GetCorrelator(4), nullptr);
    {
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(list.Save(f));
    }
    const QByteArray b = ReadAll();
    ASSERT_EQ(b.size(), 448);
    EXPECT_EQ(b.left(16), QByteArray("MainGaussCorr\0\0\0", 16));
    EXPECT_EQ(b.mid(16, 10).toHex(), QByteArray("0001" "4000" "c0010000" "0300"));
    EXPECT_EQ(b.mid(26, 38), QByteArray(38, '\0'));
    // the second correlator block
    EXPECT_EQ(b.mid(192, 16), QByteArray("BasicGaussCorr\0\0", 16));
    EXPECT_EQ(b.mid(208, 28).toHex(), QByteArray("0101" "8000" "80000000" "40420f00" "c8000000" "0a000000"
                                                 "d0070000" "0000803f"));
    EXPECT_EQ(b.mid(236, 84), QByteArray(84, '\0'));

    TFile f(path);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    TCorrelatorList back;
    ASSERT_TRUE(back.Load(f));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.GetCorrelator(3)->XSamples(), 300);
    EXPECT_EQ(back.GetCorrelator(3)->SigmaSamples(), 15);
    EXPECT_EQ(back.GetCorrelator(3)->CorrFreq(), 3000);
    EXPECT_EQ(back.GetCorrelator(3)->ScaleFactor(), 1.5f);

    TCorrelatorList copy;
    copy.Assign(&back);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetCorrelator(2)->SampleRate(), 1000000);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 0);
}

TEST_F(CorrelatorFile, DamagedBlocksAreRefused)
{
    TCorrelatorList list;
    list.AddNewItem()->Setup(10, 1000, 1, 1);
    {
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(list.Save(f));
    }
    const QByteArray good = ReadAll();
    // The correlator's identifier where the list's belongs.
    QByteArray swapped = good;
    swapped.replace(0, 16, QByteArray("BasicGaussCorr\0\0", 16));
    struct Case {
        QByteArray bytes;
        const char* what;
    } cases[] = {
        {swapped, "list identifier"},
        {QByteArray(good).replace(17, 1, "\x02"), "list version"},
        {QByteArray(good).replace(64 + 16, 1, "\x02"), "correlator version"},
        {QByteArray(good).replace(64 + 18, 1, "\x40"), "correlator header size"},
        {QByteArray(good).replace(24, 1, "\x02"), "count beyond the data"},
        {good.left(100), "short"},
    };
    for (const Case& c : cases) {
        WriteAll(c.bytes);
        TFile f(path);
        ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
        TCorrelatorList back;
        EXPECT_FALSE(back.Load(f)) << c.what;
        if (std::string(c.what) == "list identifier") {
            EXPECT_EQ(back.Count(), 0);
        }
    }
}

// A list block written byte by byte: one correlator claiming the given
// sample count. A count that Setup would turn into gigabytes (up to 2^31 - 1
// samples: 16 GB of arrays) is refused when the block is read.
QByteArray OneCorrelatorBlock(int32_t samples)
{
    QByteArray b(64 + 128, '\0');
    auto put16 = [&b](int at, uint16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char(v >> 8); };
    auto put32 = [&b](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b.replace(0, 13, "MainGaussCorr");
    put16(16, 256);
    put16(18, 64);
    put32(20, 192);
    put16(24, 1);
    b.replace(64, 14, "BasicGaussCorr");
    put16(64 + 16, 257);
    put16(64 + 18, 128);
    put32(64 + 20, 128);
    put32(64 + 24, 1000000);
    put32(64 + 28, uint32_t(samples));
    put32(64 + 32, 10);
    put32(64 + 36, 100000);
    put32(64 + 40, 0x3F800000);  // 1.0f
    return b;
}

TEST_F(CorrelatorFile, SampleCountsBeyondTheLargestCorrelatorAreRefused)
{
    struct Case {
        int32_t samples;
        bool loads;
    } cases[] = {
        {300, true}, {8388608, true}, {8388609, false}, {0x7FFFFFFF, false}, {-1, false},
    };
    for (const Case& c : cases) {
        WriteAll(OneCorrelatorBlock(c.samples));
        TFile f(path);
        ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
        TCorrelatorList back;
        EXPECT_EQ(back.Load(f), c.loads) << c.samples;
        if (c.loads) {
            ASSERT_EQ(back.Count(), 1);
            EXPECT_EQ(back.GetCorrelator(1)->XSamples(), c.samples);
            EXPECT_EQ(back.GetCorrelator(1)->SampleRate(), 1000000);
        } else {
            // The refused correlator keeps its initial settings.
            ASSERT_LE(back.Count(), 1);
            if (back.Count() == 1) {
                EXPECT_EQ(back.GetCorrelator(1)->XSamples(), 0) << c.samples;
            }
        }
    }
    // Setup makes no arrays beyond the same count.
    TGaussCorrelator over;
    over.Setup(8388609, 1000000, 10, 100000);
    EXPECT_EQ(over.ISamples(), 0);
    EXPECT_TRUE(over.GaussReal().empty());
}

// The XML form is driven by the field annotations of the correlator and the
// list interface of its persistent base.
TEST(CorrelatorList, XmlDescription)
{
    const TTypeDesc* t = TypeInfoOf<TGaussCorrelator>();
    const char* names[][2] = {{"FXSamples", "@Samples"},
                              {"FSampleRate", "@SampleRate"},
                              {"FSigmaSamples", "@SigmaSamples"},
                              {"FCorrFreq", "@CorrFreq"},
                              {"FScaleFactor", "@ScaleFactor"}};
    ASSERT_EQ(t->Fields.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t->Fields[i].Name, QString::fromLatin1(names[i][0]));
        TXMLPersistAttribute* a = t->Fields[i].Find<TXMLPersistAttribute>();
        ASSERT_NE(a, nullptr) << names[i][0];
        EXPECT_EQ(a->Name(), QString::fromLatin1(names[i][1]));
    }
    TCorrelatorList list;
    auto* handler = QueryInterface<IXMLListHandler>(TypeInfoOf<TCorrelatorList>(), &list);
    ASSERT_NE(handler, nullptr);
    auto* c = static_cast<TGaussCorrelator*>(handler->AddNew());
    EXPECT_EQ(list.GetCorrelator(1), c);
    EXPECT_EQ(c->ScaleFactor(), 1.0f);
    EXPECT_EQ(handler->ItemClass(), TypeInfoOf<TGaussCorrelator>());
}

}  // namespace
