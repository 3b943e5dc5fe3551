#pragma once
// TMainForm: the main window of the wavelet program. One document window
// (TMDIChild) per opened transient-record file in the MDI area, six menus
// over 35 actions, the recent-file list "TRA", the open dialogs of the
// transient-record and dispersion-curve files, printing through the
// preview, the exports of the active page, help, the support mail, and the
// window commands "help", "manual" and "runtransform" that other processes
// of the same user may send over the single-instance channel.
#include <QAction>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "wavelet/fmvmdi.h"
#include "wavelet/pgwavelet.h"

class QMenu;
class QMdiSubWindow;
class TMDIChild;
class TMRUList;
class TPreviewDialog;
class TTargetInfo;

// The window commands of the single-instance channel (tags).
enum TWaveletWindowCommand : int32_t { wcHelp = 1025, wcManual = 1026, wcRunTransform = 1027 };

class TMainForm : public TVMDIForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void ActiveFormChanged() override;
    // Checks the file; on success it heads the recent files (saved at once)
    // and gets a window of its own. False, after the check's message, for a
    // file that is missing or no transient-record file.
    bool OpenFile(const QString& FileName) override;
    // The resolution advice on a small screen, then the most recent file
    // (nothing when there is none).
    void ShowFirstForm() override;

    bool CreateChild(const QString& FileName);
    TMDIChild* GetActiveChild() const;
    TWvltChildPage* GetActivePage() const;
    int ChildCount() const;
    // Every action's enabled and checked state from the active child and
    // page.
    void UpdateActions();

    // The print callbacks of the preview.
    bool PrintActivePage(TPreviewDialog* Dialog, TTargetInfo& TargetInfo);
    void PrintAllPages(TPreviewDialog* Dialog, TTargetInfo& TargetInfo);
    // The commands behind the actions that do more than one call.
    void RunTransform();
    // The transform setup of the active page; with Autorun a confirmed
    // setup runs the transform at once.
    void EditSetup(bool Autorun);
    void RunAutoTransform();
    void FilePrint();
    void FilePrintAll();
    void ImportDispersionCurves();
    void OpenManual();
    // A window command of the single-instance channel; false for an
    // unknown one.
    bool WindowCommand(int32_t ACommand);

    // True below 1024 x 768.
    static bool ResolutionTooLow(const QSize& Screen);
    // The default places of the recent-file list: the getting-started
    // folder, the current folder and the one above it.
    static QStringList DefaultMRUMasks();

    // The file dialogs; tests replace them. Kind 7 transient-record files,
    // kind 6 dispersion curves; the chosen name, empty on Cancel.
    using TFileChooser = std::function<QString(int Kind, const QString& Folder, const QString& FileName)>;
    void SetFileChooser(TFileChooser AChooser) { FFileChooser = std::move(AChooser); }

    TMRUList* MRUList() const { return FMRUList; }
    QMenu* TabPopup() const { return FTabPopup; }
    QMenu* WindowMenu() const { return FWindowMenu; }
    const TWaveletActionRec& Actions() const { return FActions; }
    // All 35 actions in the order of the menus.
    std::vector<QAction*> AllActions() const;

    QAction* ActFileOpen = nullptr;
    QAction* ActFileExcel = nullptr;
    QAction* ActFileText = nullptr;
    QAction* ActFilePrint = nullptr;
    QAction* ActFilePrintAll = nullptr;
    QAction* ActFileExit = nullptr;
    QAction* ActEditSetup = nullptr;
    QAction* ActEditOptions = nullptr;
    QAction* ActEditTrafo = nullptr;
    QAction* ActEditAutoTrafo = nullptr;
    QAction* ActEditDispImport = nullptr;
    QAction* ActEditDispClear = nullptr;
    QAction* ActView2DTime = nullptr;
    QAction* ActView2DFreq = nullptr;
    QAction* ActView3D = nullptr;
    QAction* ActViewWTComment = nullptr;
    QAction* ActView2DTimeCmnt = nullptr;
    QAction* ActView2DFreqCmnt = nullptr;
    QAction* ActView3DComment = nullptr;
    QAction* ActPagesLayout = nullptr;
    QAction* ActPagesLegend = nullptr;
    QAction* ActPagesTabs = nullptr;
    QAction* ActPagesNew = nullptr;
    QAction* ActPagesDuplicate = nullptr;
    QAction* ActPagesDelete = nullptr;
    QAction* ActWindowCascade = nullptr;
    QAction* ActWindowTileHorz = nullptr;
    QAction* ActWindowTileVert = nullptr;
    QAction* ActWindowArrange = nullptr;
    QAction* ActWindowMinimize = nullptr;
    QAction* ActHelpOverview = nullptr;
    QAction* ActHelpWT = nullptr;
    QAction* ActHelpUpdate = nullptr;
    QAction* ActHelpContact = nullptr;
    QAction* ActHelpAbout = nullptr;
    // Ctrl+F4: closes the active file window; no menu item.
    QAction* ActWindowClose = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateActions();
    void CreateMenus();
    QString ChooseFile(int Kind, const QString& Folder, const QString& FileName);
    void Tile(bool Horizontal);
    // The windows one below the other, each moved by a title bar and as
    // large as the area leaves the last (at least three quarters of it).
    void Cascade();
    void ArrangeIcons();
    void MinimizeAll();
    void FillWindowMenu();
    bool AnyPageRunning() const;
    QString ChildTitle() const;

    TMRUList* FMRUList = nullptr;
    QMenu* FFileMenu = nullptr;
    QMenu* FWindowMenu = nullptr;
    QMenu* FTabPopup = nullptr;
    std::vector<QAction*> FWindowListItems;
    TWaveletActionRec FActions;
    TFileChooser FFileChooser;
    QString FTRAFolder, FTRAFileName;
    QString FVDCFolder;
};
