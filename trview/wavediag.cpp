/*
 * Turns the samples of the current view into a drawn curve, either over time (a line, or a min/max
 * band once samples outnumber bins) or as a spectrum over frequency. The base class keeps the
 * view, axis limits and playback, while the derived one bins the data and fills the graphs. A new
 * layout reaches Recalculate, which restores the remembered view, picks a bin count from the plot
 * width and, if the cache key no longer matches, runs BuildSignal or BuildSpectrum. Both fetch
 * samples through the virtual ReadData and rely on the FHasData it leaves. FFixMax is shared
 * state: auto scaling writes the measured peak there, and fixed scaling reads its limits from it.
 */
#include "trview/wavediag.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/mathutil.h"
#include "base/numfmt.h"
#include "base/ui/prompt.h"
#include "dsp/fft.h"
#include "dsp/tables.h"
#include "trview/waveout.h"

namespace {

// The least and the greatest of Count > 0 values, as a scan from the first
// value on that replaces the minimum when a value is below it and the
// maximum when one is above it (a NaN after the first value is passed
// over). Four lanes at a time where the processor has them: each lane
// starts from the first value and keeps the same rule, so the result is
// the same.
void RunMinMax(const float* Data, int32_t Count, float& Min, float& Max)
{
    float mn = Data[0], mx = mn;
    int32_t j = 1;
#if defined(__SSE2__)
    // One value is already taken, so nine leave at least two full groups of four; shorter runs go
    // to the plain loop below.
    if (Count >= 9) {
        __m128 vmn = _mm_set1_ps(mn), vmx = vmn;
        for (; j + 4 <= Count; j += 4) {
            const __m128 v = _mm_loadu_ps(Data + j);
            // minps(a, b) is a < b ? a : b, maxps(a, b) is a > b ? a : b.
            vmn = _mm_min_ps(v, vmn);
            // The new values are the first operand here and in the minimum: a comparison with NaN
            // is false, so the second operand, the running extreme, is kept. Swapping the operands
            // would let a NaN in.
            vmx = _mm_max_ps(v, vmx);
        }
        alignas(16) float lo[4], hi[4];
        _mm_store_ps(lo, vmn);
        _mm_store_ps(hi, vmx);
        // Folds the four lanes into one pair; the loop after it takes the up to three values left
        // over.
        for (int k = 0; k < 4; ++k) {
            mn = std::min(mn, lo[k]);
            mx = std::max(mx, hi[k]);
        }
    }
#endif
    for (; j < Count; ++j) {
        mn = std::min(mn, Data[j]);
        mx = std::max(mx, Data[j]);
    }
    Min = mn;
    Max = mx;
}

// The smallest power of two at or above n (1 for n below 2).
int32_t NextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    // Stops at 2^30, the largest power an int32_t holds, so the shift cannot overflow. 1000 gives
    // 1024 and 1024 stays, but an n above 2^30 gets 2^30, which is less than n.
    while (p < n && p < (int32_t(1) << 30))
        p <<= 1;
    return p;
}

// v kept within lo .. hi, the upper limit winning when they cross.
int32_t KeepWithin(int32_t v, int32_t lo, int32_t hi)
{
    return std::min(std::max(v, lo), hi);
}

TGraphStyle LineStyle(int32_t ColorIndex)
{
    TGraphStyle s;
    TColorInfo info;
    ColorInfoFromIndex(ColorIndex, info);
    s.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, info, DiagramDefaults.LinePenWidth,
               DiagramDefaults.LinePenWidth);
    s.Line()->BrushStyle = TBrushStyle::bsClear;
    s.Symbol()->BrushStyle = TBrushStyle::bsClear;
    return s;
}

// A min/max band has a line per pixel column: it is drawn with a pen of
// 3/300 inch (one pixel on the screen), which the painter draws without
// stroking; wider pens would cost a stroked outline per column and add
// nothing to a band that is solid anyway.
void ThinBand(TGraphStyle& s)
{
    s.Line()->PenWidth = std::min<int16_t>(s.Line()->PenWidth, 3);
}

}  // namespace

QString FormatN0(double Value)
{
    return QLocale().toString(RoundEvenF(Value), 'f', 0);
}

// Three decimals and an exponent without padding zeros; infinities and NaN are written as zero so
// that the text stays a plain number.
QString FormatExpValue(double Value)
{
    if (!std::isfinite(Value))
        return QStringLiteral("0.000e+0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3e", Value);
    // "1.235e+03" -> "1.235e+3"
    QString s = QString::fromLatin1(buf);
    // The exponent's sign follows the e, so its digits begin at e + 2. The loop leaves at least
    // one of them: "0.000e+00" becomes "0.000e+0".
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0 || e + 2 > s.size())
        return s;
    QString digits = s.mid(e + 2);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return s.left(e + 2) + digits;
}

// --- TCustomWaveDiagram -----------------------------------------------------

TCustomWaveDiagram::TCustomWaveDiagram(QWidget* AOwner) : TCombiDiagram2D(AOwner) {}

// The player's callback captures this, so playback is stopped while the members are still there.
TCustomWaveDiagram::~TCustomWaveDiagram()
{
    // The sound stops with the diagram.
    StopPlaying();
}

// The spectrum modes allow at most MaxFFTRange samples, so the present view goes through SetView
// again to be cut to the new limit. The remembered view is not touched, which lets Reload bring a
// wider view back when the mode returns to the sampled signal.
void TCustomWaveDiagram::SetDisplayMode(TTRDisplayMode Value)
{
    if (Value == FDisplayMode)
        return;
    FDisplayMode = Value;
    if (FHasData) {
        FMaxRange = FSamples;
        if (FDisplayMode != tmSampledSignal)
            FMaxRange = std::min(FMaxRange, MaxFFTRange);
        SetView(FViewOffset, FViewRange);
    }
    ModifyAndInvalidate();
}

