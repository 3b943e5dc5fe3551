/*
 * Gives a control a context menu that is built on demand, and passes menu clicks, zoom requests,
 * drags and focus changes on to handlers or to the parent. The Add methods create the menu at
 * first need and keep the standard items in members, so a repeated call finds the item again.
 * Zooming is decided by the direct parent if that is a complex control; the control itself only
 * asks and mirrors the answer in the check mark of its zoom item. Drags over the control and over
 * hooked children meet in RouteDrag, which turns Qt events into ClientDragOver and ClientDragDrop.
 */
#include "diagram/compctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPainterPath>

#include "base/ui/nyimagelist.h"
#include "base/ui/resimages.h"

// The captions are variables read when an item is made or renamed. After a change of text
// UpdateControlUI brings existing items up to date. The ampersand marks the access key.
QString SMitZoom = QStringLiteral("&Zoom");
QString SMitProperties = QStringLiteral("&Properties...");
QString SMitSrvProperties = QStringLiteral("Pr&ocessor Properties");
QString SMitDelete = QStringLiteral("&Delete");
QString SMitCopy = QStringLiteral("&Copy");
QString SMitCopyTxtClipbrd = QStringLiteral("as &Text to Clipboard");
QString SMitCopyBmpClipbrd = QStringLiteral("as &Bitmap to Clipboard/File...");
QString SMitCopyTxtFile = QStringLiteral("as Text to &File...");
QString SMitCopyTxtPrinter = QStringLiteral("as Text to &Printer...");
QString SMitCopyTxtLine = QStringLiteral("current &line to Clipboard");
QString SMitUndoMouseZoom = QStringLiteral("&Undo Mouse Zoom");

namespace {

// Dynamic property of a QAction that holds its index in FImages.
const char* const ImageIndexProperty = "ImageIndex";
// This caption makes AddMenuItemEx create a separator instead of a text item.
const QString Separator = QStringLiteral("-");

// The 16 x 16 glyphs of the standard menu items, with their own alpha. The
// delete and copy items share the program's button artwork.
QImage MenuGlyph(const QString& name)
{
    if (name == QLatin1String("resbmpstdDelete"))
        return ResourceImageOnly(QStringLiteral("bmpglBtnDelete"));
    if (name == QLatin1String("resbmpstdClipCopy"))
        return ResourceImageOnly(QStringLiteral("bmpglBtnCopy"));
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing below blends with what is there, so the
    // image must be cleared first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (name == QLatin1String("resbmpstdZoom")) {
        // A magnifier.
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(QColor(110, 70, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    } else if (name == QLatin1String("resbmpstdProperties")) {
        // A sheet with a pencil across it.
        p.setPen(QColor(80, 80, 80));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 10, 13));
        p.setPen(QColor(120, 120, 120));
        // Three text lines at y = 5, 8 and 11. The added 0.5 centres the one-pixel pen on a pixel
        // row, which keeps the lines sharp under antialiasing.
        for (int y = 5; y <= 11; y += 3)
            p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
        p.setPen(QPen(QColor(200, 140, 20), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(14.5, 4), QPointF(7.5, 12.5));
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.drawLine(QPointF(7.5, 12.5), QPointF(6.5, 14));
    } else {
        // A null image tells AddImageResource that there is no glyph of this name.
        return QImage();
    }
    return img;
}

// Without a parent item this is the top menu. The result is null when the parent item has no
// submenu, so callers must check it.
QMenu* MenuOf(QMenu* top, QAction* parentItem)
{
    return parentItem ? parentItem->menu() : top;
}

}  // namespace

TComplexControl::TComplexControl(QWidget* AOwner) : TFocusControl(AOwner)
{
    // A drop onto the control itself is handled like a drop onto a child.
    setAcceptDrops(true);
    // The signal reports focus moves in the whole application; FocusChanged picks out those that
    // cross the border of this control.
    connect(qApp, &QApplication::focusChanged, this, &TComplexControl::FocusChanged);
}

TComplexControl::~TComplexControl()
{
    // The widget's own teardown moves the focus; this object must not hear
    // of it any more.
    disconnect(qApp, nullptr, this, nullptr);
    // The menu is also a child of this widget. Deleting it here removes it from the child list, so
    // QWidget does not delete it again.
    delete FPopupMenu;
}

void TComplexControl::SetEnableDragDrop(bool v)
{
    // Drags are started by code (the containers); nothing else changes here.
    FEnableDragDrop = v;
}

