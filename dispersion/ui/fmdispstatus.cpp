#include "dispersion/ui/fmdispstatus.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/ui/langcnst.h"
#include "base/ui/prompt.h"

QString SConfirmCancelCalculation = QStringLiteral("Are you sure you want to cancel current calculation process?");

TfmDispersionStatus::TfmDispersionStatus(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Process Status"));
    auto* caption = new QLabel(QStringLiteral("Calculating dispersion curves. Please wait..."));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);

    static const char* const kStages[5] = {"Solving plate wave equation...", "Detecting wave modes...",
                                           "Analyzing cut-off frequencies...", "Reanalyzing problematic regions...",
                                           "Calculating group velocities..."};
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 20);
    grid->setColumnStretch(2, 1);
    grid->setHorizontalSpacing(24);
    int row = 0;
    for (int family = 0; family < 2; ++family) {
        auto* header = new QLabel(family == 0 ? QStringLiteral("Process status for anti-symmetric modes:")
                                              : QStringLiteral("Process status for symmetric modes:"));
        if (family == 1)
            grid->setRowMinimumHeight(row++, 16);
        grid->addWidget(header, row++, 0, 1, 3);
        for (int i = 0; i < 5; ++i) {
            const size_t k = size_t(family * 5 + i);
            FStages[k] = new QLabel(QString::fromLatin1(kStages[i]));
            FStatusLabels[k] = new QLabel;
            FStatusLabels[k]->setMinimumWidth(90);
            grid->addWidget(FStages[k], row, 1);
            grid->addWidget(FStatusLabels[k], row, 2);
            ++row;
        }
    }
    FBtnCancel = new QPushButton(SCancelMenu);
    FBtnCancel->setFixedWidth(90);
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FBtnCancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Setup(dspInit, 0, false);
}

void TfmDispersionStatus::Setup(TDispersionStatus AStatus, int32_t Progress, bool IsComplete)
{
    FStatus = AStatus;
    if (FStatus == dspInit) {
        FCancel = false;
        for (QLabel* l : FStatusLabels)
            l->clear();
    }
    for (int k = 1; k <= 10; ++k) {
        const bool on = FStatus >= k;
        FStatusLabels[size_t(k - 1)]->setEnabled(on);
        FStages[size_t(k - 1)]->setEnabled(on);
    }
    if (FStatus == dspInit)
        return;
    QLabel* current = FStatusLabels[size_t(FStatus - 1)];
    if (IsComplete)
        current->setText(QStringLiteral("completed."));
    else if (Progress != 0)
        current->setText(QStringLiteral("%1 %").arg(Progress));
    else
        current->setText(QStringLiteral("in progress..."));
}

void TfmDispersionStatus::BtnCancelClick()
{
    if (FCancel)
        return;
    if (MessageDlg(SConfirmCancelCalculation, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel) == mrYes)
        FCancel = true;
}
