#pragma once
// The modal dialog base: OK and Cancel at the bottom right, an optional Help
// button at the bottom left, all sized for 96 pixels per inch and scaled to
// the dialog's resolution. F1 without modifier keys opens the help keyword.
#include <QDialog>
#include <QPushButton>
#include <functional>

class TScaledDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TScaledDialogForm(QWidget* AOwner = nullptr);
    ~TScaledDialogForm() override;

    QPushButton* BtnOK() const { return FBtnOK; }
    QPushButton* BtnCancel() const { return FBtnCancel; }
    QPushButton* BtnHelp() const { return FBtnHelp; }
    QString HelpJump() const { return FHelpJump; }
    void SetHelpJump(const QString& s) { FHelpJump = s; }
    // Shows the Help button only with a help keyword, then runs modally.
    // Returns the modal result (mrOk, mrCancel, ...).
    virtual int ShowModal();
    // x designed at 96 pixels per inch, scaled to the dialog's resolution.
    int S(int x) const;
    // Client size; the buttons keep their distance to the bottom and right.
    void SetClientSize(int w, int h);
    // Sets the modal result and closes (the buttons use it). OK runs the
    // exit of the edit that has the focus first, and does nothing while an
    // edit's value has just been refused (EditRefusalPending).
    void SetModalResult(int r);
    // Leaves the focused edit of the dialog (its exit takes or refuses its
    // value); false when a value was refused. OK handlers call it first.
    bool CommitFocusedEdit();
    int ModalResult() const { return FModalResult; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceButtons();
    QString FHelpJump;
    QPushButton* FBtnHelp = nullptr;
    QPushButton* FBtnOK = nullptr;
    QPushButton* FBtnCancel = nullptr;
    int FModalResult = 0;
};

// Runs a dialog modally. Tests replace the runner to answer dialogs without
// an event loop; the runner returns the modal result.
using TDialogRunner = std::function<int(TScaledDialogForm&)>;
TDialogRunner SetDialogRunner(TDialogRunner runner);
