/*
 * Drives the transform setup dialog through its own edits and checks the record it stores against
 * the text it then shows, and at the end puts several dialogs through one shared check of refused
 * values. A typed value reaches the record when its field is left, so a test types, leaves the
 * field through EdExit, Enter or OK, and only then reads the record. The tests that go through
 * Execute install a TScopedDialogRunner first: Execute loads the fields, hands the form to the
 * lambda and takes the lambda's return value as the dialog's result. Frequencies are typed in kHz
 * and stored in Hz.
 */
#include "wavelet/fmwavelet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/fmbmpclp.h"
#include "diagram/grpexpbmp.h"
#include "refused_value.h"
#include "diagram/diacntn.h"
#include "storage/trfixtures.h"
#include "storage/trgenopn.h"
#include "trview/fmediset.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/wzautotra.h"
#include <QDialog>
#include <memory>

namespace {

// Types the text key by key (through the edit's key filter).
void Type(QLineEdit* e, const QString& text)
{
    // With the whole text selected, the first character that is let through replaces the old value
    // and the rest append to it.
    e->selectAll();
    for (QChar c : text) {
        // The key code is 0, so only the event's text says which character was typed. Edits made
        // by key events also leave the field marked as modified, which setText does not.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &press);
    }
}

// A line edit does not consume Return, so Qt passes the event on to the dialog around it, whose
// default button is then clicked. This needs a shown dialog.
void PressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(w, &press);
}

// A name not listed gives the scale factor's edit, which is how "scale" is resolved. A new field
// needs its own line here, or its cases would run on the scale factor.
QLineEdit* EditOf(TfmWaveletSetup& d, const std::string& name)
{
    if (name == "range") return d.EdRange();
    if (name == "offset") return d.EdOffset();
    if (name == "maxfreq") return d.EdMaxFreq();
    if (name == "res") return d.EdFreqRes();
    if (name == "size") return d.EdWaveletSize();
    if (name == "damp") return d.EdNumDamping();
    if (name == "par") return d.EdParDamp();
    return d.EdScaleFactor();
}

}  // namespace

// Frequencies are in kHz in Typed and Shown but in Hz in Stored: "20000" is cut to 10000 kHz,
// stored as 10000000. A step is kept in whole Hz, so "10.0004" (10000.4 Hz) becomes 10000 and is
// shown as "10".
TEST(TransformSetupDialog, EveryFieldIsClampedWhenLeft)
{
    TScopedLocale c(QLocale::c());
    struct TCase {
        std::string Field;
        const char* Typed;
        // The comparison is exact, so the scale factor's limits are written as float literals:
        // 0.001f widened to double is not the same number as the double 0.001.
        double Stored;     // the record's value
        const char* Shown; // the field's text afterwards
    } cases[] = {
        {"range", "1001", 1000, "1000"},
        {"range", "100", 128, "128"},
        {"range", "2000000", 1048576, "1048576"},
        {"maxfreq", "0", 1000, "1"},
        {"maxfreq", "20000", 10000000, "10000"},
        {"res", "0.001", 10, "0.01"},
        {"res", "300", 250000, "250"},  // at most a quarter of 1000 kHz
        {"res", "10.0004", 10000, "10"},
        {"res", "1e400", 250000, "250"},  // out of the double range: not a number -> below
        {"offset", "-2000000", -1048576, "-1048576"},
        {"offset", "1048577", 1048576, "1048576"},
        {"scale", "0", 0.001f, "0.001"},
        {"scale", "2e13", 1e12f, "1E12"},
        {"size", "10", 50, "50"},
        {"size", "5000", 1000, "1000"},
        {"damp", "0", 1, "1"},
        {"damp", "2000", 1000, "1000"},
        {"par", "0", 1, "1"},
    };
    for (const TCase& k : cases) {
        // The prompt and the dialog are new for each case, so the other fields have their defaults
        // and no message is left over from the case before. The limit of 250 kHz for the step
        // relies on the default maximum of 1000 kHz.
        TScriptedPrompt prompt;
        TfmWaveletSetup d;
        QLineEdit* e = EditOf(d, k.Field);
        Type(e, QString::fromLatin1(k.Typed));
        // The dialog is not shown and no focus moves, so the exit handler is called by hand.
        d.EdExit(e);
        const TTransformSetupRecord& s = d.Setup();
        const double stored = k.Field == "range"     ? double(s.Range)
                              : k.Field == "offset"  ? double(s.Offset)
                              : k.Field == "maxfreq" ? double(s.MaxFreqHz)
                              : k.Field == "res"     ? double(s.WTFreqResHz)
                              : k.Field == "size"    ? double(s.WTSizeSamples)
                              : k.Field == "damp"    ? double(s.CWNumDamp)
                              : k.Field == "par"     ? double(s.CWDampPar)
                                                     : double(s.ScaleFactor);
        // This row ends with continue, so its Stored and Shown values are not compared. What
        // counts is that the default step of 10 kHz survives in the record and comes back in the
        // field.
        if (std::string(k.Typed) == "1e400") {
            // not a finite number: the error, and the old value stays
            ASSERT_EQ(prompt.Requests.size(), 1u);
            EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("'1e400' is not a valid floating point value"));
            EXPECT_EQ(s.WTFreqResHz, 10000u);
            EXPECT_EQ(e->text(), QStringLiteral("10"));
            continue;
        }
        EXPECT_EQ(stored, k.Stored) << k.Field << " " << k.Typed;
        EXPECT_EQ(e->text(), QString::fromLatin1(k.Shown)) << k.Field << " " << k.Typed;
        EXPECT_TRUE(prompt.Requests.empty());
    }
}

