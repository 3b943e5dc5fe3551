#pragma once
// "Process Status": the stages of a running computation, with Cancel.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

enum TDispersionStatus { dspInit, dspA1, dspA2, dspA3, dspA4, dspA5, dspS1, dspS2, dspS3, dspS4, dspS5 };

class TfmDispersionStatus : public QDialog {
    Q_OBJECT
public:
    explicit TfmDispersionStatus(QWidget* AOwner = nullptr);
    // dspInit clears every text and the cancel flag; a stage enables its
    // labels and those before it. The current stage reads "completed." when
    // IsComplete, else "<Progress> %" or, at 0, "in progress...".
    void Setup(TDispersionStatus AStatus, int Progress, bool IsComplete);
    // True once the user confirmed Cancel.
    bool Cancel() const { return FCancel; }
    TDispersionStatus Status() const { return FStatus; }
    // Called once when the user confirms Cancel.
    std::function<void()> OnCancel;
    // While the question of Cancel is open (it stands on this window, so the
    // window must not go before it is answered).
    bool Asking() const { return FAsking; }
    // Stage k (1..10): its status text.
    QString StatusText(int k) const;
    bool StageEnabled(int k) const;
    void BtnCancelClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    // Escape asks for the cancel too; the window stays with its run.
    void reject() override { BtnCancelClick(); }

private:
    TDispersionStatus FStatus = dspInit;
    bool FCancel = false;
    bool FAsking = false;
    QLabel* FStages[10] = {};
    QLabel* FLabels[10] = {};
    QPushButton* FBtnCancel = nullptr;
};
