/*
 * Keeps a TTRDiagram, its control panel, popup menu, info line, legend and an optional client
 * container in step. Set changes made through GotoSet, GotoPrevNextSet and the panel's OnSetChange
 * end in SetChanged, which redraws, hands the set number to the client and fires OnSetChange.
 * SetFile and GotoFileAndSet note the view before the file is replaced, put it back afterwards and
 * pass the name to the client. Client() leads from master to client, while on a client
 * FMasterClient leads back to the master. Assign and LoadFrom choose the set first, then apply
 * views and settings, then redraw.
 */
#include "trview/trcntn.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <new>

#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "storage/trbasfil.h"
#include "storage/trgenopn.h"
#include "trview/fmediset.h"
#include "trview/trctrpan.h"
#include "trview/trdiadefs.h"
#include "trview/trdiag.h"
#include "trview/trlangconst.h"

namespace {

// "%0.7g"
QString G7(double v)
{
    // Seven significant digits without trailing zeros: 12.5 gives "12.5" and 1234567.8 gives
    // "1234568".
    return QString::asprintf("%.7g", v);
}

}  // namespace

TTRDiagramContainer::TTRDiagramContainer(QWidget* AOwner) : TSingleWaveContainer(AOwner)
{
    // Called from this constructor because a base constructor would not reach overrides such as
    // CreateWaveDiagram. The cast below needs FWvDiagram to be filled; if it held another kind of
    // diagram, FTRDiagram would be null, which is why so many methods test it.
    CreateDiagram();
    FTRDiagram = qobject_cast<TTRDiagram*>(FWvDiagram);
    // A step made with the panel's buttons, or with the menu items that call the same click
    // methods, reaches the client and the outside through SetChanged.
    FTRDiaControlPanel->OnSetChange = [this] { SetChanged(); };
    FTRDiaControlPanel->SetCanPlayWave(TCustomWaveDiagram::HasWaveOut());
    OnDeleteClick = [this](TBasicControl*) { DeleteClick(); };
    EnableToolsOnEnter(true);
    InitPopupMenu();
    // Needs the menu items that InitPopupMenu has just made, since null items are skipped. It
    // enables all of them, so UpdateZoomItem has to follow to disable those that have no data or
    // no neighbouring set.
    SetCanChangeSet(true);
    UpdateZoomItem();
}

TTRDiagramContainer::~TTRDiagramContainer() = default;

TTRDiagramContainer* TTRDiagramContainer::Client() const
{
    // The status test is essential: on a client FMasterClient points back to the master. Without
    // the test, methods that pass a call on to Client(), such as UpdateControlUI, would send it
    // back and forth without end.
    return FMasterStatus == trmMaster ? qobject_cast<TTRDiagramContainer*>(FMasterClient.data()) : nullptr;
}

bool TTRDiagramContainer::DoHelp()
{
    ShowHelpKeyword(QStringLiteral("TRDiag_Overview"));
    return true;
}

TCustomWaveDiagram* TTRDiagramContainer::CreateWaveDiagram()
{
    return new TTRDiagram(this);
}

// The client starts on the master's file, set, time offset and invalid state, but with its own
// view. It cannot step through sets or play, because SetChanged on the master decides which set
// both of them show.
void TTRDiagramContainer::CreateClient()
{
    auto* c = new TTRDiagramContainer(this);
    FMasterClient = c;
    if (!FTRDiagram || !c->FTRDiagram)
        return;
    c->FTRDiagram->SetFileName(FTRDiagram->GetFileName());
    c->FTRDiagram->SetSetNo(FTRDiagram->SetNo());
    c->SetForceInvalid(ForceInvalid());
    c->SetCanChangeSet(false);
    c->FTRDiagram->SetTimeOffset(FTRDiagram->TimeOffset());
    c->FTRDiaControlPanel->SetCanPlayWave(false);
}

bool TTRDiagramContainer::CanChangeSet() const
{
    return FTRDiaControlPanel->CanChangeSet();
}

void TTRDiagramContainer::SetCanChangeSet(bool Value)
{
    // The panel keeps the flag and the menu items mirror it. Passing true enables the items
    // whatever the diagram holds; UpdateZoomItem narrows that down afterwards.
    FTRDiaControlPanel->SetCanChangeSet(Value);
    for (QAction* a : {FMitGotoSet, FMitNextSet, FMitPrevSet}) {
        if (a) {
            a->setVisible(Value);
            a->setEnabled(Value);
        }
    }
}

