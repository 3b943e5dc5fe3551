/*
 * Surrounds a waveform diagram with a control panel, fixed-scale bar, headers, popup menu and
 * wheel handling, and can put a second container beside it that shows part of the same data. User
 * actions end in DiagramChanged, which reloads the diagram, rewrites the captions and brings the
 * partner into line. Reload restores the remembered view, so code that sets a new view calls
 * RememberView first. In a pair, FMasterClient points from each container to the other and
 * FMasterStatus tells which side it is on: moving the master's bracket sets the client's view, and
 * a changed client view moves the bracket.
 */
#include "trview/wvcntn.h"

#include <QWheelEvent>
#include <cstdlib>

#include "base/ui/prompt.h"
#include "diagram/arrange.h"
#include "diagram/ctrlalign.h"
#include "diagram/diagbase.h"
#include "diagram/leglabel.h"
#include "trview/fmtrstng.h"
#include "trview/trctrpan.h"
#include "trview/trlangconst.h"
#include "trview/trwavdia.h"
#include "trview/wvmrkdia.h"

// ---------------------------------------------------------------- TCustomWaveContainer

TCustomWaveContainer::TCustomWaveContainer(QWidget* AOwner) : TDiagramContainer(AOwner)
{
    FTRDiaControlPanel = new TTRDiaControlPanel(this);
    FTRDiaControlPanel->setObjectName(QStringLiteral("TRDiaControlPanel"));
    SetWidgetAlign(FTRDiaControlPanel, alTop);
    FTRDiaControlPanel->hide();
    // The container paints no background of its own.
    FTRDiaControlPanel->setAutoFillBackground(true);
    FTRDiaControlPanel->SetCanChangeSet(false);
    FTRDiaControlPanel->OnChange = [this] { PanelChanged(); };
    // Bands are placed in the children's order: the info line comes just
    // below the panel.
    FTRDiaControlPanel->stackUnder(HeaderInfo());

    FArranger = new TArranger(this);
    FArranger->setObjectName(QStringLiteral("Arranger"));
    SetWidgetAlign(FArranger, alClient);
    FArranger->SetOrder(aoFixCols);
    FArranger->setEnabled(true);

    // The arranger holds this sub-container as its first client and a second wave container as the
    // other, so the diagram and its scale bar move together when the area is divided.
    FTRSubContainer = new TControlContainer(FArranger);
    FTRSubContainer->setObjectName(QStringLiteral("TRSubContainer"));
    SetWidgetAlign(FTRSubContainer, alClient);
    FTRSubContainer->SetBorderStyle(bsNone);
    FArranger->SetNoOfClients(1);

    FTRDiaFixScalePanel = new TTRDiaFixScalePanel(FTRSubContainer);
    FTRDiaFixScalePanel->setObjectName(QStringLiteral("TRDiaFixScalePanel"));
    SetWidgetAlign(FTRDiaFixScalePanel, alRight);
    FTRDiaFixScalePanel->OnChange = [this] { PanelChanged(); };
}

TCustomWaveContainer::~TCustomWaveContainer() = default;

// Relies on the virtual CreateWaveDiagram and SetDiagram, so it has to be called from the
// constructor of the concrete class, not from this one. FWvDiagram is filled in by SetDiagram,
// which is why the panels are connected after it.
void TCustomWaveContainer::CreateDiagram()
{
    TCustomWaveDiagram* d = CreateWaveDiagram();
    SetDiagram(d);
    FTRDiaControlPanel->SetTRDiagram(FWvDiagram);
    FTRDiaFixScalePanel->SetTRDiagram(FWvDiagram);
}

void TCustomWaveContainer::PanelChanged()
{
    // DiagramChanged leads to Reload, which restores the remembered view; without this call the
    // view chosen in the panel would be lost.
    if (FWvDiagram)
        FWvDiagram->RememberView();
    DiagramChanged(false);
}

