#pragma once
// Output files that are never written through a symbolic link, the writer
// lock of a file, and an output written beside its final name and put in
// place by a rename.
//
// The writer lock of a file F is an exclusive flock on the lock file
// "F-lock" beside it (never a lock on F itself: SQLite keeps its own locks
// on a database file, and closing any descriptor of it would drop them).
// The lock is advisory: every writer of the suite takes it before it
// creates, replaces or changes F and keeps it until it has closed F; the
// system drops it when the process dies, so a crashed writer never blocks
// the next one. Readers never take it.
#include <QString>
#include <QStringList>

// True when Path names a symbolic link (dangling or not).
bool IsSymbolicLink(const QString& Path);
// The message for an output refused because its name is a symbolic link.
QString LinkOutputText(const QString& Path);
// The message for a file another program is writing.
QString FileBusyText(const QString& Path);
// Opens Path for writing as open(2) does with the given flags plus
// O_NOFOLLOW and O_CLOEXEC: a symbolic link at the name is refused with
// errno ELOOP. Returns the descriptor or -1 (errno kept).
int OpenOutputFile(const QString& Path, int Flags, unsigned Mode = 0666);
// A text for an errno value of an output: ELOOP of OpenOutputFile becomes
// LinkOutputText(Path), any other the system's text.
QString OutputErrorText(const QString& Path, int ErrorCode);

class TFileWriteLock {
public:
    TFileWriteLock() = default;
    ~TFileWriteLock() { Release(); }
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

    // Takes the lock of AFile without waiting. False when another writer
    // holds it (Busy()) or the lock file cannot be had (ErrorCode()).
    bool Acquire(const QString& AFile);
    // Removes the lock file and drops the lock; nothing when not held.
    void Release();
    bool Held() const { return FFd >= 0; }
    bool Busy() const { return FBusy; }
    int ErrorCode() const { return FError; }
    // Why the last Acquire failed: FileBusyText, or the system's reason.
    QString ErrorText() const;
    const QString& FileName() const { return FFile; }

    // "F-lock" of a file F.
    static QString LockFileName(const QString& AFile);

private:
    int FFd = -1;
    bool FBusy = false;
    int FError = 0;
    QString FFile;
    QString FLockFile;
};

// An output written under a temporary name beside its final one,
// "<final>.XXXXXX.part" (never listed or read as a result), and renamed over
// the final name only when it is complete. Until then a file that was there
// stays exactly as it was; a writer that dies leaves only its temporary
// files, which the next TSafeOutput of the same kind in that folder removes
// once their writer's lock is free.
class TSafeOutput {
public:
    // ACompanions: suffixes of files that go with the temporary file
    // (a database's "-journal", "-wal", ...), removed with it.
    explicit TSafeOutput(const QString& AFinalName, const QStringList& ACompanions = {});
    // Discards the temporary file when it was not committed.
    ~TSafeOutput();
    TSafeOutput(const TSafeOutput&) = delete;
    TSafeOutput& operator=(const TSafeOutput&) = delete;

    // Refuses a symbolic link at the final name, takes the writer lock of
    // the final name, removes stray temporary files of dead writers and
    // makes a new empty temporary file. False with ErrorText().
    bool Begin();
    const QString& FinalName() const { return FFinalName; }
    const QString& TempName() const { return FTempName; }
    // Flushes the temporary file to the disk and renames it over the final
    // name (a name that was free at Begin must still be free), then
    // flushes the folder. The lock is dropped. False with ErrorText(); the
    // temporary file is then discarded.
    bool Commit();
    // Removes the temporary file and its companions and drops the lock.
    void Discard();
    // Another writer holds the final name.
    bool Busy() const { return FLock.Busy(); }
    // The final name is a symbolic link.
    bool IsLink() const { return FIsLink; }
    const QString& ErrorText() const { return FError; }

    // The temporary-file suffix ".part" and the length of the random part.
    static constexpr int RandomChars = 6;
    static QString TempSuffix() { return QStringLiteral(".part"); }

private:
    void RemoveWithCompanions(const QString& AName) const;
    void RemoveStrays();

    QString FFinalName;
    QStringList FCompanions;
    QString FTempName;
    QString FError;
    TFileWriteLock FLock;
    bool FFinalExisted = false;
    bool FIsLink = false;
};
