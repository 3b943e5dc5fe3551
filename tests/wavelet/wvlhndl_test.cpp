#include "wavelet/wvlhndl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <limits>
#include <numbers>

#include "base/fileclas.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/vvinfo.h"
#include "diagram/msexcel.h"
#include "diagram/scaler.h"
#include "dsp/choiwilliamsu.h"
#include "xlsx_member.h"

#include "handler_access.h"

namespace {

using Access = TWaveletHandlerTestAccess;

TTransformSetupRecord Morlet(uint32_t range, uint32_t maxFreqHz = 1000000, uint32_t resHz = 10000)
{
    TTransformSetupRecord s;
    s.Transform = TTransformType::tft_WT;
    s.Range = range;
    s.MaxFreqHz = maxFreqHz;
    s.WTFreqResHz = resHz;
    return s;
}

std::vector<double> Sine(size_t n, double freqHz, double rateHz, double amplitude)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin(2 * std::numbers::pi * freqHz * double(i) / rateHz);
    return v;
}

size_t ArgMax(const std::vector<double>& v) { return size_t(std::max_element(v.begin(), v.end()) - v.begin()); }

}  // namespace

TEST(WaveletHandler, GridAndMemoryEstimate)
{
    EXPECT_EQ(TWaveletHandler::CalcMMax(1000000, 10000), 99u);
    EXPECT_EQ(TWaveletHandler::CalcMMax(10000 * 7 + 1, 10000), 6u);
    EXPECT_EQ(TWaveletHandler::CalcMMax(10000 * 8 - 1, 10000), 6u);
    EXPECT_EQ(TWaveletHandler::CalcMMax(10000 * 7, 10000), 6u);
    EXPECT_EQ(TWaveletHandler::CalcMMax(0, 10000), 0u);
    EXPECT_EQ(TWaveletHandler::CalcMMax(1000000, 0), 0u);
    EXPECT_DOUBLE_EQ(TWaveletHandler::MemoryEstimateMB(Morlet(1000), 10000000, 1000), 2.288818359375);
    EXPECT_DOUBLE_EQ(TWaveletHandler::MemoryEstimateMB(Morlet(131072), 10000000, 131072), 300.0);
    EXPECT_DOUBLE_EQ(TWaveletHandler::MemoryEstimateMB(Morlet(1048576), 10000000, 1048576), 2400.0);
    // Choi-Williams: 1 MHz / (2 x 10 kHz) = 50 -> 64 bins;
    // 8 x 65 x (2 x 1025 + 113) / 2^20 + 8 x 1024 x 65 / 2^20 (the 64
    // columns of 7812.5 Hz it computes and column 64, half the rate, its
    // bin 0 again: all below the top of 1 MHz)
    TTransformSetupRecord cw = Morlet(1024);
    cw.Transform = TTransformType::tft_CW;
    cw.CWNumDamp = 112;
    EXPECT_NEAR(TWaveletHandler::MemoryEstimateMB(cw, 1000000, 1024), 1.0726547241210938 + 8.0 * 1024 * 65 / 1048576.0,
                1e-6);
    EXPECT_EQ(TWaveletHandler::CalcMMaxCW(1000000, 1000000, 64), 64u);
    EXPECT_EQ(TWaveletHandler::CalcMMaxCW(500000, 1000000, 64), 64u);
    EXPECT_EQ(TWaveletHandler::CalcMMaxCW(499999, 1000000, 64), 63u);
    EXPECT_EQ(TWaveletHandler::CalcMMaxCW(492187, 1000000, 64), 62u);
    // a step above half the rate has no grid (never log2 of 0): the cells alone
    cw.WTFreqResHz = 600000;
    cw.MaxFreqHz = 1200001;
    EXPECT_NEAR(TWaveletHandler::MemoryEstimateMB(cw, 1000000, 1024), 8.0 * 1024 * 2 / 1048576.0, 1e-12);
}

TEST(WaveletHandler, MemoryGuardAsksAbove300AndRefusesAbove1700)
{
    QLocale::setDefault(QLocale::c());
    struct TCase {
        double E;
        int Answer;
        bool Result;
        int Boxes;
        uint32_t Buttons;
    } cases[] = {
        {2.29, mrYes, true, 0, 0},
        {300.0, mrCancel, true, 0, 0},
        {300.001, mrYes, true, 1, mbYes | mbCancel},
        {300.001, mrCancel, false, 1, mbYes | mbCancel},
        {1700.0, mrYes, true, 1, mbYes | mbCancel},
        {1700.0, mrNo, false, 1, mbYes | mbCancel},
        {1700.5, mrClose, false, 1, mbClose},
    };
    for (const TCase& c : cases) {
        TScriptedPrompt prompt(c.Answer);
        EXPECT_EQ(TWaveletHandler::MemoryGuard(c.E), c.Result) << c.E;
        ASSERT_EQ(int(prompt.Requests.size()), c.Boxes) << c.E;
        if (c.Boxes) {
            EXPECT_EQ(prompt.Requests[0].Buttons, c.Buttons) << c.E;
        }
    }
    TScriptedPrompt prompt(mrClose);
    TWaveletHandler::MemoryGuard(2400);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              QString(QStringLiteral("These settings require too much memory (at least %1)."))
                  .arg(FormatMBSize(2400)));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
    TScriptedPrompt ask(mrCancel);
    TWaveletHandler::MemoryGuard(512);
    EXPECT_TRUE(ask.Requests[0].Text.startsWith(QStringLiteral("These settings will require at least ")));
    EXPECT_TRUE(ask.Requests[0].Text.endsWith(
        QStringLiteral(" of memory, and processing might take some time. Continue anyway?")));
}

