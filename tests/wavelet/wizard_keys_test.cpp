// The wizard's Cancel (Escape, Alt+C, a click) given while its run skips
// sets: what a user types or clicks comes from the X server, and a turn of
// the event loop that holds user input back (the page's own, while it
// clears its views) leaves it waiting. The run is made on an X server of
// the test's own by a second start of this test program, the keys and the
// click made with xdotool: the wizard asks whether to abort while the run
// is still on its way, and a Yes ends it there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "base/ui/dialog_script.h"
#include "base/ui/langcnst.h"
#include "base/ui/scripted_prompt.h"
#include "program_driver.h"
#include "storage/trfixtures.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/wzautotra.h"
#include "wizard_steps.h"

namespace {

// How the child cancels: "Escape", "alt+c" or "click"; empty outside it.
QString SkippedKeysChild() { return qEnvironmentVariable("TORVIK_SKIPPED_KEYS_CHILD"); }

}  // namespace

// Run by CancelIsAnsweredInARunOfSkippedSets on its X server.
TEST(WizardKeys, CancelInARunOfSkippedSetsChild)
{
    const QString how = SkippedKeysChild();
    if (how.isEmpty())
        GTEST_SKIP() << "runs in the start made by WizardKeys.CancelIsAnsweredInARunOfSkippedSets";
    // many short sets past whose end the window lies: every one is skipped
    constexpr int kSets = 15000, kSamples = 256;
    trfix::TempFiles files;
    trfix::Zelk4Spec spec;
    spec.SamplesPerSet = kSamples;
    spec.BytesPerSet = 2 * kSamples;
    for (int n = 1; n <= kSets; ++n) {
        trfix::Zelk4Set set;
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.Samples = trfix::Burst(kSamples, uint64_t(n));
        spec.Sets.push_back(set);
    }
    const QString file = files.Write(QStringLiteral("skipped.tra"), trfix::MakeZelk4(spec).Bytes);
    spec.Sets.clear();
    TWvltChildPage page(nullptr, nullptr);
    page.resize(1000, 760);
    TTransformSetupRecord s;
    s.Range = kSamples;
    s.Offset = 5000;
    page.SetSetup(s);
    page.SetFileName(file);
    page.show();

    TScriptedPrompt prompt;
    prompt.Answers = {mrYes, mrYes};  // "Every set ... would be skipped": Start anyway; the abort: Yes
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });
    QPointer<TfmAutoTrafoWizard> wizard;
    int64_t skippedAtQuestion = -1, skippedAtEnd = -1;
    bool cancelled = false;
    prompt.OnShow = [&](const TPromptRequest& r) {
        if (r.Text == SAbortOperation && wizard)
            skippedAtQuestion = int64_t(wizard->FSkipped.size());
    };
    TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
        wizard = &w;
        if (step == 4) {
            skippedAtEnd = int64_t(w.FSkipped.size());
            cancelled = w.FCancelled;
        }
        if (step != 3)
            w.BtnNext()->click();
    });
    // once the run has skipped a few sets, the wizard is cancelled
    bool typed = false;
    QTimer typing;
    typing.setInterval(20);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        if (typed || !wizard || wizard->Step() != 3 || wizard->FSkipped.size() < 3)
            return;
        typed = true;
        const QString window = QString::number(wizard->winId());
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        if (how == QLatin1String("click")) {
            const QPoint at = wizard->BtnCancel()->mapTo(wizard, wizard->BtnCancel()->rect().center());
            Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                 QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
        } else {
            Keys(how);
        }
    });
    typing.start();
    steps.Start();
    RunAutoTransformWizard(&page, {}, [&](TPreviewDialog*, TTargetInfo& t) { page.Print(&t); });
    steps.Stop();
    typing.stop();
    ASSERT_TRUE(typed);
    // asked while the run was on its way, and ended there
    EXPECT_GE(skippedAtQuestion, 3) << "the cancel was not answered during the run";
    EXPECT_LT(skippedAtQuestion, kSets) << "the cancel was answered only once every set had been skipped";
    EXPECT_TRUE(cancelled);
    EXPECT_LT(skippedAtEnd, kSets);
}

TEST(WizardKeys, CancelIsAnsweredInARunOfSkippedSets)
{
    if (!SkippedKeysChild().isEmpty())
        GTEST_SKIP() << "the child's own start";
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    for (const char* how : {"Escape", "alt+c", "click"}) {
        SCOPED_TRACE(how);
        TPrivateXServer server;
        ASSERT_TRUE(server.Running());
        QString output;
        EXPECT_TRUE(RunOnDrivenDisplay(QStringLiteral("WizardKeys.CancelInARunOfSkippedSetsChild"),
                                       {{QStringLiteral("TORVIK_SKIPPED_KEYS_CHILD"), QString::fromLatin1(how)}},
                                       1000000, &output))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
}
