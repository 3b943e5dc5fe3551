#include "wavelet/wvlhndl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "base/grstyles.h"
#include "base/mathutil.h"
#include "base/numfmt.h"
#include "base/safefile.h"
#include "base/ui/prompt.h"
#include "base/ui/vvinfo.h"
#include "diagram/diadefs.h"
#include "diagram/msexcel.h"
#include "diagram/scaler.h"
#include "dsp/choiwilliamsu.h"
#include "dsp/parallel.h"

QString SWvlTooMuchMemory = QStringLiteral("These settings require too much memory (at least %1).");
QString SWvlConfirmMemory = QStringLiteral(
    "These settings will require at least %1 of memory, and processing might take some time. Continue "
    "anyway?");
QString SWvlUnexpectedError = QStringLiteral("Unexpected error during processing:\n");
QString SWvlExcelLimit = QStringLiteral(
    "There is a limitation for a maximum of %1 %2 in MS-Excel.\nFor the current setup %3 %2 are required.\nCannot "
    "export result matrix to MS-Excel.");
QString SWvlTableCorner = QStringLiteral("T [\u00B5s] \\ F [kHz]");

namespace {

constexpr double kAskAboveMB = 300;
constexpr double kRefuseAboveMB = TWaveletHandler::RefuseAboveMB;

QRgb ToRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The time of a sample in us; 0 without a sample rate (no transform ran).
double MicroSeconds(double Sample, uint32_t SampleRate) { return SampleRate ? Sample * 1e6 / SampleRate : 0.0; }

// Magnitudes of one row: Out[k] = sqrt(R[k]^2 + I[k]^2) x Scale, and
// Max[k] raised to it when it is larger (a NaN never raises it).
void MagnitudesScalar(const double* R, const double* I, double* Out, double* Max, size_t N, double Scale)
{
    for (size_t k = 0; k < N; ++k) {
        const double v = std::sqrt(R[k] * R[k] + I[k] * I[k]) * Scale;
        Out[k] = v;
        if (v > Max[k])
            Max[k] = v;
    }
}

// The linear colour index of one row: (v - UserLo) x Factor + DispLo, NaN
// taken as DispLo, clamped into Lo .. Hi (0 <= Lo, Hi < 2^51), rounded
// halves to even by adding and taking away 2^52, clamped into 0 .. 255.
struct TLinearIndex {
    double UserLo, Factor, DispLo, Lo, Hi;
    static constexpr double Two52 = 4503599627370496.0;
};

void LinearIndexesScalar(const TLinearIndex& L, const double* Row, uint8_t* Out, size_t N)
{
    const double uLo = L.UserLo, f = L.Factor, dLo = L.DispLo, lo = L.Lo, hi = L.Hi;
    for (size_t k = 0; k < N; ++k) {
        double d = (Row[k] - uLo) * f + dLo;
        if (std::isnan(d))
            d = dLo;
        d = std::clamp(d, lo, hi);
        Out[k] = uint8_t(std::clamp(int32_t((d + TLinearIndex::Two52) - TLinearIndex::Two52), 0, 255));
    }
}

#if defined(__x86_64__)
// The same operations four cells at a time (AVX2 without FMA, so every
// product and sum is rounded as in the scalar code: the same bits).
__attribute__((target("avx2"))) void MagnitudesAvx2(const double* R, const double* I, double* Out, double* Max,
                                                    size_t N, double Scale)
{
    const __m256d s = _mm256_set1_pd(Scale);
    size_t k = 0;
    for (; k + 4 <= N; k += 4) {
        const __m256d r = _mm256_loadu_pd(R + k), i = _mm256_loadu_pd(I + k);
        const __m256d v = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))), s);
        _mm256_storeu_pd(Out + k, v);
        // max(v, m) is v > m ? v : m, as the scalar comparison
        _mm256_storeu_pd(Max + k, _mm256_max_pd(v, _mm256_loadu_pd(Max + k)));
    }
    MagnitudesScalar(R + k, I + k, Out + k, Max + k, N - k, Scale);
}

