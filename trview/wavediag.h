#pragma once
// The waveform diagram: one waveform of float samples on a combined 2-D
// diagram, shown as the sampled signal against time or as a linear or dB
// amplitude spectrum.
//
// TCustomWaveDiagram keeps the view (first sample and sample count) with its
// limits, binds it to the time axis, converts samples and times, and plays
// 16-bit samples through the sound output (asynchronously; the player is
// stopped when the diagram goes). TWaveDiagram draws: min/max envelopes of
// at most 1.25 bins per pixel when the view holds more samples than that,
// a sinc-upsampled curve, Gauss-correlator envelopes, an FFT-domain filter
// and the spectra, recalculated only when an input changed. Where the
// samples come from is left to ReadData of the derived diagrams.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/grstyles.h"
#include "diagram/diacom2d.h"
#include "dsp/fftclass.h"
#include "dsp/fftclass_filter.h"

class TMultiTable;
class TWavePlayer;

// "%0.0n": a whole number with the locale's thousands separators.
QString FormatN0(double Value);
// "0.000e+0": 1.235e+3, -5.000e-3, 0.000e+0.
QString FormatExpValue(double Value);

enum TTRDisplayMode : int32_t { tmSampledSignal, tmFFTLin, tmFFTdB };

class TCustomWaveDiagram : public TCombiDiagram2D {
    Q_OBJECT
public:
    // The largest view of a spectrum or a filtered signal, and the chunk in
    // which longer signal views are read.
    static constexpr int32_t MaxFFTRange = 1048576;

    explicit TCustomWaveDiagram(QWidget* AOwner = nullptr);
    ~TCustomWaveDiagram() override;

    virtual void SetAutoScale(bool Value) = 0;
    virtual void SetDisplayMode(TTRDisplayMode Value);
    virtual void SetFixMax(float Value);
    // 0 becomes a quarter of the rate; then kept within rate / 1000 ..
    // rate / 2 (when the rate is known).
    virtual void SetFFTMaxFreq(int32_t Value);
    virtual void SetFFTMinFreq(int32_t Value);
    // Kept within 32 .. FMaxRange when FMaxRange is known.
    virtual void SetFFTMinSamples(int32_t Value);
    virtual void SetForceInvalid(bool Value);
    virtual void SetLinUnit(const QString& Value);
    virtual void SetSampleMarks(bool Value);
    virtual void SetTimeOffset(float Value);
    virtual void SetWindowType(TFFTWindowType Value);
    // The amplitude axis of the spectra.
    virtual void AdjustAmplitudeRange();
    // Remembers the view; a whole-set view is remembered as range 0.
    virtual void RememberView();
    // Clamps the view into the set and the range limits and stores it.
    virtual void SetView(int32_t AOffset, int32_t ARange);
    virtual bool HasPreviousSet() { return false; }
    virtual bool HasNextSet() { return false; }
    virtual bool GotoPreviousSet() { return false; }
    virtual bool GotoNextSet() { return false; }
    virtual void PlayWave() {}
    virtual void GetAmplitudeAxisText(QString& Text);
    virtual void GetXAxisText(QString& Text);
    virtual void GetHeaderText(QString& Text);
    virtual void GetInfoText(bool WithFileInfo, QString& Text);

    bool ZoomToUserRect(const QRectF& R) override;

    // Plays the samples (16-bit, 22050 per second) and returns at once; the
    // array is scaled to a peak of 32700. Nothing while a playback runs;
    // an all-zero array opens no device.
    void PlayWaveData(std::vector<int16_t>& Samples);
    // Ends a running playback.
    void StopPlaying();
    static bool HasWaveOut();
    static constexpr int32_t PlaybackRate = 22050;

