#pragma once
// "Dispersion Curve Setup": material, plate thickness, page header and the
// mode families of the next computation.
#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfmDispersionSetup : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmDispersionSetup(QWidget* AOwner = nullptr);
    // Runs the dialog on ASetup; true on "Start", which stores the edited
    // setup into ASetup. DefaultsFile: the materials file of the defaults
    // list (empty: the usual place).
    bool Execute(TPlateWaveSetup& ASetup);
    void SetDefaultsFile(const QString& Name) { FDefaultsFile = Name; }

    // Takes an edit's text into the working setup and shows the working
    // setup again; a text that is no number or a value outside the plates
    // the solver is made for is refused with a message, and the field shows
    // its old value. Start refuses a shear velocity not below the
    // longitudinal one, or not below sqrt(3)/2 times it (no solid), with a
    // message in the dialog's own terms and units.
    void EdExit(QLineEdit* Edit);
    void LoadSetup(const TPlateWaveSetup& ASetup);
    const TPlateWaveSetup& Working() const { return FSetup; }
    QLineEdit* EdName() const { return FEdName; }
    QLineEdit* EdCL() const { return FEdCL; }
    QLineEdit* EdCT() const { return FEdCT; }
    QLineEdit* EdWidth() const { return FEdWidth; }
    QCheckBox* ChkHeader() const { return FChkHeader; }
    QComboBox* CobModes() const { return FCobModes; }

private:
    void FillControls();
    void PickDefault();

    TPlateWaveSetup FSetup;
    QString FDefaultsFile;
    bool FInExit = false;
    QLineEdit* FEdName = nullptr;
    QLineEdit* FEdCL = nullptr;
    QLineEdit* FEdCT = nullptr;
    QLineEdit* FEdWidth = nullptr;
    QCheckBox* FChkHeader = nullptr;
    QComboBox* FCobModes = nullptr;
};
