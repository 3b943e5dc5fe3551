// Floating-point exceptions are masked by default on this platform (glibc
// starts every process so); nothing here unmasks them.
#include "wavelet/fmwave2d.h"

#include <QAction>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/grstyles.h"
#include "base/numfmt.h"
#include "base/ui/statpan.h"
#include "diagram/axis2d.h"
#include "diagram/bar2d.h"
#include "diagram/diacom2d.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/scaler.h"
#include "trview/trctrpan.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"
#include "trview/trwavdia.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

QString SWtProjTimeInfo = QStringLiteral("Time Projection: %1 Coefficients vs. Time [µs] at Frequency of %2 kHz");
QString SWtProjTimeHint = QStringLiteral(
    "Use indicator within %1 diagram to change frequency (hold mouse button over horizontal line and move).");
QString SWtProjFreqInfo = QStringLiteral("Frequency Projection: %1 Coefficients vs. Freq [kHz]");
QString SWtProjFreqHint = QStringLiteral("Use indicator within %1 diagram to change time.");
QString SWtProjOverallMax = QStringLiteral("%1 coeff. overall maxima");
QString SWtProjCoeffNA = QStringLiteral("%1 coefficients @ n/a");
QString SWtProjCoeffAt = QStringLiteral("%1 coefficient at Time of %2 µs");

namespace {

constexpr TColor kNavy = RGBColor(0, 0, 128);
constexpr TColor kMaroon = RGBColor(128, 0, 0);

// Both projections follow one contour: they keep it and its handler (never
// owned) and let it repaint at once.
TWaveletHandler* BindContour(TCntnWavelet* AContainer, TCntnWavelet*& AKept)
{
    AKept = AContainer;
    if (!AContainer)
        return nullptr;
    AContainer->FastUpdate();
    return &AContainer->WvlHandler();
}

// Rows (times) and columns (frequencies) of the handler's table.
void TableSize(const TWaveletHandler& AHandler, int32_t& W, int32_t& H)
{
    W = int32_t(AHandler.SA().size());
    H = int32_t(AHandler.SA().front().size());
}

// A time in hundredths of a µs, as the time markers, the readout and the
// maxima write it: no group separators ("1234.57")
QString FormatTimeUS(double v) { return FormatFloatLocal("%0.2f", v); }

void SetDefaultTexts(TDiagramContainer& C)
{
    C.HeaderTop()->SetCaption(QStringLiteral("<Enter top header>"));
    C.HeaderRight()->SetCaption(QStringLiteral("<Enter right header>"));
    C.HeaderBot()->SetCaption(QStringLiteral("<Enter bottom header>"));
    C.Comment()->SetCaption(QStringLiteral("<Enter bottom comment>"));
}

// The magnitude range of the handler's colour scale: Max3D / 100,000 ..
// Max3D on a logarithmic scale, 0 .. Max3D on a linear one.
void MagnitudeRange(const TWaveletHandler& H, bool& IsLog, float& Lo, float& Hi)
{
    const TScaler* s = H.ColScaler();
    IsLog = s && s->Scale() == scLog;
    Hi = float(H.Max3D());
    Lo = IsLog ? Hi / 100000.0f : 0.0f;
}

// The left header and the hint below the plot (shown on screen, never
// printed).
void ShowLeftAndHint(TDiagramContainer& C, const QString& Left, const QString& Hint)
{
    C.HeaderLeft()->SetCaption(Left);
    C.HeaderLeft()->show();
    C.HeaderBot()->SetCaption(Hint);
    C.HeaderBot()->show();
    C.HeaderBot()->SetPrintable(false);
}

// Whether the handler holds a table with an image to show.
bool HasTable(const TWaveletHandler* H) { return H && H->BitmapValid() && !H->SA().empty(); }

// A table of zeros has no magnitude scale of its own (the handler keeps a
// unit one for drawing): the magnitude axis shows no numbers and the info
// header says why.
bool AllZero(const TWaveletHandler* H) { return HasTable(H) && H->AllZero(); }
QString WithZeroNote(const TWaveletHandler* H, const QString& AText)
{
    return AllZero(H) ? AText + QStringLiteral(" - ") + SWvAllZero : AText;
}

}  // namespace

// ------------------------------------------------------------ TCntnWTProjTime2D

