#pragma once
// Window weights and the windowed one-sided spectrum of a waveform segment.
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/typeregistry.h"

enum class TFFTWindowType : uint8_t { wtRect, wtHamming, wtHanning, wtTrapeze, wtBartlett, wtWelch, wtBlackman };
inline void DescribeType(TTypeBuilder<TFFTWindowType>& b)
{
    b.Name("TFFTWindowType").EnumNames({"wtRect", "wtHamming", "wtHanning", "wtTrapeze", "wtBartlett", "wtWelch", "wtBlackman"});
}

// Display names, indexed by the window type.
extern const char* const FFTWindowNames[7];
QString FFTWindowName(TFFTWindowType t);

enum class TNormalizeBy { nbEnergy, nbRMS, nbAverage, nbTrueRMS };

enum class TFFTScale { tfft_Lin, tfft_dB, tfft_sqrt4 };

class TFFTWindow {
public:
    TFFTWindow() = default;

    // Frees the old weights and computes ASamples new ones. A window of one
    // sample has the weight 1. Returns false (and keeps no data) when
    // ASamples is negative or the weights cannot be allocated.
    bool BuildWindow(TFFTWindowType AWindowType, int32_t ASamples);
    // Multiplies the first Samples() values of AData by the weights; does
    // nothing for wtRect. AData must hold at least Samples() values.
    void CalculateWindow(float* AData) const;

    TFFTWindowType WindowType() const { return FWindowType; }
    int32_t Samples() const { return FSamples; }
    uint32_t DataSize() const { return 4u * static_cast<uint32_t>(FSamples); }
    const float* Data() const { return FData.data(); }

private:
    TFFTWindowType FWindowType = TFFTWindowType::wtRect;
    int32_t FSamples = 0;
    std::vector<float> FData;
};

class TFFTClass {
public:
    TFFTClass() = default;

    // Frees the old arrays; FFT length = smallest power of two >= max(
    // WindowSamples, AFFTSamples). Raises EInvalidOperation for negative
    // sizes or an FFT length beyond 2^30.
    void Setup(int32_t Samples, int32_t AFFTSamples, TFFTScale FFTScale, int32_t WindowSamples,
               TFFTWindowType WindowType);

    // Each source array must hold at least DataSamples() values
    // (EInvalidOperation otherwise).
    void SetDataSmallIntFactorOffset(std::span<const int16_t> Samples, float AOffset, float AFactor);
    void SetDataLongIntFactorOffset(std::span<const int32_t> Samples, float AOffset, float AFactor);
    void SetDataSingle(std::span<const float> Data);

    void RemoveSourceOffset();
    // Normalises the source and returns its level in dB; a silent signal
    // returns 0 and stays as it is.
    double NormalizeTimeSignal(TNormalizeBy ANormalizeBy);

    // Zeroes the work area and copies one window length of the source from
    // (SegmentNo - 1) x offset on; the part beyond the source stays 0.
    // Raises EInvalidOperation when there is no window.
    void SetDataSegment(int32_t SegmentNo);
    void CalculateWindow();
    void ApplyWindow(float* AData) const;
    void GetMaximaReal(float& Min, float& Max) const;

    // Spectrum of the work area into FFTResult[0 .. ToSample-FromSample]
    // for the bins FromSample..ToSample (counted from 1). Nothing is written
    // when ToSample < FromSample. Raises EInvalidOperation when the bins lie
    // outside 1..FFTSamples() or FFTResult is too short.
    void CalculateFFTSingleEx(std::span<float> FFTResult, int32_t FromSample, int32_t ToSample);
    void CalculateFFTDoubleEx(std::span<double> FFTResult, int32_t FromSample, int32_t ToSample);
    void CalculateFFTSingle(std::span<float> FFTResult);
    void CalculateFFTDouble(std::span<double> FFTResult);

    void ApplyZeroExtensionCorrection(std::span<float> FFTResult, int32_t Count) const;
    void ApplyZeroExtensionCorrection(std::span<double> FFTResult, int32_t Count) const;

    int32_t DataSamples() const { return FSamples; }
    int32_t FFTSamples() const { return FFFTSamples; }
    TFFTScale Scale() const { return FScale; }
    void SetScale(TFFTScale s) { FScale = s; }
    float* SourceData() { return FData.data(); }
    float* DataReal() { return FDataReal.data(); }
    float* DataImag() { return FDataImag.data(); }
    const TFFTWindow* Window() const { return FFFTWindow.get(); }
    uint32_t DataSize() const { return 4u * static_cast<uint32_t>(FSamples); }
    uint32_t FFTSize() const { return 4u * static_cast<uint32_t>(FFFTSamples); }

private:
    template <typename T>
    void SpectrumInto(std::span<T> FFTResult, int32_t FromSample, int32_t ToSample);
    template <typename T>
    void ZeroExtension(std::span<T> FFTResult, int32_t Count) const;
    void CheckSource(size_t count) const;

    int32_t FSamples = 0;
    int32_t FFFTSamples = 0;
    TFFTScale FScale = TFFTScale::tfft_Lin;
    std::vector<float> FData;
    std::vector<float> FDataReal, FDataImag;
    int32_t FOffset = 0;
    std::unique_ptr<TFFTWindow> FFFTWindow;
};
