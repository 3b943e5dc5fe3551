/*
 * Filters waveforms by multiplying their spectrum with a real gain curve, and correlates them with
 * a cosine under a Gaussian window by the same route. Setting up a digital filter records sizes
 * and bin-snapped corners; the gain curve and work arrays are built by the first call that needs
 * them and kept until the next setup. A correlator allocates its arrays during setup, transforms
 * its kernel at the first correlation and leaves the result in its data arrays, where the envelope
 * step then overwrites the real part. Saving, loading and assigning a correlator carry settings,
 * not arrays, so a setup has to follow before it can correlate.
 */
#include "dsp/fftclass_filter.h"

#include <algorithm>
#include <cmath>

#include "base/fileclas.h"
#include "base/mathutil.h"
#include "base/unicodes.h"
#include "base/lebytes.h"
#include "dsp/fft.h"

namespace {
using le::GetF32;
using le::GetI32;
using le::GetU16;
using le::PutF32;
using le::PutI32;
using le::PutU16;

constexpr double kPi = 3.14159265358979323846;

// The smallest power of two (from 1) that is at least n.
int32_t NextPow2(int64_t n)
{
    // Anything up to 1 gives 1, and 1200 gives 2048. Doubling stops at 2^30, so the result fits an
    // int32_t, but for a larger n it is smaller than n.
    int64_t p = 1;
    while (p < n && p < (int64_t(1) << 30))
        p <<= 1;
    return static_cast<int32_t>(p);
}

}  // namespace

// --- TDigitalFilter -------------------------------------------------------------------

void TDigitalFilter::FreeBuffers()
{
    FFilterReal.clear();
    FFilterImag.clear();
    FDataReal.clear();
    FDataImag.clear();
    FDataSize = 0;
}

void TDigitalFilter::Setup(int32_t ASamples, int32_t ASampleRate, TDigitalFilters AFilter, int32_t ALoFreq,
                           int32_t AHiFreq, float ASlope)
{
    // Emptying the gain curve is also the signal to rebuild it: the filter calls test
    // FFilterReal.empty().
    FreeBuffers();
    FFilter = AFilter;
    FSampleRate = ASampleRate;
    FSlope = ASlope;
    // 1000 samples give 2000 and so a length of 2048. The doubling leaves room for the mirrored
    // copy in CalculateFilter. Length and rate must be set before the corners, because FreqToIndex
    // reads both.
    FSamples = NextPow2(2 * int64_t(ASamples));
    FLoFreqIndex = FreqToIndex(ALoFreq);
    // The stored corner is the frequency of the bin, not the one asked for. At 1000000 Hz and 2048
    // points a bin is 488.28 Hz wide, so 10000 Hz becomes bin 21 and is kept as 9766 Hz.
    FLoFreq = IndexToFreq(FLoFreqIndex);
    FHiFreqIndex = FreqToIndex(AHiFreq);
    FHiFreq = IndexToFreq(FHiFreqIndex);
}

void TDigitalFilter::Assign(const TDigitalFilter& Source)
{
    Setup(Source.FSamples, Source.FSampleRate, Source.FFilter, Source.FLoFreq, Source.FHiFreq, Source.FSlope);
}

// Without a sample rate there is no bin width: every frequency is bin 1.
// A frequency below 0 Hz is bin 1 as well: the gain shapes index the
// arrays by bin and have no bin before the first.
int32_t TDigitalFilter::FreqToIndex(int32_t AFreq) const
{
    if (FSampleRate <= 0 || FSamples <= 0)
        return 1;
    const double perBin = double(FSampleRate) / FSamples;
    // The lower limit is applied last on purpose: with an FFT length of 1 the upper limit is 0,
    // and the result must still be 1.
    const int64_t bin = std::min<int64_t>(FSamples / 2, RoundEven(AFreq / perBin) + 1);
    return static_cast<int32_t>(std::max<int64_t>(bin, 1));
}

int32_t TDigitalFilter::IndexToFreq(int32_t AIndex) const
{
    if (FSampleRate <= 0 || FSamples <= 0)
        return 0;
    return RoundEven32(double(FSampleRate) / FSamples * (AIndex - 1));
}

// Gain at the octave distance log2(num / den) from a corner.
double TDigitalFilter::Gain(double num, double den) const
{
    // The slope is in dB per octave: with a slope of 80, a ratio of 2 gives 10^-4 and a ratio of 4
    // gives 10^-8. Callers put the larger bin number in num, so a positive slope attenuates.
    const double g = std::pow(10.0, -FSlope * std::log2(num / den) / 20);
    return std::fabs(g) < 1e-20 ? 0 : g;
}

