#pragma once
// FFT-domain operations on a waveform, part of the fftclass unit:
//  - TDigitalFilter: low pass, high pass, band pass or band reject by a real
//    gain curve, corners snapped to FFT bins, roll-off in dB per octave;
//  - TGaussCorrelator: correlation with a cosine under a Gaussian window (a
//    band pass), its magnitude and a peak envelope;
//  - TCorrelatorList: the correlators of a diagram with their binary block.
// All FFTs are ComplexFFTSingle: dir 1 unscaled, dir 0 inverse with 1/n.
// Bins count from 1: bin b is the frequency (b - 1) x rate / n at array
// position b - 1, its mirror at position n - (b - 1).
//
// Blocks (little-endian, 16-byte identifiers):
//   "MainGaussCorr": version 256, header 64, total (back-patched) @20,
//                    count (16 bits) @24, then the correlator blocks
//   "BasicGaussCorr": version 257, header 128, total 128, rate @24,
//                    samples @28, sigma @32, frequency @36 (int32),
//                    scale factor @40 (float32)
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/vxmlwrap.h"

class TFile;

enum TDigitalFilters : int32_t { dfNone, dfLowPass, dfHighPass, dfBandPass, dfBandReject };
inline void DescribeType(TTypeBuilder<TDigitalFilters>& b)
{
    b.Name("TDigitalFilters").EnumNames({"dfNone", "dfLowPass", "dfHighPass", "dfBandPass", "dfBandReject"});
}

class TDigitalFilter {
public:
    TDigitalFilter() = default;

    // FFT length: the smallest power of two of at least 2 x ASamples; the
    // corners snap to bins. The gain curve is built by the next filter call.
    void Setup(int32_t ASamples, int32_t ASampleRate, TDigitalFilters AFilter, int32_t ALoFreq, int32_t AHiFreq,
               float ASlope);
    // Setup with the source's FFT length (doubled again), rate, kind,
    // corners and slope.
    void Assign(const TDigitalFilter& Source);
    // Filters ARange samples in place. Nothing happens without a sample
    // rate, or when ARange is not in 1..FFT length / 2.
    void CalculateFilter(float* ATimeData, int32_t ARange);
    // The impulse response of the gain curve, centred, in DataReal/DataImag.
    void FilterToTime();

    int32_t FreqToIndex(int32_t AFreq) const;
    int32_t IndexToFreq(int32_t AIndex) const;

    const std::vector<float>& FilterReal() const { return FFilterReal; }
    const std::vector<float>& FilterImag() const { return FFilterImag; }
    const std::vector<float>& DataReal() const { return FDataReal; }
    const std::vector<float>& DataImag() const { return FDataImag; }
    int32_t DataSize() const { return FDataSize; }
    int32_t Samples() const { return FSamples; }
    int32_t SampleRate() const { return FSampleRate; }
    TDigitalFilters Filter() const { return FFilter; }
    int32_t LoFreq() const { return FLoFreq; }
    int32_t HiFreq() const { return FHiFreq; }
    int32_t LoFreqIndex() const { return FLoFreqIndex; }
    int32_t HiFreqIndex() const { return FHiFreqIndex; }
    float Slope() const { return FSlope; }

private:
    void FreeBuffers();
    void BuildFilter();
    double Gain(double num, double den) const;
    void SetGain(int32_t b, float g);
    float GetGain(int32_t b) const { return FFilterReal[size_t(b - 1)]; }
    void LowPassShape(int32_t AFreq, bool AKeep);
    void HighPassShape(int32_t AFreq);

    std::vector<float> FFilterReal, FFilterImag;
    std::vector<float> FDataReal, FDataImag;
    int32_t FDataSize = 0;
    int32_t FSamples = 0;
    int32_t FSampleRate = 0;
    TDigitalFilters FFilter = dfNone;
    int32_t FLoFreq = 0, FHiFreq = 0;
    int32_t FLoFreqIndex = 0, FHiFreqIndex = 0;
    float FSlope = 80;
};

// XML attributes of a correlator: "@Samples", "@SampleRate",
// "@SigmaSamples", "@CorrFreq" and "@ScaleFactor".
class TGaussCorrelator {
public:
    static constexpr int32_t BlockSize = 128;
    // The most samples a correlator takes: its transform then has 2^24
    // points and its four arrays 256 MB. Setup makes no arrays for more, and
    // Load refuses a block that holds more.
    static constexpr int32_t MaxSamples = int32_t(1) << 23;

    TGaussCorrelator() = default;
    virtual ~TGaussCorrelator() = default;
    static void DescribeType(TTypeBuilder<TGaussCorrelator>& b);

    void Setup(int32_t ASamples, int32_t ASampleRate, int32_t ASigmaSamples, int32_t ACorrFreq);
    // Transforms and normalises the kernel once.
    void GaussToFrequency();
    // Filters XSamples samples (AData must hold that many; false otherwise);
    // the result is in DataReal/DataImag [0 .. XSamples - 1]. Without a
    // sample rate the samples are passed through unchanged.
    bool CrossCorrelate(std::span<const float> AData);
    // Magnitude times ScaleFactor, and the line through the peaks, in
    // DataReal [0 .. XSamples - 1].
    void Envelop();
    // The settings (not the arrays); Setup must follow.
    void Assign(const TGaussCorrelator* Source);
    bool Save(TFile& AFile) const;
    // False for a damaged block, and for a sample count below 0 or above
    // MaxSamples (the settings then stay as they were).
    bool Load(TFile& AFile);

    float SigmaMicSec() const;
    const std::vector<float>& GaussReal() const { return FGaussReal; }
    const std::vector<float>& GaussImag() const { return FGaussImag; }
    const std::vector<float>& DataReal() const { return FDataReal; }
    const std::vector<float>& DataImag() const { return FDataImag; }
    int32_t DataSize() const { return FDataSize; }
    int32_t ISamples() const { return FISamples; }
    int32_t XSamples() const { return FXSamples; }
    int32_t SampleRate() const { return FSampleRate; }
    int32_t SigmaSamples() const { return FSigmaSamples; }
    int32_t CorrFreq() const { return FCorrFreq; }
    float ScaleFactor() const { return FScaleFactor; }
    void SetScaleFactor(float Value) { FScaleFactor = Value; }
    bool IsFreq() const { return FIsFreq; }

private:
    void ConnectPeaks();

    std::vector<float> FGaussReal, FGaussImag;
    std::vector<float> FDataReal, FDataImag;
    int32_t FDataSize = 0;
    int32_t FISamples = 0;
    int32_t FXSamples = 0;
    int32_t FSampleRate = 0;
    int32_t FSigmaSamples = 0;
    int32_t FCorrFreq = 0;
    float FScaleFactor = 1.0f;
    bool FIsFreq = false;
};

// The correlators of a diagram; stored as a binary block and, through its
// persistent base, as XML (one element per correlator).
class TCorrelatorList : public TXMLPersistentList<TGaussCorrelator> {
public:
    static constexpr int32_t HeaderSize = 64;

    TCorrelatorList() = default;
    static void DescribeType(TTypeBuilder<TCorrelatorList>& b);

    // AddNewItem (of the base) makes, appends and returns a correlator.
    // 1-based; nullptr outside 1..Count.
    TGaussCorrelator* GetCorrelator(int32_t Index) const;
    void Assign(const TCorrelatorList* Source);
    // False when a write fails (the header's total is patched all the same)
    // or when the list has more correlators than the 16-bit count can hold
    // (then nothing is written).
    bool Save(TFile& AFile) const;
    bool Load(TFile& AFile);
};