// Takes any control, but only a wave diagram is moved into the sub-container and kept in
// FWvDiagram. For another type, or null, the base class call is all that happens and FWvDiagram
// keeps its value.
void TCustomWaveContainer::SetDiagram(TBasicControl* AValue)
{
    TDiagramContainer::SetDiagram(AValue);
    auto* d = qobject_cast<TCustomWaveDiagram*>(AValue);
    if (!d)
        return;
    // The diagram lies in the sub-container, beside the fixed-scale bar.
    d->setParent(FTRSubContainer);
    SetWidgetAlign(d, alClient);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    d->show();
    FWvDiagram = d;
    d->SetAutoScale(true);
    d->setEnabled(true);
    d->MouseZoom = true;
    FTRSubContainer->AlignControls();
}

void TCustomWaveContainer::ToggleAutoScale()
{
    if (!FWvDiagram)
        return;
    FWvDiagram->SetAutoScale(!FWvDiagram->AutoScale());
    DiagramChanged(false);
}

void TCustomWaveContainer::InitPopupMenu()
{
    CreatePopupMenu();
    AddZoomMenu();
    AddUndoMouseZoomMenu();
    AddCopyBitmapClipboard();
    AddOrRenameMenuItem(FMitToolBar, STRShowToolbarMenu, QString(), nullptr, true, [this] {
        if (ToolsVisible())
            HideTools();
        else
            ShowTools();
    });
    FMitToolBar->setCheckable(true);
    AddOrRenameMenuItem(FMitAutoScale, STRAutoScaleMenu, QString(), nullptr, false, [this] { ToggleAutoScale(); });
    FMitAutoScale->setCheckable(true);
    AddOrRenameMenuItem(FMitSampleMarks, STRSampleMarksMenu, QStringLiteral("resbmpTRSampleMarks"), nullptr, false,
                        [this] {
                            if (!FWvDiagram)
                                return;
                            FWvDiagram->SetSampleMarks(!FWvDiagram->SampleMarks());
                            DiagramChanged(false);
                        });
    FMitSampleMarks->setCheckable(true);
    // The menu can be set up more than once. The click handler and the initial disabled state
    // belong to the first time only, so a later run does not undo what UpdateZoomItem has set.
    const bool created = !FMitProperties;
    AddPropertiesMenu();
    if (created) {
        OnPropertiesClick = [this](TBasicControl*) { EditProperties(0); };
        FMitProperties->setEnabled(false);
    }
}

void TCustomWaveContainer::SetFixScaleRange(float AMin, float AMax)
{
    FTRDiaFixScalePanel->SetFixScaleRange(AMin, AMax);
}

bool TCustomWaveContainer::Save(TFile&)
{
    return false;
}

bool TCustomWaveContainer::Load(TFile&)
{
    return false;
}

// Derives the visibility and check marks of the tools and menu items from the state of the
// diagram, so it can be called at any time, even before a diagram exists. The menu items may also
// still be null. Both containers are aligned last, because hiding or showing a panel changes the
// space left for the diagram.
void TCustomWaveContainer::UpdateZoomItem()
{
    TDiagramContainer::UpdateZoomItem();
    const bool tools = ToolsVisible();
    FTRDiaControlPanel->UpdateItems();
    FTRDiaControlPanel->UpdateScroller();
    FTRDiaControlPanel->setVisible(tools);
    FTRDiaFixScalePanel->UpdateScroller();
    // The bar sets a fixed scale, so it is of use only while auto scaling is off.
    FTRDiaFixScalePanel->setVisible(tools && FWvDiagram && !FWvDiagram->AutoScale());
    if (FMitToolBar)
        FMitToolBar->setChecked(tools);
    if (FMitAutoScale)
        FMitAutoScale->setChecked(FWvDiagram && FWvDiagram->AutoScale());
    if (FMitSampleMarks) {
        FMitSampleMarks->setVisible(FWvDiagram && FWvDiagram->DisplayMode() == tmSampledSignal);
        FMitSampleMarks->setChecked(FWvDiagram && FWvDiagram->SampleMarks());
    }
    if (FMitProperties)
        FMitProperties->setEnabled(FWvDiagram && FWvDiagram->HasData() && !FWvDiagram->ForceInvalid());
    FTRSubContainer->AlignControls();
    AlignControls();
}

