// The display settings and go-to dialogs: the value rules as a table on the
// plain value class, the forms run through the dialog runner, and pictures
// of both forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "storage/trgenopn.h"
#include "storage/trfixtures.h"
#include "trview/fmediset.h"
#include "trview/fmtrstng.h"
#include "panel_wave.h"

using namespace trfix;

namespace {

// Installs a dialog runner for one scope. SetDialogRunner hands back the runner it replaces, and
// the destructor puts that one back, also when a failed ASSERT leaves the test early, so later
// tests do not inherit this lambda.
class TRunner {
public:
    explicit TRunner(TDialogRunner r) { FOld = SetDialogRunner(std::move(r)); }
    ~TRunner() { SetDialogRunner(FOld); }

private:
    TDialogRunner FOld;
};

// A 4096-sample set with 200 pretrigger samples, 16 .. 4096 view range.
TTRViewSettings Set4096()
{
    // Offsets in this class count from the start of the set, so with 200 pretrigger samples the
    // master offset of 1000 lies 800 samples after the trigger.
    TTRViewSettings v;
    v.Samples = 4096;
    v.MinRange = 16;
    v.MaxRange = 4096;
    v.SampleRate = 10000000;
    v.PreTrigger = 200;
    v.MasterOffset = 1000;
    v.MasterRange = 1000;
    return v;
}

// setText does not emit editingFinished, which QLineEdit sends only on Return or loss of focus. It
// is emitted by hand here so that the form takes the text over as if the user had left the field.
void SetAndLeave(QLineEdit* e, const QString& text)
{
    e->setText(text);
    emit e->editingFinished();
}

}  // namespace

TEST(TRViewSettings, FFTRangeItemsArePowersOfTwoWithinTheViewRange)
{
    TTRViewSettings v;
    v.MinRange = 16;
    v.MaxRange = 2048;
    EXPECT_EQ(v.FFTRangeItems(), QStringList({"16", "32", "64", "128", "256", "512", "1024", "2048"}));
    // Limits that are not powers of two are narrowed inwards: 32 is the first power not below 20,
    // and 512 the last not above 1000.
    v.MinRange = 20;
    v.MaxRange = 1000;
    EXPECT_EQ(v.FFTRangeItems(), QStringList({"32", "64", "128", "256", "512"}));
    // A minimum of 0 still starts the list at 1, because no power of two is 0 and doubling 0 would
    // never reach the maximum.
    v.MinRange = 0;
    v.MaxRange = 3;
    EXPECT_EQ(v.FFTRangeItems(), QStringList({"1", "2"}));
}

TEST(TRViewSettings, OffsetAndRangeRules)
{
    // For an offset case, value counts from the trigger as the user types it, while startOffset
    // and offsetAfter count from the start of the set. For a range case, value is a number of
    // samples.
    struct Case {
        const char* what;
        bool offset;  // else range
        int32_t value, startOffset, startRange;
        int32_t offsetAfter, rangeAfter;
    };
    // With 4096 samples and a pretrigger of 200, a typed 3800 becomes 4000 and leaves 4096 - 4000
    // = 96 samples of range. A typed 3900 would become 4100, but the minimum range of 16 holds the
    // offset at 4080. A range of 3500 wins over the offset, which moves back to 4096 - 3500 = 596.
    const Case cases[] = {
        {"offset -100 after a pretrigger of 200", true, -100, 1000, 1000, 100, 1000},
        {"offset before the set start", true, -500, 1000, 1000, 0, 1000},
        {"offset near the end shortens the range", true, 3800, 1000, 1000, 4000, 96},
        {"offset at the end keeps the minimum range", true, 3900, 1000, 1000, 4080, 16},
        {"range above the set", false, 100000, 1000, 1000, 0, 4096},
        {"range below the minimum", false, 3, 1000, 1000, 1000, 16},
        {"range past the end moves the offset back", false, 3500, 1000, 1000, 596, 3500},
    };
    for (const Case& c : cases) {
        TTRViewSettings v = Set4096();
        v.MasterOffset = v.ClientOffset = c.startOffset;
        v.MasterRange = v.ClientRange = c.startRange;
        // Master and client get the same input from the same start, so each pair of setters must
        // follow the same rules on its own fields.
        if (c.offset) {
            v.SetMasterOffset(c.value);
            v.SetClientOffset(c.value);
        } else {
            v.SetMasterRange(c.value);
            v.SetClientRange(c.value);
        }
        EXPECT_EQ(v.MasterOffset, c.offsetAfter) << c.what;
        EXPECT_EQ(v.MasterRange, c.rangeAfter) << c.what;
        EXPECT_EQ(v.ClientOffset, c.offsetAfter) << c.what;
        EXPECT_EQ(v.ClientRange, c.rangeAfter) << c.what;
    }
    // A set shorter than the minimum range never starts the view before it.
    TTRViewSettings shortSet = Set4096();
    // MinRange stays at 16 here, so the highest offset that leaves room for it would be 10 - 16 =
    // -6. The result must still be 0.
    shortSet.Samples = 10;
    shortSet.MaxRange = 10;
    shortSet.PreTrigger = 0;
    shortSet.SetMasterOffset(5);
    EXPECT_EQ(shortSet.MasterOffset, 0);
}