TEST(WaveletHandler, RefusedRunKeepsTheTable)
{
    TWaveletHandler h;
    const std::vector<double> data = Sine(256, 300000, 10000000, 100);
    ASSERT_TRUE(h.Transform(data, 10000000, Morlet(256, 100000)));
    ASSERT_EQ(h.SA().size(), 256u);
    ASSERT_EQ(h.SA()[0].size(), 10u);
    const TWTDoubleArr2D before = h.SA();
    const double max3d = h.Max3D();
    {
        TScriptedPrompt prompt(mrClose);
        EXPECT_FALSE(h.Transform(data, 10000000, Morlet(1048576)));  // 2400 MB
        EXPECT_EQ(prompt.Requests.size(), 1u);
    }
    {
        TScriptedPrompt prompt(mrCancel);
        EXPECT_FALSE(h.Transform(data, 10000000, Morlet(262144)));  // 600 MB, declined
        EXPECT_EQ(prompt.Requests.size(), 1u);
    }
    EXPECT_EQ(h.SA(), before);
    EXPECT_EQ(h.Max3D(), max3d);
    // the refused request left the handler as it was: the table, its
    // window and columns, and its image
    EXPECT_EQ(h.Range(), 256u);
    EXPECT_EQ(h.MMax(), 9u);
    EXPECT_EQ(h.Setup(), Morlet(256, 100000));
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    EXPECT_TRUE(h.BitmapValid());
}