void TCustomWaveContainer::ShowTools()
{
    // The base class switches the state first, so that ToolsChanged reads the new value from
    // ToolsVisible.
    TDiagramContainer::ShowTools();
    ToolsChanged();
}

void TCustomWaveContainer::HideTools()
{
    TDiagramContainer::HideTools();
    ToolsChanged();
}

void TCustomWaveContainer::ToolsChanged()
{
    DiagramChanged(false);
    UpdateZoomItem();
    // The keyboard focus goes to the panel only when it is really on screen and accepts focus.
    if (ToolsVisible() && FTRDiaControlPanel->isVisible() && FTRDiaControlPanel->focusPolicy() != Qt::NoFocus)
        FTRDiaControlPanel->setFocus();
}

void TCustomWaveContainer::showEvent(QShowEvent* e)
{
    TDiagramContainer::showEvent(e);
    // Only the first showing needs this; later updates come from DiagramChanged and ToolsChanged.
    if (!FShownOnce) {
        FShownOnce = true;
        UpdateZoomItem();
    }
}

// ---------------------------------------------------------------- TSingleWaveContainer

TSingleWaveContainer::TSingleWaveContainer(QWidget* AOwner) : TCustomWaveContainer(AOwner)
{
    HeaderInfo()->SetCaption(QString());
    HeaderInfo()->show();
    HeaderLeft()->SetCaption(QString());
    HeaderLeft()->show();
    // The bottom header belongs under the diagram, not under the client.
    HeaderBot()->setParent(FTRSubContainer);
    SetWidgetAlign(HeaderBot(), alBottom);
    HeaderBot()->show();
    EnableToolsOnEnter(true);
}

TSingleWaveContainer::~TSingleWaveContainer()
{
    // The client goes first: its diagram may paint with our post painter.
    if (FMasterStatus == trmMaster && FMasterClient)
        delete FMasterClient.data();
    // A client holds the same painter pointer as its master, so only the container that is not a
    // client may delete it; otherwise it would be freed twice.
    if (FMasterStatus != trmClient)
        delete FPostPainter;
    FPostPainter = nullptr;
}

bool TSingleWaveContainer::CanChangeMode() const
{
    return FTRDiaControlPanel->CanChangeMode();
}

void TSingleWaveContainer::SetCanChangeMode(bool Value)
{
    FTRDiaControlPanel->SetCanChangeMode(Value);
}

void TSingleWaveContainer::SetDiagram(TBasicControl* AValue)
{
    TCustomWaveContainer::SetDiagram(AValue);
    auto* d = qobject_cast<TWaveMarkerDiagram*>(AValue);
    if (!d)
        return;
    FTRDiagram = d;
    // A moved bracket is passed on to the client. The handler can stay installed without a client,
    // since ClientFollowsBracket returns unless this container is a master.
    d->Marker().OnChanged = [this](TMarkerBasic*) { ClientFollowsBracket(); };
    // A mouse zoom changes the view inside the diagram, so it is remembered before DiagramChanged
    // reloads it.
    d->OnZoom = [this](TBasicControl*) {
        if (FTRDiagram)
            FTRDiagram->RememberView();
        DiagramChanged(false);
    };
    // The container's wheel rules apply over the diagram too.
    d->installEventFilter(this);
}

