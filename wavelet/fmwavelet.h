#pragma once
// The "Transform Setup" dialog: edits a copy of a transform setup record.
// Every edit field checks and clamps its value when it is left (or Enter is
// pressed in it), so the record never holds a value outside the limits; the
// tabs choose the transform.
#include <QString>
#include <cstdint>

#include "base/ui/fmdialog.h"
#include "dsp/fmwavelet.h"

class QLineEdit;
class QTabWidget;

class TfmWaveletSetup : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmWaveletSetup(QWidget* AOwner = nullptr);

    // Copies ASetup into the working copy, sets the limits, fills the
    // controls and runs the dialog; on OK copies the working copy back and
    // returns true, else leaves ASetup untouched.
    bool Execute(TTransformSetupRecord& ASetup);

    // The shared exit handler of the edit fields and the change handler of
    // the tabs: reads the sender's text (only when it was edited), clamps it
    // into the working copy and fills every control again, so a rejected
    // text shows the previous value.
    void EdExit(QObject* Sender);
    // Runs the exit handler of the field that has the focus, then moves the
    // focus to OK.
    // Takes the focused field's value; false when it was refused.
    bool BtnOKClick();

    const TTransformSetupRecord& Setup() const { return FSetup; }

    QTabWidget* PageControl() const { return FPageControl; }
    QLineEdit* EdOffset() const { return FEdOffset; }
    QLineEdit* EdRange() const { return FEdRange; }
    QLineEdit* EdMaxFreq() const { return FEdMaxFreq; }
    QLineEdit* EdFreqRes() const { return FEdFreqRes; }
    QLineEdit* EdWaveletSize() const { return FEdWaveletSize; }
    QLineEdit* EdNumDamping() const { return FEdNumDamping; }
    QLineEdit* EdParDamp() const { return FEdParDamp; }
    QLineEdit* EdScaleFactor() const { return FEdScaleFactor; }

    // The limits Execute sets.
    static constexpr uint32_t MinFreqHz = 1000;
    static constexpr uint32_t MaxFreqHz = 10000000;
    static constexpr uint32_t MinRange = 128;
    static constexpr uint32_t MaxRange = 1048576;

private:
    void FillControls();
    QLineEdit* NewEdit(uint32_t KeyFlags);

    TTransformSetupRecord FSetup;
    uint32_t FMinFreqHz = MinFreqHz, FMaxFreqHz = MaxFreqHz, FMinRange = MinRange, FMaxRange = MaxRange;
    QTabWidget* FPageControl = nullptr;
    QLineEdit* FEdOffset = nullptr;
    QLineEdit* FEdRange = nullptr;
    QLineEdit* FEdMaxFreq = nullptr;
    QLineEdit* FEdFreqRes = nullptr;
    QLineEdit* FEdWaveletSize = nullptr;
    QLineEdit* FEdNumDamping = nullptr;
    QLineEdit* FEdParDamp = nullptr;
    QLineEdit* FEdScaleFactor = nullptr;
    bool FFilling = false;
};
