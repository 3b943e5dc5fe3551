#include "wavelet/pgwavelet.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "base/numfmt.h"
#include "base/regedit.h"
#include "base/ui/dlgopt.h"
#include "base/ui/fmwait.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "diagram/arrange.h"
#include "diagram/diagram2d.h"
#include "diagram/fmdiahdr.h"
#include "diagram/fmlayout.h"
#include "diagram/leglabel.h"
#include "diagram/timeutil.h"
#include "dsp/parallel.h"
#include "storage/trgenopn.h"
#include "base/errorhook.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

QString SWvFooter = QStringLiteral("%1 transform calculated by %2.");
QString SWvWaitCaption = QStringLiteral("Please wait");
QString SWvInProgress = QStringLiteral("%1 transformation in progress...");
QString SWvPercent = QStringLiteral("%1 percent completed.");
QString SWvRendering3D = QStringLiteral("Rendering 3D graphics...");
QString SWv3DBuilding = QStringLiteral("Building the surface...");
QString SWv3DArranging = QStringLiteral("Arranging the surface for drawing...");
QString SWv3DHandingOver = QStringLiteral("Handing the surface to the graphics driver...");
QString SWv3DDrawing = QStringLiteral("Drawing the surface...");
QString SWvReadSetHeaderError = QStringLiteral("Read Set Header Error in file %1.");
QString SWvReadDataError = QStringLiteral("Read Data Error in file %1.");
QString SWvManyPoints = QStringLiteral(
    "The number of data points is extremely high (%1)\n3D Rendering of this amount of data might fail or become "
    "very slow, depending on system resources.\nDo you want to continue anyway?");
QString SWvAlwaysRender3D = QStringLiteral("Always render 3D diagram");
QString SWv3DTooMuchMemory = QStringLiteral(
    "The 3D diagram of %1 data points requires too much memory (at least %2).\nReduce the range or the number of "
    "frequencies to see it.");
QString SWvGLError = QStringLiteral(
    "An Error occurred when launching OpenGL interface.\nPlease check graphics driver. 3D graphics not "
    "available.\nReturned error: %1");
QString SWvExportText = QStringLiteral("Export to text file");
QString SWvWritingText = QStringLiteral("Writing \"%1\"...");
QString SWvSeparatorPrompt = QStringLiteral("Please define column separator character");
QString SWvSelectTarget = QStringLiteral("Select target filename");
QString SWvCreated = QStringLiteral("%1 successfully created.");
QString SWvCreateError = QStringLiteral("Error creating %1");
QString SWvNoSets = QStringLiteral("The file %1 holds no sets.");
QString SWvWindowTooShort =
    QStringLiteral("Set %1 is not transformed: its window holds %2, and a transform needs at least %3 samples. %4");
QString SWvTakeInPretrigger = QStringLiteral("A negative Offset takes in the pretrigger (%1 in this set).");
QString SWvNoPretrigger = QStringLiteral("A negative Offset takes in the pretrigger, but this set has none.");
QString SWvRateTooLow = QStringLiteral(
    "Set %1 is not transformed: sampled at %2, it holds no frequency above %3, below the frequency step of %4.");
QString SWvNoteShortSet = QStringLiteral("%1 of %2 samples (the set ends)");
QString SWvNoteNyquist = QStringLiteral("up to %1 (half the sample rate)");

namespace {

// The hourglass for the lifetime of the object.
struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Painting of a widget suspended for the lifetime of the object. Only a
// lock of the widget's own is given back: one inherited from a locked
// parent ends with the parent's.
struct TDrawLock {
    explicit TDrawLock(QWidget* w) : W(w), WasLocked(w->testAttribute(Qt::WA_ForceUpdatesDisabled))
    {
        W->setUpdatesEnabled(false);
    }
    ~TDrawLock() { W->setUpdatesEnabled(!WasLocked); }
    TDrawLock(const TDrawLock&) = delete;
    TDrawLock& operator=(const TDrawLock&) = delete;
    QWidget* W;
    bool WasLocked;
};

// A frequency in the unit of its size, without group separators.
QString FrequencyText(double Hz)
{
    return FormatFrequency(Hz, QLocale().decimalPoint().at(0));
}

}  // namespace

QString WindowTooShortText(int32_t SetNo, int32_t Samples, int32_t PreTrigger)
{
    const QString samples = QStringLiteral("samples");
    const QString pre = PreTrigger > 0 ? SWvTakeInPretrigger.arg(FormatCount(PreTrigger, QStringLiteral("sample"), samples))
                                       : SWvNoPretrigger;
    return SWvWindowTooShort.arg(SetNo)
        .arg(FormatCount(std::max(0, Samples), QStringLiteral("sample"), samples))
        .arg(TfmWaveletSetup::MinRange)
        .arg(pre);
}

TSetRun SetRunOf(const TTransformSetupRecord& ASetup, const TTRBasicFile& AFile, int32_t ASetNo)
{
    TSetRun r;
    r.Setup = ASetup;
    const int32_t samples = AFile.SamplesPerSet(), pre = AFile.PreTriggerSamples();
    r.Start = std::clamp(int32_t(std::clamp<int64_t>(int64_t(pre) + ASetup.Offset, INT32_MIN, INT32_MAX)), 0,
                         std::max(0, samples - 1));
    const int32_t n = int32_t(std::min<int64_t>(ASetup.Range, int64_t(samples) - r.Start));
    r.Setup.Offset = r.Start - pre;
    r.Setup.Range = uint32_t(std::max(0, n));
    if (n < int32_t(TfmWaveletSetup::MinRange)) {
        r.Refused = WindowTooShortText(ASetNo, n, pre);
        return r;
    }
    const uint32_t rate = uint32_t(std::max(0, AFile.SampleRate()));
    // nothing above half the sample rate is in the record (an odd rate's
    // half is no whole number of Hz)
    const double nyquist = rate / 2.0;
    if (r.Setup.MaxFreqHz > nyquist) {
        if (nyquist < r.Setup.WTFreqResHz) {
            r.Refused = SWvRateTooLow.arg(ASetNo).arg(FrequencyText(rate), FrequencyText(nyquist),
                                                      FrequencyText(r.Setup.WTFreqResHz));
            return r;
        }
        r.Setup.MaxFreqHz = rate / 2;
    }
    if (r.Setup.Range < ASetup.Range)
        r.Notes << SWvNoteShortSet.arg(r.Setup.Range).arg(ASetup.Range);
    if (r.Setup.MaxFreqHz < ASetup.MaxFreqHz)
        r.Notes << SWvNoteNyquist.arg(FrequencyText(r.Setup.MaxFreqHz));
    return r;
}