QString TTRDiagramContainer::FileName() const
{
    return FTRDiagram ? FTRDiagram->GetFileName() : QString();
}

void TTRDiagramContainer::SetFileName(const QString& Value)
{
    bool exists = false;
    QString refusal;
    // When opening fails the pointer is null, and it still goes to SetFile together with the
    // refusal text, so that the diagram changes to the new name in that case too.
    std::unique_ptr<TTRBasicFile> file = OpenTRFile(Value, exists, refusal);
    SetFile(std::move(file), Value, refusal);
}

// Takes ownership of AFile and moves it on to the diagram; without a diagram the file is freed on
// return.
void TTRDiagramContainer::SetFile(std::unique_ptr<TTRBasicFile> AFile, const QString& Value, const QString& ARefusal)
{
    if (!FTRDiagram)
        return;
    // Read before the file is replaced, because they describe the view of the old one. A range of
    // 0 means there was no view to keep, and the diagram's own choice then stands.
    const int32_t range = FTRDiagram->ViewRange();
    const int32_t offset = FTRDiagram->ViewOffset();
    FTRDiagram->SetFile(std::move(AFile), Value, ARefusal);
    // The zoom survives a new file, clamped to its set.
    if (range > 0) {
        FTRDiagram->SetViewRange(range);
        FTRDiagram->SetViewOffset(offset);
        FTRDiagram->RememberView();
    }
    // The client opens the file by name for itself, so the two diagrams never share one file
    // object and reading headers in one does not move the other.
    if (TTRDiagramContainer* c = Client())
        c->SetFileName(Value);
    DiagramChanged(false);
}

bool TTRDiagramContainer::ForceInvalid() const
{
    return FTRDiagram && FTRDiagram->ForceInvalid();
}

void TTRDiagramContainer::SetForceInvalid(bool Value)
{
    // The client is told only when the master's state really changes; an equal value ends here.
    if (!FTRDiagram || Value == FTRDiagram->ForceInvalid())
        return;
    FTRDiagram->SetForceInvalid(Value);
    if (TTRDiagramContainer* c = Client())
        c->SetForceInvalid(Value);
}

void TTRDiagramContainer::InitPopupMenu()
{
    // This method runs again on the same menu whenever UpdateControlUI is called, so anything
    // added here must cope with an item that already exists.
    TSingleWaveContainer::InitPopupMenu();
    AddCopyASCIIClipboard();
    AddOrRenameMenuItem(FMitNextSet, STRNextSetMenu, QStringLiteral("resbmptrNext256"), nullptr, true,
                        [this] { FTRDiaControlPanel->BtnNextSetClick(); });
    AddOrRenameMenuItem(FMitPrevSet, STRPrevSetMenu, QStringLiteral("resbmptrPrev256"), nullptr, false,
                        [this] { FTRDiaControlPanel->BtnPrevSetClick(); });
    AddOrRenameMenuItem(FMitGotoSet, STRGotoSetMenu, QString(), nullptr, false, [this] { GotoSetClick(); });
    AddOrRenameMenuItem(FMitInfo, QStringLiteral("&Information"), QString(), nullptr, true, [this] { InfoClick(); });
    AddDeleteMenu();
    // The master/client item stays last.
    TSingleWaveContainer::InitPopupMenu();
}

// The menu is gone through again and the panel sets its tool tips again, so both show the current
// texts; the client then does the same for its own.
void TTRDiagramContainer::UpdateControlUI()
{
    TSingleWaveContainer::UpdateControlUI();
    InitPopupMenu();
    FTRDiaControlPanel->UpdateControlUI();
    if (TTRDiagramContainer* c = Client())
        c->UpdateControlUI();
}

