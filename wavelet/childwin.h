#pragma once
// TMDIChild: the window of one transient-record file inside the main
// window. Its pages (wavelet pages, one per tab), the "Display Options"
// panel docked at the right edge, a tool bar whose buttons the main form
// binds to its actions, and a status bar with the file name, the number of
// sets and the sample rate.
#include <QMainWindow>
#include <QString>
#include <functional>

#include "diagram/fmprevw.h"
#include "diagram/unitntctrls.h"   // the buttons the main form binds

class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class TTabForm;
class TTargetInfo;
class TWvltChildPage;
class TfmWaveletOptions;
struct TWaveletActionRec;

extern QString SDeletePageQuestion;  // "Are you sure you want to delete current page?"
extern QString SErrorReading;        // "Error reading %1."

class TMDIChild : public QMainWindow {
    Q_OBJECT
public:
    // The tool bar's buttons, in their order on the bar (no action yet).
    struct TToolButtons {
        TToolButton* BtnFileOpen = nullptr;
        TToolButton* BtnFilePrint = nullptr;
        TToolButton* BtnEditSetup = nullptr;
        TToolButton* BtnEditOptions = nullptr;
        TToolButton* BtnEditTrafo = nullptr;
        TToolButton* BtnEditAutoTrafo = nullptr;
        TToolButton* BtnView2DTime = nullptr;
        TToolButton* BtnView2DFreq = nullptr;
        TToolButton* BtnView3D = nullptr;
        TToolButton* BtnLayout = nullptr;
        TToolButton* BtnFileExcel = nullptr;
        TToolButton* BtnFileText = nullptr;
        TToolButton* BtnHelpOverview = nullptr;
        TToolButton* BtnHelpAbout = nullptr;
    };

    // A window for AFileName without pages (the owner adds the first);
    // AActions (may be null) must outlive it.
    TMDIChild(QWidget* AOwner, const TWaveletActionRec* AActions, const QString& AFileName);
    ~TMDIChild() override;

    // The active tab's page; null without one.
    TWvltChildPage* ActivePage() const;
    // A new page for the file, captioned "Page <count + 1>", made active;
    // with ACopyOf a copy of that page (CopyLayout) before it shows.
    TWvltChildPage* AddPage(TWvltChildPage* ACopyOf = nullptr);
    // A copy of the active page's layout, diagrams and setup on a new page;
    // null without an active page.
    TWvltChildPage* DuplicatePage();
    // With more than one page: asks, and on Yes removes the active page.
    // Always true.
    bool RemovePage();
    bool CanPageDelete() const;
    // The page of 1-based Index; null outside.
    TWvltChildPage* GetPage(int Index) const;
    int PageCount() const;

    // The status bar from the active page, then OnUpdateMenu.
    void UpdateItems();
    void UpdateMainMenu();
    // Reads the curve file and, after the "Import dispersion curves"
    // dialog, overlays the curves on the active page's contour; an
    // unreadable file is reported and the curves shown stay.
    void Import_DispersionCurves(const QString& AFileName);
    // The print callback of the preview for all pages: pages within the
    // target's first to last print page, a new sheet between two of them.
    void PrintAll(PPrintPageRecord PrintPages, TTargetInfo* ATargetInfo);

    bool OptionsVisible() const;
    // True shows the panel only when the active page has a contour.
    void SetOptionsVisible(bool Value);

    const QString& FileName() const { return FFileName; }
    std::function<void()> OnUpdateMenu;
    // The popup menu of the page tabs (not owned); its opening is the
    // owner's to handle.
    void SetTabPopup(QMenu* APopup) { FTabPopup = APopup; }

    TfmWaveletOptions* fmTransformOptions() const { return fmWvOptions; }
    TTabForm* TabForm() const { return FTabForm; }
    TToolBar* ToolBar() const { return FToolBar; }
    const TToolButtons& Buttons() const { return FButtons; }
    QSplitter* Splitter() const { return FSplitter; }
    QLabel* StatusPanel(int Index) const { return FPanels[Index]; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void TabChanged();
    // The panel's width: its own, but at most a third of the window's, so
    // the plots keep the rest in a tiled or cascaded window.
    void FitOptionsWidth();
    void PanelClosed();

    QString FFileName;
    const TWaveletActionRec* FActions;
    TfmWaveletOptions* fmWvOptions = nullptr;
    TTabForm* FTabForm = nullptr;
    TToolBar* FToolBar = nullptr;
    TToolButtons FButtons;
    QSplitter* FSplitter = nullptr;
    QScrollArea* FOptionsArea = nullptr;
    QLabel* FPanels[3] = {};
    QMenu* FTabPopup = nullptr;
};
