#pragma once
// One database file of the storage subsystem: opened for reading (with
// SQLite's defences against hostile files) or writing with the standard
// settings, closed by a writer so that no write-ahead log is left,
// written by one writer at a time (a writer holds the file's writer lock,
// base/safefile.h, from its open until it has closed the file, and never
// opens a symbolic link),
// cleared or re-created all-or-nothing, with attached files, added columns
// and the integrity table "data_integrity": a running CRC-32 over chosen
// columns of chosen tables, computed inside SQLite by the aggregate
// "vcrc32_v1". Also the meta table stored as a "_fieldinfo" table.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/safefile.h"
#include "storage/sqlite3lib.h"
#include "storage/sqlite3rec.h"
#include "storage/storage_gen.h"

// Table name = covered columns ("*": all columns), names compared without
// regard to case, no duplicates.
class TCRCTableList {
public:
    void SetValue(const QString& ATable, const QString& AColumns);
    // The columns of a table; false when it has no entry.
    bool GetValue(const QString& ATable, QString& AColumns) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::pair<QString, QString>> FItems;
};

class TSQLiteDatabase {
public:
    static constexpr int DefaultPageSizeValue = 8192;
    using TInitProc = std::function<bool()>;

    TSQLiteDatabase();
    // Closes the file; never throws (statements left busy are reported
    // through the error hook and the handle is released once they end).
    virtual ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Settings applied after every open.
    virtual void ConfigureDB();
    virtual bool OpenConnection(bool AWrite, bool AllowCreate);
    // Raises ESQLiteException "Connection has open statements!" followed by
    // the SQL of every statement still stepping, one per line; the
    // connection then stays open until CloseDB succeeds.
    // A writer leaves the file in rollback-journal mode: while other
    // connections have it open it waits for them up to its busy time-out.
    // One that cannot end write-ahead mode keeps the log (it holds
    // committed data), notes why in FailureReason (OthersOpenText while
    // others have the file open) and returns false; true otherwise.
    virtual bool CloseDB();
    // Why a writer's close left the file in write-ahead mode while other
    // programs had it open.
    static QString OthersOpenText(const QString& AFile);
    // For writing: refused when the name is a symbolic link or another
    // writer holds the file (FailureReason tells which). For reading, the
    // journal of a writer that died inside a transaction is played back
    // under the writer lock and never through a link. Every file of the
    // database is opened through the suite's VFS (TSQLiteConnection::
    // OpenDatabase), which refuses a journal, write-ahead log or shared
    // memory that the owner of the database cannot have left (a link, no
    // regular file, another user's, writable by others) on the descriptor
    // it reads: the open then fails with SQLiteRefusal's reason, and file
    // and companion stay as they are.
    bool OpenDB(const QString& AFile, bool OpenWrite, bool AllowCreate);
    bool OpenRead(const QString& AFile) { return OpenDB(AFile, false, false); }
    bool OpenWrite(const QString& AFile, bool AllowCreate) { return OpenDB(AFile, true, AllowCreate); }
    bool ReOpenDB(bool AllowCreate);

    // A new file only this writer knows, such as the temporary file of an
    // output (TSafeOutput), renamed into place after it is closed. Its
    // writer takes no writer lock file, keeps its rollback journal in memory
    // whatever mode is asked for (SetJournalMode) and holds SQLite's lock
    // from its first access until it closes (locking mode EXCLUSIVE), so no
    // file beside it ("-journal", "-wal", "-shm", "-lock") is ever made and
    // none that another user puts there takes part. The closed file is an
    // ordinary database in rollback-journal mode. Set before OpenWrite.
    void SetPrivateNewFile(bool AValue) { FPrivateNewFile = AValue; }
    // The database's folder, held by the caller (a descriptor that stays
    // open while the database is): the file and every file beside it are
    // opened in that folder, whatever the folder of its name leads to now.
    // -1 (the default): the folder of the name, opened at each open.
    void SetFolderHandle(int AFd) { FFolderFd = AFd; }
    bool PrivateNewFile() const { return FPrivateNewFile; }
    // How long a reader waits (ms) while another program holds the writer
    // lock and the file's crash journal waits to be played back: another
    // reader playing it back, or a writer that has not read the file yet.
    // Then the open fails with FileBusyText. 10 s, the busy time-out of an
    // open file.
    void SetPlaybackWait(int AMs) { FPlaybackWait = AMs; }
    // The journal mode of a writer; a private new file keeps it in memory.
    void SetJournalMode(TSQLiteConnection::TJournalMode AMode);