// The first call appends the master/client item. Further calls, made after a descendant has added
// its own items, move it back to the end.
void TSingleWaveContainer::InitPopupMenu()
{
    TCustomWaveContainer::InitPopupMenu();
    if (!FMitMaster) {
        AddMenuDelimiter();
        AddOrRenameMenuItem(FMitMaster, STRCreateClient, QString(), nullptr, false, [this] { MasterClientClick(); });
    } else {
        // Behind everything a descendant added, with its separator.
        QMenu* m = PopupMenu();
        const QList<QAction*> items = m->actions();
        const qsizetype at = items.indexOf(FMitMaster);
        if (at >= 0 && at != items.size() - 1) {
            // The separator moves along only if it stands directly before the item: A, separator,
            // item, B becomes A, B, separator, item. removeAction merely detaches the actions, so
            // they can be added again.
            QAction* sep = at > 0 && items[at - 1]->isSeparator() ? items[at - 1] : nullptr;
            if (sep)
                m->removeAction(sep);
            m->removeAction(FMitMaster);
            if (sep)
                m->addAction(sep);
            m->addAction(FMitMaster);
        }
    }
    UpdateMasterItem();
}

void TSingleWaveContainer::UpdateMasterItem()
{
    if (!FMitMaster)
        return;
    FMitMaster->setText(FMasterStatus == trmAlone ? STRCreateClient : STRRemoveClient);
    FMitMaster->setVisible(FMCEnabled);
}

// One menu item serves both directions. On a client FMasterClient is the master, and the removal
// is left to it because it owns the arranger and the bracket.
void TSingleWaveContainer::MasterClientClick()
{
    switch (FMasterStatus) {
    case trmAlone:
        CreateTRClient();
        break;
    case trmMaster:
        DestroyTRClient();
        break;
    case trmClient:
        if (FMasterClient)
            FMasterClient->DestroyTRClient();
        else
            MessageDlg(QStringLiteral("Master not defined."), TMsgDlgType::mtError, mbOK);
        break;
    default:
        MessageDlg(QStringLiteral("TR-Status not defined."), TMsgDlgType::mtError, mbOK);
    }
}

void TSingleWaveContainer::SetMasterStatus(TTRMasterStatus Value)
{
    FMasterStatus = Value;
    UpdateMasterItem();
}

void TSingleWaveContainer::SetMCEnabled(bool Value)
{
    FMCEnabled = Value;
    UpdateMasterItem();
    if (FMasterStatus == trmMaster && FMasterClient)
        FMasterClient->SetMCEnabled(Value);
}

TTRDisplayMode TSingleWaveContainer::DisplayMode() const
{
    return FWvDiagram ? FWvDiagram->DisplayMode() : tmSampledSignal;
}

void TSingleWaveContainer::SetDisplayMode(TTRDisplayMode Value)
{
    FTRDiaControlPanel->SetDisplayMode(Value);
    if (FWvDiagram)
        FWvDiagram->SetDisplayMode(Value);
}

// Null is ignored, so an installed painter cannot be taken away here. The diagram's hook captures
// the painter itself and not this container. A master hands the same pointer to its client, and
// CreateTRClient does so for a client made later.
void TSingleWaveContainer::SetPostPainter(TPainter2D* Value)
{
    if (!Value)
        return;
    FPostPainter = Value;
    if (auto* d = qobject_cast<TCombiDiagram2D*>(FWvDiagram))
        d->OnAfterLayers = [Value](TBasicControl* Sender) { Value->PostPaint(Sender); };
    if (FMasterStatus == trmMaster && FMasterClient)
        FMasterClient->SetPostPainter(Value);
}

