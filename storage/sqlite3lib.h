#pragma once
// The thin layer over SQLite that every database routine of the storage
// subsystem goes through: the process-wide library set-up, the prepared
// statement record TSQLiteQuery and the connection TSQLiteConnection with its
// SQL helpers, pragmas, transactions and savepoints.
//
// Identifiers that the helpers put into SQL text are always quoted with
// SQLQuoteIdent (double quotes, an inner quote doubled); values are always
// bound, never spliced into the text.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "base/exceptions.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
class TStream;

// Errors of the layer: values that cannot be bound.
class ESQLiteException : public Exception {
public:
    using Exception::Exception;
};

// Makes the library ready once per process: serialized threading, memory
// statistics off, shut-down at exit. Later calls return the first result.
bool LoadSQLiteLibrary();
// "not found." until the library is ready, then its version text.
QString SQLiteLibraryText();
// The information lines the set-up wrote: "-", "SQLite library: ..." and,
// when ready, "Full path: ...".
QStringList SQLiteLibraryInfo();

// The failures of the library are noted per thread: SQLiteClearFailure
// forgets them, SQLiteFailureReason tells the reason of the call that
// failed since then (ADB's last error when none was noted), empty when
// nothing failed. A failure of the file or the system (I/O, a full disk, a
// file that cannot be opened or written, a lock) outweighs any failed SQL
// text logged before it, and of each kind the latest counts; its reason is
// the system's where there is one ("No space left on device", "File too
// large", "Permission denied", ...), else the library's text.
void SQLiteClearFailure();
QString SQLiteFailureReason(sqlite3* ADB);
// The result code SQLiteFailureReason describes (SQLITE_OK when none).
int SQLiteFailureCode(sqlite3* ADB);
// Whether a failure of ACode lies outside the file's content: in the
// system (I/O, a full disk, no permission), in a file that cannot be opened
// or in a lock; false for a file that is no database or is damaged, and for
// SQL that failed.
bool SQLiteAccessFailure(int ACode);
// Whether SQLite can open a database of that name for the length of its
// path: SQLite makes an absolute path of it (the real path of the folders
// that exist, links resolved) and opens nothing whose path, with its
// journal's "-journal", would pass its limit. Empty when it fits, else the
// reason ("Its path is 507 bytes long; a database's path may have 504
// bytes at most."); ABytes and AMost (when given) receive the two lengths.
QString SQLitePathTooLongText(const QString& AFileName, qsizetype* ABytes = nullptr, qsizetype* AMost = nullptr);
// The failures noted on this thread when it was made; Restore forgets
// those noted since (a wait whose failed tries ended well).
class TSQLiteFailureMark {
public:
    TSQLiteFailureMark();
    void Restore() const;

private:
    int FSysCode, FSysErrno, FCode;
    QString FRefusal;
    bool FRefusedMain;
};
// The journal, write-ahead log or shared-memory file of a database that the
// suite's VFS refused to open on this thread since SQLiteClearFailure,
// naming it and saying why ("The journal F (of an unfinished write) is not
// played back: it belongs to another user. ..."); empty when none was.
// SQLiteFailureReason tells it before anything else.
QString SQLiteRefusal();

// A file name as the library must see it: always a path, never a URI.
QString SQLiteFileName(const QString& AFileName);

// An identifier for SQL text: "name" with every inner " doubled. A name of
// the form schema.table must be split by the caller and each part quoted.
QString SQLQuoteIdent(const QString& name);
// A table name for SQL text: schema.table is split at the first dot and
// both parts quoted; a plain name is quoted as it is. Only for table names
// of the program's own (names read from a file go through SQLQuoteIdent).
QString SQLQuoteTable(const QString& name);
// A string literal for SQL text: 'text' with every inner ' doubled. Only for
// places where SQLite cannot take a bound value (pragma arguments).
QString SQLQuoteLiteral(const QString& text);