void TTRDiagramContainer::UpdateZoomItem()
{
    TSingleWaveContainer::UpdateZoomItem();
    const bool data = FTRDiagram && FTRDiagram->HasData();
    // The fixed scale may run from a millionth of full scale to 10 % above it: a full scale of 100
    // gives 0.0001 to 110. The lower end stays above zero because the bar's scale is logarithmic.
    // Without data the previous limits remain.
    if (data)
        SetFixScaleRange(FTRDiagram->FullScale() * 1e-6f, FTRDiagram->FullScale() * 1.1f);
    // The items are null until InitPopupMenu has made them. Stepping also depends on the panel,
    // which by default reports no neighbour when sets may not be changed, as on a client.
    if (FMitNextSet)
        FMitNextSet->setEnabled(data && FTRDiaControlPanel->IsNextSet());
    if (FMitPrevSet)
        FMitPrevSet->setEnabled(data && FTRDiaControlPanel->IsPrevSet());
    if (FMitGotoSet)
        FMitGotoSet->setEnabled(data);
    if (FMitInfo)
        FMitInfo->setEnabled(data);
}

void TTRDiagramContainer::UpdateLegend()
{
    // Only a master or a single container lists correlators; a client leaves its legend alone.
    if (FMasterStatus == trmClient || !FTRDiagram)
        return;
    TLegendControl* l = Legend();
    l->Clear();
    TCorrelatorList& list = FTRDiagram->Correlators();
    // Correlators count from 1. The legend was cleared above, so entry i belongs to correlator i,
    // and the style set below lands on the right line.
    const int32_t n = int32_t(list.Count());
    for (int32_t i = 1; i <= n; ++i) {
        const TGaussCorrelator* g = list.GetCorrelator(i);
        // The frequency is held in Hz and shown in kHz: 40000 becomes "f: 40 kHz". The two escaped
        // bytes are the micro sign in UTF-8, the encoding asprintf expects.
        l->AddLeft(QString::asprintf("f: %.8g kHz; s: %.1f \xC2\xB5s; sc: %.7g", g->CorrFreq() / 1000.0,
                                     double(g->SigmaMicSec()), double(g->ScaleFactor())),
                   nullptr);
        if (const TGraphStyle* s = FTRDiagram->GetCorrelatorStyle(i))
            l->SetGraphStyle(i, s);
    }
    l->setVisible(n > 0);
}

void TTRDiagramContainer::DiagramChanged(bool ForceRefresh)
{
    UpdateLegend();
    TSingleWaveContainer::DiagramChanged(ForceRefresh);
}

void TTRDiagramContainer::UpdateInfoText()
{
    if (!FTRDiagram)
        return;
    QString t;
    FTRDiagram->GetHeaderText(t);
    // The handler receives the header text and its result replaces it; the client's frame and the
    // filter are appended afterwards, so the handler does not see them.
    if (OnInfoTextCreate)
        t = OnInfoTextCreate(t);
    TTRBasicFile* f = FTRDiagram->File();
    TTRDiagramContainer* c = Client();
    if (c && f && c->FTRDiagram) {
        const TTRDiagram* cd = c->FTRDiagram;
        // The offset is shown relative to the trigger: a view from sample 1000 with 1024
        // pretrigger samples reads -24. The master's file can supply the pretrigger because both
        // diagrams show the same set.
        const QString offset = QString::number(cd->ViewOffset() - f->PreTriggerSamples());
        const QString range = QString::number(cd->ViewRange());
        const QString window = FFTWindowName(cd->WindowType());
        switch (cd->DisplayMode()) {
        case tmFFTLin:
            t += QLatin1Char(' ') + STRFrameFFTLin.arg(f->LinUnit(), window, offset, range);
            break;
        case tmFFTdB:
            t += QLatin1Char(' ') + STRFrameFFTdB.arg(window, offset, range);
            break;
        default:
            t += QStringLiteral("  ") + STRFrameSignal.arg(offset, range);
        }
    }
    // The limits are in Hz and shown in kHz. A low pass names only its upper limit and a high pass
    // only its lower one; a band pass from 100000 to 300000 Hz reads " BP 100-300 kHz".
    const double lo = FTRDiagram->FilterLoFreq() / 1000.0, hi = FTRDiagram->FilterHiFreq() / 1000.0;
    switch (FTRDiagram->FilterType()) {
    case dfLowPass:
        t += QStringLiteral(" LP %1 kHz").arg(G7(hi));
        break;
    case dfHighPass:
        t += QStringLiteral(" HP %1 kHz").arg(G7(lo));
        break;
    case dfBandPass:
        t += QStringLiteral(" BP %1-%2 kHz").arg(G7(lo), G7(hi));
        break;
    case dfBandReject:
        t += QStringLiteral(" BR %1-%2 kHz").arg(G7(lo), G7(hi));
        break;
    default:
        break;
    }
    HeaderInfo()->SetCaption(t);
}

