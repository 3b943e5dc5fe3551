#pragma once
// The "Process Status" window of a dispersion run: the five solver stages
// of the anti-symmetric and of the symmetric modes with their progress, and
// a Cancel that asks first. Modeless and on top; the main form reads
// Cancel() at every reported point.
#include <QDialog>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

enum TDispersionStatus : int32_t {
    dspInit, dspA1, dspA2, dspA3, dspA4, dspA5, dspS1, dspS2, dspS3, dspS4, dspS5
};

class TfmDispersionStatus : public QDialog {
    Q_OBJECT
public:
    explicit TfmDispersionStatus(QWidget* AOwner = nullptr);

    // dspInit clears every status text, disables every stage and the
    // cancel flag. A stage k is enabled while the status is k or later; the
    // current stage's status reads "completed." when IsComplete, else
    // "<Progress> %" for a progress other than 0, else "in progress...".
    // Earlier stages keep their texts.
    void Setup(TDispersionStatus AStatus, int32_t Progress, bool IsComplete);
    // True once the user confirmed Cancel.
    bool Cancel() const { return FCancel; }
    TDispersionStatus Status() const { return FStatus; }
    // The Cancel button's handler: asks unless already cancelled.
    void BtnCancelClick();

    // Stage k = 1..10 (A1..A5, S1..S5): its caption and its status label.
    QLabel* StageLabel(int k) const { return FStages[size_t(k - 1)]; }
    QLabel* StatusLabel(int k) const { return FStatusLabels[size_t(k - 1)]; }
    QPushButton* BtnCancel() const { return FBtnCancel; }

private:
    TDispersionStatus FStatus = dspInit;
    bool FCancel = false;
    std::array<QLabel*, 10> FStages{};
    std::array<QLabel*, 10> FStatusLabels{};
    QPushButton* FBtnCancel = nullptr;
};

extern QString SConfirmCancelCalculation;  // "Are you sure you want to cancel current calculation process?"
