// The waveform diagram: view arithmetic, clamps, amplitude ranges, the
// envelopes of long views across the read chunks, texts, and playback
// through a fake sound device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <atomic>
#include <map>
#include <mutex>

#include "base/ui/scripted_prompt.h"
#include "dsp/tables.h"
#include "trview/wavediag.h"
#include "trview/waveout.h"
#include "wave_fakes.h"

namespace {

// A waveform diagram over a synthetic set: sample values come from a
// function of the sample number; every read is recorded.
class TTestWave : public TWaveDiagram {
public:
    using TWaveDiagram::FMaxRange;
    using TWaveDiagram::FPreTrigger;
    using TWaveDiagram::FSampleRate;
    using TWaveDiagram::FSamples;

    std::function<float(int64_t)> Value = [](int64_t) { return 0.0f; };
    std::vector<std::pair<int32_t, int32_t>> Reads;

    void SetSet(int32_t ASamples, int32_t ARate, int32_t APreTrigger = 0)
    {
        FSamples = ASamples;
        FSampleRate = ARate;
        FPreTrigger = APreTrigger;
        FMaxRange = ASamples;
        FHasData = true;
    }
    void ReadData(float* Buffer, int32_t AOffset, int32_t ACount) override
    {
        Reads.emplace_back(AOffset, ACount);
        for (int32_t i = 0; i < ACount; ++i)
            Buffer[i] = Value(int64_t(AOffset) + i);
        FHasData = true;
    }
};

// Painted until the layout settles (a few paints at most).
void PaintUntilSettled(TTestWave& d)
{
    for (int i = 0; i < 4; ++i) {
        (void)d.grab();
        if (!d.Modified())
            break;
    }
}

struct ViewCase {
    const char* Name;
    int32_t Samples;
    int32_t Offset, Range;        // requested
    int32_t WantOffset, WantRange;
};

}  // namespace

TEST(WaveDiagramView, SetViewClampsIntoTheSet)
{
    const ViewCase cases[] = {
        {"short set, min range", 10, 0, 16, 0, 10},
        {"short set, inside", 10, 3, 5, 0, 10},
        {"negative offset", 1000, -5, 100, 0, 100},
        {"range 0 is the whole set", 1000, 0, 0, 0, 1000},
        {"cut at the end", 1000, 950, 100, 950, 50},
        {"too short at the end", 1000, 995, 100, 984, 16},
        {"below the min range", 1000, 10, 5, 10, 16},
    };
    for (const ViewCase& c : cases) {
        TTestWave d;
        d.SetSet(c.Samples, 1000000);
        d.SetMaxRange(0);  // taken from the set
        d.SetView(c.Offset, c.Range);
        EXPECT_EQ(d.ViewOffset(), c.WantOffset) << c.Name;
        EXPECT_EQ(d.ViewRange(), c.WantRange) << c.Name;
    }
}

TEST(WaveDiagramView, ZoomAndScroll)
{
    struct Case {
        const char* Name;
        int32_t Offset, Range;
        bool Zoom;
        float Arg;
        int32_t WantOffset, WantRange;
    } cases[] = {
        {"zoom in about the centre", 400, 100, true, 0.5f, 425, 50},
        {"zoom out past the end", 900, 100, true, 2.0f, 800, 200},
        {"zoom in to the min range", 400, 100, true, 0.01f, 442, 16},
        {"zoom out to the whole set", 300, 400, true, 5.0f, 0, 1000},
        {"scroll 2 % of 50 moves one sample", 100, 50, false, 0.02f, 101, 50},
        {"a tiny scroll still moves one sample", 100, 50, false, 0.001f, 101, 50},
        {"scroll back a tiny step", 100, 50, false, -0.001f, 99, 50},
        {"scroll -2 moves one view back", 100, 50, false, -2.0f, 50, 50},
        {"scroll stops at the end", 940, 50, false, 0.5f, 950, 50},
        {"backward from 0 stays at 0", 0, 50, false, -0.5f, 0, 50},
        {"backward never before the set", 20, 50, false, -1.0f, 0, 50},
    };
    for (const Case& c : cases) {
        TTestWave d;
        d.SetSet(1000, 1000000);
        d.SetView(c.Offset, c.Range);
        ASSERT_EQ(d.ViewOffset(), c.Offset) << c.Name;
        if (c.Zoom)
            d.ZoomView(c.Arg);
        else
            d.ScrollView(c.Arg);
        EXPECT_EQ(d.ViewOffset(), c.WantOffset) << c.Name;
        EXPECT_EQ(d.ViewRange(), c.WantRange) << c.Name;
        // The new view is remembered (a whole-set view as range 0).
        EXPECT_EQ(d.LastOffset(), c.WantOffset) << c.Name;
        EXPECT_EQ(d.LastRange(), c.WantRange == 1000 ? 0 : c.WantRange) << c.Name;
    }
}

