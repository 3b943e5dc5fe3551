#pragma once
// "Show Curves": one check box per mode of each family, to show or hide its
// phase and group curves. The boxes lie in a scroll area: the window keeps
// within the available part of its screen, whatever the number of modes,
// with Close below the area.
#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QScrollArea;
class TDispersionData;

class TfmDispOnOff : public QDialog {
    Q_OBJECT
public:
    // Tag: the curve index; Checked: the box's new state.
    using TModeChange = std::function<void(int Tag, bool Checked)>;

    explicit TfmDispOnOff(QWidget* AOwner = nullptr);
    // One box per group curve of each family, checked as the curve is
    // visible; the handlers get the clicks. Shows the window modeless.
    void Show(const TDispersionData& Page, TModeChange OnAModeChange, TModeChange OnSModeChange);
    QGroupBox* GrpAModes() const { return FGrpAModes; }
    QGroupBox* GrpSModes() const { return FGrpSModes; }
    const std::vector<QCheckBox*>& ChkAModes() const { return FChkAModes; }
    const std::vector<QCheckBox*>& ChkSModes() const { return FChkSModes; }
    QScrollArea* ScrollArea() const { return FScroll; }
    QPushButton* BtnClose() const { return FBtnClose; }
    // Asked before the window closes; false keeps it open.
    std::function<bool()> OnCloseQuery;
    // After the window has closed.
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Sizes the scroll area and the window for the groups and the screen.
    void Arrange();
    QScrollArea* FScroll = nullptr;
    QWidget* FContent = nullptr;
    QGroupBox* FGrpAModes = nullptr;
    QGroupBox* FGrpSModes = nullptr;
    std::vector<QCheckBox*> FChkAModes, FChkSModes;
    QPushButton* FBtnClose = nullptr;
};