// One element of a BindData list. Integers of 32 bits or less and Booleans
// bind as 32-bit integers, wider ones (and unsigned 32-bit) as 64-bit,
// floating point as double, every string kind as UTF-8 text, a memory
// stream as a blob from its position to its end, any other stream read whole.
// TSqlSkip binds nothing but uses up its index. A pointer raises
// "Unhandled pointer" when bound.
struct TSqlSkip {};
struct TSqlNull {};
class TSqlArg {
public:
    enum class TKind { akInt32, akInt64, akDouble, akText, akBlob, akNull, akStream, akSkip, akPointer };

    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    TSqlArg(T v)  // NOLINT: implicit by design, as in a list of values
    {
        if constexpr (std::is_same_v<T, bool> || (sizeof(T) <= 4 && !(std::is_unsigned_v<T> && sizeof(T) == 4))) {
            FKind = TKind::akInt32;
            FInt = static_cast<int32_t>(v);
        } else {
            FKind = TKind::akInt64;
            FInt = static_cast<int64_t>(v);
        }
    }
    TSqlArg(double v) : FKind(TKind::akDouble), FDouble(v) {}
    TSqlArg(float v) : FKind(TKind::akDouble), FDouble(v) {}
    TSqlArg(const QString& s) : FKind(TKind::akText), FBytes(s.toUtf8()) {}
    TSqlArg(const char* s) : FKind(TKind::akText), FBytes(s) {}
    TSqlArg(const std::string& s) : FKind(TKind::akText), FBytes(s.data(), static_cast<qsizetype>(s.size())) {}
    TSqlArg(QChar c) : FKind(TKind::akText), FBytes(QString(c).toUtf8()) {}
    // A blob given as bytes.
    static TSqlArg Blob(const QByteArray& b)
    {
        TSqlArg a(TSqlNull{});
        a.FKind = TKind::akBlob;
        a.FBytes = b;
        return a;
    }
    TSqlArg(TStream* s) : FKind(TKind::akStream), FStream(s) {}
    TSqlArg(TStream& s) : FKind(TKind::akStream), FStream(&s) {}
    TSqlArg(TSqlNull) : FKind(TKind::akNull) {}
    TSqlArg(TSqlSkip) : FKind(TKind::akSkip) {}
    // Any other pointer is refused when bound.
    TSqlArg(const void*) : FKind(TKind::akPointer) {}

    TKind Kind() const { return FKind; }
    int64_t IntValue() const { return FInt; }
    double DoubleValue() const { return FDouble; }
    const QByteArray& Bytes() const { return FBytes; }
    TStream* Stream() const { return FStream; }

private:
    TKind FKind;
    int64_t FInt = 0;
    double FDouble = 0;
    QByteArray FBytes;
    TStream* FStream = nullptr;
};
using TSqlArgs = std::initializer_list<TSqlArg>;

// A column or bound value of the library as one of its five kinds.
using TSqlVariant = std::variant<std::monostate, int32_t, int64_t, double, QString, QByteArray>;
inline bool SqlIsNull(const TSqlVariant& v) { return std::holds_alternative<std::monostate>(v); }

// Result codes of the library that callers test.
constexpr int SQLiteOK = 0;
constexpr int SQLiteError = 1;
constexpr int SQLiteReadOnly = 8;
constexpr int SQLiteNotFound = 12;
constexpr int SQLiteRow = 100;
constexpr int SQLiteDone = 101;

// One prepared statement. Parameters count from 1, columns from 0. A query
// owns its statement and finalizes it when destroyed; it can be moved but not
// copied, so exactly one owner finalizes.
class TSQLiteQuery {
public:
    TSQLiteQuery() = default;
    ~TSQLiteQuery();
    TSQLiteQuery(TSQLiteQuery&& other) noexcept;
    TSQLiteQuery& operator=(TSQLiteQuery&& other) noexcept;
    TSQLiteQuery(const TSQLiteQuery&) = delete;
    TSQLiteQuery& operator=(const TSQLiteQuery&) = delete;

    QString FSql;
    sqlite3_stmt* Statement = nullptr;

    bool Prepare(sqlite3* ADB, const QString& ASQL);
    bool RePrepare();
    void Finalize();
    bool Valid() const { return Statement != nullptr; }
    sqlite3* DBHandle() const;

    int Step2();
    bool StepRow() { return Step2() == SQLiteRow; }
    bool Execute();
    bool ExecAndReset();
    bool Reset() { return Reset2() == SQLiteOK; }
    int Reset2();
    bool ResetBindings();
    int ParamCount() const;
    int ParamIndex(const QString& AName) const;
    void GetFieldList(QStringList& AList) const;

    static bool cExecSQL(sqlite3* ADB, const QString& SQL);
    static bool cExecSQL(sqlite3* ADB, const QString& SQL, TSqlArgs Bindings);

