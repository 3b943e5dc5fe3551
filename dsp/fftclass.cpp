/*
 * Builds tapering windows and turns overlapping segments of a sampled signal into scaled spectra.
 * Setup comes first, because it sizes the buffers and builds the window that the later steps rely
 * on. The source signal is then loaded into FData and may be levelled or normalized there. For
 * each segment, SetDataSegment copies a stretch into FDataReal and clears FDataImag,
 * CalculateWindow tapers it, and a spectrum call transforms both work arrays in place. FData
 * survives the transform, so further segments can be taken from the same signal.
 */
#include "dsp/fftclass.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "dsp/fft.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Indexed by the numeric value of the window type, so the order here must follow the enum.
const char* const FFTWindowNames[7] = {"Rectangle", "Hamming", "Hanning", "Trapezium", "Bartlett", "Welch", "Blackman"};

QString FFTWindowName(TFFTWindowType t)
{
    // The unsigned cast turns a negative value into a very large one, so the single comparison
    // below rejects both ends of the range.
    const auto i = static_cast<unsigned>(t);
    return i < 7 ? QString::fromLatin1(FFTWindowNames[i]) : QString();
}

// ---------------------------------------------------------------- TFFTWindow

bool TFFTWindow::BuildWindow(TFFTWindowType AWindowType, int32_t ASamples)
{
    // The old table is dropped before anything can fail, so a failed build leaves an empty window
    // with FSamples at 0, and CalculateWindow then multiplies nothing.
    FData.clear();
    FData.shrink_to_fit();
    FSamples = 0;
    FWindowType = AWindowType;
    if (ASamples < 0)
        return false;
    try {
        FData.assign(static_cast<size_t>(ASamples), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    FSamples = ASamples;
    const int32_t N = ASamples;
    if (N == 1) {
        // The cosine windows would divide by N - 1 = 0.
        FData[0] = 1.0f;
        return true;
    }
    // N - 1 is the distance between the first and last point, which makes the cosine windows
    // symmetric with both ends included.
    const double d = N - 1;
    switch (AWindowType) {
    case TFFTWindowType::wtRect:
        std::fill(FData.begin(), FData.end(), 1.0f);
        break;
    case TFFTWindowType::wtHamming:
        for (int32_t i = 0; i < N; ++i)
            FData[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * kPi * i / d));
        break;
    case TFFTWindowType::wtHanning:
        for (int32_t i = 0; i < N; ++i)
            FData[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / d));
        break;
    case TFFTWindowType::wtTrapeze: {
        std::fill(FData.begin(), FData.end(), 1.0f);
        // Length of each ramp, about a tenth of the window. With N = 40, a is 4 and the ramps run
        // 0.25, 0.5, 0.75, 1 from both ends inwards. When a rounds to 0 the loop is skipped, so
        // the division by a is never reached.
        const int32_t a = RoundEven32(0.1 * N);
        for (int32_t j = 1; j <= a; ++j) {
            const float w = static_cast<float>(static_cast<double>(j) / a);
            FData[j - 1] = w;
            FData[N - j] = w;
        }
        break;
    }
    case TFFTWindowType::wtBartlett:
        // Fills from both ends towards the middle; for odd N the centre is written twice with the
        // same value. N = 5 gives 0, 0.5, 1, 0.5, 0.
        for (int32_t i = 0; i <= (N - 1) / 2; ++i) {
            const float w = static_cast<float>(2.0 * i / d);
            FData[i] = w;
            FData[N - 1 - i] = w;
        }
        break;
    case TFFTWindowType::wtWelch:
        for (int32_t i = 0; i < N; ++i) {
            // The half width (N + 1) / 2 reaches past the outermost samples, so the ends stay
            // above zero: with N = 5 the first point has x = -2/3 and weight 5/9.
            const double x = (i - d / 2.0) / ((N + 1) / 2.0);
            FData[i] = static_cast<float>(1.0 - x * x);
        }
        break;
    case TFFTWindowType::wtBlackman:
        for (int32_t i = 0; i < N; ++i)
            FData[i] = static_cast<float>(0.42 - 0.5 * std::cos(2.0 * kPi * i / d) + 0.08 * std::cos(4.0 * kPi * i / d));
        break;
    }
    return true;
}

// AData must hold at least FSamples values, the length the window was built with.
void TFFTWindow::CalculateWindow(float* AData) const
{
    // A rectangular window is all ones, so multiplying would change nothing.
    if (FWindowType == TFFTWindowType::wtRect)
        return;
    for (int32_t i = 0; i < FSamples; ++i)
        AData[i] *= FData[i];
}

// ----------------------------------------------------------------- TFFTClass

