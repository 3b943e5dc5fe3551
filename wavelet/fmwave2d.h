#pragma once
// The containers beside the wavelet contour on a page:
//
// - TCntnWTProjTime2D: the magnitudes of one frequency column of the
//   handler's table against time (a wave container);
// - TCntnWTProjFreq2D: the magnitudes of one time row against frequency,
//   turned so that frequency runs upwards like the contour's frequency axis
//   and the magnitude grows to the left, with the overall maxima of every
//   frequency as a second curve;
// - TCntnTRWithTimeMarker: the transient-record container with a vertical
//   time marker that follows the contour's time marker.
//
// The projections read the contour's handler, which they never own; the
// page calls Setup after every transform and the setters whenever the
// contour's markers move. A table of zeros has no magnitude scale: the
// magnitude axis shows no numbers, the flat line of the zeros runs through
// the middle of the plot and the info header ends with
// " - every value is 0".
//
// Which cell a time or a frequency selects: the cell of the contour that
// the value lies in, with the contour's own mapping (TCntnWavelet::TimeRow
// and FreqColumn): row i covers (o + i - 0.5) .. (o + i + 0.5) samples,
// column k half a step to each side of its frequency (the handler's
// ColumnFreqHz), a cell holding its lower edge, and a value outside the
// table takes the first or the last row or column. So both projections
// always show the cell under the contour's marker, and a click on the
// contour reads the same cell. Their headers and legends name the time and
// the frequency of the cell shown, as the contour and the exports do; the
// frequency projection's bins lie one step apart, at the columns' own
// frequencies.
//
// Floating-point exceptions stay masked (the default of the platform), so
// arithmetic on empty or degenerate data gives infinities or NaN, never a
// trap; every float to int conversion of display code is guarded instead.
#include <cstdint>
#include <functional>
#include <memory>

#include "diagram/diacntn.h"
#include "diagram/diadefs.h"
#include "dsp/fmwavelet.h"
#include "trview/trcntn.h"
#include "trview/wvcntn.h"
#include "wavelet/pnwavelet.h"

class TCombiDiagram2D;
class TCntnWavelet;
class TDiagLineMarker;
class TWaveletHandler;

class TCntnWTProjTime2D : public TWaveContainer {
    Q_OBJECT
public:
    explicit TCntnWTProjTime2D(QWidget* AOwner = nullptr);
    ~TCntnWTProjTime2D() override;

    // Binds the contour (and its handler), lays out the time and magnitude
    // axes from the handler's table and colour scale, sets the texts and
    // shows the current frequency again.
    void Setup(TCntnWavelet* AContainer, const TTransformSetupRecord& ASetup);
    // The frequency shown (Hz); nothing when it is the one shown already.
    void SetFrequency(double AValue);
    // Inherited, then the info header.
    void DiagramChanged(bool ForceRefresh) override;

    double Frequency() const { return FFreq; }
    // The table column shown.
    int32_t Index() const { return FIndex; }
    TCntnWavelet* WvContainer() const { return FWvContainer; }
    TWaveletHandler* WvlHandler() const { return FWvlHandler; }
    // Rows (times) and columns (frequencies) of the table at the last Setup.
    int32_t TableRows() const { return FW; }
    int32_t TableColumns() const { return FH; }
    // How often the shown data were refreshed.
    int32_t RefreshCount() const { return FRefreshCount; }

private:
    void Refresh();

    TWaveletHandler* FWvlHandler = nullptr;
    TCntnWavelet* FWvContainer = nullptr;
    int32_t FIndex = 0;
    double FFreq = 0;
    int32_t FW = 0;
    int32_t FH = 0;
    int32_t FOffset = 0;
    int32_t FRefreshCount = 0;
    TViewScales FScales;
    QString FLeftText;
    QString FBotText;
};

class TCntnWTProjFreq2D : public TDiagramContainer {
    Q_OBJECT
public:
    explicit TCntnWTProjFreq2D(QWidget* AOwner = nullptr);
    ~TCntnWTProjFreq2D() override;

    // Binds the contour (and its handler), lays out the magnitude and
    // frequency axes, the two planes and the legend, sets the texts and
    // shows the current time again.
    void Setup(TCntnWavelet* AContainer, const TTransformSetupRecord& ASetup);
    // The time shown (µs); nothing when it is the one shown already.
    void SetTime(double AValue);

    double Time() const { return FTime; }
    // The table row shown.
    int32_t Index() const { return FIndex; }
    TCntnWavelet* WvContainer() const { return FWvContainer; }
    TWaveletHandler* WvlHandler() const { return FWvlHandler; }
    TCombiDiagram2D* Diagram2D() const { return FDiagram; }
    TDiagRotation Rotation() const { return FRotation; }
    // The frequency range of the table (kHz).
    double XLo() const { return FXLo; }
    double XHi() const { return FXHi; }
    int32_t TableRows() const { return FW; }
    int32_t TableColumns() const { return FH; }
    int32_t RefreshCount() const { return FRefreshCount; }

private:
    void Refresh();

    TWaveletHandler* FWvlHandler = nullptr;
    TCntnWavelet* FWvContainer = nullptr;
    int32_t FIndex = 0;
    double FTime = 0;
    int32_t FW = 0;
    int32_t FH = 0;
    TDiagRotation FRotation = drLeft;
    double FXLo = 0;
    double FXHi = 0;
    TCombiDiagram2D* FDiagram = nullptr;
    int32_t FOffset = 0;
    int32_t FRefreshCount = 0;
    TViewScales FScales;
};

class TCntnTRWithTimeMarker : public TTRDiagramContainer {
    Q_OBJECT
public:
    explicit TCntnTRWithTimeMarker(QWidget* AOwner = nullptr);
    ~TCntnTRWithTimeMarker() override;

    // A vertical marker on the transient-record diagram, resolution 1 µs,
    // hidden until the page shows it. Moving it sets its text to
    // "T: <time> µs" (hundredths) and fires OnTimeChange.
    TDiagLineMarker* TimeMarker() const;
    // The label for the marker's position again (after TimeOf changed its
    // answer).
    void UpdateMarkerText();

    TNotifyEvent OnTimeChange;
    // The time (µs) the label names for a position, in double precision
    // (the page: the time of the sample there, TCntnWavelet::MarkerTimeUS);
    // without it the position itself.
    std::function<double(double Position)> TimeOf;

private:
    void PaintMarker();

    std::unique_ptr<TDiagLineMarker> FMarkerTimeV;
};

// The texts of the projections.
extern QString SWtProjTimeInfo;    // "Time Projection: %1 Coefficients vs. Time [µs] at Frequency of %2 kHz"
extern QString SWtProjTimeHint;    // "Use indicator within %1 diagram to change frequency (...)."
extern QString SWtProjFreqInfo;    // "Frequency Projection: %1 Coefficients vs. Freq [kHz]"
extern QString SWtProjFreqHint;    // "Use indicator within %1 diagram to change time."
extern QString SWtProjOverallMax;  // "%1 coeff. overall maxima"
extern QString SWtProjCoeffNA;     // "%1 coefficients @ n/a"
extern QString SWtProjCoeffAt;     // "%1 coefficient at Time of %2 µs"
