#pragma once
// "Find Group Velocity": the group velocity of a mode at a frequency, from
// the nearest point of its curve (no interpolation).
#include "base/ui/fmdialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TDispersionCurves;
class TPointXYList;
class TPointXYListList;

class TfmFindVelocity : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmFindVelocity(QWidget* AOwner = nullptr);
    // False without any group curve (nothing shown); else runs the dialog.
    bool Execute(const TDispersionCurves& Curves);
    // Prepares the dialog for Curves without showing it; false as Execute.
    bool Prepare(const TDispersionCurves& Curves);

    void ModeChange();
    void GroupChange();
    // Takes the frequency field (MHz) and pulls it into the curve's range,
    // saying so when it lay outside.
    void EdFrequencyExit();
    void Find();
    float Frequency() const { return FFrequency; }
    QComboBox* CobMode() const { return FCobMode; }
    QComboBox* CobGroup() const { return FCobGroup; }
    QLineEdit* EdFrequency() const { return FEdFrequency; }
    QLabel* LbVelocity() const { return FLbVelocity; }
    QPushButton* BtnFind() const { return FBtnFind; }

private:
    void Refresh();
    // The chosen curve's frequency range, MHz.
    double RangeLo() const;
    double RangeHi() const;
    const TDispersionCurves* FCurves = nullptr;
    const TPointXYListList* FModes = nullptr;
    const TPointXYList* FMode = nullptr;
    float FFrequency = 0;
    QComboBox* FCobMode = nullptr;
    QComboBox* FCobGroup = nullptr;
    QLineEdit* FEdFrequency = nullptr;
    QLabel* FLbVelocity = nullptr;
    QPushButton* FBtnFind = nullptr;
};