__attribute__((target("avx2"))) void LinearIndexesAvx2(const TLinearIndex& L, const double* Row, uint8_t* Out,
                                                       size_t N)
{
    const __m256d uLo = _mm256_set1_pd(L.UserLo), f = _mm256_set1_pd(L.Factor), dLo = _mm256_set1_pd(L.DispLo);
    const __m256d lo = _mm256_set1_pd(L.Lo), hi = _mm256_set1_pd(L.Hi), two52 = _mm256_set1_pd(TLinearIndex::Two52);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(255);
    size_t k = 0;
    for (; k + 4 <= N; k += 4) {
        __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(Row + k), uLo), f), dLo);
        d = _mm256_blendv_pd(d, dLo, _mm256_cmp_pd(d, d, _CMP_UNORD_Q));
        // std::clamp: below Lo gives Lo, else above Hi gives Hi
        d = _mm256_blendv_pd(d, lo, _mm256_cmp_pd(d, lo, _CMP_LT_OQ));
        d = _mm256_blendv_pd(d, hi, _mm256_cmp_pd(hi, d, _CMP_LT_OQ));
        d = _mm256_sub_pd(_mm256_add_pd(d, two52), two52);
        __m128i v = _mm256_cvttpd_epi32(d);
        v = _mm_min_epi32(_mm_max_epi32(v, zero), top);
        v = _mm_packus_epi16(_mm_packus_epi32(v, zero), zero);
        const int32_t bytes = _mm_cvtsi128_si32(v);
        std::memcpy(Out + k, &bytes, 4);
    }
    LinearIndexesScalar(L, Row + k, Out + k, N - k);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void Magnitudes(const double* R, const double* I, double* Out, double* Max, size_t N, double Scale)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return MagnitudesAvx2(R, I, Out, Max, N, Scale);
#endif
    MagnitudesScalar(R, I, Out, Max, N, Scale);
}

void LinearIndexes(const TLinearIndex& L, const double* Row, uint8_t* Out, size_t N)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return LinearIndexesAvx2(L, Row, Out, N);
#endif
    LinearIndexesScalar(L, Row, Out, N);
}

}  // namespace

TWaveletHandler::TWaveletHandler() : FBitmap(1, 1, QImage::Format_RGB32), FRainbowBmp(1, 1, QImage::Format_RGB32)
{
    FSetup.Transform = TTransformType::tft_WT;
    FSetup.Range = 0;
    FSetup.Offset = 0;
    FSetup.MaxFreqHz = 0;
    FSetup.WTFreqResHz = 0;
    FSetup.WTSizeSamples = 0;
    FSetup.CWNumDamp = 0;
    FSetup.CWDampPar = 0;
    FSetup.ScaleFactor = 0;
    BuildColorTable(false, false, false);
}

TWaveletHandler::~TWaveletHandler()
{
    // a closed page gives back the memory its tables leave for the next ones
    FSA.clear();
    TWTDoubleArr2D::ReleaseKept();
}

void TWaveletHandler::ClearBitmap()
{
    FBitmapValid = false;
    FAllZero = false;
    FSA.clear();
    FMaxCoeff.clear();
    // The image keeps its memory for the next one of its shape (nothing
    // shows an image that is not valid): a new image of a large table costs
    // a page fault per 4 KiB, thirty times the time of filling it.
}

void TWaveletHandler::BuildColorTable(bool GrayScale, bool Inverse, bool BlackForZero)
{
    FRainbow.assign(256, 0);
    FillColorScale(FRainbow.data(), 255, !GrayScale, Inverse);
    if (BlackForZero)
        FRainbow[0] = RGBColor(0, 0, 0);
    FRainbowBmp = QImage(256, 1, QImage::Format_RGB32);
    auto* strip = reinterpret_cast<QRgb*>(FRainbowBmp.scanLine(0));
    for (int i = 0; i < 256; ++i)
        strip[i] = ToRgb(FRainbow[size_t(i)]);
}

double TWaveletHandler::RowTimeUS(int64_t i, int32_t StartSample) const
{
    return MicroSeconds(double(StartSample) + double(i), FSampleRate);
}

QString FormatColumnKHz(double FrequencyHz, double StepHz, const QLocale& Locale)
{
    int decimals = std::fmod(StepHz, 1000) == 0 ? 0 : std::fmod(StepHz, 100) == 0 ? 1 : 2;
    // a step below the last decimal's unit would give neighbours one text
    // (a relative margin keeps an exact 10 Hz at two decimals)
    const double stepKHz = std::fabs(StepHz) / 1000;
    while (stepKHz > 0 && decimals < 9 && stepKHz * (1 + 1e-9) < std::pow(10.0, -decimals))
        ++decimals;
    return Locale.toString(FrequencyHz / 1000, 'f', decimals);
}

