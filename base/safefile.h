#pragma once
// The one way an output file is written, and the writer lock of a file.
//
// An output is written under a temporary name beside its final one,
// "<final>.XXXXXX.part" (six characters of A-Z and 0-9), made by this
// process with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 in that one call,
// written through the descriptor that made it (SQLite alone opens it again,
// relative to the held descriptor of its folder, with O_NOFOLLOW), flushed
// and renamed over the final
// name. The rename replaces whatever the final name is (a symbolic link there
// is replaced itself, never followed), or, where the user did not agree to
// replace a file, refuses when the name is taken. Until the rename a file
// that was there stays exactly as it was.
//
// Every temporary file is recorded in the user's private runtime folder
// (its device and inode, its folder and name) while its writer lives; a new
// output removes only recorded files of its folder whose writer is gone,
// never a file because of its name.
//
// Libraries that write only by name (PDF printer, spreadsheet library) write
// into a TSafeOutput's (recorded) temporary file in the private temporary
// folder (0700), reopening it by name; CopyFileToOutput puts it in place.
//
// The writer lock of a file F is an exclusive flock on the lock file
// "F-lock" beside it (never a lock on F itself: SQLite keeps its own locks
// on a database file, and closing any descriptor of it would drop them).
// The lock is advisory: every writer of the suite takes it before it
// creates, replaces or changes a database F and keeps it until it has closed
// F; the system drops it when the process dies, so a crashed writer never
// blocks the next one. Readers never take it, except to play back a journal
// a dead writer left. A lock file is used only when it is a regular file of
// this user; anything else at its name refuses the lock at once.
#include <QByteArray>
#include <functional>
#include <QString>
#include <QStringList>

struct stat;

// True when Path names a symbolic link (dangling or not).
bool IsSymbolicLink(const QString& Path);
// The message for an output refused because its name is a symbolic link.
QString LinkOutputText(const QString& Path);
// The message for a file another program is writing.
QString FileBusyText(const QString& Path);
// The message for an output not put in place because its name is taken and
// replacing was not agreed.
QString FileExistsText(const QString& Path);
// The message for the user's own file that is not replaced because its group
// (Gid), which has access to it, cannot be given to the new file.
QString GroupNotKeptText(const QString& Path, unsigned Gid);
// A text for an errno value of an output: ELOOP at a link becomes
// LinkOutputText(Path), any other the system's text.
QString OutputErrorText(const QString& Path, int ErrorCode);

class TFileWriteLock {
public:
    TFileWriteLock() = default;
    ~TFileWriteLock() { Release(); }
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

    // Takes the lock of AFile without waiting. False when another writer
    // holds it (Busy()) or the lock file cannot be used (ErrorText() names
    // it and says why: not a regular file, a symbolic link, another user's,
    // or the system's reason).
    bool Acquire(const QString& AFile);
    // Removes the lock file and drops the lock; nothing when not held.
    void Release();
    bool Held() const { return FFd >= 0; }
    bool Busy() const { return FBusy; }
    // The last Acquire found something other than a regular file of this
    // user at the lock name (as opposed to a failure of the system).
    bool Refused() const { return FRefused; }
    int ErrorCode() const { return FError; }
    // Why the last Acquire failed: FileBusyText, or what is wrong with the
    // lock file.
    QString ErrorText() const;
    const QString& FileName() const { return FFile; }

    // "F-lock" of a file F.
    static QString LockFileName(const QString& AFile);

private:
    int FFd = -1;
    bool FBusy = false;
    bool FRefused = false;
    int FError = 0;
    QString FErrorText;
    QString FFile;
    QString FLockFile;
};

// Whether an output takes the writer lock of its final name from Begin to
// Commit or Discard (for a caller that checks the name, asks the user and
// renames under the lock).
enum class TOutputLock { olNone, olWriterLock };

