#pragma once
// The contour container of the wavelet program: the time-frequency
// magnitudes as a coloured image in a 2-D diagram, with its colour bar, the
// marks of the maxima at chosen frequencies, a frequency and a time marker,
// the click readout and the overlay of dispersion curves as arrival times.
// TPnLbEdUd is the small labelled number edit with arrows the display
// options use.
#include <QFrame>
#include <QRectF>
#include <array>
#include <functional>
#include <memory>
#include <span>

#include "base/exceptions.h"
#include "diagram/diacntn.h"
#include "diagram/diadefs.h"
#include "dsp/dispcurve.h"
#include "dsp/fmwavelet.h"
#include "dsp/waveletu.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class TCombiDiagram2D;
class TDiagLineMarker;
class TRainbowLegend;
class TWaveletHandler;
struct TMouseClickInfo;

enum TWvColorPos : int32_t { rbpOff, rbpLeftTop, rbpLeftFull, rbpLeftBottom, rbpRightTop, rbpRightFull, rbpRightBottom };

struct TFreqMax {
    double FrequencyHz = 0;
    bool Enabled = false;
};
using TFreqMaxArr = std::array<TFreqMax, 7>;

struct TWvlClickInfo {
    double T = 0, F = 0;  // µs, kHz: the plot's point (the readout names the cell, BinTime and BinFreq)
    int32_t IdxT = 0, IdxF = 0;
    float W = 0;
    bool Hit = false;  // the click was taken by a cell of the table (cell 0, 0 too)
};

struct TWvDisplayOptions {
    double MinColScale = 0;
    double MaxColScale = 1.0;
    bool UseHalfTone = true;
    bool UseGrayScale = false;
    bool UseInverse = false;
    bool UseRefValue = false;
    bool UseBlackForZero = false;
    double Ref100 = 0;
    TScale Scale = scLin;
    TWvColorPos ColorPos = rbpRightFull;
    TFreqMaxArr FreqMax = [] {
        TFreqMaxArr a;
        for (int k = 0; k < 7; ++k)
            a[size_t(k)] = {double(k + 1) * 100000.0, false};
        return a;
    }();
    float Disp_DistMM = 0;
    float Disp_TimeOffset = 0;
};

// Where a dispersion point (f Hz, group velocity cg m/s) lies in the contour
// (X µs, Y kHz): the arrival time over DistMM plus the offset. False for a
// velocity that is not positive.
bool DispersionArrival(double DistMM, double TimeOffsetUS, double FrequencyHz, double GroupVelocity, double& X, double& Y);

class TAxis2D;

// The scales of a view with nothing to show: its axes keep their lines but
// lose ticks, numbers and grid (a range kept from another set, or a
// placeholder, would be read as the data's), and get them back with data.
// X and Y go apart where only one scale is invented (the magnitude axis of
// a table of zeros).
class TViewScales {
public:
    void Show(TAxis2D& A, bool AShow) { Show(A, AShow, AShow); }
    void Show(TAxis2D& A, bool AShowX, bool AShowY);
    bool Shown() const { return FShown[0] && FShown[1]; }

private:
    std::array<bool, 2> FShown{true, true};
    std::array<TAxisOptions, 4> FKept{};
};

// A set that its own limits keep from being transformed (a window shorter
// than a transform needs, a sample rate too low for any frequency of the
// grid): a walk over the sets skips it and goes on; any other exception of
// a run stops the walk.
class ESetNotTransformable : public Exception {
public:
    using Exception::Exception;
};

class TCntnWavelet : public TDiagramContainer {
    Q_OBJECT
public:
    explicit TCntnWavelet(QWidget* AOwner = nullptr);
    ~TCntnWavelet() override;