uint32_t TWaveletHandler::CalcMMax(uint32_t MaxFreqHz, uint32_t FreqResHz)
{
    // columns (k + 1) x FreqResHz for k = 0 .. MMax, all at or below MaxFreqHz
    if (FreqResHz == 0 || MaxFreqHz < FreqResHz)
        return 0;
    return MaxFreqHz / FreqResHz - 1;
}

uint32_t TWaveletHandler::CalcMMaxCW(uint32_t MaxFreqHz, uint32_t SampleRate, int32_t F)
{
    // k x SampleRate / 2F <= MaxFreqHz, in whole numbers: k <= 2F MaxFreqHz / SampleRate;
    // the distribution computes the columns 0 .. F - 1, and column F, half
    // the sample rate, is its bin 0 again
    if (SampleRate == 0 || F <= 0)
        return 0;
    const uint64_t k = 2 * uint64_t(F) * MaxFreqHz / SampleRate;
    return uint32_t(std::min<uint64_t>(k, uint64_t(F)));
}

uint32_t TWaveletHandler::LastColumn(const TTransformSetupRecord& ASetup, uint32_t ASampleRate)
{
    if (ASetup.Transform == TTransformType::tft_CW) {
        try {
            return CalcMMaxCW(ASetup.MaxFreqHz, ASampleRate, ChoiWilliamsGrid(ASampleRate, ASetup.WTFreqResHz).F);
        } catch (const ETransformError&) {
            // no grid: the run fails with the grid's reason
        }
    }
    return CalcMMax(ASetup.MaxFreqHz, ASetup.WTFreqResHz);
}

double TWaveletHandler::MemoryEstimateMB(const TTransformSetupRecord& ASetup, uint32_t ASampleRate,
                                         size_t ADataLength)
{
    const double cells = double(ASetup.Range) * (double(LastColumn(ASetup, ASampleRate)) + 1.0);
    switch (ASetup.Transform) {
    case TTransformType::tft_WT: return 24.0 * cells / 1048576.0;
    case TTransformType::tft_CW: {
        double cw = 0;
        try {
            // the distribution refuses a grid of no bins (rate div (2 x step) = 0)
            const std::vector<double> none;
            cw = ChoiWilliamsMemoryEstimate(std::span<const double>(none.data(), ADataLength), ASampleRate,
                                            ASetup.WTFreqResHz, ASetup.CWNumDamp);
        } catch (const ETransformError&) {
            cw = 0;
        }
        return cw + 8.0 * cells / 1048576.0;
    }
    }
    return 0;
}

bool TWaveletHandler::MemoryGuard(double EstimateMB)
{
    if (!(EstimateMB > kAskAboveMB))
        return true;
    if (EstimateMB > kRefuseAboveMB) {
        MessageDlg(SWvlTooMuchMemory.arg(FormatMBSize(EstimateMB)), TMsgDlgType::mtWarning, mbClose);
        return false;
    }
    return MessageDlg(SWvlConfirmMemory.arg(FormatMBSize(EstimateMB)), TMsgDlgType::mtConfirmation,
                      mbYes | mbCancel) == mrYes;
}

