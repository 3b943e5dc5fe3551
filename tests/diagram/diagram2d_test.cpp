#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <limits>

#include "base/ui/pixels.h"
#include "diagram/diagram2d.h"
#include "diagram/picture_checks.h"

namespace {

// A shown 400 x 300 diagram over X 0 .. 10 and Y 0 .. 10 with mouse zoom,
// driven by synthetic mouse, key and wheel events.
class Diagram2D : public ::testing::Test {
protected:
    TDiagram2D d;

    void SetUp() override
    {
        d.resize(400, 300);
        d.SetBkgndColor(bcBlack);
        d.MouseZoom = true;
        d.Axis().SetUserUnitsX(0, 10, 0);
        d.Axis().SetUserUnitsY(0, 10, 0);
        d.show();
        Paint();
    }
    // The paints the event loop would make next (a paint that widened the
    // margins for wide labels asks for one more).
    void Paint()
    {
        for (int i = 0; i < 3; ++i) {
            (void)d.grab();
            if (!d.Modified())
                break;
        }
    }

    // The display point of a user point, and one pixel in user units.
    QPoint At(float x, float y) const { return d.UserToDispPoint(x, y); }
    double PixelX() const { return (d.XUsHi() - d.XUsLo()) / d.Axis().Origin().width(); }
    double PixelY() const { return (d.YUsHi() - d.YUsLo()) / d.Axis().Origin().height(); }

    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held,
               Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(p), d.mapToGlobal(QPointF(p)), b, held, m);
        QApplication::sendEvent(&d, &e);
    }
    // A left-button drag through the points, with a paint after each move
    // as the event loop would make.
    void Drag(std::initializer_list<QPoint> pts, Qt::KeyboardModifiers m = Qt::NoModifier, bool release = true)
    {
        auto it = pts.begin();
        Mouse(QEvent::MouseButtonPress, *it, Qt::LeftButton, Qt::LeftButton, m);
        QPoint last = *it;
        for (++it; it != pts.end(); ++it) {
            Mouse(QEvent::MouseMove, *it, Qt::NoButton, Qt::LeftButton, m);
            Paint();
            last = *it;
        }
        if (release)
            Mouse(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton, m);
        Paint();
    }
    void Key(int key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&d, &e);
    }
    void Wheel(QPoint p, int delta)
    {
        QWheelEvent e(QPointF(p), d.mapToGlobal(QPointF(p)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&d, &e);
        Paint();
    }
    void ExpectRange(double xlo, double xhi, double ylo, double yhi, double pixels = 1.0)
    {
        EXPECT_NEAR(d.XUsLo(), xlo, pixels * PixelX());
        EXPECT_NEAR(d.XUsHi(), xhi, pixels * PixelX());
        EXPECT_NEAR(d.YUsLo(), ylo, pixels * PixelY());
        EXPECT_NEAR(d.YUsHi(), yhi, pixels * PixelY());
    }
    // Pixels of the band's colour: navy as a not-xor pen shows it over
    // the workspace, light yellow on black.
    int BandPixels(QRgb colour = 0xFFFF7Fu)
    {
        const QImage img = d.grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == colour;
        return n;
    }
};

}  // namespace

TEST_F(Diagram2D, DragZoomsToTheBandEitherWay)
{
    ASSERT_TRUE(d.Axis().Valid());
    Drag({At(2, 8), At(4, 6), At(6, 3)});
    ExpectRange(2, 6, 3, 8);
    d.UndoZoom(true);
    Paint();
    ExpectRange(0, 10, 0, 10, 0);
    // Lower right to upper left zooms alike.
    Drag({At(6, 3), At(4, 6), At(2, 8)});
    ExpectRange(2, 6, 3, 8);
}

