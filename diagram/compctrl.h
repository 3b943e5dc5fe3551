#pragma once
// The focusable base of arrangers, containers and diagram frames.
//
// TComplexControl adds to TFocusControl:
// - a popup menu built on demand from a fixed set of items (zoom,
//   properties, a second properties item, delete and a "Copy" submenu with
//   five targets); the items do no work themselves, each fires an event or a
//   virtual operation that a descendant fills;
// - the zoom protocol: a control never zooms itself, it asks its parent
//   complex control, and a complex control that is no arranger passes the
//   question up, so the arranger hears about its client that holds the
//   control;
// - drag routing: drags over the control and over the children it hooked
//   reach ClientDragOver and ClientDragDrop.
//
// The menu grows only: an adder creates its item on the first call and
// re-captions it on later calls. Items keep the order of the adders' calls,
// except that the copy submenu goes right behind the zoom item when the zoom
// item came first.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>

#include "base/ui/basctrl.h"

#include "base/ui/nyimagelist.h"

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Menu captions of the complex controls; a language switch replaces them and
// calls UpdateControlUI of every control.
extern QString SMitZoom;
extern QString SMitProperties;
extern QString SMitSrvProperties;
extern QString SMitDelete;
extern QString SMitCopy;
extern QString SMitCopyTxtClipbrd;
extern QString SMitCopyBmpClipbrd;
extern QString SMitCopyTxtFile;
extern QString SMitCopyTxtPrinter;
extern QString SMitCopyTxtLine;
extern QString SMitUndoMouseZoom;

class TComplexControl : public TFocusControl {
    Q_OBJECT
public:
    explicit TComplexControl(QWidget* AOwner = nullptr);
    ~TComplexControl() override;

    using TMenuEvent = std::function<void(QMenu* Sender)>;

    bool EnableDragDrop() const { return FEnableDragDrop; }
    void SetEnableDragDrop(bool v);
    bool EnableDelete() const { return FEnableDelete; }
    void SetEnableDelete(bool v);

    TNotifyEvent OnPropertiesClick;
    TNotifyEvent OnDeleteClick;
    TMenuEvent OnPopup;  // Sender = the popup menu
    TNotifyEvent OnTxtClipbrdClick;
    TNotifyEvent OnBmpClipbrdClick;
    TNotifyEvent OnTxtFileClick;
    TNotifyEvent OnTxtPrinterClick;
    TNotifyEvent OnTxtLineClick;
    // Focus entered the control or one of its children / left them all.
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    QMenu* PopupMenu() const { return FPopupMenu; }
    QAction* MitZoom() const { return FMitZoom; }
    QAction* MitCopy() const { return FMitCopy; }
    QAction* MitCopyTxtClipbrd() const { return FMitCopyTxtClipbrd; }
    // The image list of the menu (null until an image or a list was given).
    TNyImageList* MenuImages() const { return FImages; }
    // Whether a context-menu request (right click, menu key) opens the popup
    // menu; on once the menu exists. When off, the request goes on to the
    // parent widget.
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool v) { FAutoPopup = v; }

    // Routes the drag events of every basic control below AParent (children
    // and their children) to ClientDragOver and ClientDragDrop.
    virtual void HookClientDragEvents(QWidget* AParent);
    // The zoom protocol; the base asks the parent about this control.
    virtual bool CanClientZoom(TFocusControl* AControl);
    virtual bool IsClientZoomed(TFocusControl* AControl);
    virtual void ZoomClient(TFocusControl* AControl);
    virtual void UnZoomClient();
    // Sender is the control under the mouse, Source the object that started
    // the drag, (X, Y) in Sender's coordinates. The base refuses and ignores.
    virtual void ClientDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void ClientDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    virtual void UpdateZoomItem();
    // Runs when the menu is about to show: the zoom item, then OnPopup.
    virtual void DoPopup();
    virtual void DoCopyTxtClipbrd();
    virtual void DoCopyBmpClipbrd();
    virtual void DoCopyTxtFile();
    virtual void DoCopyTxtPrinter();
    virtual void DoCopyTxtLine();
    // Creates the popup menu once (with AImages as its image list when given).
    virtual void CreatePopupMenu(TNyImageList* AImages = nullptr);
    // Applies the caption variables to the existing items.
    virtual void UpdateControlUI();

    void Zoom();
    void UnZoom();
    void UpdateItems() { UpdateZoomItem(); }

    // Adds the image resource to the menu's image list (a 16 x 16 list owned
    // by the control when the menu has none); -1 when it cannot be loaded.
    int AddImageResource(const QString& ImgResource);
    // The image index of a menu item; -1 for none.
    static int ImageIndex(const QAction* AItem);

    // ParentItem null means the top level; a submenu item otherwise.
    QAction* AddMenuItem(QAction* AItem, QAction* ParentItem = nullptr);
    QAction* AddMenuItemEx(const QString& ACaption, std::function<void()> NotifyEvent, QAction* ParentItem = nullptr);
    QAction* AddMenuItemExEx(const QString& ACaption, const QKeySequence& AShortCut, std::function<void()> NotifyEvent);
    // A new empty item behind AItem (AItem itself is not added).
    QAction* AddMenuItemAfter(QAction* AItem, QAction* ParentItem = nullptr);
    // Appends the action; with ACopyImage its icon goes into the menu's
    // image list.
    QAction* AddMenuItemByAction(QAction* AAction, bool ACopyImage);
    QAction* AddMenuDelimiter();

    QAction* AddZoomMenu();
    QAction* AddPropertiesMenu();
    // Only when the properties item exists; null otherwise.
    QAction* AddSrvPropertiesMenu();
    QAction* AddDeleteMenu();
    QAction* AddCopyASCIIClipboard();
    QAction* AddCopyBitmapClipboard();
    QAction* AddCopyASCIIFile();
    QAction* AddCopyASCIIPrinter();
    QAction* AddCopyASCIILine();

protected:
    // The common builder of the named items.
    QAction* AddOrRenameMenuItem(QAction*& AItem, const QString& ACaption, const QString& AImgResource,
                                 QAction* ParentItem, bool ASeparator, std::function<void()> AClick);
    QAction* AddCopyMenu();
    virtual void DoEnter();
    virtual void DoExit();
    // The parent when it is a complex control.
    TComplexControl* ParentComplex() const;

    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    QAction* FMitProperties = nullptr;
    QAction* FMitSrvProperties = nullptr;
    QAction* FMitDelete = nullptr;
    QAction* FMitCopyBmpClipbrd = nullptr;
    QAction* FMitCopyTxtFile = nullptr;
    QAction* FMitCopyTxtPrinter = nullptr;
    QAction* FMitCopyTxtLine = nullptr;

private:
    QAction* AddCopyItem(QAction*& AItem, const QString& ACaption, void (TComplexControl::*ADo)());
    void SetItemImage(QAction* AItem, int AIndex);
    void ZoomItemClick();
    // Drag events of this control or a hooked child, in Sender's coordinates.
    bool RouteDrag(QObject* Sender, QEvent* e);
    void FocusChanged(QWidget* Old, QWidget* Now);
    bool HoldsFocus(QWidget* w) const;

    QMenu* FPopupMenu = nullptr;
    QPointer<TNyImageList> FImages;
    QAction* FMitZoom = nullptr;
    QAction* FMitCopy = nullptr;
    QAction* FMitCopyTxtClipbrd = nullptr;
    bool FEnableDragDrop = false;
    bool FEnableDelete = false;
    bool FAutoPopup = false;
};
