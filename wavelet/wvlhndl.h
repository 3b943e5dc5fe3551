#pragma once
// The wavelet handler: turns one waveform window into the time-frequency
// magnitude table every view of the wavelet program shows, with the maximum
// of each frequency and of the whole table, a 256-entry colour table, the
// coloured coefficient image, the local-maximum walk and the table's export
// to a worksheet or a text file. A memory guard asks before a run that needs
// more than 300 MB and refuses one above 1700 MB.
//
// Grid: row i (0 .. Range - 1) is sample StartSample + i of the set, at
// (StartSample + i) x 10^6 / SampleRate us; column k (0 .. MMax) stands for
// the frequency ColumnFreqHz(k): (k + 1) x FreqResHz for the Morlet
// transform (its first column one step above 0 Hz), k steps of its own grid
// for the Choi-Williams distribution (its first column 0 Hz; the step
// SampleRate / 2F for F bins, of which FreqResHz is the rounded value; its
// columns reach one step below half the sample rate); MMax is the last
// column at or below MaxFreqHz that the transform computes. Every view,
// readout and export labels a column with that frequency and a row with
// that time.
#include <QChar>
#include <QImage>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/colortype.h"
#include "dsp/diadefs.h"
#include "dsp/fmwavelet.h"
#include "dsp/waveletu.h"

class TScaler;

using TRainbowTable = std::vector<TColor>;

class TWaveletHandler {
public:
    // Empty setup (all fields 0), no table, an invalid 1 x 1 image and the
    // rainbow colour table.
    TWaveletHandler();
    ~TWaveletHandler();
    TWaveletHandler(const TWaveletHandler&) = delete;
    TWaveletHandler& operator=(const TWaveletHandler&) = delete;

    // Image not valid; table and maxima emptied. The image's memory stays
    // for the next image of its shape.
    void ClearBitmap();
    // The rainbow (or white to black) over 256 entries, index 0 the lowest
    // value, reversed by Inverse; BlackForZero makes entry 0 black. The
    // strip (256 x 1) gets the same colours.
    void BuildColorTable(bool GrayScale, bool Inverse, bool BlackForZero);

    // Runs the transform of ASetup over ADataDouble (mV) and fills the table
    // with |c| x ScaleFactor. Memory guard first (see MemoryGuard), unless
    // the caller asked it already (AMemoryAgreed): a refused run returns
    // false and leaves the handler as it was (table, setup, sample rate and
    // last column). A failing transform shows "Unexpected error during
    // processing:" with the reason and empties the table. A run the
    // progress callback cancelled returns true with the columns reached.
    bool Transform(std::span<const double> ADataDouble, uint32_t ASampleRate, const TTransformSetupRecord& ASetup,
                   bool AMemoryAgreed = false);

    // Paints the table into the image, one column per time index and one row
    // per frequency index (the highest frequency at the top). The colour
    // limits MinColScale and MaxColScale are fractions of Ref100 (Max3D when
    // Ref100 <= 0); on a logarithmic scale MinColScale is at least 0.0001.
    // The image stays invalid for an empty table or one of the wrong shape.
    void CreateWaveletBitmap(float MaxColScale, float MinColScale, double Ref100, TScale Scale);

    // Steepest ascent from the cell (IdxT, IdxF) to the nearest local
    // maximum, delivered in MaxX (time index) and MaxY (frequency index).
    // Neighbours are looked at in the order (-1,-1), (0,-1), (1,-1), (-1,0),
    // (1,0), (-1,1), (0,1), (1,1) as (time step, frequency step); only a
    // strictly larger one wins, so a plateau stops the walk. A start outside
    // the table leaves MaxX, MaxY at the start and walks nowhere. The result
    // is always false.
    bool FindLocalMaxWT(int32_t IdxT, int32_t IdxF, int32_t& MaxX, int32_t& MaxY) const;