TEST(WaveDiagramView, ReloadRestoresTheRememberedViewAndCapsSpectra)
{
    TTestWave d;
    d.SetSet(3000000, 10000000);
    d.SetView(500, 2000);
    d.RememberView();
    d.SetView(0, 0);
    d.Reload();
    EXPECT_EQ(d.ViewOffset(), 500);
    EXPECT_EQ(d.ViewRange(), 2000);
    EXPECT_EQ(d.MaxRange(), 3000000);
    d.SetDisplayMode(tmFFTLin);
    d.Reload();
    EXPECT_EQ(d.MaxRange(), 1048576);
    d.SetDisplayMode(tmSampledSignal);
    d.SetFilterType(dfLowPass);
    d.Reload();
    EXPECT_EQ(d.MaxRange(), 1048576);
}

TEST(WaveDiagramView, TimesOfSamples)
{
    TTestWave d;
    d.SetSet(1000, 2000000, 200);
    d.SetTimeOffset(10);
    EXPECT_FLOAT_EQ(d.SampleToTimeUS(200), 10.0f);
    EXPECT_FLOAT_EQ(d.SampleToTimeUS(300), 60.0f);
    EXPECT_EQ(d.TimeToSample(60.0f), 300);
    EXPECT_EQ(d.TimeToSample(-90.0f), 0);
    // No rate: time 0, and no division.
    TTestWave z;
    z.SetSet(1000, 0, 200);
    EXPECT_EQ(z.SampleToTimeUS(500), 0.0f);
    EXPECT_EQ(z.TimeToSample(100.0f), 200);
}

TEST(WaveDiagramClamps, FFTMaxFreqAndMinSamples)
{
    struct Case {
        int32_t Rate, Value, Want;
    } cases[] = {
        {10000000, 0, 2500000},
        {10000000, 9000000, 5000000},
        {10000000, 5000, 10000},
        {10000000, 1000000, 1000000},
        {0, 0, 0},    // no rate: stored as it is, nothing divided
        {0, 777, 777},
    };
    for (const Case& c : cases) {
        TTestWave d;
        d.SetSet(1024, c.Rate);
        d.SetFFTMaxFreq(c.Value);
        EXPECT_EQ(d.FFTMaxFreq(), c.Want) << c.Rate << " " << c.Value;
    }
    TTestWave d;
    d.SetSet(1024, 10000000);
    d.SetFFTMinSamples(20);
    EXPECT_EQ(d.FFTMinSamples(), 32);
    d.SetFFTMinSamples(5000);
    EXPECT_EQ(d.FFTMinSamples(), 1024);
    d.SetMaxRange(0);
    d.SetFFTMinSamples(20);
    EXPECT_EQ(d.FFTMinSamples(), 20);
    d.SetFFTMinFreq(-5);
    EXPECT_EQ(d.FFTMinFreq(), 0);
}