// Describes the client's view for the master's info line; empty unless this is a master with a
// client diagram. The offset is counted from AOffsetBase: a view starting at sample 5000 with a
// base of 1000 is shown as 4000.
QString TSingleWaveContainer::ClientFrameText(int32_t AOffsetBase) const
{
    TSingleWaveContainer* c = FMasterClient;
    if (FMasterStatus != trmMaster || !c || !c->FWvDiagram)
        return QString();
    const TCustomWaveDiagram* cd = c->FWvDiagram;
    const QString offset = QString::number(cd->ViewOffset() - AOffsetBase);
    const QString range = QString::number(cd->ViewRange());
    switch (cd->DisplayMode()) {
    case tmFFTLin:
        return STRFrameFFTLin.arg(cd->LinUnit(), FFTWindowName(cd->WindowType()), offset, range);
    case tmFFTdB:
        return STRFrameFFTdB.arg(FFTWindowName(cd->WindowType()), offset, range);
    default:
        return STRFrameSignal.arg(offset, range);
    }
}

void TSingleWaveContainer::UpdateInfoText()
{
    if (!FWvDiagram)
        return;
    QString t;
    FWvDiagram->GetHeaderText(t);
    // A handler replaces the whole text, and the client's frame is then not appended; it can get
    // that part from ClientFrameText.
    if (OnInfoTextCreate)
        t = OnInfoTextCreate(t);
    else if (FMasterStatus == trmMaster && FMasterClient)
        t += QLatin1Char(' ') + ClientFrameText(0);
    HeaderInfo()->SetCaption(t);
}

// The common end of each change. It does nothing unless the diagram is a TWaveDiagram.
// ForceRefresh repaints at once instead of waiting for the event loop, which keeps the picture in
// step while a bracket is dragged.
void TSingleWaveContainer::DiagramChanged(bool ForceRefresh)
{
    auto* d = qobject_cast<TWaveDiagram*>(FWvDiagram);
    if (!d)
        return;
    // Reload comes first, because the texts and the marker position below are taken from the view
    // it restores.
    d->Reload();
    UpdateInfoText();
    QString t;
    d->GetAmplitudeAxisText(t);
    HeaderLeft()->SetCaption(t);
    d->GetXAxisText(t);
    HeaderBot()->SetCaption(t);
    d->ModifyAndInvalidate();

    TSingleWaveContainer* partner = FMasterClient;
    // Client side: the master's bracket is set to this view and gets the same range limits, so it
    // cannot ask for a range the client would refuse. The master's info line quotes this view and
    // is rewritten too.
    if (FMasterStatus == trmClient && partner && partner->FTRDiagram) {
        TTRMarker& m = partner->FTRDiagram->Marker();
        m.SetPosition(d->Samples(), d->ViewOffset(), d->ViewRange());
        m.SetMinMaxRange(d->MinRange(), d->MaxRange());
        partner->UpdateInfoText();
    }
    if (FMasterStatus == trmMaster && FTRDiagram) {
        // The bracket marks a range of samples, which has no meaning on the frequency axis of a
        // spectrum, so it is shown and enabled for the signal only.
        const bool signal = d->DisplayMode() == tmSampledSignal;
        FTRDiagram->Marker().SetVisible(signal);
        FTRDiagram->Marker().SetEnabled(signal);
        if (partner && partner->FWvDiagram) {
            TCustomWaveDiagram* cd = partner->FWvDiagram;
            // These settings are common to the pair and follow the master. The client's view and
            // display mode remain its own.
            cd->SetWindowType(d->WindowType());
            cd->SetFFTMinSamples(d->FFTMinSamples());
            cd->SetTimeOffset(d->TimeOffset());
            cd->ModifyAndInvalidate();
            // isVisibleTo tells whether the header would show once this container is visible, so
            // the copy is right even while the master is still hidden.
            partner->HeaderLeft()->setVisible(HeaderLeft()->isVisibleTo(this));
            partner->HeaderBot()->setVisible(HeaderBot()->isVisibleTo(this));
        }
    }
    if (ForceRefresh)
        repaint();
    if (OnChange)
        OnChange(this);
    UpdateZoomItem();
}

void TSingleWaveContainer::UpdateZoomItem()
{
    TCustomWaveContainer::UpdateZoomItem();
    // The zoom item is offered only to a container placed directly in an arranger, so it is hidden
    // again after the base class has updated it.
    if (MitZoom() && !qobject_cast<TArranger*>(parentWidget()))
        MitZoom()->setVisible(false);
}