void TTRDiagramContainer::GotoSet(int32_t ASetNo)
{
    if (!FTRDiagram)
        return;
    // Asking for the set already shown does nothing, and OnSetChange stays silent, unless the
    // diagram is waiting to be recalculated. Callers use this to refresh by passing the current
    // number.
    if (ASetNo != FTRDiagram->SetNo() || FTRDiagram->NeedsRecalc()) {
        FTRDiagram->SetSetNo(ASetNo);
        SetChanged();
    }
}

bool TTRDiagramContainer::GotoIndex(int32_t ATRIndex)
{
    TTRBasicFile* f = FTRDiagram ? FTRDiagram->File() : nullptr;
    if (!f)
        return false;
    int32_t lo = 0, hi = 0;
    f->GetTRAIRange(lo, hi);
    // Refused before the search, which would otherwise have to read through headers to find
    // nothing.
    if (ATRIndex < lo || ATRIndex > hi)
        return false;
    if (ATRIndex == FTRDiagram->GetTRIndex() && !FTRDiagram->NeedsRecalc())
        return true;
    int32_t setNo = 0;
    if (f->FindTRIndexSet(ATRIndex, setNo)) {
        GotoSet(setNo);
        return true;
    }
    // The search reads headers through the diagram's own file object. After a failed one the
    // header of the set still on display is read again, so that file and diagram agree.
    f->ReadSetHeader(FTRDiagram->SetNo());
    return false;
}

bool TTRDiagramContainer::GotoPrevNextSet(bool AFwd, int32_t ATimeout)
{
    if (!FTRDiagram)
        return false;
    QElapsedTimer timer;
    timer.start();
    const int32_t start = FTRDiagram->SetNo();
    FTRDiagram->RememberView();
    bool ok = false;
    // Without an assigned channel one step is enough. With channel 2 assigned and sets 5, 6 and 7
    // on channels 2, 1 and 2, a step forward from 5 ends on 7. The time is tested after a step, so
    // at least one is made; when it runs out, the diagram stays on the set reached, whatever its
    // channel, and the result is true.
    for (;;) {
        ok = AFwd ? FTRDiagram->GotoNextSet() : FTRDiagram->GotoPreviousSet();
        if (!ok || FAssignedChannel <= 0)
            break;
        if (FTRDiagram->GetChannel() == FAssignedChannel || timer.elapsed() > ATimeout)
            break;
    }
    // Running off the file undoes all steps of the loop, not only the last one.
    if (!ok)
        FTRDiagram->SetSetNo(start);
    // Called after a failed search as well, so the client and OnSetChange always see the set
    // finally shown.
    SetChanged();
    return ok;
}

// The common end of a set change. The client gets the number before it is redrawn, and through
// DiagramChanged rather than its own SetChanged, so only the master's OnSetChange fires, after
// both have been updated.
void TTRDiagramContainer::SetChanged()
{
    DiagramChanged(false);
    if (TTRDiagramContainer* c = Client()) {
        if (c->FTRDiagram)
            c->FTRDiagram->SetSetNo(FTRDiagram->SetNo());
        c->DiagramChanged(false);
    }
    if (OnSetChange)
        OnSetChange(this);
}

void TTRDiagramContainer::GotoFileAndSet(const QString& Value, int32_t ASetNo)
{
    if (!FTRDiagram)
        return;
    const int32_t range = FTRDiagram->ViewRange();
    const int32_t offset = FTRDiagram->ViewOffset();
    FTRDiagram->SetFileName(Value);
    FTRDiagram->SetSetNo(ASetNo);
    if (range > 0) {
        // Comes before the view calls, so that the old range and offset are applied to the set
        // just chosen.
        FTRDiagram->Reload();
        FTRDiagram->SetViewRange(range);
        FTRDiagram->SetViewOffset(offset);
        FTRDiagram->RememberView();
    }
    // Only the file is passed on here. SetChanged gives the client its set number, so the client
    // must have the new file before that call.
    if (TTRDiagramContainer* c = Client())
        c->SetFileName(Value);
    SetChanged();
}