TEST_F(Diagram2D, ShortDragZoomsNothing)
{
    const QPoint p = At(5, 5);
    Drag({p, p + QPoint(10, -10), p + QPoint(-10, 10)});
    ExpectRange(0, 10, 0, 10, 0);
    EXPECT_FALSE(d.HasZoomHistory());
    // One pixel more in either direction starts the band.
    Drag({p, p + QPoint(0, 11)}, Qt::NoModifier, false);
    EXPECT_TRUE(d.BandShown());
    Mouse(QEvent::MouseButtonRelease, p + QPoint(0, 11), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(d.BandShown());
}

TEST_F(Diagram2D, BandIsAnOverlayAndEscapeCancelsIt)
{
    const int paints = d.PaintCount();
    Drag({At(2, 8), At(6, 3)}, Qt::NoModifier, false);
    ASSERT_TRUE(d.Dragging());
    EXPECT_TRUE(d.BandShown());
    // The band is painted over the cached image: the diagram itself was not
    // painted again.
    EXPECT_EQ(d.PaintCount(), paints);
    EXPECT_GT(BandPixels(), 100);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(d.Dragging());
    EXPECT_FALSE(d.BandShown());
    EXPECT_EQ(BandPixels(), 0);
    Mouse(QEvent::MouseButtonRelease, At(6, 3), Qt::LeftButton, Qt::NoButton);
    Paint();
    ExpectRange(0, 10, 0, 10, 0);
    EXPECT_FALSE(d.HasZoomHistory());
}

TEST_F(Diagram2D, BandStandsOutOnAWhiteWorkspace)
{
    d.SetBkgndColor(bcWhite);
    Paint();
    Drag({At(2, 8), At(6, 3)}, Qt::NoModifier, false);
    EXPECT_GT(BandPixels(0x000080u), 100);  // navy
    EXPECT_EQ(BandPixels(), 0);
}

TEST_F(Diagram2D, LosingTheFocusCancelsTheDrag)
{
    Drag({At(2, 8), At(6, 3)}, Qt::NoModifier, false);
    ASSERT_TRUE(d.BandShown());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&d, &out);
    EXPECT_FALSE(d.Dragging());
    Mouse(QEvent::MouseButtonRelease, At(6, 3), Qt::LeftButton, Qt::NoButton);
    Paint();
    ExpectRange(0, 10, 0, 10, 0);
}