// A build with auto scaling on replaces this value with the measured peak.
void TCustomWaveDiagram::SetFixMax(float Value)
{
    FFixMax = Value;
}

// Takes Hz. Zero selects a quarter of the sample rate; other values are kept between a thousandth
// and half of it. At 48000 Hz, 0 gives 12000, 30000 is cut to 24000 and 10 is raised to 48.
// Without a sample rate the value is stored unchecked.
void TCustomWaveDiagram::SetFFTMaxFreq(int32_t Value)
{
    if (FSampleRate > 0) {
        if (Value == 0)
            Value = FSampleRate / 4;
        Value = KeepWithin(Value, FSampleRate / 1000, FSampleRate / 2);
    }
    FFFTMaxFreq = Value;
}

void TCustomWaveDiagram::SetFFTMinFreq(int32_t Value)
{
    FFFTMinFreq = std::max(Value, 0);
}

// Kept between 32 and FMaxRange, the latter winning for short sets: with 20 samples the result is
// 20. Before a range is known the value is stored as given.
void TCustomWaveDiagram::SetFFTMinSamples(int32_t Value)
{
    if (FMaxRange != 0)
        Value = KeepWithin(Value, 32, FMaxRange);
    FFFTMinSamples = Value;
}

void TCustomWaveDiagram::SetForceInvalid(bool Value)
{
    FForceInvalid = Value;
}

void TCustomWaveDiagram::SetLinUnit(const QString& Value)
{
    FLinUnit = Value;
}

void TCustomWaveDiagram::SetSampleMarks(bool Value)
{
    FSampleMarks = Value;
}

void TCustomWaveDiagram::SetTimeOffset(float Value)
{
    FTimeOffset = Value;
}

void TCustomWaveDiagram::SetWindowType(TFFTWindowType Value)
{
    FWindowType = Value;
}

// Sets the amplitude axis of the spectrum modes from FFixMax; the sampled signal returns early
// because BuildSignal sets its own. The dB axis reaches 70 dB below the peak, but not under
// FdBOffset - 81, plus 5 % headroom. With no offset, a peak of 0 gives -70 .. 3.5 and a peak of
// -30 gives -81 .. -27.45.
void TCustomWaveDiagram::AdjustAmplitudeRange()
{
    float lo, hi;
    switch (FDisplayMode) {
    case tmFFTdB:
        hi = FFixMax;
        lo = std::max(hi - 70.0f, FdBOffset - 81.0f);
        hi += 0.05f * (hi - lo);
        break;
    case tmFFTLin:
        hi = 1.02f * FFixMax;
        lo = -0.02f * FFixMax;
        break;
    default:
        return;
    }
    Axis().SetUserUnitsY(lo, hi, 0);
}

// A view of the whole set is stored as range 0, so that Reload shows all of whatever set is
// present then, even a longer one, instead of the old number of samples.
void TCustomWaveDiagram::RememberView()
{
    FLastOffset = FViewOffset;
    FLastRange = FViewOffset == 0 && FViewRange >= FSamples ? 0 : FViewRange;
}

// Fits a wanted view into the set: a range too long for its offset is shortened first, and if that
// leaves fewer than FMinRange samples the view is moved back instead. With 1000 samples and a
// minimum of 10, offset 995 and range 100 first become range 5, then offset 990 and range 10. It
// neither remembers the view nor repaints; ViewChanged does both.
void TCustomWaveDiagram::SetView(int32_t AOffset, int32_t ARange)
{
    if (FMaxRange == 0)
        FMaxRange = FSamples;
    int32_t offset = std::max(AOffset, 0);
    // Range 0 asks for everything. When the set is shorter than FMinRange the upper limit wins, so
    // 6 samples give a range of 6.
    int32_t range = ARange == 0 ? FMaxRange : KeepWithin(ARange, FMinRange, FMaxRange);
    // The sum is taken in 64 bits because an offset near the int32_t limit would overflow.
    if (int64_t(offset) + range > FSamples) {
        range = FSamples - offset;
        if (range < FMinRange) {
            range = FMinRange;
            offset = FSamples - FMinRange;
            // The set is shorter than the smallest view, so it is shown from its first sample with
            // the full range.
            if (offset < 0) {
                range = FMaxRange;
                offset = 0;
            }
        }
    }
    FViewOffset = offset;
    FViewRange = range;
}

void TCustomWaveDiagram::GetAmplitudeAxisText(QString& Text)
{
    Text = FDisplayMode == tmFFTdB ? QStringLiteral("Amplitude [dB]") : QStringLiteral("Amplitude [%1]").arg(FLinUnit);
}

void TCustomWaveDiagram::GetXAxisText(QString& Text)
{
    Text = FDisplayMode == tmSampledSignal ? QStringLiteral("Time [µs]") : QStringLiteral("Frequency [kHz]");
}

void TCustomWaveDiagram::GetHeaderText(QString& Text)
{
    Text = QStringLiteral("Amplitude [%1] vs. Time [µs], Samples: %2").arg(FLinUnit, FormatN0(FViewRange));
}

void TCustomWaveDiagram::GetInfoText(bool /*WithFileInfo*/, QString& Text)
{
    // the rate in the unit of its size: a slow one never reads as 0 MHz
    const QString rate = FormatFrequency(FSampleRate, QLocale().decimalPoint().at(0));
    Text = QStringLiteral("Sample rate: \t%1\nSamples:     \t%2\nPretrigger:  \t%3")
               .arg(rate, FormatN0(FSamples), FormatN0(FPreTrigger));
}

