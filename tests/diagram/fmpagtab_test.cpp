/*
 * Drives the page-tab dialog without a user: a script registered before cExecute receives the open
 * dialog, works its controls and returns the modal result. The fixture gives each test a fresh
 * form with three pages, and the tests compare the form's page list after the dialog has closed.
 * The last test builds its own form with a single page.
 */
#include "diagram/fmpagtab.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "base/ui/fmtabfrm.h"
#include "base/ui/dialog_script.h"
#include "base/ui/prompt.h"

namespace {

class PageTabs : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : {"One", "Two", "Three"}) {
            auto* p = new QWidget;
            // The title stays with the widget while the tab name may change, so a name that lands
            // on the wrong page shows up.
            p->setWindowTitle(QString::fromLatin1(n));
            FPages.push_back(p);
            FForm.AddPage(p, QString::fromLatin1(n), -1);
        }
        // Counts from 0, so the dialog opens on "Two" at row 1.
        FForm.SetActivePageIndex(1);
    }
    // Gives "tab name/window title" for each page in screen order.
    QStringList Names() const
    {
        QStringList l;
        for (const auto& e : FForm.ScreenPageList())
            l << e.first + QLatin1Char('/') + e.second->windowTitle();
        return l;
    }
    TTabForm FForm;
    std::vector<QWidget*> FPages;
};

}  // namespace

TEST_F(PageTabs, CancelLeavesNamesAndOrder)
{
    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmPageTabs&>(d);
        EXPECT_EQ(dlg.LbTabs()->currentRow(), 1);
        EXPECT_EQ(dlg.EdTabName()->text(), QStringLiteral("Two"));
        dlg.EdTabName()->setText(QStringLiteral("Renamed"));
        dlg.TakeEdit();
        // Rename and move are both made in the dialog before Cancel, so neither may reach the
        // form.
        dlg.BtnUp()->click();
        return int(mrCancel);
    });
    EXPECT_FALSE(TfmPageTabs::cExecute(&FForm));
    EXPECT_EQ(Names(), (QStringList{"One/One", "Two/Two", "Three/Three"}));
}

TEST_F(PageTabs, OkTakesPendingNameAndNewOrder)
{
    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmPageTabs&>(d);
        EXPECT_TRUE(dlg.BtnUp()->isEnabled());
        EXPECT_TRUE(dlg.BtnDown()->isEnabled());
        dlg.BtnDown()->click();  // Two goes last
        EXPECT_EQ(dlg.LbTabs()->currentRow(), 2);
        EXPECT_FALSE(dlg.BtnDown()->isEnabled());
        dlg.LbTabs()->setCurrentRow(0);
        EXPECT_FALSE(dlg.BtnUp()->isEnabled());
        // Typed, then Enter on the default button: no focus change before.
        dlg.EdTabName()->setText(QStringLiteral("First"));
        return int(mrOk);
    });
    EXPECT_TRUE(TfmPageTabs::cExecute(&FForm));
    // One, Two, Three becomes One, Three, Two by the move; then row 0 is renamed to First.
    EXPECT_EQ(Names(), (QStringList{"First/First", "Three/Three", "Two/Two"}));
    // GetPageControl counts from 1, unlike SetActivePageIndex.
    EXPECT_EQ(FForm.GetPageControl(1), FPages[0]);
    EXPECT_EQ(FForm.GetPageControl(3), FPages[1]);
}

TEST(PageTabsOne, BothMoveButtonsDisabledWithOnePage)
{
    TTabForm form;
    form.AddPage(new QWidget, QStringLiteral("Only"), -1);
    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmPageTabs&>(d);
        // The only row is both first and last.
        EXPECT_FALSE(dlg.BtnUp()->isEnabled());
        EXPECT_FALSE(dlg.BtnDown()->isEnabled());
        EXPECT_EQ(dlg.EdTabName()->text(), QStringLiteral("Only"));
        return int(mrOk);
    });
    EXPECT_TRUE(TfmPageTabs::cExecute(&form));
}
