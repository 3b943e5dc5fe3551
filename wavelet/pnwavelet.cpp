#include "wavelet/pnwavelet.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "base/grstyles.h"
#include "base/numfmt.h"
#include "base/ui/canvas.h"
#include "base/ui/hdctools.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "diagram/axis2d.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/dispcolor.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/legrnbw.h"
#include "diagram/scaler.h"
#include "trview/trmarker.h"
#include "wavelet/wvlhndl.h"

QString SWvValueOutOfRange = QStringLiteral("%1 takes values from %2 to %3.");
QString SWvCancelledSuffix = QStringLiteral(" - cancelled, partly computed");
QString SWvAllZero = QStringLiteral("every value is 0");
QString SWvCWZeroHoldsHalfRate = QStringLiteral("0 Hz also holds %1");
QString SWvImageFailed = QStringLiteral("The contour's image could not be made for this output (not enough memory).");

namespace {

// The longest side of an image the outputs' encoders take (a PDF's JPEG
// images end at 65,500 pixels); no target has more pixels for the contour.
constexpr int kMostImageSide = 65500;

constexpr TColor kBlack = RGBColor(0, 0, 0);
// The overlay's pens in 1/300 inch: a curve three pixels wide on the
// screen in a black outline that shows two pixels on either side (four at
// 200 %), so a mode whose colour is near the contour's own there (A3's
// pink on the magenta of zero) still stands out.
constexpr int16_t kOverlayCurve = 10;
constexpr int16_t kOverlayOutline = 22;
constexpr TColor kWhite = RGBColor(255, 255, 255);

struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The painter's state saved for the lifetime of the object: a wait
// window's cancel raised inside a long drawing leaves it as it was.
struct TSavedPainter {
    explicit TSavedPainter(QPainter* p) : P(p) { P->save(); }
    ~TSavedPainter() { P->restore(); }
    TSavedPainter(const TSavedPainter&) = delete;
    TSavedPainter& operator=(const TSavedPainter&) = delete;
    QPainter* P;
};

// "0.#####": at most five decimals, no trailing zeros.
QString FormatUpTo5(double v)
{
    QString s = QString::number(v, 'f', 5);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

}  // namespace

bool DispersionArrival(double DistMM, double TimeOffsetUS, double FrequencyHz, double GroupVelocity, double& X,
                       double& Y)
{
    if (!(GroupVelocity > 0))
        return false;
    X = DistMM / (GroupVelocity / 1000) + TimeOffsetUS;
    Y = FrequencyHz / 1000;
    return true;
}

// ---------------------------------------------------------------- TViewScales

void TViewScales::Show(TAxis2D& A, bool AShowX, bool AShowY)
{
    using TGet = TAxisOptions (TAxis2D::*)() const;
    using TSet = void (TAxis2D::*)(TAxisOptions);
    // the two ends of X, then of Y
    static constexpr TGet get[4] = {&TAxis2D::AxOptionsXLo, &TAxis2D::AxOptionsXHi, &TAxis2D::AxOptionsYLo,
                                    &TAxis2D::AxOptionsYHi};
    static constexpr TSet set[4] = {&TAxis2D::SetAxOptionsXLo, &TAxis2D::SetAxOptionsXHi, &TAxis2D::SetAxOptionsYLo,
                                    &TAxis2D::SetAxOptionsYHi};
    const bool show[2] = {AShowX, AShowY};
    for (size_t axis = 0; axis < 2; ++axis) {
        if (show[axis] == FShown[axis])
            continue;
        FShown[axis] = show[axis];
        for (size_t i = 2 * axis; i < 2 * axis + 2; ++i) {
            if (!show[axis])
                FKept[i] = (A.*get[i])();
            (A.*set[i])(show[axis] ? FKept[i] : WithoutScale(FKept[i]));
        }
    }
}

// ---------------------------------------------------------------- TCntnWavelet

TCntnWavelet::TCntnWavelet(QWidget* AOwner)
    : TDiagramContainer(AOwner),
      FWvlHandler(std::make_unique<TWaveletHandler>()),
      FColorLeg(std::make_unique<TRainbowLegend>()),
      FDispCurves(std::make_unique<TDispersionCurves>())
{
    setObjectName(QStringLiteral("WaveletContainer"));
    HeaderLeft()->SetCaption(QStringLiteral("Frequency [kHz]"));
    HeaderBot()->SetCaption(QStringLiteral("Time [µs]"));
    for (TLabelLegend* l : {HeaderTop(), HeaderLeft(), HeaderBot()})
        l->show();
    HeaderRight()->SetCaption(QStringLiteral("<Enter right header>"));
    Comment()->SetCaption(QStringLiteral("<Enter bottom comment>"));

    FDiagram = new TCombiDiagram2D;
    FDiagram->SetOffScreen(true);
    FDiagram->OnBeforeLayers = [this](TBasicControl*) { PaintBitmap(); };
    FDiagram->OnAfterLayers = [this](TBasicControl*) { PaintMaxima(); };
    FDiagram->OnPaintDoubleMap = [this](TBasicControl*) { PaintMarkers(); };
    FDiagram->OnPlotRect = [this](const QRect& Out, QRect& Plot) { LayoutColorBar(Out, Plot); };
    FDiagram->HintsEnabled = true;
    FDiagram->HintOnCtrlClick = true;
    FDiagram->OnHitTest = [this](TCombiDiagram2D* d, TMouseClickInfo& Info) {
        double t = 0, f = 0;
        d->Axis().DispToUser(Info.X, Info.Y, t, f);
        return ClickAt(t, f, (Info.Shift & ssCtrl) != 0, Info);
    };
    FDiagram->OnGetHintText = [this](TDiagramWithHint*, const TMouseClickInfo& Info, QString& Text) {
        Text = HintTextFor(Info);
    };
    FDiagram->MouseZoom = true;
    FDiagram->Axis().SetAxOptionsXLo({axoAxis, axoTicks, axoLabels});
    FDiagram->Axis().SetAxOptionsYLo({axoAxis, axoTicks, axoLabels});
    SetDiagram(FDiagram);

    FWvlHandler->BuildColorTable(FDispOptions.UseGrayScale, FDispOptions.UseInverse, FDispOptions.UseBlackForZero);
    FColorLeg->SetColorTable(FWvlHandler->RainBow());

    FMarkerFreqH = std::make_unique<TDiagLineMarker>(FDiagram, 1, true);
    FMarkerFreqH->SetVisible(false);
    FMarkerFreqH->OnChanged = [this](TMarkerBasic*) {
        UpdateMarkerTexts();
        if (OnFreqChange)
            OnFreqChange();
    };
    FMarkerTimeV = std::make_unique<TDiagLineMarker>(FDiagram, 1, false);
    FMarkerTimeV->SetVisible(false);
    FMarkerTimeV->OnChanged = [this](TMarkerBasic*) {
        UpdateMarkerTexts();
        if (OnTimeChange)
            OnTimeChange();
    };
    HeaderTop()->SetCaption(QStringLiteral("WT Diagram: 2D Color Contour Diagram of WT Coefficients"));
    FScales.Show(FDiagram->Axis(), false);  // nothing computed yet
}

TCntnWavelet::~TCntnWavelet()
{
    FMarkerFreqH.reset();
    FMarkerTimeV.reset();
}

QString TCntnWavelet::ShortName() const { return FWvlHandler->Setup().strShort(); }

uint32_t TCntnWavelet::Range() const { return FWvlHandler->Range(); }

double TCntnWavelet::OffsetUS() const
{
    const uint32_t r = FWvlHandler->SampleRate();
    return r ? double(FStartSample) * 1e6 / r : 0;
}

double TCntnWavelet::RangeUS() const
{
    const uint32_t r = FWvlHandler->SampleRate();
    return r ? double(Range()) * 1e6 / r : 0;
}

bool TCntnWavelet::Transform(std::span<const double> ADataDouble, uint32_t ASampleRate,
                             const TTransformSetupRecord& ASetup, bool AMemoryAgreed)
{
    // asked first, so that a refusal changes nothing
    if (!AMemoryAgreed &&
        !TWaveletHandler::MemoryGuard(TWaveletHandler::MemoryEstimateMB(ASetup, ASampleRate, ADataDouble.size())))
        return false;
    FCancelled = false;
    FHeaderNote.clear();
    ShowHeader(ASetup.strShort());
    // The handler does not see a cancel; the contour notes it for the page,
    // which shows the partial table as such.
    FWvlHandler->SetWhileTransforming([this](int32_t Progress, bool& Cancel) {
        if (WhileTransforming)
            WhileTransforming(Progress, Cancel);
        if (Cancel)
            FCancelled = true;
    });
    const bool ok = FWvlHandler->Transform(ADataDouble, ASampleRate, ASetup, true);
    FWvlHandler->SetWhileTransforming(nullptr);
    if (FCancelled)
        ShowHeader(ASetup.strShort());
    return ok;
}

void TCntnWavelet::ShowHeader(const QString& AShortName)
{
    QString header = QStringLiteral("%1 Diagram: 2D Color Contour Diagram of %1 Coefficients").arg(AShortName);
    QStringList notes;
    if (!FHeaderNote.isEmpty())
        notes << FHeaderNote;
    if (FWvlHandler->AllZero())
        notes << SWvAllZero;
    // the distribution's bin 0 is 0 Hz and half the sample rate at once
    if (FWvlHandler->Setup().Transform == TTransformType::tft_CW && FWvlHandler->SampleRate() > 0 &&
        !FWvlHandler->SA().empty())
        notes << SWvCWZeroHoldsHalfRate.arg(FormatFrequency(FWvlHandler->SampleRate() / 2.0));
    if (!notes.isEmpty())
        header += QStringLiteral(" - ") + notes.join(QStringLiteral(", "));
    if (FCancelled)
        header += SWvCancelledSuffix;
    HeaderTop()->SetCaption(header);
}

void TCntnWavelet::SetHeaderNote(const QString& ANote)
{
    FHeaderNote = ANote;
    ShowHeader(FWvlHandler->Setup().strShort());
}

void TCntnWavelet::SetupDiagram(int32_t AStartSample)
{
    FStartSample = AStartSample;
    const double r = FWvlHandler->SampleRate();
    if (r <= 0)
        return;
    // Every cell is centred on the time and the frequency it stands for
    // (row i on sample AStartSample + i, column k on ColumnFreqHz(k)), half
    // a sample and half a step to each side; the frequency axis starts at
    // 0 Hz at the least (a Choi-Williams table's first column is 0 Hz: the
    // plot shows the upper half of its cell).
    const double n = Range(), d = FWvlHandler->FreqStepHz();
    const double fLo = FWvlHandler->ColumnFreqHz(0) - 0.5 * d,
                 fHi = FWvlHandler->ColumnFreqHz(FWvlHandler->MMax()) + 0.5 * d;
    const double tLo = 1e6 / r * (AStartSample - 0.5), tHi = 1e6 / r * (AStartSample - 0.5 + n);
    TAxis2D& a = FDiagram->Axis();
    a.SetUserUnitsX(tLo, tHi, 0);
    a.SetXLabelFormat(lfDecimal);   // time in µs
    a.SetUserUnitsY(std::max(0.0, fLo) / 1000, fHi / 1000, 0);
    a.RealizeWorld();
    FDiagram->ClearZoomHistory();
    FMarkerFreqH->SetResolution(d / 1000);
    FMarkerTimeV->SetResolution(0.1);
    FBmpRect = QRectF(QPointF(tLo, fLo / 1000), QPointF(tHi, fHi / 1000));
    UpdateMarkerTexts();  // the markers' cells of the new table
    a.SetYLabelFormat(a.YUsHi() < 10 ? lfFloat : lfInteger);
    FScales.Show(a, GetWaveletValid());
    FDiagram->ModifyAndInvalidate();
}

void TCntnWavelet::UpdateWavelet(const TWvDisplayOptions& DisplayOptions)
{
    FDispOptions = DisplayOptions;
    if (!FDispOptions.UseRefValue)
        FDispOptions.Ref100 = FWvlHandler->Max3D();
    FWvlHandler->BuildColorTable(FDispOptions.UseGrayScale, FDispOptions.UseInverse, FDispOptions.UseBlackForZero);
    FColorLeg->SetColorTable(FWvlHandler->RainBow());
    FWvlHandler->CreateWaveletBitmap(float(FDispOptions.MaxColScale), float(FDispOptions.MinColScale),
                                     FDispOptions.Ref100, FDispOptions.Scale);
    FScales.Show(FDiagram->Axis(), GetWaveletValid());
    FastUpdate();
}

void TCntnWavelet::FastUpdate(const TWvDisplayOptions& DisplayOptions)
{
    FDispOptions = DisplayOptions;
    FastUpdate();
}

void TCntnWavelet::FastUpdate() { FDiagram->ModifyAndInvalidate(); }

void TCntnWavelet::ClearWavelet()
{
    if (FCancelled || !FHeaderNote.isEmpty()) {
        FCancelled = false;
        FHeaderNote.clear();
        ShowHeader(FWvlHandler->Setup().strShort());
    }
    ClearDispersionCurves(true);
    FWvlHandler->ClearBitmap();
    FScales.Show(FDiagram->Axis(), false);
    FDiagram->HideHint();
    FDiagram->ClearZoomHistory();
    FDiagram->ModifyAndInvalidate();
}

void TCntnWavelet::ClearDispersionCurves(bool Dropped)
{
    const bool had = FDispCurves->GroupModesA().Count() + FDispCurves->GroupModesS().Count() +
                         FDispCurves->PhaseModesA().Count() + FDispCurves->PhaseModesS().Count() >
                     0;
    if (had || !Dropped)
        FCurvesDropped = had && Dropped;
    FDispCurves->Clear();
    Legend()->Clear();
    Legend()->hide();
    FDiagram->MultiCorrL().SetPlanes(0);
    FDispOptions.Disp_DistMM = 0;
    FDispOptions.Disp_TimeOffset = 0;
    FDiagram->ModifyAndInvalidate();
    emit DispersionCurvesChanged();
}

bool TCntnWavelet::GetWaveletValid() const { return FWvlHandler->BitmapValid(); }

bool TCntnWavelet::ExportExcel(const QString& SheetName) { return FWvlHandler->ExportExcel(FStartSample, SheetName); }

bool TCntnWavelet::ExportText(const QString& FileName, QChar Separator, QString* Reason,
                              const std::function<bool(double Done)>& Going)
{
    return FWvlHandler->ExportText(FileName, FStartSample, Separator, Reason, Going);
}

void TCntnWavelet::SetupDispersionCurves(const TDispersionCurves* ACurves, const TWvDisplayOptions& DisplayOptions)
{
    TWaitCursor wait;
    FDispOptions = DisplayOptions;
    const bool any = ACurves && (ACurves->GroupModesA().Count() + ACurves->GroupModesS().Count() +
                                     ACurves->PhaseModesA().Count() + ACurves->PhaseModesS().Count() >
                                 0);
    if (!any) {
        ClearDispersionCurves();
        return;
    }
    if (ACurves != FDispCurves.get())
        FDispCurves->Assign(*ACurves);
    TPointXYListList& a = FDispCurves->GroupModesA();
    TPointXYListList& s = FDispCurves->GroupModesS();
    // visible group curves, A and S interleaved by index
    std::vector<TPointXYList*> modes;
    std::vector<TColor> colors;  // each mode's own
    for (int i = 0; i < std::max(a.Count(), s.Count()); ++i)
        for (auto [list, letter] : {std::pair{&a, 'A'}, std::pair{&s, 'S'}}) {
            TPointXYList* c = list->GetList(i);
            if (c && c->Visible()) {
                c->SetModeID(QStringLiteral("%1%2").arg(letter).arg(i));
                modes.push_back(c);
                colors.push_back(DispersionModeColor(letter == 'S', i));
            }
        }
    const int n = int(modes.size());
    TMultiCorr& layer = FDiagram->MultiCorrL();
    layer.SetPlanes(0);
    layer.SetPlanes(2 * n);
    TLegendControl* lg = Legend();
    lg->Clear();
    for (int p = 1; p <= 2 * n; ++p) {
        TGraphStyle style;
        TColorInfo info;
        if (p <= n) {
            MakeColorInfo(kBlack, kBlack, info);  // the dark outline
            style.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, info, kOverlayOutline, kOverlayOutline);
        } else {
            // the mode's colour in the dispersion program's diagrams
            MakeColorInfo(colors[size_t(p - n - 1)], colors[size_t(p - n - 1)], info);
            style.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, info, kOverlayCurve, kOverlayCurve);
            lg->AddLeft(modes[size_t(p - n - 1)]->ModeID(), nullptr);
            lg->SetGraphStyle(p - n, &style);
        }
        TSingleCorr* plane = layer.GetPlane(p);
        plane->SetGraphStyle(style);
        plane->ResetWrite();
        for (const TPointXY& pt : modes[size_t(p <= n ? p - 1 : p - n - 1)]->Points()) {
            double x = 0, y = 0;
            if (DispersionArrival(FDispOptions.Disp_DistMM, FDispOptions.Disp_TimeOffset, pt.X, pt.Y, x, y))
                plane->StoreDataXY(float(x), float(y));
        }
    }
    lg->setVisible(lg->Count() > 0);
    FCurvesDropped = false;
    FDiagram->ModifyAndInvalidate();
    emit DispersionCurvesChanged();
}

