#pragma once
// The one window of the wave-import program: choose text or FAMOS files,
// check what the first holds, set scaling, range and trigger, and write one
// ".tradb" per file through TImportJob. The import runs on a thread of its
// own: the form stays live, shows the progress of reading (then a busy bar
// while the database is written) and turns its create button into Cancel.
// The results of the last batch (file, outcome, notes and reason) stay in
// a list below the file information, every text wrapped whole.
// The result window reads the written file on a thread of its own: the
// import never waits for it, and the window never freezes for a large set.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "tralux/core/importjob.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TTRBasicFile;
class QSplitter;
class QTableWidget;
class QTreeWidget;
class TBtnHelp;
class TBtnInfo;
class TGroupButton;
class TMRUList;
class TPanelStatus;
class TfmWaveForm;
class TWorkerFeedback;

class TMainForm : public QWidget, private TImportFeedback {
    Q_OBJECT
public:
    // The open dialog: the chosen files (empty on cancel) and the filter
    // index (1 text, 2 FAMOS); in: the initial folder, file and filter.
    struct TFileChoice {
        QString InitialDir;
        QString FileName;
        int FilterIndex = 1;
        QStringList Files;
    };
    using TFileChooser = std::function<bool(QWidget* AParent, TFileChoice& AChoice)>;
    // Shows set 1 of a written file (the result window).
    using TResultViewer = std::function<void(const QString& AFileName)>;

