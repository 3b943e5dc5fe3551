/*
 * Checks help requests, the space key and default values of the basic controls, plus the fonts and
 * icon that InitBaseUI sets up. A help request climbs from a control to its parent, so a small
 * subclass that counts the requests serves as the receiver.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "base/ui/basctrl.h"
#include "base/ui/hdctools.h"
#include "base/ui/uiinit.h"

namespace {
class THelpful : public TFocusControl {
public:
    using TFocusControl::TFocusControl;
    int Asked = 0;
    bool DoHelp() override
    {
        ++Asked;
        return true;
    }
};
}  // namespace

TEST(FocusControl, HelpGoesToFocusParent)
{
    THelpful parent;
    // The parent on the stack owns the child and deletes it.
    auto* child = new TFocusControl(&parent);
    EXPECT_TRUE(child->DoHelp());
    EXPECT_EQ(parent.Asked, 1);
    TFocusControl lonely;
    // Without a parent there is no one to ask, so the answer is false.
    EXPECT_FALSE(lonely.DoHelp());
    EXPECT_EQ(lonely.BorderStyle(), bsRaised);
    EXPECT_TRUE(lonely.EraseBkgnd());
}

TEST(FocusPanel, SpaceClicks)
{
    TFocusPanel p;
    int clicks = 0;
    QObject::connect(&p, &TFocusPanel::clicked, [&] { ++clicks; });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Sent straight to the panel, so the test needs neither a shown window nor real focus.
    QApplication::sendEvent(&p, &space);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(p.focusPolicy(), Qt::StrongFocus);
}

TEST(StartUp, FacesAndIcon)
{
    InitBaseUI();
    EXPECT_FALSE(DefaultFontName.isEmpty());
    EXPECT_FALSE(DefaultGUIFontName.isEmpty());
    EXPECT_LE(DefaultGUIFontName.size(), 124);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // A basic control starts with the proportional face at 8 points of its
    // resolution.
    TBasicControl c;
    EXPECT_EQ(c.Font().Name, DefaultFontName);
    EXPECT_EQ(c.Font().Size(), DefaultFontSize);
    EXPECT_EQ(c.size(), QSize(500, 10));
    EXPECT_FALSE(c.isEnabled());
    EXPECT_TRUE(c.Printable());
    EXPECT_TRUE(c.Modified());
}
