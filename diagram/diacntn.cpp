/*
 * Builds the frame around one diagram and runs what its parts share: macro texts, the popup entry
 * that undoes a mouse zoom, and dragging of whole containers. The constructor creates the bands,
 * all wired to the one evaluator owned here, and SetDiagram puts the diagram between them.
 * InvalidateMacroLabels collects the controls with hot macros and InvalidateHotMacroLabels works
 * from that list, so the first has to run again after texts change. In a drag the source keeps the
 * operation in FDragOperation, where the target reads it to accept the drop and choose the
 * arranger call.
 */
#include "diagram/diacntn.h"

#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include "diagram/arrange.h"
#include "diagram/diagram2d.h"
#include "diagram/fieldev.h"
#include "diagram/fmbmpclp.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"

const char* const TDiagramContainer::DragMimeType = "application/x-torvik-diagram-container";

namespace {

TLabelLegend* MakeLabel(TDiagramContainer* Owner, const char* Name, TAlign Align, TFieldEvaluator* Ev)
{
    auto* l = new TLabelLegend(Owner);
    l->setObjectName(QLatin1String(Name));
    l->SetCaption(QString());
    l->SetAlign(Align);
    l->SetAlignment(taCenter);
    l->SetBorderStyle(bsNone);
    // The font is assigned in place through the reference Font() returns; FontChanged follows so
    // that the control can react to it.
    l->Font() = Owner->Font();
    l->FontChanged();
    l->SetFieldEvaluator(Ev);
    l->hide();
    return l;
}

TLegendControl* MakeLegend(TDiagramContainer* Owner, TAlign Align, TFieldEvaluator* Ev)
{
    auto* l = new TLegendControl(Owner);
    l->SetAlign(Align);
    l->SetBorderStyle(bsNone);
    l->Font() = Owner->Font();
    l->FontChanged();
    l->SetFieldEvaluator(Ev);
    l->hide();
    return l;
}

}  // namespace

TDiagramContainer::TDiagramContainer(QWidget* AOwner)
    : TControlContainer(AOwner), FEvaluator(std::make_unique<TFieldEvaluator>())
{
    TFieldEvaluator* ev = FEvaluator.get();
    // The creation order decides which band lies outermost.
    FHeaderTop = MakeLabel(this, "HeaderTop", alTop, ev);
    FHeaderInfo = MakeLabel(this, "HeaderInfo", alTop, ev);
    FHeaderBot = MakeLabel(this, "HeaderBot", alBottom, ev);
    FHeaderBot->SetFrameBotLines(0.1f);
    FLegend = MakeLegend(this, alBottom, ev);
    FHeaderLeft = MakeLabel(this, "HeaderLeft", alLeft, ev);
    FHeaderLeft->SetOrientation(toRot_90);
    // The side labels mirror each other: the left one has 0.25 on its left and 0 on its right, the
    // right one the reverse.
    FHeaderLeft->SetFrameLeftChars(0.25f);
    FHeaderLeft->SetFrameRightChars(0);
    FHeaderRight = MakeLabel(this, "HeaderRight", alRight, ev);
    FHeaderRight->SetOrientation(toRot_270);
    FHeaderRight->SetFrameLeftChars(0);
    FHeaderRight->SetFrameRightChars(0.25f);
    FLegendR = MakeLegend(this, alRight, ev);
    FComment = MakeLabel(this, "Comment", alBottom, ev);
    // Clears the name MakeLabel has just set, so a lookup by object name does not find the comment
    // as it finds the headers.
    FComment->setObjectName(QString());
    FComment->SetAutoSize(true);
    FComment->resize(width(), FComment->height());
}

TDiagramContainer::~TDiagramContainer()
{
    // The labels point at the evaluator; they go before it.
    for (TLabelLegend* l : {FHeaderTop, FHeaderInfo, FHeaderLeft, FHeaderRight, FHeaderBot, FComment})
        l->SetFieldEvaluator(nullptr);
    // Members are destroyed before the QWidget base deletes its children, so the child controls
    // outlive FEvaluator for a moment. Clearing their pointers here keeps them from reaching a
    // destroyed evaluator.
    FLegend->SetFieldEvaluator(nullptr);
    FLegendR->SetFieldEvaluator(nullptr);
}