// Carries the bracket's offset and range over to the client. The view is remembered before the
// client's DiagramChanged, whose Reload would otherwise bring the old one back. The zoom history
// is cleared because its entries belong to views from before the move.
void TSingleWaveContainer::ClientFollowsBracket()
{
    TSingleWaveContainer* c = FMasterClient;
    if (FMasterStatus != trmMaster || !c || !c->FTRDiagram || !FTRDiagram)
        return;
    const TTRMarker& m = FTRDiagram->Marker();
    c->FTRDiagram->SetView(m.Offset(), m.Range());
    c->FTRDiagram->ClearZoomHistory();
    c->FTRDiagram->RememberView();
    c->DiagramChanged(true);
    FTRDiagram->ModifyAndInvalidate();
}

// Builds the second container, copies the master's settings and only then links the two. Until its
// status is trmClient the new container acts as a lone one, so the updates made during the setup
// do not move the master's bracket.
void TSingleWaveContainer::CreateTRClient()
{
    if (FMasterClient) {
        MessageDlg(QStringLiteral("Client already defined."), TMsgDlgType::mtError, mbOK);
        return;
    }
    CreateClient();
    // CreateClient returns nothing but stores its result in FMasterClient, which stays null if a
    // descendant creates none.
    TSingleWaveContainer* c = FMasterClient;
    if (!c)
        return;
    c->setParent(FArranger);
    FArranger->SetNoOfClients(2);
    c->show();
    if (c->FWvDiagram)
        c->FWvDiagram->SetShowID(true);
    c->SetDisplayMode(tmFFTLin);
    if (ToolsVisible())
        c->ShowTools();
    else
        c->HideTools();

    auto* md = qobject_cast<TWaveDiagram*>(FWvDiagram);
    auto* cd = qobject_cast<TWaveDiagram*>(c->FWvDiagram);
    if (md && cd) {
        cd->SetWindowType(md->WindowType());
        cd->SetFFTMinSamples(md->FFTMinSamples());
        cd->SetFFTMaxFreq(md->FFTMaxFreq());
        cd->Reload();
        // The client starts with the middle half of the master's view: a view of 8000 samples from
        // 1000 on gives 4000 samples from 3000 on. Reload runs before this because it recomputes
        // the range limit and restores the older view.
        cd->SetView(md->ViewOffset() + md->ViewRange() / 4, md->ViewRange() / 2);
        cd->RememberView();
        cd->SetFilterType(md->FilterType());
        cd->SetFilterLoFreq(md->FilterLoFreq());
        cd->SetFilterHiFreq(md->FilterHiFreq());
        cd->SetFilterSlope(md->FilterSlope());
    }
    c->SetMCEnabled(FMCEnabled);
    // From here on the client's DiagramChanged updates the master's bracket, and its destructor
    // leaves the shared painter alone.
    c->FMasterStatus = trmClient;
    c->FMasterClient = this;
    c->UpdateMasterItem();
    c->SetEnableDelete(false);
    c->SetBorderStyle(bsNone);
    c->HeaderLeft()->setVisible(HeaderLeft()->isVisibleTo(this));
    c->HeaderBot()->setVisible(HeaderBot()->isVisibleTo(this));
    c->HeaderTop()->hide();
    c->HeaderInfo()->hide();
    if (c->MitZoom())
        c->MitZoom()->setVisible(false);
    if (c->FMitToolBar)
        c->FMitToolBar->setVisible(false);
    // The client's tools follow those of the master through ToolsChanged, so they must not appear
    // on their own when the mouse enters.
    c->EnableToolsOnEnter(false);
    if (FPostPainter)
        c->SetPostPainter(FPostPainter);

    SetMasterStatus(trmMaster);
    if (FTRDiagram) {
        FTRDiagram->Marker().SetVisible(true);
        FTRDiagram->Marker().SetEnabled(true);
    }
    // The client goes first: it places the bracket on its view, and the master then draws and
    // describes the finished state.
    c->DiagramChanged(false);
    FArranger->AlignClients();
    DiagramChanged(false);
}