void TFFTClass::Setup(int32_t Samples, int32_t AFFTSamples, TFFTScale FFTScale, int32_t WindowSamples,
                      TFFTWindowType WindowType)
{
    // Both size checks run before any member changes, so a rejected call leaves the previous setup
    // intact.
    if (Samples < 0 || AFFTSamples < 0 || WindowSamples < 0)
        throw EInvalidOperation(QString("TFFTClass.Setup: negative size"));
    // The transform covers the window as well as the requested length; this is what keeps
    // CalculateWindow within FDataReal.
    const int32_t need = std::max(WindowSamples, AFFTSamples);
    if (need > (int32_t(1) << 30))
        throw EInvalidOperation(QString("TFFTClass.Setup: FFT length %1 too large").arg(need));
    FData.clear();
    FDataReal.clear();
    FDataImag.clear();
    FSamples = Samples;
    FScale = FFTScale;
    // Successive segments advance by half a window, so they overlap by about 50 percent.
    FOffset = WindowSamples / 2;
    FFFTWindow = std::make_unique<TFFTWindow>();
    // Without a window SetDataSegment raises, while CalculateWindow and ApplyWindow silently do
    // nothing.
    if (!FFFTWindow->BuildWindow(WindowType, WindowSamples))
        FFFTWindow.reset();
    // Rounds up to the next power of two, as the FFT requires: 1000 becomes 1024. The limit of
    // 2^30 above keeps the doubling within 32 bits.
    int32_t n = 1;
    while (n < need)
        n *= 2;
    FFFTSamples = n;
    // At least one transform length, so a signal shorter than that is followed by zeros.
    FData.assign(static_cast<size_t>(std::max(FSamples, FFFTSamples)), 0.0f);
    FDataReal.assign(static_cast<size_t>(FFFTSamples), 0.0f);
    FDataImag.assign(static_cast<size_t>(FFFTSamples), 0.0f);
}

void TFFTClass::CheckSource(size_t count) const
{
    // Extra source samples are accepted and ignored; only too few raise.
    if (count < static_cast<size_t>(FSamples))
        throw EInvalidOperation(QString("TFFTClass: %1 source samples, %2 needed").arg(count).arg(FSamples));
}

void TFFTClass::SetDataSmallIntFactorOffset(std::span<const int16_t> Samples, float AOffset, float AFactor)
{
    CheckSource(Samples.size());
    // The offset is added before scaling, so it is in units of the raw samples.
    for (int32_t i = 0; i < FSamples; ++i)
        FData[i] = (static_cast<float>(Samples[i]) + AOffset) * AFactor;
}

void TFFTClass::SetDataLongIntFactorOffset(std::span<const int32_t> Samples, float AOffset, float AFactor)
{
    CheckSource(Samples.size());
    for (int32_t i = 0; i < FSamples; ++i)
        FData[i] = (static_cast<float>(Samples[i]) + AOffset) * AFactor;
}

void TFFTClass::SetDataSingle(std::span<const float> Data)
{
    CheckSource(Data.size());
    std::copy_n(Data.begin(), FSamples, FData.begin());
}

void TFFTClass::RemoveSourceOffset()
{
    if (FSamples <= 0)
        return;
    // Summed in double so that long signals do not lose small contributions to float rounding.
    double sum = 0.0;
    for (int32_t i = 0; i < FSamples; ++i)
        sum += FData[i];
    const float mean = static_cast<float>(sum / FSamples);
    for (int32_t i = 0; i < FSamples; ++i)
        FData[i] -= mean;
}

double TFFTClass::NormalizeTimeSignal(TNormalizeBy ANormalizeBy)
{
    double E = 0.0, A = 0.0;
    for (int32_t i = 0; i < FSamples; ++i) {
        const double x = FData[i];
        E += x * x;
        A += std::fabs(x);
    }
    // Written as a negated comparison so that a NaN energy leaves here too, as does silence, with
    // the data unchanged.
    if (!(E > 0.0))
        return 0.0;
    auto divide = [this](double c) {
        for (int32_t i = 0; i < FSamples; ++i)
            FData[i] = static_cast<float>(FData[i] / c);
    };
    switch (ANormalizeBy) {
    case TNormalizeBy::nbAverage:
        divide(A);
        return 20.0 * std::log10(A / FSamples);
    case TNormalizeBy::nbEnergy:
        divide(E);
        return 10.0 * std::log10(E);
    case TNormalizeBy::nbRMS: {
        // Root of the plain sum of squares, without the sample count: samples 3 and 4 give c = 5
        // and become 0.6 and 0.8. nbTrueRMS divides by the count first, giving about 3.54.
        const double c = std::sqrt(E);
        divide(c);
        return 20.0 * std::log10(c);
    }
    case TNormalizeBy::nbTrueRMS: {
        const double c = std::sqrt(E / FSamples);
        divide(c);
        return 20.0 * std::log10(c);
    }
    }
    return 0.0;
}

void TFFTClass::SetDataSegment(int32_t SegmentNo)
{
    if (!FFFTWindow)
        throw EInvalidOperation(QString("TFFTClass.SetDataSegment: no window"));
    // Clearing both arrays removes the previous spectrum and leaves zeros behind a segment shorter
    // than the transform.
    std::fill(FDataReal.begin(), FDataReal.end(), 0.0f);
    std::fill(FDataImag.begin(), FDataImag.end(), 0.0f);
    if (SegmentNo < 1)
        return;
    // Segments count from 1. With a window of 1024 the step is 512, so segment 3 starts at sample
    // 1024. The 64-bit product cannot overflow.
    const int64_t start = int64_t(SegmentNo - 1) * FOffset;
    const int64_t len = std::min<int64_t>(FFFTWindow->Samples(), FFFTSamples);
    const int64_t avail = static_cast<int64_t>(FData.size()) - start;
    // Near the end of the signal only the remaining samples are copied; beyond it n is negative
    // and the segment stays all zero.
    const int64_t n = std::min(len, avail);
    for (int64_t i = 0; i < n; ++i)
        FDataReal[i] = FData[start + i];
}