void TComplexControl::SetEnableDelete(bool v)
{
    if (v == FEnableDelete)
        return;
    // The flag is set before AddDeleteMenu runs. When the item is disabled before it was ever
    // made, there is nothing to hide and the method ends below.
    FEnableDelete = v;
    if (v)
        AddDeleteMenu();
    if (!FMitDelete)
        return;
    FMitDelete->setVisible(v);
    const QList<QAction*> items = FPopupMenu->actions();
    const int i = int(items.indexOf(FMitDelete));
    // The separator directly before the item goes with it, so that no stray line remains. With
    // Zoom, separator, Delete the item has index 2 and the separator index 1.
    if (i > 0 && items[i - 1]->isSeparator())
        items[i - 1]->setVisible(v);
}

TComplexControl* TComplexControl::ParentComplex() const
{
    // Looks at the direct parent only: a plain widget in between ends the chain, and the result is
    // null.
    return qobject_cast<TComplexControl*>(parentWidget());
}

// ---------------------------------------------------------------- menu

void TComplexControl::CreatePopupMenu(TNyImageList* AImages)
{
    // Only the first call has an effect, and AImages is ignored later. A caller with its own image
    // list must therefore come here before adding any item.
    if (FPopupMenu)
        return;
    FPopupMenu = new QMenu(this);
    // Runs just before the menu is shown, however it was opened, so the state of the items is
    // current.
    connect(FPopupMenu, &QMenu::aboutToShow, this, [this] { DoPopup(); });
    FAutoPopup = true;
    if (AImages)
        FImages = AImages;
}

// Tries the image list's own resource first and the drawn glyph second. Returns -1 when neither
// gives an image, which SetItemImage accepts.
int TComplexControl::AddImageResource(const QString& ImgResource)
{
    if (!FImages)
        FImages = new TNyImageList(this);
    try {
        int index = FImages->AddMaskedBmpResource(ImgResource);
        if (index < 0) {
            const QImage glyph = MenuGlyph(ImgResource);
            if (!glyph.isNull())
                index = FImages->Add(ImgResource, glyph);
        }
        return index;
    } catch (...) {
        // A missing image leaves the item without one.
        return -1;
    }
}

int TComplexControl::ImageIndex(const QAction* AItem)
{
    if (!AItem)
        return -1;
    const QVariant v = AItem->property(ImageIndexProperty);
    // An action that never got the property yields an invalid variant and counts as having no
    // image.
    return v.isValid() ? v.toInt() : -1;
}

void TComplexControl::SetItemImage(QAction* AItem, int AIndex)
{
    // The index is stored even when it is negative; the icon then stays as it was.
    AItem->setProperty(ImageIndexProperty, AIndex);
    if (AIndex >= 0 && FImages)
        AItem->setIcon(FImages->Icon(AIndex));
}

QAction* TComplexControl::AddMenuItem(QAction* AItem, QAction* ParentItem)
{
    CreatePopupMenu();
    QMenu* menu = MenuOf(FPopupMenu, ParentItem);
    if (!menu || !AItem)
        return AItem;
    QAction* before = nullptr;
    // The copy item goes directly after the zoom item, other items go to the end. With Zoom,
    // separator, Properties the zoom item is at 0, so at is 1 and Copy lands before the separator.
    // If Zoom is the last item, before stays null and insertAction appends.
    if (AItem == FMitCopy && FMitZoom) {
        const QList<QAction*> top = FPopupMenu->actions();
        const qsizetype at = top.indexOf(FMitZoom) + 1;
        const QList<QAction*> items = menu->actions();
        if (at >= 0 && at < items.size())
            before = items[at];
    }
    menu->insertAction(before, AItem);
    return AItem;
}

QAction* TComplexControl::AddMenuItemEx(const QString& ACaption, std::function<void()> NotifyEvent,
                                        QAction* ParentItem)
{
    CreatePopupMenu();
    // The popup menu owns the action even when it is shown in a submenu.
    auto* item = new QAction(FPopupMenu);
    // A separator shows no text (styles would draw it beside the line).
    if (ACaption == Separator)
        item->setSeparator(true);
    else
        item->setText(ACaption);
    // An empty function leaves the item unconnected, as for separators.
    if (NotifyEvent)
        connect(item, &QAction::triggered, this, [f = std::move(NotifyEvent)] { f(); });
    return AddMenuItem(item, ParentItem);
}

QAction* TComplexControl::AddMenuItemExEx(const QString& ACaption, const QKeySequence& AShortCut,
                                          std::function<void()> NotifyEvent)
{
    QAction* item = AddMenuItemEx(ACaption, std::move(NotifyEvent));
    item->setShortcut(AShortCut);
    return item;
}