void TSingleWaveContainer::DestroyTRClient()
{
    if (FMasterStatus != trmMaster) {
        MessageDlg(QStringLiteral("TR-Status not Master."), TMsgDlgType::mtError, mbOK);
        return;
    }
    if (!FMasterClient) {
        MessageDlg(QStringLiteral("Client not defined."), TMsgDlgType::mtError, mbOK);
        return;
    }
    TSingleWaveContainer* c = FMasterClient;
    // Cleared before the rest, so that the DiagramChanged below no longer reaches the container
    // being removed.
    FMasterClient = nullptr;
    // Hidden and out of the arranger at once; freed when control returns to
    // the event loop (the click may come from the client's own menu).
    c->hide();
    c->setParent(nullptr);
    // The removed container keeps the status trmClient, so its destructor does not delete the
    // painter that this one still uses.
    c->deleteLater();
    FArranger->SetNoOfClients(1);
    SetMasterStatus(trmAlone);
    if (FTRDiagram) {
        FTRDiagram->Marker().SetVisible(false);
        FTRDiagram->Marker().SetEnabled(false);
    }
    FArranger->AlignClients();
    DiagramChanged(false);
}

void TSingleWaveContainer::ToolsChanged()
{
    // The client is switched before the master does its own update. Comparing the states first
    // avoids a needless switch when they already agree.
    if (FMasterStatus == trmMaster && FMasterClient && FMasterClient->ToolsVisible() != ToolsVisible()) {
        if (ToolsVisible())
            FMasterClient->ShowTools();
        else
            FMasterClient->HideTools();
    }
    TCustomWaveContainer::ToolsChanged();
}

// The dialog edits both diagrams of a pair at once. A client therefore passes the call to its
// master, so the dialog always has the master as the first diagram and the client as the second.
bool TSingleWaveContainer::EditSettings(int32_t AInfo)
{
    if (FMasterStatus == trmClient)
        return FMasterClient ? FMasterClient->EditSettings(AInfo) : false;
    TSingleWaveContainer* c = FMasterStatus == trmMaster ? FMasterClient.data() : nullptr;
    TfmEditTRSettings dlg(this);
    const bool ok = dlg.Execute(FWvDiagram, c ? c->FWvDiagram : nullptr, FExtended);
    if (ok) {
        // Both views are remembered before their DiagramChanged, so that the values from the
        // dialog survive the reload. Nothing is touched when the dialog is cancelled.
        if (c && c->FWvDiagram) {
            c->FWvDiagram->RememberView();
            c->DiagramChanged(true);
        }
        if (FWvDiagram)
            FWvDiagram->RememberView();
        DiagramChanged(true);
    }
    return ok;
}

// Ctrl zooms out, Shift scrolls by half a view and anything else by a twentieth: with 2000 samples
// in view, 1000 or 100 samples. The modifiers are compared for equality, so Ctrl and Shift
// together count as a plain turn.
void TSingleWaveContainer::DoMouseWheelDown(Qt::KeyboardModifiers Modifiers)
{
    if (!FWvDiagram)
        return;
    if (Modifiers == Qt::ControlModifier)
        FWvDiagram->ZoomView(1.25f);
    else if (Modifiers == Qt::ShiftModifier)
        FWvDiagram->ScrollView(0.5f);
    else
        FWvDiagram->ScrollView(0.05f);
    DiagramChanged(false);
}

