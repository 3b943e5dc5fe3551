#pragma once
// The wait and progress window of long operations, the polled event pump,
// and two dialogs built at run time (choose one option; tick several items).
//
// A long operation creates a TfmWait, calls Show, and in its loop reports
// with ProgressStatus and polls Cancelled (through TimeOut between steps, so
// the window stays responsive). While the window shows, the program's other
// windows take no input, so no second operation can start.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "base/bdtimer.h"
#include "base/ui/prompt.h"

// True when the timer has run out; otherwise processes the pending events of
// the application and returns false.
bool TimeOutOrProcessMessages(const TBdTimer& Timer);

// A one-line label that shows as much of its text as fits: too long a text
// loses its middle (a file path keeps its folder start and its file name)
// or its end, marked with an ellipsis. text() keeps the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(Qt::TextElideMode AMode, QWidget* parent = nullptr);
    // The text as it is drawn at the label's width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Qt::TextElideMode FMode;
};

// The busy indicator of the wait window: a sheet flying from one folder to
// another, over and over while the window shows. Frames run by a timer
// only while the indicator is visible.
class TBusyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameCount = 24;
    explicit TBusyAnimation(QWidget* parent = nullptr);
    int Frame() const { return FFrame; }
    void SetFrame(int AFrame);
    bool Running() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QTimer* FTimer;
    int FFrame = 0;
};

class TfmWait : public QDialog {
    Q_OBJECT
public:
    explicit TfmWait(QWidget* AOwner = nullptr);
    ~TfmWait() override;

    bool Cancelled() const { return FCancelled; }
    TBdTimer& Timer() { return FTimer; }

    void Show(const QString& ACaption, const QString& AHeader);
    void SetHeader(const QString& AHeader);
    // Bar position (hidden when Progress < 0), status and time-left texts.
    void ProgressStatus(int Progress, const QString& Status, const QString& TimeLeft);
    void Cancel() { FCancelled = true; }
    // Called as soon as the user's cancel is answered Yes (work on another
    // thread gets the cancel at once, not at the next poll).
    void SetOnCancel(std::function<void()> AOnCancel) { FOnCancel = std::move(AOnCancel); }
    void DisableCancel();
    void SetTime(uint32_t InitMS) { FTimer.SetTime(InitMS); }
    bool TimeOut(bool ReleaseTimeSlice = false);
    // Ends the window on behalf of the program (no question).
    void Close();

    QPushButton* BtnCancel() const { return FBtnCancel; }
    TElidedLabel* LbHeader() const { return FLbHeader; }
    TElidedLabel* LbStatus() const { return FLbStatus; }
    TElidedLabel* LbTimeLeft() const { return FLbTimeLeft; }
    QProgressBar* PbProgress() const { return FPbProgress; }
    TBusyAnimation* Animate() const { return FAnimate; }
    bool InDialog() const { return FInDialog; }

    // Called with every new status text a wait window shows, on the GUI
    // thread before the operation goes on (tests follow an operation's
    // stages with it). Returns the observer it replaces.
    using TStatusObserver = std::function<void(TfmWait&, const QString&)>;
    static TStatusObserver SetStatusObserver(TStatusObserver AObserver);
    // Called on the GUI thread once a user's cancel is answered Yes and
    // handed to the work (tests count the work done after a cancel from
    // there, not from the click before the question). Returns the observer
    // it replaces.
    using TCancelObserver = std::function<void(TfmWait&)>;
    static TCancelObserver SetCancelObserver(TCancelObserver AObserver);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void changeEvent(QEvent* e) override;

private:
    void AskCancel();
    // Sizes and places everything from the window's font.
    void LayOut();
    int S(int x) const;  // designed at 120 pixels per inch
    TBusyAnimation* FAnimate = nullptr;
    TElidedLabel* FLbTimeLeft = nullptr;
    TElidedLabel* FLbHeader = nullptr;
    TElidedLabel* FLbStatus = nullptr;
    QProgressBar* FPbProgress = nullptr;
    QPushButton* FBtnCancel = nullptr;
    bool FCancelled = false;
    std::function<void()> FOnCancel;
    bool FUserClose = true;
    QPointer<QWidget> FActiveWindow;
    bool FInDialog = false;
    bool FCloseWhenAnswered = false;
    TBdTimer FTimer;
};