bool TWaveletHandler::Transform(std::span<const double> ADataDouble, uint32_t ASampleRate,
                                const TTransformSetupRecord& ASetup, bool AMemoryAgreed)
{
    if (!AMemoryAgreed && !MemoryGuard(MemoryEstimateMB(ASetup, ASampleRate, ADataDouble.size())))
        return false;
    FSetup = ASetup;
    FSampleRate = ASampleRate;
    FMMax = LastColumn(FSetup, ASampleRate);
    FStepHz = 0;

    FBitmapValid = false;
    FSA.clear();
    FMaxCoeff.clear();
    TWTDoubleArr2D re, im;
    bool ok = false;
    int64_t lastColumn = -1;  // K
    int64_t halfRateColumn = -1;  // the distribution's column F, a copy of its bin 0
    try {
        if (FSetup.WTFreqResHz == 0)
            throw ETransformError(QStringLiteral("The frequency resolution must be at least 1 Hz."));
        if (ASampleRate == 0)
            throw ETransformError(QStringLiteral("The sample rate of the waveform is 0."));
        const double dt = 1.0 / double(ASampleRate);
        switch (FSetup.Transform) {
        case TTransformType::tft_WT:
            // A window of Range samples: the transform sizes the matrices
            // itself, in memory freed matrices left. Rows beyond the data
            // stay zero.
            if (ADataDouble.size() != FSetup.Range) {
                re.SetSize(FSetup.Range, size_t(FMMax) + 1);
                im.SetSize(FSetup.Range, size_t(FMMax) + 1);
            }
            MorletTransform(ADataDouble, re, im, FOnTransforming, FSetup.WTSizeSamples, int32_t(FMMax),
                            int32_t(FSetup.WTFreqResHz), dt);
            lastColumn = FMMax;
            break;
        case TTransformType::tft_CW: {
            // column j stands for j x SampleRate / 2F: the step exactly, not
            // the whole Hz of FreqResHz, and so does the last column
            const int32_t F = ChoiWilliamsGrid(ASampleRate, FSetup.WTFreqResHz).F;
            FStepHz = double(ASampleRate) / (2.0 * F);
            int32_t rows = 0;
            ChoiWilliamsTransform(ADataDouble, re, im, ASampleRate, FSetup.WTFreqResHz, rows, FSetup.CWNumDamp,
                                  FSetup.CWDampPar, FOnTransforming);
            // the F lag bins, and column F (half the sample rate) bin 0
            // again: the matrices hold F + 1 columns
            lastColumn = std::min<int64_t>(FMMax, int64_t(rows));
            halfRateColumn = rows;
            break;
        }
        }
        // The Morlet result has the table's shape: its real parts become
        // the magnitudes in place (below).
        if (FSetup.Transform != TTransformType::tft_WT)
            FSA.SetSize(FSetup.Range, size_t(FMMax) + 1);
        FMaxCoeff.assign(size_t(FMMax) + 1, 0.0);
        ok = true;
    } catch (const Exception& e) {
        MessageDlg(SWvlUnexpectedError + e.Message(), TMsgDlgType::mtError, mbOK);
    } catch (const std::bad_alloc&) {
        MessageDlg(SWvlUnexpectedError + QStringLiteral("Out of memory."), TMsgDlgType::mtError, mbOK);
    }

    FMax3D = 0;
    if (ok) {
        // the rows the transform delivered (the distribution gives one more
        // row than the data; a short window leaves rows at 0)
        TWTDoubleArr2D& table = FSetup.Transform == TTransformType::tft_WT ? re : FSA;
        const size_t rows = std::min(table.size(), std::min(re.size(), im.size()));
        const float scale = FSetup.ScaleFactor;
        const size_t columns = size_t(lastColumn + 1);
        // Row by row (the matrices are stored by time), in blocks of rows on
        // the pool, each block with maxima of its own that are merged at the
        // end: every cell is computed alone and a maximum does not depend on
        // the order the cells are visited in, so neither the table nor the
        // maxima depend on the workers.
        constexpr size_t kRowsPerBlock = 512;
        const size_t blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
        std::vector<std::vector<double>> blockMax(std::max<size_t>(blocks, 1), std::vector<double>(FMaxCoeff.size()));
        const auto block = [&](int32_t b) {
            std::vector<double>& mx = blockMax[size_t(b)];
            const size_t end = std::min(rows, size_t(b + 1) * kRowsPerBlock);
            for (size_t i = size_t(b) * kRowsPerBlock; i < end; ++i) {
                const size_t n = std::min({columns, re[i].size(), im[i].size(), table[i].size()});
                if (halfRateColumn > 0 && size_t(halfRateColumn) < n) {
                    re[i][size_t(halfRateColumn)] = re[i][0];
                    im[i][size_t(halfRateColumn)] = im[i][0];
                }
                Magnitudes(re[i].data(), im[i].data(), table[i].data(), mx.data(), n, scale);
            }
        };
        if (blocks <= 1) {
            block(0);
        } else if (!FOnTransforming) {
            GlobalThreadPool().NestedFor(0, int32_t(blocks) - 1, block, 0);
        } else if (auto task = GlobalThreadPool().StartNestedFor(0, int32_t(blocks) - 1, block)) {
            // A large table takes a while: the caller's event loop is
            // served meanwhile, as during the transform. A cancel now
            // still gets the whole table (it is marked cancelled).
            try {
                while (!task->WaitFor(kProgressIntervalMs)) {
                    bool cancel = false;
                    FOnTransforming(100, cancel);
                }
            } catch (...) {
                task->Wait();
                throw;
            }
            task->Wait();
        }
        for (const std::vector<double>& mx : blockMax)
            for (size_t k = 0; k < mx.size(); ++k)
                if (mx[k] > FMaxCoeff[k])
                    FMaxCoeff[k] = mx[k];
        for (double v : FMaxCoeff)
            FMax3D = std::max(FMax3D, v);
        if (&table == &re)
            FSA = std::move(re);
    } else {
        FSA.clear();
        FMaxCoeff.clear();
    }
    // a table of zeros keeps a unit scale for the views; it is marked, so
    // no legend states that unit as its maximum
    FAllZero = ok && FMax3D == 0;
    if (FMax3D == 0)
        FMax3D = 1;
    return ok;
}