    bool PrepareInsertSQL(sqlite3* ADB, const QString& ATable, const QStringList& AFields);

    // Binds the elements in order to parameters 1, 2, ...; raises
    // ESQLiteException "Unhandled pointer" for a pointer element.
    bool BindData(TSqlArgs Bindings);

    bool Bind(int Index, int32_t Value);
    bool Bind(int Index, int64_t Value);
    bool Bind(int Index, const QString& Value);
    // An 8-bit text, bound as UTF-8 text.
    bool BindUtf8(int Index, const QByteArray& Value);
    bool Bind(int Index, double Value);
    // A blob; Transient: the library copies the bytes, else they must stay
    // unchanged until the statement was stepped.
    bool Bind(int Index, const void* Data, int64_t Count, bool Transient);
    bool Bind(int Index, const QByteArray& Value, bool Transient);
    bool BindVar(int Index, const TSqlVariant& Value);
    bool BindNull(int Index);

    int ColumnCount() const;
    int ColumnType(int Index) const;
    int32_t ColumnInt(int Index) const;
    int64_t ColumnInt64(int Index) const;
    double ColumnDouble(int Index) const;
    QString ColumnString(int Index) const;
    QByteArray ColumnBlob(int Index) const;
    // Copies the blob from byte Offset into Data, at most Size - Offset bytes
    // and never past the end of the blob; returns the number of bytes copied.
    int ColumnBlob(int Index, void* Data, int Offset, int Size) const;
    // Integer as 32-bit (64-bit when it does not fit), float as double, text
    // as string, blob as bytes, else null.
    TSqlVariant ColumnVariant(int Index) const;

private:
    bool BindOne(int Index, const TSqlArg& Arg);
};

// One connection to a database file.
// The stop check of this thread's long database writes. While a scope is
// alive, the files of a connection opened with OpenStoppable ask it after
// about every megabyte written, also inside one statement (the insert of a
// large blob, which SQLite itself never interrupts): the first true answer
// fails that write with SQLITE_INTERRUPT, and SQLite then rolls the
// connection's transaction back, as after sqlite3_interrupt.
class TSQLiteStopScope {
public:
    explicit TSQLiteStopScope(const std::function<bool()>& AStop);
    ~TSQLiteStopScope();
    TSQLiteStopScope(const TSQLiteStopScope&) = delete;
    TSQLiteStopScope& operator=(const TSQLiteStopScope&) = delete;

private:
    const std::function<bool()>* FOuter;
    bool FOuterStopped;
};

class TSQLiteConnection {
public:
    enum class TTransactionType { stDeferred, stImmediate, stExclusive };
    enum class TJournalMode { jmDELETE, jmTRUNCATE, jmPERSIST, jmMEMORY, jmWAL, jmOFF };
    enum class TSQLObject { soTable, soIndex, soView };
    using TSQLObjects = std::initializer_list<TSQLObject>;
    enum class TSQLiteDataType { stUnknown, stINT, stREAL, stTEXT, stBLOB };

    // Open flags of the library.
    static constexpr int OpenReadOnly = 1;
    static constexpr int OpenReadWrite = 2;
    static constexpr int OpenCreate = 4;
    // The file name may not be a symbolic link (a folder on its way may:
    // the folder is named to SQLite by its real path).
    static constexpr int OpenNoFollow = 0x01000000;
    // Our own: the connection's files ask this thread's stop check while
    // they are written (TSQLiteStopScope).
    static constexpr int OpenStoppable = 0x40000000;

    TSQLiteConnection() = default;
    ~TSQLiteConnection();
    TSQLiteConnection(const TSQLiteConnection&) = delete;
    TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;

    // Every file of the connection is opened through the suite's VFS
    // (storage/sqlite3lib.cpp): the database and its journal, log and
    // shared memory relative to one held descriptor of the database's
    // folder, and each checked on its descriptor before SQLite uses it.
    // AFolderFd: that folder, held by the caller (the database is then the
    // file of AFileName's name in it, whatever AFileName's folder leads to
    // now); -1: the folder of AFileName, opened once by the open.
    bool OpenDatabase(const QString& AFileName, int Flags = 0, bool ASync = false, int AFolderFd = -1);
    void CloseDatabase();
    bool DBValid() const { return fDB != nullptr; }
    sqlite3* DB() const { return fDB; }

