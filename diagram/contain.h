#pragma once
// The control container: a complex control that places its aligned children
// in bands (top, bottom, left, right, then the rest) and prints them by
// laying the bands out again on the print target from their extents, so
// headers, legends and comments keep their text size at every resolution.
// It also shows "tools" while it holds the focus; descendants own the tool
// bars and override ShowTools/HideTools.
#include <QList>
#include <QWidget>
#include <vector>

#include "diagram/compctrl.h"
#include "diagram/ctrlalign.h"

// Controls of one alignment in their band order: top by ascending top edge,
// bottom by descending bottom edge, left by ascending left edge, right by
// descending right edge; other alignments keep their order.
class TAlignList : public QList<QWidget*> {
public:
    explicit TAlignList(TAlign AAlign) : FAlign(AAlign) {}
    TAlign Alignment() const { return FAlign; }
    void Sort();

private:
    TAlign FAlign;
};

class TControlContainer : public TComplexControl {
    Q_OBJECT
public:
    explicit TControlContainer(QWidget* AOwner = nullptr);

    void EnableToolsOnEnter(bool Value);
    bool ToolsOnEnter() const { return FToolsOnEnter; }
    bool ToolsVisible() const { return FToolsVisible; }
    void SetToolsVisible(bool Value);
    virtual bool CanShowTools() { return true; }
    virtual bool CanHideTools() { return true; }
    virtual void ShowTools() { FToolsVisible = true; }
    virtual void HideTools() { FToolsVisible = false; }

    // Places the aligned children in the client area now (it also runs on
    // every resize and whenever a child asks to be placed again).
    void AlignControls();
    // Suspends placement; nested calls count, the last EnableAlign places.
    void DisableAlign() { ++FAlignDisabled; }
    void EnableAlign();
    bool AlignDisabled() const { return FAlignDisabled > 0; }

protected:
    void DoPrint(const QRect& AOutRect) override;
    void DoEnter() override;
    void DoExit() override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void PostTools(bool Visible);
    void RequestAlign();

    bool FToolsOnEnter = false;
    bool FToolsVisible = false;
    int FAlignDisabled = 0;
    bool FAlignPending = false;
    bool FAligning = false;
};