// In the sampled signal mode the rectangle's times also become a sample range. Returning false for
// an unchanged view ends the call before the base class sees the rectangle.
bool TCustomWaveDiagram::ZoomToUserRect(const QRectF& R)
{
    if (FDisplayMode == tmSampledSignal && FSampleRate > 0) {
        const int32_t first = std::max(TimeToSample(R.left()), 0);
        // The added 1 counts the samples at both ends: 10 µs at 1 MHz covers 11 samples. The count
        // is held in 64 bits until it has been limited to the set.
        int64_t count = RoundEven(R.width() * FSampleRate / 1e6 + 1);
        count = std::min<int64_t>(count, int64_t(FSamples) - first);
        if (first == FViewOffset && count == FViewRange)
            return false;
        // A rectangle that begins behind the last sample gives a negative count; it is raised to 0
        // and SetView then fits the view to the set.
        SetView(first, int32_t(std::max<int64_t>(count, 0)));
    }
    return TCombiDiagram2D::ZoomToUserRect(R);
}

bool TCustomWaveDiagram::HasWaveOut()
{
    return WaveOut().HasDevice();
}

// Starts playback and returns while it runs; a call made meanwhile is ignored. Samples is scaled
// in place to a peak of 32700, so the caller's data changes: with a peak of 1000, -500 becomes
// -16350.
void TCustomWaveDiagram::PlayWaveData(std::vector<int16_t>& Samples)
{
    if (FPlaying)
        return;
    int32_t peak = 0;
    // The magnitude is taken as int32_t because that of -32768 does not fit an int16_t.
    for (int16_t s : Samples)
        peak = std::max(peak, std::abs(int32_t(s)));
    // Silence plays nothing and opens no device.
    if (peak == 0)
        return;
    // The device is opened before the samples are scaled, so a failure leaves them as they were.
    std::unique_ptr<IWaveSink> sink = WaveOut().Open(PlaybackRate);
    if (!sink) {
        MessageDlg(QStringLiteral("Failed to open waveform output device."), TMsgDlgType::mtError, mbOK);
        return;
    }
    for (int16_t& s : Samples)
        s = int16_t(RoundEven(double(s) * 32700.0 / peak));
    if (!FPlayer)
        FPlayer = std::make_unique<TWavePlayer>();
    FPlaying = true;
    // The worker reports on the GUI thread; a report for a diagram that is
    // gone meanwhile is dropped with it.
    FPlayer->Start(std::move(sink), Samples, PlaybackRate, [this](bool WriteFailed) {
        // Queued, so the worker does not wait for the GUI thread, which may itself be inside
        // StopPlaying. The flag and the message box are then handled in the diagram's own thread.
        QMetaObject::invokeMethod(
            this,
            [this, WriteFailed] {
                if (FPlayer && !FPlayer->Running())
                    FPlayer->Stop();
                FPlaying = false;
                if (WriteFailed)
                    MessageDlg(QStringLiteral("Failed to write data block to sound device."), TMsgDlgType::mtError,
                               mbOK);
            },
            Qt::QueuedConnection);
    });
}

void TCustomWaveDiagram::StopPlaying()
{
    if (FPlayer)
        FPlayer->Stop();
    FPlaying = false;
}

// The trigger sample, number FPreTrigger, lies at FTimeOffset and earlier samples lie before it.
// At 1 MHz with 100 pretrigger samples and no offset, sample 0 is at -100 µs and sample 150 at 50
// µs.
double TCustomWaveDiagram::SampleToTimeUS(int32_t Sample) const
{
    if (FSampleRate == 0)
        return 0;
    return (double(Sample) - FPreTrigger) * 1e6 / FSampleRate + FTimeOffset;
}

// The inverse of SampleToTimeUS, rounded to a whole sample. The result may lie outside the set, so
// callers must limit it.
int32_t TCustomWaveDiagram::TimeToSample(double TimeUS) const
{
    const double s = (TimeUS - FTimeOffset) * FSampleRate / 1e6 + FPreTrigger;
    // Limited before the cast, since converting a double outside the int32_t range is undefined.
    return int32_t(std::clamp<double>(RoundEvenF(s), INT32_MIN, INT32_MAX));
}

void TCustomWaveDiagram::SetViewOffset(int32_t Value)
{
    if (Value != FViewOffset)
        SetView(Value, FViewRange);
}

void TCustomWaveDiagram::SetViewRange(int32_t Value)
{
    if (Value != FViewRange)
        SetView(FViewOffset, Value);
}

// The view has to be remembered, because the next Recalculate calls Reload, which sets the view
// from the remembered offset and range and would otherwise undo the change.
void TCustomWaveDiagram::ViewChanged()
{
    ClearZoomHistory();
    RememberView();
    ModifyAndInvalidate();
}

void TCustomWaveDiagram::ScrollView(float Fraction)
{
    int64_t step = RoundEven(double(FViewRange) * Fraction);
    if (step == 0 && Fraction != 0)
        step = Fraction > 0 ? 1 : -1;
    step = std::clamp<int64_t>(step, -int64_t(FViewRange), FViewRange);
    int64_t offset = std::min<int64_t>(FViewOffset + step, int64_t(FSamples) - FViewRange);
    // A backward scroll stops at the first sample.
    FViewOffset = int32_t(std::max<int64_t>(offset, 0));
    ViewChanged();
}