void TCntnWavelet::Assign(TCntnWavelet& ASource)
{
    TDiagramContainer::Assign(ASource);
    FWvlHandler->Assign(*ASource.FWvlHandler);
    FCancelled = ASource.FCancelled;
    FHeaderNote = ASource.FHeaderNote;
    UpdateWavelet(ASource.FDispOptions);
    SetupDispersionCurves(ASource.FDispCurves.get(), ASource.FDispOptions);
    if (GetWaveletValid())
        SetupDiagram(ASource.FStartSample);
    FScales.Show(FDiagram->Axis(), GetWaveletValid());
}

void TCntnWavelet::InitPopupMenu()
{
    AddZoomMenu();
    AddCopyBitmapClipboard();
    AddUndoMouseZoomMenu();
    AddMenuDelimiter();
}

// --- the table's bins -----------------------------------------------------------

namespace {

// A position on the cell grid, computed from a time or frequency: a value
// within a rounding of a cell edge counts as on the edge,
// so a marker snapped to a whole number of samples or steps selects the
// cell that starts there.
double SnapToEdge(double x)
{
    const double e = std::nearbyint(x);
    return std::fabs(x - e) <= (std::fabs(x) + 1) * 1e-6 ? e : x;
}

// The cell a grid position lies in, clamped into 0 .. Count - 1 (NaN
// counts as before the first).
int32_t ClampedCell(double x, int32_t Count)
{
    if (!(x >= 0))
        return 0;
    if (x >= Count)
        return Count - 1;
    return std::min(int32_t(x), Count - 1);
}

}  // namespace

