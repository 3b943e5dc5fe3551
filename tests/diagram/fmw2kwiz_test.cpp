// The wizard frame: its layout, the selections of the closing variant and the
// page sequence with its steps.
#include "diagram/fmw2kwiz.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/statpan.h"

namespace {

// Runs f once the event loop in force (the modal one) takes over.
void Later(QObject* ctx, std::function<void()> f)
{
    QMetaObject::invokeMethod(ctx, std::move(f), Qt::QueuedConnection);
}

QRect Geo(const QWidget* w)
{
    return w->geometry();
}

void PressEscape(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

}  // namespace

TEST(FmW2KWizard, FrameLayoutAndTexts)
{
    TfmW2KWizard w;
    ASSERT_EQ(w.logicalDpiX(), 96);
    EXPECT_EQ(w.size(), QSize(540, 340));
    EXPECT_EQ(w.TopPanel()->geometry(), QRect(0, 0, 540, 60));
    EXPECT_EQ(w.LbTitle()->text(), "Specify Title here.");
    EXPECT_TRUE(w.LbTitle()->font().bold());
    EXPECT_EQ(w.LbTitle()->pos(), QPoint(16, 8));
    EXPECT_EQ(w.LbHeader()->text(), "Specify Header here.");
    EXPECT_FALSE(w.LbHeader()->font().bold());
    EXPECT_EQ(w.LbHeader()->pos(), QPoint(32, 30));
    EXPECT_TRUE(w.TopImage()->isHidden());

    EXPECT_EQ(w.BtnPrev()->text(), "< &Back");
    EXPECT_EQ(w.BtnPrev()->objectName(), "BtnBack");
    EXPECT_EQ(Geo(w.BtnPrev()), QRect(352, 303, 90, 25));
    EXPECT_EQ(w.BtnNext()->text(), "&Next >");
    EXPECT_EQ(w.BtnNext()->objectName(), "BtnNext");
    EXPECT_EQ(Geo(w.BtnNext()), QRect(442, 303, 90, 25));
    EXPECT_TRUE(w.BtnNext()->isDefault());
    EXPECT_EQ(w.BtnHelp()->objectName(), "BtnHelp");
    EXPECT_FALSE(w.BtnHelp()->isHidden());
    EXPECT_FALSE(w.BtnInfo()->isHidden());
    EXPECT_LT(w.BtnInfo()->x(), w.BtnHelp()->x());
    EXPECT_LT(w.BtnHelp()->geometry().right(), 200);

    // Without a line text the bottom line spans the full width, 49 pixels
    // above the bottom.
    EXPECT_EQ(w.LineText(), "");
    EXPECT_EQ(w.BottomLine()->x(), 0);
    EXPECT_EQ(w.BottomLine()->y(), 291);
    EXPECT_EQ(w.BottomLine()->width(), 540);

    // With one, the line starts 12 pixels after the text.
    w.SetLineText(QStringLiteral("Group"));
    EXPECT_GT(w.BottomLine()->x(), 12 + 20);
    EXPECT_EQ(w.BottomLine()->geometry().right(), 539);
    w.SetLineText(QString());
    EXPECT_EQ(w.BottomLine()->x(), 0);
}

TEST(FmW2KWizard, TopImageRightAlignedAndCentred)
{
    TfmW2KWizard w;
    w.LoadTopImage(QStringLiteral("noSuchImage"));
    EXPECT_TRUE(w.TopImage()->isHidden());
    w.LoadTopImage(QStringLiteral("bmpInstaller"));
    EXPECT_FALSE(w.TopImage()->isHidden());
    EXPECT_EQ(w.TopImage()->geometry(), QRect(540 - 8 - 48, 6, 48, 48));
}

TEST(FmMSISetup, CancelVariantLayout)
{
    TfmMSISetup w;
    EXPECT_TRUE(w.BtnInfo()->isHidden());
    EXPECT_TRUE(w.BtnHelp()->isHidden());
    EXPECT_EQ(w.BtnCancel()->text(), "&Cancel");
    EXPECT_EQ(w.BtnCancel()->objectName(), "BtnCancel");
    EXPECT_EQ(Geo(w.BtnCancel()), QRect(442, 303, 90, 25));
    EXPECT_EQ(Geo(w.BtnNext()), QRect(336, 303, 90, 25));
    EXPECT_EQ(Geo(w.BtnPrev()), QRect(246, 303, 90, 25));
    EXPECT_EQ(w.LineText(), "Torvik Group");
    EXPECT_GT(w.BottomLine()->x(), 12 + 40);
    // The page room: under the band, down to half a text line above the
    // bottom line (DejaVu Sans 9 points: 15 pixels high).
    EXPECT_EQ(w.ClientAreaRect(), QRect(0, 60, 540, 291 - 7 - 60));
}

TEST(FmMSISetup, ExecuteAnswersTheButtonThatClosedIt)
{
    struct Case {
        const char* name;
        std::function<void(TfmMSISetup&)> act;
        TW2KUserSelection expected;
    };
    const std::vector<Case> cases = {
        {"next", [](TfmMSISetup& w) { w.BtnNext()->click(); }, usNext},
        {"back", [](TfmMSISetup& w) { w.BtnPrev()->click(); }, usBack},
        {"cancel", [](TfmMSISetup& w) { w.BtnCancel()->click(); }, usCancel},
        {"close box", [](TfmMSISetup& w) { w.close(); }, usCancel},
        {"escape", [](TfmMSISetup& w) { PressEscape(&w); }, usCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfmMSISetup w;
        Later(&w, [&] { c.act(w); });
        EXPECT_EQ(w.Execute(), c.expected);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST(FmMSISetup, CloseBoxWithCancelDisabledStillCloses)
{
    TfmMSISetup w;
    w.BtnCancel()->setEnabled(false);
    Later(&w, [&] { w.close(); });
    EXPECT_EQ(w.Execute(), usCancel);
    EXPECT_FALSE(w.isVisible());
}

// A sequence over pages that answers each step from a script of buttons.
class SequenceFixture : public ::testing::Test {
protected:
    TfmMSISetupSeq w;
    std::vector<std::string> log;

    void Press(QPushButton* b)
    {
        Later(&w, [b] { b->click(); });
    }
};

TEST_F(SequenceFixture, TwoPagesForwardAndBack)
{
    auto* page1 = new QLabel(QStringLiteral("page 1"));
    auto* page2 = new QLabel(QStringLiteral("page 2"));
    ASSERT_TRUE(page1->isWindow());
    const std::vector<QPushButton*> script = {w.BtnNext(), w.BtnPrev(), w.BtnNext(), w.BtnNext()};
    size_t k = 0;
    const TW2KUserSelection r = w.Execute([&](QObject* sender) {
        EXPECT_EQ(sender, &w);
        int page = 0;
        while (page < 2) {
            QLabel* p = page == 0 ? page1 : page2;
            w.SetClient(p);
            EXPECT_FALSE(p->isWindow());
            EXPECT_TRUE(p->isVisible());
            EXPECT_EQ(p->geometry(), w.ClientAreaRect());
            log.push_back("page " + std::to_string(page + 1));
            ASSERT_LT(k, script.size());
            Press(script[k++]);
            const TW2KUserSelection s = w.ExecuteStep();
            // The wizard stays open between the steps.
            EXPECT_TRUE(w.isVisible());
            if (s == usCancel)
                return;
            page += s == usNext ? 1 : -1;
            if (page < 0)
                page = 0;
        }
        log.push_back("done");
    });
    EXPECT_EQ(r, usNext);
    EXPECT_EQ(log, (std::vector<std::string>{"page 1", "page 2", "page 1", "page 2", "done"}));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(page1->parentWidget(), &w);
}

TEST_F(SequenceFixture, StepsEndOnCancelCloseBoxAndEscape)
{
    std::vector<TW2KUserSelection> got;
    const TW2KUserSelection r = w.Execute([&](QObject*) {
        Press(w.BtnCancel());
        got.push_back(w.ExecuteStep());
        Later(&w, [this] { w.close(); });
        got.push_back(w.ExecuteStep());
        EXPECT_TRUE(w.isVisible());
        Later(&w, [this] { PressEscape(&w); });
        got.push_back(w.ExecuteStep());
        Press(w.BtnPrev());
        got.push_back(w.ExecuteStep());
    });
    EXPECT_EQ(got, (std::vector<TW2KUserSelection>{usCancel, usCancel, usCancel, usBack}));
    EXPECT_EQ(r, usBack);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SequenceFixture, HiddenWizardEndsTheStepAndLaterStepsReturnAtOnce)
{
    std::vector<TW2KUserSelection> got;
    const TW2KUserSelection r = w.Execute([&](QObject*) {
        Press(w.BtnNext());
        got.push_back(w.ExecuteStep());
        Later(&w, [this] { w.hide(); });
        got.push_back(w.ExecuteStep());
        got.push_back(w.ExecuteStep());
        log.push_back("end");
    });
    EXPECT_EQ(got, (std::vector<TW2KUserSelection>{usNext, usCancel, usCancel}));
    EXPECT_EQ(log, std::vector<std::string>{"end"});
    EXPECT_EQ(r, usCancel);
}

// Buttons that come before a step waits (while the sequence leaves the page
// before or builds this one) are that step's: it returns at once, a Cancel
// winning over a Next or Back that came with it; the step after it waits
// afresh.
TEST_F(SequenceFixture, ButtonsBeforeTheStepWaitsAreItsSelection)
{
    struct TCase {
        const char* Name;
        std::vector<QPushButton*> Early;
        TW2KUserSelection Expected;
    };
    const std::vector<TCase> cases = {
        {"next", {w.BtnNext()}, usNext},
        {"back", {w.BtnPrev()}, usBack},
        {"cancel", {w.BtnCancel()}, usCancel},
        {"next, then cancel", {w.BtnNext(), w.BtnCancel()}, usCancel},
        {"cancel, then next", {w.BtnCancel(), w.BtnNext()}, usCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool waited = false, stepDone = false;
        std::vector<TW2KUserSelection> got;
        w.Execute([&](QObject*) {
            // (a step that waits is ended by this, later, and counts as lost)
            Later(&w, [&] {
                if (stepDone)
                    return;
                waited = true;
                w.BtnPrev()->click();
            });
            for (QPushButton* b : c.Early)
                b->click();
            got.push_back(w.ExecuteStep());
            stepDone = true;
            Press(w.BtnNext());
            got.push_back(w.ExecuteStep());
        });
        EXPECT_FALSE(waited);
        EXPECT_EQ(got, (std::vector<TW2KUserSelection>{c.Expected, usNext}));
    }
}

TEST_F(SequenceFixture, ExceptionClosesTheWizardAndIsShown)
{
    TScriptedPrompt prompt;
    const TW2KUserSelection r = w.Execute([&](QObject*) {
        Press(w.BtnNext());
        w.ExecuteStep();
        throw EInvalidOperation("Page could not be built");
    });
    EXPECT_EQ(r, usNext);
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Page could not be built");
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
}

TEST_F(SequenceFixture, SimpleModalIsOneStep)
{
    // The sequence starts with a call queued when the wizard shows; the
    // click is queued behind it, so the step is waiting when it comes.
    Later(&w, [this] { Press(w.BtnNext()); });
    EXPECT_EQ(w.ExecuteSimpleModal(), usNext);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SequenceFixture, ApplicationQuitEndsAWaitingStep)
{
    std::vector<TW2KUserSelection> got;
    bool returned = false;
    QTimer::singleShot(0, &w, [&] {
        w.Execute([&](QObject*) {
            Later(&w, [] { QCoreApplication::exit(0); });
            got.push_back(w.ExecuteStep());
            // A step begun while the application quits does not wait.
            got.push_back(w.ExecuteStep());
        });
        returned = true;
    });
    QApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_EQ(got, (std::vector<TW2KUserSelection>{usCancel, usCancel}));
}