TEST_F(Diagram2D, SecondPressCancelsTheDrag)
{
    Drag({At(2, 8), At(6, 3)}, Qt::NoModifier, false);
    Mouse(QEvent::MouseButtonPress, At(6, 3), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(d.Dragging());
    Mouse(QEvent::MouseButtonRelease, At(6, 3), Qt::LeftButton, Qt::NoButton);
    ExpectRange(0, 10, 0, 10, 0);
}

TEST_F(Diagram2D, HistoryKeepsTheExtentAndFourViews)
{
    // Each zoom takes the middle of the current view.
    auto zoomMiddle = [&] {
        const float xl = d.XUsLo(), xh = d.XUsHi(), yl = d.YUsLo(), yh = d.YUsHi();
        const float w = xh - xl, h = yh - yl;
        Drag({At(xl + w / 4, yh - h / 4), At(xh - w / 4, yl + h / 4)});
    };
    std::vector<QRectF> views{d.Axis().UserRect()};
    for (int i = 0; i < 5; ++i) {
        zoomMiddle();
        views.push_back(d.Axis().UserRect());
    }
    ASSERT_EQ(d.ZoomHistory().size(), 5u);
    EXPECT_EQ(d.ZoomHistory()[0], QRectF(QPointF(0, 0), QPointF(10, 10)));
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(d.ZoomHistory()[i], views[i]) << i;
    // The sixth cuts the list to the extent before it adds the view it
    // leaves.
    zoomMiddle();
    ASSERT_EQ(d.ZoomHistory().size(), 2u);
    EXPECT_EQ(d.ZoomHistory()[1], views[5]);
    // Undo steps back, to the first with ToFirst, emptying the history.
    d.UndoZoom(false);
    Paint();
    EXPECT_EQ(d.Axis().UserRect(), views[5]);
    zoomMiddle();
    d.UndoZoom(true);
    Paint();
    EXPECT_EQ(d.Axis().UserRect(), QRectF(QPointF(0, 0), QPointF(10, 10)));
    EXPECT_FALSE(d.HasZoomHistory());
    d.UndoZoom(true);  // nothing left: nothing happens
    EXPECT_EQ(d.Axis().UserRect(), QRectF(QPointF(0, 0), QPointF(10, 10)));
}

TEST_F(Diagram2D, WheelZoomsAboutTheMouse)
{
    const QRect area = d.Axis().Origin();
    const QPoint centre(area.left() + area.width() / 2, area.top() + area.height() / 2);
    int zooms = 0;
    d.OnZoom = [&](TBasicControl*) { ++zooms; };
    // Down: both ranges 10 % wider; up: 10 % narrower.
    Wheel(centre, -120);
    ExpectRange(-0.5, 10.5, -0.5, 10.5);
    EXPECT_EQ(zooms, 1);
    // Wheel zooms add no views, only the extent when the list is empty.
    EXPECT_EQ(d.ZoomHistory().size(), 1u);
    d.UndoZoom(true);
    Paint();
    Wheel(centre, 120);
    ExpectRange(0.5, 9.5, 0.5, 9.5);
    d.UndoZoom(true);
    Paint();

    // Touch-pad steps are summed to notches.
    Wheel(centre, -40);
    Wheel(centre, -40);
    ExpectRange(0, 10, 0, 10, 0);
    Wheel(centre, -40);
    ExpectRange(-0.5, 10.5, -0.5, 10.5);
    d.UndoZoom(true);
    Paint();

    // Off the centre, the value under the mouse stays where it is.
    const QPoint p = At(2, 7);
    Wheel(p, 120);
    double x = 0, y = 0;
    d.DispToUserXY(p.x(), p.y(), x, y);
    EXPECT_NEAR(x, 2, PixelX());
    EXPECT_NEAR(y, 7, PixelY());
    EXPECT_LT(d.XUsHi() - d.XUsLo(), 9.6);

    // OnWheelZoom may cancel it.
    d.UndoZoom(true);
    Paint();
    d.OnWheelZoom = [](TDiagram2D*, float& fx, float& fy) { fx = fy = 1; };
    zooms = 0;
    Wheel(centre, -120);
    EXPECT_EQ(zooms, 0);
    ExpectRange(0, 10, 0, 10, 0);
    // Or zoom one axis only.
    d.OnWheelZoom = [](TDiagram2D*, float& fx, float&) { fx = 1; };
    Wheel(centre, -120);
    ExpectRange(0, 10, -0.5, 10.5);
    // Wild factors neither crash nor zoom to nonsense.
    for (float f : {0.0f, -2.0f, 1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        d.UndoZoom(true);
        Paint();
        d.OnWheelZoom = [f](TDiagram2D*, float& fx, float& fy) { fx = fy = f; };
        Wheel(centre, -120);
        EXPECT_TRUE(std::isfinite(d.XUsLo()) && std::isfinite(d.XUsHi())) << f;
        EXPECT_LE(d.XUsLo(), d.XUsHi()) << f;
    }
    // Outside the data area nothing happens.
    d.OnWheelZoom = nullptr;
    d.UndoZoom(true);
    Paint();
    Wheel(QPoint(1, 1), -120);
    ExpectRange(0, 10, 0, 10, 0);
}

TEST_F(Diagram2D, CtrlDragPans)
{
    const QPoint a = At(5, 5);
    Drag({a, a + QPoint(-30, 0), a + QPoint(-60, 20)}, Qt::ControlModifier);
    // Dragged to the left and down: the view moves right and up.
    const double dx = 60 * PixelX(), dy = 20 * PixelY();
    ExpectRange(dx, 10 + dx, dy, 10 + dy, 1.5);
    EXPECT_EQ(d.ZoomHistory().size(), 2u);  // the extent and the view before the pan
    d.UndoZoom(false);
    Paint();
    ExpectRange(0, 10, 0, 10, 0);
}

TEST_F(Diagram2D, ResolutionLimit)
{
    d.Axis().SetUserUnitsX(99.99f, 100.01f, 0);
    d.ModifyAndInvalidate();
    Paint();
    // 100.000 .. 100.001 is widened to 100 / 32768 around its middle.
    Drag({At(100.000f, 8), At(100.001f, 2)});
    const double w = d.XUsHi() - d.XUsLo();
    EXPECT_GE(w, 100.0 / 32768 * 0.999);
    EXPECT_LT(w, 0.0035);
    EXPECT_NEAR((d.XUsHi() + d.XUsLo()) / 2, 100.0005, 0.0002);
    ExpectRange(d.XUsLo(), d.XUsHi(), 2, 8, 1.5);
}

// A nearly constant axis (5.0000 .. 5.0001, narrower than 1/32768 of its
// magnitude) cannot be widened past its limits by a clamped drag zoom; the
// zoom takes the whole axis instead of widening for ever.
TEST_F(Diagram2D, DragZoomOnNearlyConstantAxisEnds)
{
    d.Axis().SetUserUnitsY(5.0f, 5.0001f, 0);
    d.ModifyAndInvalidate();
    Paint();
    const float ymid = 5.00005f;
    Drag({At(2, ymid + 0.00003f), At(6, ymid - 0.00003f)});
    EXPECT_NEAR(d.XUsLo(), 2, PixelX());
    EXPECT_NEAR(d.XUsHi(), 6, PixelX());
    EXPECT_NEAR(d.YUsLo(), 5.0, 1e-6);
    EXPECT_NEAR(d.YUsHi(), 5.0001, 1e-6);
    EXPECT_EQ(d.ZoomHistory().size(), 1u);
}

TEST_F(Diagram2D, SecondaryAxisFollowsTheZoom)
{
    d.Axis2().SetVisible(true);
    d.Axis2().SetUserUnitsX(0, 10, 0);
    d.Axis2().SetUserUnitsY(0, 1000, 0);
    d.ModifyAndInvalidate();
    Paint();
    Drag({At(2, 8), At(6, 3)});
    EXPECT_TRUE(d.Axis2().Visible());
    EXPECT_NEAR(d.Axis2().YUsLo(), 300, 100 * PixelY());
    EXPECT_NEAR(d.Axis2().YUsHi(), 800, 100 * PixelY());
    EXPECT_NEAR(d.Axis2().XUsLo(), 2, PixelX());
    // A direct zoom maps the secondary system through the pixels.
    d.ZoomToUserRect(QRectF(QPointF(0, 0), QPointF(10, 10)));
    Paint();
    EXPECT_NEAR(d.Axis2().YUsLo(), 0, 100 * PixelY());
    EXPECT_NEAR(d.Axis2().YUsHi(), 1000, 100 * PixelY());
}

TEST_F(Diagram2D, ColourBandsFromTheUsedLevels)
{
    TValueToColor& v = d.ValueToColor();
    for (int i = 1; i <= 6; ++i)
        v.SetUsed(i, false);
    v.SetValue(1, 2);
    v.SetUsed(1, true);
    v.SetColOnBlack(1, RGBColor(200, 0, 0));
    v.SetColOnWhite(1, RGBColor(200, 0, 0));
    v.SetValue(3, 6);
    v.SetUsed(3, true);
    v.SetColOnBlack(3, RGBColor(0, 0, 200));
    v.SetColOnWhite(3, RGBColor(0, 0, 200));
    d.ModifyAndInvalidate();
    Paint();
    const QImage img = d.grab().toImage();
    auto colour = [&](float x, float y) { return img.pixel(At(x, y)) & 0xFFFFFF; };
    // Level 1 covers 2 .. 6, level 3 from 6 to the top; below 2 the
    // workspace shows.
    EXPECT_EQ(colour(4.37f, 3.37f), 0xC80000u);
    EXPECT_EQ(colour(4.37f, 5.63f), 0xC80000u);
    EXPECT_EQ(colour(4.37f, 6.37f), 0x0000C8u);
    EXPECT_EQ(colour(4.37f, 9.63f), 0x0000C8u);
    EXPECT_EQ(colour(4.37f, 1.37f), QColor(d.colWorkSpace() == 0 ? Qt::black : Qt::white).rgb() & 0xFFFFFF);
}

TEST_F(Diagram2D, PrintLeavesTheScreenAxes)
{
    const QRect origin = d.Axis().Origin();
    const QPoint p = At(3, 4);
    // At 96 ppi the printed frame is one pixel, at 300 ppi two.
    for (int ppi : {96, 300}) {
        QImage img = WhiteImage(4 * ppi, 3 * ppi, ppi);
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&img));
        TTargetInfo target(tdBitmap, &canvas, ppi);
        target.SetOutRect(QRect(0, 0, img.width(), img.height()));
        QRect printed;
        d.OnPaint = [&](TBasicControl*) { printed = d.Axis().Origin(); };
        d.Print(&target);
        canvas.End();
        EXPECT_NE(printed, origin) << ppi;
        EXPECT_EQ(d.Axis().Origin(), origin) << ppi;
        EXPECT_EQ(At(3, 4), p) << ppi;
    }
}