bool TTRDiagramContainer::ResetFile()
{
    // The client is reset as well, but the result tells only about this container's own diagram.
    if (TTRDiagramContainer* c = Client())
        c->ResetFile();
    return FTRDiagram && FTRDiagram->ResetFile();
}

bool TTRDiagramContainer::EditSettings(int32_t AInfo)
{
    // The file header is read again before the dialog opens. A client leaves this, and the refresh
    // after OK, to its master.
    if (FMasterStatus != trmClient && FTRDiagram && FTRDiagram->File())
        FTRDiagram->File()->ReadFileHeader();
    const bool ok = TSingleWaveContainer::EditSettings(AInfo);
    // The number is the current one, so this acts only when the edited settings have left the
    // diagram in need of recalculation.
    if (ok && FTRDiagram && FMasterStatus != trmClient)
        GotoSet(FTRDiagram->SetNo());
    return ok;
}

void TTRDiagramContainer::GotoSetClick()
{
    // The set belongs to the master, so a client hands the click up to it.
    if (FMasterStatus == trmClient) {
        if (auto* m = qobject_cast<TTRDiagramContainer*>(FMasterClient.data()))
            m->GotoSetClick();
        return;
    }
    if (!FTRDiagram || !FTRDiagram->File())
        return;
    // The dialog reads headers while it searches: it gets a file object of
    // its own, so the diagram's stays on the set shown (and the step below
    // is not taken for one to where the diagram is already).
    bool exists = false;
    QString refusal;
    const QString name = FTRDiagram->GetFileName();
    std::unique_ptr<TTRBasicFile> own = OpenTRFile(name, exists, refusal);
    if (!own) {
        MessageBoxHelp(TRFileFailureText(name, exists, refusal), TMsgDlgType::mtError, mbOK, QString());
        return;
    }
    int32_t index = 0;
    if (TfmEditTRSetNo::cExecuteIndexOnly(own.get(), FTRDiagram->SetNo(), FTRDiagram->GetTRIndex(), index, this)) {
        int32_t setNo = 0;
        // The dialog returns an index, not a set number, so the set has to be looked up; when none
        // has that index, the display stays as it is.
        if (own->FindTRIndexSet(index, setNo))
            GotoSet(setNo);
    }
}

void TTRDiagramContainer::InfoClick()
{
    if (!FTRDiagram)
        return;
    QString t;
    FTRDiagram->GetInfoText(true, t);
    MessageBoxHelp(t, TMsgDlgType::mtInformation, mbOK, QString());
}

void TTRDiagramContainer::DeleteClick()
{
    if (MessageDlg(STRConfirmRemoveDiagram, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel) != mrYes)
        return;
    bool canClose = true;
    // The handler can refuse by setting canClose to false; without a handler the user's yes is
    // enough.
    if (OnCanClose)
        OnCanClose(this, canClose);
    // The click runs inside this container's own menu: it goes once the
    // handler has returned.
    if (canClose)
        deleteLater();
}

QStringList TTRDiagramContainer::ClipboardText()
{
    QStringList out;
    TTRBasicFile* f = FTRDiagram ? FTRDiagram->File() : nullptr;
    if (!f)
        return out;
    // Reused for each block, so every call that fills it must leave only its own lines there, or
    // earlier ones would appear twice.
    QStringList part;
    f->GetASCIIFileInfo(part);
    out += part;
    f->GetASCIISetInfo(FTRDiagram->SetNo(), part);
    out += part;
    QString axis;
    FTRDiagram->GetAmplitudeAxisText(axis);
    out += QStringLiteral("Data: ") + axis;
    // Only a client showing a spectrum supplies spectrum text; a master gives its samples whatever
    // its display mode.
    if (FMasterStatus == trmClient && FTRDiagram->DisplayMode() != tmSampledSignal)
        FTRDiagram->GetFFTText(part);
    else
        f->GetASCIISetData(FTRDiagram->SetNo(), part);
    out += part;
    return out;
}

void TTRDiagramContainer::DoCopyTxtClipbrd()
{
    if (!FTRDiagram || !FTRDiagram->File())
        return;
    // The lines of the whole set and the joined text exist in memory together, so a long set can
    // run out of it. If that happens while the text is being built, the clipboard keeps its old
    // content.
    try {
        const QStringList lines = ClipboardText();
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    } catch (const std::bad_alloc&) {
        MessageDlg(QStringLiteral("Not enough memory to copy data to clipboard."), TMsgDlgType::mtInformation, mbOK);
    }
}