// Scales the range about its middle. Offset 100 and range 200 have their centre at 200, so a
// factor of 0.5 gives range 100 from offset 150. A negative offset is raised to 0 by SetView.
void TCustomWaveDiagram::ZoomView(float Factor)
{
    // The upper bound is at least FMinRange because std::clamp needs ordered limits, which a very
    // short set would not give.
    const int32_t range =
        int32_t(std::clamp<int64_t>(RoundEven(double(FViewRange) * Factor), FMinRange, std::max(FMaxRange, FMinRange)));
    const int32_t centre = FViewOffset + FViewRange / 2;
    int32_t offset = centre - range / 2;
    // Moved back here so that the range stays whole; SetView would shorten it instead.
    if (int64_t(offset) + range > FSamples)
        offset = FSamples - range;
    SetView(offset, range);
    ViewChanged();
}

// The sampled signal runs from the time of the view's first sample to that of its last, hence the
// - 1: 1001 samples at 1 MHz span 1000 µs. The spectrum modes run from 0 to FFFTMaxFreq in kHz.
void TCustomWaveDiagram::SetTimeAxis()
{
    // Times in plain decimals of µs, never "19E5".
    Axis().SetXLabelFormat(FDisplayMode == tmSampledSignal ? lfDecimal : lfFloat);
    if (FDisplayMode != tmSampledSignal) {
        Axis().SetUserUnitsX(0, float(FFFTMaxFreq / 1000.0), 0);
    } else if (FSampleRate > 0) {
        Axis().SetUserUnitsX(SampleToTimeUS(FViewOffset), SampleToTimeUS(FViewOffset + FViewRange - 1), 0);
    }
}

// --- TWaveDiagram -----------------------------------------------------------

TWaveDiagram::TWaveDiagram(QWidget* AOwner)
    : TCustomWaveDiagram(AOwner), FTable(std::make_unique<TMultiTable>()), FUpTable(std::make_unique<TMultiTable>())
{
    // Style 1 draws the signal and style 2 both the upsampled curve and the spectrum.
    const TGraphStyle signal = LineStyle(1);
    FStyles.SetGraphStyle(1, &signal);
    const TGraphStyle up = LineStyle(2);
    FStyles.SetGraphStyle(2, &up);
    const TDotStyle dots[3] = {TDotStyle::dsCircle, TDotStyle::dsSquare, TDotStyle::dsTriUp};
    // Styles 3 to 5 belong to correlators 1 to 3, the mapping GetCorrelatorStyle relies on. Each
    // has its own colour, symbol and section value (0, 1/3, 2/3).
    for (int32_t k = 0; k < 3; ++k) {
        TGraphStyle s = signal;
        TColorInfo info;
        ColorInfoFromIndex(3 + k, info);
        s.Line()->Color = info;
        s.Symbol()->Color = info;
        s.SetSections(3);
        s.SetSecScale(float(k) / 3.0f);
        s.SetDotStyle(dots[k]);
        FStyles.SetGraphStyle(3 + k, &s);
    }
    SetCharsAtLeft(6);
    SetCharsAtRight(1);
    SetLinesOnBottom(1);
    SetLinesOnTop(0);
    SetOffScreen(true);
}

TWaveDiagram::~TWaveDiagram() = default;

// The peak is only measured during a build, so switching on drops the cache. Switching off leaves
// the last FFixMax as the fixed limit.
void TWaveDiagram::SetAutoScale(bool Value)
{
    if (Value)
        FCacheValid = false;
    FAutoScale = Value;
}

void TWaveDiagram::SetForceInvalid(bool Value)
{
    if (Value == FForceInvalid)
        return;
    TCustomWaveDiagram::SetForceInvalid(Value);
    FCacheValid = false;
    ModifyAndInvalidate();
}

void TWaveDiagram::SetFilterType(TDigitalFilters Value)
{
    FFilterType = Value;
    FCacheValid = false;
}

// Upsampling, the sinc width and the filter's frequencies and slope are not part of the cache key,
// so their setters must clear FCacheValid themselves; otherwise NeedsRecalc could keep the old
// curve. The change shows at the next Recalculate.
void TWaveDiagram::SetUpsample(bool v)
{
    if (v != FUpsample)
        FUpsample = v, FCacheValid = false;
}

// This is the wanted factor; EffectiveUpFactor may lower it for long views.
void TWaveDiagram::SetUpFactor(int32_t v)
{
    v = std::clamp(v, 2, 100);
    if (v != FUpFactor)
        FUpFactor = v, FCacheValid = false;
}

void TWaveDiagram::SetSincHalfWidth(int32_t v)
{
    v = std::clamp(v, 2, 8192);
    if (v != FSincHalfWidth)
        FSincHalfWidth = v, FCacheValid = false;
}

void TWaveDiagram::SetFilterLoFreq(int32_t v)
{
    if (v != FFilterLoFreq)
        FFilterLoFreq = v, FCacheValid = false;
}

void TWaveDiagram::SetFilterHiFreq(int32_t v)
{
    if (v != FFilterHiFreq)
        FFilterHiFreq = v, FCacheValid = false;
}

void TWaveDiagram::SetFilterSlope(float v)
{
    if (v != FFilterSlope)
        FFilterSlope = v, FCacheValid = false;
}

TGraphStyle* TWaveDiagram::GetCorrelatorStyle(int32_t Index)
{
    if (Index < 1 || Index > 3)
        return nullptr;
    return FStyles.GetGraphStyle(2 + Index);
}

// Gives silence. An override has to fill ACount values from sample AOffset on and set FHasData,
// which FillTables and CalcSpectrum test right after the call.
void TWaveDiagram::ReadData(float* Buffer, int32_t /*AOffset*/, int32_t ACount)
{
    std::fill(Buffer, Buffer + std::max(ACount, 0), 0.0f);
    FHasData = true;
}