// Writes bin b and its mirror together, which keeps the curve symmetric and a real signal real
// after filtering. Bin 1 mirrors to position FSamples, so the arrays need one element more than
// the FFT length.
void TDigitalFilter::SetGain(int32_t b, float g)
{
    FFilterReal[size_t(b - 1)] = g;
    FFilterReal[size_t(FSamples - (b - 1))] = g;
}

// With AKeep the gains up to the corner stay and those from the next bin to FSamples / 2 are
// replaced by the slope. Without it gains are only raised, never lowered, so the shape merges with
// what is already there.
void TDigitalFilter::LowPassShape(int32_t AFreq, bool AKeep)
{
    const int32_t c = FreqToIndex(AFreq);
    if (!AKeep)
        for (int32_t b = 1; b <= c; ++b)
            if (GetGain(b) < 1)
                SetGain(b, 1);
    for (int32_t b = c + 1; b <= FSamples / 2; ++b) {
        const float g = static_cast<float>(Gain(b, c));
        if (AKeep || g > GetGain(b))
            SetGain(b, g);
    }
}

void TDigitalFilter::HighPassShape(int32_t AFreq)
{
    const int32_t c = FreqToIndex(AFreq);
    // The middle bin, at half the sample rate, is its own mirror and lies above the range of the
    // loop below.
    SetGain(FSamples / 2 + 1, 1);
    for (int32_t b = FSamples / 2; b >= c && b >= 1; --b)
        if (GetGain(b) < 1)
            SetGain(b, 1);
    for (int32_t b = c - 1; b >= 1; --b) {
        // The corner is the numerator here, because the bins lie below it. Distance is taken
        // between bin numbers, so bin 1 (0 Hz) gets a finite attenuation instead of an infinite
        // one.
        const float g = static_cast<float>(Gain(c, b));
        if (g > GetGain(b))
            SetGain(b, g);
    }
}

void TDigitalFilter::BuildFilter()
{
    FreeBuffers();
    const size_t n = size_t(FSamples) + 1;
    FFilterReal.assign(n, 0);
    FDataReal.assign(n, 0);
    FDataImag.assign(n, 0);
    FDataSize = 4 * (FSamples + 1);
    switch (FFilter) {
    case dfLowPass: LowPassShape(FHiFreq, false); break;
    case dfHighPass: HighPassShape(FLoFreq); break;
    // The order matters: HighPassShape raises everything above its corner to 1, so the low pass
    // must come second and cut into that. Run the other way round, the upper slope would be lost.
    case dfBandPass:
        HighPassShape(FLoFreq);
        LowPassShape(FHiFreq, true);
        break;
    // Both shapes only raise gains, so each bin ends up with the larger of the two slopes.
    case dfBandReject:
        LowPassShape(FLoFreq, false);
        HighPassShape(FHiFreq);
        break;
    default: std::fill(FFilterReal.begin(), FFilterReal.begin() + FSamples, 1.0f); break;
    }
    // A plain copy, not a separate imaginary part: the gain is real and acts equally on both parts
    // of the spectrum, so phases stay as they are.
    FFilterImag = FFilterReal;
}

void TDigitalFilter::CalculateFilter(float* ATimeData, int32_t ARange)
{
    // Half the FFT length is the limit because the mirrored copy fills the other half; a longer
    // range would make the two overlap.
    if (FSampleRate <= 0 || ATimeData == nullptr || ARange < 1 || ARange > FSamples / 2)
        return;
    if (FFilterReal.empty())
        BuildFilter();
    // The arrays still hold the previous result, and the gap between the samples and their mirror
    // must be zero.
    std::fill(FDataReal.begin(), FDataReal.end(), 0.0f);
    std::fill(FDataImag.begin(), FDataImag.end(), 0.0f);
    // The samples, and mirrored at the end of the buffer, so that the
    // circular convolution sees no jump at the wrap.
    for (int32_t i = 0; i < ARange; ++i) {
        FDataReal[size_t(i)] = ATimeData[i];
        FDataReal[size_t(FSamples - 1 - i)] = ATimeData[i];
    }
    ComplexFFTSingle(FDataReal.data(), FDataImag.data(), 1, FSamples);
    for (int32_t i = 0; i < FSamples; ++i) {
        FDataReal[size_t(i)] *= FFilterReal[size_t(i)];
        FDataImag[size_t(i)] *= FFilterReal[size_t(i)];
    }
    ComplexFFTSingle(FDataReal.data(), FDataImag.data(), 0, FSamples);
    // The rest of the buffer is the filtered mirror image and is dropped.
    std::copy(FDataReal.begin(), FDataReal.begin() + ARange, ATimeData);
}

