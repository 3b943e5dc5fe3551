/*
 * Shows ten stages in two blocks of five and collects the user's wish to cancel. The running
 * computation drives it through Setup, which repaints the labels from the stage number. The
 * button, Escape and closing the window all end in BtnCancelClick, which asks first and then sets
 * the flag and calls OnCancel; the window does not close itself.
 */
#include "dispersion/ui/fmdispstatus.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "base/ui/prompt.h"

TfmDispersionStatus::TfmDispersionStatus(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Process Status"));
    setFixedSize(392, 349);
    auto* caption = new QLabel(QStringLiteral("Calculating dispersion curves. Please wait..."), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->move(16, 16);
    auto* headerA = new QLabel(QStringLiteral("Process status for anti-symmetric modes:"), this);
    headerA->move(30, 50);
    auto* headerS = new QLabel(QStringLiteral("Process status for symmetric modes:"), this);
    headerS->move(30, 180);
    const char* stages[5] = {"Solving plate wave equation...", "Detecting wave modes...",
                             "Analyzing cut-off frequencies...", "Reanalyzing problematic regions...",
                             "Calculating group velocities..."};
    // The first five indices are the anti-symmetric block, the rest the symmetric one. For k = 7
    // the row is 7 % 5 = 2, so top is 200 + 40 = 240 and the text is the third stage.
    for (int k = 0; k < 10; ++k) {
        const int top = (k < 5 ? 70 : 200) + 20 * (k % 5);
        FStages[k] = new QLabel(QString::fromLatin1(stages[k % 5]), this);
        FStages[k]->move(50, top);
        FLabels[k] = new QLabel(this);
        FLabels[k]->setGeometry(300, top, 84, FStages[k]->sizeHint().height());
    }
    FBtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    FBtnCancel->setGeometry((392 - 90) / 2, 349 - 40, 90, 25);
    connect(FBtnCancel, &QPushButton::clicked, this, &TfmDispersionStatus::BtnCancelClick);
    Setup(dspInit, 0, false);
}

void TfmDispersionStatus::Setup(TDispersionStatus AStatus, int Progress, bool IsComplete)
{
    FStatus = AStatus;
    if (AStatus == dspInit) {
        FCancel = false;
        for (int k = 0; k < 10; ++k) {
            FLabels[k]->clear();
            FStages[k]->setEnabled(false);
            FLabels[k]->setEnabled(false);
        }
    }
    // Here k is the enum value and k - 1 the array index: dspA3 (3) enables indices 0 to 2 and
    // disables the others. Texts of earlier stages stay as they were last set.
    for (int k = 1; k <= 10; ++k) {
        const bool on = int(FStatus) >= k;
        FLabels[k - 1]->setEnabled(on);
        FStages[k - 1]->setEnabled(on);
    }
    // dspInit has no label of its own; its index would be -1.
    if (AStatus != dspInit) {
        QLabel* l = FLabels[int(AStatus) - 1];
        if (IsComplete)
            l->setText(QStringLiteral("completed."));
        else if (Progress != 0)
            l->setText(QStringLiteral("%1 %").arg(Progress));
        else
            l->setText(QStringLiteral("in progress..."));
    }
}

// k counts from 1 like the enum and is not checked, so callers must keep it within 1 to 10.
QString TfmDispersionStatus::StatusText(int k) const { return FLabels[k - 1]->text(); }

bool TfmDispersionStatus::StageEnabled(int k) const { return FStages[k - 1]->isEnabled(); }

void TfmDispersionStatus::BtnCancelClick()
{
    // Further clicks or close requests are ignored while the question is open and after a
    // confirmed cancel, so the question is not stacked and OnCancel runs once per run.
    if (FCancel || FAsking)
        return;
    FAsking = true;
    const int answer = MessageDlgOn(this, QStringLiteral("Are you sure you want to cancel current calculation process?"),
                                    TMsgDlgType::mtConfirmation, mbYes | mbNo);
    FAsking = false;
    if (answer == mrYes) {
        // The flag is set before the callback, so code called from OnCancel already sees Cancel()
        // as true.
        FCancel = true;
        if (OnCancel)
            OnCancel();
    }
}

void TfmDispersionStatus::closeEvent(QCloseEvent* e)
{
    // the window goes with its run; closing it asks for the cancel instead
    e->ignore();
    BtnCancelClick();
}