// Tells whether the tables still fit the view and settings. Recalculate must set FCalcBins
// beforehand, since it is compared with the cached count.
bool TWaveDiagram::NeedsRecalc()
{
    if (!FHasData || FForceInvalid || !FCacheValid)
        return true;
    // A modified diagram rebuilds its signal curve, while a spectrum is kept as long as its key
    // matches.
    if (FDisplayMode == tmSampledSignal && Modified())
        return true;
    // The bins are those of this layout exactly: a table made for a wider
    // plot (the screen, a printer's layout pass) would draw a line where
    // this target shows a band, so a picture would depend on what was
    // painted before it.
    const TCacheKey& c = FCache;
    return c.Mode != FDisplayMode || c.ViewOffset != FViewOffset || c.ViewRange != FViewRange ||
           c.Window != FWindowType || c.FFTMinSamples != FFFTMinSamples || c.FFTMaxFreq != FFFTMaxFreq ||
           c.Filter != FFilterType || c.Bins != FCalcBins;
}

// Has to follow the build: TTRWaveDiagram::ReadData calls InvalidateCache while the build is
// running, so a mark set earlier would not hold.
void TWaveDiagram::MarkCalculated()
{
    FCache = {FDisplayMode, FCalcBins, FViewOffset, FViewRange, FWindowType, FFFTMinSamples, FFFTMaxFreq, FFilterType};
    FCacheValid = true;
}

void TWaveDiagram::Reload()
{
    FMaxRange = FSamples;
    // A filter limits the range as well, so that FillTables gets the whole view in one chunk and
    // filters it in one piece.
    if (FDisplayMode != tmSampledSignal || FFilterType != dfNone)
        FMaxRange = std::min(FMaxRange, MaxFFTRange);
    if (FLastRange == 0 && FLastOffset == 0)
        SetView(0, FMaxRange);
    else
        SetView(FLastOffset, FLastRange);
}

// The base class has to lay out the plot first, because the bin count comes from the new width.
void TWaveDiagram::CalcPlotRect()
{
    TCustomWaveDiagram::CalcPlotRect();
    Recalculate();
}

void TWaveDiagram::Recalculate()
{
    // The bins depend on the width alone: a plot squeezed to no height (a
    // small page image) still gets the bins of its own width.
    if (FPlotRect.width() <= 0)
        return;
    Reload();
    // A set shorter than the smallest view is shown whole.
    if (FViewRange > 0 && FViewRange <= FMaxRange) {
        // A quarter more bins than the plot is wide: a width of 800 gives 1000. FMaxPoints passes
        // the same number to the upsampled table.
        const int32_t bins = std::max(RoundEven32(FPlotRect.width() * 1.25), 1);
        FMaxPoints = bins;
        if (FDisplayMode == tmSampledSignal) {
            // Never more bins than samples: the graph spreads its bins
            // evenly over the view's times, so spare bins would squeeze
            // the samples of a short set to the left.
            const int32_t most = std::min(FViewRange, MaxFFTRange);
            // The lower limit shrinks along with short views to keep the limits in order: 5
            // samples give exactly 5 bins.
            FCalcBins = std::clamp(bins, std::min(8, most), most);
            if (NeedsRecalc()) {
                BuildSignal(FCalcBins);
                MarkCalculated();
            }
        } else {
            const int32_t n = NextPowerOfTwo(std::max(FViewRange, FFFTMinSamples));
            double ratio = 1;
            // The bins cover 0 to half the sample rate, but the axis shows only up to FFFTMaxFreq,
            // so their number grows until the visible part has enough. At 48000 Hz with a maximum
            // of 12000 the ratio is 2: 2000 bins, 1000 of them visible.
            if (FFFTMaxFreq > 0 && FSampleRate > 0)
                ratio = FSampleRate / (2.0 * FFFTMaxFreq);
            FCalcBins = int32_t(std::clamp<int64_t>(RoundEven(bins * ratio), 8, std::max(n, 8)));
            if (NeedsRecalc()) {
                BuildSpectrum(FCalcBins, n);
                MarkCalculated();
            }
        }
    }
    // Also runs when the cached tables are kept, so a changed FFixMax still reaches the spectrum's
    // axis.
    AdjustAmplitudeRange();
}

// The correlators are set up for the length of the whole view and fed chunk by chunk, so they are
// shown only if the view fits into one chunk.
bool TWaveDiagram::CorrelatorsShown() const
{
    return FDisplayMode == tmSampledSignal && FViewRange <= MaxFFTRange && FCorrelators.Count() >= 1;
}

// Lowers the wanted factor until work and memory stay within limits. For a chunk of 2^20 samples
// the memory limit alone allows 16. The result may be 1 or 0, which UpsampleShown takes as no
// upsampling; count is at least 1, so the divisions are defined.
int32_t TWaveDiagram::EffectiveUpFactor() const
{
    const int32_t factor = std::clamp(FUpFactor, 2, 100);
    const int64_t count = std::max<int64_t>(std::min(FViewRange, MaxFFTRange), 1);
    const int64_t half = std::min<int64_t>(std::clamp(FSincHalfWidth, 2, 8192), count);
    // Each output sample sums about 2 x half inputs; one chunk's output must
    // also stay within 16 M values.
    const int64_t byWork = MaxUpsampleWork / (count * 2 * half);
    const int64_t byMemory = (int64_t(1) << 24) / count;
    return int32_t(std::min<int64_t>({factor, byWork, byMemory}));
}

bool TWaveDiagram::UpsampleShown() const
{
    return FUpsample && EffectiveUpFactor() > 1;
}

// Filters in place. N is the transform length; the callers pass a power of two that is large
// enough for the samples and for FFFTMinSamples.
void TWaveDiagram::FilterSamples(float* Data, int32_t Count, int32_t N)
{
    TDigitalFilter filter;
    filter.Setup(N, FSampleRate, FFilterType, FFilterLoFreq, FFilterHiFreq, FFilterSlope);
    filter.CalculateFilter(Data, Count);
}

