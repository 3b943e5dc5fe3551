#pragma once
// A tool button whose whole face can open its drop-down menu, and a tool
// bar that appends a button bound to an action (or a separator) in one call.
#include <QToolBar>
#include <QToolButton>

enum TToolButtonStyle { tbsButton, tbsSeparator };

class TToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit TToolButton(QWidget* AOwner = nullptr);

    // While set, a press anywhere on the face opens the menu and the button
    // fires no click.
    bool WholeDropDown() const { return FWholeDropDown; }
    void SetWholeDropDown(bool AValue);
    TToolButtonStyle Style() const { return FStyle; }
    // A separator is a blank, disabled 4-pixel gap with the style's
    // separator line.
    void SetStyle(TToolButtonStyle AStyle);
    // A click in code: does nothing while WholeDropDown is set.
    virtual void Click();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool FWholeDropDown = false;
    TToolButtonStyle FStyle = tbsButton;
    ToolButtonPopupMode FPopupMode = DelayedPopup;
};

class TToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TToolBar(QWidget* AOwner = nullptr);
    // Appends a button after the existing ones: bound to AAction, or a
    // 4-pixel separator without one. The bar owns the button.
    TToolButton* AddBtnByAction(QAction* AAction);
};