    bool ExecSQL(const QString& SQL);
    bool ExecSQL(const QString& SQL, TSqlArgs Bindings);
    bool ExecSQLs(const QStringList& SQLs);
    bool ExecVacuum() { return ExecSQL(QStringLiteral("vacuum")); }
    TSQLiteQuery PrepareSQL(const QString& SQL);
    void ReleaseSQL(TSQLiteQuery& Query) { Query.Finalize(); }

    int64_t GetTableValue(const QString& SQL, int64_t ADefault = 0);
    int64_t GetTableValue(const QString& SQL, TSqlArgs Bindings, int64_t ADefault);
    QString GetTableString(const QString& SQL);
    QString GetTableString(const QString& SQL, TSqlArgs Bindings);
    void GetTableStrings(const QString& SQL, QStringList& Value);
    void GetSQLValuesFields(const QString& ASQL, QStringList& AList, int AColumn);
    static void cGetSQLFields(sqlite3* ADB, const QString& ASQL, QStringList& AList);
    static void cGetTableFields(sqlite3* ADB, const QString& ATable, QStringList& AList);
    void GetTableFields(const QString& ATable, QStringList& AList) { cGetTableFields(fDB, ATable, AList); }
    QString GetTableFieldsCSV(const QString& ATable);
    bool TableExists(const QString& AName);
    bool TableFieldExists(const QString& ATable, const QString& AField);
    bool IsFieldPrimaryKey(const QString& ATable, const QString& AField);
    void GetObjectList(QStringList& AList, TSQLObject Obj);
    void GetObjectList(QStringList& AList, TSQLObjects Objs);
    QString GetObjectSQL(const QString& AName);
    void GetSchemaSQL(QStringList& AList, TSQLObject Obj);
    void GetSchemaSQL(QStringList& AList, TSQLObjects Objs);
    // AFunc is an SQL function name of the caller's own (not outside input).
    int64_t GetFuncDataField(const QString& AFunc, const QString& ATable, const QString& AField);
    int64_t GetMaxIntDataField(const QString& ATable, const QString& AField)
    {
        return GetFuncDataField(QStringLiteral("max"), ATable, AField);
    }
    // ACondition is SQL of the caller's own (constant text, never outside
    // input); an empty condition leaves out the where clause.
    int64_t GetOneFieldValueWhere(const QString& ATable, const QString& AField, const QString& ACondition, bool Asc);
    int64_t GetLastRowIDWhere(const QString& ATable, const QString& ACondition)
    {
        return GetOneFieldValueWhere(ATable, QStringLiteral("rowid"), ACondition, false);
    }
    int64_t GetLastFieldValueWhere(const QString& ATable, const QString& AField, const QString& ACondition)
    {
        return GetOneFieldValueWhere(ATable, AField, ACondition, false);
    }
    int64_t GetFirstFieldValueWhere(const QString& ATable, const QString& AField, const QString& ACondition)
    {
        return GetOneFieldValueWhere(ATable, AField, ACondition, true);
    }
    bool UpdateBlob(const QString& SQL, TStream& BlobData);

    bool BeginTransaction(TTransactionType tran = TTransactionType::stDeferred);
    bool Commit();
    bool Rollback();
    bool EndTransaction(bool DoCommit) { return DoCommit ? Commit() : Rollback(); }
    bool IsTransactionOpen() const { return fInTrans; }
    bool SavePoint(const QString& AName);
    bool RollbackToSavePoint(const QString& AName);
    bool ReleaseSavePoint(const QString& AName, bool DoCommit, bool ReverseOnFail);

    bool DropTable(const QString& AName) { return cDropTable(fDB, AName); }
    static bool cDropTable(sqlite3* ADB, const QString& AName);
    bool DropView(const QString& AName);
    bool DropTableIndices(const QString& ATbName);
    bool CreateSimpleIndex(const QString& ATbName, const QStringList& AFields, bool Unique);
    bool CreateSimpleIndex(const QString& ATbName, const QString& AField, bool Unique)
    {
        return CreateSimpleIndex(ATbName, QStringList{AField}, Unique);
    }

    // Pragma names are the caller's own constants; a text value that is not a
    // plain word or number is passed as a quoted literal.
    bool SetPragma(const QString& pgm, const QString& Value);
    bool SetPragma(const QString& pgm, int64_t Value);
    bool SetPragma(const QString& pgm, int Value) { return SetPragma(pgm, static_cast<int64_t>(Value)); }
    bool SetPragma(const QString& pgm, bool Value) { return SetPragma(pgm, static_cast<int64_t>(Value ? 1 : 0)); }
    QString GetPragma(const QString& idx);
    int64_t GetPragmaI(const QString& idx);