// Reads the view in chunks and sorts it into bins: row 1 of FTable takes the signal, row 1 + k the
// envelope of correlator k, and FUpTable the upsampled curve. MinMax keeps both extremes of each
// bin, otherwise the value of largest magnitude stays.
void TWaveDiagram::FillTables(int32_t Bins, bool MinMax)
{
    const bool corr = CorrelatorsShown();
    const int32_t ncorr = corr ? FCorrelators.Count() : 0;
    const THowToAccu how = MinMax ? haMinMax : haAbsMax;
    FTable->Reset(Bins, 1 + ncorr, scLin, scLin, how);
    FTable->SetAutoScale(false, false, beFixedMode, false, false, beFixedMode);
    FTable->SetBinRangeOutsideX(double(FViewOffset), double(int64_t(FViewOffset) + FViewRange));
    const bool up = UpsampleShown();
    const int32_t factor = up ? EffectiveUpFactor() : 1;
    if (up) {
        // The upsampled table counts output values, not input samples. With FMaxPoints at 1000,
        // 200 samples at factor 4 give 800 bins of one value, while 500 at factor 10 give 5000
        // values in 1000 min/max bins.
        const int64_t upCount = int64_t(FViewRange) * factor;
        const int32_t upBins = int32_t(std::min<int64_t>(upCount, FMaxPoints));
        FUpTable->Reset(upBins, 1, scLin, scLin, upCount > FMaxPoints ? haMinMax : haAbsMax);
        FUpTable->SetAutoScale(false, false, beFixedMode, false, false, beFixedMode);
        FUpTable->SetBinRangeOutsideX(double(FViewOffset), double(FViewOffset + upCount));
    }
    int32_t filterN = 0;
    if (FFilterType != dfNone) {
        filterN = NextPowerOfTwo(FViewRange);
        while (filterN < FFFTMinSamples)
            filterN *= 2;
    }
    const int32_t chunkSize = std::min(FViewRange, MaxFFTRange);
    // The buffers stay between calculations: a repaint reads into memory
    // that is already mapped.
    std::vector<float>& chunk = FChunk;
    chunk.resize(size_t(std::max(chunkSize, 0)));
    std::vector<float>& upData = FUpData;
    int64_t upIndex = 0;
    TBasicTable* table = FTable->Table();
    if (!table)
        return;
    TBinScaler* xs = FTable->XScaler();
    for (int64_t done = 0; done < FViewRange;) {
        const int32_t n = int32_t(std::min<int64_t>(chunkSize, FViewRange - done));
        const int32_t pos = int32_t(FViewOffset + done);
        ReadData(chunk.data(), pos, n);
        if (!FHasData)
            break;
        // The correlators come before the filter, which overwrites the chunk: they see the raw
        // samples, while the upsampled curve and the signal bins get the filtered ones.
        for (int32_t k = 1; k <= ncorr; ++k) {
            TGaussCorrelator* c = FCorrelators.GetCorrelator(k);
            // The view's length or the rate may have changed since the last setup; sigma and
            // frequency are handed back unchanged.
            c->Setup(FViewRange, FSampleRate, c->SigmaSamples(), c->CorrFreq());
            if (!c->CrossCorrelate(std::span<const float>(chunk.data(), size_t(n))))
                continue;
            c->Envelop();
            const std::vector<float>& env = c->DataReal();
            for (int32_t i = 0; i < n && size_t(i) < env.size(); ++i)
                FTable->Set2D(1 + k, double(pos + i), env[size_t(i)]);
        }
        if (FFilterType != dfNone)
            FilterSamples(chunk.data(), n, filterN);
        if (up) {
            upData.resize(size_t(n) * size_t(factor));
            SincInterpolate(chunk.data(), upData.data(), n, FSincHalfWidth, factor);
            for (float v : upData)
                FUpTable->Set2D(1, double(FViewOffset) + upIndex++, v);
        }
        // The samples go to their bins a run at a time: the scaler is asked
        // only near each bin's edge, and the run's minimum and maximum are
        // all that a min/max or an absolute-maximum cell keeps of it.
        for (int32_t i = 0; i < n;) {
            const int32_t b = xs->UserToIndex(double(pos + i));
            // A sample outside the bins is skipped alone, as there is no bin edge to jump to.
            if (b < 1 || b > Bins) {
                ++i;
                continue;
            }
            // With 1000 samples from position 0 in 100 bins, bin 1 ends at 10, so ceil(10) - 1
            // makes sample 9 its last. Rounding can put this guess off by a little; the two loops
            // below ask the scaler and move the end until it is right.
            const double edge = xs->IndexToUser(b + 0.5) - pos;
            int32_t last = int32_t(std::clamp<double>(std::ceil(edge) - 1, i, n - 1));
            while (last > i && xs->UserToIndex(double(pos + last)) != b)
                --last;
            while (last + 1 < n && xs->UserToIndex(double(pos + last + 1)) == b)
                ++last;
            float mn, mx;
            RunMinMax(chunk.data() + i, last - i + 1, mn, mx);
            const TIndex index{b, 1};
            // Both extremes are entered because in an absolute-maximum cell either may win: of -5
            // and 3 it is the minimum. Equal ones are entered once.
            table->DoAccu(index, mn);
            if (mx != mn)
                table->DoAccu(index, mx);
            i = last + 1;
        }
        done += n;
    }
}