// Null is allowed: it only clears the pointer and lays out the bands again. FDiagram is a
// QPointer, so it also turns null when the diagram is deleted elsewhere.
void TDiagramContainer::SetDiagram(TBasicControl* AValue)
{
    FDiagram = AValue;
    if (AValue) {
        AValue->setParent(this);
        SetWidgetAlign(AValue, alClient);
        AValue->SetBorderStyle(bsNone);
        AValue->Font() = Font();
        AValue->FontChanged();
        // Qt hides a widget when its parent changes, so it has to be shown again after setParent.
        AValue->show();
    }
    HookClientDragEvents(this);
    AlignControls();
}

void TDiagramContainer::Assign(const TDiagramContainer& Source)
{
    FHeaderTop->Assign(*Source.FHeaderTop);
    FHeaderInfo->Assign(*Source.FHeaderInfo);
    FHeaderLeft->Assign(*Source.FHeaderLeft);
    FHeaderRight->Assign(*Source.FHeaderRight);
    FHeaderBot->Assign(*Source.FHeaderBot);
    FLegend->Assign(*Source.FLegend);
    FLegendR->Assign(*Source.FLegendR);
    FComment->Assign(*Source.FComment);
}

QAction* TDiagramContainer::AddUndoMouseZoomMenu()
{
    CreatePopupMenu();
    AddOrRenameMenuItem(FMitUndoMouseZoom, SMitUndoMouseZoom, QString(), nullptr, false,
                        [this] { UndoMouseZoomClick(); });
    if (QAction* zoom = MitZoom()) {
        QMenu* m = PopupMenu();
        const QList<QAction*> items = m->actions();
        // The undo entry belongs right behind the zoom entry. With zoom at index 2, at is 3; if
        // another action stands there, the undo entry is taken out and inserted before the action
        // now at index 3. When the list ends there, value() gives null and insertAction appends.
        const qsizetype at = items.indexOf(zoom) + 1;
        if (items.value(at) != FMitUndoMouseZoom) {
            m->removeAction(FMitUndoMouseZoom);
            const QList<QAction*> rest = m->actions();
            m->insertAction(rest.value(at), FMitUndoMouseZoom);
        }
    }
    return FMitUndoMouseZoom;
}

