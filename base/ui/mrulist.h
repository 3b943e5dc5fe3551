#pragma once
// The list of recently used files with its menu items, the saved placement
// of windows, and the command line with the commands other starts of the
// program hand over through the single-instance channel (instancechannel.h).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/regedit.h"
#include "base/ui/instancechannel.h"
#include "base/ui/nyimagelist.h"

class QAction;
class QMenu;
class QWidget;

using TOnFileEvent = std::function<bool(const QString& FileName)>;
using TOnCmdLineArg = std::function<bool(int ATag, const QString& Argument)>;
using TNotifyEvent = std::function<void()>;

// ---------------------------------------------------------------- settings

// The warning shown when settings cannot be written (at most once per run,
// by the first writer that fails); it names the settings file of
// AApplication (empty: the program's own).
QString WriteAccessWarningText(const QString& AApplication = QString());
void ShowWriteAccessWarning(const QString& AApplication = QString());
// A save the user asked for (a dialog closed with OK, the program's exit):
// the settings saves that fail while it lives (TSettingsSaveFailures) are
// told at its end, once, in one warning that gives each reason
// (SettingsNotSavedText); saves that nobody asked for tell nothing. While
// one lives, the write-access warning is left to it.
class TAskedSettingsSave {
public:
    TAskedSettingsSave() = default;
    ~TAskedSettingsSave();
    TAskedSettingsSave(const TAskedSettingsSave&) = delete;
    TAskedSettingsSave& operator=(const TAskedSettingsSave&) = delete;
    // Tells the failures noted so far (the destructor then tells only
    // later ones).
    void Report();

private:
    TSettingsSaveFailures FFailures;
    qsizetype FTold = 0;
};
QString SettingsNotSavedText(const QStringList& AReasons);
// Whether the warning has been shown in this run; tests reset it.
bool WriteAccessWarningShown();
void ResetWriteAccessWarning();

// ---------------------------------------------------------------- TMRUList

class TMRUList {
public:
    // With ARefItem, a hidden separator is inserted into AMenu just before it
    // and five hidden, empty items before the separator; without it the list
    // has no menu items. The image list is owned by AOwner and holds the
    // standard command images (ImgExplorer ... ImgPaste).
    TMRUList(QObject* AOwner, QMenu* AMenu, QAction* ARefItem, const QString& AID = QString());
    ~TMRUList();
    TMRUList(const TMRUList&) = delete;
    TMRUList& operator=(const TMRUList&) = delete;

    // The most recent entry; empty when the list is empty.
    QString MRUFile() const;
    // Puts Value on top: the folder of Value becomes InitialDir; when Value
    // is already first nothing else changes; otherwise every entry naming the
    // same file (canonical paths, case kept) goes, Value is inserted first as
    // given, the list is cut to 25 and the menu refreshed. A file name
    // "<none>" only refreshes the menu.
    void SetMRUFile(const QString& Value);
    const TOnFileEvent& OnMRUClick() const { return FOnMRUClick; }
    void SetOnMRUClick(TOnFileEvent h) { FOnMRUClick = std::move(h); }
    const QString& InitialDir() const { return FInitialDir; }
    // InitialDir := AFolder with a trailing "/".
    void SetInitialDir(const QString& AFolder);
    int Count() const { return int(FFileList.size()); }
    const QString& ID() const { return FID; }
    TNyImageList* Images() const { return FImages; }
    // The settings key of the list: "MRU-Files" or "MRU-Files-<ID>".
    QString KeyName() const;

    void Clear();
    // Deletes every entry naming the same file as AFileName; refreshes the
    // menu when something went and MenuUpdate is set.
    void DeleteMRUFile(const QString& AFileName, bool MenuUpdate);
    // The most recent entry is not empty, not "<none>", and an existing file.
    bool MRUFileValid() const;
    void EnableMRUClick(bool IsEnabled);
    // Entry Index (1-based); empty outside the list.
    QString GetFileName(int Index) const;
    // The image of the file type of entry Index (1-based); -1 when none.
    int GetIconImageIndex(int Index);

    int AddMaskedBmpResource(const QString& AName);
    int AddGlyphBmpResource(const QString& AName);
    // Refreshes the menu; with NeedUpdateImages the icons of all entries are
    // added again first.
    void UpdateImages(bool NeedUpdateImages);

    // Writes the list below the program's settings key; on a write failure
    // shows the write-access warning (once per run) and returns false.
    bool SaveToRegistry();
    // Reads the list back, dropping files that no longer exist. When nothing
    // is left, every DefaultBrowse entry (a folder with a file mask, such as
    // "/data/*.tra") adds its matching files, sorted, up to 25.
    void LoadFromRegistry(const QStringList& DefaultBrowse = {});

    // The menu items of the list (hidden ones included), in order.
    const std::vector<QAction*>& MenuItems() const { return FMenuList; }
    QAction* EndLine() const { return FEndLine; }
    // The caption of entry i (0-based): "&<i+1> " and the entry shortened to
    // 40 characters, every "&" doubled.
    static QString MenuCaption(int i, const QString& FileName);