TEST(TRViewSettings, MaxFrequencyRules)
{
    struct Case {
        double kHz;
        int32_t rate, hz;
    };
    // The value is rounded to whole hertz, not cut off: 123.4567 kHz is 123456.7 Hz and gives
    // 123457. The lower limit of 1 kHz wins over half the sample rate: at a rate of 1000 the half
    // is 500, yet the result is 1000.
    const Case cases[] = {
        {0.5, 10000000, 1000},        // at least 1 kHz
        {5000, 10000000, 5000000},    // half of 10 MHz
        {5000, 2000000, 1000000},     // half of 2 MHz
        {0.5, 1000, 1000},            // 1 kHz even above half the rate
        {123.4567, 10000000, 123457},
    };
    for (const Case& c : cases) {
        TTRViewSettings v;
        v.SampleRate = c.rate;
        v.SetMaxFreqKHz(c.kHz);
        EXPECT_EQ(v.FFTMaxFreq, c.hz) << c.kHz << " kHz at " << c.rate;
    }
}

TEST(TRSettingsDialog, EditsShowOffsetsFromTheTriggerAndOKGivesTheValues)
{
    // The C locale keeps the expected texts free of group separators and makes "0.5" a number with
    // a decimal point.
    LocaleScope loc(QLocale::c());
    TTRViewSettings v = Set4096();
    v.ClientOffset = 450;
    v.ClientRange = 500;
    v.FFTMinSamples = 64;
    v.FFTMaxFreq = 2500000;
    v.WindowType = TFFTWindowType::wtHanning;
    // The lambda runs inside ExecuteValues below, in place of a user. The cast holds because the
    // only dialog run while it is installed is a TfmEditTRSettings.
    TRunner run([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmEditTRSettings&>(f);
        // The fields show offsets from the trigger: 1000 - 200 = 800 for the master and 450 - 200
        // = 250 for the client.
        EXPECT_EQ(d.EdMasterOffset()->text(), "800");
        EXPECT_EQ(d.EdClientOffset()->text(), "250");
        EXPECT_EQ(d.EdMasterRange()->text(), "1000");
        EXPECT_EQ(d.EdMaxFreq()->text(), "2500");
        EXPECT_EQ(d.CobFFTRange()->currentText(), "64");
        EXPECT_EQ(d.CobFFTRange()->count(), 9);  // 16 .. 4096
        EXPECT_EQ(d.CobWindow()->currentText(), "Hanning");
        EXPECT_EQ(d.CobWindow()->count(), 7);
        EXPECT_FALSE(d.GrpClient()->isHidden());
        EXPECT_EQ(d.GrpMaster()->title(), "Master display settings (samples):");
        SetAndLeave(d.EdMasterOffset(), "-100");
        // The range is cut to the 4096 samples of the set, which leaves no room for an offset. The
        // client offset becomes 0 and its field shows 0 - 200 = -200.
        SetAndLeave(d.EdClientRange(), "100000");
        SetAndLeave(d.EdMaxFreq(), "abc");  // ignored, shown again
        EXPECT_EQ(d.EdMaxFreq()->text(), "2500");
        SetAndLeave(d.EdMaxFreq(), "0.5");
        EXPECT_EQ(d.EdMasterOffset()->text(), "-100");
        EXPECT_EQ(d.EdClientOffset()->text(), "-200");
        EXPECT_EQ(d.EdMaxFreq()->text(), "1");
        // setCurrentIndex does not emit activated, which stands for a choice by the user, so it
        // follows by hand. Item 3 of 16, 32, 64, 128 is 128. For the window only the signal is
        // sent, so the result depends on the index it carries.
        d.CobFFTRange()->setCurrentIndex(3);
        emit d.CobFFTRange()->activated(3);
        emit d.CobWindow()->activated(6);
        return int(mrOk);
    });
    TfmEditTRSettings dlg;
    ASSERT_TRUE(dlg.ExecuteValues(v, true, true, QStringLiteral("Set 1")));
    EXPECT_EQ(v.MasterOffset, 100);
    EXPECT_EQ(v.ClientOffset, 0);
    EXPECT_EQ(v.ClientRange, 4096);
    EXPECT_EQ(v.FFTMaxFreq, 1000);
    EXPECT_EQ(v.FFTMinSamples, 128);
    EXPECT_EQ(v.WindowType, TFFTWindowType::wtBlackman);
}

