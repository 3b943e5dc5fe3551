#pragma once
// The one way the programs show a message box or ask a question. Widgets
// call Prompt(); tests install a scripted prompt with SetPrompt.
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set bits.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
constexpr uint32_t mbYesNo = mbYes | mbNo;
constexpr uint32_t mbOKCancel = mbOK | mbCancel;

// Modal results of dialogs and message boxes.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

struct TPromptRequest {
    QString Caption;   // empty: the caption of the dialog type
    QString Text;      // line breaks are "\n"
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    uint32_t Buttons = mbOK;
    QString HelpJump;  // help keyword of the Help button; empty: none
    // The window the box stands on (null: the active window). A box on a
    // stay-on-top window stays on top too.
    QWidget* Parent = nullptr;
    // Captions in place of the program's own for the buttons of these
    // results, so that a question's buttons say what they do ("Replace all").
    std::vector<std::pair<int, QString>> Captions;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Shows the box modally and returns the modal result of the button.
    virtual int Show(const TPromptRequest& request) = 0;
};

// The Alt key of a caption ("E&xit" gives X, upper case); null without one
// ("&&" is an ampersand).
QChar MnemonicKeyOf(const QString& AText);
// The captions with an Alt key each: a caption that has one keeps it, the
// others take the first free letter that starts a word (else any free
// letter), so no two share one.
QStringList WithMnemonics(const QStringList& ACaptions);

// The message box of the default prompt: the program's own button captions,
// Esc for Cancel, else No, else OK, else Abort, else Close (a box of Retry and Ignore
// alone ignores Esc), and Help last in the tab order.
class TPromptBox : public QMessageBox {
    Q_OBJECT
public:
    explicit TPromptBox(const TPromptRequest& request, QWidget* parent = nullptr);
    // The modal result of the button that closed the box; without one,
    // mrCancel when Cancel was offered, else mrNone.
    int Result() const;
    // The button that answers with result; nullptr when there is none.
    QAbstractButton* ButtonOf(int result) const;
    QPushButton* HelpButton() const { return FHelp; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // A text with tabs: its lines in a grid, one column per tab.
    void ShowInColumns(const QString& text);
    // A box taller than its screen: the text in a scroll area, the box
    // within the available part of the screen.
    void FitToScreen();
    QSize FFitSize;   // the size FitToScreen gave; invalid when none
    TPromptRequest FRequest;
    std::vector<std::pair<QAbstractButton*, int>> FResults;
    QPushButton* FHelp = nullptr;
};

// The prompt in force (a message box unless a test replaced it).
IPrompt& Prompt();
// Replaces the prompt (nullptr restores the message box) and returns the
// former one; the caller keeps ownership.
IPrompt* SetPrompt(IPrompt* prompt);

// Shows the request through the prompt in force; every box goes this way,
// so that PromptsShown counts it.
int ShowPrompt(const TPromptRequest& request);
// How many boxes were shown since the program started (a caller compares
// two counts to learn whether a call showed a message).
uint64_t PromptsShown();

// Short forms.
int MessageDlg(const QString& text, TMsgDlgType type, uint32_t buttons, const QString& helpJump = {});
// The same on the given window.
int MessageDlgOn(QWidget* parent, const QString& text, TMsgDlgType type, uint32_t buttons);
void ShowError(const QString& text);
void ShowWarning(const QString& text);
void ShowInfo(const QString& text);
// Yes/No confirmation; true for Yes.
bool AskYesNo(const QString& text);

// What the layers below the GUI report (ReportError of base/errorhook.h)
// shown as an error box of the prompt, and nowhere else (not on stderr); a
// report of another thread is shown on the GUI thread. The programs call
// it once at start.
void InstallErrorBoxHook();

// The message-box caption of a dialog type ("Error", "Warning", ...).
QString DlgTypeCaption(TMsgDlgType type);

// Reports an error that happened while painting: shown after the paint
// through the prompt, each distinct text once until ClearPaintErrors (called
// after the next paint that completes without an error).
void QueuePaintError(const QString& text);
void ClearPaintErrors();