    // The handler's transform; WhileTransforming gets its progress. A run
    // whose progress answered Cancel keeps the part it computed, and its
    // header says so (" - cancelled, partly computed") until the next run
    // or ClearWavelet. A run refused for its memory (see
    // TWaveletHandler::Transform; AMemoryAgreed: asked already) leaves the
    // contour and its header as they were.
    bool Transform(std::span<const double> ADataDouble, uint32_t ASampleRate, const TTransformSetupRecord& ASetup,
                   bool AMemoryAgreed = false);
    bool TransformCancelled() const { return FCancelled; }
    // What the header says about the run besides its name (a window cut
    // short by the set's end, frequencies limited to half the sample rate),
    // after " - "; kept until the next run or ClearWavelet.
    void SetHeaderNote(const QString& ANote);
    const QString& HeaderNote() const { return FHeaderNote; }
    void SetupDiagram(int32_t AStartSample);
    void UpdateWavelet(const TWvDisplayOptions& DisplayOptions);
    void FastUpdate(const TWvDisplayOptions& DisplayOptions);
    void FastUpdate();
    // Null or empty curves clear the overlay.
    void SetupDispersionCurves(const TDispersionCurves* ACurves, const TWvDisplayOptions& DisplayOptions);
    // Clears the table, the image and the curves (the curves as Dropped).
    void ClearWavelet();
    // Clears the overlay. Dropped: the curves go with the transform they
    // were drawn on (a set change, a new transform), not at the user's
    // command; CurvesDropped then says so until curves come again.
    void ClearDispersionCurves(bool Dropped = false);
    bool CurvesDropped() const { return FCurvesDropped; }
    bool GetWaveletValid() const;
    bool ExportExcel(const QString& SheetName);
    bool ExportText(const QString& FileName, QChar Separator, QString* Reason = nullptr,
                    const std::function<bool(double Done)>& Going = {});
    void Assign(TCntnWavelet& ASource);
    void InitPopupMenu();

    // The row and column of the table at a time (µs) and frequency (kHz),
    // truncated; -1 outside the table.
    int32_t TimeBin(double T) const;
    int32_t FreqBin(double F) const;
    // The same cells kept within a table of Rows rows or Columns columns: a
    // value before the first cell takes the first, one after the last the
    // last (-1 for an empty table). The projections choose their row and
    // column through these, so they show the cell under the markers.
    int32_t TimeRow(double T, int32_t Rows) const;
    int32_t FreqColumn(double F, int32_t Columns) const;
    // The centres of a table cell: the time (µs) and the frequency (kHz) it
    // stands for, in double precision (a float is 0.03 µs coarse from
    // 262,144 µs on, and labels show hundredths).
    double BinTime(int32_t IdxT) const;
    double BinFreq(int32_t IdxF) const;
    // What the markers' labels name for a marker position, in double
    // precision: the time (µs) of the sample there (in the table the row the
    // frequency projection shows) and the frequency (Hz) of the column the
    // time projection shows; the position itself before there is a table.
    double MarkerTimeUS(double T) const;
    double MarkerFreqHz(double F) const;
    // A column's frequency as the labels write it (kHz, FormatColumnKHz).
    QString ColumnText(int32_t IdxF) const;
    // The largest magnitude over time in the column of FrequencyHz (the
    // earliest of equal ones): its time (µs), value and column; false
    // outside the table and for a table of zeros (no maximum to mark).
    bool MaxOverTime(double FrequencyHz, double& T, double& Value, int32_t* Column = nullptr) const;
    // The click readout for a point of the plot (user units); Ctrl moves
    // to the local maximum. False without an image or outside the table.
    bool ClickAt(double T, double F, bool Ctrl, TMouseClickInfo& Info);
    QString HintTextFor(const TMouseClickInfo& Info);

    TCombiDiagram2D* Diagram() const { return FDiagram; }
    TWaveletHandler& WvlHandler() const { return *FWvlHandler; }
    TRainbowLegend& ColorLeg() const { return *FColorLeg; }
    const TDispersionCurves& DispCurves() const { return *FDispCurves; }
    TDiagLineMarker* FreqMarker() const { return FMarkerFreqH.get(); }
    TDiagLineMarker* TimeMarker() const { return FMarkerTimeV.get(); }
    // The colour bar's rectangle in the last paint (empty without a bar):
    // in a strip of its own beside the plot, which ends where the strip
    // begins.
    QRect ColorBarRect() const { return FBarRect; }
    // The rectangles of the last paint the markers keep off: the maxima's
    // labels, then the colour bar.
    const std::vector<QRect>& KeepOffRects() const { return FKeepOff; }
    // The largest share the colour bar takes of the width the plot and the
    // bar's strip have together.
    static constexpr double kMaxBarShare = 0.2;
    const TWvDisplayOptions& DisplayOptions() const { return FDispOptions; }
    const TWvlClickInfo& ClickInfo() const { return FClickInfo; }
    int32_t Offset() const { return FStartSample; }
    uint32_t Range() const;
    double OffsetUS() const;
    double RangeUS() const;
    const QRectF& BmpRect() const { return FBmpRect; }
    TProgressProc WhileTransforming;
    std::function<void()> OnFreqChange;
    std::function<void()> OnTimeChange;

signals:
    // The overlay's curves came or went.
    void DispersionCurvesChanged();

private:
    // The colour bar's place on the target being laid out: its texts and
    // scale, its width by the share rule, and the strip it takes off Plot
    // (Out is the diagram's output rectangle).
    void LayoutColorBar(const QRect& Out, QRect& Plot);
    void PaintBitmap();
    // The image drawn onto Dest (the table's rectangle on the target,
    // clipped to the plot) at the target's pixels for its part in the plot.
    void DrawBitmapPart(const QRect& Dest);
    void PaintMaxima();
    void PaintMarkers();
    // The markers' labels for their positions (MarkerTimeUS, MarkerFreqHz).
    void UpdateMarkerTexts();
    // The mark and its label on a backdrop inside Plot, off Bar: the first
    // of Labels (longest first) that fits, else the last; returns the
    // label's rectangle.
    QRect DrawMaxMark(TCanvas& C, const QPoint& P, const QStringList& Labels, const QRect& Plot, const QRect& Bar);
    QString ShortName() const;
    // The magnitude of a cell as the table (and the workbook) holds it; 0
    // outside the table.
    double CellValue(int32_t IdxT, int32_t IdxF) const;
    // The top header for the transform's short name, marked when cancelled.
    void ShowHeader(const QString& AShortName);
    // The position on the cell grid (row i covers i .. i + 1, column k
    // covers k .. k + 1: the cell's centre is the time or frequency it
    // stands for); NaN without a grid.
    double TimePos(double T) const;
    double FreqPos(double F) const;