// A print's layout pass into a sliver (a page's part a few pixels wide or
// of no size) leaves no plot: its labels hang over without end and must
// not widen the margins, or every later paint has less plot than before.
TEST_F(Diagram2D, PrintIntoASliverLeavesTheMargins)
{
    const float left = d.CharsAtLeft(), right = d.CharsAtRight();
    const QRect origin = d.Axis().Origin();
    QImage img = WhiteImage(400, 300, 96);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&img));
    for (int pass = 0; pass < 3; ++pass)
        for (const QRect& sliver : {QRect(6, 61, 15, 1), QRect(18, 140, -14, -50), QRect(30, 30, 40, 8)}) {
            TTargetInfo target(tdPreview, &canvas, 30);
            target.SetOutRect(sliver);
            d.Print(&target);
        }
    canvas.End();
    EXPECT_EQ(d.CharsAtLeft(), left);
    EXPECT_EQ(d.CharsAtRight(), right);
    Paint();
    EXPECT_EQ(d.Axis().Origin(), origin);
}

// An output takes the room its wide labels need within its own paint: the
// first print of a diagram the screen never painted is the next one, pixel
// for pixel, and the one after the screen painted it at another size; its
// labels show whole; the screen's margins are the prints' business no more
// than the prints are the screen's.
TEST(Diagram2DOutput, EveryPrintTakesTheRoomOfItsOwnLabels)
{
    const struct {
        const char* name;
        TTargetDisplay kind;
        int ppi;
        QSize size;
    } outputs[] = {{"page image", tdBitmap, 150, {900, 600}},
                   {"preview", tdPreview, 90, {540, 360}},
                   {"paper", tdPreview, 600, {3600, 2400}}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        TDiagram2D d;
        d.resize(400, 300);
        d.SetBkgndColor(bcWhite);
        d.Axis().SetUserUnitsX(0, 10, 0);
        // labels of eight characters, wider than the margin set
        d.Axis().SetYLabelFormat(lfDecimal);
        d.Axis().SetUserUnitsY(-2500000, 0, 0);
        d.show();
        const auto print = [&] { return PrintedImage(o.kind, o.ppi, o.size, [&](TTargetInfo& t) { d.Print(&t); }); };
        const float left = d.CharsAtLeft();
        const QImage first = print();
        EXPECT_TRUE(print() == first) << "the second print";
        EXPECT_EQ(d.CharsAtLeft(), left) << "the screen's margin after the prints";
        // the labels stand whole left of the plot
        int plotLeft = 0, labels = 0;
        d.OnPaint = [&](TBasicControl*) {
            plotLeft = d.Axis().Origin().left();
            labels = d.Axis().TextWidthLo();
        };
        (void)print();
        d.OnPaint = nullptr;
        EXPECT_GT(labels, 0);
        EXPECT_GT(plotLeft, labels) << "the labels' room";
        for (const QSize screen : {QSize(400, 300), QSize(250, 420)}) {
            d.resize(screen);
            for (int i = 0; i < 3; ++i)
                (void)d.grab();
            EXPECT_GT(d.CharsAtLeft(), left) << "the screen's paints widen its own margin";
            EXPECT_TRUE(print() == first) << "after the screen's paint at " << screen.width() << " x " << screen.height();
        }
    }
}