    // Writes the table to a new workbook (diagram/msexcel): A1 the product
    // version (row 1 bold), A3 "T [us] \ F [kHz]", row 3 the frequencies in
    // kHz, column A the times in us, the magnitudes from B4 with eight
    // decimals. False, after the limit message, when the sheet would need
    // more than 16,384 columns or 1,048,576 rows, or when it could not be
    // written.
    bool ExportExcel(int32_t StartSample, const QString& SheetName);
    // Writes the table as text (UTF-8, lines ended by CR LF, Separator
    // between the fields; every number as FormatIntMantissa(v, 10, 2)) into
    // a new file put in place of the file of the name (which the save
    // dialog asked about) when complete, never written through a link;
    // false on a write error (no message; the old file is unchanged then),
    // with Reason (when given) telling why (SaveFailureReason).
    // Going, when given, is told the share of the rows written after every
    // row (it may run on a thread of its own); when it returns false the
    // export stops, leaves no file (the file that had the name as it was)
    // and gives false without a reason.
    bool ExportText(const QString& FileName, int32_t StartSample, QChar Separator, QString* Reason = nullptr,
                    const std::function<bool(double Done)>& Going = {}) const;

    // Copies table, maxima, sample rate, MMax, image, strip, image validity,
    // setup, Max3D and colour table (not the scaler and the last limits).
    void Assign(const TWaveletHandler& ASource);

    // The memory a run needs in MB (1 MB = 1,048,576 bytes): 24 bytes per
    // cell for the Morlet transform; the Choi-Williams distribution's own
    // estimate plus 8 bytes per cell (the distribution's part counts 0 when
    // its grid is invalid: the run then fails with the grid's reason).
    static double MemoryEstimateMB(const TTransformSetupRecord& ASetup, uint32_t ASampleRate, size_t ADataLength);
    // Above 300 MB asks to continue (Yes/Cancel), above 1700 MB refuses
    // with a Close box; true when the run may go on.
    static bool MemoryGuard(double EstimateMB);
    // The most memory a run (and the 3-D view's surface) may take.
    static constexpr double RefuseAboveMB = 1700;
    // The last column of a table whose columns reach MaxFreqHz and no
    // further: of the Morlet transform, MaxFreqHz div FreqResHz - 1
    // ((MMax + 1) steps at or below MaxFreqHz; 0 for a step of 0 or one
    // above MaxFreqHz); of the Choi-Williams distribution on a grid of F
    // bins, 2F x MaxFreqHz div SampleRate (MMax x SampleRate / 2F at or
    // below MaxFreqHz), at most F: column F, half the sample rate, is the
    // distribution's bin 0 again (its lag transform is periodic), shown
    // there as well, so a tone within half a step below half the rate is
    // seen at its own frequency too; 0 without a sample rate. LastColumn picks the one of
    // ASetup's transform (the Morlet one where the distribution has no
    // valid grid).
    static uint32_t CalcMMax(uint32_t MaxFreqHz, uint32_t FreqResHz);
    static uint32_t CalcMMaxCW(uint32_t MaxFreqHz, uint32_t SampleRate, int32_t F);
    static uint32_t LastColumn(const TTransformSetupRecord& ASetup, uint32_t ASampleRate);
    // The limit message when Limit < Required; true then (too many).
    static bool CheckExcelLimit(int64_t Required, int64_t Limit, const QString& What);

    // The frequency column k stands for (Hz) and the time of row i of a
    // window from StartSample (us; 0 without a sample rate), as above.
    double ColumnFreqHz(int64_t k) const { return double(k + FirstColumnSteps()) * FreqStepHz(); }
    // The step between the columns (Hz): FreqResHz for the Morlet
    // transform, the distribution's exact step for Choi-Williams.
    double FreqStepHz() const { return FStepHz > 0 ? FStepHz : double(FSetup.WTFreqResHz); }
    double RowTimeUS(int64_t i, int32_t StartSample) const;
    // How many steps the first column lies above 0 Hz: 1 for the Morlet
    // transform, 0 for the Choi-Williams distribution.
    int32_t FirstColumnSteps() const { return FSetup.Transform == TTransformType::tft_CW ? 0 : 1; }