void TSingleWaveContainer::DoMouseWheelUp(Qt::KeyboardModifiers Modifiers)
{
    if (!FWvDiagram)
        return;
    // 0.8 is the inverse of the 1.25 used downwards, so one notch each way leads from 1000 samples
    // to 1250 and back to 1000, apart from rounding and limits.
    if (Modifiers == Qt::ControlModifier)
        FWvDiagram->ZoomView(0.8f);
    else if (Modifiers == Qt::ShiftModifier)
        FWvDiagram->ScrollView(-0.5f);
    else
        FWvDiagram->ScrollView(-0.05f);
    DiagramChanged(false);
}

void TSingleWaveContainer::wheelEvent(QWheelEvent* e)
{
    // 120 units make a notch; smaller touch-pad steps are summed.
    FWheelDelta += e->angleDelta().y();
    // A keypad flag would spoil the exact comparison with Ctrl or Shift in the handlers.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    while (std::abs(FWheelDelta) >= 120) {
        const bool down = FWheelDelta < 0;
        // The remainder is kept for the next event: two steps of -70 add up to -140, which gives
        // one notch down and leaves -20.
        FWheelDelta += down ? 120 : -120;
        if (down)
            DoMouseWheelDown(mods);
        else
            DoMouseWheelUp(mods);
    }
    e->accept();
}

bool TSingleWaveContainer::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Wheel && watched == FWvDiagram) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        // Returning true keeps the event from the diagram, which might otherwise handle the same
        // turn a second time.
        return true;
    }
    return TCustomWaveContainer::eventFilter(watched, e);
}

// ---------------------------------------------------------------- TWaveContainer

TWaveContainer::TWaveContainer(QWidget* AOwner) : TSingleWaveContainer(AOwner)
{
    // Creation calls virtual methods, and those reach this class's versions only from its own
    // constructor on. The diagram comes first, because the update at the end reads its state.
    CreateDiagram();
    InitPopupMenu();
    UpdateZoomItem();
}

TCustomWaveDiagram* TWaveContainer::CreateWaveDiagram()
{
    return new TTRWaveDiagram(this);
}

void TWaveContainer::SetDiagram(TBasicControl* AValue)
{
    TSingleWaveContainer::SetDiagram(AValue);
    if (auto* d = qobject_cast<TTRWaveDiagram*>(AValue))
        FTRWDiagram = d;
}

// Gives the new container its own copy of the samples, read from the start of the set and not just
// from the view. The rate and pre-trigger go with them, so both time axes agree. Without a known
// sample rate the client starts empty.
void TWaveContainer::CreateClient()
{
    auto* c = new TWaveContainer(this);
    FMasterClient = c;
    if (FTRWDiagram && FTRWDiagram->SampleRate() > 0) {
        std::vector<float> data(size_t(FTRWDiagram->Samples()));
        FTRWDiagram->ReadData(data.data(), 0, FTRWDiagram->Samples());
        c->SetDataPreTrigger(data.data(), FTRWDiagram->Samples(), FTRWDiagram->SampleRate(),
                             FTRWDiagram->PreTrigger());
    }
}

void TWaveContainer::SetData(const float* AData, int32_t ASamples, int32_t ASampleRate)
{
    SetDataPreTrigger(AData, ASamples, ASampleRate, 0);
}

// Stores the samples here and passes them on to a client, so a pair never shows different sets.
// The client finishes its own DiagramChanged first and thereby places the bracket before the
// master is redrawn.
void TWaveContainer::SetDataPreTrigger(const float* AData, int32_t ASamples, int32_t ASampleRate, int32_t APreTrigger)
{
    if (!FTRWDiagram)
        return;
    FTRWDiagram->SetDataPreTrigger(AData, ASamples, ASampleRate, APreTrigger);
    // The cast relies on CreateClient, which makes the client a TWaveContainer; a descendant that
    // overrides it has to keep to that type.
    if (FMasterStatus == trmMaster && FMasterClient)
        static_cast<TWaveContainer*>(FMasterClient.data())->SetDataPreTrigger(AData, ASamples, ASampleRate,
                                                                             APreTrigger);
    DiagramChanged(false);
}