TEST_F(Diagram2D, NewDiagramDrawsTheFrameInsteadOfAxisLines)
{
    EXPECT_FALSE(d.AxOptionsXLo().Contains(axoAxis));
    EXPECT_FALSE(d.AxOptionsYLo().Contains(axoAxis));
    EXPECT_FALSE(d.AxOptionsXHi().Contains(axoAxis));
    EXPECT_FALSE(d.AxOptionsYHi().Contains(axoAxis));
    EXPECT_TRUE(d.AxOptionsXLo().Contains(axoLabels));
    EXPECT_EQ(d.FrameWidth300, 3);
    EXPECT_TRUE(d.OffScreen());
}

TEST(MoveControl, DragStaysInsideTheRange)
{
    struct Case {
        bool horizontal;
        QPoint to;         // parent point the mouse is moved to
        QPoint expected;   // reference position afterwards (moving coordinate)
        QRect geometry;
    } cases[] = {
        {false, {500, 40}, {110, 0}, QRect(108, 0, 5, 50)},   // beyond the right edge
        {false, {-50, 40}, {10, 0}, QRect(8, 0, 5, 50)},      // beyond the left edge
        {false, {60, 40}, {60, 0}, QRect(58, 0, 5, 50)},
        {true, {60, 500}, {0, 50}, QRect(10, 48, 100, 5)},    // beyond the bottom
        {true, {60, 20}, {0, 20}, QRect(10, 18, 100, 5)},
    };
    for (const Case& c : cases) {
        QWidget parent;
        parent.resize(200, 100);
        auto* m = new TMoveControl(&parent);
        m->SetHorizontal(c.horizontal);
        m->SetMoveRange(QRect(10, 0, 100, 50));  // 10 .. 110, 0 .. 50
        parent.show();
        m->SetReferencePos(QPoint(30, 30));
        int changed = 0;
        m->OnChanged = [&](TMoveControl*) { ++changed; };
        const QPoint local(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), m->mapToGlobal(QPointF(local)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m, &press);
        EXPECT_TRUE(m->Moving());
        const QPoint to = m->mapFromParent(c.to);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), m->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(m, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), m->mapToGlobal(QPointF(to)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m, &release);
        EXPECT_FALSE(m->Moving());
        EXPECT_EQ(changed, 1);
        if (c.horizontal) {
            EXPECT_EQ(m->ReferencePos().y(), c.expected.y());
        } else {
            EXPECT_EQ(m->ReferencePos().x(), c.expected.x());
        }
        EXPECT_EQ(m->geometry(), c.geometry);
    }
}

TEST(MoveControl, OnlyPlainOrShiftLeftDrags)
{
    QWidget parent;
    auto* m = new TMoveControl(&parent);
    parent.show();
    m->SetReferencePos(QPoint(30, 30));
    QMouseEvent ctrl(QEvent::MouseButtonPress, QPointF(1, 1), m->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(m, &ctrl);
    EXPECT_FALSE(m->Moving());
    QMouseEvent shift(QEvent::MouseButtonPress, QPointF(1, 1), m->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(m, &shift);
    EXPECT_TRUE(m->Moving());
    EXPECT_TRUE(m->IsShift());
}