// The edits go to the form's own values: the range typed as 16 must not reach v when the runner
// returns mrCancel.
TEST(TRSettingsDialog, CancelKeepsTheValuesAndNoClientHidesItsGroup)
{
    TTRViewSettings v = Set4096();
    TRunner run([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmEditTRSettings&>(f);
        // isHidden tells whether the group was hidden explicitly. isVisible would be no use, since
        // it is false for every child of a form that is not on the screen.
        EXPECT_TRUE(d.GrpClient()->isHidden());
        EXPECT_EQ(d.GrpMaster()->title(), "Display settings (samples):");
        EXPECT_FALSE(d.CobWindow()->isEnabled());
        SetAndLeave(d.EdMasterRange(), "16");
        return int(mrCancel);
    });
    TfmEditTRSettings dlg;
    EXPECT_FALSE(dlg.ExecuteValues(v, false, false, QString()));
    EXPECT_EQ(v.MasterRange, 1000);
}

TEST(TRSettingsDialog, ExecuteAppliesTheViewsAndFFTSettingsToMasterAndClient)
{
    LocaleScope loc(QLocale::c());
    TPanelWave master, client;
    master.SetSet(4096, 10000000, 200);
    client.SetSet(4096, 10000000, 200);
    master.SetView(1000, 1000);
    client.SetView(450, 500);
    // A minimum of 0 samples stands for no setting, and ValuesOf puts 32 in its place.
    master.SetFFTMinSamples(0);
    const TTRViewSettings v = TfmEditTRSettings::ValuesOf(master, &client);
    EXPECT_EQ(v.FFTMinSamples, 32);  // a master without a minimum FFT range
    EXPECT_EQ(v.PreTrigger, 200);
    EXPECT_EQ(v.MaxRange, 4096);
    TRunner run([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmEditTRSettings&>(f);
        EXPECT_TRUE(d.LbFileInfo()->text().startsWith("Sample rate:"));
        SetAndLeave(d.EdMasterOffset(), "-100");
        SetAndLeave(d.EdMasterRange(), "2000");
        // 0 means at the trigger, which is sample 200 of the set. The client range of 500 still
        // fits behind it and stays.
        SetAndLeave(d.EdClientOffset(), "0");
        SetAndLeave(d.EdMaxFreq(), "2000");
        emit d.CobWindow()->activated(2);
        return int(mrOk);
    });
    TfmEditTRSettings dlg;
    ASSERT_TRUE(dlg.Execute(&master, &client, true));
    EXPECT_EQ(master.ViewOffset(), 100);
    EXPECT_EQ(master.ViewRange(), 2000);
    EXPECT_EQ(master.LastOffset(), 100);  // remembered
    // The form has one frequency field and one window list, and both views take their values: 2000
    // kHz is below half of 10 MHz and arrives as 2000000 Hz.
    EXPECT_EQ(master.FFTMaxFreq(), 2000000);
    EXPECT_EQ(client.FFTMaxFreq(), 2000000);
    EXPECT_EQ(master.WindowType(), TFFTWindowType::wtHanning);
    EXPECT_EQ(client.WindowType(), TFFTWindowType::wtHanning);
    EXPECT_EQ(client.ViewOffset(), 200);
    EXPECT_EQ(client.ViewRange(), 500);
}

