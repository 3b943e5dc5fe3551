// The display options window and its binding lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "diagram/diacom2d.h"
#include "diagram/scaler.h"
#include "handler_access.h"
#include "wavelet/fmwvopt.h"

namespace {

// Fills the contour's handler with 50 rows of 11 columns, all 1.0 but for one cell of 42.5.
// SetTable takes the largest cell as the table's maximum, so 42.5 is the number the tests later
// expect as the 100 % reference. The table goes in before UpdateWavelet and SetupDiagram, which
// then work on filled data.
void Prepare(TCntnWavelet& c)
{
    TWTDoubleArr2D sa(50, std::vector<double>(11, 1.0));
    sa[10][4] = 42.5;
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 10000);
    c.UpdateWavelet(TWvDisplayOptions());
    c.SetupDiagram(0);
}

}  // namespace

TEST(DisplayOptions, BindingListsTable)
{
    bool a = false, b = true;
    double x = 2500, y = 7;
    QCheckBox ca, cb;
    QLineEdit ex, ey;
    TBoolProperties bools;
    bools.Add(a, &ca);
    bools.Add(b, &cb);
    int clicks = 0;
    // The counter listens to toggled, which Qt also emits when code changes a box. The first
    // UpdateUI leaves ca unchecked; the second one turns it on, so that is the call that would
    // raise clicks if signals got through.
    QObject::connect(&ca, &QCheckBox::toggled, [&clicks] { ++clicks; });
    bools.UpdateUI();
    EXPECT_FALSE(ca.isChecked());
    EXPECT_TRUE(cb.isChecked());
    // Only the variable changes here. The list was given a reference to it, so the next UpdateUI
    // has to pick up the new state without another Add.
    a = true;
    bools.UpdateUI();
    EXPECT_TRUE(ca.isChecked());
    EXPECT_EQ(clicks, 0) << "setting a box fires no handler";

    TNumberProperties nums;
    // The 1000 is the divisor between value and text: 2500 / 1000 shows as 2.5. The last argument
    // ties the field to the flag b; the entry for y has no such flag and follows the list's own
    // switch alone.
    nums.Add(x, &ex, 1000, "%0.1f", &b);
    nums.Add(y, &ey, 1, "%0.7g");
    nums.SetEnabled(true);
    nums.UpdateUI();
    EXPECT_EQ(ex.text(), "2.5");
    EXPECT_EQ(ey.text(), "7");
    // One bad and one good text are read in the same call, so the unreadable one must neither
    // overwrite x nor keep y from being read (12.5 * 1 = 12.5).
    ex.setText("abc");
    ey.setText("12.5");
    nums.UpdateValues();
    EXPECT_EQ(x, 2500) << "no number keeps the value";
    EXPECT_EQ(y, 12.5);
    // The list holds a pointer to b, and SetEnabled is called again so that the changed flag is
    // looked at. A field is enabled only when both the list and its own flag are on.
    b = false;
    nums.SetEnabled(true);
    EXPECT_FALSE(ex.isEnabled()) << "its flag is off";
    EXPECT_EQ(ex.text(), "n/a");
    EXPECT_TRUE(ey.isEnabled());
    nums.SetEnabled(false);
    EXPECT_EQ(ey.text(), "n/a");
}

TEST(DisplayOptions, FixScaleOffShowsTheCurrentMaximum)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    EXPECT_FALSE(w.ChkFixScale()->isChecked());
    EXPECT_FALSE(w.Ed100()->isEnabled());
    w.ChkFixScale()->setChecked(true);
    // setChecked emits toggled but not clicked, so the tests call the click handler themselves
    // after changing a box.
    w.ChkFixScaleClick();
    EXPECT_TRUE(w.Ed100()->isEnabled());
    EXPECT_EQ(w.Ed100()->text(), "42.5");
    w.Ed100()->setText("100");
    w.Ed100Exit();
    // Leaving the field has to carry the number through to the contour's options, not just to the
    // window's.
    EXPECT_EQ(c.DisplayOptions().Ref100, 100);
    w.ChkFixScale()->setChecked(false);
    w.ChkFixScaleClick();
    EXPECT_FALSE(w.Ed100()->isEnabled());
    // Switching the fixed scale off drops the typed 100 and goes back to the table's maximum.
    EXPECT_EQ(w.DisplayOptions().Ref100, 42.5);
}