TEST(WaveDiagramAmplitude, SpectraAndConstantSignal)
{
    TTestWave d;
    d.SetSet(1024, 10000000);
    d.SetDisplayMode(tmFFTdB);
    d.SetFixMax(30);
    d.AdjustAmplitudeRange();
    EXPECT_NEAR(d.YUsLo(), -21.0f, 1e-5);
    EXPECT_NEAR(d.YUsHi(), 32.55f, 1e-5);
    // 100 dB: 70 below the top is above the floor of 60 - 81.
    d.SetFixMax(100);
    d.AdjustAmplitudeRange();
    EXPECT_NEAR(d.YUsLo(), 30.0f, 1e-5);
    EXPECT_NEAR(d.YUsHi(), 103.5f, 1e-4);
    d.SetDisplayMode(tmFFTLin);
    d.SetFixMax(2);
    d.AdjustAmplitudeRange();
    EXPECT_NEAR(d.YUsLo(), -0.04f, 1e-6);
    EXPECT_NEAR(d.YUsHi(), 2.04f, 1e-6);

    // A constant 5 mV with auto scale: 4 .. 6, plus the border of 5 %.
    TTestWave s;
    s.SetSet(100, 1000000);
    s.Value = [](int64_t) { return 5.0f; };
    s.SetView(0, 0);
    s.BuildSignal(8);
    EXPECT_FLOAT_EQ(s.FixMax(), 5.0f);
    EXPECT_NEAR(s.YUsLo(), 3.9f, 1e-5);
    EXPECT_NEAR(s.YUsHi(), 6.1f, 1e-5);
    // A fixed scale: symmetric -8 .. 8, or 0 .. 8.
    s.SetAutoScale(false);
    s.SetFixMax(-8);
    s.BuildSignal(8);
    EXPECT_NEAR(s.YUsLo(), -8.8f, 1e-5);
    EXPECT_NEAR(s.YUsHi(), 8.8f, 1e-5);
    s.SetSymmetric(false);
    s.BuildSignal(8);
    EXPECT_NEAR(s.YUsLo(), -0.4f, 1e-5);
    EXPECT_NEAR(s.YUsHi(), 8.4f, 1e-5);
}

TEST(WaveDiagramEnvelope, SpikesAtChunkEdgesSurviveIn800Bins)
{
    // 3,000,000 samples in 800 bins of 3750; the reads come in chunks of
    // 1,048,576. Spikes just before and after each chunk edge, at the ends
    // and on both sides of the first bin edge.
    const std::map<int64_t, float> spikes = {
        {0, 50},          {3749, 11},        {3750, -11},      {1048575, 100}, {1048576, -100},
        {2097151, 70},    {2097152, -70},    {2999999, -50},
    };
    TTestWave d;
    d.SetSet(3000000, 10000000);
    d.Value = [&](int64_t i) {
        const auto it = spikes.find(i);
        return it == spikes.end() ? 0.0f : it->second;
    };
    d.SetView(0, 0);
    ASSERT_EQ(d.ViewRange(), 3000000);
    d.BuildSignal(800);

    // Read in three chunks that cover the view once.
    ASSERT_EQ(d.Reads.size(), 3u);
    EXPECT_EQ(d.Reads[0], std::make_pair(0, 1048576));
    EXPECT_EQ(d.Reads[1], std::make_pair(1048576, 1048576));
    EXPECT_EQ(d.Reads[2], std::make_pair(2097152, 902848));

    TPlane* p = d.MultiGraphL().GetPlane(1);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Chain()->MinMax());
    const TSingleVector& mx = p->Chain()->Max();
    const TSingleVector& mn = *p->Chain()->Min();
    ASSERT_EQ(mx.Dimensions(), 800);
    // Expected (min, max) per bin; every other bin is 0 .. 0.
    const std::map<int32_t, std::pair<float, float>> want = {
        {1, {0, 50}}, {2, {-11, 0}}, {280, {-100, 100}}, {560, {-70, 70}}, {800, {-50, 0}},
    };
    // (Bin 1 holds 3749 (+11) as well, below its 50.)
    for (int32_t b = 1; b <= 800; ++b) {
        const auto it = want.find(b);
        const std::pair<float, float> w = it == want.end() ? std::make_pair(0.0f, 0.0f) : it->second;
        EXPECT_EQ(mn.GetAt(b), w.first) << "bin " << b;
        EXPECT_EQ(mx.GetAt(b), w.second) << "bin " << b;
        EXPECT_TRUE(p->Chain()->Used().GetAt(b)) << "bin " << b;
    }
    // Auto scale took the extremes.
    EXPECT_FLOAT_EQ(d.FixMax(), 100.0f);
}

TEST(WaveDiagramEnvelope, ShortViewsAreOneBinPerSample)
{
    TTestWave d;
    d.SetSet(1000, 1000000);
    d.Value = [](int64_t i) { return float(i % 7) - 3; };
    d.SetView(100, 40);
    d.BuildSignal(40);
    TPlane* p = d.MultiGraphL().GetPlane(1);
    ASSERT_FALSE(p->Chain()->MinMax());
    for (int32_t b = 1; b <= 40; ++b)
        EXPECT_EQ(p->Chain()->Values().GetAt(b), float((99 + b) % 7) - 3) << b;
}