void TDigitalFilter::FilterToTime()
{
    if (FSamples < 2)
        return;
    if (FFilterReal.empty())
        BuildFilter();
    // FDataReal is as long as the curve, since BuildFilter allocates both. The result of an
    // earlier CalculateFilter is overwritten here.
    std::copy(FFilterReal.begin(), FFilterReal.end(), FDataReal.begin());
    std::fill(FDataImag.begin(), FDataImag.end(), 0.0f);
    FDataReal[0] *= 2;
    ComplexFFTSingle(FDataReal.data(), FDataImag.data(), 0, FSamples);
    const int32_t half = FSamples / 2;
    // The inverse transform puts time 0 at position 0 and negative times in the upper half.
    // Swapping the halves moves time 0 to the middle, for 8 points from position 0 to 4.
    for (int32_t i = 0; i < half; ++i)
        std::swap(FDataReal[size_t(i)], FDataReal[size_t(i + half)]);
    // The inverse transform has divided by n, so this factor leaves half of the plain sum,
    // whatever the FFT length.
    const float f = static_cast<float>(half);
    for (int32_t i = 0; i < FSamples; ++i) {
        FDataReal[size_t(i)] *= f;
        FDataImag[size_t(i)] *= f;
    }
}

// --- TGaussCorrelator -----------------------------------------------------------------

void TGaussCorrelator::Setup(int32_t ASamples, int32_t ASampleRate, int32_t ASigmaSamples, int32_t ACorrFreq)
{
    FXSamples = std::max(ASamples, 0);
    // Twice the samples, to a power of two; above the largest transform
    // length there are no arrays, and CrossCorrelate refuses.
    FISamples = FXSamples == 0 || FXSamples > MaxSamples ? 0 : 2 * NextPow2(FXSamples);
    FSampleRate = ASampleRate;
    // Sigma is a divisor in the exponent below, so it must not be 0.
    FSigmaSamples = std::max(ASigmaSamples, 1);
    FCorrFreq = std::max(ACorrFreq, 1);
    const size_t n = size_t(FISamples);
    FGaussReal.assign(n, 0);
    FGaussImag.assign(n, 0);
    FDataReal.assign(n, 0);
    FDataImag.assign(n, 0);
    FDataSize = 4 * FISamples;
    // The arrays now hold a new kernel in the time domain, which GaussToFrequency has yet to
    // transform.
    FIsFreq = false;
    if (FSampleRate <= 0)
        return;  // no kernel without a sample rate
    // Symmetric about h; position h +- d holds g(d + 1).
    const int32_t h = FISamples / 2;
    // Phase step per sample in radians: 100000 Hz at a rate of 1000000 Hz gives about 0.628.
    const float omega = static_cast<float>(double(FCorrFreq) / FSampleRate * 2 * kPi);
    const double twoSigma2 = 2.0 * FSigmaSamples * FSigmaSamples;
    for (int32_t k = 1; k <= h; ++k) {
        const double gauss = std::exp(-double(k) * k / twoSigma2);
        // The kernel ends at about 4.8 sigma. With a sigma of 10 the terms run to k = 47, as k =
        // 48 gives about 0.0000099.
        if (gauss < 1e-5)
            break;
        const float g = static_cast<float>(gauss * std::cos(double(omega) * k));
        FGaussReal[size_t(h + k - 1)] = g;
        FGaussReal[size_t(h - k + 1)] = g;
    }
}

void TGaussCorrelator::GaussToFrequency()
{
    // Without the flag a second correlation would transform the spectrum again.
    if (FIsFreq || FISamples == 0)
        return;
    ComplexFFTSingle(FGaussReal.data(), FGaussImag.data(), 1, FISamples);
    // The kernel sits at the middle of the array, so its spectrum alternates
    // in sign from bin to bin: normalise by the largest magnitude, or a peak
    // on an odd bin would give a centre gain above 1.
    float c = 0;
    // The real part is enough, since a kernel symmetric about the middle has an imaginary part of
    // rounding errors only.
    for (float v : FGaussReal)
        c = std::max(c, std::fabs(v));
    if (c > 0)
        for (size_t i = 0; i < FGaussReal.size(); ++i) {
            FGaussReal[i] /= c;
            FGaussImag[i] /= c;
        }
    FIsFreq = true;
}