TCntnWTProjTime2D::TCntnWTProjTime2D(QWidget* AOwner) : TWaveContainer(AOwner)
{
    setObjectName(QStringLiteral("WTProjTime2D"));
    HideTools();
    EnableToolsOnEnter(false);
    SetCanChangeMode(false);
    SetDisplayMode(tmSampledSignal);
    AddUndoMouseZoomMenu();
    for (QAction* a : {MitProperties(), MitToolBar(), MitAutoScale(), MitSampleMarks()})
        if (a)
            a->setVisible(false);
    if (TWaveDiagram* d = qobject_cast<TWaveDiagram*>(WvDiagram())) {
        TColorInfo navy;
        MakeColorInfo(kNavy, kNavy, navy);
        TGraphStyle* s = d->GetStyle(1);
        s->Line()->Color = navy;
        s->Symbol()->Color = navy;
        d->MouseZoom = true;
        d->SetSymmetric(false);
    }
    setEnabled(true);
    SetFixScaleRange(0.001f, 110);
    SetDefaultTexts(*this);
}

TCntnWTProjTime2D::~TCntnWTProjTime2D() = default;

void TCntnWTProjTime2D::Setup(TCntnWavelet* AContainer, const TTransformSetupRecord& ASetup)
{
    FWvlHandler = BindContour(AContainer, FWvContainer);
    FOffset = ASetup.Offset;
    const QString name = ASetup.strShort();
    FW = FH = 0;
    if (HasTable(FWvlHandler)) {
        const double r = FWvlHandler->SampleRate(), n = FWvlHandler->Range(), o = FOffset;
        TCustomWaveDiagram* d = WvDiagram();
        TAxis2D& a = d->Axis();
        a.SetUserUnitsX((o - 0.5) * 1e6 / r, (o - 0.5 + n) * 1e6 / r, 0.005);
        a.SetXScale(scLin);
        a.SetXLabelFormat(lfDecimal);
        bool isLog = false;
        float lo = 0, hi = 0;
        MagnitudeRange(*FWvlHandler, isLog, lo, hi);
        a.SetYScale(isLog ? scLog : scLin);
        a.SetUserUnitsY(lo, hi, 0.005f);
        d->SetAutoScale(true);
        TableSize(*FWvlHandler, FW, FH);
    }
    FScales.Show(WvDiagram()->Axis(), FW > 0, FW > 0 && !AllZero(FWvlHandler));
    // kept over the wave container's own axis texts (see DiagramChanged)
    FLeftText = name + QStringLiteral(" Coefficients");
    FBotText = SWtProjTimeHint.arg(name);
    ShowLeftAndHint(*this, FLeftText, FBotText);
    Refresh();
}

void TCntnWTProjTime2D::SetFrequency(double AValue)
{
    if (AValue == FFreq)
        return;
    FFreq = AValue;
    Refresh();
}

void TCntnWTProjTime2D::Refresh()
{
    ++FRefreshCount;
    // the column under the contour's frequency marker (see the header)
    FIndex = FWvContainer && FH > 0 ? FWvContainer->FreqColumn(FFreq / 1000.0, FH) : 0;
    const TWTDoubleArr2D* sa = HasTable(FWvlHandler) ? &FWvlHandler->SA() : nullptr;
    if (sa && int32_t(sa->size()) == FW && FW > 0) {
        std::vector<float> row(size_t(FW), 0.0f);
        for (int32_t i = 0; i < FW; ++i) {
            const std::span<const double> t = (*sa)[size_t(i)];
            if (size_t(FIndex) < t.size())
                row[size_t(i)] = float(t[size_t(FIndex)]);
        }
        // sample i at (i + o) x 10^6 / r us: the waveform's trigger time 0
        SetDataPreTrigger(row.data(), FW, int32_t(FWvlHandler->SampleRate()), -FOffset);
    } else {
        SetDataPreTrigger(nullptr, 0, FWvlHandler ? int32_t(FWvlHandler->SampleRate()) : 0, 0);
    }
    DiagramChanged(false);
}

