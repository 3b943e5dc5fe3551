#pragma once
// "Waveform": the result window of the import, a frame around one
// transient-record container showing the database just written.
#include <QWidget>

class TTRDiagramContainer;

class TfmWaveForm : public QWidget {
    Q_OBJECT
public:
    // At the top left of the screen, as wide as the screen, 300 pixels high,
    // above the other windows.
    explicit TfmWaveForm(QWidget* AOwner = nullptr);
    TTRDiagramContainer* Container() const { return FTRContainer; }
    // Opens the file in the container, goes to the set and shows the window
    // (also when the file cannot be opened: the container says why).
    void ShowWaveForm(const QString& AFileName, int32_t ASetNo);

protected:
    void changeEvent(QEvent* e) override;

private:
    TTRDiagramContainer* FTRContainer = nullptr;
};
