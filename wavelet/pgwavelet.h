#pragma once
// The wavelet page: one printable page of a file's window. Its arranger
// holds the waveform of the current set with a time marker and the wavelet
// contour, and on demand the time projection, the frequency projection and
// the 3-D view. The page keeps the transform setup (nine values of the
// program's settings), runs the transform of the current set with a wait
// window, time left and Cancel, keeps markers, projections and the 3-D view
// in step, chooses the arrangement of its diagrams from a table of arrange
// codes by their number, and exports the coefficients as a workbook or text.
//
// With a 3-D view the projections and the 3-D surface are refreshed 500 ms
// after the last change (so dragging a marker or changing options does not
// rebuild the surface at every step); without one at once. The delay timer
// is stopped while a transform runs and a change reported meanwhile is
// ignored; the 3-D refresh has a wait window and time-left estimate of its
// own, never the running transform's. An automatic run (the wizard)
// refreshes projections and 3-D view before RunTransformation returns, so
// the image taken next shows them.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "diagram/pgpage.h"
#include "dsp/fmwavelet.h"
#include "wavelet/fmwave3d.h"

class QAction;
class QTimer;
class TArranger;
class TCntnTRWithTimeMarker;
class TCntnWTProjFreq2D;
class TCntnWTProjTime2D;
class TCntnWavelet;
class TDiagramContainer;
class TTRDiagramContainer;
class TTimeLeft;
class TWave3DContainer;
class TfmWait;
class TViewScales;

// The main form's actions that pages put into the popup menus of their
// containers (the main form owns them; pages keep a pointer to the record).
// A null entry is left out of the menus.
struct TWaveletActionRec {
    QAction* ActHelpWT = nullptr;
    QAction* ActViewWTComment = nullptr;
    QAction* ActView2DTimeCmnt = nullptr;
    QAction* ActView2DFreqCmnt = nullptr;
    QAction* ActView3DComment = nullptr;  // in the 3-D view's menu
    QAction* ActEditSetup = nullptr;
    QAction* ActEditOptions = nullptr;
};

class TWvltChildPage : public TBasicPage {
    Q_OBJECT
public:
    // Points of a table above which the 3-D refresh asks first.
    static constexpr int64_t Max3DPointsWithoutWarning = 500000;
    // The delay of the projection and 3-D refresh with a 3-D view, ms.
    static constexpr int RefreshDelayMS = 500;

    // Waveform and contour only, layout of two, the setup from the settings.
    // AActions may be null (no action items in the menus); it must outlive
    // the page.
    explicit TWvltChildPage(QWidget* AOwner, const TWaveletActionRec* AActions);
    ~TWvltChildPage() override;

    // The nine values of the program's settings key ("Samples", "Offset",
    // "MaxFreqHz", "WT_FreqResHz", "WT_SizeSamples", "ScaleFactor",
    // "Transform", "CW_NumDamp", "CW_DampPar"), each read with the present
    // value as default.
    void LoadSettings();
    void SaveSettings();

    // The waveform container's file; the diagrams are cleared and the text
    // export proposes the file name with ".txt".
    QString FileName() const;
    // The name proposed for the page's images: the data file's path without
    // its extension, "_" and the set number ("burst_0000003"); empty
    // without a file.
    QString ImageName() const;
    void SetFileName(const QString& AFileName);
    int32_t SetsOnFile() const;
    int32_t SampleRate() const;
    bool Running() const { return FRunning; }
    // The contour's image is valid.
    bool TransformValid() const;
    TTRDiagramContainer* TRContainer() const;
    TCntnTRWithTimeMarker* TRWaveContainer() const { return FCntnTRWave; }
    TCntnWavelet* CntnWavelet() const { return FCntnWavelet; }
    TCntnWTProjTime2D* CntnProjTime() const { return FCntnProjTime; }
    TCntnWTProjFreq2D* CntnProjFreq() const { return FCntnProjFreq; }
    TWave3DContainer* CntnWave3D() const { return FCntnWave3D; }
    TArranger* MainArranger() const { return FMainArranger; }
    const TWaveletActionRec* Actions() const { return FActions; }