TEST(TransformSetupDialog, LowerMaximumFrequencyClampsTheStepAgain)
{
    // a maximum below the step would leave no frequency to compute: the
    // step follows it down to a quarter of it, a step that fits stays
    const struct {
        const char* Res;
        const char* Max;
        uint32_t MaxHz, ResHz;
        const char* Shown;
    } cases[] = {
        {"200", "100", 100000, 25000, "25"},
        {"10", "5", 5000, 1250, "1.25"},
        {"10", "1", 1000, 250, "0.25"},
        {"20", "100", 100000, 20000, "20"},
    };
    TScopedLocale locale(QLocale::c());
    for (const auto& c : cases) {
        TfmWaveletSetup d;
        // The step goes in first, while the maximum is still the default 1000 kHz and allows up to
        // 250 kHz. Entered after the maximum, it would be clamped by its own exit and the test
        // would not reach the clamp made by the maximum's exit.
        Type(d.EdFreqRes(), QString::fromLatin1(c.Res));
        d.EdExit(d.EdFreqRes());
        Type(d.EdMaxFreq(), QString::fromLatin1(c.Max));
        // Leaving the maximum must also adjust the step: with 200 kHz stored, a maximum of 100 kHz
        // allows 100 / 4 = 25 kHz, so the record gets 25000 Hz. A step of 20 kHz is below that and
        // stays.
        d.EdExit(d.EdMaxFreq());
        EXPECT_EQ(d.Setup().MaxFreqHz, c.MaxHz) << c.Max;
        EXPECT_EQ(d.Setup().WTFreqResHz, c.ResHz) << c.Max;
        // The step's field is not left a second time, so its new text has to come from the exit of
        // the maximum's field.
        EXPECT_EQ(d.EdFreqRes()->text(), QString::fromLatin1(c.Shown)) << c.Max;
    }
}

TEST(TransformSetupDialog, NumbersInTheUsersNotation)
{
    // The decimal separator is a comma here, both in what the dialog shows (12500 Hz as "12,5")
    // and in what it reads back ("7,25" as 7250 Hz).
    TScopedLocale de(QLocale(QLocale::German, QLocale::Germany));
    TfmWaveletSetup d;
    TTransformSetupRecord r;
    r.WTFreqResHz = 12500;
    r.ScaleFactor = 2.5f;
    TScopedDialogRunner runner([](TScaledDialogForm& f) {
        auto& w = static_cast<TfmWaveletSetup&>(f);
        EXPECT_EQ(w.EdFreqRes()->text(), QStringLiteral("12,5"));
        EXPECT_EQ(w.EdScaleFactor()->text(), QStringLiteral("2,5"));
        Type(w.EdFreqRes(), QStringLiteral("7,25"));
        w.EdExit(w.EdFreqRes());
        return int(mrOk);
    });
    ASSERT_TRUE(d.Execute(r));
    EXPECT_EQ(r.WTFreqResHz, 7250u);
}