    bool ExecSQL(const QString& SQL) { return FDB.ExecSQL(SQL); }
    bool Checkpoint(int mode);
    // The size rounded to a power of two and kept within 1024..65536; with
    // ForceVacuum the file is rebuilt when the size did not take effect.
    bool SetPageSize(int APageSize, bool ForceVacuum);
    // The page size SetPageSize asks for.
    static int RoundPageSize(int APageSize);
    // ASize in bytes: a cache of ASize / 1024 KiB.
    void SetCacheSize(int ASize);
    bool SetChunkSize(int ASize);
    int GetFileChangeCounter();
    int64_t GetDataSize(const QString& ADB = QString());
    float GetDataSizeMB(const QString& ADB = QString())
    {
        return static_cast<float>(static_cast<double>(GetDataSize(ADB)) / 1048576.0);
    }
    bool IsFileEmpty();
    bool AttachDBFile(const QString& AFile, const QString& ADBName);
    // Adds every used field of ARecInfo that ATable lacks, all or none.
    bool AddMissingFields(const QString& ATable, const TSQLiteRecordInfo& ARecInfo);
    // Removes every table, view, index and trigger inside the savepoint
    // "clear_db"; AInitProc (typically creating the tables anew) runs after
    // a successful clear and decides the result. All or nothing.
    bool ClearDBFile(const TInitProc& AInitProc);
    bool ClearDBFile() { return ClearDBFile(TInitProc()); }
    // Re-creates the tables, indices and views of ASource here (after
    // clearing). Only for trusted files: statements other than a single
    // CREATE TABLE / INDEX / VIEW are refused.
    bool CopySchemaFrom(const QString& ASource);
    bool DropView(const QString& AName) { return FDB.DropView(AName); }

    bool CRCRegister_v1();
    // AWhere is SQL of the caller's own (never outside input).
    TSQLiteQuery CRCPrepare_v1(const QString& ATable, const QString& AWhere);
    bool CRCRead(const QString& ATable, int64_t& ACRC, int64_t& ALastRow);
    bool CRCRead(const QString& ATable, int64_t& ACRC)
    {
        int64_t last = 0;
        return CRCRead(ATable, ACRC, last);
    }
    bool CRCCalculate(const QString& ATable, int64_t FirstRow, int64_t& CRC, int64_t& LastRow);
    bool CRCUpdate(const QString& ATable);

    TCRCTableList& CRCTables() { return FCRCTables; }
    const QString& FileName() const { return FFileName; }
    bool IsWrite() const { return FIsWrite; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool AValue);
    bool IsOpen() const { return FDBOpen; }
    int PageSize() const { return FPageSize; }
    int DefaultPageSize() const { return FDefaultPageSize; }
    void SetDefaultPageSize(int AValue) { FDefaultPageSize = AValue; }
    TSQLiteConnection* DB() { return &FDB; }
    // Forgets earlier failures (of this object and of the library on this
    // thread); FailureReason then tells the failure after the call: a
    // refused open or close, a file another program holds ("Another program
    // is reading <file>." for a writer, FileBusyText for a reader), else the
    // library's (SQLiteFailureReason).
    void ClearFailure();
    QString FailureReason() const;
    // FailureReason when the failure lies outside the file's content: a
    // refused open or companion, the system (I/O, a full disk, no
    // permission) or a lock; empty for a file that is no database or is
    // damaged, and for SQL that failed on what the file holds.
    QString AccessFailure() const;

    static const QString IntegrityTable;  // "data_integrity"

protected:
    // The first read of a connection for reading, where a journal or log
    // beside the file takes part.
    enum class TReadProbe { rpReadable, rpPlayBack, rpBusy, rpRefused, rpFailed };
    static TReadProbe ProbeRead(TSQLiteConnection& AConnection);
    // Plays the crash journal of the file back for a reader, then opens the
    // reader's connection (AFlags); false with FFailure.
    bool PlayBackForReader(int AFlags);

    TSQLiteConnection FDB;
    TFileWriteLock FWriteLock;
    QString FFailure;
    bool FIsWrite = false;
    bool FDBOpen = false;
    QString FFileName;
    bool FExclusive = false;
    bool FPrivateNewFile = false;
    int FFolderFd = -1;
    int FPlaybackWait = 10000;
    bool FCRCFunction = false;
    TCRCTableList FCRCTables;
    int FPageSize = 0;
    int FDefaultPageSize = DefaultPageSizeValue;
    // The longest string, blob or row a connection for reading accepts
    // (0: SQLite's default); a database sets what fits its format.
    int FReadMaxLength = 0;
};

// Whether a database file that its writer has closed stands on its own: in
// rollback-journal mode (header), with no write-ahead log holding data and
// no journal beside it (of this user: another user's file there holds
// nothing its writer wrote). False with the reason.
// AFolderFd: the file's folder, held by the caller (the file and its
// companions are looked at in it); -1: by the name's folder.
bool DatabaseFileComplete(const QString& AFile, QString& AReason, int AFolderFd = -1);

// The meta table read from and written to a table of the database (one row
// per data column, one column per meta attribute name, "field" first).
class TSQLiteMetaTable : public TStorageMetaTable {
public:
    using TStorageMetaTable::TStorageMetaTable;
    // The most values (rows x attribute columns) a table may hold to be read.
    static constexpr int64_t MaxMetaCells = 1024;
    // Every value of the table; column names read from the file are quoted.
    // False when the table has no column "field", holds more than
    // MaxMetaCells values (nothing is read then) or cannot be read.
    bool ReadTable(TSQLiteConnection* DB, const QString& ATable);
    // Re-creates ATable with the rows of the columns of ARefTable; all or
    // nothing (savepoint "write_meta").
    bool WriteTable(TSQLiteConnection* DB, const QString& ATable, const QString& ARefTable);
};