QAction* TComplexControl::AddMenuItemAfter(QAction* AItem, QAction* ParentItem)
{
    CreatePopupMenu();
    auto* item = new QAction(FPopupMenu);
    QMenu* menu = MenuOf(FPopupMenu, ParentItem);
    if (!menu)
        return item;
    const qsizetype at = FPopupMenu->actions().indexOf(AItem) + 1;
    const QList<QAction*> items = menu->actions();
    // Without ParentItem the new blank item follows AItem. If AItem is last or not in the menu,
    // the null position appends it.
    menu->insertAction(at > 0 && at < items.size() ? items[at] : nullptr, item);
    return item;
}

QAction* TComplexControl::AddMenuItemByAction(QAction* AAction, bool ACopyImage)
{
    CreatePopupMenu();
    QAction* item = AddActionMenuItem(FPopupMenu, AAction);
    if (ACopyImage && AAction && !AAction->icon().isNull()) {
        if (!FImages)
            FImages = new TNyImageList(this);
        // The prefix sets names built from captions apart from the resource names that
        // AddImageResource uses.
        const QString name = QStringLiteral("action:") + AAction->text();
        const int index = FImages->Add(name, AAction->icon().pixmap(FImages->Size()).toImage());
        if (index >= 0)
            AAction->setProperty(ImageIndexProperty, index);
    }
    return item;
}

QAction* TComplexControl::AddMenuDelimiter()
{
    return AddMenuItemEx(Separator, nullptr);
}

QAction* TComplexControl::AddOrRenameMenuItem(QAction*& AItem, const QString& ACaption, const QString& AImgResource,
                                              QAction* ParentItem, bool ASeparator, std::function<void()> AClick)
{
    // AItem is a reference to the member that remembers the item. Once it is set, a further call
    // only renames the item; image, separator and click function are ignored.
    if (AItem) {
        AItem->setText(ACaption);
        return AItem;
    }
    CreatePopupMenu();
    // No separator at the top of an empty menu, where it would divide nothing.
    if (ASeparator && !FPopupMenu->actions().isEmpty())
        AddMenuDelimiter();
    AItem = AddMenuItemEx(ACaption, std::move(AClick), ParentItem);
    if (!AImgResource.isEmpty())
        SetItemImage(AItem, AddImageResource(AImgResource));
    return AItem;
}

QAction* TComplexControl::AddZoomMenu()
{
    // Must be read before the next call, which fills FMitZoom.
    const bool created = !FMitZoom;
    AddOrRenameMenuItem(FMitZoom, SMitZoom, QStringLiteral("resbmpstdZoom"), nullptr, true, [this] { ZoomItemClick(); });
    if (created)
        FMitZoom->setCheckable(true);
    return FMitZoom;
}

QAction* TComplexControl::AddPropertiesMenu()
{
    return AddOrRenameMenuItem(FMitProperties, SMitProperties, QStringLiteral("resbmpstdProperties"), nullptr, true,
                               [this] {
                                   if (OnPropertiesClick)
                                       OnPropertiesClick(this);
                               });
}

QAction* TComplexControl::AddSrvPropertiesMenu()
{
    // Needs the properties item, so AddPropertiesMenu has to be called first. The new item gets no
    // separator and no click function; it does nothing until the returned action is connected.
    if (!FMitProperties)
        return nullptr;
    return AddOrRenameMenuItem(FMitSrvProperties, SMitSrvProperties, QString(), nullptr, false, nullptr);
}

QAction* TComplexControl::AddDeleteMenu()
{
    if (FMitDelete) {
        FMitDelete->setText(SMitDelete);
        return FMitDelete;
    }
    // Keeps the flag in step when the item is added directly. Otherwise a later
    // SetEnableDelete(false) would see no change and return without hiding the item.
    FEnableDelete = true;
    return AddOrRenameMenuItem(FMitDelete, SMitDelete, QStringLiteral("resbmpstdDelete"), nullptr, true, [this] {
        if (OnDeleteClick)
            OnDeleteClick(this);
    });
}

QAction* TComplexControl::AddCopyMenu()
{
    if (FMitCopy)
        return FMitCopy;
    CreatePopupMenu();
    auto* sub = new QMenu(SMitCopy, FPopupMenu);
    // FMitCopy must be set before AddMenuItem, which compares against it to find the place after
    // the zoom item.
    FMitCopy = sub->menuAction();
    AddMenuItem(FMitCopy, nullptr);
    SetItemImage(FMitCopy, AddImageResource(QStringLiteral("resbmpstdClipCopy")));
    return FMitCopy;
}