namespace {

// Three sets with the indexes 10, 20 and 30.
class GotoIndex : public ::testing::Test {
protected:
    // The indexes differ from the set numbers 1 to 3, so a mix-up of the two would show in the
    // tests. A sample takes 2 bytes, hence 32 bytes for 16 samples.
    void SetUp() override
    {
        Zelk4Spec spec;
        spec.SamplesPerSet = 16;
        spec.BytesPerSet = 32;
        for (int i = 1; i <= 3; ++i) {
            Zelk4Set s;
            s.Channel = 1;
            s.TRIndex = 10 * i;
            s.Samples.assign(16, int16_t(i));
            spec.Sets.push_back(s);
        }
        bool exists = false;
        file = OpenTRFile(tmp.Write("g.tra", MakeZelk4(spec).Bytes), exists);
        ASSERT_TRUE(file);
    }
    // Members are destroyed in reverse order, so file is released before the temporary files it
    // was opened from. Keep tmp declared first.
    TempFiles tmp;
    std::unique_ptr<TTRBasicFile> file;
    LocaleScope loc{QLocale(QLocale::English, QLocale::UnitedStates)};
};

}  // namespace

TEST_F(GotoIndex, AnIndexAboveTheLastBecomesTheLastAndFindsItsSet)
{
    TScriptedPrompt prompt;
    TRunner run([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmEditTRSetNo&>(f);
        EXPECT_TRUE(d.RadTRIdx()->isChecked());
        EXPECT_EQ(d.LbMinMaxIndex()->text(), "Valid input range: 10 to 30");
        EXPECT_EQ(d.EdIndex()->text(), "20");
        // The length limit follows the last index: 30 has two digits.
        EXPECT_EQ(d.EdIndex()->maxLength(), 2);
        SetAndLeave(d.EdIndex(), "99");
        EXPECT_EQ(d.EdIndex()->text(), "30");
        SetAndLeave(d.EdIndex(), "");  // an empty text keeps the index
        EXPECT_EQ(d.EdIndex()->text(), "30");
        // click() runs the button's handler before it returns, so the set number and the modal
        // result can be read directly afterwards.
        d.BtnOK()->click();
        EXPECT_EQ(d.NewSetNo(), 3);
        return d.ModalResult();
    });
    int32_t index = 0;
    EXPECT_TRUE(TfmEditTRSetNo::cExecuteIndexOnly(file.get(), 2, 20, index));
    EXPECT_EQ(index, 30);
    EXPECT_TRUE(prompt.Requests.empty());
}

TEST_F(GotoIndex, AnIndexWithoutASetKeepsTheDialogOpenWithAMessage)
{
    TScriptedPrompt prompt;
    // Index 15 lies inside the valid range of 10 to 30 but belongs to no set, so it passes the
    // field and fails only at OK. The second try with 10 shows that the same open dialog still
    // works.
    TRunner run([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmEditTRSetNo&>(f);
        SetAndLeave(d.EdIndex(), "15");
        d.BtnOK()->click();
        EXPECT_EQ(d.ModalResult(), int(mrNone));  // still open
        EXPECT_EQ(QApplication::focusWidget() == d.EdIndex() || !d.isVisible(), true);
        QCoreApplication::processEvents();         // (the user types again)
        SetAndLeave(d.EdIndex(), "10");
        d.BtnOK()->click();
        EXPECT_EQ(d.NewSetNo(), 1);
        return d.ModalResult();
    });
    int32_t index = 0;
    EXPECT_TRUE(TfmEditTRSetNo::cExecuteIndexOnly(file.get(), 1, 10, index));
    EXPECT_EQ(index, 10);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "TR-Index 15 not found.");
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbOK));
}

