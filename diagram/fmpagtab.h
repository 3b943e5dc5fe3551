#pragma once
// The "Page Tab Settings" dialog: renames the pages of a tab form and puts
// them into a new order. The dialog works on its own copy of the list; the
// tab form changes only on OK.
#include <QString>
#include <utility>
#include <vector>

#include "base/ui/fmdialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class TTabForm;

extern QString SPageTabsCaption;  // "Page Tab Settings"
extern QString SPageTabsGroup;    // "Edit tab name and order:"
extern QString SPageTabsInfo;     // the explanation above the group

class TfmPageTabs : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmPageTabs(QWidget* AOwner = nullptr);

    // Runs the dialog on ATabForm; true on OK.
    static bool cExecute(TTabForm* ATabForm);
    bool Execute(TTabForm* ATabForm);

    QLineEdit* EdTabName() const { return FEdTabName; }
    QListWidget* LbTabs() const { return FLbTabs; }
    QToolButton* BtnUp() const { return FBtnUp; }
    QToolButton* BtnDown() const { return FBtnDown; }

    // The list click: the edit shows the selected name, the move buttons
    // follow the selection.
    void SelectionChanged();
    // The selected entry takes the edit's text.
    void TakeEdit();
    // Exchanges the selected entry with the one above (-1) or below (+1).
    void Move(int Delta);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void FillList(int Selected);
    std::vector<std::pair<QString, QWidget*>> FList;
    QLabel* FLbInfo;
    QGroupBox* FGroup;
    QLineEdit* FEdTabName;
    QListWidget* FLbTabs;
    QToolButton* FBtnUp;
    QToolButton* FBtnDown;
    bool FFilling = false;
};