void TWaveletHandler::CreateWaveletBitmap(float MaxColScale, float MinColScale, double Ref100, TScale Scale)
{
    FBitmapValid = false;
    const size_t cols = size_t(FMMax) + 1;
    if (FSetup.Range == 0 || FSA.size() != FSetup.Range || FSA.front().size() != cols)
        return;
    if (cols > size_t(INT32_MAX) || FSetup.Range > uint32_t(INT32_MAX))
        return;
    // every pixel is written below: an image of the same shape is reused
    // (its pages are already there; bits() copies one that is shared)
    const QSize size(int(FSetup.Range), int(cols));
    if (FBitmap.size() != size || FBitmap.format() != QImage::Format_RGB32)
        FBitmap = QImage(size, QImage::Format_RGB32);
    if (FBitmap.isNull())
        return;
    if (!(Ref100 > 0))
        Ref100 = FMax3D;
    FScaler = TScaler::CreateScaler(Scale, axXAxis);
    if (Scale == scLog)
        MinColScale = std::max(MinColScale, 0.0001f);
    FScaler->SetScaling(double(MinColScale) * Ref100, double(MaxColScale) * Ref100, 0, 255, false);
    FLastMinScale = MinColScale;
    FLastMaxScale = MaxColScale;

    const auto* strip = reinterpret_cast<const QRgb*>(FRainbowBmp.constScanLine(0));
    const int n = int(FSetup.Range);
    uchar* bits = FBitmap.bits();
    const qsizetype stride = FBitmap.bytesPerLine();
    const TScaler& scaler = *FScaler;
    // The linear scaler's UserToDispRound written out (the same operations,
    // so the same indexes), without a virtual call per cell.
    const bool linear = Scale == scLin;
    const double userLo = scaler.UserLo(), factor = scaler.UserFactor(), dispLo = scaler.DispLo();
    const double lo = std::min(scaler.DispLo(), scaler.DispHi()), hi = std::max(scaler.DispLo(), scaler.DispHi());
    // Within 0 .. 2^51 adding and taking away 2^52 rounds to the nearest
    // integer, halves to even, in the current rounding mode: the same as
    // nearbyint, without a library call per pixel (the sum is not folded
    // away: the code is never built with -ffast-math).
    const TLinearIndex li{userLo, factor, dispLo, lo, hi};
    const bool fast = linear && lo >= 0 && hi < TLinearIndex::Two52 / 2;
    const auto index = [&](double v) {
        if (!linear)
            return std::clamp(scaler.UserToDispRound(v, true), 0, 255);
        double d = (v - userLo) * factor + dispLo;
        if (std::isnan(d))
            d = dispLo;
        return std::clamp(RoundEven32(std::clamp(d, lo, hi)), 0, 255);
    };
    // The indexes of one stored row.
    const auto rowIndexes = [&](const double* row, uint8_t* out) {
        if (fast)
            return LinearIndexes(li, row, out, cols);
        for (size_t k = 0; k < cols; ++k)
            out[k] = uint8_t(index(row[k]));
    };
    // Chunks of times on the pool (every pixel is computed alone, so the
    // image does not depend on the workers; a chunk holds at least 16,384
    // pixels, so a small image is not split into tasks dearer than their
    // work), and in a chunk blocks of 16 times: their colour indexes first,
    // time by time along the stored rows, then one cache line of every
    // pixel row at a time (the rows lie a power of two apart, so one pixel
    // per row in turn would evict each line before its neighbour pixel
    // arrives).
    constexpr int kBlock = 16;
    const int kChunk = int(std::clamp<size_t>((16384 / std::max<size_t>(cols, 1) + kBlock - 1) / kBlock * kBlock,
                                              kBlock, 1024));
    const auto chunk = [&](int32_t c) {
        const int end = std::min(n, (c + 1) * kChunk);
        std::vector<uint8_t> idx(size_t(kBlock) * cols);
        for (int i0 = c * kChunk; i0 < end; i0 += kBlock) {
            const int m = std::min(end, i0 + kBlock) - i0;
            for (int j = 0; j < m; ++j)
                rowIndexes(FSA[size_t(i0 + j)].data(), idx.data() + size_t(j) * cols);
            for (size_t k = 0; k < cols; ++k) {
                QRgb* line = reinterpret_cast<QRgb*>(bits + qsizetype(FMMax - k) * stride) + i0;
                const uint8_t* in = idx.data() + k;
                for (int j = 0; j < m; ++j)
                    line[j] = strip[in[size_t(j) * cols]];
            }
        }
    };
    const int32_t chunks = (n + kChunk - 1) / kChunk;
    if (chunks == 1)
        chunk(0);
    else
        GlobalThreadPool().NestedFor(0, chunks - 1, chunk, 0);
    FBitmapValid = true;
}