    double SampleToTimeUS(int32_t Sample) const;
    int32_t TimeToSample(double TimeUS) const;
    void SetViewOffset(int32_t Value);
    void SetViewRange(int32_t Value);
    // Moves the view by a fraction of itself: at least one sample, at most
    // one view, never before the first or past the last sample.
    void ScrollView(float Fraction);
    // Scales the view about its centre (above 1 more samples).
    void ZoomView(float Factor);
    // The x axis limits of the mode.
    void SetTimeAxis();

    int32_t ViewOffset() const { return FViewOffset; }
    int32_t ViewRange() const { return FViewRange; }
    bool AutoScale() const { return FAutoScale; }
    float FixMax() const { return FFixMax; }
    bool Symmetric() const { return FSymmetric; }
    void SetSymmetric(bool v) { FSymmetric = v; }
    TTRDisplayMode DisplayMode() const { return FDisplayMode; }
    int32_t MinRange() const { return FMinRange; }
    void SetMinRange(int32_t v) { FMinRange = v; }
    int32_t MaxRange() const { return FMaxRange; }
    void SetMaxRange(int32_t v) { FMaxRange = v; }
    int32_t FFTMinSamples() const { return FFFTMinSamples; }
    int32_t FFTMinFreq() const { return FFFTMinFreq; }
    int32_t FFTMaxFreq() const { return FFFTMaxFreq; }
    TFFTWindowType WindowType() const { return FWindowType; }
    bool HasData() const { return FHasData; }
    bool ForceInvalid() const { return FForceInvalid; }
    bool SampleMarks() const { return FSampleMarks; }
    float TimeOffset() const { return FTimeOffset; }
    int32_t SampleRate() const { return FSampleRate; }
    int32_t Samples() const { return FSamples; }
    int32_t PreTrigger() const { return FPreTrigger; }
    float dBOffset() const { return FdBOffset; }
    void SetdBOffset(float v) { FdBOffset = v; }
    const QString& LinUnit() const { return FLinUnit; }
    int32_t LastOffset() const { return FLastOffset; }
    int32_t LastRange() const { return FLastRange; }
    bool Playing() const { return FPlaying; }

protected:
    // The view changed through the user: the zoom history goes, the view is
    // remembered and the diagram repainted.
    void ViewChanged();

    int32_t FViewOffset = 0;
    int32_t FViewRange = 0;
    bool FAutoScale = true;
    float FFixMax = 0;
    bool FSymmetric = true;
    TTRDisplayMode FDisplayMode = tmSampledSignal;
    int32_t FMinRange = 16;
    int32_t FMaxRange = MaxFFTRange;
    int32_t FFFTMinSamples = 16;
    int32_t FFFTMinFreq = 0;
    int32_t FFFTMaxFreq = 0;
    TFFTWindowType FWindowType = TFFTWindowType::wtRect;
    bool FHasData = false;
    bool FForceInvalid = false;
    bool FSampleMarks = false;
    float FTimeOffset = 0;
    int32_t FSampleRate = 0;
    int32_t FSamples = 0;
    int32_t FPreTrigger = 0;
    float FdBOffset = 60;
    QString FLinUnit = QStringLiteral("mV");
    int32_t FLastOffset = 0;
    int32_t FLastRange = 0;
    bool FPlaying = false;

private:
    std::unique_ptr<TWavePlayer> FPlayer;
};

class TWaveDiagram : public TCustomWaveDiagram {
    Q_OBJECT
public:
    explicit TWaveDiagram(QWidget* AOwner = nullptr);
    ~TWaveDiagram() override;

    void SetAutoScale(bool Value) override;
    void SetForceInvalid(bool Value) override;

    // Fills ACount samples from AOffset on; the base gives zeros.
    virtual void ReadData(float* Buffer, int32_t AOffset, int32_t ACount);
    virtual bool NeedsRecalc();
    virtual void MarkCalculated();
    // Recomputes FMaxRange and restores the remembered view.
    virtual void Reload();

