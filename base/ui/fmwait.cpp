/*
 * Keeps the user informed and able to cancel while a long operation runs. An operation on the GUI
 * thread calls TfmWait::ProgressStatus and polls TimeOut, which serves pending events; one on its
 * own thread goes through RunWithWaitWindow, whose timer carries reports from a mutex-guarded
 * TWorkProgress to the window and the user's cancel back. Cancel button, Escape and the close box
 * all end in AskCancel, whose question runs a nested event loop, so Close may be called while it
 * is open. The rest builds small dialogs at run time from radio buttons or check boxes.
 */
#include "base/ui/fmwait.h"

#include <utility>

#include "base/processhook.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/ui/fmdialog.h"
#include "base/ui/langcnst.h"

// Once the time has run out no more events are served. Before that, the handlers run here may do
// anything a click can, including closing the window the caller works with.
bool TimeOutOrProcessMessages(const TBdTimer& Timer)
{
    if (Timer.TimeOut())
        return true;
    QApplication::processEvents();
    return false;
}

// ================================================================ TElidedLabel

TElidedLabel::TElidedLabel(Qt::TextElideMode AMode, QWidget* parent) : QLabel(parent), FMode(AMode)
{
    setTextFormat(Qt::PlainText);  // no label interprets "&"
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The text is cut for the width at hand at each painting; text() keeps the full string, which
// ProgressStatus compares with.
QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), FMode, contentsRect().width());
}

QSize TElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("W...W")), fontMetrics().height());
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

// ================================================================ TBusyAnimation

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this))
{
    FTimer->setInterval(60);
    connect(FTimer, &QTimer::timeout, this, [this] { SetFrame(FFrame + 1); });
}

// The second modulo is for negative numbers: -1 % FrameCount is -1 in C++, and adding FrameCount
// gives the last frame.
void TBusyAnimation::SetFrame(int AFrame)
{
    FFrame = ((AFrame % FrameCount) + FrameCount) % FrameCount;
    update();
}

bool TBusyAnimation::Running() const
{
    return FTimer->isActive();
}

void TBusyAnimation::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FTimer->start();
}

void TBusyAnimation::hideEvent(QHideEvent* e)
{
    FTimer->stop();
    QWidget::hideEvent(e);
}

namespace {

void DrawFolder(QPainter& p, const QRectF& r)
{
    const QColor line(150, 110, 20), back(225, 180, 60), front(245, 205, 90);
    p.setPen(QPen(line, 1));
    p.setBrush(back);
    QPainterPath tab;
    tab.moveTo(r.left(), r.top() + r.height() * 0.15);
    tab.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.15);
    tab.lineTo(r.left() + r.width() * 0.42, r.top());
    tab.lineTo(r.right(), r.top());
    tab.lineTo(r.right(), r.bottom());
    tab.lineTo(r.left(), r.bottom());
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(front);
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7));
}

void DrawSheet(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(60, 100, 190), 1));
    for (int i = 1; i <= 4; ++i) {
        const qreal y = r.top() + r.height() * i / 5.0;
        p.drawLine(QPointF(r.left() + r.width() * 0.2, y), QPointF(r.right() - r.width() * 0.2, y));
    }
}

}  // namespace

void TBusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // One pixel is taken off and the rectangles start at half a pixel so that the one-pixel
    // outline stays inside the widget. Height 61 gives h = 60 and folders 36 high and 48.6 wide.
    const qreal h = height() - 1, w = width() - 1;
    const qreal fh = h * 0.6, fw = fh * 1.35;
    const QRectF from(0.5, h - fh + 0.5, fw, fh), to(w - fw + 0.5, h - fh + 0.5, fw, fh);
    DrawFolder(p, from);
    DrawFolder(p, to);
    // The sheet rises out of the first folder, flies in an arc and sinks
    // into the second one.
    const qreal t = qreal(FFrame) / FrameCount;
    const qreal sw = fh * 0.55, sh = fh * 0.7;
    const qreal x0 = from.center().x() - sw / 2, x1 = to.center().x() - sw / 2;
    const qreal yBase = from.top() + fh * 0.1, yTop = 0.5;
    const qreal x = x0 + (x1 - x0) * t;
    // The factor 4t(1 - t) is 0 at both ends and 1 at t = 0.5, so the sheet peaks at yTop halfway;
    // at t = 0.25 it has made 0.75 of the climb.
    const qreal y = yBase - (yBase - yTop) * 4 * t * (1 - t);
    p.save();
    p.translate(x + sw / 2, y + sh / 2);
    p.rotate(-20 + 40 * t);
    DrawSheet(p, QRectF(-sw / 2, -sh / 2, sw, sh));
    p.restore();
}