TEST(DisplayOptions, MaximaMarkersAndColourBarPlace)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    // The fields are numbered from 1 and the FreqMax array from 0, so EdFreqMax(1) belongs to
    // FreqMax[0]. The field shows kHz while the option holds Hz: 100000 appears as 100.0, and a
    // typed 50 is stored as 50000.
    EXPECT_FALSE(w.EdFreqMax(1)->isEnabled());
    w.ChkFreqMax(1)->setChecked(true);
    w.ChkFreqMaxClick();
    EXPECT_TRUE(c.DisplayOptions().FreqMax[0].Enabled);
    EXPECT_EQ(w.EdFreqMax(1)->text(), "100.0");
    w.EdFreqMax(1)->setText("abc");
    w.EdFreqMaxExit();
    EXPECT_EQ(c.DisplayOptions().FreqMax[0].FrequencyHz, 100000) << "no number keeps the frequency";
    // The rejected text is also replaced in the field, so that it shows the frequency still in
    // use.
    EXPECT_EQ(w.EdFreqMax(1)->text(), "100.0");
    w.EdFreqMax(1)->setText("50");
    w.EdFreqMaxExit();
    EXPECT_EQ(c.DisplayOptions().FreqMax[0].FrequencyHz, 50000);
    w.CobPositionClick(int(rbpOff));
    EXPECT_EQ(c.DisplayOptions().ColorPos, rbpOff);
    // The panel works in percent and the option is a fraction: 80 becomes 0.8 once
    // ApplyColorOptions runs.
    w.PnColorMax()->SetValue(80);
    w.ApplyColorOptions();
    EXPECT_DOUBLE_EQ(c.DisplayOptions().MaxColScale, 0.8);
}

TEST(DisplayOptions, OverlaySettingsAndCurveInformation)
{
    // US English puts a comma between thousands, so a velocity written with group separators would
    // read 5,960 and fail the check below.
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    EXPECT_FALSE(w.PnDispDist()->isEnabled());
    EXPECT_EQ(w.LbDispInfo()->text(), "[No dispersion curves imported.]");
    TDispersionCurves curves;
    // The name carries a tag and an ampersand, because the label's text is markup: unescaped, they
    // would be taken as formatting.
    curves.Setup().Name = QStringLiteral("Steel <b>& co</b>");
    curves.Setup().CL = 5960;
    curves.Setup().CT = 3235;
    // The thickness is in metres; the label shows it in millimetres, 0.0025 as 2.5.
    curves.Setup().Thickness = 0.0025;
    TPointXYList* a0 = curves.GroupModesA().AddList();
    a0->AddXY(100000, 2000);
    TWvDisplayOptions o = w.DisplayOptions();
    o.Disp_DistMM = 10;
    o.Disp_TimeOffset = 0;
    // The curves and the options go in together, and having curves is what enables the distance
    // panel that was disabled above.
    w.SetupDispersionCurves(&curves, o);
    EXPECT_TRUE(w.PnDispDist()->isEnabled());
    EXPECT_TRUE(w.LbDispInfo()->text().contains("Steel &lt;b&gt;&amp; co&lt;/b&gt;")) << "the name is text, not markup";
    // as the import dialog writes the velocity: no group separator
    EXPECT_TRUE(w.LbDispInfo()->text().contains("<b>5960 [m/s]</b>")) << w.LbDispInfo()->text().toStdString();
    EXPECT_TRUE(w.LbDispInfo()->text().contains("<b>2.5 [mm]</b>"));
    w.PnDispDist()->SetValue(20);
    w.DispersionChange();
    EXPECT_EQ(c.DisplayOptions().Disp_DistMM, 20);
    EXPECT_EQ(c.Diagram()->MultiCorrL().Planes(), 2);
}

// The distance to the source takes no negative value: typed, it is refused
// with a message naming the field and its range; the arrows stop at 0.
TEST(DisplayOptions, ANegativeDistanceToTheSourceIsRefused)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TScriptedPrompt prompt;
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    TDispersionCurves curves;
    curves.GroupModesA().AddList()->AddXY(100000, 2000);
    TWvDisplayOptions o = w.DisplayOptions();
    o.Disp_DistMM = 10;
    w.SetupDispersionCurves(&curves, o);
    TPnLbEdUd* dist = w.PnDispDist();
    dist->Edit()->setText(QStringLiteral("-50"));
    dist->Apply();
    // A refusal leaves three places at the former 10: the panel's value, its text and the
    // contour's option.
    EXPECT_EQ(dist->Value(), 10.0f);
    EXPECT_EQ(dist->Edit()->text(), "10.0");
    EXPECT_EQ(c.DisplayOptions().Disp_DistMM, 10.0f);
    // An ASSERT, because the next line reads the first request and must not run on an empty list.
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Distance to source [mm] takes values from 0 to 10000.");
    // Starting at 0.5, two steps down would pass 0 if the arrows had no lower limit. The contour
    // follows them without a call to Apply.
    dist->SetValue(0.5f);
    dist->Step(false);
    dist->Step(false);
    EXPECT_EQ(dist->Value(), 0.0f);
    EXPECT_EQ(c.DisplayOptions().Disp_DistMM, 0.0f);
    // the time offset may be negative
    w.PnDispTime()->Edit()->setText(QStringLiteral("-12.5"));
    w.PnDispTime()->Apply();
    EXPECT_EQ(c.DisplayOptions().Disp_TimeOffset, -12.5f);
    // Still the one message from the typed -50: neither the arrows stopping at 0 nor the negative
    // offset asks anything.
    EXPECT_EQ(prompt.Requests.size(), 1u);
}