double TCntnWavelet::TimePos(double T) const
{
    const double r = FWvlHandler->SampleRate();
    return r > 0 ? SnapToEdge(T * r / 1e6 - FStartSample + 0.5) : std::nan("");
}

double TCntnWavelet::FreqPos(double F) const
{
    const double d = FWvlHandler->FreqStepHz() / 1000.0;
    return d > 0 && FWvlHandler->SampleRate()
               ? SnapToEdge(F / d - FWvlHandler->FirstColumnSteps() + 0.5)
               : std::nan("");
}

int32_t TCntnWavelet::TimeBin(double T) const
{
    const double n = Range(), i = std::floor(TimePos(T));
    return i >= 0 && i < n ? int32_t(i) : -1;
}

int32_t TCntnWavelet::FreqBin(double F) const
{
    const double m = FWvlHandler->MMax(), i = std::floor(FreqPos(F));
    return i >= 0 && i <= m ? int32_t(i) : -1;
}

int32_t TCntnWavelet::TimeRow(double T, int32_t Rows) const
{
    return Rows > 0 ? ClampedCell(std::floor(TimePos(T)), Rows) : -1;
}

int32_t TCntnWavelet::FreqColumn(double F, int32_t Columns) const
{
    return Columns > 0 ? ClampedCell(std::floor(FreqPos(F)), Columns) : -1;
}