    // Layout, then Recalculate.
    void CalcPlotRect() override;
    // Reload, the tables and graphs of the mode (when an input changed),
    // then the amplitude axis; needs a plot rectangle.
    void Recalculate();
    // The graphs of the signal or of the spectrum over the display bins.
    void BuildSignal(int32_t Bins);
    void BuildSpectrum(int32_t Bins, int32_t N);
    // The spectrum of the view over an FFT of N points (n/2 + 1 values),
    // empty without data.
    std::vector<float> CalcSpectrum(int32_t N);
    // The spectrum as text: "[FFTDATA]", the column names, one line per
    // value up to the maximum frequency, "[ENDDATA]".
    void GetFFTText(QStringList& List);
    void SetFilterType(TDigitalFilters Value);
    void InvalidateCache() { FCacheValid = false; }
    // Style 2 + Index for Index 1..3, else nullptr.
    TGraphStyle* GetCorrelatorStyle(int32_t Index);
    TGraphStyle* GetStyle(int32_t Index) { return FStyles.GetGraphStyle(Index); }

    TMultiTable& Table() { return *FTable; }
    TMultiTable& UpTable() { return *FUpTable; }
    TCorrelatorList& Correlators() { return FCorrelators; }
    int32_t MaxPoints() const { return FMaxPoints; }
    bool Upsample() const { return FUpsample; }
    void SetUpsample(bool v);
    int32_t UpFactor() const { return FUpFactor; }
    void SetUpFactor(int32_t v);
    int32_t SincHalfWidth() const { return FSincHalfWidth; }
    void SetSincHalfWidth(int32_t v);
    TDigitalFilters FilterType() const { return FFilterType; }
    int32_t FilterLoFreq() const { return FFilterLoFreq; }
    int32_t FilterHiFreq() const { return FFilterHiFreq; }
    float FilterSlope() const { return FFilterSlope; }
    void SetFilterLoFreq(int32_t v);
    void SetFilterHiFreq(int32_t v);
    void SetFilterSlope(float v);
    // The upsampling factor a view actually gets: FUpFactor, lowered so that
    // the interpolation of one view stays within MaxUpsampleWork
    // multiply-adds.
    int32_t EffectiveUpFactor() const;
    static constexpr int64_t MaxUpsampleWork = 1000000000;
    // Whether the correlators and the upsampled curve are drawn.
    bool CorrelatorsShown() const;
    bool UpsampleShown() const;
    // Number of calculations so far (for checks of the cache).
    int CalcCount() const { return FCalcCount; }

protected:
    // The table inputs of the signal: read the view in chunks and
    // accumulate signal, correlator envelopes and the upsampled curve.
    void FillTables(int32_t Bins, bool MinMax);
    // Applies the filter to Count samples (the filter works on FFT length
    // N).
    void FilterSamples(float* Data, int32_t Count, int32_t N);

    std::unique_ptr<TMultiTable> FTable;
    std::unique_ptr<TMultiTable> FUpTable;
    int32_t FMaxPoints = MaxFFTRange;
    bool FUpsample = false;
    int32_t FUpFactor = 20;
    int32_t FSincHalfWidth = 128;
    TDigitalFilters FFilterType = dfNone;
    int32_t FFilterLoFreq = 100000;
    int32_t FFilterHiFreq = 500000;
    float FFilterSlope = 80;
    TCorrelatorList FCorrelators;
    TGraphStyleList FStyles;

private:
    struct TCacheKey {
        TTRDisplayMode Mode = tmSampledSignal;
        int32_t Bins = 0;
        int32_t ViewOffset = 0;
        int32_t ViewRange = 0;
        TFFTWindowType Window = TFFTWindowType::wtRect;
        int32_t FFTMinSamples = 0;
        int32_t FFTMaxFreq = 0;
        TDigitalFilters Filter = dfNone;
    };
    bool FCacheValid = false;
    TCacheKey FCache;
    int32_t FCalcBins = 0;  // the display bins of the calculation running
    std::vector<float> FChunk;
    std::vector<float> FUpData;
    int FCalcCount = 0;
};