TEST(DisplayOptions, Picture)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    w.show();
    // Only the saving is checked; the picture is written for a person to look at and is compared
    // with nothing.
    EXPECT_TRUE(w.grab().save(OutPath(QStringLiteral("wavelet_display_options.png"))));
}

// A value typed into any field of the panel takes effect on Enter and when
// the field is left: the picture never stands on a value other than the
// one the field shows.
// A Min. Scale above the Max. Scale would label each end of the colour bar
// with the other's value: it is refused with a message, and the fields show
// the limits in use again, typed or stepped.
TEST(DisplayOptions, AMinimumAboveTheMaximumIsRefused)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TScriptedPrompt prompt;
    TCntnWavelet contour;
    Prepare(contour);
    TfmWaveletOptions w;
    w.ShowNow(&contour);
    // The maximum comes down to 50 first, which leaves room for a minimum of 80 that is valid as a
    // percentage but above the other limit.
    w.PnColorMax()->Edit()->setText(QStringLiteral("50"));
    w.PnColorMax()->Apply();
    ASSERT_DOUBLE_EQ(contour.DisplayOptions().MaxColScale, 0.5);
    ASSERT_TRUE(prompt.Requests.empty());
    w.PnColorMin()->Edit()->setText(QStringLiteral("80"));
    w.PnColorMin()->Apply();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              QStringLiteral("Min. Scale (80.0 %) must not be above Max. Scale (50.0 %).\nThe colour limits stay as they "
                             "were."));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_DOUBLE_EQ(contour.DisplayOptions().MinColScale, 0);
    EXPECT_DOUBLE_EQ(w.DisplayOptions().MinColScale, 0);
    EXPECT_EQ(w.PnColorMin()->Edit()->text(), QStringLiteral("0.0"));
    const TScaler* colours = contour.WvlHandler().ColScaler();
    ASSERT_NE(colours, nullptr);
    // The colour scale in use must still run upwards, which shows that the refused pair never got
    // as far as the scaler.
    EXPECT_LT(colours->UserLo(), colours->UserHi());
    // the arrows: the maximum stepped below the minimum
    w.PnColorMin()->Edit()->setText(QStringLiteral("50"));
    // A minimum equal to the maximum is accepted, 50 and 50. That puts the maximum one step away
    // from a forbidden value.
    w.PnColorMin()->Apply();
    ASSERT_DOUBLE_EQ(contour.DisplayOptions().MinColScale, 0.5);
    // One step is 1 %, so this asks for 49 below a minimum of 50 and is refused like a typed
    // value, with a second message.
    w.PnColorMax()->Step(false);
    EXPECT_EQ(prompt.Requests.size(), 2u);
    EXPECT_DOUBLE_EQ(contour.DisplayOptions().MaxColScale, 0.5);
    EXPECT_EQ(w.PnColorMax()->Edit()->text(), QStringLiteral("50.0"));
}