// A spike at any place of a bin's run of samples becomes that bin's maximum
// (a dip its minimum), whichever lane of a four-sample step or tail holds it.
TEST(WaveDiagramEnvelope, ASpikeAnywhereInARunIsKept)
{
    for (int64_t at = 0; at < 64; ++at) {
        TTestWave d;
        d.SetSet(64, 1000000);
        d.Value = [at](int64_t i) { return i == at ? 9.0f : i == 63 - at ? -9.0f : float(i % 3) * 0.5f; };
        d.SetView(0, 0);
        d.BuildSignal(4);
        TPlane* p = d.MultiGraphL().GetPlane(1);
        ASSERT_TRUE(p->Chain()->MinMax());
        EXPECT_EQ(p->Chain()->Max().GetAt(int32_t(at / 16) + 1), 9.0f) << "spike at " << at;
        EXPECT_EQ(p->Chain()->Min()->GetAt(int32_t((63 - at) / 16) + 1), -9.0f) << "dip at " << 63 - at;
    }
}

// However short the set, sample i at 1 MHz is drawn at i µs: one bin per
// sample, never spare bins that squeeze the curve towards the start.
TEST(WaveDiagramEnvelope, ShortSetsDrawEachSampleAtItsTime)
{
    for (const int32_t n : {1, 2, 3, 15, 16, 17}) {
        SCOPED_TRACE(n);
        TTestWave d;
        d.SetSet(n, 1000000);
        d.Value = [](int64_t i) { return float(i + 1); };
        d.resize(400, 200);
        d.show();
        PaintUntilSettled(d);
        ASSERT_EQ(d.ViewRange(), n);
        TPlane* p = d.MultiGraphL().GetPlane(1);
        ASSERT_NE(p, nullptr);
        const TPlaneDispDataPointList& points = p->DispData().FPoints;
        ASSERT_EQ(points.Count(), n);
        for (int32_t i = 0; i < n; ++i) {
            QPoint want;
            d.Axis().UserToDisp(float(i), float(i + 1), want);
            EXPECT_EQ(points[i].x(), want.x()) << "sample " << i;
            EXPECT_EQ(points[i].y(), want.y()) << "sample " << i;
        }
    }
}

TEST(WaveDiagramTexts, HeaderInfoAndAxisTexts)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TTestWave d;
    d.SetSet(123456, 2500000, 1234);
    d.SetView(0, 12345);
    QString t;
    d.GetHeaderText(t);
    EXPECT_EQ(t, QStringLiteral("Amplitude [mV] vs. Time [µs], Samples: 12.345"));
    d.GetInfoText(false, t);
    EXPECT_EQ(t, QStringLiteral("Sample rate: \t2,5 MHz\nSamples:     \t123.456\nPretrigger:  \t1.234"));
    d.GetXAxisText(t);
    EXPECT_EQ(t, QStringLiteral("Time [µs]"));
    d.GetAmplitudeAxisText(t);
    EXPECT_EQ(t, QStringLiteral("Amplitude [mV]"));
    d.SetDisplayMode(tmFFTdB);
    d.GetXAxisText(t);
    EXPECT_EQ(t, QStringLiteral("Frequency [kHz]"));
    d.GetAmplitudeAxisText(t);
    EXPECT_EQ(t, QStringLiteral("Amplitude [dB]"));
    QLocale::setDefault(QLocale::c());
    TTestWave e;
    e.SetSet(100, 10000000);
    e.GetInfoText(false, t);
    EXPECT_EQ(t, QStringLiteral("Sample rate: \t10 MHz\nSamples:     \t100\nPretrigger:  \t0"));
    // a slow rate in its own unit, not "0 MHz"
    for (const auto& [rate, text] : {std::pair{1, "1 Hz"}, std::pair{44100, "44.1 kHz"}}) {
        TTestWave s;
        s.SetSet(100, rate);
        s.GetInfoText(false, t);
        EXPECT_TRUE(t.startsWith(QStringLiteral("Sample rate: \t%1\n").arg(QLatin1String(text)))) << t.toStdString();
    }
    QLocale::setDefault(old);
}