double TCntnWavelet::BinTime(int32_t IdxT) const { return FWvlHandler->RowTimeUS(IdxT, FStartSample); }

double TCntnWavelet::BinFreq(int32_t IdxF) const { return FWvlHandler->ColumnFreqHz(IdxF) / 1000.0; }

double TCntnWavelet::MarkerTimeUS(double T) const
{
    // the sample's own time, inside the table that of the row there (the
    // one TimeRow gives the projection), outside it as well
    const double i = std::floor(TimePos(T));
    return std::fabs(i) < 1e15 ? FWvlHandler->RowTimeUS(int64_t(i), FStartSample) : T;
}

double TCntnWavelet::MarkerFreqHz(double F) const
{
    const int32_t k = FWvlHandler->SampleRate() > 0 ? FreqColumn(F, int32_t(FWvlHandler->MMax()) + 1) : -1;
    return k >= 0 ? FWvlHandler->ColumnFreqHz(k) : F * 1000;
}

void TCntnWavelet::UpdateMarkerTexts()
{
    // a marker never placed has no position to name
    if (!std::isnan(FMarkerFreqH->Position())) {
        const QString f = FormatColumnKHz(MarkerFreqHz(FMarkerFreqH->Position()), FWvlHandler->FreqStepHz());
        FMarkerFreqH->SetText(QStringLiteral("2D Time Projection @ F: %1 kHz").arg(f));
        FMarkerFreqH->SetShortText(QStringLiteral("F: %1 kHz").arg(f));
    }
    if (!std::isnan(FMarkerTimeV->Position())) {
        // hundredths, as the readout and the maxima give a row's time
        const double t = MarkerTimeUS(FMarkerTimeV->Position());
        FMarkerTimeV->SetText(FormatFloatLocal("2D Freq. Projection @ T: %0.2f ", t) + QStringLiteral("µs"));
        FMarkerTimeV->SetShortText(FormatFloatLocal("T: %0.2f ", t) + QStringLiteral("µs"));
    }
}