bool TGaussCorrelator::CrossCorrelate(std::span<const float> AData)
{
    // Assign and Load take the sizes but not the arrays: nothing to work in
    // until Setup has made them.
    if (AData.size() < size_t(FXSamples) || FISamples == 0 || FDataReal.size() != size_t(FISamples) ||
        FXSamples > FISamples / 2)
        return false;
    std::fill(FDataReal.begin(), FDataReal.end(), 0.0f);
    std::fill(FDataImag.begin(), FDataImag.end(), 0.0f);
    if (FSampleRate <= 0) {
        std::copy(AData.begin(), AData.begin() + FXSamples, FDataReal.begin());
        return true;
    }
    GaussToFrequency();
    const int32_t h = FISamples / 2;
    // The kernel is centred at h, which shifts the result by another h. With 16 points, sample 3
    // lies at 11 and comes out at 11 + 8 - 16 = 3, so results start at position 0.
    std::copy(AData.begin(), AData.begin() + FXSamples, FDataReal.begin() + h);
    ComplexFFTSingle(FDataReal.data(), FDataImag.data(), 1, FISamples);
    for (int32_t i = 0; i < FISamples; ++i) {
        FDataReal[size_t(i)] *= FGaussReal[size_t(i)];
        FDataImag[size_t(i)] *= FGaussReal[size_t(i)];
    }
    ComplexFFTSingle(FDataReal.data(), FDataImag.data(), 0, FISamples);
    return true;
}

// Replaces DataReal but leaves DataImag, so it may run once per CrossCorrelate; a second call
// would mix an envelope with the old imaginary part.
void TGaussCorrelator::Envelop()
{
    if (FDataReal.size() < size_t(FXSamples))
        return;  // not set up
    for (int32_t i = 0; i < FXSamples; ++i) {
        const float re = FDataReal[size_t(i)], im = FDataImag[size_t(i)];
        FDataReal[size_t(i)] = std::sqrt(re * re + im * im) * FScaleFactor;
    }
    ConnectPeaks();
}

// A line through consecutive peaks; after the last peak the line through
// the last two is extended to the end. One peak alone changes nothing.
void TGaussCorrelator::ConnectPeaks()
{
    if (FXSamples < 2 || FDataReal.size() < size_t(FXSamples))
        return;  // no peak possible; and no 1-based view of an empty array
    float* v = FDataReal.data() - 1;  // 1-based
    auto fillLine = [v](int32_t from, int32_t to, int32_t q, int32_t p) {
        const double slope = (double(v[p]) - v[q]) / (p - q);
        for (int32_t i = from; i <= to; ++i)
            v[i] = static_cast<float>(v[q] + slope * (i - q));
    };
    bool armed = false;
    int32_t prev = 0, last = 0, filledTo = 0;
    for (int32_t pos = 2; pos <= FXSamples; ++pos) {
        // A peak needs a rise before the fall. Equal neighbours change nothing, so a flat top
        // counts at its last sample: 1, 3, 3, 2 has its peak at 3.
        if (v[pos] > v[pos - 1])
            armed = true;
        else if (v[pos] < v[pos - 1] && armed) {
            armed = false;
            const int32_t peak = pos - 1;
            if (last > 0) {
                // The first line also runs back to sample 1. Peaks at 5 and 9 fill 1 to 8, and a
                // third at 14 fills 10 to 13. Only samples already scanned are overwritten, so the
                // search is not disturbed.
                fillLine(filledTo + 1, peak - 1, last, peak);
                filledTo = peak;
            }
            prev = last;
            last = peak;
        }
    }
    // Needs two peaks. With 4 at sample 5 and 2 at sample 9, the line reaches 1 at sample 11.
    if (prev > 0)
        fillLine(last + 1, FXSamples, prev, last);
}

void TGaussCorrelator::Assign(const TGaussCorrelator* Source)
{
    if (!Source || Source == this)
        return;
    // The arrays and FIsFreq of this object are left alone, so its kernel still belongs to the
    // earlier settings until Setup runs.
    FSampleRate = Source->FSampleRate;
    FISamples = Source->FISamples;
    FXSamples = Source->FXSamples;
    FSigmaSamples = Source->FSigmaSamples;
    FCorrFreq = Source->FCorrFreq;
    FScaleFactor = Source->FScaleFactor;
}

float TGaussCorrelator::SigmaMicSec() const
{
    return FSampleRate == 0 ? 0.0f : static_cast<float>(double(FSigmaSamples) / FSampleRate * 1000000);
}

bool TGaussCorrelator::Save(TFile& AFile) const
{
    // Zeroed, so that the unused bytes after the scale factor are written as 0.
    uint8_t b[BlockSize] = {};
    StrCopyAnsi(b, 16, "BasicGaussCorr");
    PutU16(&b[16], 257);
    PutU16(&b[18], BlockSize);
    PutI32(&b[20], BlockSize);
    PutI32(&b[24], FSampleRate);
    PutI32(&b[28], FXSamples);
    PutI32(&b[32], FSigmaSamples);
    PutI32(&b[36], FCorrFreq);
    PutF32(&b[40], FScaleFactor);
    return AFile.Write(b, BlockSize);
}