// Tables long enough to be split over the pool: the image and the maxima
// come out as for one piece, whichever block a value lies in.
TEST(WaveletHandler, LongTablesSplitIntoBlocks)
{
    TWaveletHandler h;
    // 3000 times x 2 frequencies, Max3D 10: column 0 holds i mod 11, column
    // 1 holds 2.5 except 10 at the last time
    TWTDoubleArr2D sa(3000, std::vector<double>(2, 2.5));
    for (size_t i = 0; i < sa.size(); ++i)
        sa[i][0] = double(i % 11);
    sa[2999][1] = 10;
    Access::SetTable(h, sa, 10000000, 10000);
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    ASSERT_TRUE(h.BitmapValid());
    const auto colour = [&](int index) {
        const TColor c = h.RainBow()[size_t(index)];
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    // index round(v x 25.5), halves to even; frequency 0 is image row 1
    struct TPixel {
        int X, Y, Index;
    } pixels[] = {{5, 1, 128},    {1500, 1, 102}, {2000, 1, 230}, {2999, 1, 178},
                  {1023, 1, 0},   {1024, 1, 26},  {2998, 0, 64},  {2999, 0, 255}};
    for (const TPixel& p : pixels)
        EXPECT_EQ(h.Bitmap().pixel(p.X, p.Y), colour(p.Index)) << p.X << "," << p.Y;

    // a row of several cells (taken four at a time where the processor
    // can): NaN, infinities, below and above the range, halves to even
    const double inf = std::numeric_limits<double>::infinity();
    Access::SetTable(h, {{std::nan(""), inf, -1, 5, 2.5, 7.5, -inf, 11, 1}}, 10000000, 10000);
    h.CreateWaveletBitmap(1, 0, 10, scLin);
    ASSERT_TRUE(h.BitmapValid());
    const int expected[9] = {0, 255, 0, 128, 64, 191, 0, 255, 26};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(h.Bitmap().pixel(0, 8 - k), colour(expected[k])) << k;

    // a tone in the last 500 samples only, louder than a tone at the start:
    // every column's maximum is the largest of its cells, wherever it lies
    std::vector<double> x = Sine(3000, 300000, 10000000, 10);
    const std::vector<double> loud = Sine(3000, 300000, 10000000, 1000);
    std::copy(loud.begin() + 2500, loud.end(), x.begin() + 2500);
    ASSERT_TRUE(h.Transform(x, 10000000, Morlet(3000)));
    ASSERT_EQ(h.MaxCoeff().size(), 100u);
    for (size_t k = 0; k < 100; ++k) {
        double m = 0;
        for (const auto& row : h.SA())
            m = std::max(m, row[k]);
        EXPECT_EQ(h.MaxCoeff()[k], m) << k;
    }
    EXPECT_EQ(h.Max3D(), *std::max_element(h.MaxCoeff().begin(), h.MaxCoeff().end()));
    size_t loudest = 0;
    for (size_t j = 1; j < h.SA().size(); ++j)
        if (h.SA()[j][29] > h.SA()[loudest][29])
            loudest = j;
    EXPECT_GE(loudest, 2400u);
}

TEST(WaveletHandler, ToneMagnitudePeaksAtItsFrequency)
{
    TWaveletHandler h;
    // 300 kHz at 10 MHz, 1000 mV; column k is (k + 1) x 10 kHz. The wavelet's
    // amplitude grows with sqrt(f) while its length shrinks with 1/f, so the
    // magnitude over f is f^(-1/2) exp(-(5.336^2 / 2)(1 - f0/f)^2), largest
    // at f = f0 (1 - 0.5 / (5.336^2 + 0.5)) = 0.983 f0 = 294.8 kHz: the
    // columns of 290 and 300 kHz are equal within 1e-4.
    ASSERT_TRUE(h.Transform(Sine(1000, 300000, 10000000, 1000), 10000000, Morlet(1000)));
    ASSERT_EQ(h.MaxCoeff().size(), 100u);
    const size_t peak = ArgMax(h.MaxCoeff());
    EXPECT_TRUE(peak == 28 || peak == 29) << peak;
    EXPECT_NEAR(h.MaxCoeff()[28] / h.MaxCoeff()[29], 1.0, 1e-4);
    EXPECT_LT(h.MaxCoeff()[27], 0.97 * h.MaxCoeff()[29]);
    EXPECT_LT(h.MaxCoeff()[30], 0.97 * h.MaxCoeff()[29]);
    double tableMax = 0;
    for (const auto& row : h.SA())
        for (double v : row)
            tableMax = std::max(tableMax, v);
    EXPECT_EQ(h.Max3D(), tableMax);
    EXPECT_EQ(h.MaxCoeff()[peak], tableMax);
    // In the middle, |c| = A/2 x pi^(-1/4) sqrt(2 pi f / 5.336) x dt x sum of
    // the Gaussian over the 200 wavelet samples (sigma 28.31 samples):
    // 500 x 0.751126 x 594.35 x 1e-7 x 70.96 = 1.5840
    EXPECT_NEAR(h.SA()[500][29], 1.5840, 0.005);

    // the scale factor multiplies every magnitude
    TTransformSetupRecord scaled = Morlet(1000);
    scaled.ScaleFactor = 2;
    TWaveletHandler h2;
    ASSERT_TRUE(h2.Transform(Sine(1000, 300000, 10000000, 1000), 10000000, scaled));
    EXPECT_DOUBLE_EQ(h2.SA()[500][29], 2 * h.SA()[500][29]);

    // 305 kHz: the maximum at 0.983 f0 = 299.8 kHz lies in the 300 kHz column
    TWaveletHandler h3;
    ASSERT_TRUE(h3.Transform(Sine(1000, 305000, 10000000, 1000), 10000000, Morlet(1000)));
    EXPECT_EQ(ArgMax(h3.MaxCoeff()), 29u);
}

// No column lies above the top the run was given (a page gives half the
// set's sample rate and names it in the header), and the table has every
// column that fits below it: where the top is not a whole number of steps,
// and where it is, for the Morlet steps and the distribution's own
// (SampleRate / 2F, rounded down to whole Hz in FreqResHz).
TEST(WaveletHandler, TheLastColumnIsTheLastAtOrBelowTheTop)
{
    struct TCase {
        uint32_t Rate, ResHz, MaxFreqHz;
    };
    const TCase cases[] = {
        {3000000, 7000, 1500000},    // 1500 kHz: 214.3 steps of 7 kHz
        {3000000, 10000, 1500000},   // 150 steps
        {3000000, 150, 1500000},     // the distribution: 8192 bins of 183.1 Hz
        {1000000, 3000, 500000},     // 166.7 steps
        {2500000, 15000, 1250000},   // 83.3 steps
        {1000001, 7000, 500000},     // half an odd rate, in whole Hz
        {10000000, 10000, 5000000},  // 500 steps
        {10240000, 10000, 500000},   // the distribution: 10 kHz exactly
        {1000000, 10000, 398437},    // the distribution: 51 steps of 7812.5 Hz are 0.5 Hz more
    };
    for (const TTransformType t : {TTransformType::tft_WT, TTransformType::tft_CW})
        for (const TCase& e : cases) {
            SCOPED_TRACE(testing::Message() << (t == TTransformType::tft_WT ? "Morlet " : "Choi-Williams ") << e.Rate
                                            << " Hz, " << e.ResHz << " Hz steps up to " << e.MaxFreqHz << " Hz");
            TTransformSetupRecord s = Morlet(128, e.MaxFreqHz, e.ResHz);
            s.Transform = t;
            s.WTSizeSamples = 64;
            s.CWNumDamp = 8;
            TWaveletHandler h;
            ASSERT_TRUE(h.Transform(Sine(128, 100000, e.Rate, 1), e.Rate, s));
            ASSERT_EQ(h.MaxFreqHz(), e.MaxFreqHz);
            ASSERT_EQ(h.SA().size(), 128u);
            EXPECT_EQ(h.SA()[0].size(), size_t(h.MMax()) + 1);
            EXPECT_EQ(h.MaxCoeff().size(), size_t(h.MMax()) + 1);
            EXPECT_LE(h.ColumnFreqHz(h.MMax()), double(e.MaxFreqHz));
            // the next column lies above the top, or is one the
            // distribution does not compute (half the rate)
            const bool lastComputed = t == TTransformType::tft_CW &&
                                      int64_t(h.MMax()) + 1 == ChoiWilliamsGrid(e.Rate, e.ResHz).F;
            if (!lastComputed) {
                EXPECT_GT(h.ColumnFreqHz(int64_t(h.MMax()) + 1), double(e.MaxFreqHz)) << "a column that fits is missing";
            }
            // the memory guard counted the table's columns
            EXPECT_EQ(TWaveletHandler::LastColumn(s, e.Rate), h.MMax());
        }
}

TEST(WaveletHandler, ZeroSignalHasMax3DOfOne)
{
    TWaveletHandler h;
    EXPECT_EQ(h.Max3D(), 0);
    ASSERT_TRUE(h.Transform(std::vector<double>(512, 0.0), 10000000, Morlet(512)));
    EXPECT_EQ(h.Max3D(), 1);
    for (double m : h.MaxCoeff())
        EXPECT_EQ(m, 0);
}

// The distribution draws every column it computes and no other: its columns
// run from 0 Hz in its own steps (SampleRate / 2F) up to half the sample
// rate (which is its bin 0 again), and a tone between a quarter and half the rate peaks in
// its column as one below does (the default setup: 1000 samples, 10 kHz
// steps, the top at half the rate).
TEST(WaveletHandler, ChoiWilliamsShowsTonesUpToHalfTheRateInTheirColumns)
{
    struct TCase {
        uint32_t Rate;
        double Strong, Weak;  // 1.0 and 0.5 sin at these frequencies (Hz)
    };
    const TCase cases[] = {
        {1000000, 350000, 150000}, {2000000, 700000, 300000}, {3000000, 1300000, 400000}, {5000000, 2300000, 900000},
        {2000000, 950000, 600000},
    };
    for (const TCase& e : cases) {
        SCOPED_TRACE(testing::Message() << e.Rate << " Hz: " << e.Strong << " and " << e.Weak << " Hz");
        TTransformSetupRecord s = Morlet(1000, e.Rate / 2);
        s.Transform = TTransformType::tft_CW;
        std::vector<double> x = Sine(1000, e.Strong, e.Rate, 1.0);
        const std::vector<double> weak = Sine(1000, e.Weak, e.Rate, 0.5);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += weak[i];
        TWaveletHandler h;
        ASSERT_TRUE(h.Transform(x, e.Rate, s));
        const int32_t F = ChoiWilliamsGrid(e.Rate, 10000).F;
        const double step = double(e.Rate) / (2.0 * F);
        EXPECT_EQ(h.FreqStepHz(), step);
        // every column the distribution computes and half the rate (its
        // bin 0 again), none beyond
        EXPECT_EQ(h.MMax(), uint32_t(F));
        ASSERT_EQ(h.SA().size(), 1000u);
        ASSERT_EQ(h.SA()[500].size(), size_t(F) + 1);
        EXPECT_EQ(h.ColumnFreqHz(h.MMax()), e.Rate / 2.0);
        EXPECT_EQ(h.SA()[500][size_t(F)], h.SA()[500][0]);
        EXPECT_EQ(TWaveletHandler::LastColumn(s, e.Rate), h.MMax());
        // the strong tone is the maximum, in its column; the weak one a peak
        // of its own
        const std::vector<double>& m = h.MaxCoeff();
        const size_t peak = ArgMax(m);
        EXPECT_LE(std::fabs(h.ColumnFreqHz(int64_t(peak)) - e.Strong), step) << "maximum in column " << peak;
        EXPECT_GT(m[peak], 1.0);
        const size_t w = size_t(std::lround(e.Weak / step));
        const size_t weakPeak = size_t(std::max_element(m.begin() + long(w) - 2, m.begin() + long(w) + 3) - m.begin());
        EXPECT_LE(std::fabs(h.ColumnFreqHz(int64_t(weakPeak)) - e.Weak), step);
        EXPECT_GT(m[weakPeak], 0.2);
        // the middle row's ridge lies on the strong tone too
        const std::vector<double> row(h.SA()[500].begin(), h.SA()[500].end());
        EXPECT_LE(std::fabs(h.ColumnFreqHz(int64_t(ArgMax(row))) - e.Strong), step);
    }

    // a top below half the rate: the last column at or below it
    TTransformSetupRecord s = Morlet(256, 400000);
    s.Transform = TTransformType::tft_CW;
    // 1 MHz / (2 x 10 kHz) = 50 -> 64 bins of 7812.5 Hz; 51 x 7812.5 Hz lie
    // below 400 kHz
    TWaveletHandler h;
    ASSERT_TRUE(h.Transform(Sine(256, 350000, 1000000, 10), 1000000, s));
    EXPECT_EQ(h.FreqResHz(), 7812u);
    EXPECT_EQ(h.MMax(), 51u);
    ASSERT_EQ(h.MaxCoeff().size(), 52u);
    // 350 kHz lies at 44.8 steps
    EXPECT_EQ(ArgMax(h.MaxCoeff()), 45u);
}

TEST(WaveletHandler, FailedRunsReportAndEmptyTheTable)
{
    TWaveletHandler h;
    ASSERT_TRUE(h.Transform(Sine(256, 300000, 10000000, 1), 10000000, Morlet(256)));
    struct TCase {
        TTransformSetupRecord Setup;
        uint32_t Rate;
        const char* Reason;
    } cases[] = {
        {Morlet(256, 1000000, 0), 10000000, "The frequency resolution must be at least 1 Hz."},
        {Morlet(256), 0, "The sample rate of the waveform is 0."},
        {[] {
             auto s = Morlet(256, 100000, 10000);
             s.Transform = TTransformType::tft_CW;
             return s;
         }(),
         1000, "The frequency resolution must lie between 1 Hz and half the sample rate (500 Hz)."},
    };
    for (const TCase& c : cases) {
        TScriptedPrompt prompt;
        EXPECT_FALSE(h.Transform(Sine(256, 300000, 10000000, 1), c.Rate, c.Setup));
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Text,
                  QStringLiteral("Unexpected error during processing:\n") + QString::fromLatin1(c.Reason));
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(h.SA().empty());
        EXPECT_TRUE(h.MaxCoeff().empty());
        EXPECT_EQ(h.Max3D(), 1);
    }
    // a window longer than the table is refused by the transform
    TScriptedPrompt prompt;
    EXPECT_FALSE(h.Transform(Sine(300, 300000, 10000000, 1), 10000000, Morlet(256)));
    EXPECT_EQ(prompt.Requests.size(), 1u);
}

