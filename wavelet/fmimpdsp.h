#pragma once
// "Import dispersion curves": the plate of an imported curve set, and the
// distance to the source and time offset of its overlay.
#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QLabel;
class QLineEdit;

extern QString SWvNegativeDistance;  // "The distance to the source cannot be negative (0 mm or more)."

class TfmImportDispersion : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmImportDispersion(QWidget* AOwner = nullptr);
    // Shows the plate of ASetup; on OK the edited distance (mm) and time
    // offset (µs) go back. True on OK.
    bool Execute(const TPlateWaveSetup& ASetup, float& ADistance, float& ATime);
    // Takes an edit's text (a text that is no number keeps the value) and
    // shows both values again; a negative distance is refused with
    // SWvNegativeDistance (false), and OK then keeps the dialog open.
    // Without Show the edits keep their texts (OK reads both first).
    bool EdExit(QLineEdit* Edit, bool Show = true);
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
    bool FRefused = false;
    QLabel* FValues[4] = {};
    QLineEdit* FEdTime = nullptr;
    QLineEdit* FEdDistance = nullptr;
};