void TCntnWTProjTime2D::DiagramChanged(bool ForceRefresh)
{
    TWaveContainer::DiagramChanged(ForceRefresh);
    // the inherited texts name a waveform's amplitude and time axis
    if (!FLeftText.isEmpty())
        HeaderLeft()->SetCaption(FLeftText);
    if (!FBotText.isEmpty())
        HeaderBot()->SetCaption(FBotText);
    const QString name = FWvlHandler ? FWvlHandler->Setup().strShort() : QString();
    // the frequency of the column shown, as the contour and the exports label it
    const QString freq = FH > 0 && FWvlHandler
                             ? FormatColumnKHz(FWvlHandler->ColumnFreqHz(FIndex), FWvlHandler->FreqStepHz())
                             : FormatDecimal(FFreq / 1000.0, 1);
    HeaderInfo()->SetCaption(WithZeroNote(FWvlHandler, SWtProjTimeInfo.arg(name, freq)));
}

// ------------------------------------------------------------ TCntnWTProjFreq2D

TCntnWTProjFreq2D::TCntnWTProjFreq2D(QWidget* AOwner) : TDiagramContainer(AOwner)
{
    setObjectName(QStringLiteral("WTProjFreq2D"));
    FDiagram = new TCombiDiagram2D;
    FDiagram->SetOffScreen(true);
    FDiagram->MouseZoom = true;
    SetDiagram(FDiagram);
    HideTools();
    EnableToolsOnEnter(false);
    AddZoomMenu();
    AddCopyBitmapClipboard();
    AddUndoMouseZoomMenu();
    if (FMitProperties)
        FMitProperties->setVisible(false);
    setEnabled(true);
    FRotation = drLeft;
    SetDefaultTexts(*this);
}

TCntnWTProjFreq2D::~TCntnWTProjFreq2D() = default;

void TCntnWTProjFreq2D::Setup(TCntnWavelet* AContainer, const TTransformSetupRecord& ASetup)
{
    FWvlHandler = BindContour(AContainer, FWvContainer);
    FOffset = ASetup.Offset;
    const QString name = ASetup.strShort();
    TMultiGraph& g = FDiagram->MultiGraphL();
    FW = FH = 0;
    if (HasTable(FWvlHandler)) {
        // the bins at the columns' own frequencies, one step apart
        FXLo = FWvlHandler->ColumnFreqHz(0) / 1000.0;
        FXHi = FWvlHandler->ColumnFreqHz(FWvlHandler->MMax()) / 1000.0;
        bool isLog = false;
        float lo = 0, hi = 0;
        MagnitudeRange(*FWvlHandler, isLog, lo, hi);
        if (AllZero(FWvlHandler)) {
            // no magnitude scale: the flat line of the zeros runs through
            // the middle of the plot, as in the time projection
            isLog = false;
            lo = -hi;
        }
        TAxis2D& a = FDiagram->Axis();
        a.SetXScale(isLog ? scLog : scLin);
        a.SetUserUnitsX(lo, hi, 0.025);
        a.SetYScale(scLin);
        a.SetUserUnitsY(FXLo, FXHi, 0.005);
        TableSize(*FWvlHandler, FW, FH);
    }
    FScales.Show(FDiagram->Axis(), FW > 0 && !AllZero(FWvlHandler), FW > 0);
    g.Reset(FH);
    g.SetRotation(FRotation);
    FDiagram->Axis().SetXInvert(true);

    TLegendControl* lg = Legend();
    lg->Clear();
    lg->AddLeft(SWtProjOverallMax.arg(name), nullptr);
    lg->AddLeft(SWtProjCoeffNA.arg(name), nullptr);
    g.SetPlanes(2);
    for (int32_t p = 1; p <= 2; ++p) {
        TColorInfo info;
        if (p == 1)
            MakeColorInfo(kMaroon, kMaroon, info);
        else
            ColorInfoFromIndex(4, info);  // the second correlator's colour
        TGraphStyle style;
        style.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, info, DiagramDefaults.LinePenWidth,
                       DiagramDefaults.LinePenWidth);
        style.Line()->BrushStyle = TBrushStyle::bsClear;
        style.Symbol()->BrushStyle = TBrushStyle::bsClear;
        TPlane* plane = g.GetPlane(p);
        plane->SetGraphType(gtSimple);
        plane->SetGraphStyle(style);
        // legend entry 1 names plane 2 (the maxima), entry 2 plane 1
        lg->SetGraphStyle(3 - p, &style);
    }
    lg->show();

    HeaderInfo()->SetCaption(WithZeroNote(FWvlHandler, SWtProjFreqInfo.arg(name)));
    HeaderInfo()->show();
    ShowLeftAndHint(*this, QStringLiteral("Frequency [kHz]"), SWtProjFreqHint.arg(name));
    Refresh();
}