TEST(WaveletHandler, ColourTables)
{
    TWaveletHandler h;
    ASSERT_EQ(h.RainBow().size(), 256u);
    EXPECT_EQ(h.RainBow()[0], RGBColor(255, 0, 255));   // magenta: lowest
    EXPECT_EQ(h.RainBow()[255], RGBColor(255, 0, 0));   // red: highest
    EXPECT_EQ(h.RainbowBmp().size(), QSize(256, 1));
    EXPECT_EQ(h.RainbowBmp().pixel(255, 0), qRgb(255, 0, 0));
    h.BuildColorTable(false, true, false);
    EXPECT_EQ(h.RainBow()[0], RGBColor(255, 0, 0));
    h.BuildColorTable(true, false, false);
    EXPECT_EQ(h.RainBow()[0], RGBColor(255, 255, 255));
    EXPECT_EQ(h.RainBow()[255], RGBColor(0, 0, 0));
    h.BuildColorTable(true, true, true);
    EXPECT_EQ(h.RainBow()[0], RGBColor(0, 0, 0));
    EXPECT_EQ(h.RainBow()[255], RGBColor(255, 255, 255));
    h.BuildColorTable(false, false, true);
    EXPECT_EQ(h.RainBow()[0], RGBColor(0, 0, 0));
    EXPECT_EQ(h.RainbowBmp().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(h.RainBow()[1], RGBColor(250, 0, 255));  // 255 x 50 / 51
}

TEST(WaveletHandler, BitmapOfAHandBuiltTable)
{
    TWaveletHandler h;
    // 3 times x 2 frequencies, Max3D 10
    Access::SetTable(h, {{0, 10}, {5, 2.5}, {7.5, 1}}, 10000000, 10000);
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    ASSERT_TRUE(h.BitmapValid());
    const QImage& b = h.Bitmap();
    ASSERT_EQ(b.size(), QSize(3, 2));
    const auto colour = [&](int index) {
        const TColor c = h.RainBow()[size_t(index)];
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    // (time i, row MMax - k): index round(v x 25.5), halves to even
    struct TPixel {
        int X, Y, Index;
    } pixels[] = {{0, 1, 0}, {0, 0, 255}, {1, 1, 128}, {1, 0, 64}, {2, 1, 191}, {2, 0, 26}};
    for (const TPixel& p : pixels)
        EXPECT_EQ(b.pixel(p.X, p.Y), colour(p.Index)) << p.X << "," << p.Y;
    EXPECT_EQ(h.LastMinScale(), 0);
    EXPECT_EQ(h.LastMaxScale(), 1);

    // limits as fractions of a given reference: 5 .. 7.5 of 10
    h.CreateWaveletBitmap(0.75f, 0.5f, 10, scLin);
    EXPECT_EQ(h.Bitmap().pixel(0, 1), colour(0));    // 0 below the range
    EXPECT_EQ(h.Bitmap().pixel(0, 0), colour(255));  // 10 above it
    EXPECT_EQ(h.Bitmap().pixel(1, 1), colour(0));    // 5
    EXPECT_EQ(h.Bitmap().pixel(2, 1), colour(255));  // 7.5

    // logarithmic: the lower limit becomes 0.0001 of the reference
    h.CreateWaveletBitmap(1, 0, 0, scLog);
    ASSERT_TRUE(h.BitmapValid());
    EXPECT_EQ(h.LastMinScale(), 0.0001f);
    EXPECT_NEAR(h.ColScaler()->UserLo(), 0.001, 1e-9);
    EXPECT_NEAR(h.ColScaler()->UserHi(), 10, 1e-9);
    EXPECT_EQ(h.Bitmap().pixel(0, 1), colour(0));  // 0: the lowest colour, no overflow
    // log10(1 / 0.001) / 4 x 255 = 191.25
    EXPECT_EQ(h.Bitmap().pixel(2, 0), colour(191));

    // NaN and infinite cells get the ends of the scale, never an undefined index
    Access::SetTable(h, {{std::nan(""), std::numeric_limits<double>::infinity()}, {5, 10}}, 10000000, 10000);
    h.CreateWaveletBitmap(1, 0, 10, scLin);
    ASSERT_TRUE(h.BitmapValid());
    EXPECT_EQ(h.Bitmap().pixel(0, 1), colour(0));
    EXPECT_EQ(h.Bitmap().pixel(0, 0), colour(255));
    EXPECT_EQ(h.Bitmap().pixel(1, 0), colour(255));
    h.CreateWaveletBitmap(1, 0, 10, scLog);
    ASSERT_TRUE(h.BitmapValid());
    EXPECT_EQ(h.Bitmap().pixel(0, 1), colour(0));
    EXPECT_EQ(h.Bitmap().pixel(1, 0), colour(255));

    // a table of the wrong shape is refused
    Access::SetShape(h, 4, 1);
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    EXPECT_FALSE(h.BitmapValid());
    h.ClearBitmap();
    EXPECT_TRUE(h.SA().empty());
}

TEST(WaveletHandler, AClearedHandlerPaintsItsNextImageIntoTheSameMemory)
{
    // A set change clears the result; the next image of the same shape is
    // painted into the memory of the last (a new one is brought in page by
    // page), with the same pixels as a fresh one.
    const auto x = Sine(1000, 300000, 10000000, 1000);
    TWaveletHandler h, fresh;
    ASSERT_TRUE(h.Transform(x, 10000000, Morlet(1000)));
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    const uchar* memory = h.Bitmap().constBits();
    h.ClearBitmap();
    EXPECT_FALSE(h.BitmapValid());
    ASSERT_TRUE(h.Transform(x, 10000000, Morlet(1000)));
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    ASSERT_TRUE(h.BitmapValid());
    EXPECT_EQ(h.Bitmap().constBits(), memory);
    ASSERT_TRUE(fresh.Transform(x, 10000000, Morlet(1000)));
    fresh.CreateWaveletBitmap(1, 0, 0, scLin);
    EXPECT_EQ(h.Bitmap(), fresh.Bitmap());
}

TEST(WaveletHandler, LocalMaximumWalk)
{
    TWaveletHandler h;
    // a ridge rising along the diagonal to (3, 3), 5 times x 5 frequencies
    Access::SetTable(h,
                     {{1, 0, 0, 0, 0},
                      {0, 2, 0, 0, 0},
                      {0, 0, 3, 0, 0},
                      {0, 0, 0, 4, 0},
                      {0, 0, 0, 0, 1}},
                     10000000, 10000);
    int32_t x = -1, y = -1;
    EXPECT_FALSE(h.FindLocalMaxWT(0, 0, x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    // from the far border corner: (4, 4) climbs to (3, 3) as well
    h.FindLocalMaxWT(4, 4, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    // at a border, the outside never wins: (4, 0) is 0 with neighbours 0
    h.FindLocalMaxWT(4, 0, x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 0);

    // a plateau stops the walk; on equal neighbours the earlier one wins
    Access::SetTable(h, {{1, 1, 1}, {1, 1, 1}, {0, 2, 2}}, 10000000, 10000);
    h.FindLocalMaxWT(0, 0, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    h.FindLocalMaxWT(1, 1, x, y);  // (2, 1) comes before (2, 2)
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);

    // a start outside the table walks nowhere
    for (auto [t, f] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {1000000, 1000000}}) {
        h.FindLocalMaxWT(t, f, x, y);
        EXPECT_EQ(x, t);
        EXPECT_EQ(y, f);
    }
}

namespace {

class Exports : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetProductName(QStringLiteral("Wavelet"));
        SetBuildDate(2026, 12, 16);
        SetExcelExportFolder(FDir.filePath(QStringLiteral("exports")));
        FOldOpener = SetDesktopOpener([this](const QUrl& u) {
            Opened << u;
            return true;
        });
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        SetDesktopOpener(FOldOpener);
        SetExcelExportFolder(QString());
    }
    QStringList Written() const
    {
        return QDir(FDir.filePath(QStringLiteral("exports"))).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    }
    QTemporaryDir FDir;
    TDesktopOpener FOldOpener;
    QList<QUrl> Opened;
};

}  // namespace

TEST_F(Exports, TextFileGoldenBytes)
{
    TWaveletHandler h;
    // 10 MHz, window from sample 5: times 0.5 and 0.6 us; 10 and 20 kHz
    Access::SetTable(h, {{1.5, 0}, {0.25, 1234.5678901}}, 10000000, 10000);
    const QString name = FDir.filePath(QStringLiteral("table.txt"));
    ASSERT_TRUE(h.ExportText(name, 5, QLatin1Char(';')));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected =
        "Wavelet R2026.1216\r\n"
        "\"T [\xC2\xB5s] \\ F [kHz]\";+1000000000e-08;+2000000000e-08\r\n"
        "+5000000000e-10;+1500000000e-09;+0000000000e+00\r\n"
        "+6000000000e-10;+2500000000e-10;+1234567890e-06\r\n";
    EXPECT_EQ(f.readAll(), expected);

    ASSERT_TRUE(h.ExportText(name, 0, QLatin1Char('\t')));  // replaces the file
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], QByteArray("+0000000000e+00\t+1500000000e-09\t+0000000000e+00\r"));

    EXPECT_FALSE(h.ExportText(FDir.filePath(QStringLiteral("missing/table.txt")), 0, QLatin1Char(';')));
}