namespace {

// The separator choice of the text export, for the run of the program.
int GTextSeparator = 0;

// The arrange codes by diagram count (the leading blanks are those of the
// comma-separated lists they come from; the parser ignores them).
const QStringList& LayoutTable(int Count)
{
    static const QStringList empty;
    static const QStringList two = QStringLiteral("01050002, 01020002").split(',');
    static const QStringList three =
        QStringLiteral("02020102 01020002, 01020003, 03020202 01000001 01070002, 03020202 01000001 01070002, "
                       "03020202 01020001 01000002, 03050202 01040001 01000002, 02030102 01020002")
            .split(',');
    static const QStringList four = QStringLiteral("03020202 01020002 01070002, 03020202 01020002 01000002, "
                                                   "03050202 01000001 01030003,02030102 01020003, 02060102 01020003")
                                        .split(',');
    static const QStringList five =
        QStringLiteral("04020303 01000001 01000002 01000002, 05060102 04020303 01000001 01000001 01000002").split(',');
    switch (Count) {
    case 2: return two;
    case 3: return three;
    case 4: return four;
    case 5: return five;
    default: return empty;
    }
}

}  // namespace

// ================================================================ creation

TWvltChildPage::TWvltChildPage(QWidget* AOwner, const TWaveletActionRec* AActions)
    : TBasicPage(AOwner), FWaveScales(std::make_unique<TViewScales>()), FActions(AActions)
{
    FSetup.Init();
    HugeComment().SetCaption(QCoreApplication::applicationName());
    // The transforms' workers are there before the first run: starting them
    // is no part of a run's first turn of the event loop.
    CreateGlobalThreadPool();

    FMainArranger = new TArranger(Container());
    SetWidgetAlign(FMainArranger, alClient);
    FMainArranger->SetNoOfClients(2);
    FMainArranger->SetOrder(aoFixLines);

    FCntnTRWave = new TCntnTRWithTimeMarker(FMainArranger);
    FCntnTRWave->SetMCEnabled(true);
    FCntnTRWave->SetToolsVisible(true);
    FCntnTRWave->EnableToolsOnEnter(false);
    FCntnTRWave->SetExtended(true);
    FCntnTRWave->SetEnableDelete(false);
    if (QAction* del = FCntnTRWave->MitDelete())
        del->setVisible(false);
    FCntnTRWave->OnTimeChange = [this](TBasicControl*) { TimeStep(FCntnTRWave); };
    FCntnTRWave->OnSetChange = [this](TBasicControl*) { WaveSetChanged(); };
    FCntnTRWave->TimeMarker()->SetEnabled(true);
    FCntnTRWave->TimeMarker()->SetKeepVisible(false);
    FCntnTRWave->TimeMarker()->SetVisible(false);

    FCntnWavelet = new TCntnWavelet(FMainArranger);
    // both time markers name the sample they stand on, as the contour's rows
    FCntnTRWave->TimeOf = [this](double Position) { return FCntnWavelet->MarkerTimeUS(Position); };
    if (auto* wd = qobject_cast<TDiagram*>(FCntnTRWave->Diagram()))
        if (TDiagram* cd = FCntnWavelet->Diagram()) {
            cd->SetCharsAtLeft(wd->CharsAtLeft());
            cd->SetCharsAtRight(wd->CharsAtRight());
            cd->SetLinesOnTop(wd->LinesOnTop());
            cd->SetLinesOnBottom(wd->LinesOnBottom());
        }
    FCntnWavelet->WhileTransforming = [this](int32_t Progress, bool& Cancel) { TransformProgress(Progress, Cancel); };
    FCntnWavelet->OnFreqChange = [this] { FreqStep(); };
    FCntnWavelet->OnTimeChange = [this] { TimeStep(FCntnWavelet); };
    FCntnWavelet->InitPopupMenu();
    if (FActions)
        AddMenuActions(FCntnWavelet, {FActions->ActHelpWT, nullptr, FActions->ActViewWTComment, nullptr,
                                      FActions->ActEditSetup, FActions->ActEditOptions});

    F3dTimerDelay = new QTimer(this);
    F3dTimerDelay->setSingleShot(true);
    F3dTimerDelay->setInterval(RefreshDelayMS);
    connect(F3dTimerDelay, &QTimer::timeout, this, [this] { WaveletChanged(F3dTimerDelay); });
    FMainArranger->SetOrder(aoLinesBigBottom);

    UpdateComments();
    ApplyLayout(-1);
    LoadSettings();
}

TWvltChildPage::~TWvltChildPage()
{
    F3dTimerDelay->stop();
    // The views go with the page: no removal handler may run then.
    for (QObject* view : std::initializer_list<QObject*>{FCntnProjTime, FCntnProjFreq, FCntnWave3D})
        if (view)
            disconnect(view, nullptr, this, nullptr);
    // The containers go with their Qt parents; nothing may call back here.
    FCntnWavelet->WhileTransforming = nullptr;
    FCntnWavelet->OnFreqChange = nullptr;
    FCntnWavelet->OnTimeChange = nullptr;
    FCntnTRWave->OnTimeChange = nullptr;
    FCntnTRWave->OnSetChange = nullptr;
}

void TWvltChildPage::AddMenuActions(TDiagramContainer* AContainer, std::initializer_list<QAction*> AItems)
{
    // nullptr stands for a separator; an item of a missing action is left
    // out together with the separator before it.
    bool pendingSeparator = false;
    for (QAction* a : AItems) {
        if (!a) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator)
            AContainer->AddMenuDelimiter();
        pendingSeparator = false;
        AContainer->AddMenuItemByAction(a, true);
    }
}