    std::unique_ptr<TWaveletHandler> FWvlHandler;
    TCombiDiagram2D* FDiagram = nullptr;
    std::unique_ptr<TRainbowLegend> FColorLeg;
    std::unique_ptr<TDispersionCurves> FDispCurves;
    TWvlClickInfo FClickInfo;
    int32_t FStartSample = 0;
    QRectF FBmpRect;
    std::unique_ptr<TDiagLineMarker> FMarkerFreqH;
    std::unique_ptr<TDiagLineMarker> FMarkerTimeV;
    TWvDisplayOptions FDispOptions;
    TViewScales FScales;
    // The colour bar and the maxima's labels of the last paint: the
    // markers' lines and labels keep off them.
    std::vector<QRect> FKeepOff;
    QRect FBarRect;
    // The bar's place on the target of the running layout (empty: no bar).
    QRect FBarPlace;
    // The font the bar was laid out in; a preview lays the bar out as on
    // paper (this target, of the paper's resolution) and draws it scaled
    // down by FBarScale.
    TFont FBarFont;
    std::unique_ptr<TTargetInfo> FBarPaper;
    double FBarScale = 1;
    bool FCancelled = false;
    QString FHeaderNote;
    bool FCurvesDropped = false;
};

// The end of the contour's header after a cancelled transform.
extern QString SWvCancelledSuffix;  // " - cancelled, partly computed"
// The header's note on a table of zeros (no colour bar is shown for it).
extern QString SWvAllZero;  // "every value is 0"
// The Choi-Williams header's note that its 0 Hz bin is half the sample
// rate too (%1 that rate, "1 MHz").
extern QString SWvCWZeroHoldsHalfRate;  // "0 Hz also holds %1"
// An output that could not make the contour's image for its resolution.
extern QString SWvImageFailed;
// A typed value outside a number edit's range.
extern QString SWvValueOutOfRange;  // "%1 takes values from %2 to %3."

// A label, a number edit and up/down arrows in one panel.
class TPnLbEdUd : public QFrame {
    Q_OBJECT
public:
    explicit TPnLbEdUd(QWidget* AOwner = nullptr);
    float Value() const { return FValue; }
    // Kept within Min .. Max and shown in StrFormat.
    void SetValue(float AValue);
    float Delta = 0.1f;
    float Min = -10000;
    float Max = 10000;
    QString StrFormat = QStringLiteral("%0.1f");
    std::function<void()> OnChange;
    QLabel* Lb() const { return FLabel; }
    QLineEdit* Edit() const { return FEdit; }
    // An arrow click: down (-Delta) or up (+Delta).
    void Step(bool Up);
    // The edit's text as the value (Enter or leaving the edit); a value
    // outside Min .. Max is refused with a message naming the field and
    // its range, and the edit shows the value kept.
    void Apply();
    void Arrange();

protected:
    void changeEvent(QEvent* e) override;

private:
    void Show();
    QLabel* FLabel = nullptr;
    QLineEdit* FEdit = nullptr;
    QSpinBox* FUpDown = nullptr;
    float FValue = 0;
};