    static constexpr const char* OpenFilter =
        "Text file with header (*.txt);;FAMOS / DASA Standard format (*.dat *.dsf)";
    // The open dialog: every name typed or chosen, whatever its filter.
    static bool RunOpenDialog(QWidget* AParent, TFileChoice& AChoice);
    // The names in the file-name field of the open dialog ("a.txt" or
    // "\"a.txt\" \"b.dat\""), relative ones in AFolder; a name without an
    // extension that is no file takes ".dat" when that is one.
    static QStringList TypedFileNames(const QString& AText, const QString& AFolder);

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The outputs that files of a batch share: each group of inputs (in
    // their order) that would write the same file, whatever names lead to
    // it (a link to its folder); a file refused for what it is (empty,
    // missing) is in none.
    static std::vector<QStringList> SharedOutputs(const QStringList& AFiles);

    // Tests: replaces the open dialog and the result window.
    void SetFileChooser(TFileChooser AChooser) { FFileChooser = std::move(AChooser); }
    void SetResultViewer(TResultViewer AViewer) { FResultViewer = std::move(AViewer); }
    // The result window while it is open (the default viewer's).
    TfmWaveForm* WaveForm() const;
    // The default viewer: reads the file on a thread of its own, then shows
    // it in the result window (a file asked for meanwhile is read next, the
    // one before dropped); PreviewShown follows.
    void StartPreview(const QString& AFileName);
    // The default viewer is reading a file to show (on a thread of its
    // own); PreviewShown follows when the window shows it.
    bool PreviewLoading() const { return FPreviewThread.joinable(); }
    // The status line in its frame: it scrolls a long text, never grows
    // the window beyond a few lines.
    QScrollArea* StatusArea() const { return FStatusArea; }
    // The controls above the row of buttons: they scroll where the screen is
    // smaller than they are (the smallest screen at a large scale), so the
    // window keeps to its screen and its buttons stay in view.
    QScrollArea* ControlsArea() const { return FContentArea; }
    // The row of buttons on the screen, across the window's frame: no
    // other window of the program is put over it.
    QRect ButtonRow() const;

    void BtnBrowseBtnClick();
    // Starts the import of the chosen files, or cancels the one running.
    void BtnStartClick();
    void UpdateMainControls();
    bool Importing() const { return FImporting; }
    // Stops the running import: the file being read or written is not
    // completed, and no later file of the batch is read. A file being
    // renamed into place completes, and the batch stops after it. Refused
    // once the batch's last file is in place or ended (the button is then
    // "Create TRA-file", disabled until the import has ended).
    void CancelImport();
    // Called on the import thread with every status it reports, once the
    // status is queued to the form (tests follow the import's stages with
    // it). Returns the observer it replaces.
    using TWorkerStatusObserver = std::function<void(const QString&)>;
    static TWorkerStatusObserver SetWorkerStatusObserver(TWorkerStatusObserver AObserver);
    // From the import thread: the rename of a new file begins (false when
    // the import was cancelled before) and ends; a cancel between the two
    // stops the batch once the file is in place. BatchEnding: nothing is
    // left to cancel.
    bool BeginReplace();
    void ReplaceEnded();
    void BatchEnding();

    const QString& FileName() const { return FFileName; }
    bool FileValid() const { return FFileValid; }
    const TImportSettings& Settings() const { return FSettings; }
    TGroupButton* BrowseButton() const { return FBtnBrowse; }
    QTreeWidget* FileList() const { return FLvFileInfo; }
    QLineEdit* EdScale() const { return FEdScale; }
    QLineEdit* EdScale10() const { return FEdScale10; }
    QLineEdit* EdThreshold() const { return FEdThreshold; }
    QLineEdit* EdPretrigger() const { return FEdPretrigger; }
    QComboBox* CobRange() const { return FCobRange; }
    QCheckBox* ChkThreshold() const { return FChkThreshold; }
    QPushButton* BtnStart() const { return FBtnStart; }
    TPanelStatus* StatusPanel() const { return FPnStatus; }
    QProgressBar* ProgressBar() const { return FProgress; }
    // The results of the last batch: "File", "Result", "Notes" (the notes,
    // or the reason a file was not completed), one row per file.
    QTableWidget* ResultList() const { return FResults; }

signals:
    // An import ended (completed, failed or cancelled).
    void ImportFinished();
    // The default viewer shows the file it read.
    void PreviewShown();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void BuildControls();
    // The room the screen gives the controls' area (their least size
    // within it).
    QSize ContentRoom() const;
    // The window's first size and place.
    void PlaceOnScreen();
    void EdExit(QLineEdit* AEdit);
    // AReason: the file is read without a box, and why it cannot be
    // imported is put there.
    bool ChooseImportReader(const QString& AFileName, QString* AReason = nullptr);
    bool LoadFile(const QString& AFileName, QString* AReason = nullptr);
    void FillList(const TFileListRows& ARows);
    void FitLastColumn();
    void SetStatus(const QString& AText);
    void SetProgress(int APermille);
    void SetWriting();
    void AddResult(const TImportResult& AResult);
    void FitRowsToNotes();
    // Limits and messages of the edits: false when the text is no number.
    bool ReadFloatEdit(const QString& AText, double& AValue);
    void ShowClamped(const QString& AText);
    void FinishImport();
    QString AppTitle() const;
    void FitStatusArea();
    void PreviewLoaded(const QString& AFileName, uint64_t AGeneration, std::unique_ptr<TTRBasicFile> AFile,
                       const QString& ARefusal);

    friend class TWorkerFeedback;

    // TImportFeedback
    void Status(const QString& AText) override { SetStatus(AText); }
    void Error(const QString& AText) override;
    void Warning(const QString& AText) override;
    void Information(const QString& AText) override;
    TOverwriteAnswer ConfirmOverwrite(const QString& AFileName, bool ABatch) override;
    void ShowResult(const QString& AFileName) override;

    TGroupButton* FBtnBrowse = nullptr;
    QTreeWidget* FLvFileInfo = nullptr;
    QLineEdit* FEdScale = nullptr;
    QLineEdit* FEdScale10 = nullptr;
    QLineEdit* FEdThreshold = nullptr;
    QLineEdit* FEdPretrigger = nullptr;
    QComboBox* FCobRange = nullptr;
    QCheckBox* FChkThreshold = nullptr;
    TPanelStatus* FPnStatus = nullptr;
    QScrollArea* FStatusArea = nullptr;
    QScrollArea* FContentArea = nullptr;   // all but the row of buttons
    bool FScreenWatched = false;
    TBtnHelp* FBtnHelp = nullptr;
    TBtnInfo* FBtnInfo = nullptr;
    QPushButton* FBtnStart = nullptr;
    QPushButton* FBtnExit = nullptr;
    QProgressBar* FProgress = nullptr;
    QSplitter* FSplitter = nullptr;
    QTableWidget* FResults = nullptr;
    bool FFittingRows = false;
    bool FFittingStatus = false;
    // The files of the selection refused when it was read, and the results
    // of the running batch with them.
    std::vector<TImportResult> FRefused;
    std::vector<TImportResult> FBatchResults;
    int FOwnRows = 0;   // rows of the batch the form added (refused before it began)
    int FLastColumnContent = 0;   // the width the last column's values need

    QString FFileName;
    bool FFileValid = false;
    std::unique_ptr<TMRUList> FMRUList;
    std::unique_ptr<TAnyReader> FAnyReader;
    TImportSettings FSettings;
    TFileChoice FChoice;
    TFileChooser FFileChooser;
    TResultViewer FResultViewer;
    QPointer<TfmWaveForm> FWaveForm;
    // The preview being read, the file asked for meanwhile, and the
    // generation of the choice of files (a preview of an earlier one is
    // dropped).
    std::thread FPreviewThread;
    QString FPreviewNext;
    uint64_t FPreviewGeneration = 0;
    // The start button was pressed while an import ran: its click is that
    // import's Cancel, never the start of another.
    bool FPressedWhileImporting = false;
    // The outputs the running batch wrote (device and inode) and from which
    // input, for the replace question.
    std::vector<std::tuple<uint64_t, uint64_t, QString>> FWrittenOutputs;

    // The import thread, its feedback and the cancel flag it reads.
    std::thread FWorker;
    std::unique_ptr<TWorkerFeedback> FWorkerFeedback;
    std::atomic<bool> FCancel{false};
    // A rename is under way, and the batch has nothing left to cancel (a
    // cancel and these are decided under the lock, so a cancel is never
    // taken and then ignored).
    std::mutex FReplaceLock;
    bool FReplacing = false;
    bool FBatchEnding = false;
    bool FImporting = false;
    bool FCloseWhenDone = false;
};