TEST(TransformSetupDialog, BadTextKeepsTheValueAndUntouchedFieldsKeepTheirs)
{
    TScopedLocale c(QLocale::c());
    TScriptedPrompt prompt;
    TfmWaveletSetup d;
    TTransformSetupRecord r;
    // 1500500 Hz is 1500.5 kHz, which the field cannot show in whole kHz. Reading the text back
    // would lose the odd 500 Hz, so only an unchanged field keeps the exact value.
    r.MaxFreqHz = 1500500;  // shown as whole kHz
    TScopedDialogRunner runner([&](TScaledDialogForm& f) {
        auto& w = static_cast<TfmWaveletSetup&>(f);
        // pasted text passes the key filter
        w.EdRange()->setText(QStringLiteral("abc"));
        // setText clears the modified flag. Setting it again makes the exit treat the text as the
        // user's edit and not as an untouched field.
        w.EdRange()->setModified(true);
        w.EdExit(w.EdRange());
        EXPECT_EQ(w.EdRange()->text(), QStringLiteral("1000"));
        // typed letters are dropped by the key filter
        Type(w.EdRange(), QStringLiteral("5x12"));
        EXPECT_EQ(w.EdRange()->text(), QStringLiteral("512"));
        // Too large for a 32-bit integer, so it is refused with a message, unlike 2000000, which
        // is a valid integer and is clamped to the limit.
        w.EdRange()->setText(QStringLiteral("99999999999"));
        w.EdRange()->setModified(true);
        w.EdExit(w.EdRange());
        // leaving the frequency field unchanged keeps the exact value
        w.EdExit(w.EdMaxFreq());
        return int(mrOk);
    });
    ASSERT_TRUE(d.Execute(r));
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(prompt.Requests[1].Text, QStringLiteral("'99999999999' is not a valid integer value"));
    // The 512 typed in between was replaced before its field was left, so it did not reach the
    // record; the range is still the 1000 it started with.
    EXPECT_EQ(r.Range, 1000u);
    EXPECT_EQ(r.MaxFreqHz, 1500500u);
}

TEST(TransformSetupDialog, TabSetsTheTypeAtOnceAndCancelDiscardsIt)
{
    TfmWaveletSetup d;
    TTransformSetupRecord r;
    r.Range = 2048;
    TScopedDialogRunner runner([](TScaledDialogForm& f) {
        auto& w = static_cast<TfmWaveletSetup&>(f);
        EXPECT_EQ(w.PageControl()->currentIndex(), 0);
        EXPECT_EQ(w.PageControl()->tabText(1), QStringLiteral("&2: Choi-Williams transform"));
        w.PageControl()->setCurrentIndex(1);
        // No exit and no OK is needed for the type: changing the tab writes it to the dialog's own
        // record.
        EXPECT_EQ(w.Setup().Transform, TTransformType::tft_CW);
        Type(w.EdRange(), QStringLiteral("4096"));
        w.EdExit(w.EdRange());
        return int(mrCancel);
    });
    EXPECT_FALSE(d.Execute(r));
    // The dialog works on a copy. Both the new type and the range of 4096, which its field's exit
    // had already accepted, are dropped with Cancel, and the caller's record is as it was.
    EXPECT_EQ(r.Transform, TTransformType::tft_WT);
    EXPECT_EQ(r.Range, 2048u);
    EXPECT_EQ(d.HelpJump(), QStringLiteral("TrafoSetup"));
}

TEST(TransformSetupDialog, EnterAppliesTheClampBeforeTheRecordIsReturned)
{
    TfmWaveletSetup d;
    TTransformSetupRecord r;
    r.Transform = TTransformType::tft_CW;
    TScopedDialogRunner runner([](TScaledDialogForm& f) {
        auto& w = static_cast<TfmWaveletSetup&>(f);
        EXPECT_EQ(w.PageControl()->currentIndex(), 1);
        // Focus and the default button need a visible dialog, so the form is shown inside the
        // runner and hidden again before it returns.
        w.show();
        w.EdRange()->setFocus();
        Type(w.EdRange(), QStringLiteral("1001"));
        // Enter: the default button closes the dialog
        PressEnter(w.EdRange());
        w.hide();
        // Returns the result the dialog itself set, so Execute succeeds only if Enter really
        // closed it with OK. EdExit is not called here: the clamp from 1001 to 1000 has to come
        // from Enter.
        return w.ModalResult();
    });
    ASSERT_TRUE(d.Execute(r));
    EXPECT_EQ(r.Range, 1000u);
    EXPECT_EQ(r.Transform, TTransformType::tft_CW);
}

TEST(TransformSetupDialog, OkRunsTheExitOfTheFocusedField)
{
    TfmWaveletSetup d;
    TTransformSetupRecord r;
    TScopedDialogRunner runner([](TScaledDialogForm& f) {
        auto& w = static_cast<TfmWaveletSetup&>(f);
        w.show();
        w.EdOffset()->setFocus();
        w.EdOffset()->setText(QStringLiteral("-5000000"));
        w.EdOffset()->setModified(true);
        // A click made by the program does not move the focus, so the offset field is not left by
        // itself. The dialog must run that field's exit on OK, or -5000000 would be returned
        // unclamped.
        w.BtnOK()->click();
        w.hide();
        return w.ModalResult();
    });
    ASSERT_TRUE(d.Execute(r));
    EXPECT_EQ(r.Offset, -1048576);
}