double TCntnWavelet::CellValue(int32_t IdxT, int32_t IdxF) const
{
    const TWTDoubleArr2D& sa = FWvlHandler->SA();
    return IdxT >= 0 && IdxF >= 0 && size_t(IdxT) < sa.size() && size_t(IdxF) < sa[size_t(IdxT)].size()
               ? sa[size_t(IdxT)][size_t(IdxF)]
               : 0.0;
}

QString TCntnWavelet::ColumnText(int32_t IdxF) const
{
    return FormatColumnKHz(FWvlHandler->ColumnFreqHz(IdxF), FWvlHandler->FreqStepHz());
}

bool TCntnWavelet::MaxOverTime(double FrequencyHz, double& T, double& Value, int32_t* Column) const
{
    // a table of zeros has no maximum to mark
    if (!GetWaveletValid() || !(FrequencyHz >= 0) || FWvlHandler->AllZero())
        return false;
    const int32_t k = FreqBin(FrequencyHz / 1000);
    const TWTDoubleArr2D& sa = FWvlHandler->SA();
    if (k < 0 || sa.empty())
        return false;
    int32_t best = -1;
    for (size_t i = 0; i < sa.size(); ++i)
        if (size_t(k) < sa[i].size() && (best < 0 || sa[i][size_t(k)] > Value)) {
            best = int32_t(i);
            Value = sa[i][size_t(k)];
        }
    if (best < 0)
        return false;
    T = BinTime(best);
    if (Column)
        *Column = k;
    return true;
}

bool TCntnWavelet::ClickAt(double T, double F, bool Ctrl, TMouseClickInfo& Info)
{
    FClickInfo = {};
    if (!GetWaveletValid())
        return false;
    FClickInfo.T = T;
    FClickInfo.F = F;
    int32_t it = TimeBin(T), jf = FreqBin(F);
    if (Ctrl && it >= 0 && jf >= 0) {
        // the walk's answer is in its out values; its result says nothing
        int32_t mx = it, my = jf;
        FWvlHandler->FindLocalMaxWT(it, jf, mx, my);
        it = mx;
        jf = my;
    }
    const TWTDoubleArr2D& sa = FWvlHandler->SA();
    if (it < 0 || jf < 0 || size_t(it) >= sa.size() || size_t(jf) >= sa[size_t(it)].size())
        return false;
    FClickInfo.IdxT = it;
    FClickInfo.IdxF = jf;
    FClickInfo.T = BinTime(it);
    FClickInfo.F = BinFreq(jf);
    FClickInfo.W = float(sa[size_t(it)][size_t(jf)]);
    FClickInfo.Hit = true;
    Info.Found = true;
    Info.UserX = FClickInfo.T;
    Info.UserY = FClickInfo.F;
    Info.DispPoint = FDiagram->Axis().UserToDisp(QPointF(BinTime(it), BinFreq(jf)));
    return true;
}

QString TCntnWavelet::HintTextFor(const TMouseClickInfo& Info)
{
    QString text;
    if (FClickInfo.Hit) {
        // the cell's own time, as the workbook labels its row
        text = QStringLiteral("F: %1 kHz / T: ").arg(ColumnText(FClickInfo.IdxF)) +
               QString::asprintf("%0.2f ", BinTime(FClickInfo.IdxT)) + QStringLiteral("µs\n%1 %2\n(%1 Index %3 / %4)")
                   .arg(ShortName(), QString::asprintf("%0.8g", CellValue(FClickInfo.IdxT, FClickInfo.IdxF)))
                   .arg(FClickInfo.IdxT)
                   .arg(FClickInfo.IdxF);
    } else {
        text = QString::asprintf("F: %0.0f kHz / T: %0.2f ", double(Info.UserY), double(Info.UserX)) +
               QStringLiteral("µs\non curve");
    }
    FClickInfo = {};
    return text;
}

// --- painting ---------------------------------------------------------------------

void TCntnWavelet::PaintBitmap()
{
    if (!GetWaveletValid())
        return;
    TTargetInfo* t = FDiagram->TargetInfo();
    TCanvas* c = FDiagram->Canvas();
    if (!t || !c || !c->Painter())
        return;
    TAxis2D& a = FDiagram->Axis();
    const QPoint p1 = a.UserToDisp(FBmpRect.topLeft()), p2 = a.UserToDisp(FBmpRect.bottomRight());
    const QRect dest = QRect(p1, p2).normalized();
    a.SetClipping();
    DrawBitmapPart(dest);
    // the layers after the image (the dispersion curves) stay clipped to
    // the plot as the diagram left them
    if (t->UseViewport())
        c->ClearClip();
}