// The time axis reads in plain µs at every length of set and on every
// target: never "19E5". The frequency axis of a spectrum is not a time axis.
TEST(WaveDiagramTexts, TimeLabelsArePlainMicroseconds)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        int32_t samples, rate;
    } cases[] = {{2000000, 1000000}, {40, 20}, {5000, 1000000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        TTestWave d;
        d.SetSet(c.samples, c.rate);
        d.resize(800, 300);
        d.show();
        PaintUntilSettled(d);
        const TScaler* xs = d.Axis().XScaler();
        ASSERT_GE(xs->AxisLabels().Count(), 3);
        for (const TAxisLabel* l : xs->AxisLabels()) {
            EXPECT_FALSE(l->Text().contains('E')) << l->Text().toStdString();
            EXPECT_FALSE(l->Text().contains(',')) << l->Text().toStdString();
            // The text is the value in µs.
            EXPECT_NEAR(l->Text().toDouble(), l->Value(), 1e-9 * std::max(1.0, std::fabs(l->Value())))
                << l->Text().toStdString();
        }
        // Every label shows whole beside the plot, however long it is.
        const TAxisLabel* first = xs->AxisLabels().GetLabel(1);
        const TAxisLabel* last = xs->AxisLabels().Last();
        EXPECT_GE(first->DispLo().x() - first->Width() / 2, 0) << first->Text().toStdString();
        EXPECT_LE(last->DispLo().x() + (last->Width() + 1) / 2, d.width()) << last->Text().toStdString();
        // The last label of the longest set lies in the millions of µs.
        if (c.rate == 1000000) {
            EXPECT_EQ(xs->AxisLabels().Last()->Text(), QStringLiteral("2000000"));
        }
    }
    QLocale::setDefault(old);
}

TEST(WaveDiagramTexts, SpectrumText)
{
    const struct {
        double Value;
        const char* Want;
    } formats[] = {
        {1234.5, "1.234e+3"}, {0.005, "5.000e-3"}, {0, "0.000e+0"}, {-2.5e-12, "-2.500e-12"}, {1, "1.000e+0"},
    };
    for (const auto& f : formats)
        EXPECT_EQ(FormatExpValue(f.Value), QString::fromLatin1(f.Want)) << f.Value;

    // A constant 1 mV over 16 samples at 16 kHz: 9 values from 0 to 8 kHz
    // in steps of 8/9 kHz, the DC value 1; up to 4 kHz.
    TTestWave d;
    d.SetSet(16, 16000);
    d.Value = [](int64_t) { return 1.0f; };
    d.SetView(0, 0);
    d.SetFFTMaxFreq(4000);
    d.SetDisplayMode(tmFFTLin);
    QStringList list;
    d.GetFFTText(list);
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(list[0], QStringLiteral("[FFTDATA]"));
    EXPECT_EQ(list[1], QStringLiteral("Freq[kHz]\tAmp"));
    EXPECT_EQ(list[2], QStringLiteral("0.000\t1.000e+0"));
    EXPECT_TRUE(list[3].startsWith(QStringLiteral("0.889\t"))) << list[3].toStdString();
    EXPECT_TRUE(list[6].startsWith(QStringLiteral("3.556\t"))) << list[6].toStdString();
    EXPECT_EQ(list[7], QStringLiteral("[ENDDATA]"));
}

TEST(WaveDiagramSpectrum, ZeroMaxFrequencyFallsBackAndSpectrumIsBuilt)
{
    TTestWave d;
    d.SetSet(1024, 1000000);
    d.Value = [](int64_t i) { return i % 4 < 2 ? 1.0f : -1.0f; };  // 250 kHz
    d.SetView(0, 0);
    d.SetDisplayMode(tmFFTLin);
    d.BuildSpectrum(600, 1024);
    TPlane* p = d.MultiGraphL().GetPlane(1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->DataValid());
    // 513 values in 600 bins: one per bin, the peak at bin 257 (250 kHz).
    ASSERT_FALSE(p->Chain()->MinMax());
    ASSERT_EQ(p->Chain()->Values().Dimensions(), 513);
    int32_t peak = 1;
    for (int32_t b = 1; b <= 513; ++b)
        if (p->Chain()->Values().GetAt(b) > p->Chain()->Values().GetAt(peak))
            peak = b;
    EXPECT_EQ(peak, 257);
    EXPECT_FLOAT_EQ(d.FixMax(), p->Chain()->Values().GetAt(257));
}