QImage TWaveletHandler::BitmapAtMost(const QRect& Source, const QSize& AtMost) const
{
    if (!FBitmapValid || FBitmap.isNull() || AtMost.isEmpty())
        return QImage();
    const QRect src = Source.isEmpty() ? FBitmap.rect() : Source.intersected(FBitmap.rect());
    if (src.isEmpty())
        return QImage();
    const int w = std::min(src.width(), AtMost.width()), h = std::min(src.height(), AtMost.height());
    if (w == src.width() && h == src.height())
        return src == FBitmap.rect() ? FBitmap : FBitmap.copy(src);
    TReduced& r = FReduced;
    if (!r.Image.isNull() && r.BitmapKey == FBitmap.cacheKey() && r.StripKey == FRainbowBmp.cacheKey() &&
        r.Source == src && r.AtMost == QSize(w, h))
        return r.Image;
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return QImage();
    // The place of each colour on the strip (the highest where two places
    // share a colour), in a small open table: colours as keys, 0 free.
    constexpr int kSlots = 1024;
    std::vector<std::pair<QRgb, int>> places(kSlots, {0u, -1});
    const auto slot = [](QRgb c) { return int((uint32_t(c) * 2654435761u) >> 22); };
    const auto* strip = reinterpret_cast<const QRgb*>(FRainbowBmp.constScanLine(0));
    const int stripLen = std::min(256, FRainbowBmp.width());
    for (int i = 0; i < stripLen; ++i) {
        const QRgb c = strip[i] | 0xFF000000u;
        int k = slot(c);
        while (places[size_t(k)].second >= 0 && places[size_t(k)].first != c)
            k = (k + 1) % kSlots;
        places[size_t(k)] = {c, i};
    }
    const auto placeOf = [&](QRgb c) {
        c |= 0xFF000000u;
        for (int k = slot(c);; k = (k + 1) % kSlots) {
            if (places[size_t(k)].second < 0)
                return -1;  // not a colour of the strip: below every one
            if (places[size_t(k)].first == c)
                return places[size_t(k)].second;
        }
    };
    // pixel x of the answer covers the columns from src.x() + x * W / w
    // up to that of x + 1 (every column in one pixel), rows alike
    const int64_t sw = src.width(), sh = src.height();
    const auto from = [](int64_t i, int64_t n, int64_t m) { return int(i * n / m); };
    constexpr int kColumnsPerChunk = 32;
    const int chunks = (w + kColumnsPerChunk - 1) / kColumnsPerChunk;
    uchar* outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    const auto chunk = [&](int32_t c) {
        const int xEnd = std::min(w, (c + 1) * kColumnsPerChunk);
        for (int y = 0; y < h; ++y) {
            const int y0 = src.y() + from(y, sh, h), y1 = src.y() + from(y + 1, sh, h);
            QRgb* line = reinterpret_cast<QRgb*>(outBits + qsizetype(y) * outStride);
            for (int x = c * kColumnsPerChunk; x < xEnd; ++x) {
                const int x0 = src.x() + from(x, sw, w), x1 = src.x() + from(x + 1, sw, w);
                QRgb best = reinterpret_cast<const QRgb*>(FBitmap.constScanLine(y0))[x0];
                int bestPlace = placeOf(best);
                for (int yy = y0; yy < y1 && bestPlace < 255; ++yy) {
                    const QRgb* in = reinterpret_cast<const QRgb*>(FBitmap.constScanLine(yy));
                    QRgb last = best;
                    for (int xx = x0; xx < x1; ++xx) {
                        const QRgb p = in[xx];
                        if (p == last)
                            continue;  // runs of one colour are the rule
                        last = p;
                        const int place = placeOf(p);
                        if (place > bestPlace) {
                            bestPlace = place;
                            best = p;
                        }
                    }
                }
                line[x] = best;
            }
        }
    };
    if (chunks == 1)
        chunk(0);
    else
        GlobalThreadPool().NestedFor(0, chunks - 1, chunk, 0);
    r = TReduced{out, FBitmap.cacheKey(), FRainbowBmp.cacheKey(), src, QSize(w, h)};
    return out;
}

