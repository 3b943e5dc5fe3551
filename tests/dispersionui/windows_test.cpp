/*
 * Checks the calculation progress window, the window with one check box per curve, the velocity
 * search and the generic text query. The last two are modal and run through a scoped runner that
 * acts on the form and returns its result; the first two are called and clicked directly. Scripted
 * prompts answer questions and record them for comparison. Curves are built in Hz and m/s, while
 * the search shows kHz and m/ms.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdsconoff.h"
#include "dispersion/ui/fmfndvel.h"
#include "dispersion/ui/fmgeninput.h"
#include "dsp/dispcurve.h"

namespace {

// n group curves of a family, curve i of points (f Hz, v m/s).
void AddCurves(TPointXYListList& list, const QString& prefix, int n,
               std::initializer_list<TPointXY> points = {{100000, 2000}, {200000, 2500}, {300000, 2700}})
{
    for (int i = 0; i < n; ++i) {
        TPointXYList* c = list.AddList();
        c->SetModeID(prefix.arg(i));
        // Curve 1 is hidden, so a check box that ignores the state of its curve is noticed.
        c->SetVisible(i != 1);
        for (const TPointXY& p : points)
            c->AddPointXY(p);
    }
}

}  // namespace

// Label k belongs to stage k, counted from 1. The initial stage leaves all ten rows disabled and
// without text; a later call enables the row it names and leaves the rows after it disabled.
TEST(DispersionStatus, StagesAndTexts)
{
    TfmDispersionStatus w;
    w.Setup(dspInit, 0, false);
    for (int k = 1; k <= 10; ++k) {
        EXPECT_FALSE(w.StageLabel(k)->isEnabled());
        EXPECT_TRUE(w.StatusLabel(k)->text().isEmpty());
    }
    w.Setup(dspA1, 40, false);
    EXPECT_EQ(w.StatusLabel(1)->text(), QStringLiteral("40 %"));
    w.Setup(dspA1, 0, true);
    // Starting stage 2 leaves the text of stage 1 alone. A progress of 0 reads "in progress...",
    // where 40 gave a percentage.
    w.Setup(dspA2, 0, false);
    EXPECT_EQ(w.StatusLabel(1)->text(), QStringLiteral("completed."));
    EXPECT_EQ(w.StatusLabel(2)->text(), QStringLiteral("in progress..."));
    EXPECT_TRUE(w.StageLabel(2)->isEnabled());
    EXPECT_FALSE(w.StageLabel(3)->isEnabled());
    EXPECT_FALSE(w.StatusLabel(6)->isEnabled());
    EXPECT_EQ(w.StageLabel(6)->text(), QStringLiteral("Solving plate wave equation..."));
    EXPECT_EQ(w.StageLabel(10)->text(), QStringLiteral("Calculating group velocities..."));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
}

// Answering No leaves the flag clear, so the question can come again; Yes sets it, and further
// clicks are then silent.
TEST(DispersionStatus, CancelAsksOnceAndInitClearsIt)
{
    TfmDispersionStatus w;
    {
        // Its block ends before the second prompt is made, so the two count their requests
        // separately.
        TScriptedPrompt prompt(mrNo);
        w.BtnCancel()->click();
        EXPECT_FALSE(w.Cancel());
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Text,
                  QStringLiteral("Are you sure you want to cancel current calculation process?"));
        EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbYes | mbNo | mbCancel));
    }
    {
        TScriptedPrompt prompt(mrYes);
        w.BtnCancel()->click();
        w.BtnCancel()->click();  // already cancelled: no second question
        EXPECT_TRUE(w.Cancel());
        EXPECT_EQ(prompt.Requests.size(), 1u);
    }
    // The initial stage clears the flag, so the same window can serve another calculation after a
    // cancelled one.
    w.Setup(dspInit, 0, false);
    EXPECT_FALSE(w.Cancel());
}

// Both groups take the height that the longer list needs, here the five S curves, so their frames
// end level above the Close button.
TEST(DispersionShowCurves, OneBoxPerGroupCurveAndCommonHeight)
{
    TDispersionCurves curves;
    AddCurves(curves.GroupModesA(), QStringLiteral("A%1"), 3);
    AddCurves(curves.GroupModesS(), QStringLiteral("S%1"), 5);
    TfmDispOnOff w;
    // Keeps family and mode tag in the order of the clicks, which shows at once that the right
    // callback ran and with the right index.
    std::vector<std::pair<char, int>> clicked;
    w.Show(
        curves, [&](QCheckBox* c) { clicked.emplace_back('A', TfmDispOnOff::ModeTag(c)); },
        [&](QCheckBox* c) { clicked.emplace_back('S', TfmDispOnOff::ModeTag(c)); });
    ASSERT_EQ(w.ChkAModes().size(), 3u);
    ASSERT_EQ(w.ChkSModes().size(), 5u);
    EXPECT_EQ(w.ChkSModes()[4]->text(), QStringLiteral("S4"));
    EXPECT_FALSE(w.ChkAModes()[1]->isChecked());
    EXPECT_TRUE(w.ChkAModes()[2]->isChecked());
    // 5 x 18 + 28 = 118 for both groups
    EXPECT_EQ(w.GrpAModes()->height(), w.S(118));
    EXPECT_EQ(w.GrpSModes()->height(), w.S(118));
    // The lengths are scaled one by one and then added, as the sum of 134 scaled in one go could
    // round to another pixel.
    EXPECT_EQ(w.BtnClose()->y(), w.S(118) + w.S(8) + w.S(8));
    EXPECT_EQ(w.height(), w.S(118) + w.S(8) + w.BtnClose()->height() + w.S(16));
    w.ChkSModes()[3]->click();
    w.ChkAModes()[0]->click();
    EXPECT_EQ(clicked, (std::vector<std::pair<char, int>>{{'S', 3}, {'A', 0}}));
    // a second Show rebuilds the boxes
    curves.GroupModesS().Clear();
    // With the S list empty, the three A curves set the height, 3 x 18 + 28 = 82. Null callbacks
    // are accepted here, as no box is clicked afterwards.
    w.Show(curves, nullptr, nullptr);
    EXPECT_EQ(w.ChkSModes().size(), 0u);
    EXPECT_EQ(w.GrpSModes()->height(), w.S(3 * 18 + 28));
    w.close();
}

TEST(DispersionFindVelocity, NearestPointTiesAndRange)
{
    // Comes before the dialogs are made, so that the numbers below are shown and read with a
    // decimal point.
    QLocale::setDefault(QLocale::c());
    TDispersionCurves curves;
    TfmFindVelocity none;
    // Both families are empty, so there is nothing to search and Execute returns false; no runner
    // is installed at this stage.
    EXPECT_FALSE(none.Execute(curves));

    AddCurves(curves.GroupModesS(), QStringLiteral("S%1"), 2);
    curves.GroupModesS().AddList()->SetModeID(QStringLiteral("S2"));  // empty curve
    TfmFindVelocity d;
    TScopedDialogRunner runner([](TScaledDialogForm& f) {
        auto& w = static_cast<TfmFindVelocity&>(f);
        // no A curves: the S family, the mode choice disabled
        EXPECT_FALSE(w.CobMode()->isEnabled());
        EXPECT_EQ(w.CobMode()->currentIndex(), 1);
        // The hidden curve S1 and the empty S2 are offered too: the choice lists curves regardless
        // of visibility or points.
        EXPECT_EQ(w.CobGroup()->count(), 3);
        EXPECT_EQ(w.LbVelocity()->text(), QStringLiteral("Click \"Find\" for velocity."));
        // 0 kHz lies below the curve: pulled to 100.0
        EXPECT_EQ(w.EdFrequency()->text(), QStringLiteral("100.0"));
        struct TCase {
            const char* Typed;
            const char* Result;
            const char* Shown;
        } cases[] = {
            {"170", "2.500 m/ms at 200.0 kHz", "170.0"},  // nearer 200
            {"150", "2.000 m/ms at 100.0 kHz", "150.0"},  // midway: the earlier point
            {"950", "2.700 m/ms at 300.0 kHz", "300.0"},  // above the range: its end
        };
        // 170 is 30 away from 200 but 70 from 100, so the point at 200 kHz wins, and its 2500 m/s
        // reads 2.500 m/ms. Inside the range the typed frequency stays and only the result names
        // the point; outside, the field itself is moved to the end of the curve.
        for (const auto& c : cases) {
            w.EdFrequency()->setText(QString::fromLatin1(c.Typed));
            w.EdFrequency()->setModified(true);
            w.BtnFind()->click();
            EXPECT_EQ(w.LbVelocity()->text(), QString::fromLatin1(c.Result)) << c.Typed;
            EXPECT_EQ(w.EdFrequency()->text(), QString::fromLatin1(c.Shown)) << c.Typed;
        }
        // the empty curve: "n/a" and nothing to find
        w.CobGroup()->setCurrentIndex(2);
        // Called by hand so that the fields follow the new index whether or not a change made in
        // code reaches the handler.
        w.GroupChange();
        EXPECT_EQ(w.EdFrequency()->text(), QStringLiteral("n/a"));
        EXPECT_FALSE(w.EdFrequency()->isEnabled());
        EXPECT_FALSE(w.BtnFind()->isEnabled());
        w.BtnClose()->click();
        return w.ModalResult();
    });
    // Leaving with Close counts as success, unlike the call without curves.
    EXPECT_TRUE(d.Execute(curves));
}

// Runs the query three times: with a validator, with a number that converts, and with one that
// does not.
TEST(DispersionGenericInput, QueryValidatesAndFloatConverts)
{
    QLocale::setDefault(QLocale::c());
    int asked = 0;
    TScopedDialogRunner runner([&](TScaledDialogForm& f) {
        auto& w = static_cast<TGenericInputForm&>(f);
        EXPECT_EQ(w.Edit()->selectedText(), w.Edit()->text());
        // The right edge of a QRect is its last pixel inside, so the 1 leads to the first pixel
        // past the prompt; the field starts at least 20 scaled units beyond that.
        EXPECT_GE(w.Edit()->x(), w.LbPrompt()->geometry().right() + 1 + w.S(20));
        EXPECT_GE(w.width(), w.S(196));
        w.Edit()->setText(QStringLiteral("no"));
        w.BtnOK()->click();  // refused by the validator: stays open
        // No result yet means the form is still open, so the second click asks the validator again
        // and the count ends at 2.
        EXPECT_EQ(w.ModalResult(), mrNone);
        w.Edit()->setText(QStringLiteral("yes"));
        w.BtnOK()->click();
        return w.ModalResult();
    });
    QString value = QStringLiteral("start");
    EXPECT_TRUE(GenericInputQuery(QStringLiteral("Caption"), QStringLiteral("Prompt:"), value, [&](const QString& t) {
        ++asked;
        return t == QStringLiteral("yes");
    }));
    EXPECT_EQ(value, QStringLiteral("yes"));
    EXPECT_EQ(asked, 2);

    TScopedDialogRunner floats([](TScaledDialogForm& f) {
        auto& w = static_cast<TGenericInputForm&>(f);
        EXPECT_EQ(w.Edit()->text(), QStringLiteral("2.50"));
        w.Edit()->setText(QStringLiteral("-7.25"));
        return int(mrOk);
    });
    float v = 2.5f;
    EXPECT_TRUE(GenericInputFloat(QStringLiteral("Distance"), QStringLiteral("Distance [mm]:"),
                                  QStringLiteral("%0.2f"), v, true));
    // An exact comparison is possible because -7.25 has an exact float representation.
    EXPECT_EQ(v, -7.25f);

    TScriptedPrompt prompt;
    TScopedDialogRunner bad([](TScaledDialogForm& f) {
        static_cast<TGenericInputForm&>(f).Edit()->setText(QStringLiteral("x1"));
        return int(mrOk);
    });
    // "%s%n" has no conversion for a float, yet the query still opens. "x1" then fails to convert,
    // which gives one message, a false result and an untouched v.
    EXPECT_FALSE(GenericInputFloat(QStringLiteral("Distance"), QStringLiteral("Distance [mm]:"), QStringLiteral("%s%n"),
                                   v, false));
    EXPECT_EQ(v, -7.25f);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("'x1' is not a valid floating point value"));
}
