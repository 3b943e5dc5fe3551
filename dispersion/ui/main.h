#pragma once
// TMainForm: the dispersion program's window. A printable page with the
// phase velocity diagram above the group velocity diagram; the computation
// of the curves with live drawing of the roots, curve files, printing, image
// and spreadsheet export, recent files and the window's place.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "base/grstyles.h"
#include "dsp/platewave.h"

class QAction;
class QMenu;
class QTimer;
class TArranger;
class TSingleCorr;
class TCombiDiagram2D;
class TDiagramContainer;
class TDispersionRun;
class TfmDispersionStatus;
class TfmDispOnOff;
class TMRUList;
class TPgDispersion;
struct TDispRunEvent;

// The colour of mode Index of a family (-1 A, 1 S) in both diagrams and
// legends, and of the roots of velocity region 1..3 while a run draws them.
TColor ModeColor(int32_t Mode, int32_t Index);
TColor RegionColor(int32_t Region);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* AParent = nullptr);
    ~TMainForm() override;

    void UpdateMenus();
    void SetDiagramRanges();
    void ResetDiagrams();
    // FromRun: at the end of a run, whose planes hold the final curves of
    // both families (the first family's kept aside), the planes are put in
    // order and nothing is stored again.
    void RedrawAllCurves(bool FromRun = false);
    // Asks "Save changes?" first when computed curves were not saved.
    bool OpenFile(const QString& AFileName);
    bool SaveFile(const QString& AFileName);
    // Under the document's name; an untitled document asks for one (SaveAs).
    bool Save();
    // The name the save dialog proposes: the document's file, else "<material>
    // <thickness> mm.tdc" in the folder of the last file.
    QString ProposedSaveName() const;
    // The page legend's editor; an accepted edit of curves is a change.
    bool EditLegend();
    // The save dialog (OnChooseSaveName in its place when set), then SaveFile.
    bool SaveAs();
    // Unsaved computed curves: "Save changes?"; true when the caller may go
    // on (saved, or not to be saved), false on Cancel or a failed save.
    bool QuerySaveChanges();
    bool Modified() const { return FModified; }
    // Marks unsaved changes, also in the title bar.
    void SetModified(bool Value);
    // The computation: the setup dialog, then the run in the background;
    // false when the dialog was cancelled.
    bool Calculate();
    // The upper frequency limit of both diagrams, clamped to 0.1 .. 10
    // times the setup's maximum (MHz).
    void SetMaxFrequency(float Value);
    void ScaleFrequency();
    void ExportToExcel();
    void PrintPage();
    // The name proposed for page images: the curve file's path without its
    // extension, else the material's name.
    QString PageImageName() const;
    void ShowHideCurves();
    void FindGroupVelocity();

    TPgDispersion* Page() const { return FPage; }
    TCombiDiagram2D* DiagPhase() const { return FDiagPhase; }
    TCombiDiagram2D* DiagGroup() const { return FDiagGroup; }
    TDiagramContainer* CntPhase() const { return FCntPhase; }
    TDiagramContainer* CntGroup() const { return FCntGroup; }
    TDispersionRun* Run() const { return FRun; }
    TfmDispersionStatus* StatusWindow() const;
    TfmDispOnOff* ShowCurvesWindow() const;
    bool Running() const { return FRunning; }
    float MaxFreq() const { return FMaxFreq; }
    TMRUList* MRUList() const { return FMRUList; }
    // Called after a run has ended and the curves are drawn (tests, scripts).
    std::function<void(bool Cancelled)> OnRunFinished;
    // Replaces the save dialog (tests): the chosen name, empty for Cancel.
    std::function<QString()> OnChooseSaveName;

    QAction* ActFileOpen = nullptr;
    QAction* ActFileSave = nullptr;
    QAction* ActFileSaveAs = nullptr;
    QAction* ActEditExcel = nullptr;
    QAction* ActFilePrint = nullptr;
    QAction* ActFileExit = nullptr;
    QAction* ActEditCalc = nullptr;
    QAction* ActEditCurves = nullptr;
    QAction* ActScaleFreq = nullptr;
    QAction* ActEditLegend = nullptr;
    QAction* ActHelpOverview = nullptr;
    QAction* ActHelpAbout = nullptr;
    QAction* MitFindVel = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void CreateActions();
    // "<product> <version> - <file name or Untitled>[*]"
    void UpdateTitle();
    // The document's name as the title and "Save changes?" show it: the
    // curve file's name, or "Untitled".
    QString DocumentName() const;
    void CreateContainers();
    // The phase diagram's frequency axis: full when it is shown alone.
    void PhaseAxisForZoom(bool Alone);
    void RunEvent(const TDispRunEvent& E);
    // The repaint of a running computation (the cadence, a stage's end).
    void RepaintRun();
    void RunFinished(bool Cancelled);
    void FinishPendingRun();
    // The user confirmed the cancel of the run: it stops, or, when it had
    // ended meanwhile (its end waiting for the answer), its curves are kept
    // and the user is told so once its end is taken.
    void CancelConfirmed();
    // A question of this window or one standing on the status window is open.
    bool QuestionOpen() const;
    void CloseShowCurves();
    void ModeCheckClick(bool Symmetric, int Tag, bool Checked);
    struct TCurveDraw {
        const TPointXYList* Curve;
        QString Name;
        TColor Color;
        int32_t Mode = 0;   // the family (-1 A, 1 S) and the curve's index in it
        int32_t Index = 0;
    };
    // One plane per curve as a line in its colour, legend entries as given.
    void StoreCurves(TCombiDiagram2D* Diagram, TDiagramContainer* Container, const std::vector<TCurveDraw>& Curves,
                     double Scale);
    // The curves of a running family (evPhaseModes, evGroupModes; velocities
    // of the normalised run), one plane and legend entry each as StoreCurves
    // makes them, stored curve by curve while the run's slice lasts: false
    // when curves are left for the next slice. The diagram is repainted once
    // all are stored (the phase curves also set the group diagram's planes).
    bool DrawRunModes(const TDispRunEvent& E);
    // Planes that go: deleted a few at a time at the next turns of the event
    // loop (each closes the files of its store).
    void RetirePlanes(std::vector<std::unique_ptr<TSingleCorr>> Planes);
    void DeleteRetiredPlanes();
    // Curve Index of the Count curves of a running family: its plane takes
    // the new points alone (the planes and legend entries of all Count made
    // first when they are not there), and only they are painted into the
    // diagram's picture.
    void DrawModeCurve(TCombiDiagram2D* Diagram, TDiagramContainer* Container, int32_t Mode, int32_t Index,
                       int32_t Count, const TPointXYList& Curve);
    QString FileDialogFolder() const;

    TPgDispersion* FPage = nullptr;
    TArranger* FArranger = nullptr;
    TDiagramContainer* FCntPhase = nullptr;
    TDiagramContainer* FCntGroup = nullptr;
    TCombiDiagram2D* FDiagPhase = nullptr;
    TCombiDiagram2D* FDiagGroup = nullptr;
    TDispersionRun* FRun = nullptr;
    QPointer<TfmDispersionStatus> FfmStatus;
    QPointer<TfmDispOnOff> FfmDispOnOff;
    TMRUList* FMRUList = nullptr;
    QMenu* FFileMenu = nullptr;
    QString FSaveName;
    bool FRunning = false;
    bool FActivated = false;
    bool FInOnOff = false;
    bool FClosing = false;
    bool FAsking = false;
    bool FModified = false;
    bool FFinishPending = false;
    bool FPendingCancelled = false;
    // A cancel was confirmed after the run had ended by itself.
    bool FCancelTooLate = false;
    float FMaxFreq = 10;
    float FUserMaxFreq = 0;  // the upper frequency the user scaled to; 0: none
    int32_t FRunMode = 0;
    int32_t FRunStep = 0;
    // A running family's curve was replaced since the last repaint.
    bool FCurvesReplaced = false;
    // The planes of the run's first family (phase, group), kept aside while
    // the second one is drawn; FKeptMode is that family (0: none).
    std::vector<std::unique_ptr<TSingleCorr>> FKeptPhase, FKeptGroup;
    int32_t FKeptMode = 0;
    // The family's curves DrawRunModes is storing and the next one to store.
    const TPointXYListList* FModesDrawn = nullptr;
    int32_t FModesNext = 0;
    std::vector<std::unique_ptr<TSingleCorr>> FRetired;
    QTimer* FRetireTimer = nullptr;
    // The planes of the run for Curves, in their order (false when they do
    // not match the curves).
    bool PlaceRunPlanes(TCombiDiagram2D* Diagram, std::vector<std::unique_ptr<TSingleCorr>>& Kept,
                        const std::vector<TCurveDraw>& Curves);
};