TEST(DisplayOptions, TypedValuesTakeEffectOnEnterAndOnLeaving)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // A row reaches its field and its option through functions, since each run builds a new window
    // and contour. Text is in the field's unit and Expected in the option's: 50 % gives 0.5, 250
    // kHz gives 250000 Hz.
    struct TCase {
        const char* What;
        std::function<QLineEdit*(TfmWaveletOptions&)> Edit;
        const char* Text;
        std::function<double(const TWvDisplayOptions&)> Value;
        double Expected;
        bool Recolours;  // the contour's picture changes
    };
    const TCase cases[] = {
        {"Max. Scale", [](TfmWaveletOptions& w) { return w.PnColorMax()->Edit(); }, "50",
         [](const TWvDisplayOptions& o) { return o.MaxColScale; }, 0.5, true},
        {"Min. Scale", [](TfmWaveletOptions& w) { return w.PnColorMin()->Edit(); }, "20",
         [](const TWvDisplayOptions& o) { return o.MinColScale; }, 0.2, true},
        {"100%, Fix Scale", [](TfmWaveletOptions& w) { return w.Ed100(); }, "10",
         [](const TWvDisplayOptions& o) { return o.Ref100; }, 10, true},
        {"Show Max 1", [](TfmWaveletOptions& w) { return w.EdFreqMax(1); }, "250",
         [](const TWvDisplayOptions& o) { return o.FreqMax[0].FrequencyHz; }, 250000, false},
        {"Time offset", [](TfmWaveletOptions& w) { return w.PnDispTime()->Edit(); }, "4.5",
         [](const TWvDisplayOptions& o) { return o.Disp_TimeOffset; }, 4.5, false},
        {"Distance to source", [](TfmWaveletOptions& w) { return w.PnDispDist()->Edit(); }, "25",
         [](const TWvDisplayOptions& o) { return o.Disp_DistMM; }, 25, false},
    };
    // Sends the press and release straight to the widget, so the field goes through its real key
    // handling, which setText would bypass.
    auto type = [](QWidget* w, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    };
    for (const TCase& c : cases)
        for (const bool enter : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (enter ? ", Enter" : ", leaving the field"));
            TCntnWavelet contour;
            TWTDoubleArr2D sa(50, std::vector<double>(11, 0.0));
            // The cells run from 0 to 49 * 10 / 10 = 49, so a changed limit or reference recolours
            // a good part of the picture. The nearly flat table of Prepare would show much less of
            // it.
            for (size_t i = 0; i < sa.size(); ++i)
                for (size_t k = 0; k < sa[i].size(); ++k)
                    sa[i][k] = double(i * k) / 10;  // every colour of the table
            TWaveletHandlerTestAccess::SetTable(contour.WvlHandler(), sa, 10000000, 10000);
            contour.UpdateWavelet(TWvDisplayOptions());
            contour.SetupDiagram(0);
            contour.resize(400, 300);
            contour.show();
            QCoreApplication::processEvents();
            TfmWaveletOptions w;
            w.ShowNow(&contour);
            // the fields that need their switch or curves get them
            w.ChkFixScale()->setChecked(true);
            w.ChkFixScaleClick();
            w.ChkFreqMax(1)->setChecked(true);
            w.ChkFreqMaxClick();
            TDispersionCurves curves;
            curves.GroupModesA().AddList()->AddXY(100000, 2000);
            w.SetupDispersionCurves(&curves, w.DisplayOptions());
            // Taken after the switches and curves are set, so that a later difference can come
            // only from the typed value.
            const QImage before = contour.Diagram()->grab().toImage();

            QLineEdit* e = c.Edit(w);
            ASSERT_TRUE(e->isEnabled());
            // With the old text selected, the first key replaces it instead of adding to it.
            e->selectAll();
            // The key code is worked out from the character: '4' gives Key_0 + 4. This covers
            // digits and the point, which is all the table's texts contain.
            for (QChar ch : QString::fromLatin1(c.Text))
                type(e, ch == '.' ? Qt::Key_Period : Qt::Key_0 + (ch.unicode() - '0'), QString(ch));
            ASSERT_EQ(e->text(), QString::fromLatin1(c.Text));
            if (enter) {
                type(e, Qt::Key_Return, QStringLiteral("\r"));
            } else {
                // The event goes directly to the field, so the result does not depend on which
                // window really has the focus.
                QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(e, &out);
            }
            EXPECT_NEAR(c.Value(contour.DisplayOptions()), c.Expected, 1e-6) << "the contour uses the typed value";
            EXPECT_NEAR(c.Value(w.DisplayOptions()), c.Expected, 1e-6);
            // Compared as numbers, because the field may write the value in its own format, such
            // as 50.0 for a typed 50.
            EXPECT_EQ(QLocale().toDouble(e->text()), QString::fromLatin1(c.Text).toDouble()) << "the field keeps it";
            if (c.Recolours) {
                EXPECT_NE(contour.Diagram()->grab().toImage(), before) << "the picture takes the new colours";
            }
            // One picture for each recolouring row. The first three letters, Max, Min and 100,
            // keep the file names distinct and free of spaces and percent signs.
            if (c.Recolours && enter)
                contour.grab().save(OutPath(QStringLiteral("wavelet_typed_%1.png").arg(QString::fromLatin1(c.What).left(3))));
        }

    // the arrows of a colour limit as well
    TCntnWavelet contour;
    Prepare(contour);
    TfmWaveletOptions w;
    w.ShowNow(&contour);
    // From the full range of 0 to 100 %, one step moves a limit by 1 %: the maximum to 0.99 and
    // the minimum to 0.01, with no Apply or Enter needed.
    w.PnColorMax()->Step(false);
    EXPECT_NEAR(contour.DisplayOptions().MaxColScale, 0.99, 1e-6);
    w.PnColorMin()->Step(true);
    EXPECT_NEAR(contour.DisplayOptions().MinColScale, 0.01, 1e-6);
}