void TDiagramContainer::UndoMouseZoomClick()
{
    // The cast gives null for no diagram or one of another kind, and the click then does nothing.
    // Shift held at the click is passed on as the argument of UndoZoom.
    if (auto* d = qobject_cast<TDiagram2D*>(FDiagram.data()))
        d->UndoZoom(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
}

void TDiagramContainer::DoPopup()
{
    // The entry's state is worked out at each popup, before the base class takes over, because the
    // zoom history and MouseZoom can change between two popups. Without a 2-D diagram the entry is
    // disabled and hidden.
    if (FMitUndoMouseZoom) {
        auto* d = qobject_cast<TDiagram2D*>(FDiagram.data());
        FMitUndoMouseZoom->setEnabled(d && d->HasZoomHistory());
        FMitUndoMouseZoom->setVisible(d && d->MouseZoom);
    }
    TControlContainer::DoPopup();
}

void TDiagramContainer::DoCopyBmpClipbrd()
{
    if (!FDiagram)
        return;
    TfmBitmapClipboard dlg(this);
    dlg.Execute(this);
}

void TDiagramContainer::UpdateControlUI()
{
    TControlContainer::UpdateControlUI();
    if (FMitUndoMouseZoom)
        SetMenuItemCaption(FMitUndoMouseZoom, SMitUndoMouseZoom);
}

void TDiagramContainer::InvalidateMacroLabels()
{
    // The list is rebuilt from nothing, so controls whose text is no longer hot drop out. Only
    // direct children are looked at.
    FLabelHotList.clear();
    const QString marker = QStringLiteral("=[");
    for (QObject* o : children()) {
        if (auto* l = qobject_cast<TLabelLegend*>(o)) {
            if (!l->Text().contains(marker))
                continue;
            l->ModifyAndInvalidate();
            if (FEvaluator->CheckIfHot(l->Text()))
                FLabelHotList.emplace_back(l);
        } else if (auto* g = qobject_cast<TLegendControl*>(o)) {
            bool invalidated = false;
            for (int32_t i = 1; i <= g->Count(); ++i) {
                const QString line = g->GetLegend(i);
                if (!line.contains(marker))
                    continue;
                if (!invalidated) {
                    g->ModifyAndInvalidate();
                    invalidated = true;
                }
                if (FEvaluator->CheckIfHot(line)) {
                    FLabelHotList.emplace_back(g);
                    break;
                }
            }
        }
    }
}

void TDiagramContainer::InvalidateHotMacroLabels()
{
    for (const auto& c : FLabelHotList) {
        // A listed control may have been deleted since the list was built; its QPointer is then
        // null.
        if (!c)
            continue;
        c->ModifyAndInvalidate();
        QSize s;
        // Only growth calls for a new layout: at height 20 a wanted 34 realigns, a wanted 12
        // leaves the bands as they are.
        if (c->AlignExtents(s) && s.height() > c->height()) {
            AlignControls();
            break;
        }
    }
}

void TDiagramContainer::StartDrag(TDragDropOperation Operation)
{
    // Must be set before exec, since the target under the mouse reads it during the drag. The MIME
    // entry carries no data and serves only as a marker.
    FDragOperation = Operation;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(DragMimeType), QByteArray());
    drag->setMimeData(mime);
    // exec returns only when the drag is over, and events handled meanwhile may delete this
    // container. The guard keeps EndDrag from touching a dead object.
    QPointer<TDiagramContainer> self(this);
    drag->exec(Qt::MoveAction);
    if (self)
        EndDrag();
}

void TDiagramContainer::BeginDragPositionExchange()
{
    StartDrag(ddoPositionExchange);
}

void TDiagramContainer::BeginDragPositionShift()
{
    StartDrag(ddoPositionShift);
}

void TDiagramContainer::EndDrag()
{
    FDragOperation = ddoNOP;
}

void TDiagramContainer::keyPressEvent(QKeyEvent* e)
{
    TControlContainer::keyPressEvent(e);
    if (e->key() == Qt::Key_Escape) {
        // Ends a mouse operation in progress; a running drag ends itself.
        if (QWidget::mouseGrabber() == this)
            releaseMouse();
        EndDrag();
    }
}

void TDiagramContainer::ClientDragOver(QObject*, QObject* Source, int, int, TDragState, bool& Accept)
{
    auto* src = qobject_cast<TDiagramContainer*>(Source);
    // Refuses a source that is not a container, a drop onto itself, and a container that has no
    // operation running.
    Accept = EnableDragDrop() && src && src != this && src->FDragOperation != ddoNOP;
}

void TDiagramContainer::ClientDragDrop(QObject*, QObject* Source, int, int)
{
    auto* src = qobject_cast<TDiagramContainer*>(Source);
    if (!src || src == this)
        return;
    // The outermost arranger does the work, so that containers of different
    // nested arrangers can change places.
    QWidget* c = parentWidget();
    // Climbs as long as the next parent is an arranger too. For a container in arranger A, itself
    // in arranger B on a plain form, c goes from A to B and stops there. If c does not end on an
    // arranger, the drop is ignored.
    while (c && qobject_cast<TArranger*>(c->parentWidget()))
        c = c->parentWidget();
    auto* arranger = qobject_cast<TArranger*>(c);
    if (!arranger)
        return;
    switch (src->FDragOperation) {
    case ddoPositionExchange:
        arranger->PosExchangeClients(src, this);
        break;
    case ddoPositionShift:
        arranger->PosShiftClients(src, this);
        break;
    // Leaves before OnModified, so the event comes only after an arranger call.
    default:
        return;
    }
    if (OnModified)
        OnModified(this);
}
