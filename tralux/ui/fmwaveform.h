#pragma once
// "Waveform": the result window of the import, a frame around one
// transient-record container showing the database just written.
#include <QMargins>
#include <QRect>
#include <QWidget>

class TTRDiagramContainer;

class TfmWaveForm : public QWidget {
    Q_OBJECT
public:
    // A normal window of its own (not kept above the others, not closing
    // the program); its owner places it with PlaceBeside and deletes it.
    TfmWaveForm();
    TTRDiagramContainer* Container() const { return FTRContainer; }
    // Opens the file in the container, goes to the set and shows the window
    // (also when the file cannot be opened: the container says why).
    void ShowWaveForm(const QString& AFileName, int32_t ASetNo);
    // Puts the window beside the main window, on its screen.
    void PlaceBeside(const QWidget* AMainWindow);

    // Where the window's frame goes beside a main window whose frame is
    // AMain, on a screen whose free area is AScreen (AFrame: the margins a
    // frame adds to a window): the largest free band to the right of, to
    // the left of, below or above the main window that holds a useful
    // diagram; without one, at the bottom of the screen, below the main
    // window's title bar.
    static QRect PlaceBeside(const QRect& AMain, const QRect& AScreen, const QMargins& AFrame);

protected:
    void changeEvent(QEvent* e) override;

private:
    TTRDiagramContainer* FTRContainer = nullptr;
};