// ================================================================ settings

void TWvltChildPage::LoadSettings()
{
    TUserRegistry reg;
    if (!reg.OpenApplicationKey(false))
        return;
    auto i = [&](const char* name, int32_t def) { return ReadIntegerOr(reg, QString::fromLatin1(name), def); };
    auto u = [&](const char* name, uint32_t def) {
        return uint32_t(std::max<int32_t>(0, ReadIntegerOr(reg, QString::fromLatin1(name), int32_t(def))));
    };
    FSetup.Range = u("Samples", FSetup.Range);
    FSetup.Offset = i("Offset", FSetup.Offset);
    FSetup.MaxFreqHz = u("MaxFreqHz", FSetup.MaxFreqHz);
    FSetup.WTFreqResHz = u("WT_FreqResHz", FSetup.WTFreqResHz);
    FSetup.WTSizeSamples = u("WT_SizeSamples", FSetup.WTSizeSamples);
    FSetup.ScaleFactor = float(ReadFloatOr(reg, QStringLiteral("ScaleFactor"), FSetup.ScaleFactor));
    FSetup.Transform = i("Transform", int32_t(FSetup.Transform)) == 1 ? TTransformType::tft_CW : TTransformType::tft_WT;
    FSetup.CWNumDamp = i("CW_NumDamp", FSetup.CWNumDamp);
    FSetup.CWDampPar = i("CW_DampPar", FSetup.CWDampPar);
    // hand-edited values: the step keeps frequencies below the maximum, as
    // the setup dialog makes it
    FSetup.WTFreqResHz = std::max(10u, std::min(FSetup.WTFreqResHz, FSetup.MaxFreqHz / 4));
}

void TWvltChildPage::SaveSettings()
{
    TUserRegistry reg;
    if (!reg.OpenApplicationKey(true))
        return;
    reg.WriteInteger(QStringLiteral("Samples"), int32_t(FSetup.Range));
    reg.WriteInteger(QStringLiteral("Offset"), FSetup.Offset);
    reg.WriteInteger(QStringLiteral("MaxFreqHz"), int32_t(FSetup.MaxFreqHz));
    reg.WriteInteger(QStringLiteral("WT_FreqResHz"), int32_t(FSetup.WTFreqResHz));
    reg.WriteInteger(QStringLiteral("WT_SizeSamples"), int32_t(FSetup.WTSizeSamples));
    reg.WriteFloat(QStringLiteral("ScaleFactor"), FSetup.ScaleFactor);
    reg.WriteInteger(QStringLiteral("Transform"), FSetup.Transform == TTransformType::tft_CW ? 1 : 0);
    reg.WriteInteger(QStringLiteral("CW_NumDamp"), FSetup.CWNumDamp);
    reg.WriteInteger(QStringLiteral("CW_DampPar"), FSetup.CWDampPar);
}

// ================================================================ properties

QString TWvltChildPage::FileName() const { return FCntnTRWave->FileName(); }

QString TWvltChildPage::ImageName() const
{
    const QFileInfo file(FileName());
    if (!file.isFile())
        return QString();
    const int32_t setNo = FCntnTRWave->TRDiagram()->SetNo();
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('_') +
           QStringLiteral("%1").arg(setNo, 7, 10, QLatin1Char('0'));
}

void TWvltChildPage::SetFileName(const QString& AFileName)
{
    FCntnTRWave->SetFileName(AFileName);
    KeepViewTimes();
    // a file without sets has no time or amplitude of its own: the
    // waveform shows no placeholder scale as if it were the file's
    FWaveScales->Show(FCntnTRWave->WvDiagram()->Axis(), SetsOnFile() > 0);
    ClearDiagrams();
    FTextFileName = ChangeFileExt(AFileName, QStringLiteral("txt"));
}

int32_t TWvltChildPage::SetsOnFile() const { return FCntnTRWave->TRDiagram()->GetSetsOnFile(); }

int32_t TWvltChildPage::SampleRate() const { return FCntnTRWave->TRDiagram()->SampleRate(); }

bool TWvltChildPage::TransformValid() const { return FCntnWavelet->GetWaveletValid(); }

const TTransformSetupRecord& TWvltChildPage::ShownSetup() const
{
    const TWaveletHandler& h = FCntnWavelet->WvlHandler();
    return h.Range() > 0 ? h.Setup() : FSetup;
}

TTRDiagramContainer* TWvltChildPage::TRContainer() const { return FCntnTRWave; }

void TWvltChildPage::SetVisual2DTime(bool Value)
{
    if (Value != Visual2DTime())
        CreateVisual2DTime(true);
}

void TWvltChildPage::SetVisual2DFreq(bool Value)
{
    if (Value != Visual2DFreq())
        CreateVisual2DFreq(true);
}

void TWvltChildPage::SetVisual3D(bool Value)
{
    if (Value != Visual3D())
        CreateVisual3D(true);
}

int TWvltChildPage::TextSeparatorIndex() { return GTextSeparator; }

void TWvltChildPage::SetTextSeparatorIndex(int Index) { GTextSeparator = Index == 1 ? 1 : 0; }

// ================================================================ layout

QStringList TWvltChildPage::LayoutCodes(int DiagramCount) { return LayoutTable(DiagramCount); }

void TWvltChildPage::SetLayout(int AIndex)
{
    AIndex = std::clamp(AIndex, 0, std::max(0, int(FLayoutList.size()) - 1));
    if (AIndex >= FLayoutList.size() || AIndex == FLayoutIndex)
        return;
    FLayoutIndex = AIndex;
    FMainArranger->BuildByCodeStrKeepClients(FLayoutList[AIndex]);
}

