#pragma once
// The frame of the wizard dialogs, built in code: a white title band with a
// title, a header and a picture, a bottom line with an embossed text at its
// left end, and Back and Next buttons. TfmMSISetup adds Cancel and closes on
// every button; TfmMSISetupSeq stays open and runs a page sequence: a
// procedure that puts page after page into the frame (SetClient) and waits
// for the user's choice on each (ExecuteStep).
#include <QDialog>
#include <QPointer>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class TBtnInfo;
class TBtnHelp;

enum TW2KUserSelection { usCancel, usBack, usNext };

// The page sequence; the sender is the wizard.
using TSequenceProc = std::function<void(QObject* Sender)>;

class TfmW2KWizard : public QDialog {
    Q_OBJECT
public:
    explicit TfmW2KWizard(QWidget* AOwner = nullptr);

    QLabel* LbTitle() const { return FLBTitle; }
    QLabel* LbHeader() const { return FLBHeader; }
    QPushButton* BtnPrev() const { return FBtnPrev; }
    QPushButton* BtnNext() const { return FBtnNext; }
    TBtnInfo* BtnInfo() const { return FBtnInfo; }
    TBtnHelp* BtnHelp() const { return FBtnHelp; }
    QWidget* TopPanel() const { return FPnWhite; }
    QLabel* TopImage() const { return FTopImage; }
    // The bottom line (its top is the line's position).
    QFrame* BottomLine() const { return FBvBottom; }

    QString LineText() const { return FLineText; }
    // The text at the left end of the bottom line; the line starts after it.
    void SetLineText(const QString& AText);
    // Shows the image resource at its size scaled to the dialog's
    // resolution, drawn in the screen's device pixels (sharp at any ratio),
    // 8 scaled pixels from the right edge and vertically centred in the
    // title band. An unknown name leaves the picture hidden.
    void LoadTopImage(const QString& ResID);

    // x designed at 96 pixels per inch, scaled to the dialog's resolution.
    int S(int x) const;

protected:
    virtual void NextClick();
    virtual void BackClick();

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Places the picture, the bottom line and the buttons for the client size.
    virtual void PlaceControls();
    // The button Esc acts on; nullptr: Esc does nothing.
    virtual QPushButton* EscapeButton() const { return nullptr; }
    // The font of the line text.
    QFont LineFont() const;

    bool FNext = false;
    bool FPrev = false;

private:
    QWidget* FPnWhite;
    QLabel* FTopImage;
    QLabel* FLBTitle;
    QLabel* FLBHeader;
    QFrame* FBvWhite;
    QFrame* FBvBottom;
    TBtnInfo* FBtnInfo;
    TBtnHelp* FBtnHelp;
    QPushButton* FBtnPrev;
    QPushButton* FBtnNext;
    QString FLineText;
    QSize FTopImageSize;
    QString FTopImageID;
    qreal FTopImageRatio = 0;
    // The picture for the device pixel ratio now (again when it changed).
    void DrawTopImage();
};

class TfmMSISetup : public TfmW2KWizard {
    Q_OBJECT
public:
    explicit TfmMSISetup(QWidget* AOwner = nullptr);

    QPushButton* BtnCancel() const { return FBtnCancel; }
    // Shows the wizard modally: usNext when Next was pressed, else usBack
    // when Back was, else usCancel.
    TW2KUserSelection Execute();
    // The room for a page: below the title band, down to the line text.
    QRect ClientAreaRect() const;

protected:
    void NextClick() override;
    void BackClick() override;
    virtual void CancelClick();
    void closeEvent(QCloseEvent* e) override;
    void PlaceControls() override;
    QPushButton* EscapeButton() const override { return FBtnCancel; }
    TW2KUserSelection Selection() const;

    bool FCloseOnButton = true;
    bool FCancel = false;

private:
    QPushButton* FBtnCancel = nullptr;
};

class TfmMSISetupSeq : public TfmMSISetup {
    Q_OBJECT
public:
    explicit TfmMSISetupSeq(QWidget* AOwner = nullptr);

    // Shows the wizard modally and runs the sequence in it; the wizard
    // closes when the sequence ends. Returns the last step's selection
    // (usCancel when no step ran).
    TW2KUserSelection Execute(TSequenceProc AOnSequence);
    // Waits for the user to finish the page shown: returns on a button, when
    // the wizard is hidden (the selection so far) or when the application
    // quits; at once when a button came since the last step returned. A
    // Cancel wins over a Next or Back of the same step.
    TW2KUserSelection ExecuteStep();
    // Execute with a sequence of one step.
    TW2KUserSelection ExecuteSimpleModal();
    // Puts a page into the wizard: a window loses its frame; the page
    // fills ClientAreaRect and follows the wizard's size.
    void SetClient(QWidget* AClient);
    QWidget* Client() const { return FClient; }

protected:
    void NextClick() override;
    void BackClick() override;
    void CancelClick() override;
    virtual void PageDone();
    virtual void RunSequence();
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void PlaceControls() override;

    bool FPageComplete = false;

private:
    void SequenceMessage();
    TW2KUserSelection FLastSelection = usCancel;
    TSequenceProc FOnSequence;
    bool FSequencePending = false;
    QPointer<QWidget> FClient;
    class QEventLoop* FStepLoop = nullptr;
};