bool TGaussCorrelator::Load(TFile& AFile)
{
    uint8_t b[BlockSize];
    if (!AFile.Read(b, BlockSize))
        return false;
    if (CompareIdentField(b, 16, "BasicGaussCorr") != 0 || GetU16(&b[16]) != 257 || GetU16(&b[18]) != BlockSize)
        return false;
    // A damaged count must not make the next Setup ask for gigabytes: a
    // count beyond the largest correlator refuses the block.
    const int32_t samples = GetI32(&b[28]);
    if (samples < 0 || samples > MaxSamples)
        return false;
    // Fields are changed only from here on, after all checks. Sigma and frequency are taken as
    // read; Setup raises them to at least 1.
    FSampleRate = GetI32(&b[24]);
    FXSamples = samples;
    FSigmaSamples = GetI32(&b[32]);
    FCorrFreq = GetI32(&b[36]);
    FScaleFactor = GetF32(&b[40]);
    return true;
}

// --- TCorrelatorList ------------------------------------------------------------------

void TGaussCorrelator::DescribeType(TTypeBuilder<TGaussCorrelator>& b)
{
    b.Name(QStringLiteral("TGaussCorrelator"));
    b.Field<&TGaussCorrelator::FXSamples>(QStringLiteral("FXSamples"), TXMLPersistAttribute(QStringLiteral("@Samples")));
    b.Field<&TGaussCorrelator::FSampleRate>(QStringLiteral("FSampleRate"),
                                            TXMLPersistAttribute(QStringLiteral("@SampleRate")));
    b.Field<&TGaussCorrelator::FSigmaSamples>(QStringLiteral("FSigmaSamples"),
                                              TXMLPersistAttribute(QStringLiteral("@SigmaSamples")));
    b.Field<&TGaussCorrelator::FCorrFreq>(QStringLiteral("FCorrFreq"), TXMLPersistAttribute(QStringLiteral("@CorrFreq")));
    b.Field<&TGaussCorrelator::FScaleFactor>(QStringLiteral("FScaleFactor"),
                                             TXMLPersistAttribute(QStringLiteral("@ScaleFactor")));
}

void TCorrelatorList::DescribeType(TTypeBuilder<TCorrelatorList>& b)
{
    b.Name(QStringLiteral("TCorrelatorList")).Parent<TXMLPersistentList<TGaussCorrelator>>();
}

TGaussCorrelator* TCorrelatorList::GetCorrelator(int32_t Index) const
{
    return Index >= 1 && Index <= Count() ? GetItem(Index - 1) : nullptr;
}

void TCorrelatorList::Assign(const TCorrelatorList* Source)
{
    // Clearing first would empty the very list to be copied.
    if (Source == this)
        return;
    Clear();
    if (!Source)
        return;
    for (TGaussCorrelator* c : *Source)
        AddNewItem()->Assign(c);
}

bool TCorrelatorList::Save(TFile& AFile) const
{
    if (Count() > 0xFFFF)
        return false;
    uint8_t head[HeaderSize] = {};
    StrCopyAnsi(head, 16, "MainGaussCorr");
    PutU16(&head[16], 256);
    PutU16(&head[18], HeaderSize);
    PutU16(&head[24], static_cast<uint16_t>(Count()));
    bool ok = AFile.WriteMarkHeader(head, HeaderSize);
    for (int32_t i = 0; ok && i < Count(); ++i)
        ok = GetItem(i)->Save(AFile);
    // The call stands left of && so that the total is patched even when an earlier write has
    // failed.
    if (AFile.IsOpen())
        ok = AFile.UpdateHeader(&head[20]) && ok;
    return ok;
}

bool TCorrelatorList::Load(TFile& AFile)
{
    Clear();
    uint8_t head[HeaderSize];
    if (!AFile.Read(head, HeaderSize))
        return false;
    if (CompareIdentField(head, 16, "MainGaussCorr") != 0 || GetU16(&head[16]) != 256 || GetU16(&head[18]) != HeaderSize)
        return false;
    const int32_t n = GetU16(&head[24]);
    // A failure leaves the correlators read so far in the list, plus the failed one with its
    // default settings.
    for (int32_t i = 0; i < n; ++i)
        if (!AddNewItem()->Load(AFile))
            return false;
    return true;
}