// What work done off the GUI thread reads and reports while its wait
// window shows (RunWithWaitWindow): the user's cancel, and how far it is.
class TWorkProgress {
public:
    bool Cancelled() const { return FCancel.load(std::memory_order_relaxed); }
    // Percent (0 .. 100) of the bar and the status line; an empty status
    // keeps the one shown.
    void Report(int Percent, const QString& Status = QString());
    void Cancel() { FCancel.store(true, std::memory_order_relaxed); }
    // The latest report; false when nothing new came since the last call.
    bool Take(int& Percent, QString& Status);

private:
    std::atomic<bool> FCancel{false};
    std::mutex FMutex;
    int FPercent = 0;
    QString FStatus;
    bool FNew = false;
};

// Runs Work on a thread of its own while the GUI thread serves the event
// loop; Poll (when given) is called there once before Work starts and then
// every 10 ms, last with Done once Work has returned, and may hand a cancel
// to Work (Progress.Cancel()).
// Returns when Work has returned; an exception of Work is thrown again
// here. Work must not touch widgets.
void RunServingEvents(const std::function<void(TWorkProgress&)>& Work,
                      const std::function<void(TWorkProgress&, bool Done)>& Poll = {});

// Runs Work on a thread of its own while the GUI thread serves the event
// loop, every few milliseconds, so Wait (shown and painted here before Work
// starts) follows the reports and its Cancel, asked and answered Yes, is
// handed to Work through Cancelled(). Returns when Work has returned, the
// window still shown (the caller closes it); an exception of Work is thrown
// again here. A cancel answered before (Wait.Cancelled()) is handed to Work
// before it starts. Work must not touch widgets.
void RunWithWaitWindow(TfmWait& Wait, const std::function<void(TWorkProgress&)>& Work);

class QLayout;

// A prompt label and a group of radio buttons laid out in columns.
class TRadioButtons {
public:
    // Throws Exception for ANumRadios below 1.
    TRadioButtons(QWidget* AParent, int ALeft, int ATop, int ANumRadios);
    // Sets the texts and lays out; returns the size used.
    QSize SetTexts(const QString& APrompt, const QStringList& ARadios, int AMinRight, int AMaxRight);
    int CheckedIndex() const;
    void SetCheckedIndex(int i);
    int Columns() const { return FColumns; }
    void SetColumns(int c) { FColumns = std::max(1, c); }
    QLabel* LbPrompt() const { return FLbPrompt; }
    // The click handler of every button.
    void SetOnClick(std::function<void()> handler);
    QRadioButton* Button(int i) const { return FRadioButtons.at(size_t(i)); }

private:
    int S(int x) const;
    QWidget* FParent;
    QLabel* FLbPrompt;
    std::vector<QRadioButton*> FRadioButtons;
    int FLeft, FTop, FColumns = 1;
};

// One radio button per text; Index outside the range preselects the first.
// On OK Index := the chosen option and the result is true; otherwise Index
// is unchanged.
bool SelectOptionDialog(const QString& Caption, const QString& Prompt, const QStringList& Texts, int& Index);
bool SelectOptionDialogHelp(const QString& Caption, const QString& Prompt, const QStringList& Texts,
                            const QString& HelpJump, int& Index);
// One check box per text (bit i of Mask for item i); with AllText an extra
// first box sets all. At most 32 boxes, the all box included (more throws).
// The mask is changed only on OK.
bool SelectItemsDialog(const QString& Caption, const QString& Prompt, const QStringList& Texts, uint32_t& Mask,
                       const QString& AllText = {});

// Check-box states of the all box logic: 0 unchecked, 1 checked, 2 grey.
// states[0] is the all box; clicked is the index of the box just clicked (its
// new state already in states), -1 to only recompute the all box.
void ApplyAllBoxRule(std::vector<int>& states, int clicked);

int MessageBoxHelp(const QString& Msg, TMsgDlgType DlgType, uint32_t Buttons, const QString& HelpContext);
