#pragma once
// "Import dispersion curves": the plate of an imported curve set, and the
// distance to the source and time offset of its overlay.
#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QLabel;
class QLineEdit;

class TfmImportDispersion : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmImportDispersion(QWidget* AOwner = nullptr);
    // Shows the plate of ASetup; on OK the edited distance (mm) and time
    // offset (µs) go back. True on OK.
    bool Execute(const TPlateWaveSetup& ASetup, float& ADistance, float& ATime);
    // Takes an edit's text (a text that is no number keeps the value) and
    // shows both values again.
    void EdExit(QLineEdit* Edit);
    void UpdateItems();
    QLineEdit* EdTime() const { return FEdTime; }
    QLineEdit* EdDistance() const { return FEdDistance; }
    QLabel* LbMaterial() const { return FValues[0]; }
    QLabel* LbThickness() const { return FValues[3]; }
    float Distance() const { return FDistance; }
    float Time() const { return FTime; }

private:
    void OkClick();
    TPlateWaveSetup FSetup;
    float FDistance = 0, FTime = 0;
    QLabel* FValues[4] = {};
    QLineEdit* FEdTime = nullptr;
    QLineEdit* FEdDistance = nullptr;
};