// An output written beside its final name and renamed into place.
//
//   TSafeOutput out(name);
//   if (!out.Begin()) fail(out.ErrorText());
//   write through out.Handle() ...
//   if (!out.Commit(true)) fail(out.ErrorText());   // replaces what is there
//
// Commit(false) never replaces: when the final name is taken it returns
// false with TargetExists() and keeps the new file, so that the caller can
// ask the user and then Commit(true) or Discard(). A failed or missing
// Commit leaves nothing behind: the destructor discards.
//
// A database is opened as TempName() in TempFolderHandle() (SQLite opens it
// and its companions relative to that descriptor, for writing with
// O_NOFOLLOW) and closed before Commit or Discard: closing this object's
// descriptor would drop SQLite's locks of the file.
class TSafeOutput {
public:
    // ACompanions: suffixes of files that go with the temporary file
    // (a database's "-journal", "-wal", ...), removed with it when they are
    // regular files of this user.
    explicit TSafeOutput(const QString& AFinalName, const QStringList& ACompanions = {},
                         TOutputLock ALock = TOutputLock::olNone);
    // Discards the temporary file when it was not committed.
    ~TSafeOutput();
    TSafeOutput(const TSafeOutput&) = delete;
    TSafeOutput& operator=(const TSafeOutput&) = delete;

    // Takes the writer lock of the final name when asked to, removes the
    // recorded temporary files (and their companions) of dead writers in
    // the folder and makes a new empty temporary file, open for reading and
    // writing, mode 0600 from its creation until Commit, and records it.
    // False with ErrorText() and ErrorCode(); a name too long for the
    // folder's file system (the final name, the temporary one or the lock
    // file's) is named with its length before anything is made
    // (ENAMETOOLONG).
    bool Begin();
    // Before Begin: the new file is made inside a folder of its own,
    // "<final>.XXXXXX.part/<final name>" (mode 0700, made by the same
    // call), which nobody else can enter: no other user can put a file
    // beside it there (a database's journal, log or shared memory, which
    // SQLite would take up). The folder goes with the file.
    void SetPrivateFolder(bool AValue) { FInFolder = AValue; }
    const QString& FinalName() const { return FFinalName; }
    const QString& TempName() const { return FTempName; }
    // The held descriptor of the folder the temporary file is in (its
    // private folder, or the final name's folder; never close it), -1 when
    // none: a database opened there (TSQLiteDatabase::SetFolderHandle) is
    // this file, whatever TempName's folder leads to now.
    int TempFolderHandle() const { return FTempDirFd; }
    // The descriptor of the temporary file (read, write, seek, ftruncate;
    // never close it); -1 when none is open.
    int Handle() const { return FFd; }
    // True when something (a file, a link, a folder) has the final name now.
    bool FinalExists() const;

    // Flushes the temporary file, gives it its final permissions (those of
    // the regular file of this user it replaces, else the new-file default:
    // 0666 less the umask) and the group of the file of this user it
    // replaces (where this user may not give that group and the group has
    // any access to the file, the file is not replaced: GroupNotKeptText),
    // checks that
    // its name still leads to it and renames it over the final name, then
    // flushes the folder. AReplace false refuses a taken name (TargetExists;
    // the new file is kept for a second Commit). The lock is dropped on
    // success. On any other failure the new file is discarded. False with
    // ErrorText() and ErrorCode().
    bool Commit(bool AReplace);
    // Removes the temporary file and its companions and drops the lock.
    void Discard();
    // The last Commit(false) found the final name taken.
    bool TargetExists() const { return FTargetExists; }
    // Begin could not have the writer lock because of that name: another
    // writer holds it (Busy) or the lock file is refused (not a regular file
    // of this user). A failure of the system is none of these.
    bool LockFailed() const { return FLockFailed; }
    bool Busy() const { return FLock.Busy(); }
    const QString& ErrorText() const { return FError; }
    int ErrorCode() const { return FErrorCode; }

    // The temporary name of an output: "<final>.", RandomChars characters of
    // RandomAlphabet, ".part".
    static constexpr int RandomChars = 6;
    static constexpr const char* RandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static QString TempSuffix() { return QStringLiteral(".part"); }

private:
    void Fail(int AErrorCode, const QString& AText);
    // Why the final name, or a name written beside it, is too long for the
    // folder's file system; empty when none is.
    QString NameTooLongText() const;
    bool TempLeadsToHandle() const;
    void RemoveTemp();
    void RemoveStrays();
    void WriteRecord(const struct stat& AFile);
    void DropRecord();