// The text file goes in place of what has its name (the save dialog asked
// about it): a link there is replaced, its target never written; a write
// that fails on the way (a file-size limit) leaves the old file as it was
// and no temporary file behind.
TEST_F(Exports, TextFileReplacesALinkAndAFailureKeepsTheOldFile)
{
    TWaveletHandler h;
    Access::SetTable(h, TWTDoubleArr2D(400, std::vector<double>(50, 0.5)), 10000000, 10000);
    const QString name = FDir.filePath(QStringLiteral("table.txt"));
    const QString privateFile = FDir.filePath(QStringLiteral("private.txt"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    const auto files = [&] {
        return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    };
    ASSERT_TRUE(write(privateFile, "private notes"));

    ASSERT_TRUE(QFile::link(privateFile, name));
    ASSERT_TRUE(h.ExportText(name, 0, QLatin1Char(';')));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_TRUE(read(name).startsWith("Wavelet R2026.1216\r\n"));
    EXPECT_EQ(read(privateFile), "private notes");

    const QByteArray old = QByteArray("the user's own table ") + QByteArray(3000, 'x');
    ASSERT_TRUE(write(name, old));
    struct rlimit former {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
    const sighandler_t formerSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = former;
    small.rlim_cur = 5000;  // the table needs more
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = h.ExportText(name, 0, QLatin1Char(';'));
    ::setrlimit(RLIMIT_FSIZE, &former);
    ::signal(SIGXFSZ, formerSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(read(name), old);
    EXPECT_EQ(files(), (QStringList{"private.txt", "table.txt"}));
}

TEST_F(Exports, WorkbookLayout)
{
    TWaveletHandler h;
    Access::SetTable(h, {{1.5, 0}, {0.25, 1234.5678901}}, 10000000, 10000);
    TScriptedPrompt prompt;
    ASSERT_TRUE(h.ExportExcel(5, QStringLiteral("Burst [1]: a/b*c?d\\e and a name far too long")));
    EXPECT_TRUE(prompt.Requests.empty());
    ASSERT_EQ(Written().size(), 1);
    // the sheet name lost [ ] : / * ? \ and was cut to 31 characters
    EXPECT_EQ(Written()[0], QStringLiteral("Burst 1 abcde and a name far to.xlsx"));
    ASSERT_EQ(Opened.size(), 1);
    const QString xlsx = FDir.filePath(QStringLiteral("exports/") + Written()[0]);
    EXPECT_TRUE(XlsxArchiveIntact(xlsx));
    const QString sheet = XlsxMember(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_TRUE(sheet.contains(QStringLiteral("<dimension ref=\"A1:C5\"/>"))) << sheet.left(400).toStdString();
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("A1")).contains(QStringLiteral("Wavelet R2026.1216")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("A3")).contains(QStringLiteral("T [\u00B5s] \\ F [kHz]")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("B3")).contains(QStringLiteral("<v>10</v>")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("C3")).contains(QStringLiteral("<v>20</v>")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("A4")).contains(QStringLiteral("<v>0.5</v>")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("B4")).contains(QStringLiteral("<v>1.5</v>")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("C5")).contains(QStringLiteral("<v>1234.5678901")));
    EXPECT_TRUE(XlsxCell(sheet, QStringLiteral("A2")).isEmpty());
    EXPECT_TRUE(sheet.contains(QStringLiteral("<selection pane=\"bottomRight\" activeCell=\"B4\" sqref=\"B4\"/>")))
        << sheet.left(1200).toStdString();
    // the frequency header (row 3) and the time column stay in place
    EXPECT_TRUE(sheet.contains(
        QStringLiteral("<pane xSplit=\"1\" ySplit=\"3\" topLeftCell=\"B4\" activePane=\"bottomRight\" state=\"frozen\"/>")))
        << sheet.left(1200).toStdString();
    const QString styles = XlsxMember(xlsx, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.00000000\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<name val=\"Arial\"/>")));
}

TEST_F(Exports, WorkbookLimits)
{
    TWaveletHandler h;
    // MMax 16382: the time column and 16383 frequencies fill all 16,384 columns
    Access::SetTable(h, TWTDoubleArr2D(1, std::vector<double>(16383, 0.5)), 10000000, 10);
    {
        TScriptedPrompt prompt;
        ASSERT_TRUE(h.ExportExcel(0, QStringLiteral("wide")));
        EXPECT_TRUE(prompt.Requests.empty());
        const QString sheet = XlsxMember(FDir.filePath(QStringLiteral("exports/wide.xlsx")),
                                     QStringLiteral("xl/worksheets/sheet1.xml"));
        EXPECT_TRUE(sheet.contains(QStringLiteral("<dimension ref=\"A1:XFD4\"/>")));
    }
    // one more frequency is one column too many
    Access::SetTable(h, TWTDoubleArr2D(1, std::vector<double>(16384, 0.5)), 10000000, 10);
    {
        TScriptedPrompt prompt;
        EXPECT_FALSE(h.ExportExcel(0, QStringLiteral("wider")));
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Text,
                  QStringLiteral("There is a limitation for a maximum of 16384 columns in MS-Excel.\nFor the current "
                                 "setup 16385 columns are required.\nCannot export result matrix to MS-Excel."));
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    }
    // rows: the table starts in row 3
    Access::SetShape(h, 1048574, 0);
    {
        TScriptedPrompt prompt;
        EXPECT_FALSE(h.ExportExcel(0, QStringLiteral("long")));
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_TRUE(prompt.Requests[0].Text.startsWith(
            QStringLiteral("There is a limitation for a maximum of 1048576 rows in MS-Excel.\nFor the current setup "
                           "1048577 rows are required.")));
    }
    EXPECT_EQ(Written(), QStringList{QStringLiteral("wide.xlsx")});
}