// Fills the tables, then builds the time graph and its axes from them. With more samples than bins
// the curve becomes a min/max band; otherwise Recalculate has made the bin count equal to the
// view, one sample per bin.
void TWaveDiagram::BuildSignal(int32_t Bins)
{
    ++FCalcCount;
    const bool minMax = FViewRange > Bins;
    // Assumed from the sample count at first; ReadData may clear it during FillTables, and the
    // graphs then stay without curves.
    FHasData = FSamples > 0;
    FillTables(Bins, minMax);
    SetTimeAxis();
    const bool up = UpsampleShown();
    const bool corr = CorrelatorsShown();
    const int32_t ncorr = corr ? FCorrelators.Count() : 0;
    TMultiGraph& g = MultiGraphL();
    g.Reset(Bins);
    if (Bins > 1) {
        g.SetBinRangeCenterX(1, Bins, SampleToTimeUS(FViewOffset), SampleToTimeUS(FViewOffset + FViewRange - 1));
    } else {
        // A bin scaler needs two bins to have a width: the single sample's
        // bin and the one after it, each one sample long.
        const double t = SampleToTimeUS(FViewOffset);
        const double dt = SampleToTimeUS(FViewOffset + 1) - t;
        g.SetBinRangeX(1, 2, t - dt / 2, t + 1.5 * dt);
    }
    // One plane for each row of FTable, in the same order, so plane 1 + k shows correlator k.
    g.SetPlanes(1 + ncorr);
    // The upsampled curve has bins of its own: it is drawn by the second
    // graph layer over the same times.
    TMultiGraph& gu = MultiGraphR();
    gu.Reset(up ? FUpTable->BinsX() : 0);
    gu.SetPlanes(0);
    float lo = 0, hi = 0;
    if (FHasData && !FForceInvalid) {
        TPlane* p = g.GetPlane(1);
        TGraphStyle s = *FStyles.GetGraphStyle(1);
        bool any = false;
        if (minMax) {
            TSingleVector *mn, *mx;
            TBooleanVector* used;
            FTable->GetDataMinMax(1, mn, mx, used);
            p->SetGraphType(gtMinMax);
            p->SetDataMinMax(mn, mx, used);
            s.SetBarStyle(TBarStyle::bsMinMaxLines);
            s.SetDotStyle(TDotStyle::dsNone);
            ThinBand(s);
            for (int32_t i = 1; mn && mx && used && i <= Bins; ++i)
                if (used->GetAt(i)) {
                    // The first used bin sets both limits. Starting from 0 instead would pull zero
                    // into the scale of a signal that lies wholly above or below it.
                    lo = any ? std::min(lo, mn->GetAt(i)) : mn->GetAt(i);
                    hi = any ? std::max(hi, mx->GetAt(i)) : mx->GetAt(i);
                    any = true;
                }
        } else {
            TSingleVector* v;
            TBooleanVector* used;
            FTable->GetDataSimple(1, v, used);
            p->SetDataSimple(v, used);
            s.SetDotStyle(FSampleMarks ? TDotStyle::dsCircle : TDotStyle::dsNone);
            for (int32_t i = 1; v && used && i <= Bins; ++i)
                if (used->GetAt(i)) {
                    lo = any ? std::min(lo, v->GetAt(i)) : v->GetAt(i);
                    hi = any ? std::max(hi, v->GetAt(i)) : v->GetAt(i);
                    any = true;
                }
        }
        p->SetGraphStyle(s);
        if (up) {
            TPlane* pu = gu.AddPlane();
            TGraphStyle su = *FStyles.GetGraphStyle(2);
            if (FUpTable->HowToAccu() == haMinMax) {
                TSingleVector *mn, *mx;
                TBooleanVector* used;
                FUpTable->GetDataMinMax(1, mn, mx, used);
                pu->SetGraphType(gtMinMax);
                pu->SetDataMinMax(mn, mx, used);
                su.SetBarStyle(TBarStyle::bsMinMaxLines);
                ThinBand(su);
            } else {
                TSingleVector* v;
                TBooleanVector* used;
                FUpTable->GetDataSimple(1, v, used);
                pu->SetDataSimple(v, used);
            }
            pu->SetGraphStyle(su);
            // Output value j is the time of input sample j / factor; the
            // bins' outer edges lie half a step before: the table's bins
            // span the view's samples, one step of the factor each.
            const double half = 0.5 / EffectiveUpFactor();
            const double dt = FSampleRate > 0 ? 1e6 / FSampleRate : 0;
            // At 1 MHz and factor 4 the edges move back by 0.125 µs, which centres each bin of
            // 0.25 µs on the time of its value.
            gu.SetBinRangeX(1, FUpTable->BinsX(), SampleToTimeUS(FViewOffset) - half * dt,
                            SampleToTimeUS(FViewOffset + FViewRange) - half * dt);
        }
        for (int32_t k = 1; k <= ncorr; ++k) {
            TPlane* pc = g.GetPlane(1 + k);
            TSingleVector* v;
            TBooleanVector* used;
            if (minMax) {
                TSingleVector* mn;
                FTable->GetDataMinMax(1 + k, mn, v, used);
                pc->SetGraphType(gtMinMax);
                pc->SetDataMinMax(mn, v, used);
            } else {
                FTable->GetDataSimple(1 + k, v, used);
                pc->SetDataSimple(v, used);
            }
            // From the third correlator on they share the third style.
            if (const TGraphStyle* cs = GetCorrelatorStyle(std::min(k, 3)))
                pc->SetGraphStyle(*cs);
            // Set after the style, which would overwrite it.
            if (minMax)
                pc->GraphStyle().SetBarStyle(TBarStyle::bsMinMaxLines);
        }
    }
    g.FindUsedBins();
    gu.FindUsedBins();
    // With auto scaling the axis follows the data and FFixMax keeps the larger magnitude: -3 .. 2
    // stores 3. Switched off, that 3 gives -3 .. 3 if FSymmetric is set and 0 .. 3 if not.
    if (FAutoScale) {
        FFixMax = std::max(std::fabs(lo), hi);
    } else {
        const float m = std::fabs(FFixMax);
        lo = FSymmetric ? -m : 0;
        hi = m;
    }
    // A flat curve would give an axis of no height, so it is widened by 1 each way; silence shows
    // as -1 .. 1.
    if (lo == hi) {
        lo -= 1;
        hi += 1;
    }
    // A margin of 5 %, or 12 units of plot height where that is more: a height of 120 gives 0.1.
    // The test keeps a plot without height from dividing by zero.
    const float border = std::max(0.05f, FPlotRect.height() > 0 ? 12.0f / FPlotRect.height() : 0.05f);
    Axis().SetUserUnitsY(lo, hi, border);
    // The upsampled layer must use the same scale, so its axis copies the finished first one and
    // stays hidden.
    Axis2().Assign(&Axis(), false);
    Axis2().SetVisible(false);
}