    // The user's setup of the page. A run never changes it: the limits of
    // a set (a window cut short by its end, frequencies up to half its
    // sample rate) shape that run alone, and the contour's header names
    // them.
    const TTransformSetupRecord& Setup() const { return FSetup; }
    // The setup the contour's table was computed with (the page's setup
    // before the first run): what the views show.
    const TTransformSetupRecord& ShownSetup() const;
    void SetSetup(const TTransformSetupRecord& ASetup) { FSetup = ASetup; }

    // Whether the view exists; the setters create it (with ForceUpdate) or
    // free it.
    bool Visual2DTime() const { return FCntnProjTime != nullptr; }
    bool Visual2DFreq() const { return FCntnProjFreq != nullptr; }
    bool Visual3D() const { return FCntnWave3D != nullptr; }
    void SetVisual2DTime(bool Value);
    void SetVisual2DFreq(bool Value);
    void SetVisual3D(bool Value);

    // Toggle a view: an existing one is freed, a missing one created. With
    // ForceUpdate the layout of the new diagram count is applied (and the
    // 3-D view refreshed).
    void CreateVisual2DTime(bool ForceUpdate);
    void CreateVisual2DFreq(bool ForceUpdate);
    void CreateVisual3D(bool ForceUpdate);

    // The arrange code of index AIndex (kept within the list of the present
    // count) when it differs from the one in use; the clients are kept.
    void SetLayout(int AIndex);
    int LayoutIndex() const { return FLayoutIndex; }
    int LayoutGroup() const { return FLayoutGroup; }
    const QStringList& LayoutList() const { return FLayoutList; }
    // The arrange codes for a number of diagrams (2 to 5; empty otherwise).
    static QStringList LayoutCodes(int DiagramCount);

    // Curves and image of the contour go; projections set up again, 3-D
    // refreshed.
    void ClearDiagrams();
    // "Transform Setup" on the page's setup; on OK the settings are saved,
    // and with AAutorun the transform runs and the waveform shows its
    // window.
    void SetupTransform(bool AAutorun);

    // Transforms the window of the current set: start = pretrigger +
    // Offset within the set, n = min(Range, samples left); the run's setup
    // (ShownSetup) holds that window, the page's Setup stays the user's. A
    // window of fewer than TfmWaveletSetup::MinRange samples, or a set
    // sampled too slowly for the frequency step, raises
    // ESetNotTransformable (the contour cleared). Without AIsAutoMode a wait window shows the
    // progress, the time left and Cancel. False only when the transform
    // was cancelled (its Cancel, or the progress handler of an automatic
    // run): the user's own run shows what was computed, under a header
    // that says it was cancelled; an automatic run clears the contour. An
    // automatic run keeps the 3-D view's orientation. A file that cannot be opened
    // computes nothing (AStartSample = the waveform's view offset, result
    // true). A failing set-header or sample read raises Exception
    // ("Read Set Header Error in file %1." / "Read Data Error in file %1.")
    // after the clean-up: not running, no wait window, cursor restored.
    // The memory the run would take is asked about (or refused) before
    // anything changes: a run refused for it leaves the views, the contour
    // and its title as they were (result true, TransformRefused).
    bool RunTransformation(bool AIsAutoMode, int32_t& AStartSample);
    // The last run was refused for the memory it would take.
    bool TransformRefused() const { return FRefused; }
    // A change of the contour or its options: with a 3-D view (and a sender
    // other than the delay timer) the refresh is put off by 500 ms from
    // now; otherwise projections and 3-D view are refreshed at once.
    // Ignored while a transform runs.
    void WaveletChanged(QObject* Sender);
    // The page's progress handler of the contour's transform (the wizard
    // puts its own in place while it runs).
    void TransformProgress(int32_t Progress, bool& Cancel);

    // Another page's diagrams, setup, set, waveform view, contour, markers,
    // 3-D orientation and layout (null: nothing).
    void CopyLayout(TWvltChildPage* ASource);