void TCntnWavelet::DrawBitmapPart(const QRect& Dest)
{
    TTargetInfo* t = FDiagram->TargetInfo();
    TCanvas* c = FDiagram->Canvas();
    const QRect& dest = Dest;
    if (dest.isEmpty())
        return;
    // The image has a column per sample and a row per frequency: every
    // target gets the part it shows at the pixels it has for it (the
    // largest magnitude of the cells a pixel covers), so the screen, the
    // preview, page images and the print show the same picture, and no
    // image reaches an encoder larger than it takes (a PDF's JPEG images
    // end at 65,500 pixels a side).
    QPainter* p = c->Painter();
    const QImage& whole = FWvlHandler->Bitmap();
    const QRectF shown = p->hasClipping() ? p->clipBoundingRect().intersected(QRectF(dest)) : QRectF(dest);
    if (shown.isEmpty())
        return;
    const double kx = double(whole.width()) / dest.width(), ky = double(whole.height()) / dest.height();
    const auto edge = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
    const int sx0 = edge(std::floor((shown.left() - dest.left()) * kx), 0, whole.width() - 1);
    const int sx1 = edge(std::ceil((shown.right() - dest.left()) * kx), sx0 + 1, whole.width());
    const int sy0 = edge(std::floor((shown.top() - dest.top()) * ky), 0, whole.height() - 1);
    const int sy1 = edge(std::ceil((shown.bottom() - dest.top()) * ky), sy0 + 1, whole.height());
    const QRect source(sx0, sy0, sx1 - sx0, sy1 - sy0);
    // the part's edges lie on or outside the clip: rounded to whole pixels
    // they move the picture by half a pixel at most
    const QRect target(QPoint(dest.left() + int(std::lround(sx0 / kx)), dest.top() + int(std::lround(sy0 / ky))),
                       QPoint(dest.left() + int(std::lround(sx1 / kx)) - 1, dest.top() + int(std::lround(sy1 / ky)) - 1));
    const QRectF onDevice = p->deviceTransform().mapRect(QRectF(target));
    // A print's images reach the paper (or the PDF file) as JPEG, whose
    // colours are kept for pairs of pixels only: it gets the picture at half
    // its resolution with every pixel doubled, so a pixel of a peak keeps
    // its colour.
    const int block = t->TargetDisplay() == tdPrinter ? 2 : 1;
    const auto pixels = [&edge, block](double v) { return edge(std::ceil(v / block - 1e-6), 1, kMostImageSide / block); };
    QImage image = FWvlHandler->BitmapAtMost(source, QSize(pixels(onDevice.width()), pixels(onDevice.height())));
    if (block > 1 && !image.isNull())
        image = image.scaled(image.size() * block, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (image.isNull()) {
        // an output never goes on as if it had drawn the contour
        if (t->TargetDisplay() != tdScreen)
            throw Exception(SWvImageFailed);
        return;
    }
    const TSavedPainter saved(p);
    p->setRenderHint(QPainter::SmoothPixmapTransform, FDispOptions.UseHalfTone);
    c->StretchDraw(target, image);
}

QRect TCntnWavelet::DrawMaxMark(TCanvas& C, const QPoint& P, const QStringList& Labels, const QRect& Plot,
                                const QRect& Bar)
{
    TTargetInfo* t = FDiagram->TargetInfo();
    const int w = t->PenWidth300(3);
    const int c = std::max(1, C.TextMetrics().tmAveCharWidth);
    C.Pen = TPen{};
    C.Pen.Color = kBlack;
    C.Pen.Width = w;
    // four corner angles around the point
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            const QPoint corner(P.x() + sx * w, P.y() + sy * w);
            C.MoveTo(corner.x() + sx * c, corner.y());
            C.LineTo(corner.x(), corner.y());
            C.LineTo(corner.x(), corner.y() + sy * c);
        }
    C.Pen.Color = kWhite;
    C.MoveTo(P.x() - c, P.y());
    C.LineTo(P.x() + c + 1, P.y());
    C.MoveTo(P.x(), P.y() - c);
    C.LineTo(P.x(), P.y() + c + 1);
    // The label on a backdrop of the diagram's colour, readable on every
    // colour of the map: above right of the point, else left of it (at the
    // plot's right edge or the colour bar), else below it (at the top).
    const int pad = t->PenWidth300(6);
    const int gap = c / 2 + w;
    const QRect inside = Plot.adjusted(0, 0, 1, 1);
    auto place = [&](const QString& label) {
        const QSize e = C.TextExtent(label);
        const QSize size(e.width() + 2 * pad, e.height() + 2 * pad);
        QRect box(QPoint(P.x() + gap, P.y() - gap - size.height()), size);
        if (box.top() < inside.top())
            box.moveTop(P.y() + gap);
        auto fits = [&](const QRect& r) {
            return r.left() >= inside.left() && r.right() < inside.right() && (Bar.isEmpty() || !r.intersects(Bar));
        };
        if (!fits(box)) {
            QRect leftOf = box;
            leftOf.moveLeft(P.x() - gap - size.width());
            if (fits(leftOf))
                return std::make_pair(leftOf, true);
        }
        return std::make_pair(box, fits(box));
    };
    QString label = Labels.constLast();
    QRect box;
    for (const QString& l : Labels) {
        const auto [r, fits] = place(l);
        if (fits || &l == &Labels.constLast()) {
            label = l;
            box = r;
            break;
        }
    }
    if (box.left() < inside.left())
        box.moveLeft(inside.left());
    // text and frame in the diagram's colour for texts on its background
    C.Pen.Width = 1;
    C.Pen.Color = FDiagram->colAxisText();
    C.Brush.Style = TBrushStyle::bsSolid;
    C.Brush.Color = FDiagram->colBackGround();
    C.Rectangle(box);
    C.Brush.Style = TBrushStyle::bsClear;
    C.Font.Color = FDiagram->colAxisText();
    C.TextOut(box.left() + pad, box.top() + pad, label);
    return box;
}

