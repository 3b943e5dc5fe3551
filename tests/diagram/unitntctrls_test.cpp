// The tool button whose whole face opens its menu, and the tool bar that
// appends buttons bound to actions.
#include "diagram/unitntctrls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Sends a left press and release to the middle of the widget, without needing a real pointer.
// sendEvent delivers directly, so the button's handlers have run when this returns, apart from
// calls they queued.
void ClickFace(QWidget* w)
{
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The buttons argument is the state after the event, so it is empty for the release while the
    // press has the left button in it.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A shown button with a menu that counts its pop-ups and closes again at once.
struct MenuButton {
    QWidget window;
    // Owned by the window through the Qt parent link, so it needs no delete.
    TToolButton* btn = new TToolButton(&window);
    QMenu menu;
    int shown = 0, clicks = 0;
    MenuButton()
    {
        menu.addAction(QStringLiteral("Item"));
        QObject::connect(&menu, &QMenu::aboutToShow, &menu, [this] {
            ++shown;
            // aboutToShow comes before the menu is visible, so a direct close would be too early.
            // The queued call runs from the event loop, including one the menu runs itself, which
            // would otherwise wait for a user.
            QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection);
        });
        // setMenu does not take ownership; the menu stays a member of this struct.
        btn->setMenu(&menu);
        btn->setText(QStringLiteral("Tools"));
        btn->setGeometry(0, 0, 60, 24);
        QObject::connect(btn, &QToolButton::clicked, btn, [this] { ++clicks; });
        window.resize(100, 40);
        window.show();
    }
};

}  // namespace

TEST(TToolButton, WholeDropDownOpensTheMenuAndFiresNoClick)
{
    MenuButton m;
    EXPECT_FALSE(m.btn->WholeDropDown());
    m.btn->SetWholeDropDown(true);
    EXPECT_TRUE(m.btn->WholeDropDown());
    EXPECT_EQ(m.btn->popupMode(), QToolButton::InstantPopup);
    ClickFace(m.btn);
    EXPECT_EQ(m.shown, 1);
    EXPECT_EQ(m.clicks, 0);
    // The programmatic click is held to the same rule as the mouse: no clicked signal while the
    // whole face is a drop-down.
    m.btn->Click();
    EXPECT_EQ(m.clicks, 0);
}

TEST(TToolButton, WithoutWholeDropDownTheFaceClicks)
{
    MenuButton m;
    // A mode other than QToolButton's default, so that restoring the former mode can be told from
    // resetting to the default. In this mode only the arrow part opens the menu, and the middle of
    // the face gives a normal click.
    m.btn->setPopupMode(QToolButton::MenuButtonPopup);
    m.btn->SetWholeDropDown(true);
    m.btn->SetWholeDropDown(false);
    // The former pop-up mode comes back.
    EXPECT_EQ(m.btn->popupMode(), QToolButton::MenuButtonPopup);
    ClickFace(m.btn);
    EXPECT_EQ(m.clicks, 1);
    EXPECT_EQ(m.shown, 0);
    m.btn->Click();
    EXPECT_EQ(m.clicks, 2);
}

TEST(TToolBar, AddBtnByActionAppendsButtonsAndSeparators)
{
    TToolBar bar;
    QAction open(QStringLiteral("Open"));
    QAction save(QStringLiteral("Save"));
    int opened = 0;
    QObject::connect(&open, &QAction::triggered, &open, [&] { ++opened; });

    TToolButton* b1 = bar.AddBtnByAction(&open);
    // A null action asks for a separator, which is also returned as a TToolButton.
    TToolButton* sep = bar.AddBtnByAction(nullptr);
    TToolButton* b2 = bar.AddBtnByAction(&save);
    // The layout places the buttons when the bar is shown; the x() comparisons at the end depend
    // on it.
    bar.show();

    ASSERT_EQ(bar.actions().size(), 3);
    // Each button sits in the bar behind an action of its own, and widgetForAction leads back from
    // that action to the button.
    EXPECT_EQ(bar.widgetForAction(bar.actions()[0]), b1);
    EXPECT_EQ(bar.widgetForAction(bar.actions()[1]), sep);
    EXPECT_EQ(bar.widgetForAction(bar.actions()[2]), b2);
    for (TToolButton* b : {b1, sep, b2}) {
        EXPECT_EQ(b->parentWidget(), &bar);
        EXPECT_FALSE(b->WholeDropDown());
    }

    EXPECT_EQ(b1->Style(), tbsButton);
    EXPECT_EQ(b1->defaultAction(), &open);
    EXPECT_EQ(b1->text(), "Open");
    EXPECT_TRUE(b1->isEnabled());
    // The click passes through the default action, so the action's triggered signal fires and the
    // counter moves.
    b1->Click();
    EXPECT_EQ(opened, 1);

    EXPECT_EQ(sep->Style(), tbsSeparator);
    EXPECT_EQ(sep->width(), 4);
    EXPECT_EQ(sep->defaultAction(), nullptr);
    EXPECT_FALSE(sep->isEnabled());
    // Buttons follow the bar's order from left to right.
    EXPECT_LT(b1->x(), sep->x());
    EXPECT_LT(sep->x(), b2->x());
}