void TWvltChildPage::ApplyLayout(int AIndex)
{
    TDrawLock lock(this);
    // The waveform keeps the first place; the others follow in this order.
    int pos = 1;
    for (TFocusControl* c : std::initializer_list<TFocusControl*>{FCntnProjTime, FCntnProjFreq, FCntnWavelet, FCntnWave3D})
        if (c)
            FMainArranger->SetGlobalPosition(c, pos++);
    const int count = FMainArranger->RecursiveNoOfClientsInUse();
    FLayoutGroup = count;
    FLayoutList = LayoutTable(count);
    FLayoutIndex = -1;
    if (AIndex < 0 && count == 3) {
        if (FCntnProjTime)
            AIndex = 0;
        else if (FCntnProjFreq)
            AIndex = 3;
        else if (FCntnWave3D)
            AIndex = 5;
    }
    SetLayout(std::max(0, AIndex));
}

bool TWvltChildPage::EditPageLayout()
{
    TfmPageLayout dlg(this);
    int idx = FLayoutIndex;
    if (!dlg.Execute(FLayoutGroup, idx, FLayoutList))
        return false;
    SetLayout(idx);
    return true;
}

void TWvltChildPage::CopyLayout(TWvltChildPage* ASource)
{
    if (!ASource)
        return;
    FMainArranger->SetNoOfClients(ASource->FMainArranger->NoOfClients());
    FSetup = ASource->FSetup;
    Footer()->SetCaption(ASource->Footer()->Caption());  // names the transform shown
    // The source's set first: a set change clears the views, so the copy
    // of the contour comes after it.
    FCntnTRWave->GotoSet(ASource->FCntnTRWave->TRDiagram()->SetNo());
    FCntnWavelet->Assign(*ASource->FCntnWavelet);
    if (FCntnTRWave->TRDiagram()->HasData()) {
        const TTRDiagram* sd = ASource->FCntnTRWave->TRDiagram();
        SetWaveView(sd->ViewOffset(), sd->ViewRange() > 0 ? sd->ViewRange() : int32_t(FSetup.Range));
    }
    if (ASource->Visual2DTime() && !Visual2DTime())
        CreateVisual2DTime(false);
    if (ASource->Visual2DFreq() && !Visual2DFreq())
        CreateVisual2DFreq(false);
    if (ASource->Visual3D() && !Visual3D())
        CreateVisual3D(false);
    ApplyLayout(ASource->FLayoutIndex);
    // The markers where the source has them (the views follow them), then
    // projections and 3-D view from the copied table.
    TDiagLineMarker* const mine[] = {FCntnWavelet->FreqMarker(), FCntnWavelet->TimeMarker(), FCntnTRWave->TimeMarker()};
    TDiagLineMarker* const theirs[] = {ASource->FCntnWavelet->FreqMarker(), ASource->FCntnWavelet->TimeMarker(),
                                       ASource->FCntnTRWave->TimeMarker()};
    for (size_t i = 0; i < 3; ++i) {
        mine[i]->SetResolution(theirs[i]->Resolution());
        if (std::isfinite(theirs[i]->Position()))  // a marker never placed has none
            mine[i]->SetPosition(theirs[i]->Position());
        mine[i]->SetVisible(theirs[i]->Visible());
    }
    FreqStep();
    if (FCntnProjFreq)
        FCntnProjFreq->SetTime(FCntnWavelet->TimeMarker()->Position());
    FIsNewData = true;
    RefreshViews();
    if (FCntnWave3D && ASource->FCntnWave3D)
        FCntnWave3D->SetView(ASource->FCntnWave3D->View());
}

TWvltChildPage::TPlace TWvltChildPage::Place() const
{
    TPlace p;
    const TTRDiagram* d = FCntnTRWave->TRDiagram();
    p.SetNo = d->SetNo();
    p.ViewOffset = d->ViewOffset();
    p.ViewRange = d->ViewRange();
    p.TransformValid = TransformValid();
    p.Setup = FSetup;
    p.Has3D = FCntnWave3D != nullptr;
    if (FCntnWave3D)
        p.View3D = FCntnWave3D->View();
    p.Markers[0] = FCntnWavelet->FreqMarker()->Position();
    p.Markers[1] = FCntnWavelet->TimeMarker()->Position();
    p.Markers[2] = FCntnTRWave->TimeMarker()->Position();
    return p;
}

void TWvltChildPage::ReturnTo(const TPlace& APlace)
{
    FSetup.Range = APlace.Setup.Range;
    FSetup.Offset = APlace.Setup.Offset;
    // another set clears the views; the user's own set may still show what
    // ran on it last, which need not be what the user had
    FCntnTRWave->GotoSet(APlace.SetNo);
    if (APlace.TransformValid) {
        int32_t start = 0;
        RunTransformation(true, start);
    } else {
        ClearDiagrams();
    }
    if (FCntnTRWave->TRDiagram()->HasData() && APlace.ViewRange > 0)
        SetWaveView(APlace.ViewOffset, APlace.ViewRange);
    // the markers where they were (a marker never placed has no position),
    // and the projections with them
    TDiagLineMarker* const markers[] = {FCntnWavelet->FreqMarker(), FCntnWavelet->TimeMarker(),
                                        FCntnTRWave->TimeMarker()};
    for (size_t i = 0; i < 3; ++i)
        if (std::isfinite(APlace.Markers[i]))
            markers[i]->SetPosition(APlace.Markers[i]);
    FreqStep();
    if (FCntnProjFreq)
        FCntnProjFreq->SetTime(FCntnWavelet->TimeMarker()->Position());
    if (FCntnWave3D && APlace.Has3D)
        FCntnWave3D->SetView(APlace.View3D);
}

// ================================================================ views

void TWvltChildPage::SetWaveView(int32_t AOffset, int32_t ARange)
{
    TTRDiagram* d = FCntnTRWave->TRDiagram();
    FViewPreTrigger = d->PreTrigger();
    d->SetView(AOffset, ARange);
    d->RememberView();  // the reload of the container keeps it
    FCntnTRWave->DiagramChanged(false);
}

void TWvltChildPage::KeepViewTimes()
{
    TTRDiagram* d = FCntnTRWave->TRDiagram();
    const int32_t pre = d->PreTrigger(), before = FViewPreTrigger;
    FViewPreTrigger = pre;
    const bool whole = d->ViewOffset() == 0 && d->ViewRange() >= d->Samples();
    if (pre == before || whole || d->ViewRange() <= 0 || !d->HasData())
        return;
    SetWaveView(d->ViewOffset() + pre - before, d->ViewRange());
}