// Gives N / 2 + 1 amplitudes from 0 Hz to half the sample rate, 513 for N = 1024, or an empty
// vector when there is nothing to transform. N must be at least the view's length.
std::vector<float> TWaveDiagram::CalcSpectrum(int32_t N)
{
    std::vector<float> result;
    if (FForceInvalid || FViewRange <= 0 || N < 2)
        return result;
    TFFTClass fft;
    fft.Setup(FViewRange, N, FDisplayMode == tmFFTdB ? TFFTScale::tfft_dB : TFFTScale::tfft_Lin, FViewRange,
              FWindowType);
    // The samples are read straight into the transform's own buffer, so Setup has to come first,
    // and the filter has to run before the window is applied.
    ReadData(fft.SourceData(), FViewOffset, FViewRange);
    if (!FHasData)
        return result;
    if (FFilterType != dfNone)
        FilterSamples(fft.SourceData(), FViewRange, N);
    fft.SetDataSegment(1);
    fft.CalculateWindow();
    const int32_t n2 = fft.FFTSamples() / 2 + 1;
    result.resize(size_t(n2));
    fft.CalculateFFTSingleEx(result, 1, n2);
    if (FDisplayMode == tmFFTdB && FdBOffset != 0)
        for (float& v : result)
            v += FdBOffset;
    return result;
}

// Draws a band when the spectrum has more values than Bins; otherwise each value gets a bin of its
// own and Bins is not used. FTable is shared with BuildSignal, whose contents are replaced here.
void TWaveDiagram::BuildSpectrum(int32_t Bins, int32_t N)
{
    ++FCalcCount;
    const std::vector<float> vec = CalcSpectrum(N);
    const int32_t len = int32_t(vec.size());
    const bool minMax = FViewRange > 0 && Bins < len;
    TMultiGraph& g = MultiGraphL();
    g.Reset(minMax ? Bins : len);
    g.SetPlanes(1);
    MultiGraphR().Reset(0);
    MultiGraphR().SetPlanes(0);
    const float top = float(FSampleRate / 2000.0);
    if (len > 0) {
        // With a fixed scale and a zoom in progress the frequency axis is left alone, so that a
        // rebuild does not undo the zoom.
        if (FAutoScale || !HasZoomHistory())
            SetTimeAxis();
        const float mx = *std::max_element(vec.begin(), vec.end());
        if (FAutoScale)
            FFixMax = mx;
        TPlane* p = g.GetPlane(1);
        TGraphStyle s = *FStyles.GetGraphStyle(2);
        s.SetDotStyle(TDotStyle::dsNone);
        if (minMax) {
            FTable->Reset(Bins, 1, scLin, scLin, haMinMax);
            FTable->SetAutoScale(false, false, beFixedMode, false, false, beFixedMode);
            FTable->SetBinRangeOutsideX(0, float(len + 1));
            for (int32_t i = 0; i < len; ++i)
                FTable->Set2D(1, double(i + 1), vec[size_t(i)]);
            TSingleVector *mn, *mxv;
            TBooleanVector* used;
            FTable->GetDataMinMax(1, mn, mxv, used);
            p->SetGraphType(gtMinMax);
            p->SetDataMinMax(mn, mxv, used);
            s.SetBarStyle(TBarStyle::bsMinMaxLines);
            ThinBand(s);
            g.SetBinRangeX(1, Bins + 1, 0, top);
        } else {
            p->SetDataSimple(vec.data(), len);
            g.SetBinRangeX(1, len + 1, 0, top);
        }
        p->SetGraphStyle(s);
    }
    g.FindUsedBins();
    MultiGraphR().FindUsedBins();
}

// Writes the spectrum as tab-separated text. It is calculated anew with the transform length
// Recalculate uses, so the list holds the single values rather than the plot's bins. Without data
// only the header and end lines remain.
void TWaveDiagram::GetFFTText(QStringList& List)
{
    List.clear();
    const std::vector<float> vec = CalcSpectrum(NextPowerOfTwo(std::max(FViewRange, FFFTMinSamples)));
    const int32_t len = int32_t(vec.size());
    List << QStringLiteral("[FFTDATA]") << QStringLiteral("Freq[kHz]\tAmp");
    const double top = FSampleRate / 2000.0;
    const double maxKHz = FFFTMaxFreq / 1000.0;
    for (int32_t i = 0; i < len; ++i) {
        // Positions 1 .. len + 1 span 0 .. top.
        const double f = double(i) * top / len;
        // The frequencies rise with i, so the first one above the shown maximum ends the list.
        if (f > maxKHz)
            break;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", f);
        List << QString::fromLatin1(buf) + QLatin1Char('\t') + FormatExpValue(vec[size_t(i)]);
    }
    List << QStringLiteral("[ENDDATA]");
}
