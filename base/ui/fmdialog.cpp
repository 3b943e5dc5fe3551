/*
 * Provides the frame that modal dialogs build on: buttons placed by hand, sizes scaled from 96
 * pixels per inch, and one way to close with a result. ShowModal clears the result and runs the
 * dialog; SetModalResult stores a new one and closes, but OK first has to get the focused edit to
 * give up its value.
 */
#include "base/ui/fmdialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

namespace {
TDialogRunner dialogRunner;
}

// After the swap the parameter holds the former runner; callers keep it to put it back later.
TDialogRunner SetDialogRunner(TDialogRunner runner)
{
    std::swap(dialogRunner, runner);
    return runner;
}

TScaledDialogForm::TScaledDialogForm(QWidget* AOwner)
    : QDialog(AOwner ? AOwner : QApplication::activeWindow())
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont f(DefaultGUIFontName);
    f.setPointSize(9);
    setFont(f);
    FBtnHelp = new QPushButton(SHelpMenu, this);
    FBtnHelp->hide();
    connect(FBtnHelp, &QPushButton::clicked, this, [this] {
        if (!FHelpJump.isEmpty())
            ShowHelpKeyword(FHelpJump);
    });
    FBtnOK = new QPushButton(SOKMenu, this);
    FBtnOK->setDefault(true);
    connect(FBtnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    FBtnCancel = new QPushButton(SCancelMenu, this);
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    for (QPushButton* b : {FBtnHelp, FBtnOK, FBtnCancel})
        b->resize(S(90), S(25));
    resize(S(400), S(200));
    PlaceButtons();
}

TScaledDialogForm::~TScaledDialogForm() = default;

// At 120 pixels per inch a design size of 25 gives 31.25 and so 31.
int TScaledDialogForm::S(int x) const
{
    return RoundEven32(double(x) * logicalDpiX() / 96.0);
}

void TScaledDialogForm::SetClientSize(int w, int h)
{
    resize(w, h);
    PlaceButtons();
}

// The offsets are button size plus a gap of 8: 98 = 90 + 8 and 33 = 25 + 8. At 96 pixels per inch
// and width 400, OK starts at 204 and Cancel at 302.
void TScaledDialogForm::PlaceButtons()
{
    const int w = width(), h = height();
    FBtnHelp->move(S(8), h - S(33));
    FBtnOK->move(w - 2 * S(98), h - S(33));
    FBtnCancel->move(w - S(98), h - S(33));
}

void TScaledDialogForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    PlaceButtons();
}

bool TScaledDialogForm::CommitFocusedEdit()
{
    if (EditRefusalPending(this))
        return false;
    if (auto* e = qobject_cast<QLineEdit*>(focusWidget()); e && isAncestorOf(e) && e->isVisible()) {
        // (a window that is not active moves no focus: the edit is left by
        // its signal then)
        if (isActiveWindow())
            FBtnOK->setFocus(Qt::OtherFocusReason);
        else
            emit e->editingFinished();
    }
    // Asked again because leaving the edit may itself have caused a refusal.
    return !EditRefusalPending(this);
}

void TScaledDialogForm::SetModalResult(int r)
{
    if (r == mrOk && !CommitFocusedEdit())
        return;
    // Stored before closing, so that ShowModal finds it when exec returns. Results other than mrOk
    // also survive, though they close through reject.
    FModalResult = r;
    if (r == mrOk)
        accept();
    else
        reject();
}

int TScaledDialogForm::ShowModal()
{
    FBtnHelp->setVisible(!FHelpJump.isEmpty());
    FModalResult = mrNone;
    if (dialogRunner)
        return FModalResult = dialogRunner(*this);
    const int r = exec();
    // Still mrNone when the dialog closed without SetModalResult, as with Escape; the result then
    // comes from exec's return code.
    if (FModalResult == mrNone)
        FModalResult = (r == QDialog::Accepted) ? mrOk : mrCancel;
    return FModalResult;
}

void TScaledDialogForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1 && (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        if (!FHelpJump.isEmpty())
            ShowHelpKeyword(FHelpJump);
        return;
    }
    // Enter in an edit whose value was just refused goes no further.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && EditRefusalPending(this)) {
        e->accept();
        return;
    }
    // QDialog would answer Enter by pressing the default button, which is why a refused edit's
    // Enter must not get here.
    QDialog::keyPressEvent(e);
}