TEST(WaveDiagramUpsample, FactorIsBoundedByTheWork)
{
    TTestWave d;
    d.SetSet(2000000, 10000000);
    d.SetView(0, 0);
    d.SetUpsample(true);
    d.SetUpFactor(100);
    d.SetSincHalfWidth(8192);
    // 1,048,576 x 2 x 8192 multiply-adds per unit of factor: far above the
    // bound, so no upsampling at all.
    EXPECT_EQ(d.EffectiveUpFactor(), 0);
    EXPECT_FALSE(d.UpsampleShown());
    d.SetView(0, 1000);
    d.SetSincHalfWidth(128);
    // 1000 x 2 x 128 per unit: all of 100.
    EXPECT_EQ(d.EffectiveUpFactor(), 100);
    d.SetView(0, 100000);
    // 10^9 / (100000 x 256) = 39.
    EXPECT_EQ(d.EffectiveUpFactor(), 39);
    EXPECT_TRUE(d.UpsampleShown());
}

// --- playback ---------------------------------------------------------------

namespace {

bool WaitUntilNotPlaying(TCustomWaveDiagram& d)
{
    QElapsedTimer t;
    t.start();
    while (d.Playing() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !d.Playing();
}

}  // namespace

TEST(WaveDiagramPlayback, SilenceOpensNoDevice)
{
    TFakeWaveOut out;
    TTestWave d;
    std::vector<int16_t> zeros(500, 0);
    d.PlayWaveData(zeros);
    EXPECT_EQ(out.Opens, 0);
    EXPECT_FALSE(d.Playing());
}

TEST(WaveDiagramPlayback, PeakMapsTo32700AndAllIsPlayed)
{
    TFakeWaveOut out;
    TTestWave d;
    std::vector<int16_t> s = {0, 100, -200, 50, 1};
    d.PlayWaveData(s);
    EXPECT_EQ(s, (std::vector<int16_t>{0, 16350, -32700, 8175, 164}));
    ASSERT_TRUE(WaitUntilNotPlaying(d));
    EXPECT_EQ(out.Opens, 1);
    EXPECT_EQ(out.Rate, 22050);
    EXPECT_EQ(out.Played(), s);
    EXPECT_TRUE(out.Closed());
}

TEST(WaveDiagramPlayback, DeviceErrorsAreReported)
{
    TScriptedPrompt prompt;
    {
        TFakeWaveOut out;
        out.FailOpen = true;
        TTestWave d;
        std::vector<int16_t> s = {1, 2, 3};
        d.PlayWaveData(s);
        EXPECT_FALSE(d.Playing());
    }
    {
        TFakeWaveOut out;
        out.FailWrite = true;
        TTestWave d;
        std::vector<int16_t> s = {1, 2, 3};
        d.PlayWaveData(s);
        ASSERT_TRUE(WaitUntilNotPlaying(d));
    }
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Failed to open waveform output device."));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(prompt.Requests[1].Text, QStringLiteral("Failed to write data block to sound device."));
}

TEST(WaveDiagramPlayback, ClosingTheDiagramStopsAStalledDevice)
{
    TFakeWaveOut out;
    out.Stall = true;
    {
        TTestWave d;
        std::vector<int16_t> s(22050 * 60, 1000);  // a minute of sound
        d.PlayWaveData(s);
        EXPECT_TRUE(d.Playing());
        // A second request while playing does nothing.
        std::vector<int16_t> t = {5};
        d.PlayWaveData(t);
        EXPECT_EQ(out.Opens, 1);
        out.WaitForFirstWrite();
    }
    // The destructor stopped the worker and closed the device.
    EXPECT_TRUE(out.Closed());
}

TEST(WaveDiagramPlayback, AStalledDeviceEndsAfterTheTimeout)
{
    TFakeWaveOut out;
    out.Stall = true;
    TWavePlayer player;
    std::atomic<bool> done{false};
    std::unique_ptr<IWaveSink> sink = out.Open(22050);
    player.Start(std::move(sink), std::vector<int16_t>(10, 7), 22050, [&](bool) { done = true; });
    // 10 samples last no millisecond: the worker gives up after the margin.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(player.Running());
    player.Stop();
    EXPECT_TRUE(out.Closed());
}

TEST(WaveDiagramView, MouseZoomBecomesTheView)
{
    TTestWave d;
    d.SetSet(1000, 1000000);
    d.SetView(0, 0);
    // 100 .. 150 µs at 1 MHz: samples 100 .. 150.
    EXPECT_TRUE(d.ZoomToUserRect(QRectF(100, -1, 50, 2)));
    EXPECT_EQ(d.ViewOffset(), 100);
    EXPECT_EQ(d.ViewRange(), 51);
    // The same view again: nothing happens.
    EXPECT_FALSE(d.ZoomToUserRect(QRectF(100, -1, 50, 2)));
    // Past the end: cut at the last sample.
    EXPECT_TRUE(d.ZoomToUserRect(QRectF(900, -1, 500, 2)));
    EXPECT_EQ(d.ViewOffset(), 900);
    EXPECT_EQ(d.ViewRange(), 100);
}

// Far into a long set (sample numbers past the 16.7 M a float holds
// exactly, times past 2 s at 10 MHz): a short view still puts each sample
// into a bin of its own and draws it at its own time.
TEST(WaveDiagramEnvelope, FarIntoALongSetEachSampleKeepsItsBinAndTime)
{
    for (const int32_t offset : {1000, 16777300, 33600000, 39999960, 16777217, 33600001, 33600003, 39999959}) {
        SCOPED_TRACE(offset);
        TTestWave d;
        d.SetSet(40000000, 10000000);
        d.Value = [](int64_t i) { return float(i % 13) - 6; };
        d.resize(400, 200);
        d.SetView(offset, 40);
        d.RememberView();  // the view a reload comes back to
        d.show();
        PaintUntilSettled(d);
        ASSERT_EQ(d.ViewOffset(), offset);
        TPlane* p = d.MultiGraphL().GetPlane(1);
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->Chain()->MinMax());
        for (int32_t b = 1; b <= 40; ++b)
            ASSERT_EQ(p->Chain()->Values().GetAt(b), float((int64_t(offset) + b - 1) % 13) - 6) << "bin " << b;
        const TPlaneDispDataPointList& points = p->DispData().FPoints;
        ASSERT_EQ(points.Count(), 40);
        for (int32_t i = 0; i < 40; ++i) {
            QPoint want;
            d.Axis().UserToDisp(d.SampleToTimeUS(offset + i), float((int64_t(offset) + i) % 13) - 6, want);
            EXPECT_EQ(points[i], want) << "sample " << offset + i;
        }
    }
}

