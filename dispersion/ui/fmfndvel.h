#pragma once
// The "Find Group Velocity" dialog: the group velocity of one mode at a
// frequency, taken from the curve point nearest to it (no interpolation).
#include <QString>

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

    // False at once when neither family has a group curve; else runs the
    // dialog and returns true.
    bool Execute(const TDispersionCurves& Curves);

    // Handlers (public for the main form's tests).
    void ModeChange();
    void GroupChange();
    void EdFrequencyExit();
    void BtnFindClick();

    float Frequency() const { return FFrequency; }
    QComboBox* CobMode() const { return FCobMode; }
    QComboBox* CobGroup() const { return FCobGroup; }
    QLineEdit* EdFrequency() const { return FEdFrequency; }
    QLabel* LbVelocity() const { return FLbVelocity; }
    QPushButton* BtnFind() const { return BtnOK(); }
    QPushButton* BtnClose() const { return BtnCancel(); }

private:
    void Refresh();
    const TDispersionCurves* FCurves = nullptr;
    const TPointXYListList* FModes = nullptr;
    const TPointXYList* FMode = nullptr;
    float FFrequency = 0;  // kHz
    QComboBox* FCobMode;
    QComboBox* FCobGroup;
    QLineEdit* FEdFrequency;
    QLabel* FLbVelocity;
};

extern QString SClickFindForVelocity;  // "Click \"Find\" for velocity."