namespace {

// The wizard with the step its Next took (a refused page keeps it).
class TWatchedWizard : public TfmAutoTrafoWizard {
public:
    // Next leaves the wizard open, so its dialog result cannot tell whether the page was accepted.
    // The check reads this instead.
    bool NextTaken() const { return FNext; }
};

// 100 x 50 mm at 300 dpi: a width of thousands of millimetres is too large
// for an image.
TBitmapSizeInfo SmallBitmapSize()
{
    // The starting size is acceptable: 100 mm at 300 dpi is about 1181 pixels. The 90000 typed
    // later would be about 1063000 pixels wide.
    TBitmapSizeInfo si;
    si.DimUnits = TDimensionUnits::dimMM;
    si.Width = 100;
    si.Height = 50;
    si.Resolution = 300;
    return si;
}

TfmAutoPage2* WizardPage2(QWidget* AWizard)
{
    // The casts are unchecked, so call this only while the wizard is on its image size page, step
    // 1.
    return static_cast<TfmAutoPage2*>(static_cast<TfmAutoTrafoWizard*>(AWizard)->Page());
}

}  // namespace

// No dialog of the program acts on a value it refused, confirmed with Enter
// or with the mouse: it stays open, the focus back in the refused field
// (the transform setup's number that is none, a size too large for an image
// in Print to Bitmap and Bitmap to Clipboard, an index of no set in Go to
// Set, a negative distance to the source, the wizard's image size too small
// to read).
TEST(WaveletDialogs, NoneActsOnARefusedValue)
{
    TScopedLocale c(QLocale::c());
    auto accepted = [](QWidget* w) { return static_cast<QDialog*>(w)->result() == QDialog::Accepted; };
    auto ok = [](QWidget* w) -> QAbstractButton* { return static_cast<TScaledDialogForm*>(w)->BtnOK(); };
    // The dialogs as their Execute prepares them, not yet shown.
    auto setup = [] {
        auto d = std::make_unique<TfmWaveletSetup>();
        TTransformSetupRecord r;
        // Execute fills the fields, and the runner then ends it at once with Cancel, so nothing is
        // shown. The runner goes out of scope with this lambda and does not affect the check that
        // follows.
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        d->Execute(r);
        return std::unique_ptr<QWidget>(std::move(d));
    };
    auto bitmap = [] {
        auto d = std::make_unique<TfmBitmapSetup>();
        TBitmapSizeInfo si = SmallBitmapSize();
        TSaveOptionsImage so;
        bool isSave = false;
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        d->Execute(QStringLiteral("Print to Bitmap"), si, so, nullptr, true, isSave);
        return std::unique_ptr<QWidget>(std::move(d));
    };
    // a container for the bitmap of one diagram
    static TDiagramContainer container;
    // The container is static, so the lambda below can use it without a capture, and it outlives
    // the dialogs that are given its address.
    container.resize(400, 300);
    auto clipboard = [] {
        auto d = std::make_unique<TfmBitmapClipboard>();
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        d->Execute(&container);
        // Set after Execute, so the check starts from this size whatever Execute put into the
        // group.
        d->GrpExpBmp()->SetSizeInfo(SmallBitmapSize());
        return std::unique_ptr<QWidget>(std::move(d));
    };
    // three sets of the indexes 10, 20 and 30
    using namespace trfix;
    // Declared before trFile and so destroyed after it: the set file is closed before the object
    // that wrote it goes away.
    static TempFiles files;
    static std::unique_ptr<TTRBasicFile> trFile;
    // Built once per process; a repeated run of the test uses the same open file.
    if (!trFile) {
        Zelk4Spec spec;
        spec.SamplesPerSet = 16;
        // 16 samples of 2 bytes each; change it together with SamplesPerSet.
        spec.BytesPerSet = 32;
        for (int i = 1; i <= 3; ++i) {
            Zelk4Set set;
            // The gaps matter: the 15 typed later lies between the first and the last index but
            // belongs to no set.
            set.TRIndex = 10 * i;
            set.Samples.assign(16, int16_t(i));
            spec.Sets.push_back(set);
        }
        bool exists = false;
        trFile = OpenTRFile(files.Write("goto.tra", MakeZelk4(spec).Bytes), exists);
    }
    auto gotoSet = [] {
        auto d = std::make_unique<TfmEditTRSetNo>();
        // Starts on the index 20, which exists, so only the typed value can be refused. No Execute
        // is involved here, hence no runner.
        d->PrepareIndexOnly(trFile.get(), 2, 20);
        return std::unique_ptr<QWidget>(std::move(d));
    };
    auto importCurves = [] {
        auto d = std::make_unique<TfmImportDispersion>();
        TPlateWaveSetup plate;
        plate.Name = QStringLiteral("Steel");
        plate.CL = 5960;
        plate.CT = 3235;
        plate.Thickness = 0.0025;
        float distance = 10, time = 0;
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        d->Execute(plate, distance, time);
        return std::unique_ptr<QWidget>(std::move(d));
    };
    // the wizard on its image size page, until the check has run
    auto wizardPage2 = [](const std::function<void(QWidget*)>& Check) {
        // ExecuteWizard does not return until the wizard is closed, so the wizard cannot be
        // prepared and handed back like the other dialogs. The check is passed in and run while it
        // is open. The object must be a TWatchedWizard, for the table's last row casts it back to
        // one.
        TWatchedWizard w;
        bool checked = false;
        // The work is queued, so it runs from the event loop once the wizard has finished showing
        // the step, and not in the middle of the page change.
        w.OnStepShown = [&Check, &checked](TfmAutoTrafoWizard& wz, int step) {
            QMetaObject::invokeMethod(
                &wz,
                [&wz, step, &Check, &checked] {
                    // Next on the first page leads to this handler again with step 1. The return
                    // keeps the wizard from being cancelled before that.
                    if (step == 0) {
                        wz.BtnNext()->click();
                        return;
                    }
                    if (step == 1) {
                        // the size in pixels, whatever an earlier test left
                        // as the last used size
                        TBitmapSizeInfo si;
                        si.Width = 1280;
                        si.Height = 960;
                        si.Resolution = 120;
                        WizardPage2(&wz)->GrpBmpOpt()->SetSizeInfo(si);
                        Check(&wz);
                        checked = true;
                    }
                    // Reached after the check and for any later step, so the wizard is closed and
                    // ExecuteWizard returns.
                    wz.BtnCancel()->click();
                },
                Qt::QueuedConnection);
        };
        w.ExecuteWizard();
        // Without this the test would pass even if the wizard closed before the page was reached
        // and nothing had been checked.
        EXPECT_TRUE(checked) << "the image size page was shown";
    };
    // Each row gives a name, how the dialog is made, the edit, the text to refuse, the button that
    // confirms, and how to tell that the value was accepted. The wizard's row has no maker; it
    // passes wizardPage2 at the end, which runs the check itself. The text must get through the
    // field's key filter: "1e" is made of characters a number may contain but is not one.
    const TRefusedValueCase cases[] = {
        {"transform setup, scale factor", setup,
         [](QWidget* w) { return static_cast<TfmWaveletSetup*>(w)->EdScaleFactor(); }, QStringLiteral("1e"), ok,
         accepted},
        {"transform setup, range", setup, [](QWidget* w) { return static_cast<TfmWaveletSetup*>(w)->EdRange(); },
         QStringLiteral("99999999999"), ok, accepted},
        {"print to bitmap, width", bitmap,
         [](QWidget* w) { return static_cast<TfmBitmapSetup*>(w)->GrpExpBmp()->EdWidth(); },
         QStringLiteral("90000"), ok, accepted},
        {"bitmap to clipboard, width", clipboard,
         [](QWidget* w) { return static_cast<TfmBitmapClipboard*>(w)->GrpExpBmp()->EdWidth(); },
         QStringLiteral("90000"), ok, accepted},
        {"go to set, index", gotoSet, [](QWidget* w) { return static_cast<TfmEditTRSetNo*>(w)->EdIndex(); },
         QStringLiteral("15"), ok, accepted},
        {"import dispersion curves, distance", importCurves,
         [](QWidget* w) { return static_cast<TfmImportDispersion*>(w)->EdDistance(); }, QStringLiteral("-5"), ok,
         accepted},
        {"wizard's image size, width", nullptr,
         [](QWidget* w) { return WizardPage2(w)->GrpBmpOpt()->EdWidth(); }, QStringLiteral("300"),
         [](QWidget* w) -> QAbstractButton* { return static_cast<TfmAutoTrafoWizard*>(w)->BtnNext(); },
         [](QWidget* w) { return static_cast<TWatchedWizard*>(w)->NextTaken(); }, wizardPage2},
    };
    CheckRefusedValues(cases, std::size(cases));
}
