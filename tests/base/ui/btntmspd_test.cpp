// The repeat button: 400 ms to the first repeat, 100 ms between repeats,
// the click on release, and the pause while the mouse is off the button.
// Waits are on conditions with generous limits; only lower bounds of the
// times are checked (timers never fire more than a few percent early, but
// a loaded machine may make them late).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include "base/ui/btntmspd.h"

namespace {

// Processes events until Cond holds or Limit ms passed; true when it held.
template <class F>
bool WaitFor(F Cond, int Limit = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!Cond()) {
        if (t.elapsed() > Limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void ProcessFor(int Ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Rig {
    TTimerSpeedButton btn;
    int clicks = 0;
    QElapsedTimer since;
    std::vector<qint64> at;  // ms after the press of every click

    explicit Rig(bool Repeat)
    {
        btn.resize(24, 24);
        btn.SetTimeBtnState(Repeat ? TTimeBtnState(tbAllowTimer) : TTimeBtnState());
        QObject::connect(&btn, &QAbstractButton::clicked, [this] {
            ++clicks;
            at.push_back(since.elapsed());
        });
        btn.show();
    }
    void Send(QEvent::Type Type, QPoint Pos, Qt::MouseButton Button, Qt::MouseButtons Buttons)
    {
        QMouseEvent e(Type, QPointF(Pos), QPointF(btn.mapToGlobal(Pos)), Button, Buttons, Qt::NoModifier);
        QApplication::sendEvent(&btn, &e);
    }
    void Press()
    {
        since.start();
        Send(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    }
    void Move(QPoint Pos) { Send(QEvent::MouseMove, Pos, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint Pos) { Send(QEvent::MouseButtonRelease, Pos, Qt::LeftButton, Qt::NoButton); }
};

}  // namespace

TEST(TimerSpeedButton, RepeatsAfterTheDelayThenAtTheIntervalAndClicksOnRelease)
{
    Rig r(true);
    r.Press();
    ASSERT_TRUE(WaitFor([&] { return r.clicks >= 4; }));
    // First repeat no earlier than 400 ms, the next three no closer than
    // 100 ms each. Coarse timers may fire up to 5 % early and the clock here
    // counts whole milliseconds, so 10 % slack is allowed.
    EXPECT_GE(r.at[0], 360);
    EXPECT_GE(r.at[3] - r.at[0], 270);
    const int held = r.clicks;
    r.Release(QPoint(10, 10));
    EXPECT_EQ(r.clicks, held + 1);  // the ordinary click on release
    ProcessFor(250);
    EXPECT_EQ(r.clicks, held + 1);  // and the repeat has stopped
}

TEST(TimerSpeedButton, AShortPressGivesOneClickAndNoRepeat)
{
    Rig r(true);
    r.Press();
    r.Release(QPoint(10, 10));
    EXPECT_EQ(r.clicks, 1);
    ProcessFor(500);
    EXPECT_EQ(r.clicks, 1);
}

TEST(TimerSpeedButton, WithoutAllowTimerAHeldButtonClicksOnlyOnRelease)
{
    Rig r(false);
    r.Press();
    ProcessFor(550);
    EXPECT_EQ(r.clicks, 0);
    r.Release(QPoint(10, 10));
    EXPECT_EQ(r.clicks, 1);
}

TEST(TimerSpeedButton, MovingOffPausesTheRepeatAndReleasingOffGivesNoClick)
{
    Rig r(true);
    r.Press();
    ASSERT_TRUE(WaitFor([&] { return r.clicks >= 1; }));
    r.Move(QPoint(100, 100));
    const int off = r.clicks;
    ProcessFor(350);
    EXPECT_EQ(r.clicks, off);
    // Back on the button: the repeat resumes at the interval cadence, not
    // after a second full delay.
    r.Move(QPoint(10, 10));
    EXPECT_LE(r.btn.autoRepeatDelay(), TTimerSpeedButton::RepeatInterval);
    ASSERT_TRUE(WaitFor([&] { return r.clicks > off; }));
    r.Move(QPoint(100, 100));
    const int beforeRelease = r.clicks;
    r.Release(QPoint(100, 100));
    EXPECT_EQ(r.clicks, beforeRelease);
}

TEST(TimerSpeedButton, FocusRectangleIsDrawnInsideTheFace)
{
    TTimerSpeedButton plain, framed;
    for (auto* b : {&plain, &framed})
        b->resize(24, 24);
    framed.SetTimeBtnState(tbFocusRect);
    QImage a(24, 24, QImage::Format_ARGB32), b(24, 24, QImage::Format_ARGB32);
    a.fill(Qt::white);
    b.fill(Qt::white);
    plain.render(&a);
    framed.render(&b);
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++differing;
                EXPECT_TRUE(x >= 3 && x <= 20 && y >= 3 && y <= 20) << x << "," << y;
            }
    EXPECT_GT(differing, 0);
}
