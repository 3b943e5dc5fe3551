/*
 * Extends Qt's tool button with a menu-only mode and a separator look, and builds such buttons for
 * a tool bar. The menu-only mode switches the popup mode and keeps the former one for the way
 * back. The separator is a disabled button that paints a line instead of its face.
 */
#include "diagram/unitntctrls.h"

#include <QStyleOption>
#include <QStylePainter>

TToolButton::TToolButton(QWidget* AOwner) : QToolButton(AOwner)
{
    FPopupMode = popupMode();
}

void TToolButton::SetWholeDropDown(bool AValue)
{
    // An equal value must not get through: a second true would save InstantPopup as the mode to
    // restore.
    if (AValue == FWholeDropDown)
        return;
    FWholeDropDown = AValue;
    if (AValue) {
        FPopupMode = popupMode();
        setPopupMode(InstantPopup);
    } else {
        setPopupMode(FPopupMode);
    }
    updateGeometry();
    update();
}

void TToolButton::SetStyle(TToolButtonStyle AStyle)
{
    FStyle = AStyle;
    if (AStyle == tbsSeparator) {
        setDefaultAction(nullptr);
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
        setFixedWidth(4);
    } else {
        setEnabled(true);
        // setFixedWidth set both limits, so both are undone.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    update();
}

void TToolButton::Click()
{
    if (FWholeDropDown)
        return;
    click();
}

void TToolButton::paintEvent(QPaintEvent* e)
{
    if (FStyle != tbsSeparator) {
        QToolButton::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    // Outside a tool bar the separator is drawn as in a horizontal one.
    const auto* bar = qobject_cast<const QToolBar*>(parentWidget());
    if (!bar || bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    p.drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, opt);
}

TToolBar::TToolBar(QWidget* AOwner) : QToolBar(AOwner)
{
}

TToolButton* TToolBar::AddBtnByAction(QAction* AAction)
{
    auto* btn = new TToolButton(this);
    if (AAction) {
        btn->setDefaultAction(AAction);
        btn->setToolButtonStyle(toolButtonStyle());
        btn->setIconSize(iconSize());
        // The size and style copied above are only the current ones; these connections pass on
        // later changes of the bar.
        connect(this, &QToolBar::iconSizeChanged, btn, &QToolButton::setIconSize);
        connect(this, &QToolBar::toolButtonStyleChanged, btn, &QToolButton::setToolButtonStyle);
    } else {
        btn->SetStyle(tbsSeparator);
    }
    addWidget(btn);
    return btn;
}
