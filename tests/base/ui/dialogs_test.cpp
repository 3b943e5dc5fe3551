/*
 * Drives the dialogs without a user and checks key filtering, option and item dialogs, the wait
 * window, message boxes, captions, glyphs and the error box hook. Dialog forms are answered by a
 * runner set with SetDialogRunner: it gets the filled form, works its widgets and returns the
 * modal result. Questions go to a scripted prompt that answers and records them, and where the
 * real message box is wanted a zero timer clicks it from within its own event loop. Runner,
 * prompt, application font and error hook are shared by the whole process, so a changed one has to
 * be put back before the next test, here mostly by scope objects that must outlive the dialog
 * call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLocale>
#include <QProgressBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "base/errorhook.h"
#include "base/exceptions.h"
#include "base/ui/fmdialog.h"
#include "base/ui/fmwait.h"
#include "base/ui/langcnst.h"
#include "base/ui/statpan.h"
#include "scripted_prompt.h"

namespace {

// Installs a dialog runner for the test's lifetime.
struct TRunner {
    // SetDialogRunner returns the runner it replaces. Keeping that one lets scopes nest: the
    // destructor brings back whatever was in force before, not just an empty runner.
    explicit TRunner(TDialogRunner r) { FOld = SetDialogRunner(std::move(r)); }
    ~TRunner() { SetDialogRunner(FOld); }
    TDialogRunner FOld;
};

// Index of the checked button in the order findChildren gives, or -1 if none is checked. With
// three buttons and the second checked the result is 1.
int CheckedRadio(QWidget& dlg)
{
    const auto radios = dlg.findChildren<QRadioButton*>();
    for (int i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked())
            return i;
    return -1;
}

}  // namespace

// The filter answers twice: by its return value and by the key itself, which it sets to QChar(0)
// on refusal.
TEST(FilterEditKey, AcceptedAndRefusedKeys)
{
    // The decimal sign comes from the default locale, so the table also holds where it is a comma.
    const QChar dec = QLocale().decimalPoint().front();
    // Control characters such as 8 (backspace) and 22 (Ctrl+V) must pass even with digits only, or
    // editing and pasting would stop working. U+0663 is a digit to Unicode but is refused, so a
    // check with QChar::isDigit would be too wide.
    struct {
        uint32_t flags;
        QChar key;
        bool accepted;
    } cases[] = {
        {kfDigits, QLatin1Char('1'), true},   {kfDigits, QLatin1Char('x'), false}, {kfDigits, QLatin1Char('-'), false},
        {kfDigits, QChar(8), true},           {kfDigits, QChar(22), true},         {kfDigits | kfMinus, QLatin1Char('-'), true},
        {kfDigits | kfFloat, QLatin1Char('E'), true}, {kfFloat, QLatin1Char('e'), true}, {kfFloat, dec, true},
        {kfFloat, QLatin1Char('x'), false},   {kfFileName, QLatin1Char('x'), true}, {kfFileName, QLatin1Char('?'), false},
        {kfFileName, QLatin1Char('|'), false}, {kfFileName, QLatin1Char('\\'), false}, {kfDigits, QChar(0x0663), false},
    };
    for (const auto& c : cases) {
        // The filter writes to its argument, so it gets a copy and c.key stays usable for the
        // comparison below.
        QChar k = c.key;
        EXPECT_EQ(FilterEditKey(k, c.flags), c.accepted) << c.flags << " " << int(c.key.unicode());
        EXPECT_EQ(k, c.accepted ? c.key : QChar(0));
    }
}

// With three texts the valid indexes are 0 to 2, so -1 and 3 lie just outside at either end. Both
// must show the first button checked, but only an OK may write the index back.
TEST(SelectOptionDialog, OutOfRangeIndexPreselectsFirstAndCancelKeepsIndex)
{
    const QStringList texts{QStringLiteral("one"), QStringLiteral("two\nlines"), QStringLiteral("three")};
    for (int start : {-1, 3}) {
        // CheckedRadio never returns -2, so this value would show that the runner was not called
        // at all.
        int seen = -2;
        TRunner runner([&](TScaledDialogForm& d) {
            seen = CheckedRadio(d);
            return int(mrCancel);
        });
        int index = start;
        EXPECT_FALSE(SelectOptionDialog(QStringLiteral("C"), QStringLiteral("Pick"), texts, index));
        EXPECT_EQ(seen, 0);
        // The dialog showed button 0, yet the caller's -1 or 3 is still there after Cancel.
        EXPECT_EQ(index, start);
    }
    // Starts at 1, a valid index, and checks the third button by hand; OK then has to return 2.
    TRunner runner([&](TScaledDialogForm& d) {
        EXPECT_EQ(CheckedRadio(d), 1);
        d.findChildren<QRadioButton*>()[2]->setChecked(true);
        // Buttons never overlap, also after a text of two lines.
        const auto radios = d.findChildren<QRadioButton*>();
        for (int i = 1; i < radios.size(); ++i)
            EXPECT_GE(radios[i]->y(), radios[i - 1]->y() + radios[i - 1]->height());
        // The last radio button must also end above the top of the OK button, so the dialog has to
        // grow with the two-line text.
        EXPECT_LE(radios.back()->y() + radios.back()->height(), d.BtnOK()->y());
        return int(mrOk);
    });
    int index = 1;
    EXPECT_TRUE(SelectOptionDialog(QStringLiteral("C"), QStringLiteral("Pick"), texts, index));
    EXPECT_EQ(index, 2);
}

// The second argument is the box just clicked. For 0 the all box decides the items; for an item,
// or -1 for no click, the items decide the all box.
TEST(SelectItemsDialog, AllBoxRule)
{
    // 0 unchecked, 1 checked, 2 grey; index 0 is the all box.
    std::vector<int> s{0, 1, 1, 0};
    // The items are 1, 1, 0, so they are mixed and the all box goes from 0 to 2.
    ApplyAllBoxRule(s, -1);
    EXPECT_EQ(s, (std::vector<int>{2, 1, 1, 0}));
    s[0] = 1;  // the user clicked the grey box
    ApplyAllBoxRule(s, 0);
    EXPECT_EQ(s, (std::vector<int>{1, 1, 1, 1}));
    s[0] = 2;  // a click that would leave it grey
    // After a click on the all box a 2 counts as checked. Otherwise grey would be passed on to the
    // items, which have no such state here.
    ApplyAllBoxRule(s, 0);
    EXPECT_EQ(s, (std::vector<int>{1, 1, 1, 1}));
    s[0] = 0;
    ApplyAllBoxRule(s, 0);
    EXPECT_EQ(s, (std::vector<int>{0, 0, 0, 0}));
    s[2] = 1;
    // Only item 2 is set, so the items read 0, 1, 0 and the all box turns grey again.
    ApplyAllBoxRule(s, 2);
    EXPECT_EQ(s[0], 2);
}

// Bit i of the mask belongs to the box named Chk(i + 1), as Chk0 is the all box. The mask starts
// as 011 (a and b), the click on the all box makes it 111, and the click on Chk2 takes b out
// again, which leaves 101.
TEST(SelectItemsDialog, GreyAllBoxClickChecksAll)
{
    const QStringList items{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    uint32_t mask = 0b011;
    TRunner runner([&](TScaledDialogForm& d) {
        auto* all = d.findChild<QCheckBox*>(QStringLiteral("Chk0"));
        EXPECT_TRUE(all != nullptr);
        // An ASSERT macro returns void and cannot stand in a lambda that returns int, so the null
        // case is left by hand with a Cancel.
        if (!all)
            return int(mrCancel);
        EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
        all->click();
        EXPECT_EQ(all->checkState(), Qt::Checked);
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("Chk%1").arg(i))->isChecked());
        d.findChild<QCheckBox*>(QStringLiteral("Chk2"))->click();
        EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
        return int(mrOk);
    });
    EXPECT_TRUE(SelectItemsDialog(QStringLiteral("C"), QStringLiteral("Items"), items, mask, QStringLiteral("All")));
    EXPECT_EQ(mask, 0b101u);
}

// A click in a cancelled dialog must not reach the caller's mask.
TEST(SelectItemsDialog, CancelKeepsMaskAndLimitIs32)
{
    TRunner runner([](TScaledDialogForm& d) {
        d.findChild<QCheckBox*>(QStringLiteral("Chk0"))->click();
        return int(mrCancel);
    });
    uint32_t mask = 0b10;
    EXPECT_FALSE(SelectItemsDialog(QStringLiteral("C"), QString(), {QStringLiteral("a"), QStringLiteral("b")}, mask));
    EXPECT_EQ(mask, 0b10u);
    QStringList many;
    for (int i = 0; i < 32; ++i)
        many << QString::number(i);
    // The 32 items and the all box make 33 boxes together, which is refused by an exception before
    // a dialog can be answered.
    EXPECT_THROW(SelectItemsDialog(QStringLiteral("C"), QString(), many, mask, QStringLiteral("All")), EInvalidOperation);
}

// The last argument is the number of buttons; a group of none is refused in the constructor.
TEST(RadioButtons, NeedsAtLeastOne)
{
    QWidget w;
    EXPECT_THROW(TRadioButtons(&w, 0, 0, 0), Exception);
}

// The work runs on the GUI thread here, so the timer can fire only while ProgressStatus or TimeOut
// handles events. Such a call is the poll, and the loop must end right after the one in which the
// cancel was confirmed.
TEST(WaitWindow, LoopStopsAtNextPollAfterConfirmedCancel)
{
    TScriptedPrompt prompt(mrYes);
    TfmWait wait;
    wait.Show(QStringLiteral("Working"), QStringLiteral("Header & more"));
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), &wait);  // other windows take no input
    EXPECT_FALSE(wait.PbProgress()->isVisible());
    wait.SetTime(60000);
    // The -1 differs from every step count, so a timer that never fired fails the comparison
    // below. The limit on steps ends the loop even if no cancel arrives.
    int steps = 0, stepsAtCancel = -1;
    // The step count is taken before the click, because the click asks the question and has its
    // answer by the time it returns. The window as context drops the timer if the window goes
    // first.
    QTimer::singleShot(30, &wait, [&] {
        stepsAtCancel = steps;
        wait.BtnCancel()->click();
    });
    while (!wait.Cancelled() && steps < 1000000) {
        ++steps;
        wait.ProgressStatus(steps % 100, QStringLiteral("step"), QString());
        wait.TimeOut();
    }
    EXPECT_TRUE(wait.Cancelled());
    EXPECT_EQ(steps, stepsAtCancel);  // no step after the poll that saw the cancel
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, SAbortOperation);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
    // The single "&" must come back as it was given, not doubled or taken as a mark for an Alt
    // key.
    EXPECT_EQ(wait.LbHeader()->text(), QStringLiteral("Header & more"));
    // Closing must also end the modality, or the other windows would stay without input.
    wait.Close();
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

namespace {
// The application font for the test's lifetime.
struct TAppFont {
    // The initialiser list reads the former font before the body replaces it; the destructor needs
    // that value.
    explicit TAppFont(int points) : FOld(QApplication::font())
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
    }
    ~TAppFont() { QApplication::setFont(FOld); }
    QFont FOld;
};
}  // namespace

// Runs the same layout checks at three font sizes, with a new window for each so that it is built
// under the font in force.
TEST(WaitWindow, EveryTextFitsAtTheDesktopFont)
{
    const QString path = QStringLiteral(
        "/home/engineer/measurements/2026/bridge-north/girder-07/channel-12/recording-000123.tradb");
    const QString status = QStringLiteral("Processing file '%1'...").arg(path);
    const QStringList times = {QStringLiteral("Time left: 23 hours, 59 minutes, 59 seconds"),
                               QStringLiteral("Elapsed: 1 hour, 5 minutes, remaining: 2 hours, 10 minutes")};
    for (const int points : {8, 11, 14}) {
        TAppFont font(points);
        // Taken after the font was changed: these metrics are the measure for label heights and
        // for the width of the shortened path.
        const QFontMetrics fm(QApplication::font());
        TfmWait wait;
        wait.Show(QStringLiteral("Loading"), QStringLiteral("Please wait while loading..."));
        wait.ProgressStatus(40, status, times[0]);
        // Lets pending layout and resize events run, so that the sizes read below are settled.
        QApplication::processEvents();
        // Short texts whole, each label a text line high, nothing overlaps
        // and everything lies inside the window.
        EXPECT_EQ(wait.LbHeader()->ShownText(), QStringLiteral("Please wait while loading...")) << points;
        // The longer text comes last and stays in the label, so the geometry checks below run
        // against the harder case.
        for (const QString& t : times) {
            wait.ProgressStatus(40, status, t);
            EXPECT_EQ(wait.LbTimeLeft()->ShownText(), t) << points;
        }
        const QList<QWidget*> parts = {wait.Animate(), wait.LbHeader(), wait.LbStatus(), wait.PbProgress(),
                                       wait.BtnCancel(), wait.LbTimeLeft()};
        for (TElidedLabel* l : {wait.LbHeader(), wait.LbStatus(), wait.LbTimeLeft()})
            EXPECT_GE(l->contentsRect().height(), fm.height()) << points;
        // Starting j at i + 1 compares each pair once, 15 pairs for the six parts. The number in a
        // failure message is the position in this list.
        for (int i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(wait.rect().contains(parts[i]->geometry())) << points << " part " << i;
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << points << " " << i << "/" << j;
        }
        EXPECT_GE(wait.BtnCancel()->width(), wait.BtnCancel()->sizeHint().width()) << points;
        EXPECT_GE(wait.BtnCancel()->height(), wait.BtnCancel()->sizeHint().height()) << points;
        // The long path loses its middle: the start and the file name stay.
        const QString shown = wait.LbStatus()->ShownText();
        EXPECT_NE(shown, status) << points;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Processing file '/home/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("recording-000123.tradb'..."))) << shown.toStdString();
        // U+2026 is the one-character ellipsis. The three dots at the end of the status are plain
        // full stops, so they cannot satisfy this check by themselves.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(fm.horizontalAdvance(shown), wait.LbStatus()->contentsRect().width()) << points;
        // Shortening concerns the shown text only; text() still returns the whole status.
        EXPECT_EQ(wait.LbStatus()->text(), status);
        wait.Close();
    }
}

// The busy indicator must be a widget of its own. A second QProgressBar could be mistaken for the
// progress of the operation.
TEST(WaitWindow, BusyIndicatorIsNoProgressBar)
{
    TfmWait wait;
    wait.Show(QStringLiteral("Loading"), QString());
    // One progress bar only: the one of the operation, hidden at the start.
    EXPECT_EQ(wait.findChildren<QProgressBar*>().size(), 1);
    EXPECT_FALSE(wait.PbProgress()->isVisible());
    ASSERT_TRUE(wait.Animate()->isVisible());
    EXPECT_TRUE(wait.Animate()->Running());
    // Its frames show a moving picture.
    wait.Animate()->SetFrame(0);
    const QImage a = wait.Animate()->grab().toImage();
    // Half a cycle away from frame 0, so the two pictures must differ.
    wait.Animate()->SetFrame(TBusyAnimation::FrameCount / 2);
    const QImage b = wait.Animate()->grab().toImage();
    EXPECT_NE(a, b);
    // Valid frames are 0 to FrameCount - 1. FrameCount itself wraps to 0 and must give the very
    // picture taken first.
    wait.Animate()->SetFrame(TBusyAnimation::FrameCount);
    EXPECT_EQ(wait.Animate()->Frame(), 0);
    EXPECT_EQ(wait.Animate()->grab().toImage(), a);
    wait.Close();
    EXPECT_FALSE(wait.Animate()->Running());
}

// A cancel answered before the work starts (while the window shows its
// first stage) is the first thing the work sees, and one answered while it
// runs reaches it at once: the work ends within the piece in hand.
TEST(WaitWindow, ACancelReachesTheWorkBeforeItStartsAndAtOnceWhileItRuns)
{
    TScriptedPrompt prompt(mrYes);
    TfmWait wait;
    wait.Show(QStringLiteral("W"), QString());
    wait.BtnCancel()->click();
    ASSERT_TRUE(wait.Cancelled());
    bool cancelledAtStart = false;
    // The cancel was given before the call, so the work has to find it set at its first look,
    // without any further event.
    RunWithWaitWindow(wait, [&](TWorkProgress& Progress) { cancelledAtStart = Progress.Cancelled(); });
    EXPECT_TRUE(cancelledAtStart);
    wait.Close();

    TfmWait second;
    second.Show(QStringLiteral("W"), QString());
    // Both are atomic because the click handler and the work may run on different threads.
    std::atomic<bool> clicked{false};
    std::atomic<int> piecesAfter{0};
    // A zero timer fires only once events are handled, so the click falls into the run below and
    // not before it.
    QTimer::singleShot(0, &second, [&] {
        second.BtnCancel()->click();
        // Set after click() has returned, when the question is already answered. A piece that sees
        // this flag therefore started before the cancel was visible to it.
        clicked = true;
    });
    RunWithWaitWindow(second, [&](TWorkProgress& Progress) {
        // pieces until the cancel is seen; none counted before the click
        for (int piece = 0; piece < 100000000 && !Progress.Cancelled(); ++piece)
            if (clicked)
                ++piecesAfter;
    });
    EXPECT_TRUE(second.Cancelled());
    // The worst case is a piece that passed the Cancelled test just before the click and then
    // finds clicked set: it counts one, and the next test ends the loop.
    EXPECT_LE(piecesAfter.load(), 1);  // the piece in hand at the click
    second.Close();
}

// The answers are used up in order: No for the button, No for the window's close button, Yes for
// the second click on the button.
TEST(WaitWindow, CancelAsksUntilCancelledAndCloseAsksAndStays)
{
    TScriptedPrompt prompt;
    prompt.Answers = {mrNo, mrNo, mrYes};
    TfmWait wait;
    wait.Show(QStringLiteral("W"), QString());
    wait.BtnCancel()->click();
    EXPECT_FALSE(wait.Cancelled());
    // Closing through the window's close button asks and stays open.
    wait.close();
    EXPECT_TRUE(wait.isVisible());
    EXPECT_FALSE(wait.Cancelled());
    wait.BtnCancel()->click();
    EXPECT_TRUE(wait.Cancelled());
    // Once cancelled there is nothing left to ask, so this click adds no request and the count
    // stays at three.
    wait.BtnCancel()->click();
    EXPECT_EQ(prompt.Requests.size(), 3u);
    // Close() is the program's own way out and asks nothing, unlike Qt's close() above, which
    // stands for the user.
    wait.Close();
    EXPECT_FALSE(wait.isVisible());
}

// The window may be closed by the program while its question is still open. The question then ends
// as if answered Cancel, which does not cancel the work.
TEST(WaitWindow, ProgramCloseWhileQuestionOpenCountsAsCancelAnswer)
{
    TScriptedPrompt prompt(mrYes);
    TfmWait wait;
    wait.Show(QStringLiteral("W"), QString());
    // OnShow runs while the question is up, so Close() is called from inside the click. The prompt
    // is set to mrYes, but the closing must win over that answer.
    prompt.OnShow = [&](const TPromptRequest&) { wait.Close(); };
    wait.BtnCancel()->click();
    EXPECT_FALSE(wait.Cancelled());  // the open question was answered Cancel
    EXPECT_FALSE(wait.isVisible());
}

TEST(MessageBox, AnswerIsTheOneOfTheButtonAsked)
{
    // The real message box run by MessageDlg: the answer is the one of the
    // button clicked, "All" and "Yes to All" apart.
    struct {
        uint32_t buttons;
        QString click;
        int expected;
    } cases[] = {{mbYesToAll | mbNo, QStringLiteral("Yes to All"), mrYesToAll},
                 {mbAll | mbNo, QStringLiteral("All"), mrAll},
                 {mbAll | mbYesToAll, QStringLiteral("All"), mrAll},
                 {mbAll | mbYesToAll, QStringLiteral("Yes to All"), mrYesToAll},
                 {mbNoToAll | mbYes, QStringLiteral("No to All"), mrNoToAll},
                 {mbYesNo, QStringLiteral("No"), mrNo}};
    // A null prompt means the real box is used. The null returned also proves that no earlier test
    // left its prompt behind.
    ASSERT_EQ(SetPrompt(nullptr), nullptr);  // the real message box
    for (const auto& c : cases) {
        bool clicked = false;
        // MessageDlg blocks until the box is answered, so the click is queued first and runs in
        // the box's own event loop. Captions are compared without "&", because the place of the
        // Alt key depends on which buttons stand together.
        QTimer::singleShot(0, qApp, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                for (QAbstractButton* b : box->buttons())
                    if (QString(b->text()).remove(QLatin1Char('&')) == c.click) {
                        b->click();
                        clicked = true;
                        break;
                    }
        });
        EXPECT_EQ(MessageDlg(QStringLiteral("Replace all?"), TMsgDlgType::mtConfirmation, c.buttons), c.expected)
            << c.buttons << " " << c.click.toStdString();
        EXPECT_TRUE(clicked) << c.buttons << " " << c.click.toStdString();
    }
}

namespace {
// Sorted, as the order of the buttons differs between platforms. "&" sorts before the letters, so
// "Yes &to All" comes after "&Yes".
QStringList ButtonTexts(const QMessageBox& box)
{
    QStringList t;
    for (QAbstractButton* b : box.buttons())
        t << b->text();
    t.sort();
    return t;
}

// A help topic brings its button with it: with a non-empty topic mbHelp is added to the buttons
// asked.
TPromptRequest Request(uint32_t buttons, const QString& help = {})
{
    TPromptRequest r;
    r.Text = QStringLiteral("Overwrite the file?");
    r.Type = TMsgDlgType::mtConfirmation;
    r.Buttons = buttons | (help.isEmpty() ? 0u : uint32_t(mbHelp));
    r.HelpJump = help;
    return r;
}

// Sent straight to the widget, so the test needs neither keyboard focus nor an active window.
void PressEscape(QWidget& w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}
}  // namespace

TEST(MessageBox, ButtonsShowTheCaptionsAsked)
{
    // The expected texts stand in the sorted order of ButtonTexts. With Yes, No and Yes to All the
    // key Y goes to "&Yes", so the longer caption takes the t of its next word. No buttons at all
    // still gives an OK, so a box can always be answered.
    const struct {
        uint32_t buttons;
        QStringList texts;
    } cases[] = {
        // every button has an Alt key of its own
        {mbAll | mbNo, {QStringLiteral("&All"), QStringLiteral("&No")}},
        {mbAll | mbYesToAll | mbNoToAll,
         {QStringLiteral("&All"), QStringLiteral("&No to All"), QStringLiteral("&Yes to All")}},
        {mbAbort | mbRetry | mbIgnore, {QStringLiteral("&Abort"), QStringLiteral("&Ignore"), QStringLiteral("&Retry")}},
        {mbOKCancel, {QStringLiteral("&Cancel"), QStringLiteral("&OK")}},
        {mbYes | mbNo | mbCancel, {QStringLiteral("&Cancel"), QStringLiteral("&No"), QStringLiteral("&Yes")}},
        {mbYes | mbNo | mbYesToAll, {QStringLiteral("&No"), QStringLiteral("&Yes"), QStringLiteral("Yes &to All")}},
        {0, {QStringLiteral("&OK")}},
    };
    for (const auto& c : cases) {
        TPromptBox box(Request(c.buttons));
        EXPECT_EQ(ButtonTexts(box), c.texts) << c.buttons;
    }
    TPromptBox help(Request(mbOK, QStringLiteral("Topic")));
    EXPECT_EQ(ButtonTexts(help), (QStringList{QStringLiteral("&Help"), QStringLiteral("&OK")}));
    // a caption of the caller's keeps its key; the others take free ones
    EXPECT_EQ(WithMnemonics({"Replace all", "&Cancel", "Close"}), (QStringList{"&Replace all", "&Cancel", "C&lose"}));
}

// Left to itself QMessageBox guesses the format and would show this file name in bold with its
// tags gone.
TEST(MessageBox, TextIsShownAsItStandsNeverAsMarkup)
{
    TPromptRequest r;
    r.Text = QStringLiteral("<b>x</b>.txt successfully created.");
    TPromptBox box(r);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), r.Text);
}

// Esc takes the first of Cancel, No, OK and Abort that is present. Retry with Ignore has none of
// them, so the box must stay open rather than pick an answer. The Help button never counts as one.
TEST(MessageBox, EscapeAnswersCancelElseNoElseOKElseAbort)
{
    const struct {
        uint32_t buttons;
        bool help;
        int expected;  // mrNone: Esc leaves the box open
    } cases[] = {
        {mbOK, true, mrOk},
        {mbOK, false, mrOk},
        {mbYesNo | mbCancel, true, mrCancel},
        {mbYesNo, true, mrNo},
        {mbOK | mbAll, true, mrOk},
        {mbAbort | mbRetry | mbIgnore, true, mrAbort},
        {mbRetry | mbIgnore, true, mrNone},
    };
    for (const auto& c : cases) {
        TPromptBox box(Request(c.buttons, c.help ? QStringLiteral("Topic") : QString()));
        box.show();
        PressEscape(box);
        QApplication::processEvents();
        if (c.expected == mrNone) {
            EXPECT_TRUE(box.isVisible()) << c.buttons;
        } else {
            EXPECT_FALSE(box.isVisible()) << c.buttons;
            EXPECT_EQ(box.Result(), c.expected) << c.buttons;
        }
    }
}

// Follows the focus chain once round the box, starting at the leftmost answer button, and notes
// the widgets that Tab would stop at.
TEST(MessageBox, HelpIsLastInTheTabOrder)
{
    for (const uint32_t buttons : {uint32_t(mbOK), uint32_t(mbYesNo | mbCancel), uint32_t(mbAbort | mbRetry | mbIgnore)}) {
        TPromptBox box(Request(buttons, QStringLiteral("Topic")));
        // Positions and visibility are needed below, and they are settled only once the box is
        // shown and its events have run.
        box.show();
        QApplication::processEvents();
        ASSERT_NE(box.HelpButton(), nullptr);
        // Tab from the leftmost answer button round to it again.
        QAbstractButton* first = nullptr;
        for (QAbstractButton* b : box.buttons())
            if (b != box.HelpButton() && (!first || b->mapToGlobal(QPoint()).x() < first->mapToGlobal(QPoint()).x()))
                first = b;
        ASSERT_NE(first, nullptr);
        QList<QWidget*> visited;
        QWidget* w = first;
        // The chain is a ring that also holds labels and containers, so only visible widgets of
        // the box that take Tab are noted. The walk ends back at the first button.
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&box) && box.isAncestorOf(w))
                visited << w;
            w = w->nextInFocusChain();
        } while (w && w != first && visited.size() < 50);
        ASSERT_FALSE(visited.isEmpty());
        EXPECT_EQ(visited.last(), box.HelpButton()) << buttons;
        // The loop after this stops one short of the end, so Help is left out of the left-to-right
        // check and may stand anywhere.
        EXPECT_EQ(visited.count(box.HelpButton()), 1) << buttons;
        // The answer buttons in the order they stand.
        for (int i = 1; i + 1 < visited.size(); ++i)
            EXPECT_LT(visited[i - 1]->mapToGlobal(QPoint()).x(), visited[i]->mapToGlobal(QPoint()).x()) << buttons;
    }
}

TEST(ScaledDialog, ButtonsAndHelp)
{
    TScaledDialogForm d;
    d.SetClientSize(400, 200);
    EXPECT_EQ(d.BtnOK()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(d.BtnCancel()->text(), QStringLiteral("&Cancel"));
    // At a scale of 1 this is QRect(302, 167, 90, 25): 98 is the width of 90 plus a margin of 8,
    // and 33 the height of 25 plus 8. OK stands another 98 to the left, at 204.
    EXPECT_EQ(d.BtnCancel()->geometry(), QRect(400 - d.S(98), 200 - d.S(33), d.S(90), d.S(25)));
    EXPECT_EQ(d.BtnOK()->x(), 400 - 2 * d.S(98));
    TRunner runner([](TScaledDialogForm& f) {
        // The runner gets the form before it is shown, so isVisible() would be false;
        // isVisibleTo() tells whether the button would show along with the form.
        EXPECT_TRUE(f.BtnHelp()->isVisibleTo(&f));
        return int(mrOk);
    });
    d.SetHelpJump(QStringLiteral("Diag2D"));
    EXPECT_EQ(d.ShowModal(), mrOk);
}

// The table is used by position, so the count and both ends are pinned here; an entry added or
// dropped shows up at once.
TEST(CaptionTexts, NinetyFourInOrder)
{
    int n = 0;
    QString* const* all = AllCaptionTexts(n);
    EXPECT_EQ(n, 94);
    EXPECT_EQ(*all[0], QStringLiteral("&About..."));
    EXPECT_EQ(*all[n - 1], QStringLiteral("Report"));
    EXPECT_EQ(STimeLeft, QStringLiteral("Time left: %s"));
    EXPECT_EQ(CaptionWithColon(SFile), QStringLiteral("File:"));
}

TEST(GlyphButtons, StyleGivesResourceAndGlyph)
{
    TBitBtnResource b;
    EXPECT_TRUE(b.icon().isNull());
    b.SetBitBtnStyle(bbsDelete);
    EXPECT_EQ(b.ResourceName(), QStringLiteral("bmpglBtnDelete"));
    EXPECT_FALSE(b.icon().isNull());
    EXPECT_EQ(TBitBtnResource::ResName(bbsHelp), QStringLiteral("bmpglBtnHelp"));
    // The custom style has no resource of its own, so its name is empty.
    EXPECT_TRUE(TBitBtnResource::ResName(bbsCustom).isEmpty());
    TBtnHelp h;
    EXPECT_EQ(h.text(), QStringLiteral("&Help"));
    // A glyph pair gives one image of its height; a single image stays whole.
    EXPECT_EQ(b.iconSize(), QSize(16, 16));
    b.SetResourceName(QStringLiteral("bmp_Mail"));
    EXPECT_EQ(b.iconSize(), QSize(16, 16));
    EXPECT_EQ(b.icon().pixmap(QSize(16, 16), QIcon::Normal).toImage().pixelColor(4, 10), QColor(250, 240, 200));
    // For the colour 250, 240, 200 this gives 75 + 141.6 + 22 = 238.6, rounded to 239 in all three
    // channels.
    EXPECT_EQ(b.icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(4, 10), QColor(239, 239, 239));  // 0.3 R + 0.59 G + 0.11 B
}

#include <QKeyEvent>
#include <QLineEdit>

// The events carry no key code, only text, so the filter must judge by the character. Of "-1a2?"
// the a and the ? are dropped and "-12" is left.
TEST(FilterEditKey, EditFilterDropsRefusedCharacters)
{
    QLineEdit edit;
    InstallEditKeyFilter(&edit, kfDigits | kfMinus);
    for (QChar ch : QStringLiteral("-1a2?")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(&edit, &press);
    }
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));
    TKeyBeepChecker checker;
    QChar k = QLatin1Char('?');
    // The handlers keep the same rule as FilterEditKey: a refused key becomes QChar(0), an
    // accepted one stays. The sender may be null.
    checker.KeyPressFileName(nullptr, k);
    EXPECT_EQ(k, QChar(0));
    k = QLatin1Char('5');
    checker.KeyPressFloatPosNeg(nullptr, k);
    EXPECT_EQ(k, QLatin1Char('5'));
}

TEST(RadioButtons, CheckedIndexClampsAndClickHandler)
{
    QWidget w;
    TRadioButtons r(&w, 0, 0, 3);
    r.SetTexts(QStringLiteral("p"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0, 0);
    // Three buttons end at index 2, so 7 is pulled back to 2.
    r.SetCheckedIndex(7);
    EXPECT_EQ(r.CheckedIndex(), 2);
    int clicks = 0;
    r.SetOnClick([&] { ++clicks; });
    // The check moves from button 2 to button 0, which changes two buttons, but the handler must
    // be called once only.
    r.Button(0)->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(r.CheckedIndex(), 0);
}

// What the layers below the GUI report goes to an error box only: from the
// GUI thread at once, from another thread on the GUI thread, and never to
// stderr as well.
TEST(ErrorBoxHook, ReportsGoToABoxOnTheGuiThreadAndNowhereElse)
{
    TScriptedPrompt prompt;
    std::vector<bool> onGui;
    // Notes for each box which thread shows it; widgets may be used on the GUI thread only.
    prompt.OnShow = [&](const TPromptRequest&) { onGui.push_back(QThread::currentThread() == qApp->thread()); };
    // Takes the former hook out and keeps it, as the one installed next would otherwise stay in
    // force for later tests.
    const TErrorReportHook former = SetErrorReportHook({});
    InstallErrorBoxHook();
    // stderr into a file for the reports
    std::fflush(stderr);
    QTemporaryFile err;
    ASSERT_TRUE(err.open());
    // A copy of descriptor 2 to restore from. Redirecting the descriptor and not just the stream
    // also catches output written past stdio.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    ::dup2(err.handle(), 2);
    ReportError(QStringLiteral("Database"), QStringLiteral("from the GUI thread"));
    std::thread worker([] { ReportError(QStringLiteral("Thread pool"), QStringLiteral("from a worker")); });
    // Joined before any event is handled: a report from another thread must be queued and return,
    // since waiting for the GUI thread here would hang both.
    worker.join();
    // The queued report needs the event loop. The loop stops at the second request or after 100
    // rounds of about 10 ms at most.
    for (int i = 0; i < 100 && prompt.Requests.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Flushed while descriptor 2 still leads to the file, or buffered text would escape the size
    // check.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    SetErrorReportHook(former);
    // The checks wait until stderr and the hook are back, because a failed ASSERT returns at once
    // and would skip the restoring.
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("from the GUI thread"));
    EXPECT_EQ(prompt.Requests[1].Text, QStringLiteral("from a worker"));
    for (const TPromptRequest& r : prompt.Requests)
        EXPECT_EQ(r.Type, TMsgDlgType::mtError);
    EXPECT_EQ(onGui, (std::vector<bool>{true, true}));
    EXPECT_EQ(QFile(err.fileName()).size(), 0) << "stderr got the report too";
}
