#pragma once
// A flat speed button that repeats its click while it is held down: the
// first repeat comes 400 ms after the press, then one every 100 ms while the
// mouse stays on the button. Releasing over the button gives the ordinary
// click as well; moving off the button pauses the repeats, moving back on
// resumes them at the cadence they had.
#include <QElapsedTimer>
#include <QFlags>
#include <QToolButton>

enum TTimeBtnStateItem { tbFocusRect = 0x1, tbAllowTimer = 0x2 };
Q_DECLARE_FLAGS(TTimeBtnState, TTimeBtnStateItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTimeBtnState)

class TTimerSpeedButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int RepeatDelay = 400;
    static constexpr int RepeatInterval = 100;

    explicit TTimerSpeedButton(QWidget* AOwner = nullptr);

    TTimeBtnState TimeBtnState() const { return FTimeBtnState; }
    // tbAllowTimer turns the repeat on; tbFocusRect draws a focus rectangle
    // 3 pixels inside the face.
    void SetTimeBtnState(TTimeBtnState AValue);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    TTimeBtnState FTimeBtnState;
    // Time since the press: on moving back onto the button the next repeat
    // keeps the cadence that started with the press.
    QElapsedTimer FPressTime;
};