    int ImgExplorer() const { return FImgExplorer; }
    int ImgInfo() const { return FImgInfo; }
    int ImgFldClose() const { return FImgFldClose; }
    int ImgFldOpen() const { return FImgFldOpen; }
    int ImgHelp() const { return FImgHelp; }
    int ImgHelpBook() const { return FImgHelpBook; }
    int ImgHelpOnHelp() const { return FImgHelpOnHelp; }
    int ImgOpen() const { return FImgOpen; }
    int ImgSave() const { return FImgSave; }
    int ImgNew() const { return FImgNew; }
    int ImgPrint() const { return FImgPrint; }
    int ImgReport() const { return FImgReport; }
    int ImgCut() const { return FImgCut; }
    int ImgCopy() const { return FImgCopy; }
    int ImgPaste() const { return FImgPaste; }

    static constexpr int kMaxList = 25;
    static constexpr int kMaxVisible = 5;

private:
    void UpdateMenu(bool NeedUpdateImages);
    void MenuClick(int Index);
    int FileImageIndex(const QString& FileName);

    int32_t FMaxList = kMaxList;
    int32_t FMaxVisible = kMaxVisible;
    QPointer<TNyImageList> FImages;
    QStringList FFileList;
    std::vector<QAction*> FMenuList;
    QPointer<QMenu> FMenu;
    QPointer<QAction> FRefItem;
    QAction* FEndLine = nullptr;
    TOnFileEvent FOnMRUClick;
    QString FInitialDir;
    QString FID;
    int32_t FImgExplorer = -1, FImgInfo = -1, FImgFldClose = -1, FImgFldOpen = -1, FImgHelp = -1,
            FImgHelpBook = -1, FImgHelpOnHelp = -1, FImgOpen = -1, FImgSave = -1, FImgNew = -1,
            FImgPrint = -1, FImgReport = -1, FImgCut = -1, FImgCopy = -1, FImgPaste = -1;
};

// Whether two names denote the same file: their canonical paths (absolute
// clean paths for names that do not exist) are equal, letter case counting.
bool SameFileName(const QString& A, const QString& B);

// ---------------------------------------------------------- TPositionSaver

enum TPositionSaverFlag : uint32_t { psLeft = 1, psTop = 2, psWidth = 4, psHeight = 8 };
using TPositionSaverFlags = uint32_t;
constexpr TPositionSaverFlags psAll = psLeft | psTop | psWidth | psHeight;

class TPositionSaver {
public:
    explicit TPositionSaver(const QString& AID = QString()) : FID(AID) {}
    const QString& ID() const { return FID; }

    // The chosen bounds of any widget (relative to its parent); loading keeps
    // the current value of a missing one.
    bool SaveToRegistry(QWidget* AControl, TPositionSaverFlags AFlags);
    void LoadFromRegistry(QWidget* AControl, TPositionSaverFlags AFlags);
    // The placement of a window: its normal-state geometry and whether it is
    // maximized. Loading moves a rectangle off the desktop back onto it
    // (FitRectToScreens over the available geometry of every screen).
    bool SaveToRegistry(QWidget* AForm);
    void LoadFromRegistry(QWidget* AForm);

    // The settings key of the ID: "Position", "Position-<ID>", or for an ID
    // with a folder part "A\B\X" the key "A\B\Position-X"; a leading folder
    // equal to AppTitle (letter case ignored) is dropped.
    static QString KeyName(const QString& AID, const QString& AppTitle);

private:
    QString Key() const;
    QString FID;
};

// A window rectangle moved into the desktop: shifted right, down, left or
// up to lie within the bounding rectangle of Screens and cut to it; when
// then no screen shows any of it, moved onto (and cut to) the nearest
// screen. Unchanged without screens.
QRect FitRectToScreens(const QRect& R, const QList<QRect>& Screens);

void LoadFormPosition(QWidget* AForm, const QString& ID);
bool SaveFormPosition(QWidget* AForm, const QString& ID);
void LoadMainFormPosition(QWidget* AForm);
bool SaveMainFormPosition(QWidget* AForm);

// ------------------------------------------------------------ TCommandLine

enum TCmd { cmd_Unknown, cmd_FileOpen, cmd_FolderOpen, cmd_Switch, cmd_Paste, cmd_QuitApp, cmd_Window };

struct TCommand {
    TCmd Cmd = cmd_Unknown;
    int32_t Tag = 0;
    QString Info;
};

struct TCmdSwitch {
    int32_t Tag = 0;
    QString Switch;
};

// How a start of the program went with the single-instance channel.
enum class TInstanceStart {
    isServer,     // no other instance: this one takes the requests of later starts
    isForwarded,  // the file and folder commands went to the running instance; exit
    isAlone,      // runs on its own (nothing to hand over, or no channel)
};