    TJournalMode JournalMode();
    void SetJournalMode(TJournalMode mode);
    void SetJournalModeDelete() { SetJournalMode(TJournalMode::jmDELETE); }
    bool LockExclusive();
    void SetLockExclusive(bool value);
    bool SetChunkSize(int ASize);
    bool SetDBFileSize(int64_t ASize);
    int Checkpoint(int mode, int* pnLog = nullptr, int* pnCkpt = nullptr);
    // For a connection that reads a file from outside: SQLite's defensive
    // mode, schema objects not trusted to call functions with side effects,
    // and no string, blob or row longer than MaxLength bytes.
    void SetReadDefenses(int MaxLength);
    // Bounds the work of the statements that follow: once about Steps
    // virtual-machine steps were taken since the call, every running
    // statement is interrupted (it fails with SQLITE_INTERRUPT). 0 lifts the
    // bound.
    void SetWorkLimit(int64_t Steps);
    // Whether the last bound stopped a statement.
    bool WorkLimitHit() const { return FWorkLeft < 0; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int ms);
    int CountOrphanedSQL(QStringList* AList, bool BusyOnly);
    int GetLastError() const;
    QString GetLastErrorStr() const;
    // SQLiteFailureReason of this connection (the open's error when it is
    // closed after a failed open).
    QString FailureReason() const;
    static QString Version();

    QString FileName() const;
    int RowsChanged() const;
    int64_t LastInsertRowID() const;

    int64_t WalAutoCheckPoint() { return GetPragmaI(QStringLiteral("wal_autocheckpoint")); }
    void SetWalAutoCheckPoint(int64_t v) { SetPragma(QStringLiteral("wal_autocheckpoint"), v); }
    int64_t PageSize() { return GetPragmaI(QStringLiteral("page_size")); }
    void SetPageSize(int64_t v) { SetPragma(QStringLiteral("page_size"), v); }
    int64_t PageCount() { return GetPragmaI(QStringLiteral("page_count")); }
    int64_t CacheSize() { return GetPragmaI(QStringLiteral("cache_size")); }
    void SetCacheSize(int64_t v) { SetPragma(QStringLiteral("cache_size"), v); }
    int64_t Synchronised() { return GetPragmaI(QStringLiteral("synchronous")); }
    void SetSynchronised(int64_t v) { SetPragma(QStringLiteral("synchronous"), v); }

    // Registers a UTF-8 collation with the caller's comparison routine.
    using TCollateFunc = int (*)(void* user, int len1, const void* s1, int len2, const void* s2);
    bool AddCustomCollate(const QString& name, TCollateFunc xCompare);
    // The collation "SYSTEM": UTF-16 text compared in the user's locale,
    // case-sensitive.
    bool AddSystemCollate();
    // The SQL function "nrow()": 1, 2, 3, ... for the calls of one call site
    // within one execution of a statement; NULL when its counter's memory
    // cannot be had.
    bool RegisterNRowFunction();

    static const char* TransactionWord(TTransactionType t);
    static const char* JournalModeWord(TJournalMode m);
    static const char* ObjectWord(TSQLObject o);
    static const char* DataTypeWord(TSQLiteDataType t);

private:
    static int WorkLimitProgress(void* self);

    sqlite3* fDB = nullptr;
    int64_t FWorkLeft = 0;
    bool fInTrans = false;
    int FTimeOut = 0;
    int FOpenError = 0;
    QString FOpenErrorStr;
};

// Bounds the work of a connection's statements for the life of the object
// (TSQLiteConnection::SetWorkLimit).
class TSQLiteWorkLimit {
public:
    TSQLiteWorkLimit(TSQLiteConnection& AConnection, int64_t Steps) : FConnection(AConnection)
    {
        FConnection.SetWorkLimit(Steps);
    }
    ~TSQLiteWorkLimit() { FConnection.SetWorkLimit(0); }
    TSQLiteWorkLimit(const TSQLiteWorkLimit&) = delete;
    TSQLiteWorkLimit& operator=(const TSQLiteWorkLimit&) = delete;

private:
    TSQLiteConnection& FConnection;
};
