/*
 * Checks the geometry of a diagram's plot rectangle and the behaviour of its hint bubble. The
 * margin tests compare pixel edges computed from text sizes, either passed in directly or measured
 * on a recording paint device during a print. The hint tests send synthetic mouse events to a
 * diagram with a fixed hit result, or call the hint methods directly, and then look at the
 * bubble's text, place and visibility. Tests that need a screen plot rectangle show the widget
 * before laying it out, because a hidden diagram gets none.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMouseEvent>

#include "base/ui/recording_paint_device.h"
#include "diagram/diagbase.h"

namespace {

// The rectangle as (left, top, right, bottom) with right and bottom
// exclusive, the way the margins are written.
struct Edges {
    int l, t, r, b;
    bool operator==(const Edges&) const = default;
};
// Adds the width and height to the left and top because QRect::right() and bottom() name the last
// pixel inside, one less than the exclusive edges used here.
Edges EdgesOf(const QRect& q) { return {q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }
// GoogleTest finds this operator through the namespace of Edges and prints the four numbers when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Edges& e)
{
    return os << "(" << e.l << ", " << e.t << ", " << e.r << ", " << e.b << ")";
}

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    // Sets the C locale, not the default that was in force before, so guards must not be nested if
    // the outer locale is still needed.
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

// Worked through for the first row: a text height of 15 gives a tick of 5. Left is 5 * 7 + 2 * 5 +
// 2 = 47, top is Round(7.5) + Round(7.5) = 8 + 8 = 16, and bottom is 200 - 15 - 5 = 180. With no
// characters at the right, the edge is 250 - Round(7.5) = 242.
TEST(DiagramPlotRect, MarginsTable)
{
    struct Case {
        const char* what;
        // In characters for left and right, in text lines for top and bottom. A value of -1 drops
        // that margin altogether, ticks included, whereas 0 still leaves room for the ticks.
        float left, right, top, bottom;
        int tw, th;
        Edges expected;
    } cases[] = {
        {"defaults", 5, 2, 0.5f, 1, 7, 15, {47, 16, 221, 180}},
        {"no chars at right keeps 1.5 ticks", 5, 0, 0.5f, 1, 7, 15, {47, 16, 242, 180}},
        {"negative margins keep the output edges", -1, -1, -1, -1, 7, 15, {0, 0, 250, 200}},
        // Text height 13: tick 4, Round(6.5) = 6 and Round(6) = 6 on top,
        // Round(12.5) = 12 on the right, Round(193.5) = 194 at the bottom.
        {"ties round half to even", 5, 2, 0.5f, 0.5f, 7, 13, {45, 12, 224, 190}},
        {"half a character rounds to even", 0.5f, -1, -1, -1, 7, 13, {14, 0, 250, 200}},
    };
    for (const Case& c : cases) {
        TDiagram d;
        d.SetCharsAtLeft(c.left);
        d.SetCharsAtRight(c.right);
        d.SetLinesOnTop(c.top);
        d.SetLinesOnBottom(c.bottom);
        EXPECT_EQ(EdgesOf(d.PlotRectFor(QRect(0, 0, 250, 200), c.tw, c.th)), c.expected) << c.what;
    }
}

// The plot rectangle of a print at three resolutions: the margins follow
// the font measured at each (DejaVu Sans 8 pt, as the tests set it up).
TEST(DiagramPlotRect, FollowsTargetResolution)
{
    struct Case {
        int ppi;
        int tw, th;  // the measured font
        Edges expected;
    } cases[] = {
        {96, 6, 16, {42, 16, 453, 363}},
        {120, 7, 18, {49, 18, 568, 456}},
        // Tick 31: the top margin is Round(47) + Round(46.5) = 47 + 46.
        {600, 34, 94, {234, 93, 2852, 2275}},
    };
    for (const Case& c : cases) {
        TDiagram d;
        d.show();
        // Five by four inches at each resolution, so the pixel size grows with the font, 480 x 384
        // at 96 ppi and 3000 x 2400 at 600.
        TRecordingPaintDevice dev(c.ppi * 5, c.ppi * 4, c.ppi);
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&dev));
        TTargetInfo target(tdBitmap, &canvas, c.ppi);
        target.SetOutRect(QRect(0, 0, c.ppi * 5, c.ppi * 4));
        QRect seen;
        int tw = 0, th = 0;
        // The print's geometry and font hold only while it paints, so they have to be captured in
        // the handler and not read after Print returns.
        d.OnPaint = [&](TBasicControl*) {
            seen = d.PlotRect();
            tw = d.TextWidth();
            th = d.TextHeight();
        };
        d.Print(&target);
        canvas.End();
        EXPECT_EQ(tw, c.tw) << c.ppi;
        EXPECT_EQ(th, c.th) << c.ppi;
        EXPECT_EQ(EdgesOf(seen), c.expected) << c.ppi;
        // After the print the plot rectangle belongs to the screen again.
        EXPECT_LT(d.PlotRect().width(), 250);
    }
}

// The layout a paint makes: the screen target's rectangle, then the plot
// rectangle.
void Layout(TDiagram& d)
{
    d.RefreshTarget();
    d.CalcPlotRect();
}

TEST(DiagramPlotRect, HiddenScreenDiagramKeepsItsRectangle)
{
    TDiagram d;
    Layout(d);
    // Layout on a hidden widget leaves the rectangle null. Showing it is followed by a second
    // Layout, which fills it in.
    EXPECT_TRUE(d.PlotRect().isNull());
    d.show();
    Layout(d);
    EXPECT_FALSE(d.PlotRect().isEmpty());
}

namespace {

// A diagram whose every click hits the record 3 at (1.5, 2.25), shown at
// the click point.
class HitDiagram : public TDiagramWithHint {
public:
    // Lets a test prove that a gesture never reached the hit test, not merely that no bubble
    // appeared.
    int hitTests = 0;
    bool noHint = false;
    bool HitTest(const QPoint& Point, TMouseClickInfo& Info) override
    {
        ++hitTests;
        Info.Found = true;
        Info.Index = 3;
        Info.UserX = 1.5f;
        Info.UserY = 2.25f;
        Info.DispPoint = Point;
        // The record still counts as found and HitTest still returns true; this flag alone holds
        // back the bubble and the OnHit call.
        Info.NoHint = noHint;
        return true;
    }
};

// Sends press and release synchronously, so the result can be checked right after the call. A
// double click is sent without the ordinary first click, so that a single gesture is counted. The
// release carries no held buttons, as Qt reports the state after the event.
void Press(QWidget* w, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p, bool dbl = false)
{
    QMouseEvent e(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)),
                  b, b, m);
    QApplication::sendEvent(w, &e);
    QMouseEvent r(QEvent::MouseButtonRelease, QPointF(p), w->mapToGlobal(QPointF(p)), b, Qt::NoButton, m);
    QApplication::sendEvent(w, &r);
}

// Whether the diagram takes the context menu event that follows a right
// press (so the parent's menu does not open).
bool MenuSwallowed(QWidget* w, QPoint p)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, w->mapToGlobal(p));
    // Qt creates events already accepted; without this reset an event that nobody handled could
    // read as swallowed.
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

}  // namespace

TEST(DiagramHint, Gestures)
{
    // The expected caption has decimal points, which depend on the default locale.
    LocaleGuard locale{QLocale::c()};
    struct Case {
        const char* what;
        bool ctrlClick, ctrlRight, noHint;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        bool dbl;
        bool hintShown;
        int hits;        // OnHit calls
        // Compared only in the rows that use the right button.
        bool menuSwallowed;
    } cases[] = {
        {"double click", false, false, false, Qt::LeftButton, Qt::NoModifier, true, true, 1, false},
        {"double click, NoHint", false, false, true, Qt::LeftButton, Qt::NoModifier, true, false, 0, false},
        {"Ctrl+left with its flag", true, false, false, Qt::LeftButton, Qt::ControlModifier, false, true, 1, false},
        {"Ctrl+left without its flag", false, false, false, Qt::LeftButton, Qt::ControlModifier, false, false, 0, false},
        {"Ctrl+right with its flag", false, true, false, Qt::RightButton, Qt::ControlModifier, false, true, 1, true},
        {"plain right keeps the menu", false, true, false, Qt::RightButton, Qt::NoModifier, false, false, 0, false},
        {"Ctrl+right without its flag", false, false, false, Qt::RightButton, Qt::ControlModifier, false, false, 0,
         false},
        {"Ctrl+Shift+left is no gesture", true, false, false, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
         false, false, 0, false},
    };
    for (const Case& c : cases) {
        QWidget parent;
        parent.resize(300, 240);
        // The parent owns the diagram and deletes it at the end of each pass, so no state carries
        // over between rows.
        auto* d = new HitDiagram;
        d->setParent(&parent);
        d->HintsEnabled = true;
        d->HintOnCtrlClick = c.ctrlClick;
        d->HintOnCtrlRightClick = c.ctrlRight;
        d->noHint = c.noHint;
        int hits = 0;
        d->OnHit = [&](TDiagramWithHint*, const TMouseClickInfo& info) {
            ++hits;
            EXPECT_EQ(info.Index, 3);
        };
        parent.show();
        Layout(*d);
        const QPoint p = d->PlotRect().center();
        Press(d, c.button, c.mods, p, c.dbl);
        // HintInfo() is tested for null first, since rows without a hint may have no bubble
        // object.
        const bool shown = d->HintInfo() && d->HintInfo()->isVisible();
        EXPECT_EQ(shown, c.hintShown) << c.what;
        EXPECT_EQ(hits, c.hits) << c.what;
        if (c.button == Qt::RightButton) {
            // Has to come after the right press, because that press decides whether the menu event
            // following it is taken.
            EXPECT_EQ(MenuSwallowed(d, p), c.menuSwallowed) << c.what;
        }
        if (shown) {
            EXPECT_EQ(d->HintInfo()->Caption(), QStringLiteral("Set: 3\r1.50 / 2.25")) << c.what;
            EXPECT_EQ(d->HintInfo()->Lines(), (QStringList{QStringLiteral("Set: 3"), QStringLiteral("1.50 / 2.25")}));
            // A plain left click hides it again.
            Press(d, Qt::LeftButton, Qt::NoModifier, p);
            EXPECT_FALSE(d->HintInfo()->isVisible()) << c.what;
        }
    }
}

TEST(DiagramHint, DisabledHintsTestNothing)
{
    QWidget parent;
    auto* d = new HitDiagram;
    d->setParent(&parent);
    // The Ctrl+click flag is on while HintsEnabled is left at its default, so the zero count below
    // rests on that default alone.
    d->HintOnCtrlClick = true;
    parent.show();
    Layout(*d);
    Press(d, Qt::LeftButton, Qt::NoModifier, d->PlotRect().center(), true);
    Press(d, Qt::LeftButton, Qt::ControlModifier, d->PlotRect().center());
    EXPECT_EQ(d->hitTests, 0);
}

TEST(DiagramHint, TextOverrideAndLocale)
{
    TDiagramWithHint d;
    TMouseClickInfo info;
    info.Index = 3;
    info.UserX = 1.5f;
    info.UserY = 2.25f;
    QString text;
    {
        LocaleGuard locale{QLocale(QLocale::German, QLocale::Germany)};
        d.HintText(info, text);
        EXPECT_EQ(text, QStringLiteral("Set: 3\r1,50 / 2,25"));
    }
    // The handler's text replaces the standard one entirely: index 3 gives "6", with no "Set:"
    // line.
    d.OnGetHintText = [](TDiagramWithHint*, const TMouseClickInfo& i, QString& t) { t = QString::number(i.Index * 2); };
    d.HintText(info, text);
    EXPECT_EQ(text, QStringLiteral("6"));
}

TEST(DiagramHint, BubbleStaysInsideAndFlipsBelow)
{
    TDiagramWithHint d;
    d.show();
    Layout(d);
    // Near the right edge: 2 pixels inside, the arrow still at the point.
    const QRect pr = d.PlotRect();
    // The last column inside the plot is left + width - 1, so this point is still within it and
    // the bubble must shift left to fit.
    const QPoint nearRight(pr.left() + pr.width() - 2, 100);
    d.ShowHintAt(nearRight, QStringLiteral("Set: 12345\r123.45 / 678.90"));
    // The same pointer is used for the later ShowHintAt calls, so the test relies on the diagram
    // keeping one bubble object.
    THintInfo* h = d.HintInfo();
    ASSERT_TRUE(h && h->isVisible());
    EXPECT_EQ(h->x() + h->width(), d.width() - 2);
    EXPECT_NEAR(h->x() + h->Arrow().x(), nearRight.x(), 1);
    // Up means the bubble stands above the point with its bottom edge on it; below the point, its
    // top edge lies there instead.
    EXPECT_TRUE(h->IsUp());
    EXPECT_EQ(h->y() + h->height(), nearRight.y());
    // Near the top: below the point.
    const QPoint nearTop(100, pr.top() + 2);
    d.ShowHintAt(nearTop, QStringLiteral("Set: 1\r1.00 / 2.00"));
    EXPECT_FALSE(h->IsUp());
    EXPECT_EQ(h->y(), nearTop.y());
    EXPECT_EQ(h->x() + h->Arrow().x(), nearTop.x());
    // Outside the plot rectangle the bubble hides.
    d.ShowHintAt(QPoint(1, 1), QStringLiteral("x"));
    EXPECT_FALSE(h->isVisible());
    // So does a resize.
    d.ShowHintAt(nearTop, QStringLiteral("x"));
    ASSERT_TRUE(h->isVisible());
    d.resize(300, 220);
    EXPECT_FALSE(h->isVisible());
}

TEST(DiagramHint, PrintedBubbleDrawsNothing)
{
    TDiagramWithHint d;
    d.show();
    Layout(d);
    d.ShowHintAt(d.PlotRect().center(), QStringLiteral("Set: 3\r1.50 / 2.25"));
    // Without a visible bubble, the empty recordings below would prove nothing about printing.
    ASSERT_TRUE(d.HintInfo()->isVisible());
    TRecordingPaintDevice dev(400, 300, 300);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&dev));
    for (TTargetDisplay td : {tdPrinter, tdBitmap}) {
        TTargetInfo target(td, &canvas, 300);
        target.SetOutRect(QRect(0, 0, 400, 300));
        // The device is shared by both target kinds, so it is emptied before each print.
        dev.Clear();
        d.HintInfo()->Print(&target);
        EXPECT_TRUE(dev.Primitives().empty()) << int(td);
    }
    canvas.End();
}