    uint32_t Range() const { return FSetup.Range; }
    uint32_t SampleRate() const { return FSampleRate; }
    uint32_t MaxFreqHz() const { return FSetup.MaxFreqHz; }
    uint32_t FreqResHz() const { return FSetup.WTFreqResHz; }
    const TTransformSetupRecord& Setup() const { return FSetup; }
    const TWTDoubleArr2D& SA() const { return FSA; }
    const std::vector<double>& MaxCoeff() const { return FMaxCoeff; }
    uint32_t MMax() const { return FMMax; }
    bool BitmapValid() const { return FBitmapValid; }
    const QImage& Bitmap() const { return FBitmap; }
    // The part Source of the image (all of it when empty) for a target
    // that shows it in at most AtMost pixels: where the part has more
    // columns or rows than that, each pixel stands for the image's pixels
    // it covers and takes the colour of the highest place on the colour
    // strip among them (the largest magnitude: a peak one sample wide stays
    // in sight however many samples a pixel covers); else the part itself.
    // The last one is kept for the next call of the same part and size.
    // Null without a valid image or when memory is short.
    QImage BitmapAtMost(const QRect& Source, const QSize& AtMost) const;
    const QImage& RainbowBmp() const { return FRainbowBmp; }
    double Max3D() const { return FMax3D; }
    // The last run's table holds nothing but zeros (Max3D is 1 then, a
    // scale for the views, not the data's maximum).
    bool AllZero() const { return FAllZero; }
    const TRainbowTable& RainBow() const { return FRainbow; }
    const TScaler* ColScaler() const { return FScaler.get(); }
    float LastMinScale() const { return FLastMinScale; }
    float LastMaxScale() const { return FLastMaxScale; }
    const TProgressProc& WhileTransforming() const { return FOnTransforming; }
    void SetWhileTransforming(TProgressProc p) { FOnTransforming = std::move(p); }

private:
    friend struct TWaveletHandlerTestAccess;  // tests build tables by hand
    TWTDoubleArr2D FSA;
    std::vector<double> FMaxCoeff;
    uint32_t FSampleRate = 0;
    uint32_t FMMax = 0;
    QImage FBitmap;
    QImage FRainbowBmp;
    bool FBitmapValid = false;
    TTransformSetupRecord FSetup;
    double FMax3D = 0;
    bool FAllZero = false;
    TRainbowTable FRainbow;
    TProgressProc FOnTransforming;
    std::unique_ptr<TScaler> FScaler;
    float FLastMinScale = 0;
    float FLastMaxScale = 0;
    double FStepHz = 0;  // 0: FreqResHz
    // BitmapAtMost's last answer and what it was made of (the images'
    // cache keys change with every change of their pixels)
    struct TReduced {
        QImage Image;
        qint64 BitmapKey = 0, StripKey = 0;
        QRect Source;
        QSize AtMost;
    };
    mutable TReduced FReduced;
};

// A column's frequency in kHz as its labels show it: as many decimals as
// the step needs, two at least where the step is no whole 100 Hz, and
// enough for neighbouring columns to differ: "100" on a 10 kHz grid,
// "97.66" on one of 9765.625 Hz, "0.015" on one of 7.63 Hz; the C locale's
// separator unless Locale says otherwise.
QString FormatColumnKHz(double FrequencyHz, double StepHz, const QLocale& Locale = QLocale::c());

// The texts of the handler's boxes.
extern QString SWvlTooMuchMemory;     // "These settings require too much memory (at least %1)."
extern QString SWvlConfirmMemory;     // "These settings will require at least %1 of memory, ..."
extern QString SWvlUnexpectedError;   // "Unexpected error during processing:\n"
extern QString SWvlExcelLimit;        // "There is a limitation for a maximum of %1 %2 in MS-Excel. ..."
extern QString SWvlTableCorner;       // "T [µs] \ F [kHz]"
