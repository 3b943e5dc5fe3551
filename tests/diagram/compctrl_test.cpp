/*
 * Checks how TComplexControl builds its popup menu, passes zoom requests up to an arranger, opens
 * the menu on context events, routes drags from its children and reports focus. Captions turns a
 * menu into a list of strings, so that order, separators and hidden items are compared in one
 * step. Two subclasses replace virtual methods to record what the control calls. Events are mostly
 * delivered with QApplication::sendEvent, which returns after handling, so a result can be checked
 * on the next line. Widgets are created throughout, so a QApplication must exist before the tests
 * run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <functional>
#include <vector>

#include "diagram/compctrl.h"
#include "diagram/diagbase.h"

namespace {

// The captions of a menu's items in order, "-" for a separator and a
// trailing "(hidden)" for an invisible item.
std::vector<std::string> Captions(QMenu* menu)
{
    std::vector<std::string> out;
    // A control without a menu, or without a copy submenu, gives an empty list, so callers can
    // pass a null pointer straight in.
    if (!menu)
        return out;
    for (QAction* a : menu->actions()) {
        std::string s = a->isSeparator() ? "-" : a->text().toStdString();
        // The suffix applies to separators too: a hidden one reads "- (hidden)". The ampersands of
        // the mnemonics stay in the text, so expected captions must contain them.
        if (!a->isVisible())
            s += " (hidden)";
        out.push_back(s);
    }
    return out;
}

using Strings = std::vector<std::string>;

// An arranger stand-in: it zooms any client it is asked about.
class TFakeArranger : public TComplexControl {
public:
    using TComplexControl::TComplexControl;
    TFocusControl* Zoomed = nullptr;
    // One entry for each CanClientZoom call, in call order and with repeats, so a test can check
    // which control the request named.
    std::vector<TFocusControl*> Asked;
    bool CanClientZoom(TFocusControl* AControl) override
    {
        Asked.push_back(AControl);
        return true;
    }
    // The first test keeps a null argument from matching while nothing is zoomed.
    bool IsClientZoomed(TFocusControl* AControl) override { return Zoomed && Zoomed == AControl; }
    void ZoomClient(TFocusControl* AControl) override { Zoomed = AControl; }
    void UnZoomClient() override { Zoomed = nullptr; }
};

// Records the drag calls it receives.
class TDragProbe : public TComplexControl {
public:
    using TComplexControl::TComplexControl;
    struct Call {
        QObject* Sender;
        int X, Y;
        TDragState State;
        bool Drop;
    };
    std::vector<Call> Calls;
    // The answer given to each drag-over. Clearing it lets a test see where a refused drag goes
    // next.
    bool AcceptAll = true;
    void ClientDragOver(QObject* Sender, QObject*, int X, int Y, TDragState State, bool& Accept) override
    {
        Calls.push_back({Sender, X, Y, State, false});
        Accept = AcceptAll;
    }
    void ClientDragDrop(QObject* Sender, QObject*, int X, int Y) override
    {
        // A drop comes without a state, so dsDragMove is only a filler here and the Drop flag
        // tells the two kinds of call apart.
        Calls.push_back({Sender, X, Y, dsDragMove, true});
    }
};

}  // namespace

TEST(ComplexControlMenu, AdderOrderTable)
{
    using Adder = std::function<void(TComplexControl&)>;
    const Adder zoom = [](TComplexControl& c) { c.AddZoomMenu(); };
    const Adder props = [](TComplexControl& c) { c.AddPropertiesMenu(); };
    const Adder srv = [](TComplexControl& c) { c.AddSrvPropertiesMenu(); };
    const Adder del = [](TComplexControl& c) { c.AddDeleteMenu(); };
    const Adder txtClip = [](TComplexControl& c) { c.AddCopyASCIIClipboard(); };
    const Adder bmp = [](TComplexControl& c) { c.AddCopyBitmapClipboard(); };
    const Adder txtFile = [](TComplexControl& c) { c.AddCopyASCIIFile(); };
    const Adder printer = [](TComplexControl& c) { c.AddCopyASCIIPrinter(); };
    const Adder line = [](TComplexControl& c) { c.AddCopyASCIILine(); };
    const Adder delim = [](TComplexControl& c) { c.AddMenuDelimiter(); };
    // In each row, adders run in order, top is the expected main menu and copy the expected
    // submenu. Zoom brings a separator only when it joins existing items: file then zoom gives
    // Copy, "-", Zoom. With zoom, properties, file the Copy item is inserted behind Zoom, not
    // appended, and the separator stays in front of Properties. The submenu keeps the order of the
    // calls. In the last row the delimiter gives one "-" and Properties adds its own, hence two in
    // a row.
    struct Case {
        const char* what;
        std::vector<Adder> adders;
        Strings top;
        Strings copy;
    } cases[] = {
        {"copy first, zoom appended behind it", {txtFile, zoom}, {"&Copy", "-", "&Zoom"}, {"as Text to &File..."}},
        {"zoom first, copy right behind it",
         {zoom, props, txtFile},
         {"&Zoom", "&Copy", "-", "&Properties..."},
         {"as Text to &File..."}},
        {"all items",
         {zoom, props, srv, del, line, printer, txtFile, bmp, txtClip},
         {"&Zoom", "&Copy", "-", "&Properties...", "Pr&ocessor Properties", "-", "&Delete"},
         {"current &line to Clipboard", "as Text to &Printer...", "as Text to &File...", "as &Bitmap to Clipboard/File...",
          "as &Text to Clipboard"}},
        {"a second call only re-captions",
         {props, props, del, del, txtClip, txtClip},
         {"&Properties...", "-", "&Delete", "&Copy"},
         {"as &Text to Clipboard"}},
        {"no leading separator; delimiter is \"-\"", {del, delim, props}, {"&Delete", "-", "-", "&Properties..."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new control for each row, because the adders depend on the items already present.
        TComplexControl ctl;
        for (const Adder& a : c.adders)
            a(ctl);
        EXPECT_EQ(Captions(ctl.PopupMenu()), c.top);
        // Rows without a copy adder have no Copy item at all, so the null menu compares equal to
        // their empty list.
        EXPECT_EQ(Captions(ctl.MitCopy() ? ctl.MitCopy()->menu() : nullptr), c.copy);
        // The adders also leave AutoPopup on, while a control without a menu reports it as off.
        EXPECT_TRUE(ctl.AutoPopup());
    }
}

TEST(ComplexControlMenu, FreeItems)
{
    TComplexControl ctl;
    int clicks = 0;
    QAction* first = ctl.AddMenuItemExEx(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_F), [&] { ++clicks; });
    ctl.AddMenuItemEx(QStringLiteral("Last"), nullptr);
    // The new item goes directly behind the given one, not to the end: "Last" is already in the
    // menu and must stay behind "Second".
    QAction* after = ctl.AddMenuItemAfter(first);
    after->setText(QStringLiteral("Second"));
    // Declared after ctl and so destroyed before it. The QAction takes itself out of the menu
    // while the menu still exists.
    QAction action(QStringLiteral("By action"));
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::red);
    action.setIcon(QIcon(QPixmap::fromImage(glyph)));
    EXPECT_EQ(ctl.AddMenuItemByAction(&action, true), &action);
    // The action's own icon became the first image of the list, hence index 0.
    EXPECT_EQ(TComplexControl::ImageIndex(&action), 0);
    EXPECT_EQ(Captions(ctl.PopupMenu()), (Strings{"First", "Second", "Last", "By action"}));
    EXPECT_EQ(first->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    first->trigger();
    EXPECT_EQ(clicks, 1);
}

TEST(ComplexControlMenu, FreshControlHasNoMenu)
{
    TComplexControl ctl;
    EXPECT_EQ(ctl.PopupMenu(), nullptr);
    EXPECT_EQ(ctl.MitZoom(), nullptr);
    EXPECT_EQ(ctl.MitCopy(), nullptr);
    EXPECT_FALSE(ctl.EnableDelete());
    EXPECT_FALSE(ctl.EnableDragDrop());
    EXPECT_FALSE(ctl.AutoPopup());
    // The second properties item needs the first.
    EXPECT_EQ(ctl.AddSrvPropertiesMenu(), nullptr);
    // The refused call must not leave an empty menu behind.
    EXPECT_EQ(ctl.PopupMenu(), nullptr);
}

TEST(ComplexControlMenu, EnableDeleteTogglesItemAndSeparator)
{
    TComplexControl ctl;
    ctl.AddZoomMenu();
    ctl.SetEnableDelete(true);
    EXPECT_EQ(Captions(ctl.PopupMenu()), (Strings{"&Zoom", "-", "&Delete"}));
    // Switching off hides the item together with its separator and removes neither. The list keeps
    // its length, and switching on again shows the same entries without adding a second pair.
    ctl.SetEnableDelete(false);
    EXPECT_EQ(Captions(ctl.PopupMenu()), (Strings{"&Zoom", "- (hidden)", "&Delete (hidden)"}));
    ctl.SetEnableDelete(true);
    EXPECT_EQ(Captions(ctl.PopupMenu()), (Strings{"&Zoom", "-", "&Delete"}));

    // Delete alone: no separator in front, and hiding touches nothing else.
    TComplexControl alone;
    alone.AddDeleteMenu();
    EXPECT_TRUE(alone.EnableDelete());
    alone.SetEnableDelete(false);
    EXPECT_EQ(Captions(alone.PopupMenu()), (Strings{"&Delete (hidden)"}));
}

TEST(ComplexControlMenu, ItemsFireTheirEventsWithTheControl)
{
    TComplexControl ctl;
    std::vector<std::string> fired;
    auto note = [&](const char* what) {
        // The pointer what is captured by value because it is a parameter of note and is gone when
        // the handler runs; fired and ctl outlive the calls and are held by reference.
        return [&fired, what, &ctl](TBasicControl* s) {
            EXPECT_EQ(s, &ctl);
            fired.push_back(what);
        };
    };
    ctl.OnPropertiesClick = note("properties");
    ctl.OnDeleteClick = note("delete");
    ctl.OnTxtClipbrdClick = note("txt clipboard");
    ctl.OnBmpClipbrdClick = note("bitmap");
    ctl.OnTxtFileClick = note("txt file");
    ctl.OnTxtPrinterClick = note("printer");
    ctl.OnTxtLineClick = note("line");
    ctl.AddPropertiesMenu()->trigger();
    ctl.AddDeleteMenu()->trigger();
    ctl.AddCopyASCIIClipboard()->trigger();
    ctl.AddCopyBitmapClipboard()->trigger();
    ctl.AddCopyASCIIFile()->trigger();
    ctl.AddCopyASCIIPrinter()->trigger();
    ctl.AddCopyASCIILine()->trigger();
    ctl.AddSrvPropertiesMenu()->trigger();  // no event of its own
    // Seven names for eight triggers: the processor properties item adds nothing to the list.
    EXPECT_EQ(fired, (Strings{"properties", "delete", "txt clipboard", "bitmap", "txt file", "printer", "line"}));

    QMenu* sender = nullptr;
    ctl.OnPopup = [&](QMenu* m) { sender = m; };
    // Emitting the signal runs the code attached to the menu's opening without showing a window.
    emit ctl.PopupMenu()->aboutToShow();
    EXPECT_EQ(sender, ctl.PopupMenu());
}

TEST(ComplexControlMenu, CaptionsFollowTheVariables)
{
    TComplexControl ctl;
    ctl.AddZoomMenu();
    ctl.AddCopyASCIIFile();
    // The captions are global variables shared by all tests in the process, so the old values are
    // kept and put back.
    const QString oldZoom = SMitZoom, oldFile = SMitCopyTxtFile;
    SMitZoom = QStringLiteral("&Vergrößern");
    SMitCopyTxtFile = QStringLiteral("als Text in Datei...");
    // Changing a variable does not touch existing items; this call copies the new texts into them.
    // The variables can therefore be restored before the checks, which read the texts held by the
    // items. "&Copy" stays because its variable was not changed.
    ctl.UpdateControlUI();
    SMitZoom = oldZoom;
    SMitCopyTxtFile = oldFile;
    EXPECT_EQ(Captions(ctl.PopupMenu()), (Strings{"&Vergrößern", "&Copy"}));
    EXPECT_EQ(Captions(ctl.MitCopy()->menu()), (Strings{"als Text in Datei..."}));
}

TEST(ComplexControlMenu, ImagesOfTheItems)
{
    TComplexControl ctl;
    // A name that is not found yields -1 and adds no image, otherwise the count at the end would
    // be 5.
    EXPECT_EQ(ctl.AddImageResource(QStringLiteral("resbmpstdNoSuchImage")), -1);
    QAction* zoom = ctl.AddZoomMenu();
    QAction* props = ctl.AddPropertiesMenu();
    QAction* srv = ctl.AddSrvPropertiesMenu();
    QAction* del = ctl.AddDeleteMenu();
    // This is the entry inside the submenu, which has no image. The Copy item that opens the
    // submenu does have one and is reached through MitCopy.
    QAction* copy = ctl.AddCopyASCIIFile();
    for (QAction* a : {zoom, props, del, ctl.MitCopy()}) {
        SCOPED_TRACE(a->text().toStdString());
        EXPECT_GE(TComplexControl::ImageIndex(a), 0);
        EXPECT_FALSE(a->icon().isNull());
        const QImage img = a->icon().pixmap(16, 16).toImage();
        EXPECT_EQ(img.size(), QSize(16, 16));
    }
    EXPECT_EQ(TComplexControl::ImageIndex(srv), -1);
    EXPECT_TRUE(srv->icon().isNull());
    EXPECT_EQ(TComplexControl::ImageIndex(copy), -1);
    // Four different glyphs.
    EXPECT_EQ(ctl.MenuImages()->Count(), 4);
}

TEST(ComplexControlZoom, WithoutArrangerTheItemIsDisabled)
{
    TComplexControl outer;
    // The parent is a plain TComplexControl, not an arranger, so no control up the chain agrees to
    // zoom.
    auto* inner = new TComplexControl(&outer);
    inner->AddZoomMenu();
    emit inner->PopupMenu()->aboutToShow();
    EXPECT_FALSE(inner->MitZoom()->isEnabled());
    EXPECT_FALSE(inner->CanClientZoom(inner));
    inner->Zoom();
    EXPECT_FALSE(inner->MitZoom()->isChecked());
    inner->MitZoom()->trigger();
    EXPECT_FALSE(inner->MitZoom()->isChecked());
}

TEST(ComplexControlZoom, RequestsReachTheArrangerAsItsClient)
{
    TFakeArranger arranger;
    // The chain is arranger, container, deep. A request from deep climbs one parent at a time, and
    // the arranger must see its direct child as the client.
    auto* container = new TComplexControl(&arranger);
    auto* deep = new TComplexControl(container);
    deep->AddZoomMenu();
    container->AddZoomMenu();

    emit deep->PopupMenu()->aboutToShow();
    EXPECT_TRUE(deep->MitZoom()->isEnabled());
    // The arranger was asked about its client, never about the deep control.
    ASSERT_FALSE(arranger.Asked.empty());
    for (TFocusControl* c : arranger.Asked)
        EXPECT_EQ(c, container);

    deep->MitZoom()->trigger();
    EXPECT_EQ(arranger.Zoomed, container);
    EXPECT_TRUE(deep->MitZoom()->isChecked());
    // The same question asked at two levels gives the same answer, since both reach the arranger,
    // whose Zoomed is container.
    EXPECT_TRUE(deep->IsClientZoomed(deep));
    EXPECT_TRUE(container->IsClientZoomed(container));

    deep->MitZoom()->trigger();  // zoomed: the click unzooms
    EXPECT_EQ(arranger.Zoomed, nullptr);
    EXPECT_FALSE(deep->MitZoom()->isChecked());
}

TEST(ComplexControlPopup, AutoPopupOpensTheMenuOrPassesTheRequestOn)
{
    TComplexControl ctl;
    ctl.setEnabled(true);  // as arrangers and containers are
    ctl.resize(200, 100);
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), ctl.mapToGlobal(QPoint(5, 5)));
    // Qt creates events as accepted. With the flag cleared first, a true value afterwards means
    // that the event was accepted during delivery.
    none.setAccepted(false);
    QApplication::sendEvent(&ctl, &none);
    EXPECT_FALSE(none.isAccepted());  // no menu yet

    ctl.AddPropertiesMenu();
    // Has to come after the adder, because adding an item turns AutoPopup on again.
    ctl.SetAutoPopup(false);
    QContextMenuEvent off(QContextMenuEvent::Mouse, QPoint(5, 5), ctl.mapToGlobal(QPoint(5, 5)));
    off.setAccepted(false);
    QApplication::sendEvent(&ctl, &off);
    EXPECT_FALSE(off.isAccepted());
    EXPECT_FALSE(ctl.PopupMenu()->isVisible());

    ctl.SetAutoPopup(true);
    int popups = 0;
    ctl.OnPopup = [&](QMenu*) { ++popups; };
    QContextMenuEvent on(QContextMenuEvent::Mouse, QPoint(5, 5), ctl.mapToGlobal(QPoint(5, 5)));
    on.setAccepted(false);
    QApplication::sendEvent(&ctl, &on);
    EXPECT_TRUE(on.isAccepted());
    EXPECT_TRUE(ctl.PopupMenu()->isVisible());
    EXPECT_EQ(popups, 1);
    ctl.PopupMenu()->close();
}

TEST(ComplexControlPopup, CtrlRightClickOnADiagramKeepsTheMenuClosed)
{
    TComplexControl frame;
    frame.resize(300, 200);
    frame.setEnabled(true);
    frame.AddZoomMenu();
    auto* diagram = new TDiagramWithHint(&frame);
    diagram->setGeometry(10, 10, 200, 150);
    diagram->HintsEnabled = true;
    diagram->HintOnCtrlRightClick = true;
    const QPoint p(50, 50);
    // Plays a whole right click: press, release, then the context menu request, all with the same
    // modifiers. The diagram gets the events, but the menu belongs to the frame, so it opens only
    // if the request is passed on to the parent.
    auto rightClick = [&](Qt::KeyboardModifiers m) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), diagram->mapToGlobal(QPointF(p)), Qt::RightButton,
                          Qt::RightButton, m);
        QApplication::sendEvent(diagram, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), diagram->mapToGlobal(QPointF(p)), Qt::RightButton,
                            Qt::NoButton, m);
        QApplication::sendEvent(diagram, &release);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, p, diagram->mapToGlobal(p), m);
        QApplication::sendEvent(diagram, &menu);
        // Read before closing; the menu must be closed again so that the next click starts from
        // the same state.
        const bool open = frame.PopupMenu()->isVisible();
        frame.PopupMenu()->close();
        return open;
    };
    // The Ctrl click comes first, so the plain click after it also shows that the suppression does
    // not carry over.
    EXPECT_FALSE(rightClick(Qt::ControlModifier));
    EXPECT_TRUE(rightClick(Qt::NoModifier));
}

TEST(ComplexControlDrag, HookedChildrenRouteToTheControl)
{
    TDragProbe probe;
    probe.setEnabled(true);
    probe.resize(300, 200);
    auto* child = new TBasicControl(&probe);
    child->setGeometry(20, 30, 100, 50);
    auto* grandChild = new TBasicControl(child);
    grandChild->setGeometry(5, 5, 20, 20);
    auto* plain = new QWidget(&probe);  // not a basic control: not hooked
    child->setEnabled(true);
    grandChild->setEnabled(true);
    // Hooks the tree below the given widget, not just its direct children: grandChild sits two
    // levels down and still accepts drops. The probe itself is hooked as well, as the last
    // expected call shows.
    probe.HookClientDragEvents(&probe);
    EXPECT_TRUE(child->acceptDrops());
    EXPECT_TRUE(grandChild->acceptDrops());
    EXPECT_FALSE(plain->acceptDrops());

    // Qt sends a drag's moves and its drop to the widget that accepted its
    // entry, and offers a refused entry to the parents.
    QMimeData mime;
    QDragEnterEvent enter(QPoint(7, 9), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The entry is accepted at once, so it is not offered to child or probe and leaves a single
    // record.
    QApplication::sendEvent(grandChild, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(3, 4), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grandChild, &move);
    QDropEvent drop(QPointF(11, 12), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grandChild, &drop);
    probe.AcceptAll = false;
    QDragEnterEvent refused(QPoint(3, 4), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Leaves two records. The child refuses at (3, 4), then Qt offers the entry to the probe with
    // the point moved by the child's position (20, 30), giving (23, 34). The probe refuses too, so
    // the event stays unaccepted.
    QApplication::sendEvent(child, &refused);
    EXPECT_FALSE(refused.isAccepted());

    struct Expected {
        QObject* Sender;
        int X, Y;
        TDragState State;
        bool Drop;
    };
    const std::vector<Expected> expected = {
        {grandChild, 7, 9, dsDragEnter, false},
        {grandChild, 3, 4, dsDragMove, false},
        {grandChild, 11, 12, dsDragMove, true},
        {child, 3, 4, dsDragEnter, false},
        {&probe, 23, 34, dsDragEnter, false},  // the child's point in the probe
    };
    // Stops the test on a wrong count, since the loop below indexes both lists with the same i.
    ASSERT_EQ(probe.Calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(probe.Calls[i].Sender, expected[i].Sender);
        EXPECT_EQ(probe.Calls[i].X, expected[i].X);
        EXPECT_EQ(probe.Calls[i].Y, expected[i].Y);
        EXPECT_EQ(probe.Calls[i].State, expected[i].State);
        EXPECT_EQ(probe.Calls[i].Drop, expected[i].Drop);
    }

    // The base refuses every drag.
    TComplexControl base;
    // Starts as true, so a false result shows that the base method wrote the answer itself.
    bool accept = true;
    base.ClientDragOver(&base, nullptr, 0, 0, dsDragEnter, accept);
    EXPECT_FALSE(accept);
}

TEST(ComplexControlFocus, EnterAndExitCoverTheChildren)
{
    QWidget window;
    window.resize(400, 200);
    auto* ctl = new TComplexControl(&window);
    ctl->setGeometry(0, 0, 200, 200);
    auto* child = new TFocusControl(ctl);
    child->setGeometry(10, 10, 50, 50);
    auto* other = new TFocusControl(&window);
    other->setGeometry(250, 0, 100, 100);
    // The casts give the list one element type; the pointers are of different classes and the type
    // could not be deduced otherwise.
    for (QWidget* w : {static_cast<QWidget*>(ctl), static_cast<QWidget*>(child), static_cast<QWidget*>(other)})
        w->setEnabled(true);
    std::vector<std::string> seen;
    ctl->OnEnter = [&](TBasicControl*) { seen.push_back("enter"); };
    ctl->OnExit = [&](TBasicControl*) { seen.push_back("exit"); };
    // Focus events are delivered only in a visible, active window; before that, setFocus merely
    // notes the widget for later.
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    child->setFocus();
    ctl->setFocus();  // stays inside: no new enter
    other->setFocus();
    // Moving from child to ctl adds nothing, since focus stays within the control. Only the step
    // to other, which lies outside it, produces the exit.
    EXPECT_EQ(seen, (Strings{"enter", "exit"}));
}

// The frame with its menu open, as a user sees it after a right click.
TEST(ComplexControlPicture, OpenPopupMenu)
{
    QWidget window;
    window.resize(460, 300);
    window.setAutoFillBackground(true);
    // Declared after its parent window, so it is destroyed first and detaches itself. In the
    // reverse order the window would try to delete an object on the stack.
    TFakeArranger arranger(&window);
    arranger.setGeometry(0, 0, 460, 300);
    arranger.setEnabled(true);
    auto* ctl = new TComplexControl(&arranger);
    ctl->setGeometry(10, 10, 440, 280);
    ctl->setEnabled(true);
    ctl->AddZoomMenu();
    ctl->AddPropertiesMenu();
    ctl->AddSrvPropertiesMenu();
    ctl->AddCopyASCIIClipboard();
    ctl->AddCopyBitmapClipboard();
    ctl->AddCopyASCIIFile();
    ctl->AddCopyASCIIPrinter();
    ctl->AddCopyASCIILine();
    ctl->SetEnableDelete(true);
    window.show();
    const QPoint at(40, 30);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, ctl->mapToGlobal(at));
    QApplication::sendEvent(ctl, &e);
    QMenu* menu = ctl->PopupMenu();
    ASSERT_TRUE(menu->isVisible());
    QMenu* copy = ctl->MitCopy()->menu();
    menu->setActiveAction(ctl->MitCopy());
    // The submenu is opened by hand at the top right corner of the Copy item, converted from menu
    // to screen coordinates.
    copy->popup(menu->mapToGlobal(menu->actionGeometry(ctl->MitCopy()).topRight()));
    // Lets the pending layout and paint events of both popups run before they are captured.
    QApplication::processEvents();

    QImage picture(window.size(), QImage::Format_RGB32);
    window.render(&picture);
    {
        QPainter p(&picture);
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        p.drawPixmap(menu->pos() - origin, menu->grab());
        p.drawPixmap(copy->pos() - origin, copy->grab());
    }
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("compctrl_popup.png"));
    // Only the saving is checked, not the pixels; the picture lands beside the test program for
    // viewing.
    EXPECT_TRUE(picture.save(file));
    copy->close();
    menu->close();
}