namespace {
// The resolution of paper the preview lays the colour bar out on.
constexpr int32_t kBarPaperPpi = 600;
}  // namespace

void TCntnWavelet::LayoutColorBar(const QRect& Out, QRect& Plot)
{
    FBarPlace = QRect();
    FBarPaper.reset();
    FBarScale = 1;
    TTargetInfo* t = FDiagram->TargetInfo();
    // a table of zeros has no scale of its own (the header says so); a
    // fixed reference value is the user's scale
    if (!t || !t->Canvas() || !GetWaveletValid() || FDispOptions.ColorPos == rbpOff || !FWvlHandler->ColScaler() ||
        (FWvlHandler->AllZero() && !FDispOptions.UseRefValue) || Plot.width() <= 0 || Plot.height() <= 0)
        return;
    const TScaler& s = *FWvlHandler->ColScaler();
    QStringList header = {QString::asprintf("Max: %0.1f%%", double(FWvlHandler->LastMaxScale()) * 100),
                          QStringLiteral("(= %1)").arg(FormatUpTo5(s.UserHi()))};
    if (FDispOptions.Scale == scLog)
        header << QStringLiteral("Log-Scale");
    FColorLeg->SetHeaders(header);
    FColorLeg->SetFooters({QString::asprintf("Min: %0.1f%%", double(FWvlHandler->LastMinScale()) * 100),
                           QStringLiteral("(= %1)").arg(FormatUpTo5(s.UserLo()))});
    FColorLeg->SetScaler(s);
    const int cw = std::max(1, t->TextWidth());
    const TWvColorPos pos = FDispOptions.ColorPos;
    const bool full = pos == rbpLeftFull || pos == rbpRightFull;
    const int barH = full ? Plot.height() - 2 * cw : Plot.height() / 2;
    const int barTop = (pos == rbpLeftBottom || pos == rbpRightBottom)
                           ? int(std::lround((Plot.top() + Plot.top() + Plot.height() - 1) / 2.0)) - cw
                           : Plot.top() + cw;
    if (barH <= 0)
        return;
    const bool left = pos == rbpLeftTop || pos == rbpLeftFull || pos == rbpLeftBottom;
    // The bar takes the width of its texts on the target being laid out, at
    // most a fifth of the plot's and its own: where that is too narrow it
    // draws its texts smaller (down to the least font that is read), then
    // without header and footer, then it is the bar alone. The layout rests
    // on this target alone, never on an earlier paint (of the screen or of
    // another output), so every output of a page is the same at every turn.
    FColorLeg->ResetFit();
    const int plotW = Plot.width();
    // The preview is a picture of the paper: its bar is laid out as on
    // paper, keeping the texts the print keeps however small they come out
    // here, and drawn scaled down (laid out in its own coarse pixels, the
    // texts would not fit where the print's do and be left out).
    TTargetInfo* lt = t;
    TCanvas* c = t->Canvas();
    const TFont canvasFont = c->Font;
    if (t->TargetDisplay() == tdPreview && t->PixelsPerInch() < kBarPaperPpi) {
        FBarScale = double(kBarPaperPpi) / t->PixelsPerInch();
        FBarPaper = std::make_unique<TTargetInfo>(tdPreview, c, kBarPaperPpi);
        FBarPaper->SetIsMonochrome(t->IsMonochrome());
        FBarPaper->AdaptFont(&FDiagram->Font());
        lt = FBarPaper.get();
    }
    // the bar is drawn in the font it was laid out in
    FBarFont = c->Font;
    const double k = FBarScale;
    const int paperH = int(std::lround(barH * k));
    const int want = int(std::ceil(FColorLeg->GetWidth(lt, paperH) / k));
    const int most = std::max(1, std::min(want, int(kMaxBarShare * plotW)));
    const auto fit = [&](int Width) {
        return int(std::ceil(FColorLeg->FitWidth(lt, paperH, int(std::floor(Width * k))) / k - 1e-9));
    };
    int barW = fit(most);
    // a bar whose texts cannot be read at that width stays as narrow as a
    // bar alone is
    if (FColorLeg->TextsLeftOut())
        barW = fit(std::min(most, int(std::ceil(FColorLeg->BarAloneWidth(lt, paperH) / k))));
    c->Font = canvasFont;
    // the strip: the bar and a character's gap to the plot's frame
    const int strip = barW + cw;
    if (strip >= plotW)
        return;
    if (left) {
        // left of the frequency scale, which stays beside the plot
        FBarPlace = QRect(Out.left(), barTop, barW, barH);
        Plot.setLeft(Plot.left() + strip);
    } else {
        // where the plot ended before, the plot ending a gap before it
        const int right = Plot.left() + Plot.width();
        FBarPlace = QRect(right - barW, barTop, barW, barH);
        Plot.setWidth(plotW - strip);
    }
}