TEST(WaveletHandler, AssignCopiesTableImageAndColours)
{
    TWaveletHandler a;
    Access::SetTable(a, {{0, 10}, {5, 2.5}, {7.5, 1}}, 10000000, 10000);
    a.BuildColorTable(true, false, false);
    a.CreateWaveletBitmap(1, 0, 0, scLin);
    TWaveletHandler b;
    b.Assign(a);
    EXPECT_EQ(b.SA(), a.SA());
    EXPECT_EQ(b.MMax(), 1u);
    EXPECT_EQ(b.Max3D(), 10);
    EXPECT_TRUE(b.BitmapValid());
    EXPECT_EQ(b.Bitmap(), a.Bitmap());
    EXPECT_EQ(b.RainBow(), a.RainBow());
    EXPECT_EQ(b.ColScaler(), nullptr);
    EXPECT_EQ(b.LastMaxScale(), 0);
}

// A transform of either kind writes nothing on the program's error output
// (no timings, no debug lines): the program's terminal stays the user's.
TEST(WaveletHandler, TransformsWriteNothingOnTheErrorOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    std::fflush(stderr);
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    const int to = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(to, 0);
    ::dup2(to, 2);
    ::close(to);
    bool ran = true;
    for (const TTransformType kind : {TTransformType::tft_WT, TTransformType::tft_CW}) {
        TWaveletHandler h;
        TTransformSetupRecord s = Morlet(256, 400000);
        s.Transform = kind;
        ran = h.Transform(Sine(256, 100000, 1000000, 10), 1000000, s) && ran;
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_TRUE(ran);
    QFile f(QFile::decodeName(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray());
}

namespace {

// The exact decimal a written number stands for, as digits and a power of
// ten ("8.2" -> 82, -1; "+8200000000e-09" -> 8200000000, -9); false when the
// text is no plain decimal number.
bool DecimalOf(const QString& Text, __int128& Digits, int& Exponent)
{
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?$"));
    const QRegularExpressionMatch m = re.match(Text.trimmed());
    if (!m.hasMatch() || (m.captured(2) + m.captured(3)).isEmpty())
        return false;
    Digits = 0;
    for (const QChar c : m.captured(2) + m.captured(3))
        Digits = Digits * 10 + (c.unicode() - '0');
    if (m.captured(1) == QLatin1String("-"))
        Digits = -Digits;
    Exponent = m.captured(4).toInt() - int(m.captured(3).size());
    return true;
}

// True when Text is exactly Numerator / Denominator.
bool IsExactly(const QString& Text, int64_t Numerator, int64_t Denominator)
{
    __int128 digits = 0;
    int exponent = 0;
    if (!DecimalOf(Text, digits, exponent) || exponent < -30 || exponent > 30)
        return false;
    __int128 lhs = digits * Denominator, rhs = Numerator;
    for (; exponent > 0; --exponent)
        lhs *= 10;
    for (; exponent < 0; ++exponent)
        rhs *= 10;
    return lhs == rhs;
}

}  // namespace

// Every axis value the exports write (the times of the window's samples and
// the frequencies of the columns) is the exact decimal it stands for, on
// every path: the worksheet's time column and frequency row and the text
// file's; never the binary neighbour's digits ("8.199999999999999").
TEST_F(Exports, AxisValuesAreExactDecimalsOnEveryPath)
{
    // 10 MHz: a step of 0.1 us; 1000 samples from sample 7; 25 columns of
    // 10 kHz
    TWaveletHandler h;
    const int rows = 1000, cols = 25, start = 7;
    const uint32_t rate = 10000000, res = 10000;
    Access::SetTable(h, TWTDoubleArr2D(rows, std::vector<double>(cols, 0.25)), rate, res);

    // what each path wrote: (text, time row i or -1, frequency column k or -1)
    struct TWritten {
        QString Text;
        int Row, Col;
    };
    std::map<QString, std::vector<TWritten>> paths;

    TScriptedPrompt prompt;
    ASSERT_TRUE(h.ExportExcel(start, QStringLiteral("axes")));
    const QString sheet =
        XlsxMember(FDir.filePath(QStringLiteral("exports/axes.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"[^>]*><v>([^<]*)</v></c>"));
    for (auto it = cell.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int row = m.captured(2).toInt();
        if (m.captured(1) == QLatin1String("A") && row >= 4)
            paths["worksheet time"].push_back({m.captured(3), row - 4, -1});
        else if (row == 3 && m.captured(1) != QLatin1String("A"))
            paths["worksheet frequency"].push_back({m.captured(3), -1, int(paths["worksheet frequency"].size())});
    }

    const QString name = FDir.filePath(QStringLiteral("axes.txt"));
    ASSERT_TRUE(h.ExportText(name, start, QLatin1Char(';')));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), rows + 2);
    const QStringList head = lines[1].split(QLatin1Char(';'));
    for (int k = 1; k < head.size(); ++k)
        paths["text frequency"].push_back({head[k], -1, k - 1});
    for (int i = 0; i < rows; ++i)
        paths["text time"].push_back({lines[i + 2].section(QLatin1Char(';'), 0, 0), i, -1});

    EXPECT_EQ(paths.size(), 4u);
    for (const auto& [path, written] : paths) {
        EXPECT_EQ(int(written.size()), written.front().Row >= 0 ? rows : cols) << path.toStdString();
        int wrong = 0;
        for (const TWritten& w : written) {
            // time (start + i) x 10^6 / rate us; frequency (k + 1) x res / 1000 kHz
            const bool exact = w.Row >= 0 ? IsExactly(w.Text, int64_t(start + w.Row) * 1000000, rate)
                                          : IsExactly(w.Text, int64_t(w.Col + 1) * res, 1000);
            if (!exact && ++wrong <= 3)
                ADD_FAILURE() << path.toStdString() << ": " << w.Text.toStdString() << " at row " << w.Row
                              << ", column " << w.Col;
        }
        EXPECT_EQ(wrong, 0) << path.toStdString();
    }
}