QAction* TComplexControl::AddCopyItem(QAction*& AItem, const QString& ACaption, void (TComplexControl::*ADo)())
{
    if (AItem)
        return AItem;
    // AddCopyMenu makes the submenu if needed, so the first copy item brings its parent along. An
    // item that exists is returned unchanged.
    AItem = AddMenuItemEx(ACaption, [this, ADo] { (this->*ADo)(); }, AddCopyMenu());
    return AItem;
}

QAction* TComplexControl::AddCopyASCIIClipboard()
{
    return AddCopyItem(FMitCopyTxtClipbrd, SMitCopyTxtClipbrd, &TComplexControl::DoCopyTxtClipbrd);
}

QAction* TComplexControl::AddCopyBitmapClipboard()
{
    return AddCopyItem(FMitCopyBmpClipbrd, SMitCopyBmpClipbrd, &TComplexControl::DoCopyBmpClipbrd);
}

QAction* TComplexControl::AddCopyASCIIFile()
{
    return AddCopyItem(FMitCopyTxtFile, SMitCopyTxtFile, &TComplexControl::DoCopyTxtFile);
}

QAction* TComplexControl::AddCopyASCIIPrinter()
{
    return AddCopyItem(FMitCopyTxtPrinter, SMitCopyTxtPrinter, &TComplexControl::DoCopyTxtPrinter);
}

QAction* TComplexControl::AddCopyASCIILine()
{
    return AddCopyItem(FMitCopyTxtLine, SMitCopyTxtLine, &TComplexControl::DoCopyTxtLine);
}

void TComplexControl::DoCopyTxtClipbrd()
{
    if (OnTxtClipbrdClick)
        OnTxtClipbrdClick(this);
}

void TComplexControl::DoCopyBmpClipbrd()
{
    if (OnBmpClipbrdClick)
        OnBmpClipbrdClick(this);
}

void TComplexControl::DoCopyTxtFile()
{
    if (OnTxtFileClick)
        OnTxtFileClick(this);
}

void TComplexControl::DoCopyTxtPrinter()
{
    if (OnTxtPrinterClick)
        OnTxtPrinterClick(this);
}

void TComplexControl::DoCopyTxtLine()
{
    if (OnTxtLineClick)
        OnTxtLineClick(this);
}

void TComplexControl::UpdateControlUI()
{
    // Pairs each item with the address of its caption, so the texts current at this moment are
    // used. Items never added are null here.
    const std::pair<QAction*, const QString*> items[] = {
        {FMitZoom, &SMitZoom},
        {FMitProperties, &SMitProperties},
        {FMitSrvProperties, &SMitSrvProperties},
        {FMitDelete, &SMitDelete},
        {FMitCopy, &SMitCopy},
        {FMitCopyTxtClipbrd, &SMitCopyTxtClipbrd},
        {FMitCopyBmpClipbrd, &SMitCopyBmpClipbrd},
        {FMitCopyTxtFile, &SMitCopyTxtFile},
        {FMitCopyTxtPrinter, &SMitCopyTxtPrinter},
        {FMitCopyTxtLine, &SMitCopyTxtLine},
    };
    for (const auto& [item, caption] : items)
        SetMenuItemCaption(item, *caption);
    update();
}

void TComplexControl::DoPopup()
{
    // Comes before OnPopup so that the handler has the last word on the zoom item.
    UpdateZoomItem();
    if (OnPopup)
        OnPopup(FPopupMenu);
}

void TComplexControl::contextMenuEvent(QContextMenuEvent* e)
{
    if (FPopupMenu && FAutoPopup) {
        // popup returns at once and does not wait for a choice, unlike exec.
        FPopupMenu->popup(e->globalPos());
        e->accept();
        return;
    }
    // No menu of ours: the parent's may open.
    e->ignore();
}

// ---------------------------------------------------------------- zoom

bool TComplexControl::CanClientZoom(TFocusControl*)
{
    TComplexControl* p = ParentComplex();
    // Passes this control instead of the argument, so each level up is asked about its own direct
    // child. Without a complex parent the answer is no.
    return p && p->CanClientZoom(this);
}

bool TComplexControl::IsClientZoomed(TFocusControl*)
{
    TComplexControl* p = ParentComplex();
    return p && p->IsClientZoomed(this);
}

void TComplexControl::ZoomClient(TFocusControl*)
{
    if (TComplexControl* p = ParentComplex())
        p->ZoomClient(this);
}