// ================================================================ TfmWait

TfmWait::TfmWait(QWidget* AOwner) : QDialog(AOwner ? AOwner : QApplication::activeWindow())
{
    setWindowTitle(QStringLiteral("Copying..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FAnimate = new TBusyAnimation(this);
    // The texts: a long file path loses its middle, a long time its end.
    FLbHeader = new TElidedLabel(Qt::ElideMiddle, this);
    FLbStatus = new TElidedLabel(Qt::ElideMiddle, this);
    FLbTimeLeft = new TElidedLabel(Qt::ElideRight, this);
    FLbTimeLeft->setText(QStringLiteral("Time left:"));
    FPbProgress = new QProgressBar(this);
    FPbProgress->setRange(0, 100);
    FBtnCancel = new QPushButton(SCancelMenu, this);
    FBtnCancel->setDefault(true);
    FBtnCancel->setFocus();
    connect(FBtnCancel, &QPushButton::clicked, this, &TfmWait::AskCancel);
    LayOut();
    FTimer.SetTime(0);
}

void TfmWait::LayOut()
{
    // Designed at 120 pixels per inch for an 8-point font; every height
    // grows with the font, so larger desktop fonts fit.
    const QFontMetrics fm(font());
    const int lh = fm.height();
    const int m = S(10);
    const int lineH = lh + S(2);
    const int btnW = std::max(S(100), FBtnCancel->sizeHint().width());
    const int btnH = std::max(S(28), FBtnCancel->sizeHint().height());
    const int barH = std::max(S(16), lh);
    const int width = std::max(S(512), fm.averageCharWidth() * 64);
    const int inner = width - 2 * m;

    const int animH = std::max(S(60), lh * 7 / 2);
    FAnimate->setGeometry(m, m, std::min(inner, animH * 4), animH);
    int y = m + animH + S(8);
    FLbHeader->setGeometry(m, y, inner, lineH);
    y += lineH + S(2);
    FLbStatus->setGeometry(m, y, inner, lineH);
    y += lineH + S(10);
    FBtnCancel->setGeometry(width - m - btnW, y, btnW, btnH);
    FPbProgress->setGeometry(m, y + (btnH - barH) / 2, inner - btnW - S(8), barH);
    y += btnH + S(4);
    FLbTimeLeft->setGeometry(m, y, inner, lineH);
    y += lineH + m;
    setFixedSize(width, y);
}

void TfmWait::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // A font change can arrive while the constructor still runs. The cancel button is the last
    // child created there, so once it is set every widget that LayOut places exists.
    if (e->type() == QEvent::FontChange && FBtnCancel)
        LayOut();
}

TfmWait::~TfmWait()
{
    FUserClose = false;
}

// At 96 pixels per inch 10 becomes 8 and 100 becomes 80.
int TfmWait::S(int x) const
{
    return RoundEven32(double(x) * logicalDpiX() / 120.0);
}

void TfmWait::Show(const QString& ACaption, const QString& AHeader)
{
    setWindowTitle(ACaption);
    SetHeader(AHeader);
    FCancelled = false;
    FUserClose = true;
    // Makes the bar visible as a side effect, so the line that hides it must follow; the bar comes
    // back with the next ProgressStatus of 0 or more.
    ProgressStatus(0, QString(), QString());
    FPbProgress->setVisible(false);
    FBtnCancel->setText(SCancelMenu);
    FBtnCancel->setEnabled(true);
    // Must be read before show(), after which this window may be the active one; Close hands the
    // activation back.
    FActiveWindow = QApplication::activeWindow();
    // Application-modal without waiting: the other windows take no input
    // until the window hides again.
    setWindowModality(Qt::ApplicationModal);
    show();
}

void TfmWait::SetHeader(const QString& AHeader)
{
    FLbHeader->setText(AHeader);
}

namespace {
using TStatusHook = TProcessHook<TfmWait, TfmWait::TStatusObserver>;
using TCancelHook = TProcessHook<TfmWait, TfmWait::TCancelObserver>;
}  // namespace

// The observer is held by the hook type and not by a window, so the window is passed to it as an
// argument. The observer's type is part of the hook type, which keeps the cancel and status
// observers apart.
TfmWait::TCancelObserver TfmWait::SetCancelObserver(TCancelObserver AObserver)
{
    return TCancelHook::Set(std::move(AObserver));
}

TfmWait::TStatusObserver TfmWait::SetStatusObserver(TStatusObserver AObserver)
{
    return TStatusHook::Set(std::move(AObserver));
}

// A negative Progress hides the bar, and 250 shows as 100. The comparison must precede setText,
// since the observer is told only of a status that is new and not empty.
void TfmWait::ProgressStatus(int Progress, const QString& Status, const QString& TimeLeft)
{
    FPbProgress->setValue(std::clamp(Progress, 0, 100));
    FPbProgress->setVisible(Progress >= 0);
    const bool changed = Status != FLbStatus->text();
    FLbStatus->setText(Status);
    FLbTimeLeft->setText(TimeLeft);
    if (changed && !Status.isEmpty() && TStatusHook::Get())
        TStatusHook::Get()(*this, Status);
}

void TfmWait::DisableCancel()
{
    FBtnCancel->setEnabled(false);
}

// The argument is not used. The cancel question can open and be answered inside this call, so test
// for a cancel after it.
bool TfmWait::TimeOut(bool)
{
    return TimeOutOrProcessMessages(FTimer);
}

// Waits in a nested event loop for the answer, and in that time the window may be closed or
// destroyed. A yes records the cancel and calls the handlers but does not hide the window; that is
// left to Close.
void TfmWait::AskCancel()
{
    if (FCancelled || FInDialog)
        return;
    FInDialog = true;
    QPointer<TfmWait> self(this);
    const bool yes = MessageDlg(SAbortOperation, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
    if (!self)
        return;  // the window went away while the question was open
    // Cleared before Close(), which would otherwise take the question for still open and only
    // postpone itself again.
    FInDialog = false;
    if (FCloseWhenAnswered) {
        // The program ended the operation meanwhile: the question counts as
        // cancelled and the window closes now.
        FCloseWhenAnswered = false;
        Close();
        return;
    }
    if (yes) {
        FCancelled = true;
        if (FOnCancel)
            FOnCancel();
        if (TCancelHook::Get())
            TCancelHook::Get()(*this);
    }
}

// With the question open this returns before the window is hidden: rejecting the box lets
// MessageDlg end, and AskCancel then calls Close again for the real work.
void TfmWait::Close()
{
    if (FInDialog) {
        // Answer the open question with Cancel and close afterwards.
        FCloseWhenAnswered = true;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
        return;
    }
    FUserClose = false;
    hide();
    setWindowModality(Qt::NonModal);
    // The former window is activated only when no window of the program is active, so one opened
    // meanwhile keeps the focus.
    if (FActiveWindow && QApplication::activeWindow() == nullptr)
        FActiveWindow->activateWindow();
}

void TfmWait::closeEvent(QCloseEvent* e)
{
    if (!FUserClose) {
        e->accept();
        return;
    }
    // Closed through the system menu: ask, and stay open.
    e->ignore();
    AskCancel();
}

// Escape reaches a QDialog through here and not through closeEvent, so both need the same test.
void TfmWait::reject()
{
    if (!FUserClose) {
        QDialog::reject();
        return;
    }
    AskCancel();
}

// ================================================================ RunWithWaitWindow

void TWorkProgress::Report(int Percent, const QString& Status)
{
    // Reports between two polls overwrite each other, and an empty status keeps the last text:
    // Report(10, "Reading") followed by Report(20, "") makes Take deliver 20 and "Reading".
    std::lock_guard lock(FMutex);
    FPercent = std::clamp(Percent, 0, 100);
    if (!Status.isEmpty())
        FStatus = Status;
    FNew = true;
}

bool TWorkProgress::Take(int& Percent, QString& Status)
{
    std::lock_guard lock(FMutex);
    if (!FNew)
        return false;
    FNew = false;
    Percent = FPercent;
    Status = FStatus;
    return true;
}

// Work runs on a thread of its own, while Poll runs on the calling thread, which goes on serving
// events. Poll is called once before the thread starts, then about every 10 ms, and again once the
// work has ended. The locals are shared with the worker by reference, so it must be joined before
// they go.
void RunServingEvents(const std::function<void(TWorkProgress&)>& Work,
                      const std::function<void(TWorkProgress&, bool)>& Poll)
{
    TWorkProgress progress;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // a first poll before the work starts: what it hands over (a cancel
    // made already) reaches the work before it does anything
    if (Poll)
        Poll(progress, false);
    std::thread worker([&] {
        try {
            Work(progress);
        } catch (...) {
            // An exception that left the thread function would end the program; it is kept and
            // thrown again on the calling thread after the join.
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Read before the poll, not after: when it is true, every report of the work is already
        // in, so this last poll can deliver the final one. The acquire pairs with the worker's
        // release store.
        const bool finished = done.load(std::memory_order_acquire);
        if (Poll)
            Poll(progress, finished);
        if (finished)
            loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void RunWithWaitWindow(TfmWait& Wait, const std::function<void(TWorkProgress&)>& Work)
{
    if (Wait.isHidden())
        Wait.show();
    // painted before the work starts
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QPointer<TfmWait> wait(&Wait);
    bool handed = false;
    // The first call comes before the work starts, so a cancel made earlier is passed on in time.
    // On the last call an open question has to be closed: it runs its own event loop, and the loop
    // in RunServingEvents cannot return before that one has ended.
    RunServingEvents(Work, [&](TWorkProgress& Progress, bool Done) {
        if (wait && !handed) {
            // the user's cancel reaches the work as it is answered
            handed = true;
            wait->SetOnCancel([&Progress] { Progress.Cancel(); });
        }
        if (wait && wait->Cancelled())
            Progress.Cancel();
        int percent = 0;
        QString status;
        if (wait && Progress.Take(percent, status))
            wait->ProgressStatus(percent, status, wait->LbTimeLeft()->text());
        // a question still open is answered with No: nothing is left to
        // cancel
        if (Done && wait && wait->InDialog())
            wait->Close();
    });
    if (wait)
        wait->SetOnCancel({});
}

// ================================================================ TRadioButtons

TRadioButtons::TRadioButtons(QWidget* AParent, int ALeft, int ATop, int ANumRadios)
    : FParent(AParent), FLeft(ALeft), FTop(ATop)
{
    if (ANumRadios < 1)
        throw Exception(QStringLiteral("fmwait.TRadioButtons.Create: ANumRadios must be greater than zero!"));
    FLbPrompt = new QLabel(AParent);
    FLbPrompt->setWordWrap(true);
    FLbPrompt->move(ALeft, ATop);
    for (int i = 0; i < ANumRadios; ++i) {
        // Radio buttons with the same parent exclude each other in Qt, so a second group on this
        // parent would share one choice with this one.
        auto* b = new QRadioButton(AParent);
        b->move(ALeft + S(16), ATop);
        FRadioButtons.push_back(b);
    }
    SetCheckedIndex(0);
}

// Based on 96 pixels per inch, unlike TfmWait::S with its 120: at 120 pixels per inch 24 becomes
// 30.
int TRadioButtons::S(int x) const
{
    return RoundEven32(double(x) * FParent->logicalDpiX() / 96.0);
}

// Returns a right and a bottom edge measured from the parent's corner, not the size of the group.
// Buttons beyond the given texts are left blank, surplus texts are ignored, and a limit of 0
// counts as not given; for the prompt's right edge AMaxRight wins over AMinRight.
QSize TRadioButtons::SetTexts(const QString& APrompt, const QStringList& ARadios, int AMinRight, int AMaxRight)
{
    const QFontMetrics fm(FParent->font());
    int widest = 0;
    for (int i = 0; i < int(FRadioButtons.size()); ++i) {
        const QString t = i < ARadios.size() ? ARadios[i] : QString();
        FRadioButtons[size_t(i)]->setText(t);
        for (const QString& line : t.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
    }
    const int W = widest + S(24);
    int R = W + FRadioButtons[0]->x();
    if (AMinRight > 0)
        R = std::max(R, AMinRight);
    if (AMaxRight > 0)
        R = std::min(R, AMaxRight);
    FLbPrompt->setText(APrompt);
    FLbPrompt->setGeometry(FLeft, FTop, std::max(1, R - FLeft), S(200));
    FLbPrompt->resize(FLbPrompt->width(), FLbPrompt->heightForWidth(FLbPrompt->width()) > 0
                                                ? FLbPrompt->heightForWidth(FLbPrompt->width())
                                                : FLbPrompt->sizeHint().height());
    const int labelBottom = FLbPrompt->y() + FLbPrompt->height();
    const int n = int(FRadioButtons.size());
    // Rows per column, rounded up: 7 buttons in 2 columns give (7 - 1) / 2 + 1 = 4, so the second
    // column holds 3. Button j stands in column j / P.
    const int P = (n - 1) / FColumns + 1;
    // Buttons of several lines are that much higher; tops accumulate so
    // that multi-line texts never overlap.
    int top = labelBottom + S(20);
    int lastBottom = 0, firstRight = 0;
    for (int j = 0; j < n; ++j) {
        if (j % P == 0)
            top = labelBottom + S(20);
        QRadioButton* b = FRadioButtons[size_t(j)];
        const int lines = std::max<int>(1, int(b->text().split(QLatin1Char('\n')).size()));
        const int h = std::max(b->sizeHint().height(), lines * fm.height() + S(4));
        b->setGeometry(S(8) + FLeft + (j / P) * W, top, W, h);
        top += std::max(S(24) * lines, h);
        lastBottom = std::max(lastBottom, b->y() + b->height());
        if (j == 0)
            firstRight = b->x() + b->width();
    }
    const int w = std::max({firstRight, FLbPrompt->x() + FLbPrompt->width(), AMinRight});
    return QSize(w, lastBottom);
}

int TRadioButtons::CheckedIndex() const
{
    for (size_t i = 0; i < FRadioButtons.size(); ++i)
        if (FRadioButtons[i]->isChecked())
            return int(i);
    return 0;
}

void TRadioButtons::SetCheckedIndex(int i)
{
    i = std::clamp(i, 0, int(FRadioButtons.size()) - 1);
    FRadioButtons[size_t(i)]->setChecked(true);
}

// Replaces rather than adds: the disconnect drops every receiver of clicked, and an empty handler
// leaves none. SetCheckedIndex does not call the handler, since setChecked does not emit clicked.
void TRadioButtons::SetOnClick(std::function<void()> handler)
{
    for (QRadioButton* b : FRadioButtons) {
        QObject::disconnect(b, &QRadioButton::clicked, nullptr, nullptr);
        if (handler)
            QObject::connect(b, &QRadioButton::clicked, b, [handler] { handler(); });
    }
}

// ================================================================ run-time dialogs

bool SelectOptionDialog(const QString& Caption, const QString& Prompt, const QStringList& Texts, int& Index)
{
    return SelectOptionDialogHelp(Caption, Prompt, Texts, QString(), Index);
}

// Index goes in as the preselected option and comes out as the choice; with three texts, 5 or -1
// preselects the first. An empty list or a dialog not left with OK returns false and leaves Index
// as it was.
bool SelectOptionDialogHelp(const QString& Caption, const QString& Prompt, const QStringList& Texts,
                            const QString& HelpJump, int& Index)
{
    if (Texts.isEmpty())
        return false;
    const int N = int(Texts.size()) - 1;
    const int start = (Index < 0 || Index > N) ? 0 : Index;
    TScaledDialogForm dlg;
    dlg.setWindowTitle(Caption);
    dlg.SetHelpJump(HelpJump);
    TRadioButtons radios(&dlg, dlg.S(8), dlg.S(20), N + 1);
    const QSize used = radios.SetTexts(Prompt, Texts, dlg.S(350), 0);
    radios.SetCheckedIndex(start);
    dlg.SetClientSize(dlg.S(8) + used.width(), dlg.S(20) + used.height() + dlg.S(33) + dlg.S(8));
    if (dlg.ShowModal() != mrOk)
        return false;
    Index = radios.CheckedIndex();
    return true;
}

// States are 0 off, 1 on and 2 grey, with the all box at 0. A clicked other than 0 recounts the
// all box: {0, 1, 1} gives it 1, {0, 1, 0} gives it 2.
void ApplyAllBoxRule(std::vector<int>& states, int clicked)
{
    if (states.size() < 2)
        return;
    // Qt steps a three-state box from off to grey, so a click on the empty all box arrives here as
    // 2 and must turn everything on.
    if (clicked == 0) {
        // A click never leaves the all box grey.
        if (states[0] == 2)
            states[0] = 1;
        for (size_t i = 1; i < states.size(); ++i)
            states[i] = states[0];
        return;
    }
    size_t on = 0;
    for (size_t i = 1; i < states.size(); ++i)
        on += states[i] == 1;
    states[0] = on == 0 ? 0 : on == states.size() - 1 ? 1 : 2;
}

// Bit i of Mask stands for Texts[i]. An all box takes place 0, so the bits move up by one, binary
// 101 becoming 1010; after OK the result is shifted back, which also drops the all box's own bit.
// Mask is written only on OK, and bits beyond the texts come back as 0.
bool SelectItemsDialog(const QString& Caption, const QString& Prompt, const QStringList& Texts, uint32_t& Mask,
                       const QString& AllText)
{
    QStringList items = Texts;
    uint64_t mask = Mask;
    const bool withAll = !AllText.isEmpty();
    if (withAll) {
        items.prepend(AllText);
        mask <<= 1;
    }
    if (items.size() > 32)
        throw EInvalidOperation(QStringLiteral("SelectItemsDialog: at most 32 check boxes"));
    TScaledDialogForm dlg;
    dlg.setWindowTitle(Caption);
    auto* label = new QLabel(Prompt, &dlg);
    label->setWordWrap(true);
    const QFontMetrics fm(dlg.font());
    int widest = 0;
    for (const QString& t : items)
        widest = std::max(widest, fm.horizontalAdvance(t));
    const int D = std::max(widest + dlg.S(60), dlg.S(350));
    label->setGeometry(dlg.S(8), dlg.S(20), D - dlg.S(16) - dlg.S(8), dlg.S(20));
    label->resize(label->width(), std::max(label->heightForWidth(label->width()), fm.height()));
    const int labelBottom = label->y() + label->height();
    std::vector<QCheckBox*> boxes;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QCheckBox(items[i], &dlg);
        b->setObjectName(QStringLiteral("Chk%1").arg(i));
        const int left = dlg.S(20);
        b->setGeometry(left, labelBottom + dlg.S(i * 24 + 20), D - left - dlg.S(8), dlg.S(22));
        b->setChecked((mask >> i) & 1);
        boxes.push_back(b);
    }
    if (withAll && boxes.size() > 1) {
        boxes[0]->setTristate(true);
        // The handler is copied into each connection; the shared pointer gives all copies one
        // flag.
        auto guard = std::make_shared<bool>(false);
        auto handler = [boxes, guard](int clicked) {
            if (*guard)
                return;
            *guard = true;
            std::vector<int> st;
            for (QCheckBox* b : boxes)
                st.push_back(b->checkState() == Qt::Checked ? 1 : b->checkState() == Qt::PartiallyChecked ? 2 : 0);
            ApplyAllBoxRule(st, clicked);
            for (size_t i = 0; i < boxes.size(); ++i)
                boxes[i]->setCheckState(st[i] == 1 ? Qt::Checked : st[i] == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
            *guard = false;
        };
        for (int i = 0; i < int(boxes.size()); ++i)
            QObject::connect(boxes[size_t(i)], &QCheckBox::clicked, &dlg, [handler, i] { handler(i); });
        // -1 stands for no box: the all box gets its first state from the items, since its own bit
        // in the shifted mask is 0.
        handler(-1);
    }
    const int lastBottom = boxes.empty() ? labelBottom : boxes.back()->y() + boxes.back()->height();
    dlg.SetClientSize(D, dlg.S(20) + lastBottom + dlg.S(33));
    if (dlg.ShowModal() != mrOk)
        return false;
    uint64_t out = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->checkState() == Qt::Checked)
            out |= uint64_t(1) << i;
    if (withAll)
        out >>= 1;
    Mask = uint32_t(out);
    return true;
}

int MessageBoxHelp(const QString& Msg, TMsgDlgType DlgType, uint32_t Buttons, const QString& HelpContext)
{
    return MessageDlg(Msg, DlgType, Buttons, HelpContext);
}