bool TWaveletHandler::FindLocalMaxWT(int32_t IdxT, int32_t IdxF, int32_t& MaxX, int32_t& MaxY) const
{
    MaxX = IdxT;
    MaxY = IdxF;
    const int64_t rows = int64_t(FSA.size());
    const auto inside = [&](int64_t t, int64_t f) {
        return t >= 0 && t < rows && f >= 0 && f <= int64_t(FMMax) && size_t(f) < FSA[size_t(t)].size();
    };
    if (!inside(IdxT, IdxF))
        return false;
    static constexpr int kSteps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (;;) {
        float best = float(FSA[size_t(MaxX)][size_t(MaxY)]);
        int found = -1;
        for (int s = 0; s < 8; ++s) {
            const int64_t t = int64_t(MaxX) + kSteps[s][0], f = int64_t(MaxY) + kSteps[s][1];
            const float v = inside(t, f) ? float(FSA[size_t(t)][size_t(f)]) : -1e20f;
            if (v > best) {
                best = v;
                found = s;
            }
        }
        if (found < 0)
            return false;
        MaxX += kSteps[found][0];
        MaxY += kSteps[found][1];
    }
}

bool TWaveletHandler::CheckExcelLimit(int64_t Required, int64_t Limit, const QString& What)
{
    if (Limit >= Required)
        return false;
    MessageDlg(SWvlExcelLimit.arg(Limit).arg(What).arg(Required), TMsgDlgType::mtError, mbOK);
    return true;
}

bool TWaveletHandler::ExportExcel(int32_t StartSample, const QString& SheetName)
{
    TMSExcel excel;
    if (!excel.StartExcel()) {
        TMSExcel::ShowNoExcelError();
        return false;
    }
    // the time column and MMax + 1 frequencies; the table starts in row 3
    if (CheckExcelLimit(int64_t(FMMax) + 2, TMSExcel::MaxColumns, QStringLiteral("columns")) ||
        CheckExcelLimit(int64_t(FSetup.Range) + 3, TMSExcel::MaxRows, QStringLiteral("rows")))
        return false;
    TExcelWorkbook* book = excel.AddWorkBook(true);
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    if (!sheet)
        return false;
    // a failure to rename keeps the sheet's default name
    sheet->SetName(TMSExcel::CreateUniqueSheetName(book, TMSExcel::ValidSheetNameFrom(SheetName)));

    const int lastRow = int(FSetup.Range) + 3, lastCol = int(FMMax) + 2;
    TExcelFormat title;
    title.FontName = QStringLiteral("Arial");
    title.FontSize = 10;
    title.Bold = true;
    // Cell (row, col) of the table: eight decimals in 8 points, thin lines
    // inside, a medium outline; the header row and time column bold on grey.
    const QString eightDecimals = ExcelNumberFormat(8);
    const auto cellFormat = [&](int row, int col) {
        TExcelFormat f;
        f.FontName = QStringLiteral("Arial");
        f.FontSize = 8;
        f.NumberFormat = eightDecimals;
        f.Left = col == 1 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
        f.Right = col == lastCol ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
        f.Top = row == 3 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
        f.Bottom = row == lastRow ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
        if (row == 3 || col == 1) {
            f.Bold = true;
            f.Filled = true;
        }
        return f;
    };

    // The number of a cell of the table (row 3 the frequencies, column A
    // the times). The sheet, in constant memory, writes each number's
    // shortest decimal as its row goes out: the table is not kept twice.
    const auto number = [this, StartSample, lastRow, lastCol](int Row, int Col, double& Value) {
        if (Row < 3 || Row > lastRow || Col < 1 || Col > lastCol || (Row == 3 && Col == 1))
            return false;
        if (Row == 3) {
            Value = ColumnFreqHz(Col - 2) / 1000.0;
        } else if (Col == 1) {
            Value = RowTimeUS(Row - 4, StartSample);
        } else {
            const size_t i = size_t(Row - 4), k = size_t(Col - 2);
            Value = i < FSA.size() && k < FSA[i].size() ? FSA[i][k] : 0.0;
        }
        return true;
    };
    sheet->SetRowFormat(1, title);
    sheet->WriteString(1, 1, GetProductVersionText(QString()), title);
    sheet->WriteString(3, 1, SWvlTableCorner, cellFormat(3, 1));
    // the table, off the GUI thread behind the export's wait window
    const auto fill = [&](const TExportStep& Going) {
        double v = 0;
        for (int row = 3; row <= lastRow; ++row) {
            if (!Going(double(row - 3) / std::max(1, lastRow - 3)))
                return;
            for (int c = 1; c <= lastCol; ++c)
                if (number(row, c, v))
                    sheet->WriteNumber(row, c, v, cellFormat(row, c));
        }
        sheet->SetSelection(4, 2);
        // the title, the blank row and the frequency header stay above the
        // scrolled table, the time column beside it
        sheet->FreezePanes(3, 1);
        sheet->AutoFitColumns();
    };
    return !excel.ShowWorkbook(book, fill).isEmpty();
}