void TCntnWTProjFreq2D::SetTime(double AValue)
{
    if (AValue == FTime)
        return;
    FTime = AValue;
    Refresh();
}

void TCntnWTProjFreq2D::Refresh()
{
    ++FRefreshCount;
    // the row under the contour's time marker (see the header)
    FIndex = FWvContainer && FW > 0 ? FWvContainer->TimeRow(FTime, FW) : 0;
    TMultiGraph& g = FDiagram->MultiGraphL();
    const TWTDoubleArr2D* sa = HasTable(FWvlHandler) ? &FWvlHandler->SA() : nullptr;
    if (sa && int32_t(sa->size()) == FW && FW > 0 && FH > 0 && g.Planes() == 2 && g.Dimensions() == FH) {
        g.SetBinRangeCenterX(1, FH, float(FXLo), float(FXHi));
        std::vector<float> v(size_t(FH), 0.0f);
        const std::span<const double> row = (*sa)[size_t(FIndex)];
        for (int32_t k = 0; k < FH && size_t(k) < row.size(); ++k)
            v[size_t(k)] = float(row[size_t(k)]);
        g.GetPlane(1)->SetDataSimple(v.data(), FH);
        TPlane* maxima = g.GetPlane(2);
        if (maxima->Visible() && !maxima->DataValid()) {
            const std::vector<double>& m = FWvlHandler->MaxCoeff();
            std::fill(v.begin(), v.end(), 0.0f);
            for (int32_t k = 0; k < FH && size_t(k) < m.size(); ++k)
                v[size_t(k)] = float(m[size_t(k)]);
            maxima->SetDataSimple(v.data(), FH);
        }
        g.FindUsedBins();
    } else {
        g.Reset(0);
    }
    const QString name = FWvlHandler ? FWvlHandler->Setup().strShort() : QString();
    if (Legend()->Count() >= 2)
        Legend()->SetLegend(2, SWtProjCoeffAt.arg(name, FormatTimeUS(FW > 0 && FWvContainer ? FWvContainer->BinTime(FIndex)
                                                                                        : FTime)));
    FDiagram->ModifyAndInvalidate();
}

// ------------------------------------------------------------ TCntnTRWithTimeMarker

TCntnTRWithTimeMarker::TCntnTRWithTimeMarker(QWidget* AOwner) : TTRDiagramContainer(AOwner)
{
    TTRDiagram* d = TRDiagram();
    FMarkerTimeV = std::make_unique<TDiagLineMarker>(d, 1, false);
    FMarkerTimeV->SetVisible(false);
    FMarkerTimeV->OnChanged = [this](TMarkerBasic*) {
        UpdateMarkerText();
        if (OnTimeChange)
            OnTimeChange(this);
    };
    TNotifyEvent before = d->OnPaintDoubleMap;
    d->OnPaintDoubleMap = [this, before](TBasicControl* Sender) {
        if (before)
            before(Sender);
        PaintMarker();
    };
}

TCntnTRWithTimeMarker::~TCntnTRWithTimeMarker()
{
    if (TTRDiagram* d = TRDiagram())
        d->OnPaintDoubleMap = nullptr;
    FMarkerTimeV.reset();
}

TDiagLineMarker* TCntnTRWithTimeMarker::TimeMarker() const { return FMarkerTimeV.get(); }

void TCntnTRWithTimeMarker::UpdateMarkerText()
{
    const double p = FMarkerTimeV->Position();
    if (std::isnan(p))
        return;  // never placed
    const double t = TimeOf ? TimeOf(p) : p;
    FMarkerTimeV->SetText(FormatFloatLocal("T: %0.2f ", t) + QStringLiteral("µs"));
}

void TCntnTRWithTimeMarker::PaintMarker()
{
    TTRDiagram* d = TRDiagram();
    if (!d || !FMarkerTimeV)
        return;
    d->Axis().SetClipping();
    FMarkerTimeV->Paint();
    if (TCanvas* c = d->Canvas())
        c->ClearClip();
}