    // Where the user is on the page: the set, the waveform's view, the
    // analysis window, whether a transform is shown, the markers and the
    // 3-D view's orientation. ReturnTo goes back there after something (the wizard)
    // walked the sets: the set again, and its transform run again when
    // one was shown (else the views cleared).
    struct TPlace {
        int32_t SetNo = 0;
        int32_t ViewOffset = 0;
        int32_t ViewRange = 0;
        bool TransformValid = false;
        TTransformSetupRecord Setup;
        bool Has3D = false;
        TWave3DView View3D;
        // the frequency marker, the contour's and the waveform's time marker
        double Markers[3] = {};
    };
    TPlace Place() const;
    void ReturnTo(const TPlace& APlace);

    // Sheet (and workbook) "<long transform name> <file name without
    // folder and extension> set <n>", e.g. "Wavelet burst set 7", through
    // the contour.
    bool Export_to_Excel();
    // Separator choice ("Semicolon ( ; )" or "Tab", kept for the run of the
    // program), then the save dialog; the result box names the file. False
    // on Cancel in either dialog or when writing failed.
    bool Export_to_Text();
    // The text export into FileName, after the dialogs: a message tells
    // how it went; false when it failed or was cancelled.
    bool ExportTextTo(const QString& FileName, QChar Separator);
    // The separator chosen last (0 semicolon, 1 tab), for the whole run.
    static int TextSeparatorIndex();
    static void SetTextSeparatorIndex(int Index);
    QString TextFileName() const { return FTextFileName; }

    bool CanEditWTComment() const { return FCntnWavelet != nullptr; }
    bool CanEdit2DTimeCmnt() const { return FCntnProjTime != nullptr; }
    bool CanEdit2DFreqCmnt() const { return FCntnProjFreq != nullptr; }
    bool CanEdit3DComment() const { return FCntnWave3D != nullptr; }
    // "Diagram Comment" for the container; true when confirmed.
    bool EditWTComment();
    bool Edit2DTimeCmnt();
    bool Edit2DFreqCmnt();
    bool Edit3DComment();
    // "Page Layouts" on the present count, index and list; on OK that
    // layout.
    bool EditPageLayout();

    // The delay timer and the wait window of a running transform (null
    // otherwise), for the callers that watch a run.
    QTimer* DelayTimer() const { return F3dTimerDelay; }
    TfmWait* WaitWindow() const { return FFmWait.get(); }
    // How often projections and 3-D view were refreshed.
    int ViewRefreshCount() const { return FViewRefreshCount; }
    // Whether the 3-D refresh still asks above 500,000 points.
    bool Show3dWarn() const { return FShow3dWarn; }

signals:
    // The waveform went to another set; the views were cleared.
    void SetChanged();

private:
    // A set change of the waveform: the views are cleared, and the view
    // keeps its times (KeepViewTimes).
    void WaveSetChanged();
    // The waveform shows samples AOffset .. AOffset + ARange - 1 (of the
    // set shown now: FViewPreTrigger is its pretrigger).
    void SetWaveView(int32_t AOffset, int32_t ARange);
    // The waveform's view is kept in samples; after a set or file with
    // another pretrigger it is moved by the difference, so it shows the same
    // times from the trigger (those a transform's Offset takes) and not the
    // same samples. A view of the whole set stays whole.
    void KeepViewTimes();
    void FreqStep();
    void TimeStep(QObject* Sender);
    // Projections set up again and the 3-D view refreshed.
    void RefreshViews();
    void Refresh3D();
    void ApplyLayout(int AIndex);
    void AddMenuActions(TDiagramContainer* AContainer, std::initializer_list<QAction*> AItems);
    void ProjTimeRemoved();
    void ProjFreqRemoved();
    void Wave3DRemoved();
    bool EditComment(TDiagramContainer* AContainer);