bool TWaveletHandler::ExportText(const QString& FileName, int32_t StartSample, QChar Separator, QString* Reason,
                                 const std::function<bool(double Done)>& Going) const
{
    TFile file(FileName);
    const auto failed = [&] {
        if (Reason)
            *Reason = SaveFailureReason(FileName, file.ErrorCode(), file.GetErrorMessage());
        return false;
    };
    if (!file.OpenCreate())
        return failed();
    bool ok = true;
    QByteArray buffer;
    const auto flush = [&](bool force) {
        if (buffer.size() >= 65536 || (force && !buffer.isEmpty())) {
            ok = file.WriteBytes(buffer) && ok;
            buffer.clear();
        }
    };
    const QByteArray sep = QString(Separator).toUtf8();
    const auto number = [](double v) { return FormatIntMantissa(v, 10, 2).toLatin1(); };

    buffer += GetProductVersionText(QString()).toUtf8() + "\r\n";
    buffer += '"' + SWvlTableCorner.toUtf8() + '"';
    for (uint32_t k = 1; k <= FMMax + 1; ++k)
        buffer += sep + number(ColumnFreqHz(k - 1) / 1000.0);
    buffer += "\r\n";
    for (uint32_t j = 1; j <= FSetup.Range && ok; ++j) {
        if (Going && !Going(double(j - 1) / FSetup.Range)) {
            file.Abandon();
            return false;
        }
        buffer += number(RowTimeUS(j - 1, StartSample));
        const std::span<const double> line = j - 1 < FSA.size() ? FSA[j - 1] : std::span<const double>();
        for (uint32_t k = 1; k <= FMMax + 1; ++k)
            buffer += sep + number(k - 1 < line.size() ? line[k - 1] : 0.0);
        buffer += "\r\n";
        flush(false);
    }
    flush(true);
    // The new file takes the name only when everything was written; a
    // failed write leaves the file that had the name as it was.
    if (!ok) {
        const bool failure = failed();
        file.Abandon();
        return failure;
    }
    return file.Close() || failed();
}

void TWaveletHandler::Assign(const TWaveletHandler& ASource)
{
    if (&ASource == this)
        return;
    FSA = ASource.FSA;
    FMaxCoeff = ASource.FMaxCoeff;
    FStepHz = ASource.FStepHz;
    FSampleRate = ASource.FSampleRate;
    FMMax = ASource.FMMax;
    FBitmap = ASource.FBitmap.copy();
    FRainbowBmp = ASource.FRainbowBmp.copy();
    FBitmapValid = ASource.FBitmapValid;
    FSetup = ASource.FSetup;
    FMax3D = ASource.FMax3D;
    FAllZero = ASource.FAllZero;
    FRainbow = ASource.FRainbow;
}
