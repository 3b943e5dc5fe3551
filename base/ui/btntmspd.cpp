#include "base/ui/btntmspd.h"

#include <QMouseEvent>
#include <QPainter>

TTimerSpeedButton::TTimerSpeedButton(QWidget* AOwner) : QToolButton(AOwner)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoRepeatDelay(RepeatDelay);
    setAutoRepeatInterval(RepeatInterval);
}

void TTimerSpeedButton::SetTimeBtnState(TTimeBtnState AValue)
{
    FTimeBtnState = AValue;
    setAutoRepeat(AValue.testFlag(tbAllowTimer));
    update();
}

void TTimerSpeedButton::mousePressEvent(QMouseEvent* e)
{
    setAutoRepeatDelay(RepeatDelay);
    FPressTime.start();
    QToolButton::mousePressEvent(e);
}

void TTimerSpeedButton::mouseMoveEvent(QMouseEvent* e)
{
    // Qt restarts the repeat with the full delay whenever the button goes
    // down again; the repeat should only pause while the mouse is off the
    // button, so the delay is set to the time left to the next tick.
    if (autoRepeat() && FPressTime.isValid() && !isDown() && (e->buttons() & Qt::LeftButton)) {
        const qint64 t = FPressTime.elapsed();
        qint64 left = RepeatDelay - t;
        if (left <= 0)
            left = RepeatInterval - (t - RepeatDelay) % RepeatInterval;
        setAutoRepeatDelay(int(left));
    }
    QToolButton::mouseMoveEvent(e);
}

void TTimerSpeedButton::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    if (!FTimeBtnState.testFlag(tbFocusRect))
        return;
    // A dotted rectangle like the keyboard focus frame; drawn by hand, since
    // styles draw theirs only after keyboard navigation.
    QPainter p(this);
    QRect r = rect().adjusted(3, 3, -4, -4);
    if (isDown())
        r.translate(1, 1);
    p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
    p.drawRect(r);
}