    TTransformSetupRecord FSetup;
    TArranger* FMainArranger = nullptr;
    TCntnTRWithTimeMarker* FCntnTRWave = nullptr;
    // Null when absent; nulled also when the container goes by other means.
    TCntnWTProjTime2D* FCntnProjTime = nullptr;
    TCntnWTProjFreq2D* FCntnProjFreq = nullptr;
    TCntnWavelet* FCntnWavelet = nullptr;
    TWave3DContainer* FCntnWave3D = nullptr;
    // the waveform's scales, hidden for a file without sets
    std::unique_ptr<TViewScales> FWaveScales;
    std::unique_ptr<TfmWait> FFmWait;
    std::unique_ptr<TTimeLeft> FTimeLeft;
    QTimer* F3dTimerDelay = nullptr;
    bool FRunning = false;
    bool FRefused = false;
    bool FIsNewData = false;
    // The new data came from an automatic run: the 3-D view keeps its
    // orientation.
    bool FNewDataKeepsView = false;
    bool FSetChangedWhileRunning = false;
    // the pretrigger of the set that the waveform's view offset counts in
    int32_t FViewPreTrigger = 0;
    bool FShow3dWarn = true;
    bool F3DBuilding = false;  // Refresh3D is building the 3-D surface
    QStringList FLayoutList;
    int FLayoutGroup = 0;
    int FLayoutIndex = -1;
    QString FTextFileName;
    bool FDiagChanging = false;
    const TWaveletActionRec* FActions = nullptr;
    int FViewRefreshCount = 0;
};

// The texts of the page.
extern QString SWvFooter;              // "%1 transform calculated by %2."
extern QString SWvWaitCaption;         // "Please wait"
extern QString SWvInProgress;          // "%1 transformation in progress..."
extern QString SWvPercent;             // "%1 percent completed."
extern QString SWvRendering3D;         // "Rendering 3D graphics..."
// The stages of the 3-D view's surface in its wait window, each with a
// progress of its own.
extern QString SWv3DBuilding;          // "Building the surface..."
extern QString SWv3DArranging;         // "Arranging the surface for drawing..."
extern QString SWv3DHandingOver;       // "Handing the surface to the graphics driver..."
extern QString SWv3DDrawing;           // "Drawing the surface..."
extern QString SWvReadSetHeaderError;  // "Read Set Header Error in file %1."
extern QString SWvReadDataError;       // "Read Data Error in file %1."
extern QString SWvManyPoints;          // "The number of data points is extremely high (%1)\n..."
extern QString SWvAlwaysRender3D;      // "Always render 3D diagram"
extern QString SWvGLError;             // "An Error occurred when launching OpenGL interface.\n..."
extern QString SWvExportText;          // "Export to text file"
extern QString SWvWritingText;         // "Writing "<file>"..."
extern QString SWvSeparatorPrompt;     // "Please define column separator character"
extern QString SWvSelectTarget;        // "Select target filename"
extern QString SWvCreated;             // "%1 successfully created."
extern QString SWvCreateError;         // "Error creating %1"
extern QString SWvNoSets;              // "The file %1 holds no sets."
extern QString SWvWindowTooShort;      // "Set %1 is not transformed: its window holds %2, ... %3 samples. %4"
extern QString SWvTakeInPretrigger;    // "A negative Offset takes in the pretrigger (%1 in this set)."
extern QString SWvNoPretrigger;        // "A negative Offset takes in the pretrigger, but this set has none."
extern QString SWvRateTooLow;          // "Set %1 is not transformed: sampled at %2, it holds no frequency above %3, ..."
extern QString SWvNoteShortSet;        // "%1 of %2 samples (the set ends)"
extern QString SWvNoteNyquist;         // "up to %1 (half the sample rate)"

// The refusal of set SetNo whose window holds Samples samples, fewer than
// a transform needs; it says what a negative Offset would take in: the
// set's PreTrigger samples.
QString WindowTooShortText(int32_t SetNo, int32_t Samples, int32_t PreTrigger);

// The run of a set with the user's setup: the window cut out of the set
// (Start, its first sample; the setup's Offset and Range those of the
// window), the frequencies up to half the set's sample rate, and the notes
// the contour's header gives those limits. Refused says why the set's own
// limits keep it from a transform (a window of fewer than
// TfmWaveletSetup::MinRange samples, a half sample rate below the
// frequency step; empty when they do not): the text of the
// ESetNotTransformable a run raises.
struct TSetRun {
    TTransformSetupRecord Setup;
    int32_t Start = 0;
    QStringList Notes;
    QString Refused;
};
// The run of set ASetNo of AFile, whose header has been read.
class TTRBasicFile;
TSetRun SetRunOf(const TTransformSetupRecord& ASetup, const TTRBasicFile& AFile, int32_t ASetNo);
