#pragma once
// "Waveform": the result window of the import, a frame around one
// transient-record container showing the database just written.
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class TTRBasicFile;
class TTRDiagramContainer;

class TfmWaveForm : public QWidget {
    Q_OBJECT
public:
    // A normal window of its own (not kept above the others, not closing
    // the program); its owner places it with PlaceBeside and deletes it.
    TfmWaveForm();
    TTRDiagramContainer* Container() const { return FTRContainer; }
    // Opens the file in the container, goes to the set and shows the window
    // (also when the file cannot be opened: the container says why). Never
    // over a question: while a modal box of the program is open the window
    // is neither shown nor raised; it comes up once the last box has closed.
    void ShowWaveForm(const QString& AFileName, int32_t ASetNo);
    // The same with the file opened by OpenPreviewFile (null: it could not
    // be opened, ARefusal: why; the header says so).
    void ShowWaveForm(std::unique_ptr<TTRBasicFile> AFile, const QString& AFileName, int32_t ASetNo,
                      const QString& ARefusal = QString());
    // Opens a file and reads the samples of its set into the file's cache:
    // the long part of showing a set (a large set is decoded whole), done
    // on a thread of its own so that the window never waits for it.
    // ARefusal: why a file that is not opened could not be read (OpenTRFile).
    static std::unique_ptr<TTRBasicFile> OpenPreviewFile(const QString& AFileName, int32_t ASetNo, QString& ARefusal);
    // Puts the window beside the main window, on its screen.
    void PlaceBeside(const QWidget* AMainWindow);

    // Where the window's frame goes beside a main window whose frame is
    // AMain, on a screen whose free area is AScreen (AFrame: the margins a
    // frame adds to a window): the largest free band to the right of, to
    // the left of, below or above the main window that holds a useful
    // diagram; without one, at the bottom of the screen, below the main
    // window's title bar and never over AKeepFree (the main window's row of
    // buttons): above it when there is no room below it.
    static QRect PlaceBeside(const QRect& AMain, const QRect& AScreen, const QMargins& AFrame,
                             const QRect& AKeepFree = QRect());
    // The main window's part this window must never cover (its buttons).
    void SetKeepFree(std::function<QRect()> AKeepFree) { FKeepFree = std::move(AKeepFree); }
    // The window shows a file once the modal box that is open has closed.
    bool ShowPending() const { return FShowPending; }

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    // Shows and raises the window, or waits for the open modal box.
    void ShowWindow();

    TTRDiagramContainer* FTRContainer = nullptr;
    std::function<QRect()> FKeepFree;
    bool FShowPending = false;
    // The modal box the window waits for.
    QPointer<QWidget> FAwaited;
};