// The upsampled curve far into a long set: its values start at the view's
// first sample (none is lost to a start rounded to a float) and each one is
// drawn at its own time, a fraction of a sample after the one before (a
// time past 1.6 s is no exact float to a tenth of a microsecond).
TEST(WaveDiagramUpsample, FarIntoALongSetEachValueKeepsItsTime)
{
    constexpr int32_t kFactor = 4, kRange = 40;
    for (const int32_t offset : {1000, 16777217, 33600001, 33600003, 39999959}) {
        SCOPED_TRACE(offset);
        TTestWave d;
        d.SetSet(40000000, 10000000);
        d.Value = [](int64_t i) { return float(i % 13) - 6; };
        d.resize(800, 200);
        d.SetView(offset, kRange);
        d.SetUpsample(true);
        d.SetUpFactor(kFactor);
        d.SetSincHalfWidth(8);
        d.RememberView();
        d.show();
        PaintUntilSettled(d);
        ASSERT_EQ(d.ViewOffset(), offset);
        ASSERT_TRUE(d.UpsampleShown());
        TPlane* p = d.MultiGraphR().GetPlane(1);
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->Chain()->MinMax());
        const int32_t values = kRange * kFactor;
        // every value in its bin: the first bin holds the first sample's
        for (int32_t b = 1; b <= values; ++b)
            ASSERT_TRUE(p->Chain()->Used().GetAt(b)) << "bin " << b;
        EXPECT_NEAR(p->Chain()->Values().GetAt(1), float(int64_t(offset) % 13) - 6, 1e-3);
        const TPlaneDispDataPointList& points = p->DispData().FPoints;
        // (those after the view's last sample lie past the axis)
        ASSERT_GE(points.Count(), values - kFactor);
        const double dt = d.SampleToTimeUS(offset + 1) - d.SampleToTimeUS(offset);
        for (int32_t j = 0; j < points.Count(); ++j) {
            QPoint want;
            d.Axis().UserToDisp(d.SampleToTimeUS(offset) + j * dt / kFactor, 0, want);
            EXPECT_NEAR(points[j].x(), want.x(), 1) << "value " << j;
        }
    }
}
