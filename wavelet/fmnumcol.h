#pragma once
// "Color Warning": advice shown before a transform when the display has
// fewer colours than the contour needs. Ticking "Do not show this warning
// anymore." silences it until the program ends (never stored).
#include <cstdint>

#include "base/ui/fmdialog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

class TfmNumColors : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmNumColors(QWidget* AOwner = nullptr);

    // Shows the two counts and runs the dialog; a ticked box sets the
    // program-wide no-warning flag. Always true.
    bool Execute(int32_t NumColors, int32_t MinColors);

    QLabel* Label1() const { return FLabel1; }
    QPlainTextEdit* Memo1() const { return FMemo1; }
    QCheckBox* ChkNoWarning() const { return FChkNoWarning; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* FLabel1;
    QPlainTextEdit* FMemo1;
    QCheckBox* FChkNoWarning;
};

// The colour count of the display against MinColors: true when it has at
// least that many. Otherwise false and, unless the warning was silenced in
// this run, the warning with both counts.
bool CheckColorDepth(const QPaintDevice* DC, int64_t MinColors);
bool CheckColorDepth(int64_t DeviceColors, int64_t MinColors);

// The program-wide no-warning flag (false at start).
bool ColorWarningSilenced();
void SetColorWarningSilenced(bool Value);