void TTRDiagramContainer::ClientDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                                         bool& Accept)
{
    // A client passes drag events to its master, so dropping on either of the two has the same
    // effect.
    if (FMasterStatus == trmClient && FMasterClient)
        FMasterClient->ClientDragOver(Sender, Source, X, Y, State, Accept);
    else
        TSingleWaveContainer::ClientDragOver(Sender, Source, X, Y, State, Accept);
}

void TTRDiagramContainer::ClientDragDrop(QObject* Sender, QObject* Source, int X, int Y)
{
    if (FMasterStatus == trmClient && FMasterClient)
        FMasterClient->ClientDragDrop(Sender, Source, X, Y);
    else
        TSingleWaveContainer::ClientDragDrop(Sender, Source, X, Y);
}

namespace {

// View, display and amplitude settings of one diagram onto another.
void CopyDiagramSettings(const TTRDiagram& S, TTRDiagram& D)
{
    D.SetView(S.ViewOffset(), S.ViewRange());
    D.SetDisplayMode(S.DisplayMode());
    D.SetWindowType(S.WindowType());
    D.SetAutoScale(S.AutoScale());
    D.SetFixMax(S.FixMax());
    D.SetYUsLo(S.YUsLo());
    D.SetYUsHi(S.YUsHi());
    D.SetFFTMinSamples(S.FFTMinSamples());
    D.SetFFTMaxFreq(S.FFTMaxFreq());
    D.SetFilterType(S.FilterType());
    D.SetFilterLoFreq(S.FilterLoFreq());
    D.SetFilterHiFreq(S.FilterHiFreq());
    D.SetFilterSlope(S.FilterSlope());
    D.SetTimeOffset(S.TimeOffset());
}

}  // namespace

void TTRDiagramContainer::Assign(const TTRDiagramContainer& Source)
{
    TDiagramContainer::Assign(Source);
    FAssignedChannel = Source.FAssignedChannel;
    FExtended = Source.FExtended;
    // This container opens the file anew, so source and copy do not share a file object. The set
    // is chosen and loaded next, before the view is copied onto it.
    SetFileName(Source.FileName());
    if (!FTRDiagram || !Source.FTRDiagram)
        return;
    FTRDiagram->SetSetNo(Source.FTRDiagram->SetNo());
    FTRDiagram->Reload();
    CopyDiagramSettings(*Source.FTRDiagram, *FTRDiagram);
    FTRDiagram->Correlators().Assign(&Source.FTRDiagram->Correlators());
    FTRDiagram->RememberView();
    if (Source.FMasterStatus == trmMaster) {
        // The client is made only when the source has one and this container does not yet.
        if (!FMasterClient)
            CreateTRClient();
        TTRDiagramContainer* c = Client();
        TTRDiagramContainer* sc = Source.Client();
        if (c && sc && c->FTRDiagram && sc->FTRDiagram) {
            c->FTRDiagram->SetSetNo(Source.FTRDiagram->SetNo());
            c->FTRDiagram->Reload();
            CopyDiagramSettings(*sc->FTRDiagram, *c->FTRDiagram);
            c->SetDisplayMode(sc->FTRDiagram->DisplayMode());
            c->FTRDiagram->RememberView();
        }
    }
    // The number is already set, so this only has an effect when the diagram still needs
    // recalculation.
    GotoSet(Source.FTRDiagram->SetNo());
    DiagramChanged(false);
}