// The index is filled in even on a cancel, here with the current 10 that was passed in, so callers
// must go by the return value.
TEST_F(GotoIndex, CancelGivesFalseAndNoFileGivesFalse)
{
    TRunner run([](TScaledDialogForm&) { return int(mrCancel); });
    int32_t index = 0;
    EXPECT_FALSE(TfmEditTRSetNo::cExecuteIndexOnly(file.get(), 1, 10, index));
    EXPECT_EQ(index, 10);
    EXPECT_FALSE(TfmEditTRSetNo::cExecuteIndexOnly(nullptr, 1, 10, index));
}

TEST_F(GotoIndex, PicturesOfBothDialogs)
{
    // Both forms as a user sees them, for a look at the PNG files.
    TfmEditTRSetNo go;
    go.PrepareIndexOnly(file.get(), 1, 20);
    go.BtnHelp()->show();
    QImage a(go.size(), QImage::Format_ARGB32);
    go.render(&a);
    EXPECT_TRUE(a.save(OutPath("trview_goto_dialog.png")));
    // isVisibleTo asks whether a widget would be seen if the form were shown. That is needed here
    // because the form is only rendered and never put on the screen.
    for (QWidget* w : go.findChildren<QWidget*>())
        if (w->isVisibleTo(&go)) {
            EXPECT_TRUE(go.rect().contains(w->geometry())) << w->metaObject()->className();
        }

    TTRViewSettings v = Set4096();
    v.ClientOffset = 450;
    v.ClientRange = 500;
    v.FFTMinSamples = 64;
    v.FFTMaxFreq = 2500000;
    for (bool client : {true, false}) {
        TfmEditTRSettings s;
        s.Prepare(v, client, true,
                  QStringLiteral("File: burst.tradb\nSet: 1  Channel: 1  TR-Index: 1,234\nSamples: 4,096 at 10 MHz"));
        s.BtnHelp()->show();
        QImage b(s.size(), QImage::Format_ARGB32);
        s.render(&b);
        EXPECT_TRUE(b.save(OutPath(client ? "trview_settings_dialog.png" : "trview_settings_dialog_single.png")));
        // Only direct children are compared, because geometry() counts from the parent: a widget
        // inside a group box gives a position within that box, not within the form.
        for (QWidget* w : s.findChildren<QWidget*>())
            if (w->isVisibleTo(&s) && w->parentWidget() == &s) {
                EXPECT_TRUE(s.rect().contains(w->geometry())) << w->metaObject()->className();
            }
    }
}

TEST(DialogPlacement, CentredOverTheOwnerAndKeptInsideTheMainWindow)
{
    QWidget main;
    main.setGeometry(100, 100, 600, 400);
    QWidget owner(&main);
    owner.setGeometry(100, 300, 200, 100);  // centre at (300, 450) on the screen
    main.show();
    TScaledDialogForm dlg(&main);
    dlg.resize(200, 160);
    PlaceDialogOverOwner(dlg, &owner);
    const QRect main2 = main.frameGeometry();
    const QRect r = dlg.frameGeometry();
    EXPECT_EQ(r.center().x(), owner.mapToGlobal(owner.rect().center()).x());
    // Centred it would end at 530, below the window: its bottom goes 4
    // pixels above the window's bottom (within the frame the platform adds
    // once the dialog is shown).
    EXPECT_NEAR(r.bottom(), main2.bottom() - 4, 2);

    // The owner's centre is now near 110 on the screen, so a dialog 160 high would start near 30,
    // above the main window at 100. Its top goes 4 pixels below the window's top instead.
    owner.setGeometry(100, 0, 200, 20);  // near the top: the top rule
    PlaceDialogOverOwner(dlg, &owner);
    EXPECT_NEAR(dlg.frameGeometry().top(), main2.top() + 4, 2);
}