class TCommandLine {
public:
    TCommandLine();
    ~TCommandLine();
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    TNotifyEvent OnNewCmd;
    TOnFileEvent OnOpen, OnFldOpen, OnPaste, OnQuitApp;
    TOnCmdLineArg OnCmdSwitch;
    TOnFileEvent OnInvalidFile;
    // A window command of the program (the tag it was registered with).
    std::function<bool(int32_t ATag)> OnWindowCmd;

    void AddSwitch(int32_t ATag, const QString& ASwitch) { FSwitches.push_back({ATag, ASwitch}); }

    // Decodes the program parameters (the first is the program itself): a
    // parameter beginning with "-" is a switch, matched against the
    // registered ones; of the others only the first existing file or folder
    // (or, with AcceptNewFiles, any name) is queued, with its canonical
    // path; OnInvalidFile hears of those passed over before it. OnNewCmd is
    // called when something was queued.
    void DecodeCmdLine(bool AcceptNewFiles);
    void DecodeCmdLine(bool AcceptNewFiles, const QStringList& Params);

    // A command without argument that later starts may send ("[name]",
    // letter case ignored): queued in arrival order with ATag for
    // OnWindowCmd. Unregistered names are refused.
    void AddWindowCommand(int32_t ATag, const QString& AName) { FWindowCmds.push_back({ATag, AName}); }

    // The single-instance channel, once: when another instance answers on
    // the channel, the queued file and folder commands are handed to it and
    // leave the queue (isForwarded); when none answers, this instance
    // listens for the commands of later starts (isServer).
    TInstanceStart EnableDDEOpen();
    bool DDEEnabled() const { return FDDEEnabled; }
    // Another instance answered on the channel (whether or not something
    // was handed to it).
    bool OtherInstanceRunning() const { return FOtherInstance; }
    // The socket of the channel: "instance" in the program's private runtime
    // folder unless set before EnableDDEOpen.
    QString InstanceSocketName() const;
    void SetInstanceSocketName(const QString& Name) { FSocketName = Name; }
    // The uid a connecting process must have (this process's by default).
    void SetTrustedUid(uint32_t Uid) { FTrustedUid = Uid; }
    TInstanceServer* Server() const { return FServer; }

    // One request of the channel: only the first line counts; "[cmd]" or
    // "[cmd(arg)]" with cmd beginning with fileopen, folderopen, paste or
    // quit (letter case ignored), or exactly a registered window command;
    // a quoted argument loses its quotes and
    // doubled quotes become single. fileopen and folderopen take an existing
    // absolute path of at most kMaxArgument characters. True when a command
    // was queued.
    bool ExecuteRequest(const QString& Request);
    // The request text of a file or folder command: "[fileopen("path")]".
    static QString RequestText(const TCommand& C);

    QString Application() const;
    // Runs the handlers of the queued commands in order and empties the
    // queue (commands queued by the handlers stay for the next call). The
    // result of the last handler called; false when none was.
    bool ProcessCommand();
    int Count() const { return int(FQueue.size()); }
    const std::deque<TCommand>& Commands() const { return FQueue; }
    // File, folder, paste and quit commands go in at the front, switches,
    // window commands (and unknown commands) at the end.
    void Queue(TCmd Cmd, const QString& Info, int32_t Tag = 0);

    bool GetFileName(QString& AFileName, int Index) const;
    bool GetFolder(QString& AFolder, int Index) const;

    static constexpr int kMaxArgument = 4096;

private:
    bool GetInfo(TCmd Cmd, QString& Info, int Index) const;
    bool Forward(const QString& Name);
    void NotifyNew();

    std::deque<TCommand> FQueue;
    std::vector<TCmdSwitch> FSwitches;
    std::vector<TCmdSwitch> FWindowCmds;
    bool FDDEEnabled = false;
    bool FOtherInstance = false;
    TInstanceStart FStart = TInstanceStart::isAlone;
    QString FSocketName;
    uint32_t FTrustedUid;
    QPointer<TInstanceServer> FServer;
};

// The program's command line, made on first use.
TCommandLine& CommandLine();
// Sets the handlers of CommandLine (each may be empty), decodes the command
// line and opens the single-instance channel. isForwarded: the program's
// files went to the running instance and this start should end.
TInstanceStart InitCommandLine(TNotifyEvent OnNewCmd, TOnFileEvent OnOpen, TOnFileEvent OnPaste,
                               TOnFileEvent OnFldOpen, TOnFileEvent OnInvalidFile, TOnFileEvent OnQuitApp,
                               TOnCmdLineArg OnCmdSwitch);
// ProcessCommand while the queue is not empty.
void ProcessPendingCommands();
// The index of the first program parameter that begins with "-" and whose
// rest begins with Text (letter case ignored); -1 when none.
int FindCmdSwitch(const QString& Text, const QStringList& Params);
int FindCmdSwitch(const QString& Text);
// That parameter without its "-"; false and empty when there is none.
bool GetCmdSwitchValue(const QString& Text, QString& Value);
bool HasCmdSwitch(const QString& Text);
