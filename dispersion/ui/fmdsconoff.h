#pragma once
// The "Show Curves" window: one check box per group-velocity curve of the A
// and of the S modes ("A0", "A1", ..., "S0", ...), checked while the curve
// is visible. Modeless and on top; the handlers given to Show receive the
// clicked box, whose "Tag" property is the curve's index.
#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TDispersionCurves;

using TModeToggleEvent = std::function<void(QCheckBox* Sender)>;

class TfmDispOnOff : public QDialog {
    Q_OBJECT
public:
    explicit TfmDispOnOff(QWidget* AOwner = nullptr);

    // Rebuilds the check boxes from the curves' group lists, hands them the
    // two handlers and shows the window.
    void Show(const TDispersionCurves& Curves, TModeToggleEvent OnAModeChange, TModeToggleEvent OnSModeChange);
    // The index of a mode's box (its "Tag" property); -1 for none.
    static int ModeTag(const QObject* Box);

    QGroupBox* GrpAModes() const { return FGrpAModes; }
    QGroupBox* GrpSModes() const { return FGrpSModes; }
    const std::vector<QCheckBox*>& ChkAModes() const { return FChkAModes; }
    const std::vector<QCheckBox*>& ChkSModes() const { return FChkSModes; }
    QPushButton* BtnClose() const { return FBtnClose; }
    // x designed at 96 pixels per inch, scaled to the window's resolution.
    int S(int x) const;

private:
    QGroupBox* FGrpAModes;
    QGroupBox* FGrpSModes;
    QPushButton* FBtnClose;
    std::vector<QCheckBox*> FChkAModes, FChkSModes;
};