void TFFTClass::CalculateWindow()
{
    if (FFFTWindow)
        FFFTWindow->CalculateWindow(FDataReal.data());
}

void TFFTClass::ApplyWindow(float* AData) const
{
    if (FFFTWindow)
        FFFTWindow->CalculateWindow(AData);
}

void TFFTClass::GetMaximaReal(float& Min, float& Max) const
{
    Min = 0.0f;
    Max = 0.0f;
    if (FDataReal.empty())
        return;
    // Scans the whole transform length, zero padding included, and sees spectrum values instead of
    // samples once a transform has run.
    const auto mm = std::minmax_element(FDataReal.begin(), FDataReal.end());
    Min = *mm.first;
    Max = *mm.second;
}

template <typename T>
void TFFTClass::SpectrumInto(std::span<T> FFTResult, int32_t FromSample, int32_t ToSample)
{
    // An empty range returns before the transform, leaving the work arrays as they were.
    if (ToSample < FromSample)
        return;
    if (FromSample < 1 || ToSample > FFFTSamples)
        throw EInvalidOperation(
            QString("TFFTClass: bins %1..%2 outside 1..%3").arg(FromSample).arg(ToSample).arg(FFFTSamples));
    if (FFTResult.size() < static_cast<size_t>(ToSample - FromSample + 1))
        throw EInvalidOperation(QString("TFFTClass: result array too short"));
    // Overwrites the segment in place, so SetDataSegment must run again before another spectrum is
    // taken.
    SpectrumFFT(FDataReal.data(), FDataImag.data(), FFFTSamples);
    size_t o = 0;
    // The bounds count from 1, the arrays from 0: FromSample = 1 is the zero-frequency bin.
    for (int32_t b = FromSample - 1; b <= ToSample - 1; ++b, ++o) {
        const double re = FDataReal[b], im = FDataImag[b];
        const double P = re * re + im * im;
        double v;
        switch (FScale) {
        case TFFTScale::tfft_dB:
            // The floor on the power avoids the logarithm of zero and limits the result to -200
            // dB.
            v = 10.0 * std::log10(std::max(P, 1e-20));
            break;
        case TFFTScale::tfft_sqrt4:
            // Fourth root of the power, which is the square root of the magnitude.
            v = std::pow(P, 0.25);
            break;
        default:
            v = std::sqrt(P);
            break;
        }
        FFTResult[o] = static_cast<T>(v);
    }
}

void TFFTClass::CalculateFFTSingleEx(std::span<float> FFTResult, int32_t FromSample, int32_t ToSample)
{
    SpectrumInto(FFTResult, FromSample, ToSample);
}

void TFFTClass::CalculateFFTDoubleEx(std::span<double> FFTResult, int32_t FromSample, int32_t ToSample)
{
    SpectrumInto(FFTResult, FromSample, ToSample);
}

// Bins 1 to n/2 in this counting stop just short of the bin at half the sampling rate.
void TFFTClass::CalculateFFTSingle(std::span<float> FFTResult) { SpectrumInto(FFTResult, 1, FFFTSamples / 2); }

void TFFTClass::CalculateFFTDouble(std::span<double> FFTResult) { SpectrumInto(FFTResult, 1, FFFTSamples / 2); }

template <typename T>
void TFFTClass::ZeroExtension(std::span<T> FFTResult, int32_t Count) const
{
    if (FSamples == FFFTSamples || FSamples <= 0)
        return;
    const size_t n = std::min(FFTResult.size(), static_cast<size_t>(std::max(Count, 0)));
    // Padding dilutes the amplitude because the transform scales by its full length; 1000 samples
    // in a 1024-point transform give a linear factor of 1.024.
    const float x = static_cast<float>(FFFTSamples) / static_cast<float>(FSamples);
    if (FScale == TFFTScale::tfft_Lin) {
        for (size_t i = 0; i < n; ++i)
            FFTResult[i] = static_cast<T>(FFTResult[i] * x);
    } else if (FScale == TFFTScale::tfft_dB) {
        const double add = 10.0 * std::log10(static_cast<double>(x));
        for (size_t i = 0; i < n; ++i)
            FFTResult[i] = static_cast<T>(FFTResult[i] + add);
    }
}

void TFFTClass::ApplyZeroExtensionCorrection(std::span<float> FFTResult, int32_t Count) const
{
    ZeroExtension(FFTResult, Count);
}

void TFFTClass::ApplyZeroExtensionCorrection(std::span<double> FFTResult, int32_t Count) const
{
    ZeroExtension(FFTResult, Count);
}