    QString FFinalName;
    QString FFolder;
    QString FBaseName;   // final name without folder
    QStringList FCompanions;
    TOutputLock FLockMode;
    QString FTempName;
    QString FTempBase;   // temporary name without folder (the file's, or its private folder's)
    QByteArray FTempFile;   // the file's name in FTempDirFd
    int FTempDirFd = -1;    // FDirFd, or the private folder's descriptor
    bool FInFolder = false;
    QString FError;
    int FErrorCode = 0;
    int FDirFd = -1;
    int FFd = -1;
    unsigned FNewMode = 0644;
    int FRecordFd = -1;        // the held record of the temporary file
    QByteArray FRecordPath;
    TFileWriteLock FLock;
    bool FTargetExists = false;
    bool FLockFailed = false;
};

// Test seam: called at the moments at which another program can come
// between two steps of the records of temporary files: rmHalfMade, a
// writer's record file (APath) is made and not locked yet (a clean-up can
// take it for a dead writer's); rmFileRemoved, a clean-up removed a dead
// writer's file and not yet its record (APath; a new file can have the
// inode it freed). nullptr (the default) calls nothing. Returns the former
// one. Production code never sets it.
enum class TRecordMoment { rmHalfMade, rmFileRemoved };
using TOutputRecordHook = void (*)(TRecordMoment AMoment, const char* APath);
TOutputRecordHook SetOutputRecordHook(TOutputRecordHook AHook);

// Copies the file Source (a file a library wrote by name into the private
// temporary folder) into a new file beside Target, renamed over Target when
// complete (TSafeOutput): a file of that name is replaced only with
// Replace; Exists then tells that the name was taken. False with Error (the
// system's reason, or the name taken); a file that was at Target is
// unchanged then.
// AStop, when given, is asked between blocks and once more when the data is
// on the disk, before the file is put in place: true discards the new file
// (false with an empty Error; Target unchanged).
bool CopyFileToOutput(const QString& Source, const QString& Target, bool Replace, QString& Error, bool& Exists,
                      const std::function<bool()>& AStop = {});

// ---------------------------------------------------------------- inputs
//
// Every file read by a name that a user or a folder listing gives is opened
// this way: O_NONBLOCK and O_CLOEXEC, then fstat on the descriptor, and only
// a regular file is kept (its descriptor then blocks again as any file
// does). Anything else at the name (a named pipe, whose blocking open would
// wait for a writer for ever, a device, a socket, a folder) is refused at
// once. Nothing checks a name and then opens it by name.

// The message for a file that is not a regular file, by its mode ("It is a
// named pipe, not a regular file."); empty for a regular file.
QString NotRegularFileText(unsigned AMode);

// Opens the existing file AName for reading (AReadWrite: reading and
// writing, never through a symbolic link at the name: ELOOP) as above. Returns the descriptor (the caller closes it), or -1
// with AErrorCode (errno of the open; EISDIR for a folder, EINVAL for
// anything else that is no regular file) and AErrorText (the system's text,
// or NotRegularFileText).
int OpenRegularFile(const QString& AName, bool AReadWrite = false, int* AErrorCode = nullptr,
                    QString* AErrorText = nullptr);

class QFile;
// OpenRegularFile for reading, handed to AFile (which closes the
// descriptor). False with AErrorText.
bool OpenRegularFile(QFile& AFile, const QString& AName, bool AUnbuffered, QString* AErrorText = nullptr);

// Why the file FileName could not be written, for a message: a folder of
// its path that is missing ("The folder /a/b does not exist."), a file
// where a folder of the path should be ("/a/b is a file, not a folder."),
// a folder at the name itself ("/a/b.png is a folder."); else Text (the
// system's reason), or the system's text of ErrorCode when Text is empty.
// Empty when nothing is known.
QString SaveFailureReason(const QString& FileName, int ErrorCode, const QString& Text = QString());
