/*
 * Checks how containers lay out their bands on screen and in print, and how a diagram container
 * handles macros, its popup menu, dropped containers, the Escape key and the focus. The print
 * tests fill a container with fake bands, print it on an image and compare the rectangles the
 * bands wrote into a shared map. The screen tests compare widget geometries after AlignControls.
 * The drop test calls the drag handlers directly, with the drag operation set by hand on the
 * source container.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <map>
#include <memory>
#include <vector>

#include "base/ui/basctrl.h"
#include "diagram/arrange.h"
#include "diagram/diacntn.h"
#include "diagram/diagram2d.h"
#include "diagram/fieldev.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"

namespace {

// A printable child that asks for a fixed size and records where it was
// printed.
class TFakeBand : public TBasicControl {
public:
    // The band keeps a reference to Log, so the map has to exist whenever the band is printed.
    // Answer = false makes the band refuse to name a size.
    TFakeBand(QWidget* AOwner, const char* Name, TAlign Align, QSize Want, std::map<std::string, QRect>& Log,
              bool Answer = true)
        : TBasicControl(AOwner), FWant(Want), FAnswer(Answer), FLog(Log)
    {
        setObjectName(QLatin1String(Name));
        SetWidgetAlign(this, Align);
    }

protected:
    // The wish is the same whatever the print resolution, so the expected rectangles can be worked
    // out by hand. With a false return the container leaves the band out of the print.
    bool GetAlignExtents(QSize& ASize) override
    {
        ASize = FWant;
        return FAnswer;
    }
    // A band that is not printed leaves no entry, which is how the tests see that it was skipped.
    // Bands of one container need different names, or the later one replaces the entry of the
    // earlier one.
    void DoPrint(const QRect& AOutRect) override { FLog[objectName().toStdString()] = AOutRect; }

private:
    QSize FWant;
    bool FAnswer;
    std::map<std::string, QRect>& FLog;
};

// Prints a control on a bitmap target of the given resolution.
void PrintAt(TBasicControl& c, int ppi, const QRect& out)
{
    QImage img(out.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas canvas;
    // On failure only this helper is left. The log then stays empty and the caller's check of it
    // fails.
    ASSERT_TRUE(canvas.Begin(&img));
    TTargetInfo target(tdBitmap, &canvas, ppi);
    target.SetOutRect(out);
    c.Print(&target);
    canvas.End();
}

// A container whose drag operation a test can set without a real drag.
class TTestContainer : public TDiagramContainer {
public:
    using TDiagramContainer::TDiagramContainer;
    void SetOperation(TDragDropOperation v) { SetDragOperation(v); }
};

}  // namespace

// Traced on 1000 x 800: the tops take 50 and 30 rows and leave 720. bottom2 asks for 400 but gets
// half of that, 360, and starts at 440. bottom1 asks for 500 and gets half of the remaining 360,
// so 180 rows from 260. The 180 rows from 80 on are shared by left (40 wide), right (60) and
// client (the other 900).
TEST(ControlContainer, PrintLaysBandsOutFromTheirExtents)
{
    TControlContainer box;
    // Without a border the bands start at pixel 0 and the expected numbers need no correction.
    box.SetBorderStyle(bsNone);
    std::map<std::string, QRect> log;
    new TFakeBand(&box, "top1", alTop, {0, 50}, log);
    new TFakeBand(&box, "top2", alTop, {0, 30}, log);
    (new TFakeBand(&box, "hidden", alTop, {0, 40}, log))->hide();
    (new TFakeBand(&box, "notprintable", alTop, {0, 40}, log))->SetPrintable(false);
    new TFakeBand(&box, "noextent", alTop, {0, 40}, log, false);
    // Both ask for more than half; bottom2 lies lower on the screen, so it
    // is the outer band.
    (new TFakeBand(&box, "bottom1", alBottom, {0, 500}, log))->setGeometry(0, 10, 10, 10);
    (new TFakeBand(&box, "bottom2", alBottom, {0, 400}, log))->setGeometry(0, 20, 10, 10);
    new TFakeBand(&box, "left", alLeft, {40, 0}, log);
    new TFakeBand(&box, "right", alRight, {60, 0}, log);
    new TFakeBand(&box, "client", alClient, {7, 7}, log);
    new TFakeBand(&box, "custom", alCustom, {7, 7}, log);

    PrintAt(box, 300, QRect(0, 0, 1000, 800));
    const std::map<std::string, QRect> expected = {
        {"top1", QRect(0, 0, 1000, 50)},      {"top2", QRect(0, 50, 1000, 30)},
        {"bottom2", QRect(0, 440, 1000, 360)}, {"bottom1", QRect(0, 260, 1000, 180)},
        {"left", QRect(0, 80, 40, 180)},      {"right", QRect(940, 80, 60, 180)},
        {"client", QRect(40, 80, 900, 180)},
    };
    // Comparing the whole map also proves what was not printed: the hidden, the not printable and
    // the custom band, and the one that gave no extents.
    EXPECT_EQ(log, expected);
}

// On screen the widget's own size counts, not the extents, which are all zero here. A top or
// bottom band keeps its height and is stretched to the full width: top goes from 10 x 20 to 200 x
// 20.
TEST(ControlContainer, ScreenBandsInCreationOrder)
{
    TControlContainer box;
    box.SetBorderStyle(bsNone);
    box.resize(200, 100);
    std::map<std::string, QRect> log;
    auto* top = new TFakeBand(&box, "top", alTop, {0, 0}, log);
    top->resize(10, 20);
    auto* bottom = new TFakeBand(&box, "bottom", alBottom, {0, 0}, log);
    bottom->resize(10, 15);
    auto* left = new TFakeBand(&box, "left", alLeft, {0, 0}, log);
    left->resize(30, 10);
    auto* client = new TFakeBand(&box, "client", alClient, {0, 0}, log);
    auto* none = new TFakeBand(&box, "none", alNone, {0, 0}, log);
    none->setGeometry(3, 4, 5, 6);
    box.AlignControls();
    EXPECT_EQ(top->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(bottom->geometry(), QRect(0, 85, 200, 15));
    EXPECT_EQ(left->geometry(), QRect(0, 20, 30, 65));
    // What the bands leave of 200 x 100: 200 - 30 = 170 columns and 100 - 20 - 15 = 65 rows.
    EXPECT_EQ(client->geometry(), QRect(30, 20, 170, 65));
    EXPECT_EQ(none->geometry(), QRect(3, 4, 5, 6));
    // A hidden band gives its space back: the client moves up to row 0 and grows by 20 rows to 85.
    top->hide();
    box.AlignControls();
    EXPECT_EQ(client->geometry(), QRect(30, 0, 170, 85));
}

TEST(DiagramContainer, PrintedHeaderTakesItsHeightAtThePrintResolution)
{
    TDiagramContainer box;
    box.SetBorderStyle(bsNone);
    box.resize(300, 200);
    std::map<std::string, QRect> log;
    // The diagram is created with alNone and without a parent; the container still gives it all
    // the space that the header leaves.
    box.SetDiagram(new TFakeBand(nullptr, "diagram", alNone, {0, 0}, log));
    box.HeaderTop()->SetCaption(QStringLiteral("Header"));
    box.HeaderTop()->show();
    PrintAt(box, 300, QRect(0, 0, 3000, 2000));
    // One line of a 9 point font at 300 pixels per inch (37.5 pixels to the
    // em), not the 12 pixels of the screen.
    const QRect d = log.at("diagram");
    EXPECT_GE(d.top(), 38);
    EXPECT_LE(d.top(), 60);
    // QRect edges are inclusive, so 1999 and 2999 are the last row and column of the 3000 x 2000
    // area.
    EXPECT_EQ(d.bottom(), 1999);
    EXPECT_EQ(d.left(), 0);
    EXPECT_EQ(d.right(), 2999);
}

TEST(DiagramContainer, BandsAndNames)
{
    TDiagramContainer box;
    EXPECT_EQ(box.HeaderTop()->objectName(), QStringLiteral("HeaderTop"));
    EXPECT_EQ(box.HeaderInfo()->objectName(), QStringLiteral("HeaderInfo"));
    EXPECT_EQ(box.HeaderLeft()->objectName(), QStringLiteral("HeaderLeft"));
    EXPECT_EQ(box.HeaderRight()->objectName(), QStringLiteral("HeaderRight"));
    EXPECT_EQ(box.HeaderBot()->objectName(), QStringLiteral("HeaderBot"));
    EXPECT_EQ(box.HeaderLeft()->Orientation(), toRot_90);
    EXPECT_EQ(box.HeaderRight()->Orientation(), toRot_270);
    EXPECT_EQ(box.Legend()->Align(), alBottom);
    EXPECT_EQ(box.LegendR()->Align(), alRight);
    EXPECT_EQ(box.Comment()->Align(), alBottom);
    // Headers start hidden, which is why the tests that need one call show() first.
    EXPECT_FALSE(box.HeaderTop()->IsVisibleFlag());
    // The labels share the container's evaluator, so a field registered there is known to them as
    // well.
    EXPECT_EQ(box.Comment()->FieldEvaluator(), box.FieldEvaluator());
    EXPECT_EQ(box.Legend()->FieldEvaluator(), box.FieldEvaluator());
}

TEST(DiagramContainer, DropRules)
{
    TArranger outer;
    outer.resize(400, 300);
    TArrangeCodeRawArray codes{};
    codes[0] = {2, 1, aoAutoLines, 2};  // cell 1: a nested arranger of two columns
    codes[1] = {2, 0, aoFixCols, 1};
    std::vector<TFocusControl*> list;
    TTestContainer* c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = new TTestContainer(&outer);
        c[i]->setObjectName(QString::number(i));
        c[i]->SetEnableDragDrop(true);
        list.push_back(c[i]);
    }
    outer.BuildByCodeInsertClients(codes, list);
    // The exchange below is meant to cross from the nested arranger to the outer one, so the test
    // is pointless unless c0 really sits deeper than c2.
    ASSERT_NE(c[0]->parentWidget(), &outer);  // c0 and c1 sit in the nested arranger
    int modified = 0;
    // The weights tell the senders apart: a total of 1 means a single report, and from c2, the
    // container dropped on. A report from another container would add 100.
    for (TTestContainer* x : c)
        x->OnModified = [&](TBasicControl* Sender) { modified += Sender == c[2] ? 1 : 100; };
    // accept starts as true, so a refusal has to be written by ClientDragOver itself.
    const auto accepts = [](TTestContainer* target, QObject* source) {
        bool accept = true;
        target->ClientDragOver(target, source, 1, 1, dsDragMove, accept);
        return accept;
    };
    c[0]->SetOperation(ddoPositionExchange);
    EXPECT_TRUE(accepts(c[2], c[0]));
    EXPECT_FALSE(accepts(c[0], c[0]));  // onto itself
    EXPECT_FALSE(accepts(c[2], c[1]));  // c1 started no drag
    EXPECT_FALSE(accepts(c[2], &outer));
    c[2]->SetEnableDragDrop(false);
    EXPECT_FALSE(accepts(c[2], c[0]));
    c[2]->SetEnableDragDrop(true);

    // Exchange across the nesting: the outermost arranger does it.
    c[2]->ClientDragDrop(c[2], c[0], 1, 1);
    std::vector<TFocusControl*> flat;
    outer.BuildControlList(flat);
    // The order c0, c1, c2 has become c2, c1, c0, with c1 left in its place.
    EXPECT_EQ(flat, (std::vector<TFocusControl*>{c[2], c[1], c[0]}));
    EXPECT_EQ(modified, 1);
    // A shift of c0 to c2's place.
    c[0]->SetOperation(ddoPositionShift);
    c[2]->ClientDragDrop(c[2], c[0], 1, 1);
    flat.clear();
    outer.BuildControlList(flat);
    // A shift moves the others along instead of swapping: from c2, c1, c0 the container c0 goes to
    // the front, and c2 and c1 each move back by one.
    EXPECT_EQ(flat, (std::vector<TFocusControl*>{c[0], c[2], c[1]}));
    EXPECT_EQ(modified, 2);
    // No operation, or the container itself: nothing.
    c[0]->SetOperation(ddoNOP);
    c[2]->ClientDragDrop(c[2], c[0], 1, 1);
    c[2]->ClientDragDrop(c[2], c[2], 1, 1);
    EXPECT_EQ(modified, 2);

    // Containers whose parent is no arranger.
    TControlContainer page;
    // Declared after page, these two are destroyed before it and leave its list of children, so
    // page does not try to delete objects that live on the stack.
    TTestContainer a(&page), b(&page);
    a.OnModified = b.OnModified = [&](TBasicControl*) { ++modified; };
    a.SetOperation(ddoPositionExchange);
    b.ClientDragDrop(&b, &a, 1, 1);
    // Without an arranger there is no order to change, so the drop reports nothing and moves
    // nothing.
    EXPECT_EQ(modified, 2);
    EXPECT_EQ(a.parentWidget(), &page);
}

TEST(DiagramContainer, HotListHoldsOnlyLabelsWithHotMacros)
{
    TDiagramContainer box;
    // Registered as "=[Clock]" and used below as "=[clock]" too: field names match whatever their
    // case. Date and Time are not hot, so labels with only these stay off the list.
    box.FieldEvaluator()->AddFieldHot(QStringLiteral("=[Clock]"), QStringLiteral("changes"),
                                      [](QObject*, const QString&) { return QStringLiteral("12:00"); });
    box.HeaderTop()->SetCaption(QStringLiteral("At =[clock]"));
    box.HeaderInfo()->SetCaption(QStringLiteral("On =[Date]"));
    box.HeaderBot()->SetCaption(QStringLiteral("plain"));
    box.Comment()->SetCaption(QStringLiteral("=[Clock] and =[Clock]"));
    box.Legend()->AddLeft(QStringLiteral("one"), nullptr);
    box.Legend()->AddLeft(QStringLiteral("=[Date]"), nullptr);
    box.Legend()->AddLeft(QStringLiteral("=[Clock]"), nullptr);
    box.Legend()->AddLeft(QStringLiteral("=[Clock] again"), nullptr);
    box.LegendR()->AddLeft(QStringLiteral("=[Time]"), nullptr);
    box.InvalidateMacroLabels();
    std::vector<TBasicControl*> hot;
    for (const auto& c : box.LabelHotList())
        hot.push_back(c);
    // Each control is listed once, even the comment with two hot macros and the legend with two
    // hot entries. The order is not that of the assignments above, where the comment was set
    // before the legend.
    EXPECT_EQ(hot, (std::vector<TBasicControl*>{box.HeaderTop(), box.Legend(), box.Comment()}));
    box.HeaderTop()->SetCaption(QStringLiteral("cold"));
    box.InvalidateMacroLabels();
    EXPECT_EQ(box.LabelHotList().size(), 2u);
}

TEST(DiagramContainer, UndoMouseZoomItemFollowsTheDiagram)
{
    TDiagramContainer box;
    box.AddZoomMenu();
    box.AddDeleteMenu();
    QAction* undo = box.AddUndoMouseZoomMenu();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Mouse Zoom"));
    // The item goes right behind the zoom item although the delete item was added in between.
    EXPECT_EQ(box.PopupMenu()->actions().indexOf(undo), box.PopupMenu()->actions().indexOf(box.MitZoom()) + 1);
    // No diagram, then one that is no 2-D diagram.
    box.DoPopup();
    EXPECT_FALSE(undo->isVisible());
    EXPECT_FALSE(undo->isEnabled());
    std::map<std::string, QRect> log;
    box.SetDiagram(new TFakeBand(nullptr, "d", alNone, {0, 0}, log));
    box.DoPopup();
    EXPECT_FALSE(undo->isVisible());
    EXPECT_FALSE(undo->isEnabled());
    auto* d2 = new TDiagram2D;
    box.SetDiagram(d2);
    box.DoPopup();
    EXPECT_FALSE(undo->isVisible());  // mouse zoom off
    d2->MouseZoom = true;
    box.DoPopup();
    EXPECT_TRUE(undo->isVisible());
    EXPECT_FALSE(undo->isEnabled());  // nothing to undo
    // The diagram needs a size first, as the zoom rectangle is given in its pixels.
    d2->resize(200, 150);
    d2->ZoomToDispRect(QRect(50, 40, 60, 50), false);
    ASSERT_TRUE(d2->HasZoomHistory());
    box.DoPopup();
    EXPECT_TRUE(undo->isEnabled());
    // The menu text is a global variable that UpdateControlUI reads again. It is restored at the
    // end because other tests compare it.
    SMitUndoMouseZoom = QStringLiteral("Undo");
    box.UpdateControlUI();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    SMitUndoMouseZoom = QStringLiteral("&Undo Mouse Zoom");
}

TEST(DiagramContainer, EscapeEndsTheDragOperation)
{
    TTestContainer box;
    box.SetOperation(ddoPositionShift);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key directly, so the container needs neither focus nor a visible
    // window.
    QCoreApplication::sendEvent(&box, &esc);
    EXPECT_EQ(box.DragOperation(), ddoNOP);
}

TEST(ControlContainer, ToolsFollowTheFocusAfterItMoved)
{
    // Counts the calls and passes them on; without the base calls the container would not change
    // its tools.
    struct TTools : TControlContainer {
        int shown = 0, hidden = 0;
        void ShowTools() override
        {
            ++shown;
            TControlContainer::ShowTools();
        }
        void HideTools() override
        {
            ++hidden;
            TControlContainer::HideTools();
        }
    };
    QWidget window;
    auto* box = new TTools;
    // TTools has no constructor that takes a parent, so the parent is set afterwards. The window
    // then deletes the container.
    box->setParent(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    box->EnableToolsOnEnter(true);
    window.show();
    // Widgets get focus events only in the active window.
    QApplication::setActiveWindow(&window);
    box->setFocus();
    // The tools switch after the focus has moved, so pending events have to run before the check.
    // The counts of 1 show that one change of focus makes one call.
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->ToolsVisible());
    EXPECT_EQ(box->shown, 1);
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->ToolsVisible());
    EXPECT_EQ(box->hidden, 1);
}