void TWvltChildPage::WaveSetChanged()
{
    KeepViewTimes();
    // What the views show was computed on the set before: they are cleared
    // as for a new file (a run in progress clears them when it ends).
    if (FRunning) {
        FSetChangedWhileRunning = true;
        return;
    }
    F3dTimerDelay->stop();
    ClearDiagrams();
    emit SetChanged();
}

void TWvltChildPage::ClearDiagrams()
{
    FCntnWavelet->ClearDispersionCurves(true);  // gone with the views they were drawn on
    FCntnWavelet->ClearWavelet();
    if (FCntnProjTime)
        FCntnProjTime->Setup(FCntnWavelet, ShownSetup());
    if (FCntnProjFreq)
        FCntnProjFreq->Setup(FCntnWavelet, ShownSetup());
    Refresh3D();
    // Painted now; a key or click waits until the page is ready for it (a
    // run that clears the views first must not meet a command halfway).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TWvltChildPage::FreqStep()
{
    if (FCntnProjTime)
        FCntnProjTime->SetFrequency(FCntnWavelet->FreqMarker()->Position() * 1000.0);
}

void TWvltChildPage::TimeStep(QObject* Sender)
{
    TDiagLineMarker* m;
    if (Sender == FCntnWavelet)
        m = FCntnWavelet->TimeMarker();
    else if (Sender == FCntnTRWave)
        m = FCntnTRWave->TimeMarker();
    else
        return;
    const double value = m->Position();
    if (FCntnProjFreq)
        FCntnProjFreq->SetTime(value);
    // Setting the same position again notifies nobody, so the two markers
    // do not call each other back.
    FCntnWavelet->TimeMarker()->SetPosition(value);
    FCntnTRWave->TimeMarker()->SetPosition(value);
}

void TWvltChildPage::WaveletChanged(QObject* Sender)
{
    if (FRunning)
        return;  // the run refreshes the views when it ends
    F3dTimerDelay->stop();
    if (Sender != F3dTimerDelay && FCntnWave3D) {
        F3dTimerDelay->start();
        return;
    }
    RefreshViews();
}

void TWvltChildPage::RefreshViews()
{
    F3dTimerDelay->stop();
    ++FViewRefreshCount;
    if (FCntnProjTime)
        FCntnProjTime->Setup(FCntnWavelet, ShownSetup());
    if (FCntnProjFreq)
        FCntnProjFreq->Setup(FCntnWavelet, ShownSetup());
    Refresh3D();
}

void TWvltChildPage::Refresh3D()
{
    if (!FCntnWave3D)
        return;
    if (F3DBuilding) {
        // asked for while the surface is built (its wait window lets the
        // event loop run): done when that build has ended
        F3dTimerDelay->start();
        return;
    }
    TWaveletHandler& h = FCntnWavelet->WvlHandler();
    const int64_t points = TWave3DContainer::DataPoints(h);
    // The surface keeps to the memory a transform may take: a larger one
    // is refused before anything is built.
    const double needMB = TWave3DContainer::BuildMemoryMB(points);
    if (needMB > TWaveletHandler::RefuseAboveMB) {
        FCntnWave3D->Clear();
        MessageDlg(SWv3DTooMuchMemory.arg(QLocale().toString(qlonglong(points)), FormatMBSize(needMB)),
                   TMsgDlgType::mtWarning, mbClose);
        return;
    }
    if (points > Max3DPointsWithoutWarning && FShow3dWarn) {
        uint32_t mask = 0;
        if (!SelectItemsDialog(DlgTypeCaption(TMsgDlgType::mtConfirmation),
                               SWvManyPoints.arg(QLocale().toString(qlonglong(points))), {SWvAlwaysRender3D}, mask)) {
            FCntnWave3D->Clear();
            return;
        }
        if (mask & 1)
            FShow3dWarn = false;
    }
    // A wait window and an estimate of the refresh's own: a refresh never
    // touches those of a running transform.
    auto wait = std::make_unique<TfmWait>(this);
    auto left = std::make_unique<TTimeLeft>();
    TfmWait* w = wait.get();
    TTimeLeft* tl = left.get();
    QPointer<TWave3DContainer> view(FCntnWave3D);
    bool cancelled = false;
    // The stages (the build's, then the drawing's) each show a progress
    // and a time left of their own: none stays at 100 % while the next
    // one works.
    QString stage = SWv3DBuilding;
    const auto beginStage = [w, tl, &stage](const QString& AStage) {
        stage = AStage;
        tl->Reset();
        if (w->isVisible())
            w->ProgressStatus(0, stage, QString());
    };
    // A large surface shows its wait window before the build starts,
    // painted; a smaller one only once it turns out to take a while.
    if (points > Max3DPointsWithoutWarning) {
        w->Show(SWvWaitCaption, SWvRendering3D);
        w->ProgressStatus(0, stage, QString());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QElapsedTimer served;
    served.start();
    bool outsidePaint = false;  // the build below, not one inside a paint
    // the window shows a stage's progress, once the stage takes a while
    const auto report = [w, tl, &stage](int32_t Progress) {
        if (w->isHidden()) {
            if (tl->GetTimeDif() < 500 && tl->EstimateTimeLeftSec(float(Progress)) < 2)
                return false;
            w->Show(SWvWaitCaption, SWvRendering3D);
        }
        w->ProgressStatus(Progress, stage, tl->EstimateTimeLeft(float(Progress)));
        return true;
    };
    const auto progress = [w, &report, &cancelled, &outsidePaint, &served](int32_t Progress, bool& Cancel) {
        if (!report(Progress))
            return;
        // Built outside a paint (below), the wait window's events are
        // handled (its Cancel, its paints; the other windows are disabled
        // while it shows). A build inside the view's own paint may not run
        // the event loop (the page would be painted inside its paint): there
        // the wait window is only repainted.
        if (outsidePaint) {
            if (served.elapsed() >= 40) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                served.restart();
            }
        } else {
            w->repaint();
        }
        Cancel = w->Cancelled();
        cancelled = cancelled || Cancel;
    };
    view->SetOnBuildProgress(progress);
    view->SetOnBuildStage([&beginStage](TNetBuildStage AStage) {
        beginStage(AStage == nbsRows ? SWv3DBuilding : (AStage == nbsJoin ? SWv3DArranging : SWv3DHandingOver));
    });
    try {
        // The orientation the user turned the view to stays through display
        // changes and automatic runs (the wizard's sets, the page put back
        // afterwards); a transform the user runs shows the default view.
        const bool keepView = !FIsNewData || FNewDataKeepsView;
        const TWave3DView before = view->View();
        F3DBuilding = true;
        view->Setup(&h, ShownSetup(), FIsNewData, false);
        if (keepView)
            view->SetView(before);
        FIsNewData = false;
        // The surface is built now, outside every paint (the paints of the
        // view then draw the built surface, a large one in slices across
        // turns of the event loop), so the build may let the event loop
        // run: the window's paints meanwhile are no paints inside a paint,
        // and leave the view out (its updates are off, and a 3-D view
        // leaves out its picture during a build).
        if (view && view->isVisible() && view->HeightField()->Visible()) {
            TWavelet3DDiagram* d = view->Diagram3D();
            d->setUpdatesEnabled(false);
            outsidePaint = true;
            d->BuildObjects();
            // built: what follows is the drawing
            if (view && !cancelled)
                beginStage(SWv3DDrawing);
            // a turn of the event loop between the build's end and the
            // first slice of its drawing (the repaint below), where a
            // Cancel still clears the view; only while the wait window
            // shows (the other windows disabled)
            if (view && !cancelled && w->isVisible()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                cancelled = w->Cancelled();
            }
            outsidePaint = false;
            if (view) {
                d->setUpdatesEnabled(true);
                if (!cancelled)
                    d->ModifyAndInvalidate();  // its picture is drawn again, with the surface
            }
        }
        // a cancelled build leaves the frame empty (and is not taken up
        // again by the next paint)
        if (view && cancelled)
            view->Clear();
        if (view)
            view->repaint();
        // A large surface is drawn in slices after its first one (above):
        // until it is on the screen the wait window stays (shown when the
        // drawing turns out to take a while), with the drawing's progress
        // and its Cancel, which clears the view. The other windows take no
        // input meanwhile (disabled while the window shows, and no user
        // input is served before).
        if (view && !cancelled && view->Diagram3D()->RenderingInSlices()) {
            TWavelet3DDiagram* d = view->Diagram3D();
            if (stage != SWv3DDrawing)
                beginStage(SWv3DDrawing);  // built inside the paint above
            while (view && d->RenderingInSlices() && !cancelled) {
                report(d->SlicesPercent());
                QCoreApplication::processEvents(w->isVisible() ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                                               : QEventLoop::ExcludeUserInputEvents |
                                                                     QEventLoop::WaitForMoreEvents);
                cancelled = cancelled || w->Cancelled();
            }
            if (view && cancelled) {
                view->Clear();
                view->repaint();  // the empty frame at once; the drawing's slices end
            }
        }
        F3DBuilding = false;
    } catch (const std::exception&) {
        F3DBuilding = false;
        outsidePaint = false;
        if (view)
            view->Clear();
    }
    if (view) {
        view->SetOnBuildProgress(nullptr);
        view->SetOnBuildStage(nullptr);
    }
    if (w->isVisible())
        w->Close();
    wait.reset();
    left.reset();
    FCntnWavelet->FastUpdate();
}

void TWvltChildPage::ProjTimeRemoved()
{
    FCntnProjTime = nullptr;
    FCntnWavelet->FreqMarker()->SetVisible(false);
    FCntnWavelet->FastUpdate();
}

void TWvltChildPage::ProjFreqRemoved()
{
    FCntnProjFreq = nullptr;
    FCntnWavelet->TimeMarker()->SetVisible(false);
    FCntnTRWave->TimeMarker()->SetVisible(false);
    FCntnWavelet->FastUpdate();
    FCntnTRWave->WvDiagram()->update();
}

void TWvltChildPage::Wave3DRemoved() { FCntnWave3D = nullptr; }

void TWvltChildPage::CreateVisual2DTime(bool ForceUpdate)
{
    if (FDiagChanging)
        return;
    FDiagChanging = true;
    if (FCntnProjTime) {
        delete FCntnProjTime;  // the removal handler nulls the pointer
    } else {
        FCntnProjTime = new TCntnWTProjTime2D(FMainArranger);
        connect(FCntnProjTime, &QObject::destroyed, this, [this] { ProjTimeRemoved(); });
        if (FActions)
            AddMenuActions(FCntnProjTime, {nullptr, FActions->ActView2DTimeCmnt, nullptr, FActions->ActEditSetup,
                                           FActions->ActEditOptions});
        FCntnProjTime->Setup(FCntnWavelet, ShownSetup());
        if (FCntnProjFreq)
            FCntnProjFreq->Setup(FCntnWavelet, ShownSetup());
        FCntnWavelet->FreqMarker()->SetPosition(ShownSetup().MaxFreqHz / 2000.0);
        FCntnWavelet->FreqMarker()->SetVisible(true);
        FreqStep();
    }
    if (ForceUpdate)
        ApplyLayout(-1);
    FDiagChanging = false;
}

void TWvltChildPage::CreateVisual2DFreq(bool ForceUpdate)
{
    if (FDiagChanging)
        return;
    FDiagChanging = true;
    if (FCntnProjFreq) {
        delete FCntnProjFreq;
    } else {
        FCntnProjFreq = new TCntnWTProjFreq2D(FMainArranger);
        connect(FCntnProjFreq, &QObject::destroyed, this, [this] { ProjFreqRemoved(); });
        if (FActions)
            AddMenuActions(FCntnProjFreq, {nullptr, FActions->ActView2DFreqCmnt, nullptr, FActions->ActEditSetup,
                                           FActions->ActEditOptions});
        if (FCntnProjTime)
            FCntnProjTime->Setup(FCntnWavelet, ShownSetup());
        FCntnProjFreq->Setup(FCntnWavelet, ShownSetup());
        TDiagLineMarker* cm = FCntnWavelet->TimeMarker();
        const QRectF user = FCntnWavelet->Diagram()->Axis().UserRect();
        cm->SetPosition(user.center().x());  // the middle of the window
        cm->SetVisible(true);
        TDiagLineMarker* wm = FCntnTRWave->TimeMarker();
        wm->SetResolution(cm->Resolution());
        wm->SetPosition(cm->Position());
        wm->SetVisible(true);
        FCntnProjFreq->SetTime(cm->Position());
    }
    if (ForceUpdate)
        ApplyLayout(-1);
    FDiagChanging = false;
}

void TWvltChildPage::CreateVisual3D(bool ForceUpdate)
{
    if (FDiagChanging)
        return;
    FDiagChanging = true;
    if (FCntnWave3D) {
        FCntnWave3D->Clear();
        delete FCntnWave3D;
    } else {
        TWaitCursor cursor;
        FShow3dWarn = true;
        if (ForceUpdate)
            repaint();
        try {
            FCntnWave3D = new TWave3DContainer(FMainArranger);
            connect(FCntnWave3D, &QObject::destroyed, this, [this] { Wave3DRemoved(); });
            if (FActions)
                AddMenuActions(FCntnWave3D, {nullptr, FActions->ActView3DComment});
            FCntnWave3D->Setup(&FCntnWavelet->WvlHandler(), ShownSetup(), false, true);
        } catch (const std::exception& e) {
            delete FCntnWave3D;
            FCntnWave3D = nullptr;
            ShowError(SWvGLError.arg(QString::fromUtf8(e.what())));
        }
    }
    if (ForceUpdate) {
        ApplyLayout(-1);
        Refresh3D();
    }
    FDiagChanging = false;
}

// ================================================================ the run

void TWvltChildPage::TransformProgress(int32_t Progress, bool& Cancel)
{
    if (FTimeLeft && FFmWait) {
        FFmWait->ProgressStatus(Progress, SWvPercent.arg(Progress), FTimeLeft->EstimateTimeLeft(float(Progress)));
        Cancel = FFmWait->Cancelled();
    }
    // Input goes to the wait window while it shows (its Cancel); a run
    // without it (the page put back after the wizard) keeps keys and clicks
    // until it has ended, so no command sees the page with its views cleared.
    QCoreApplication::processEvents(FFmWait ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // a cancel answered just now reaches the transform now, not a report
    // later
    if (FTimeLeft && FFmWait)
        Cancel = Cancel || FFmWait->Cancelled();
}

bool TWvltChildPage::RunTransformation(bool AIsAutoMode, int32_t& AStartSample)
{
    bool result = true;
    F3dTimerDelay->stop();
    AStartSample = FCntnTRWave->TRDiagram()->ViewOffset();
    int32_t startPreTrigger = FViewPreTrigger;  // the set AStartSample counts in
    FRefused = false;
    // The run's window and its memory come first: a run refused for its
    // memory leaves the views, the contour and its title as they were.
    std::unique_ptr<TTRBasicFile> file;
    TSetRun run;
    int32_t setNo = 0;
    std::exception_ptr failure;
    QString unopened;  // why the file could not be opened again
    {
        TWaitCursor cursor;
        try {
            bool exists = false;
            QString refusal;
            const QString name = FileName();
            file = OpenTRFile(name, exists, refusal);
            // A file that can no longer be opened (gone, replaced, refused
            // by the file layer) computes nothing and says why, as its own
            // open would: told once the views are cleared, or (a run of the
            // wizard) raised, so that its result names it.
            if (!file && !name.isEmpty()) {
                unopened = TRFileFailureText(name, exists, refusal);
                if (AIsAutoMode)
                    throw Exception(unopened);
            }
            if (file) {
                if (file->SetsOnFile() <= 0)
                    throw Exception(SWvNoSets.arg(name));
                setNo = FCntnTRWave->TRDiagram()->SetNo();
                if (!file->ReadSetHeader(setNo))
                    throw Exception(SWvReadSetHeaderError.arg(name));
                // The set's limits shape this run only: the user's setup
                // stays as it is for the next set.
                run = SetRunOf(FSetup, *file, setNo);
                AStartSample = run.Start;
                startPreTrigger = file->PreTriggerSamples();
                if (!run.Refused.isEmpty())
                    throw ESetNotTransformable(run.Refused);
                if (!TWaveletHandler::MemoryGuard(TWaveletHandler::MemoryEstimateMB(
                        run.Setup, uint32_t(std::max(0, file->SampleRate())), run.Setup.Range))) {
                    FRefused = true;
                    AStartSample = FCntnTRWave->TRDiagram()->ViewOffset();  // the view stays
                    return true;
                }
            }
        } catch (...) {
            // the views are cleared before the failure is raised
            failure = std::current_exception();
        }
    }
    FRunning = true;
    // The start is spread over turns of the event loop: the views cleared
    // and painted, the samples read and converted, the wait window, each
    // in a turn of its own. ClearDiagrams paints in its turn, and a timer
    // that came due meanwhile runs only at the next one.
    const auto serve = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    Footer()->SetCaption(SWvFooter.arg(FSetup.strLong(), QCoreApplication::applicationName()));
    ClearDiagrams();
    serve();
    {
        TWaitCursor cursor;
        try {
            if (file && !failure) {
                const QString name = FileName();
                const int32_t start = run.Start, n = int32_t(run.Setup.Range);
                const uint32_t rate = uint32_t(std::max(0, file->SampleRate()));
                std::vector<double> values;
                {
                    std::vector<int16_t> raw(size_t(std::max(0, n)));
                    if (n <= 0 || file->BytesPerSample() != 2 || !file->SeekAndRead(setNo, start, n, raw.data()))
                        throw Exception(SWvReadDataError.arg(name));
                    const double off = file->VScaleOffset(), fac = file->VScaleFactor();
                    values.resize(raw.size());
                    for (size_t i = 0; i < raw.size(); ++i)
                        values[i] = (raw[i] + off) * fac;
                }
                serve();
                if (!AIsAutoMode) {
                    FFmWait = std::make_unique<TfmWait>(this);
                    FFmWait->Show(SWvWaitCaption, SWvInProgress.arg(FSetup.strLong()));
                }
                FTimeLeft = std::make_unique<TTimeLeft>();
                FTimeLeft->Reset();
                file.reset();  // the samples are in memory
                // its memory agreed above
                FCntnWavelet->Transform(values, rate, run.Setup, true);
                FCntnWavelet->SetHeaderNote(run.Notes.join(QStringLiteral(", ")));
                FTimeLeft.reset();
                values.clear();
                FCntnWavelet->SetupDiagram(run.Setup.Offset);
                FCntnWavelet->UpdateWavelet(FCntnWavelet->DisplayOptions());
                FCntnTRWave->TimeMarker()->SetResolution(FCntnWavelet->TimeMarker()->Resolution());
                FCntnTRWave->UpdateMarkerText();  // at the new table's rate
            }
        } catch (...) {
            failure = std::current_exception();
        }
        file.reset();
        FTimeLeft.reset();
        if (FFmWait) {
            if (FFmWait->Cancelled())
                result = false;
            FFmWait->Close();
            FFmWait.reset();
        }
        if (FCntnWavelet->TransformCancelled()) {
            result = false;
            // The user's own run shows what it computed (its header says
            // it was cancelled); an automatic run (the wizard) shows nothing
            // it did not finish.
            if (AIsAutoMode)
                FCntnWavelet->ClearWavelet();
        }
        FRunning = false;
        FIsNewData = true;
        FNewDataKeepsView = AIsAutoMode;
        if (FSetChangedWhileRunning) {
            // the samples were read from the set before the step
            FSetChangedWhileRunning = false;
            FCntnWavelet->ClearWavelet();
        }
    }
    // a step during the run: the window's times on the set shown now
    AStartSample += FCntnTRWave->TRDiagram()->PreTrigger() - startPreTrigger;
    SetWaveView(AStartSample, int32_t(FCntnWavelet->Range()));
    if (AIsAutoMode)
        RefreshViews();  // the image taken next must show them
    else
        WaveletChanged(nullptr);
    update();
    if (failure)
        std::rethrow_exception(failure);
    if (!unopened.isEmpty())
        ReportError(QStringLiteral("Error"), unopened);
    return result;
}

void TWvltChildPage::SetupTransform(bool AAutorun)
{
    TfmWaveletSetup dlg(this);
    const bool ok = dlg.Execute(FSetup);
    QCoreApplication::processEvents();
    if (!ok)
        return;
    {
        TAskedSettingsSave asked;   // the dialog's OK: a failed save is told
        SaveSettings();
    }
    if (AAutorun) {
        int32_t start = 0;
        RunTransformation(false, start);
        // (a run refused for its memory leaves the view as it was)
        if (!FRefused)
            SetWaveView(start, int32_t(FCntnWavelet->Range()));
    }
}

// ================================================================ comments

bool TWvltChildPage::EditComment(TDiagramContainer* AContainer)
{
    return AContainer && TfmDiaHeader::cExecute(AContainer, true);
}

bool TWvltChildPage::EditWTComment() { return EditComment(FCntnWavelet); }
bool TWvltChildPage::Edit2DTimeCmnt() { return EditComment(FCntnProjTime); }
bool TWvltChildPage::Edit2DFreqCmnt() { return EditComment(FCntnProjFreq); }
bool TWvltChildPage::Edit3DComment() { return EditComment(FCntnWave3D); }

// ================================================================ exports

bool TWvltChildPage::Export_to_Excel()
{
    // "Wavelet burst set 7": the transform, the file and the set it ran on
    const QString sheet = QStringLiteral("%1 %2 set %3")
                              .arg(FCntnWavelet->WvlHandler().Setup().strLong(), QFileInfo(FileName()).completeBaseName())
                              .arg(FCntnTRWave->TRDiagram()->SetNo());
    return FCntnWavelet->ExportExcel(sheet);
}

bool TWvltChildPage::Export_to_Text()
{
    int sep = GTextSeparator;
    if (!SelectOptionDialog(SWvExportText, SWvSeparatorPrompt,
                            {QStringLiteral("Semicolon ( ; )"), QStringLiteral("Tab")}, sep))
        return false;
    SetTextSeparatorIndex(sep);
    QFileDialog dlg(this, SWvSelectTarget, QFileInfo(FTextFileName).absolutePath(),
                    QStringLiteral("Text File (*.txt)"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(QFileInfo(FTextFileName).fileName());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    return ExportTextTo(dlg.selectedFiles().first(), GTextSeparator == 1 ? QChar('\t') : QChar(';'));
}

bool TWvltChildPage::ExportTextTo(const QString& FileName, QChar Separator)
{
    FTextFileName = FileName;
    QString reason;
    bool ok = false, stopped = false;
    {
        // written off the GUI thread behind a wait window whose Cancel
        // leaves no file (and the file that had the name as it was)
        TfmWait wait(this);
        wait.Show(SWvWaitCaption, SWvWritingText.arg(QFileInfo(FTextFileName).fileName()));
        wait.ProgressStatus(0, QString(), QString());
        RunWithWaitWindow(wait, [&](TWorkProgress& Progress) {
            ok = FCntnWavelet->ExportText(FileName, Separator, &reason, [&](double Done) {
                Progress.Report(int(100 * Done));
                stopped = Progress.Cancelled();
                return !stopped;
            });
        });
        wait.Close();
    }
    if (stopped)
        return false;
    if (ok)
        ShowInfo(SWvCreated.arg(FTextFileName));
    else
        ShowError(SWvCreateError.arg(FTextFileName) + (reason.isEmpty() ? QString() : QStringLiteral(":\n") + reason));
    return ok;
}