void TCntnWavelet::PaintMaxima()
{
    FKeepOff.clear();
    FBarRect = QRect();
    if (!GetWaveletValid())
        return;
    TTargetInfo* t = FDiagram->TargetInfo();
    TCanvas* c = FDiagram->Canvas();
    if (!t || !c)
        return;
    TAxis2D& a = FDiagram->Axis();
    const QRect plot = a.Origin();
    // the colour bar's place was laid out with the plot, beside it
    const QRect bar = FBarPlace;
    a.SetClipping();
    for (size_t k = 0; k < FDispOptions.FreqMax.size(); ++k) {
        const TFreqMax& fm = FDispOptions.FreqMax[k];
        double T = 0;
        double v = 0;
        int32_t column = 0;
        if (!fm.Enabled || !MaxOverTime(fm.FrequencyHz, T, v, &column))
            continue;
        // the row's own frequency and the cell's time, as the workbook
        // labels that cell
        const QString where = QStringLiteral("Max %1: F: %2 kHz, T: ").arg(k + 1).arg(ColumnText(column)) +
                              QString::asprintf("%0.2f ", T) + QStringLiteral("µs");
        // shorter where the whole label has no room beside the point
        const QStringList labels = {where + QStringLiteral(", %1 %2").arg(ShortName(), QString::asprintf("%0.8g", v)),
                                    where, QStringLiteral("Max %1").arg(k + 1)};
        FKeepOff.push_back(DrawMaxMark(*c, a.UserToDisp(QPointF(T, BinFreq(column))), labels, plot, bar));
    }
    c->ClearClip();
    if (!bar.isEmpty()) {
        const TFont canvasFont = c->Font;
        c->Font = FBarFont;
        // (the paper's target draws on the canvas of the layout only)
        if (FBarPaper && FBarPaper->Canvas() == c && c->Painter()) {
            // laid out as on paper, drawn at the preview's scale
            const double k = FBarScale;
            const TSavedPainter saved(c->Painter());
            c->Painter()->scale(1 / k, 1 / k);
            FColorLeg->Paint(FBarPaper.get(), int(std::lround(bar.left() * k)), int(std::lround(bar.top() * k)),
                             int(std::lround(bar.height() * k)));
        } else {
            FColorLeg->Paint(t, bar.left(), bar.top(), bar.height());
        }
        c->Font = canvasFont;
        FKeepOff.push_back(bar);
        FBarRect = bar;
    }
}

void TCntnWavelet::PaintMarkers()
{
    FDiagram->Axis().SetClipping();
    FMarkerFreqH->SetKeepOff(FKeepOff);
    FMarkerTimeV->SetKeepOff(FKeepOff);
    // both lines first, then the labels, each kept off the other marker
    FMarkerFreqH->PaintLine();
    FMarkerTimeV->PaintLine();
    FMarkerTimeV->PaintLabel(FMarkerFreqH.get());
    FMarkerFreqH->PaintLabel(FMarkerTimeV.get());
    if (TCanvas* c = FDiagram->Canvas())
        c->ClearClip();
}

// ---------------------------------------------------------------- TPnLbEdUd

TPnLbEdUd::TPnLbEdUd(QWidget* AOwner) : QFrame(AOwner)
{
    setFrameStyle(QFrame::NoFrame);
    FLabel = new QLabel(this);
    FEdit = new QLineEdit(this);
    FLabel->setBuddy(FEdit);
    InstallEditKeyFilter(FEdit, kfDigits | kfMinus | kfFloat);
    ConnectEditExit(FEdit, this, [this] { Apply(); });
    FUpDown = new QSpinBox(this);
    FUpDown->setRange(-32768, 32767);
    FUpDown->setValue(0);
    FUpDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    FUpDown->setStyleSheet(QStringLiteral("QSpinBox { border: none; color: transparent; background: transparent; }"));
    connect(FUpDown, &QSpinBox::valueChanged, this, [this](int v) {
        if (v == 0)
            return;
        Step(v > 0);
        // the arrows never saturate
        const QSignalBlocker block(FUpDown);
        FUpDown->setValue(0);
    });
    Arrange();
    Show();
}

void TPnLbEdUd::Arrange()
{
    FLabel->adjustSize();
    const int h = FEdit->sizeHint().height();
    FLabel->move(0, 3);
    FEdit->setGeometry(FLabel->geometry().right() + 1 + 4, 0, 50, h);
    FUpDown->setGeometry(FEdit->geometry().right() + 1, 0, 18, h - 1);
    setFixedSize(FUpDown->geometry().right() + 1, h);
}

void TPnLbEdUd::SetValue(float AValue)
{
    FValue = std::clamp(AValue, Min, Max);
    Show();
}

void TPnLbEdUd::Show() { FEdit->setText(FormatFloatLocal(StrFormat.toLatin1().constData(), FValue)); }

void TPnLbEdUd::Step(bool Up)
{
    SetValue(FValue + (Up ? Delta : -Delta));
    if (isEnabled() && OnChange)
        OnChange();
}

void TPnLbEdUd::Apply()
{
    const float before = FValue;
    double v = FValue;
    if (!EditTextToFloat(FEdit->text(), v)) {
        Show();
    } else if (v < Min || v > Max) {
        // a typed value out of the range is refused, never silently changed
        Show();
        QString field = FLabel->text().remove(QLatin1Char('&')).trimmed();
        if (field.endsWith(QLatin1Char(':')))
            field.chop(1);
        MessageDlg(SWvValueOutOfRange.arg(field, FormatFloatLocal("%g", Min), FormatFloatLocal("%g", Max)),
                   TMsgDlgType::mtError, mbOK);
    } else {
        SetValue(float(v));
    }
    if (isEnabled() && FValue != before && OnChange)
        OnChange();
}

void TPnLbEdUd::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        FEdit->setEnabled(isEnabled());
        FUpDown->setEnabled(isEnabled());
    }
}