void TTRDiagramContainer::SaveTo(TTrDiaSetup& ASetup)
{
    if (!FTRDiagram)
        return;
    const TTRDiagram& d = *FTRDiagram;
    // Client fields are filled only when there is a client. FFT limits, window and filter are
    // stored once, taken from the master.
    ASetup.FHasClient = FMasterStatus == trmMaster && FMasterClient;
    ASetup.FMasterOffset = d.ViewOffset();
    ASetup.FMasterRange = d.ViewRange();
    ASetup.FMasterDisplay = d.DisplayMode();
    ASetup.FMasterWindow = d.WindowType();
    ASetup.FMasterSetNo = d.SetNo();
    ASetup.FFFTMinSamples = d.FFTMinSamples();
    ASetup.FFFTMaxFreq = d.FFTMaxFreq();
    ASetup.FFFTMinFreq = d.FFTMinFreq();
    // Stored in 16 bits, so only channels from 0 to 65535 come back unchanged.
    ASetup.FAssignedChannel = uint16_t(FAssignedChannel);
    ASetup.FMasterFixScale = !d.AutoScale();
    ASetup.FMasterFixMax = d.FixMax();
    if (TTRDiagramContainer* c = Client()) {
        const TTRDiagram& cd = *c->FTRDiagram;
        ASetup.FClientOffset = cd.ViewOffset();
        ASetup.FClientRange = cd.ViewRange();
        ASetup.FClientDisplay = cd.DisplayMode();
        ASetup.FClientFixScale = !cd.AutoScale();
        ASetup.FClientFixMax = cd.FixMax();
    }
    ASetup.FFilterFilter = d.FilterType();
    ASetup.FFilterLoFreq = d.FilterLoFreq();
    ASetup.FFilterHiFreq = d.FilterHiFreq();
    ASetup.FFilterSlope = d.FilterSlope();
    ASetup.Correlators().Assign(&FTRDiagram->Correlators());
}

bool TTRDiagramContainer::Save(TFile& AFile)
{
    TTrDiaSetup s;
    SaveTo(s);
    return s.Save(AFile);
}

void TTRDiagramContainer::LoadFrom(TTrDiaSetup& ASetup)
{
    if (!FTRDiagram)
        return;
    // The set comes first because the stored offset and range refer to it.
    GotoSet(ASetup.FMasterSetNo);
    TTRDiagram& d = *FTRDiagram;
    d.SetView(ASetup.FMasterOffset, ASetup.FMasterRange);
    SetDisplayMode(ASetup.FMasterDisplay);
    d.SetWindowType(ASetup.FMasterWindow);
    d.SetFFTMinSamples(ASetup.FFFTMinSamples);
    d.SetFFTMinFreq(ASetup.FFFTMinFreq);
    d.SetFFTMaxFreq(ASetup.FFFTMaxFreq);
    d.SetAutoScale(!ASetup.FMasterFixScale);
    d.SetFixMax(ASetup.FMasterFixMax);
    d.RememberView();
    FAssignedChannel = ASetup.FAssignedChannel;
    TTRDiagramContainer* c = nullptr;
    if (ASetup.FHasClient) {
        if (!FMasterClient)
            CreateTRClient();
        c = Client();
        if (c && c->FTRDiagram) {
            TTRDiagram& cd = *c->FTRDiagram;
            cd.SetView(ASetup.FClientOffset, ASetup.FClientRange);
            c->SetDisplayMode(ASetup.FClientDisplay);
            // The setup holds a single window type, so the client takes the master's.
            cd.SetWindowType(ASetup.FMasterWindow);
            cd.SetFFTMinSamples(ASetup.FFFTMinSamples);
            cd.SetAutoScale(!ASetup.FClientFixScale);
            cd.SetFixMax(ASetup.FClientFixMax);
            cd.RememberView();
        }
    }
    // Master and client share one filter; the second entry is null when the setup has no client.
    for (TTRDiagram* t : {FTRDiagram, c ? c->FTRDiagram : nullptr}) {
        if (!t)
            continue;
        t->SetFilterType(ASetup.FFilterFilter);
        t->SetFilterLoFreq(ASetup.FFilterLoFreq);
        t->SetFilterHiFreq(ASetup.FFilterHiFreq);
        t->SetFilterSlope(ASetup.FFilterSlope);
    }
    FTRDiagram->Correlators().Assign(&ASetup.Correlators());
    if (c)
        c->DiagramChanged(false);
    DiagramChanged(false);
}

bool TTRDiagramContainer::Load(TFile& AFile)
{
    TTrDiaSetup s;
    // A block that cannot be read leaves the container as it was, since nothing is applied until
    // it is complete.
    if (!s.Load(AFile))
        return false;
    LoadFrom(s);
    if (FTRDiagram) {
        GotoSet(s.FMasterSetNo);
        // The limits depend on the full scale of the set now shown, so they are worked out after
        // going to it.
        SetFixScaleRange(FTRDiagram->FullScale() * 1e-6f, FTRDiagram->FullScale() * 1.1f);
    }
    return true;
}
