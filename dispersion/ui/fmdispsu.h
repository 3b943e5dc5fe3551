#pragma once
// The "Dispersion Curve Setup" dialog: material, velocities (m/ms),
// thickness (mm), page header and mode families of a dispersion run. Every
// edit field checks and corrects its value when it is left.
#include <QString>

#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfmDispersionSetup : public TScaledDialogForm {
    Q_OBJECT
public:
    // ADefaultsFile: the materials file of the defaults dialog (empty: the
    // usual place).
    explicit TfmDispersionSetup(QWidget* AOwner = nullptr, const QString& ADefaultsFile = QString());

    // Runs the dialog on a copy of ASetup (the page's setup); on "&Start"
    // copies it back and returns true.
    bool Execute(TPlateWaveSetup& ASetup);
    // The shared exit handler of the edit fields (only an edited text is read).
    void EdExit(QObject* Sender);
    // "Pick default properties...": the defaults dialog on the working copy.
    void BtnDefaultClick();

    const TPlateWaveSetup& Setup() const { return FSetup; }
    QLineEdit* EdName() const { return FEdName; }
    QLineEdit* EdCL() const { return FEdCL; }
    QLineEdit* EdCT() const { return FEdCT; }
    QLineEdit* EdWidth() const { return FEdWidth; }
    QCheckBox* ChkHeader() const { return FChkHeader; }
    QComboBox* CobModes() const { return FCobModes; }
    QPushButton* BtnDefault() const { return FBtnDefault; }

private:
    void FillControls();
    TPlateWaveSetup FSetup;
    QString FDefaultsFile;
    QLineEdit* FEdName = nullptr;
    QLineEdit* FEdCL = nullptr;
    QLineEdit* FEdCT = nullptr;
    QLineEdit* FEdWidth = nullptr;
    QCheckBox* FChkHeader = nullptr;
    QComboBox* FCobModes = nullptr;
    QPushButton* FBtnDefault = nullptr;
    bool FFilling = false;
};