void TComplexControl::UnZoomClient()
{
    if (TComplexControl* p = ParentComplex())
        p->UnZoomClient();
}

void TComplexControl::Zoom()
{
    TComplexControl* p = ParentComplex();
    if (!p)
        return;
    if (p->CanClientZoom(this))
        p->ZoomClient(this);
    // Asks again after the request, so the item is checked only if the parent really shows this
    // control zoomed.
    if (p->IsClientZoomed(this) && FMitZoom)
        FMitZoom->setChecked(true);
}

void TComplexControl::UnZoom()
{
    TComplexControl* p = ParentComplex();
    if (!p)
        return;
    p->UnZoomClient();
    // The check mark goes only when the parent confirms that the zoom has ended.
    if (!p->IsClientZoomed(this) && FMitZoom)
        FMitZoom->setChecked(false);
}

void TComplexControl::ZoomItemClick()
{
    TComplexControl* p = ParentComplex();
    // Goes by the parent's state, not by the check mark, which Qt has already toggled when the
    // click arrives.
    if (p && p->IsClientZoomed(this))
        UnZoom();
    else
        Zoom();
}

void TComplexControl::UpdateZoomItem()
{
    if (!FMitZoom)
        return;
    TComplexControl* p = ParentComplex();
    // A zoomed control keeps the item enabled even if it cannot be zoomed further, since the same
    // item ends the zoom.
    FMitZoom->setEnabled(p && (p->CanClientZoom(this) || p->IsClientZoomed(this)));
}

// ---------------------------------------------------------------- drag and drop

void TComplexControl::HookClientDragEvents(QWidget* AParent)
{
    if (!AParent)
        return;
    for (QObject* child : AParent->children()) {
        auto* c = qobject_cast<TBasicControl*>(child);
        // Other children are skipped together with everything below them.
        if (!c)
            continue;
        c->setAcceptDrops(true);
        // Removing the filter first means that hooking the same child again leaves a single
        // registration. Children added later need another call.
        c->removeEventFilter(this);
        c->installEventFilter(this);
        HookClientDragEvents(c);
    }
}

void TComplexControl::ClientDragOver(QObject*, QObject*, int, int, TDragState, bool& Accept)
{
    Accept = false;
}

void TComplexControl::ClientDragDrop(QObject*, QObject*, int, int) {}

bool TComplexControl::RouteDrag(QObject* Sender, QEvent* e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types. The position
        // is relative to Sender, not to this control.
        auto* d = static_cast<QDragMoveEvent*>(e);
        bool accept = false;
        const QPoint pt = d->position().toPoint();
        ClientDragOver(Sender, d->source(), pt.x(), pt.y(),
                       e->type() == QEvent::DragEnter ? dsDragEnter : dsDragMove, accept);
        if (accept)
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    case QEvent::DragLeave: {
        bool accept = false;
        // A leave event carries no source or position, hence null and zeros. The answer in accept
        // has no use here.
        ClientDragOver(Sender, nullptr, 0, 0, dsDragLeave, accept);
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QPoint pt = d->position().toPoint();
        ClientDragDrop(Sender, d->source(), pt.x(), pt.y());
        d->acceptProposedAction();
        return true;
    }
    default:
        // False lets eventFilter pass all other events on to the base class. True for a drag event
        // keeps it from the child's own handlers.
        return false;
    }
}

void TComplexControl::dragEnterEvent(QDragEnterEvent* e)
{
    RouteDrag(this, e);
}

void TComplexControl::dragMoveEvent(QDragMoveEvent* e)
{
    RouteDrag(this, e);
}

void TComplexControl::dragLeaveEvent(QDragLeaveEvent* e)
{
    RouteDrag(this, e);
}

void TComplexControl::dropEvent(QDropEvent* e)
{
    RouteDrag(this, e);
}

bool TComplexControl::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != this && RouteDrag(watched, e))
        return true;
    return TFocusControl::eventFilter(watched, e);
}

// ---------------------------------------------------------------- focus

bool TComplexControl::HoldsFocus(QWidget* w) const
{
    // Null, which Qt reports when no widget has the focus, counts as outside.
    return w && (w == this || isAncestorOf(w));
}

void TComplexControl::FocusChanged(QWidget* Old, QWidget* Now)
{
    const bool was = HoldsFocus(Old);
    const bool is = HoldsFocus(Now);
    // Entering and leaving concern the control with all its children as a unit. A move from one
    // child to another gives true for both and calls neither method.
    if (!was && is)
        DoEnter();
    else if (was && !is)
        DoExit();
}

void TComplexControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TComplexControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}
