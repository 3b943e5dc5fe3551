#include "storage/sqlite3lib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/safefile.h"
#include "base/streams.h"

// ---------------------------------------------------------------------------
// Library set-up

namespace {

struct TLibState {
    bool Available = false;
    QString Text = QStringLiteral("not found.");
    QStringList Info;
};

TLibState& LibState()
{
    static TLibState state;
    return state;
}

// Connections open right now. A connection still open at exit (a static
// object destroyed later) keeps the library up: shutting it down under an
// open connection is not allowed.
std::atomic<int> openConnections{0};

// The failures the library logged on this thread since the last
// SQLiteClearFailure. A failure of the system (disk I/O, a full disk, a
// file that cannot be opened, ...) outweighs a failed SQL text: a writer
// meets harmless ones ("no such table" while it looks at a new file)
// before the call that fails. Of each kind the latest is kept.
struct TLoggedFailure {
    int SysCode = SQLITE_OK;   // latest failure of the system's kind
    int SysErrno = 0;          // its error number, when the system gave one
    int Code = SQLITE_OK;      // latest failure of any other kind
    // A file the suite's VFS refused to open (a companion of another user,
    // a pipe, ...): what it is and why. It outweighs everything else: the
    // failures SQLite logs after it only follow from it.
    QString Refusal;
    bool RefusedMain = false;  // the database itself (Refusal: the reason only)
};
thread_local TLoggedFailure tFailure;

// Failures whose reason lies in the file or the system, not in SQL text.
bool IsSystemFailure(int ACode)
{
    switch (ACode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOLFS:
        return true;
    default:
        return false;
    }
}

void LogFailure(void*, int code, const char* msg)
{
    // Taken first: the library asked the system for it just before it logs.
    const int err = errno;
    const int primary = code & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_NOTICE || primary == SQLITE_WARNING || primary == SQLITE_SCHEMA ||
        primary == SQLITE_ROW || primary == SQLITE_DONE)
        return;
    if (!IsSystemFailure(code)) {
        tFailure.Code = code;
        return;
    }
    // The file layer names the system's error: "os_unix.c:123: (28) ...".
    static const QRegularExpression sys(QStringLiteral("^os_unix\\.c:\\d+: \\((\\d+)\\)"));
    const QRegularExpressionMatch m = sys.match(QString::fromUtf8(msg ? msg : ""));
    int sysErrno = m.hasMatch() ? m.captured(1).toInt() : 0;
    // Else the error number of a failed read, write or open is the one the
    // library read from the system for this failure (sqlite3_system_errno).
    if (sysErrno == 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
        code != SQLITE_IOERR_SHORT_READ && code != SQLITE_IOERR_NOMEM)
        sysErrno = err;
    // The same failure logged again on its way up (the statement that
    // aborted) keeps the error number its first report named.
    if (sysErrno == 0 && (tFailure.SysCode & 0xff) == primary)
        sysErrno = tFailure.SysErrno;
    tFailure.SysCode = code;
    tFailure.SysErrno = sysErrno;
}

// The name of the suite's VFS (below), registered at the first call.
const char* CheckedVfsName(bool AStoppable);

void ShutdownSQLite()
{
    if (openConnections.load() == 0)
        sqlite3_shutdown();
}

bool DoLoadLibrary()
{
    TLibState& st = LibState();
    // Serialized threading must be set before the library initialises. When
    // something else initialised it already, configuring answers MISUSE;
    // a library built thread-safe then runs serialized anyway.
    int rc = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    const bool configured = rc == SQLITE_OK;
    if (!configured && !(rc == SQLITE_MISUSE && sqlite3_threadsafe() == 1)) {
        st.Text = QStringLiteral("error setting threading mode!");
    } else {
        if (configured) {
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            // Failures are noted per thread, so that a writer can tell the
            // system's reason of a failed step.
            sqlite3_config(SQLITE_CONFIG_LOG, LogFailure, nullptr);
            // File names are paths, never URIs with parameters.
            sqlite3_config(SQLITE_CONFIG_URI, 0);
        }
        // The suite's VFS is registered (and the unix VFS's system calls
        // replaced) before any connection of the process is opened.
        if (sqlite3_initialize() == SQLITE_OK) {
            if (CheckedVfsName(false)) {
                st.Available = true;
                st.Text = QString::fromUtf8(sqlite3_libversion());
            } else {
                st.Text = QStringLiteral("%1, without the file calls the program needs!")
                              .arg(QString::fromUtf8(sqlite3_libversion()));
            }
        }
    }
    st.Info << QStringLiteral("-") << QStringLiteral("SQLite library: ") + st.Text;
    if (st.Available) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info) != 0 && info.dli_fname)
            st.Info << QStringLiteral("Full path: ") + QString::fromLocal8Bit(info.dli_fname);
        std::atexit(ShutdownSQLite);
    }
    return st.Available;
}

}  // namespace

bool LoadSQLiteLibrary()
{
    static std::once_flag once;
    static bool result = false;
    std::call_once(once, [] { result = DoLoadLibrary(); });
    return result;
}

QString SQLiteLibraryText()
{
    LoadSQLiteLibrary();
    return LibState().Text;
}

QStringList SQLiteLibraryInfo()
{
    LoadSQLiteLibrary();
    return LibState().Info;
}

QString SQLiteFileName(const QString& AFileName)
{
    // Should the library have been set up with URIs on by someone else, a
    // relative path beginning with "file:" must still name a file.
    if (AFileName.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QStringLiteral("./") + AFileName;
    return AFileName;
}

QString SQLQuoteIdent(const QString& name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString SQLQuoteTable(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return SQLQuoteIdent(name);
    return SQLQuoteIdent(name.left(dot)) + QLatin1Char('.') + SQLQuoteIdent(name.mid(dot + 1));
}

QString SQLQuoteLiteral(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// ---------------------------------------------------------------------------
// TSQLiteQuery

TSQLiteQuery::~TSQLiteQuery()
{
    Finalize();
}

TSQLiteQuery::TSQLiteQuery(TSQLiteQuery&& other) noexcept : FSql(std::move(other.FSql)), Statement(other.Statement)
{
    other.Statement = nullptr;
}

TSQLiteQuery& TSQLiteQuery::operator=(TSQLiteQuery&& other) noexcept
{
    if (this != &other) {
        Finalize();
        FSql = std::move(other.FSql);
        Statement = other.Statement;
        other.Statement = nullptr;
    }
    return *this;
}

bool TSQLiteQuery::Prepare(sqlite3* ADB, const QString& ASQL)
{
    Finalize();
    FSql = ASQL;
    if (!ADB)
        return false;
    sqlite3_stmt* stm = nullptr;
    const int rc = sqlite3_prepare16_v2(ADB, ASQL.utf16(), static_cast<int>(ASQL.size() * 2), &stm, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stm);
        return false;
    }
    Statement = stm;
    return stm != nullptr;
}

bool TSQLiteQuery::RePrepare()
{
    sqlite3* db = DBHandle();
    if (!db)
        return false;
    const QString sql = FSql;
    return Prepare(db, sql);
}

void TSQLiteQuery::Finalize()
{
    if (Statement) {
        sqlite3_finalize(Statement);
        Statement = nullptr;
    }
}

sqlite3* TSQLiteQuery::DBHandle() const
{
    return Statement ? sqlite3_db_handle(Statement) : nullptr;
}

int TSQLiteQuery::Step2()
{
    return Statement ? sqlite3_step(Statement) : SQLITE_ERROR;
}

bool TSQLiteQuery::Execute()
{
    const int rc = Step2();
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool TSQLiteQuery::ExecAndReset()
{
    const bool ok = Execute();
    Reset2();
    return ok;
}

int TSQLiteQuery::Reset2()
{
    return Statement ? sqlite3_reset(Statement) : SQLITE_ERROR;
}

bool TSQLiteQuery::ResetBindings()
{
    return Statement && sqlite3_clear_bindings(Statement) == SQLITE_OK;
}

int TSQLiteQuery::ParamCount() const
{
    return Statement ? sqlite3_bind_parameter_count(Statement) : 0;
}

int TSQLiteQuery::ParamIndex(const QString& AName) const
{
    return Statement ? sqlite3_bind_parameter_index(Statement, AName.toUtf8().constData()) : 0;
}

void TSQLiteQuery::GetFieldList(QStringList& AList) const
{
    AList.clear();
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i) {
        const void* name = sqlite3_column_name16(Statement, i);
        AList << (name ? QString::fromUtf16(static_cast<const char16_t*>(name)) : QString());
    }
}

bool TSQLiteQuery::cExecSQL(sqlite3* ADB, const QString& SQL)
{
    TSQLiteQuery q;
    return q.Prepare(ADB, SQL) && q.Execute();
}

bool TSQLiteQuery::cExecSQL(sqlite3* ADB, const QString& SQL, TSqlArgs Bindings)
{
    TSQLiteQuery q;
    return q.Prepare(ADB, SQL) && q.BindData(Bindings) && q.Execute();
}

bool TSQLiteQuery::PrepareInsertSQL(sqlite3* ADB, const QString& ATable, const QStringList& AFields)
{
    QStringList names;
    for (const QString& f : AFields)
        names << SQLQuoteIdent(f);
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < AFields.size(); ++i)
        marks += QStringLiteral(",?");
    return Prepare(ADB, QStringLiteral("insert into %1 (%2) values(%3)")
                            .arg(SQLQuoteIdent(ATable), names.join(QLatin1Char(',')), marks));
}

bool TSQLiteQuery::BindOne(int Index, const TSqlArg& Arg)
{
    switch (Arg.Kind()) {
    case TSqlArg::TKind::akInt32:
        return sqlite3_bind_int(Statement, Index, static_cast<int>(Arg.IntValue())) == SQLITE_OK;
    case TSqlArg::TKind::akInt64:
        return sqlite3_bind_int64(Statement, Index, Arg.IntValue()) == SQLITE_OK;
    case TSqlArg::TKind::akDouble:
        return sqlite3_bind_double(Statement, Index, Arg.DoubleValue()) == SQLITE_OK;
    case TSqlArg::TKind::akText:
        return BindUtf8(Index, Arg.Bytes());
    case TSqlArg::TKind::akBlob:
        return Bind(Index, Arg.Bytes(), true);
    case TSqlArg::TKind::akNull:
        return BindNull(Index);
    case TSqlArg::TKind::akStream: {
        TStream* s = Arg.Stream();
        if (!s)
            return BindNull(Index);
        if (auto* m = dynamic_cast<TCustomMemoryStream*>(s)) {
            const int64_t pos = m->GetPosition();
            const int64_t n = std::max<int64_t>(0, m->GetSize() - pos);
            return Bind(Index, m->Memory() + pos, n, true);
        }
        const int64_t size = s->GetSize();
        std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(size, 0)));
        s->SetPosition(0);
        if (size > 0)
            s->ReadBuffer(buf.data(), size);
        return Bind(Index, buf.data(), size, true);
    }
    case TSqlArg::TKind::akSkip:
        return true;
    case TSqlArg::TKind::akPointer:
        throw ESQLiteException(QStringLiteral("Unhandled pointer"));
    }
    throw ESQLiteException(QStringLiteral("Unknown string-type"));
}

bool TSQLiteQuery::BindData(TSqlArgs Bindings)
{
    if (!Statement)
        return false;
    bool ok = true;
    int index = 1;
    for (const TSqlArg& a : Bindings) {
        if (!BindOne(index, a))
            ok = false;
        ++index;
    }
    return ok;
}

bool TSQLiteQuery::Bind(int Index, int32_t Value)
{
    return Statement && sqlite3_bind_int(Statement, Index, Value) == SQLITE_OK;
}

bool TSQLiteQuery::Bind(int Index, int64_t Value)
{
    return Statement && sqlite3_bind_int64(Statement, Index, Value) == SQLITE_OK;
}

bool TSQLiteQuery::Bind(int Index, const QString& Value)
{
    return Statement &&
           sqlite3_bind_text16(Statement, Index, Value.utf16(), static_cast<int>(Value.size() * 2), SQLITE_TRANSIENT) ==
               SQLITE_OK;
}

bool TSQLiteQuery::BindUtf8(int Index, const QByteArray& Value)
{
    return Statement &&
           sqlite3_bind_text(Statement, Index, Value.constData(), static_cast<int>(Value.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
}

bool TSQLiteQuery::Bind(int Index, double Value)
{
    return Statement && sqlite3_bind_double(Statement, Index, Value) == SQLITE_OK;
}

bool TSQLiteQuery::Bind(int Index, const void* Data, int64_t Count, bool Transient)
{
    if (!Statement || Count < 0)
        return false;
    static const char empty = 0;
    // A zero-length blob is an empty blob, not NULL.
    const void* p = Count == 0 ? &empty : Data;
    return sqlite3_bind_blob64(Statement, Index, p, static_cast<sqlite3_uint64>(Count),
                               Transient || Count == 0 ? SQLITE_TRANSIENT : SQLITE_STATIC) == SQLITE_OK;
}

bool TSQLiteQuery::Bind(int Index, const QByteArray& Value, bool Transient)
{
    return Bind(Index, Value.constData(), Value.size(), Transient);
}

bool TSQLiteQuery::BindVar(int Index, const TSqlVariant& Value)
{
    return std::visit(
        [&](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return BindNull(Index);
            else if constexpr (std::is_same_v<V, QByteArray>)
                return Bind(Index, v, true);
            else
                return Bind(Index, v);
        },
        Value);
}

bool TSQLiteQuery::BindNull(int Index)
{
    return Statement && sqlite3_bind_null(Statement, Index) == SQLITE_OK;
}

int TSQLiteQuery::ColumnCount() const
{
    return Statement ? sqlite3_column_count(Statement) : 0;
}

int TSQLiteQuery::ColumnType(int Index) const
{
    return Statement ? sqlite3_column_type(Statement, Index) : 0;
}

int32_t TSQLiteQuery::ColumnInt(int Index) const
{
    return Statement ? sqlite3_column_int(Statement, Index) : 0;
}

int64_t TSQLiteQuery::ColumnInt64(int Index) const
{
    return Statement ? sqlite3_column_int64(Statement, Index) : 0;
}

double TSQLiteQuery::ColumnDouble(int Index) const
{
    return Statement ? sqlite3_column_double(Statement, Index) : 0.0;
}

QString TSQLiteQuery::ColumnString(int Index) const
{
    if (!Statement)
        return {};
    const void* p = sqlite3_column_text16(Statement, Index);
    const int bytes = sqlite3_column_bytes16(Statement, Index);
    if (!p || bytes <= 0)
        return {};
    return QString::fromUtf16(static_cast<const char16_t*>(p), bytes / 2);
}

QByteArray TSQLiteQuery::ColumnBlob(int Index) const
{
    if (!Statement)
        return {};
    const void* p = sqlite3_column_blob(Statement, Index);
    const int bytes = sqlite3_column_bytes(Statement, Index);
    if (!p || bytes <= 0)
        return {};
    return QByteArray(static_cast<const char*>(p), bytes);
}

int TSQLiteQuery::ColumnBlob(int Index, void* Data, int Offset, int Size) const
{
    if (!Statement || !Data || Offset < 0 || Size <= 0)
        return 0;
    const void* p = sqlite3_column_blob(Statement, Index);
    const int bytes = sqlite3_column_bytes(Statement, Index);
    // At most Size - Offset bytes, and never beyond the blob's end.
    if (!p || Offset >= bytes || Offset >= Size)
        return 0;
    const int n = std::min(Size - Offset, bytes - Offset);
    std::memcpy(Data, static_cast<const char*>(p) + Offset, static_cast<size_t>(n));
    return n;
}

TSqlVariant TSQLiteQuery::ColumnVariant(int Index) const
{
    switch (ColumnType(Index)) {
    case SQLITE_INTEGER: {
        const int64_t v = ColumnInt64(Index);
        if (v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<int32_t>(v);
        return v;
    }
    case SQLITE_FLOAT:
        return ColumnDouble(Index);
    case SQLITE_TEXT:
        return ColumnString(Index);
    case SQLITE_BLOB:
        return ColumnBlob(Index);
    default:
        return std::monostate{};
    }
}

// ---------------------------------------------------------------------------
// TSQLiteConnection

namespace {

// Splits schema.table at the first dot into the quoted schema prefix (with its
// dot, empty without one) and the table name.
void SplitSchema(const QString& name, QString& schemaPrefix, QString& table)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        schemaPrefix.clear();
        table = name;
    } else {
        schemaPrefix = SQLQuoteIdent(name.left(dot)) + QLatin1Char('.');
        table = name.mid(dot + 1);
    }
}

}  // namespace

// --- the suite's files: checked opens, and writes a stop check can interrupt --
//
// Every connection of the suite goes through the VFS "torvik" (or its twin
// "torvik_stoppable", whose writes ask the stop check), a thin layer over
// the standard unix VFS. SQLite's unix VFS opens, looks at and removes its
// files by name; the layer puts each of those steps on a descriptor:
//
// - When a main database is opened, its folder is opened once (O_PATH) and
//   held for the life of the file (or the caller hands in the folder it
//   holds already, TSQLiteConnection::OpenDatabase AFolderFd). The database
//   and its companions "-journal", "-wal" and "-shm" are opened, looked at
//   and removed only relative to that descriptor: a folder renamed or
//   swapped after the open changes nothing.
// - The unix VFS's system calls "open", "stat", "lstat", "access", "unlink"
//   and "fchmod" are replaced (xSetSystemCall, once at set-up). While the
//   layer runs one of SQLite's file steps for a database (an open, xAccess,
//   xDelete, the mapping of the shared memory), it names the database's
//   held folder for the thread; a call for the database or one of its
//   companions in that folder then becomes openat / fstatat / faccessat /
//   unlinkat on the held descriptor. Any other call (temporary files, which
//   SQLite makes with O_CREAT | O_EXCL | O_NOFOLLOW, the folder opened to
//   flush it) keeps its name.
// - Every open is O_NONBLOCK (a named pipe never makes it wait) and
//   checked by fstat on the descriptor it made, before SQLite sees the
//   descriptor: anything but a regular file is refused at once (a folder
//   only where SQLite opens one to flush it). The database and its
//   companions are opened with O_NOFOLLOW. A companion that this open did
//   not make must belong to the owner of the database (as fstat of the
//   database's own descriptor told) and be writable by nobody who may not
//   write the database (a group-writable database, made under umask 002,
//   has its companions of the same group-write permission from any other
//   SQLite program of its owner); one that this open made (O_CREAT |
//   O_EXCL first) is the writer's own, and never gets group or other write
//   permission. A refused file fails the
//   open (SQLITE_CANTOPEN), and the reason is noted for the thread
//   (SQLiteFailureReason): SQLite then stops the statement, it never
//   plays back or reads what it could not open. O_NONBLOCK is cleared
//   again on a descriptor that is kept.
//
// So whether SQLite's xAccess says that a journal or log is there decides
// nothing on its own: what it then opens is checked on the descriptor it
// reads from, in the same step. The user's own hot journal (of the owner
// of the database, not writable by others than the database) is played
// back as before.
//
// The unix VFS keeps one table of system calls for all its variants; the
// replacements behave as the system's calls do for any call outside a step
// of this layer, apart from refusing pipes and devices at once.

namespace {

thread_local const std::function<bool()>* tStop = nullptr;
thread_local int64_t tStopBytes = 0;   // written since the last check
thread_local bool tStopped = false;
constexpr int64_t StopCheckBytes = 1 << 20;

// The held folder of one main database, shared with its companions.
struct TFolder {
    std::atomic<int> Refs{1};
    int Fd = -1;
    std::string Path;     // the folder as SQLite names it ("" for "/")
    std::string DbBase;   // the database's name in it
    // The names of its journal and log as SQLite's pager passes them (the
    // keys of the registry, below); null until the database is registered.
    const char* JournalName = nullptr;
    const char* WalName = nullptr;
    // The owner of the database, by fstat of its descriptor, and who else
    // may write it (its group and others' write bits, and its group).
    std::atomic<bool> OwnerKnown{false};
    std::atomic<uid_t> Owner{0};
    std::atomic<mode_t> OpenWrite{0};
    std::atomic<gid_t> Group{0};

    // (set before OwnerKnown, which tells that they hold)
    void Know(const struct stat& ADb)
    {
        Owner = ADb.st_uid;
        OpenWrite = ADb.st_mode & 022;
        Group = ADb.st_gid;
        OwnerKnown = true;
    }
    // Whether a companion lets somebody write it who may not write the
    // database: a companion of a group-writable database (a file made
    // under umask 002) that only the database's own group may write gives
    // nobody anything.
    bool WritableByOthers(const struct stat& ACompanion) const
    {
        const mode_t open = ACompanion.st_mode & 022, db = OpenWrite.load();
        return ((open & 002) != 0 && (db & 002) == 0) ||
               ((open & 020) != 0 && ((db & 020) == 0 || ACompanion.st_gid != Group.load()));
    }
};

void Release(TFolder* AFolder)
{
    if (AFolder && --AFolder->Refs == 0) {
        if (AFolder->Fd >= 0)
            ::close(AFolder->Fd);
        delete AFolder;
    }
}

// The held folders of the open main databases, by the names of their
// journal and log: SQLite's xAccess and xDelete name a journal or log but
// give no file. The pager passes the same two strings (of the allocation of
// the database's name: sqlite3_filename_journal, sqlite3_filename_wal) to
// every call for its database, so the string itself, not its text, tells
// whose companion a call is for: two databases of one name (a folder
// renamed while its file is open, and a new file of the name) never take
// each other's.
std::mutex gFoldersMutex;
std::map<const char*, TFolder*> gFolders;

// The folder held for the database whose journal or log ACompanion is (a
// reference the caller releases), or nullptr (no companion of an open
// database: a name outside the layer's steps).
TFolder* FindFolder(const char* ACompanion)
{
    if (!ACompanion)
        return nullptr;
    const std::lock_guard<std::mutex> lock(gFoldersMutex);
    const auto it = gFolders.find(ACompanion);
    if (it == gFolders.end())
        return nullptr;
    ++it->second->Refs;
    return it->second;
}

// The step of the layer that runs on this thread: its database's folder,
// and whether the main database itself is being opened.
struct TScope {
    TFolder* Folder = nullptr;
    bool MainOpen = false;
};
thread_local TScope* tScope = nullptr;

class TScopeGuard {
public:
    TScopeGuard(TFolder* AFolder, bool AMainOpen) : FPrev(tScope)
    {
        FScope.Folder = AFolder;
        FScope.MainOpen = AMainOpen;
        tScope = AFolder ? &FScope : FPrev;
    }
    ~TScopeGuard() { tScope = FPrev; }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    TScope FScope;
    TScope* FPrev;
};

// The folder a caller holds for the next main database opened on this
// thread (-1: none, the layer opens the file's folder itself).
thread_local int tGivenFolder = -1;
thread_local const char* tGivenBase = nullptr;

enum class TKind { fkNone, fkMain, fkJournal, fkWal, fkShm };

// What APath is in the folder of this thread's step: the database, one of
// its companions, or none of them (then ABase is not set).
TKind KindInScope(const char* APath, std::string& ABase)
{
    const TScope* s = tScope;
    if (!s || !s->Folder || !APath)
        return TKind::fkNone;
    const TFolder& f = *s->Folder;
    const size_t n = f.Path.size();
    if (std::strncmp(APath, f.Path.data(), n) != 0 || APath[n] != '/')
        return TKind::fkNone;
    const char* base = APath + n + 1;
    if (std::strchr(base, '/'))
        return TKind::fkNone;
    ABase = base;
    if (ABase == f.DbBase)
        return TKind::fkMain;
    if (ABase == f.DbBase + "-journal")
        return TKind::fkJournal;
    if (ABase == f.DbBase + "-wal")
        return TKind::fkWal;
    if (ABase == f.DbBase + "-shm")
        return TKind::fkShm;
    return TKind::fkNone;
}

// The system's calls as the unix VFS had them.
using TOpenCall = int (*)(const char*, int, int);
using TStatCall = int (*)(const char*, struct stat*);
using TAccessCall = int (*)(const char*, int);
using TUnlinkCall = int (*)(const char*);
using TFchmodCall = int (*)(int, mode_t);
TOpenCall sysOpen = nullptr;
TStatCall sysStat = nullptr, sysLstat = nullptr;
TAccessCall sysAccess = nullptr;
TUnlinkCall sysUnlink = nullptr;
TFchmodCall sysFchmod = nullptr;

// Why a companion was refused, for the thread's failure reason.
void NoteRefusal(TKind AKind, const char* APath, const QString& AWhy);

void ClearNonBlock(int AFd, int AFlags)
{
    if ((AFlags & O_NONBLOCK) == 0) {
        const int fl = ::fcntl(AFd, F_GETFL);
        if (fl >= 0)
            (void)::fcntl(AFd, F_SETFL, fl & ~O_NONBLOCK);
    }
}

// An open outside the layer's steps: by name, but never waiting on a pipe
// and never keeping anything that is no regular file or folder, apart from
// the two devices SQLite itself opens (its random seed, and the stand-in for
// a closed standard descriptor).
int HookedPlainOpen(const char* APath, int AFlags, int AMode)
{
    const int fd = sysOpen(APath, AFlags | O_NONBLOCK | O_NOCTTY, AMode);
    if (fd < 0)
        return fd;
    struct stat st {};
    const bool device = std::strcmp(APath, "/dev/urandom") == 0 || std::strcmp(APath, "/dev/null") == 0;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || (device && S_ISCHR(st.st_mode)))) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    ClearNonBlock(fd, AFlags);
    return fd;
}

// Why a companion that this open did not make may not take part (AFile:
// fstat of its descriptor, or of its name when it could not be opened);
// empty when it may.
QString CompanionRefusal(const TFolder& AFolder, const struct stat& AFile)
{
    if (!S_ISREG(AFile.st_mode))
        return QStringLiteral("it is not a regular file");
    if (!AFolder.OwnerKnown || AFile.st_uid != AFolder.Owner.load())
        return AFile.st_uid == ::geteuid() ? QStringLiteral("the database belongs to another user")
                                           : QStringLiteral("it belongs to another user");
    if (AFolder.WritableByOthers(AFile))
        return QStringLiteral("other users can write it");
    return QString();
}

// An open of the database or a companion, relative to the held folder.
int CheckedOpenAt(TFolder& AFolder, const std::string& ABase, TKind AKind, const char* APath, int AFlags,
                  int AMode)
{
    const bool companion = AKind != TKind::fkMain;
    const int flags = AFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int mode = companion ? (AMode & ~022) : AMode;
    int fd = -1;
    bool made = false;
    if ((AFlags & O_CREAT) != 0 && (AFlags & O_EXCL) == 0) {
        // Made by this open, or there before it: never both in one name.
        for (int tries = 0; tries < 16; ++tries) {
            fd = ::openat(AFolder.Fd, ABase.c_str(), flags | O_EXCL, mode);
            if (fd >= 0) {
                made = true;
                break;
            }
            if (errno != EEXIST)
                break;
            fd = ::openat(AFolder.Fd, ABase.c_str(), flags & ~O_CREAT);
            if (fd >= 0 || errno != ENOENT)
                break;
        }
    } else {
        fd = ::openat(AFolder.Fd, ABase.c_str(), flags, mode);
        made = fd >= 0 && (AFlags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool there =
            companion && err != ELOOP && ::fstatat(AFolder.Fd, ABase.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (companion && err == ELOOP) {
            NoteRefusal(AKind, APath, QStringLiteral("it is a symbolic link"));
        } else if (there && (err == EACCES || err == EPERM || !S_ISREG(st.st_mode))) {
            // A companion there that this user may not open (another
            // user's of mode 0600) is refused as one he may open would be;
            // his own that he may read is opened for reading by SQLite
            // next, one he may not even read is refused. So is one that
            // cannot be opened for what it is (a folder: "Is a directory"
            // would seem to speak of the database).
            QString why = CompanionRefusal(AFolder, st);
            if (why.isEmpty() && ::faccessat(AFolder.Fd, ABase.c_str(), R_OK, AT_EACCESS) != 0)
                why = QStringLiteral("it cannot be opened (%1)").arg(SysErrorMessage(err));
            if (!why.isEmpty())
                NoteRefusal(AKind, APath, why);
        } else if (!there && (AKind == TKind::fkWal || AKind == TKind::fkShm) && (AFlags & O_CREAT) != 0 &&
                   err != ENOENT && err != ELOOP) {
            // A log or shared memory that is not there, which a reader of a
            // file in write-ahead mode must make and may not (a folder he
            // may not write, a file system mounted read-only): SQLite then
            // tries to open one that is not there, and would tell only
            // that. (One that is there but may not be written is opened
            // for reading by SQLite next; a journal that cannot be made
            // SQLite names itself.)
            NoteRefusal(AKind, APath, QStringLiteral("it cannot be made (%1)").arg(SysErrorMessage(err)));
        }
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    QString why;
    if (AKind == TKind::fkMain) {
        if (S_ISREG(st.st_mode))
            AFolder.Know(st);
        else
            why = NotRegularFileText(st.st_mode);
    } else if (!S_ISREG(st.st_mode) || !made) {
        why = CompanionRefusal(AFolder, st);
    }
    if (!why.isEmpty()) {
        // (a companion refused here is none of SQLite's: closing this
        // descriptor drops no lock SQLite holds)
        ::close(fd);
        NoteRefusal(AKind, APath, why);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    ClearNonBlock(fd, AFlags);
    return fd;
}

int HookOpen(const char* APath, int AFlags, int AMode)
{
    std::string base;
    const TKind kind = KindInScope(APath, base);
    if (kind == TKind::fkNone)
        return HookedPlainOpen(APath, AFlags, AMode);
    return CheckedOpenAt(*tScope->Folder, base, kind, APath, AFlags, AMode);
}

int StatIn(const char* APath, struct stat* ASt, int AAtFlags, TStatCall ASys)
{
    std::string base;
    const TKind kind = KindInScope(APath, base);
    if (kind == TKind::fkNone)
        return ASys(APath, ASt);
    TFolder& f = *tScope->Folder;
    // (opening the database, SQLite looks for a descriptor of the file the
    // name leads to: a link there leads nowhere, as its open refuses it)
    const bool opening = kind == TKind::fkMain && tScope->MainOpen;
    const int rc = ::fstatat(f.Fd, base.c_str(), ASt, opening ? AT_SYMLINK_NOFOLLOW : AAtFlags);
    // The unix VFS looks at the database by name before it takes up a
    // descriptor this process has open already (of a connection closed
    // under another's lock): that descriptor is of the file looked at here.
    if (rc == 0 && opening && !f.OwnerKnown)
        f.Know(*ASt);
    return rc;
}

int HookStat(const char* APath, struct stat* ASt)
{
    return StatIn(APath, ASt, 0, sysStat);
}

int HookLstat(const char* APath, struct stat* ASt)
{
    return StatIn(APath, ASt, AT_SYMLINK_NOFOLLOW, sysLstat);
}

int HookAccess(const char* APath, int AMode)
{
    std::string base;
    if (KindInScope(APath, base) == TKind::fkNone)
        return sysAccess(APath, AMode);
    return ::faccessat(tScope->Folder->Fd, base.c_str(), AMode, 0);
}

int HookUnlink(const char* APath)
{
    std::string base;
    if (KindInScope(APath, base) == TKind::fkNone)
        return sysUnlink(APath);
    return ::unlinkat(tScope->Folder->Fd, base.c_str(), 0);
}

// The unix VFS gives a new journal, log or shared memory the permissions of
// the database; within a step of the layer never group or other write.
int HookFchmod(int AFd, mode_t AMode)
{
    return sysFchmod(AFd, tScope && tScope->Folder ? (AMode & ~mode_t(022)) : AMode);
}

// A file of the unix VFS, wrapped: every call goes to it; a write asks the
// stop check first (a file of the stoppable twin), and the steps of the
// shared memory run with the database's folder named.
// SQLite gives the memory of a file (szOsFile bytes) aligned to 8 bytes
// only: the struct asks no more, and the unix VFS's file that follows it
// starts on a multiple of 8 as well.
struct TCheckedFile {
    sqlite3_file Base;
    sqlite3_file* Real;   // in the same allocation, after this
    TFolder* Folder;      // of a main database, journal or log
    bool Main;
    bool Stoppable;
};
static_assert(alignof(TCheckedFile) <= 8 && sizeof(TCheckedFile) % 8 == 0,
              "a file of the layer must fit the 8-byte alignment of SQLite's allocations");

TCheckedFile* Checked(sqlite3_file* f)
{
    return reinterpret_cast<TCheckedFile*>(f);
}

sqlite3_file* RealFile(sqlite3_file* f)
{
    return Checked(f)->Real;
}

void Register(TFolder* AFolder, sqlite3_filename AName)
{
    AFolder->JournalName = sqlite3_filename_journal(AName);
    AFolder->WalName = sqlite3_filename_wal(AName);
    const std::lock_guard<std::mutex> lock(gFoldersMutex);
    for (const char* name : {AFolder->JournalName, AFolder->WalName})
        if (name)
            gFolders[name] = AFolder;
}

void Unregister(TFolder* AFolder)
{
    const std::lock_guard<std::mutex> lock(gFoldersMutex);
    for (const char* name : {AFolder->JournalName, AFolder->WalName}) {
        const auto it = name ? gFolders.find(name) : gFolders.end();
        if (it != gFolders.end() && it->second == AFolder)
            gFolders.erase(it);
    }
}

int StopClose(sqlite3_file* f)
{
    TCheckedFile* c = Checked(f);
    sqlite3_file* r = c->Real;
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    r->pMethods = nullptr;
    if (c->Folder) {
        if (c->Main) {
            Unregister(c->Folder);
            Release(c->Folder);   // the registry's reference
        }
        Release(c->Folder);
        c->Folder = nullptr;
    }
    return rc;
}
int StopRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o)
{
    return RealFile(f)->pMethods->xRead(RealFile(f), p, n, o);
}
int StopWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o)
{
    // One write fails: the statement ends, and the rollback that follows
    // writes what it must.
    if (Checked(f)->Stoppable && tStop && !tStopped) {
        tStopBytes += n;
        if (tStopBytes >= StopCheckBytes) {
            tStopBytes = 0;
            if ((*tStop)()) {
                tStopped = true;
                return SQLITE_INTERRUPT;
            }
        }
    }
    return RealFile(f)->pMethods->xWrite(RealFile(f), p, n, o);
}
int StopTruncate(sqlite3_file* f, sqlite3_int64 n)
{
    return RealFile(f)->pMethods->xTruncate(RealFile(f), n);
}
int StopSync(sqlite3_file* f, int flags)
{
    return RealFile(f)->pMethods->xSync(RealFile(f), flags);
}
int StopFileSize(sqlite3_file* f, sqlite3_int64* n)
{
    return RealFile(f)->pMethods->xFileSize(RealFile(f), n);
}
int StopLock(sqlite3_file* f, int l)
{
    return RealFile(f)->pMethods->xLock(RealFile(f), l);
}
int StopUnlock(sqlite3_file* f, int l)
{
    return RealFile(f)->pMethods->xUnlock(RealFile(f), l);
}
int StopCheckReservedLock(sqlite3_file* f, int* r)
{
    return RealFile(f)->pMethods->xCheckReservedLock(RealFile(f), r);
}
int StopFileControl(sqlite3_file* f, int op, void* arg)
{
    return RealFile(f)->pMethods->xFileControl(RealFile(f), op, arg);
}
int StopSectorSize(sqlite3_file* f)
{
    return RealFile(f)->pMethods->xSectorSize(RealFile(f));
}
int StopDeviceCharacteristics(sqlite3_file* f)
{
    return RealFile(f)->pMethods->xDeviceCharacteristics(RealFile(f));
}
int StopShmMap(sqlite3_file* f, int pg, int size, int extend, void volatile** p)
{
    // (the first map opens "-shm" beside the database)
    const TScopeGuard scope(Checked(f)->Folder, false);
    sqlite3_file* r = RealFile(f);
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmMap(r, pg, size, extend, p) : SQLITE_IOERR_SHMMAP;
}
int StopShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    sqlite3_file* r = RealFile(f);
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmLock(r, offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void StopShmBarrier(sqlite3_file* f)
{
    sqlite3_file* r = RealFile(f);
    if (r->pMethods->iVersion >= 2)
        r->pMethods->xShmBarrier(r);
}
int StopShmUnmap(sqlite3_file* f, int del)
{
    // (the last unmap may remove "-shm")
    const TScopeGuard scope(Checked(f)->Folder, false);
    sqlite3_file* r = RealFile(f);
    return r->pMethods->iVersion >= 2 ? r->pMethods->xShmUnmap(r, del) : SQLITE_OK;
}

int StopFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p)
{
    sqlite3_file* r = RealFile(f);
    if (r->pMethods->iVersion >= 3)
        return r->pMethods->xFetch(r, o, n, p);
    *p = nullptr;
    return SQLITE_OK;
}
int StopUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p)
{
    sqlite3_file* r = RealFile(f);
    return r->pMethods->iVersion >= 3 ? r->pMethods->xUnfetch(r, o, p) : SQLITE_OK;
}

const sqlite3_io_methods StopMethods = {3,
                                        StopClose,
                                        StopRead,
                                        StopWrite,
                                        StopTruncate,
                                        StopSync,
                                        StopFileSize,
                                        StopLock,
                                        StopUnlock,
                                        StopCheckReservedLock,
                                        StopFileControl,
                                        StopSectorSize,
                                        StopDeviceCharacteristics,
                                        StopShmMap,
                                        StopShmLock,
                                        StopShmBarrier,
                                        StopShmUnmap,
                                        StopFetch,
                                        StopUnfetch};

sqlite3_vfs* gDefaultVfs = nullptr;

// The held folder of a main database APath (as SQLite names it): the
// caller's (tGivenFolder, for a file of that name only) or its folder
// opened now. nullptr when it cannot be had.
TFolder* HoldFolder(const char* APath)
{
    const char* slash = std::strrchr(APath, '/');
    if (!slash || slash[1] == 0)
        return nullptr;
    auto* f = new TFolder;
    f->Path.assign(APath, size_t(slash - APath));
    f->DbBase = slash + 1;
    if (tGivenFolder >= 0) {
        // A name that leads elsewhere now (a link SQLite resolved) is not
        // the caller's file.
        if (tGivenBase && f->DbBase == tGivenBase)
            f->Fd = ::fcntl(tGivenFolder, F_DUPFD_CLOEXEC, 3);
    } else {
        f->Fd = ::open(f->Path.empty() ? "/" : f->Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (f->Fd < 0) {
        Release(f);
        return nullptr;
    }
    return f;
}

int CheckedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    TCheckedFile* c = Checked(file);
    c->Real = reinterpret_cast<sqlite3_file*>(c + 1);
    c->Real->pMethods = nullptr;
    c->Folder = nullptr;
    c->Main = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr;
    c->Stoppable = vfs->pAppData != nullptr;
    file->pMethods = nullptr;
    TFolder* folder = nullptr;
    if (c->Main) {
        folder = HoldFolder(name);
        if (!folder)
            return SQLITE_CANTOPEN;
    } else if (name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0) {
        // (the one use SQLite allows: the name of a journal or log given to
        // xOpen)
        sqlite3_file* mainFile = sqlite3_database_file_object(name);
        if (mainFile && mainFile->pMethods == &StopMethods && Checked(mainFile)->Folder) {
            folder = Checked(mainFile)->Folder;
            ++folder->Refs;
        }
    }
    int rc;
    {
        const TScopeGuard scope(folder, c->Main);
        rc = gDefaultVfs->xOpen(gDefaultVfs, name, c->Real, flags, outFlags);
    }
    if (rc != SQLITE_OK || !c->Real->pMethods) {
        Release(folder);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    c->Folder = folder;
    if (c->Main) {
        ++folder->Refs;   // the registry's
        Register(folder, name);
    }
    file->pMethods = &StopMethods;
    return rc;
}

// Whether a journal or log is there, and its removal: in the held folder of
// its database when one is open.
int CheckedAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    TFolder* folder = FindFolder(name);
    int rc;
    {
        const TScopeGuard scope(folder, false);
        rc = gDefaultVfs->xAccess(gDefaultVfs, name, flags, out);
    }
    Release(folder);
    return rc;
}

int CheckedDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    TFolder* folder = FindFolder(name);
    int rc;
    {
        const TScopeGuard scope(folder, false);
        rc = gDefaultVfs->xDelete(gDefaultVfs, name, syncDir);
    }
    Release(folder);
    return rc;
}

// Replaces the unix VFS's system calls (once, before any file is opened).
bool HookSystemCalls()
{
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    if (!unix || unix->iVersion < 3 || !unix->xSetSystemCall)
        return false;
    const auto get = [unix](const char* n) { return unix->xGetSystemCall(unix, n); };
    sysOpen = reinterpret_cast<TOpenCall>(get("open"));
    sysStat = reinterpret_cast<TStatCall>(get("stat"));
    sysLstat = reinterpret_cast<TStatCall>(get("lstat"));
    sysAccess = reinterpret_cast<TAccessCall>(get("access"));
    sysUnlink = reinterpret_cast<TUnlinkCall>(get("unlink"));
    sysFchmod = reinterpret_cast<TFchmodCall>(get("fchmod"));
    if (!sysOpen || !sysStat || !sysLstat || !sysAccess || !sysUnlink || !sysFchmod)
        return false;
    const auto set = [unix](const char* n, auto fn) {
        return unix->xSetSystemCall(unix, n, reinterpret_cast<sqlite3_syscall_ptr>(fn)) == SQLITE_OK;
    };
    return set("open", &HookOpen) && set("stat", &HookStat) && set("lstat", &HookLstat) &&
           set("access", &HookAccess) && set("unlink", &HookUnlink) && set("fchmod", &HookFchmod);
}

// The name of the suite's VFS (AStoppable: the twin whose files a stop
// check interrupts), registered once; nullptr when it cannot be had.
const char* CheckedVfsName(bool AStoppable)
{
    static sqlite3_vfs vfs, stoppable;
    static const bool registered = [] {
        gDefaultVfs = sqlite3_vfs_find("unix");
        if (!gDefaultVfs || gDefaultVfs->iVersion < 3 || !HookSystemCalls())
            return false;
        vfs = *gDefaultVfs;
        vfs.zName = "torvik";
        vfs.szOsFile = int(sizeof(TCheckedFile)) + gDefaultVfs->szOsFile;
        vfs.xOpen = CheckedOpen;
        vfs.xAccess = CheckedAccess;
        vfs.xDelete = CheckedDelete;
        vfs.pNext = nullptr;
        vfs.pAppData = nullptr;
        stoppable = vfs;
        stoppable.zName = "torvik_stoppable";
        static int marker = 1;
        stoppable.pAppData = &marker;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK && sqlite3_vfs_register(&stoppable, 0) == SQLITE_OK;
    }();
    return registered ? (AStoppable ? stoppable.zName : vfs.zName) : nullptr;
}

void NoteRefusal(TKind AKind, const char* APath, const QString& AWhy)
{
    const QString path = QString::fromUtf8(APath);
    QString text;
    switch (AKind) {
    case TKind::fkMain:
        text = AWhy;
        break;
    case TKind::fkJournal:
        text = QStringLiteral("The journal %1 (of an unfinished write) is not played back: %2.").arg(path, AWhy);
        break;
    case TKind::fkWal:
        text = QStringLiteral("The write-ahead log %1 is not used: %2.").arg(path, AWhy);
        break;
    case TKind::fkShm:
        text = QStringLiteral("The shared-memory file %1 is not used: %2.").arg(path, AWhy);
        break;
    case TKind::fkNone:
        return;
    }
    if (AKind != TKind::fkMain)
        text += QStringLiteral(" The database is left as it is.");
    tFailure.Refusal = text;
    tFailure.RefusedMain = AKind == TKind::fkMain;
}

}  // namespace

TSQLiteStopScope::TSQLiteStopScope(const std::function<bool()>& AStop) : FOuter(tStop), FOuterStopped(tStopped)
{
    tStop = AStop ? &AStop : nullptr;
    tStopBytes = 0;
    tStopped = false;
}

TSQLiteStopScope::~TSQLiteStopScope()
{
    tStop = FOuter;
    tStopped = FOuterStopped;
}

// ---------------------------------------------------------------------------

TSQLiteConnection::~TSQLiteConnection()
{
    try {
        CloseDatabase();
    } catch (...) {
    }
}

bool TSQLiteConnection::OpenDatabase(const QString& AFileName, int Flags, bool ASync, int AFolderFd)
{
    if (!LoadSQLiteLibrary())
        return false;
    CloseDatabase();
    fInTrans = false;
    QByteArray name = SQLiteFileName(AFileName).toUtf8();
    if ((Flags & OpenNoFollow) != 0) {
        // SQLite refuses a link anywhere on the path: the folder is named by
        // its real path, so that only a link at the file's own name is
        // refused (a folder that turns into a link meanwhile fails the open).
        const qsizetype slash = name.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
        if (char* real = ::realpath(folder.constData(), nullptr)) {
            const QByteArray base = name.mid(slash + 1);
            name = QByteArray(real);
            std::free(real);
            if (!name.endsWith('/'))
                name += '/';
            name += base;
        }
    }
    // A file refused before concerns another connection, not this one.
    tFailure.Refusal.clear();
    tFailure.RefusedMain = false;
    // A path SQLite would refuse for its length it would refuse with a
    // reason of some earlier call ("Invalid argument", "No such file or
    // directory"): its length is the reason.
    // (a database in memory or a temporary one has no path)
    const bool hasPath = !name.isEmpty() && name != ":memory:";
    if (const QString tooLong = hasPath ? SQLitePathTooLongText(QString::fromUtf8(name)) : QString();
        !tooLong.isEmpty()) {
        NoteRefusal(TKind::fkMain, name.constData(), tooLong);
        FOpenError = SQLITE_CANTOPEN;
        FOpenErrorStr = QStringLiteral("%1: %2").arg(AFileName, tooLong);
        return false;
    }
    sqlite3* db = nullptr;
    int rc;
    if (Flags != 0 || ASync) {
        // The library needs one of the three access modes.
        if ((Flags & (OpenReadOnly | OpenReadWrite)) == 0)
            Flags |= OpenReadWrite | OpenCreate;
    } else {
        Flags = OpenReadWrite | OpenCreate;
    }
    const char* vfs = CheckedVfsName((Flags & OpenStoppable) != 0);
    if (!vfs) {
        FOpenError = SQLITE_ERROR;
        FOpenErrorStr = QStringLiteral("The database files cannot be opened safely: the SQLite library lacks "
                                       "the calls the program needs.");
        return false;
    }
    {
        tGivenFolder = AFolderFd;
        const QByteArray base = name.mid(name.lastIndexOf('/') + 1);
        tGivenBase = AFolderFd >= 0 ? base.constData() : nullptr;
        rc = sqlite3_open_v2(name.constData(), &db, Flags & ~OpenStoppable, vfs);
        tGivenFolder = -1;
        tGivenBase = nullptr;
    }
    if (rc != SQLITE_OK) {
        // Keep the reason for GetLastError / GetLastErrorStr: a file at the
        // name that is no regular file is named with what it is.
        FOpenError = rc;
        FOpenErrorStr = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (tFailure.RefusedMain && !tFailure.Refusal.isEmpty()) {
            FOpenError = SQLITE_CANTOPEN;
            FOpenErrorStr = QStringLiteral("%1: %2").arg(AFileName, tFailure.Refusal);
            // (this open's reason, not one an earlier call left)
            SQLiteClearFailure();
        }
        sqlite3_close_v2(db);
        return false;
    }
    FOpenError = SQLITE_OK;
    FOpenErrorStr.clear();
    fDB = db;
    ++openConnections;
    if (FTimeOut > 0)
        sqlite3_busy_timeout(fDB, FTimeOut);
    return true;
}

void TSQLiteConnection::SetReadDefenses(int MaxLength)
{
    if (!fDB)
        return;
    int was = 0;
    sqlite3_db_config(fDB, SQLITE_DBCONFIG_DEFENSIVE, 1, &was);
    sqlite3_db_config(fDB, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &was);
    if (MaxLength > 0)
        sqlite3_limit(fDB, SQLITE_LIMIT_LENGTH, MaxLength);
}

namespace {
// Steps between two calls of the progress handler.
constexpr int WorkLimitPeriod = 1000;
}  // namespace

int TSQLiteConnection::WorkLimitProgress(void* self)
{
    auto* c = static_cast<TSQLiteConnection*>(self);
    c->FWorkLeft -= WorkLimitPeriod;
    return c->FWorkLeft < 0 ? 1 : 0;
}

void TSQLiteConnection::SetWorkLimit(int64_t Steps)
{
    FWorkLeft = std::max<int64_t>(Steps, 0);
    if (!fDB)
        return;
    if (Steps > 0)
        sqlite3_progress_handler(fDB, WorkLimitPeriod, &WorkLimitProgress, this);
    else
        sqlite3_progress_handler(fDB, 0, nullptr, nullptr);
}

void TSQLiteConnection::CloseDatabase()
{
    if (!fDB)
        return;
    if (fInTrans)
        Rollback();
    fInTrans = false;
    // close_v2: statements still held elsewhere keep the connection alive
    // until they are finalized instead of leaking the handle.
    sqlite3_close_v2(fDB);
    fDB = nullptr;
    --openConnections;
}

bool TSQLiteConnection::ExecSQL(const QString& SQL)
{
    return TSQLiteQuery::cExecSQL(fDB, SQL);
}

bool TSQLiteConnection::ExecSQL(const QString& SQL, TSqlArgs Bindings)
{
    return TSQLiteQuery::cExecSQL(fDB, SQL, Bindings);
}

bool TSQLiteConnection::ExecSQLs(const QStringList& SQLs)
{
    for (const QString& s : SQLs)
        if (!ExecSQL(s))
            return false;
    return true;
}

TSQLiteQuery TSQLiteConnection::PrepareSQL(const QString& SQL)
{
    TSQLiteQuery q;
    q.Prepare(fDB, SQL);
    return q;
}

int64_t TSQLiteConnection::GetTableValue(const QString& SQL, int64_t ADefault)
{
    return GetTableValue(SQL, {}, ADefault);
}

int64_t TSQLiteConnection::GetTableValue(const QString& SQL, TSqlArgs Bindings, int64_t ADefault)
{
    TSQLiteQuery q;
    if (!q.Prepare(fDB, SQL) || !q.BindData(Bindings))
        return ADefault;
    return q.StepRow() ? q.ColumnInt64(0) : ADefault;
}

QString TSQLiteConnection::GetTableString(const QString& SQL)
{
    return GetTableString(SQL, {});
}

QString TSQLiteConnection::GetTableString(const QString& SQL, TSqlArgs Bindings)
{
    TSQLiteQuery q;
    if (!q.Prepare(fDB, SQL) || !q.BindData(Bindings))
        return {};
    return q.StepRow() ? q.ColumnString(0) : QString();
}

void TSQLiteConnection::GetTableStrings(const QString& SQL, QStringList& Value)
{
    GetSQLValuesFields(SQL, Value, 0);
}

void TSQLiteConnection::GetSQLValuesFields(const QString& ASQL, QStringList& AList, int AColumn)
{
    AList.clear();
    TSQLiteQuery q;
    if (!q.Prepare(fDB, ASQL))
        return;
    while (q.StepRow())
        AList << q.ColumnString(AColumn);
}

void TSQLiteConnection::cGetSQLFields(sqlite3* ADB, const QString& ASQL, QStringList& AList)
{
    AList.clear();
    TSQLiteQuery q;
    if (q.Prepare(ADB, ASQL))
        q.GetFieldList(AList);
}

void TSQLiteConnection::cGetTableFields(sqlite3* ADB, const QString& ATable, QStringList& AList)
{
    AList.clear();
    QString schema, table;
    SplitSchema(ATable, schema, table);
    TSQLiteQuery q;
    if (!q.Prepare(ADB, QStringLiteral("PRAGMA %1table_info(%2)").arg(schema, SQLQuoteIdent(table))))
        return;
    while (q.StepRow())
        AList << q.ColumnString(1);
}

QString TSQLiteConnection::GetTableFieldsCSV(const QString& ATable)
{
    QStringList l;
    GetTableFields(ATable, l);
    return l.join(QLatin1Char(','));
}

bool TSQLiteConnection::TableExists(const QString& AName)
{
    TSQLiteQuery q;
    if (!q.Prepare(fDB, QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ? ")))
        return false;
    if (!q.Bind(1, AName.toLower()))
        return false;
    return q.StepRow();
}

bool TSQLiteConnection::TableFieldExists(const QString& ATable, const QString& AField)
{
    if (!TableExists(ATable))
        return false;
    QStringList l;
    GetTableFields(ATable, l);
    return l.contains(AField, Qt::CaseInsensitive);
}

bool TSQLiteConnection::IsFieldPrimaryKey(const QString& ATable, const QString& AField)
{
    TSQLiteQuery q;
    if (!q.Prepare(fDB, QStringLiteral("PRAGMA table_info(%1)").arg(SQLQuoteIdent(ATable))))
        return false;
    while (q.StepRow())
        if (q.ColumnString(1).compare(AField, Qt::CaseInsensitive) == 0)
            return q.ColumnInt(5) > 0;
    return false;
}

void TSQLiteConnection::GetObjectList(QStringList& AList, TSQLObject Obj)
{
    GetSQLValuesFields(QStringLiteral("select name from %1 where type = '%2'")
                           .arg(QStringLiteral("sqlite_master"), QLatin1String(ObjectWord(Obj))),
                       AList, 0);
}

void TSQLiteConnection::GetObjectList(QStringList& AList, TSQLObjects Objs)
{
    AList.clear();
    for (TSQLObject o : {TSQLObject::soTable, TSQLObject::soIndex, TSQLObject::soView}) {
        if (std::find(Objs.begin(), Objs.end(), o) == Objs.end())
            continue;
        QStringList part;
        GetObjectList(part, o);
        AList << part;
    }
}

QString TSQLiteConnection::GetObjectSQL(const QString& AName)
{
    return GetTableString(QStringLiteral("select sql from %1 where name = ?").arg(QStringLiteral("sqlite_master")),
                          {AName});
}

void TSQLiteConnection::GetSchemaSQL(QStringList& AList, TSQLObject Obj)
{
    TSQLiteQuery q;
    if (!q.Prepare(fDB, QStringLiteral("select name,sql from %1 where type = '%2'")
                            .arg(QStringLiteral("sqlite_master"), QLatin1String(ObjectWord(Obj)))))
        return;
    while (q.StepRow()) {
        const QString name = q.ColumnString(0);
        const QString sql = q.ColumnString(1);
        if (!sql.isEmpty() && !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            AList << sql;
    }
}

void TSQLiteConnection::GetSchemaSQL(QStringList& AList, TSQLObjects Objs)
{
    for (TSQLObject o : {TSQLObject::soTable, TSQLObject::soIndex, TSQLObject::soView})
        if (std::find(Objs.begin(), Objs.end(), o) != Objs.end())
            GetSchemaSQL(AList, o);
}

int64_t TSQLiteConnection::GetFuncDataField(const QString& AFunc, const QString& ATable, const QString& AField)
{
    return GetTableValue(
        QStringLiteral("select %1(%2) from %3").arg(AFunc, SQLQuoteIdent(AField), SQLQuoteIdent(ATable)), 0);
}

int64_t TSQLiteConnection::GetOneFieldValueWhere(const QString& ATable, const QString& AField,
                                                 const QString& ACondition, bool Asc)
{
    QString sql = QStringLiteral("select ") + SQLQuoteIdent(AField) + QStringLiteral(" from ") + SQLQuoteIdent(ATable);
    if (!ACondition.isEmpty())
        sql += QStringLiteral(" where ") + ACondition;
    sql += QStringLiteral(" order by rowid %1 limit 1").arg(Asc ? QStringLiteral("asc") : QStringLiteral("desc"));
    return GetTableValue(sql, 0);
}

bool TSQLiteConnection::UpdateBlob(const QString& SQL, TStream& BlobData)
{
    if (!SQL.contains(QLatin1Char('?')))
        return false;
    TSQLiteQuery q;
    if (!q.Prepare(fDB, SQL))
        return false;
    const int64_t size = BlobData.GetSize();
    std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(size, 0)));
    BlobData.SetPosition(0);
    if (size > 0)
        BlobData.ReadBuffer(buf.data(), size);
    return q.Bind(1, buf.data(), size, true) && q.Execute();
}

bool TSQLiteConnection::BeginTransaction(TTransactionType tran)
{
    if (fInTrans)
        return false;
    if (!ExecSQL(QStringLiteral("BEGIN ") + QLatin1String(TransactionWord(tran))))
        return false;
    fInTrans = true;
    return true;
}

bool TSQLiteConnection::Commit()
{
    if (!ExecSQL(QStringLiteral("COMMIT")))
        return false;
    fInTrans = false;
    return true;
}

bool TSQLiteConnection::Rollback()
{
    const bool ok = ExecSQL(QStringLiteral("ROLLBACK"));
    fInTrans = false;
    return ok;
}

bool TSQLiteConnection::SavePoint(const QString& AName)
{
    return ExecSQL(QStringLiteral("SAVEPOINT ") + SQLQuoteIdent(AName));
}

bool TSQLiteConnection::RollbackToSavePoint(const QString& AName)
{
    return ExecSQL(QStringLiteral("ROLLBACK TO SAVEPOINT ") + SQLQuoteIdent(AName));
}

bool TSQLiteConnection::ReleaseSavePoint(const QString& AName, bool DoCommit, bool ReverseOnFail)
{
    if (!DoCommit)
        RollbackToSavePoint(AName);
    const bool ok = ExecSQL(QStringLiteral("RELEASE ") + SQLQuoteIdent(AName));
    if (DoCommit && !ok && ReverseOnFail)
        ReleaseSavePoint(AName, false, false);
    return ok;
}

bool TSQLiteConnection::cDropTable(sqlite3* ADB, const QString& AName)
{
    TSQLiteQuery::cExecSQL(ADB, QStringLiteral("drop table if exists ") + SQLQuoteIdent(AName));
    return true;
}

bool TSQLiteConnection::DropView(const QString& AName)
{
    ExecSQL(QStringLiteral("drop view if exists ") + SQLQuoteIdent(AName));
    return true;
}

bool TSQLiteConnection::DropTableIndices(const QString& ATbName)
{
    QStringList names;
    GetSQLValuesFields(QStringLiteral("PRAGMA index_list(%1)").arg(SQLQuoteIdent(ATbName)), names, 1);
    bool ok = true;
    for (const QString& n : names)
        if (!ExecSQL(QStringLiteral("drop index ") + SQLQuoteIdent(n)))
            ok = false;
    return ok;
}

bool TSQLiteConnection::CreateSimpleIndex(const QString& ATbName, const QStringList& AFields, bool Unique)
{
    QString idx = QStringLiteral("idx");
    QStringList cols;
    for (const QString& f : AFields) {
        idx += QLatin1Char('_') + f;
        cols << SQLQuoteIdent(f);
    }
    return ExecSQL(QStringLiteral("create %1 index %2 on %3 (%4)")
                       .arg(Unique ? QStringLiteral("unique") : QString(), SQLQuoteIdent(idx), SQLQuoteIdent(ATbName),
                            cols.join(QLatin1Char(','))));
}

bool TSQLiteConnection::SetPragma(const QString& pgm, const QString& Value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+-]+$"));
    const QString v = plain.match(Value).hasMatch() ? Value : SQLQuoteLiteral(Value);
    return ExecSQL(QStringLiteral("pragma %1=%2").arg(pgm, v));
}

bool TSQLiteConnection::SetPragma(const QString& pgm, int64_t Value)
{
    return ExecSQL(QStringLiteral("pragma %1=%2").arg(pgm).arg(Value));
}

QString TSQLiteConnection::GetPragma(const QString& idx)
{
    return GetTableString(QStringLiteral("pragma ") + idx);
}

int64_t TSQLiteConnection::GetPragmaI(const QString& idx)
{
    return GetTableValue(QStringLiteral("pragma ") + idx, 0);
}

TSQLiteConnection::TJournalMode TSQLiteConnection::JournalMode()
{
    const QString m = GetPragma(QStringLiteral("journal_mode"));
    for (TJournalMode j : {TJournalMode::jmDELETE, TJournalMode::jmTRUNCATE, TJournalMode::jmPERSIST,
                           TJournalMode::jmMEMORY, TJournalMode::jmWAL, TJournalMode::jmOFF})
        if (m.compare(QLatin1String(JournalModeWord(j)), Qt::CaseInsensitive) == 0)
            return j;
    return TJournalMode::jmDELETE;
}

void TSQLiteConnection::SetJournalMode(TJournalMode mode)
{
    if (JournalMode() != mode)
        SetPragma(QStringLiteral("journal_mode"), QString::fromLatin1(JournalModeWord(mode)));
}

bool TSQLiteConnection::LockExclusive()
{
    return GetPragma(QStringLiteral("locking_mode")).compare(QLatin1String("EXCLUSIVE"), Qt::CaseInsensitive) == 0;
}

void TSQLiteConnection::SetLockExclusive(bool value)
{
    SetPragma(QStringLiteral("locking_mode"), value ? QStringLiteral("EXCLUSIVE") : QStringLiteral("NORMAL"));
}

bool TSQLiteConnection::SetChunkSize(int ASize)
{
    if (!fDB)
        return false;
    int size = ASize;
    return sqlite3_file_control(fDB, "main", SQLITE_FCNTL_CHUNK_SIZE, &size) == SQLITE_OK;
}

bool TSQLiteConnection::SetDBFileSize(int64_t ASize)
{
    if (!fDB)
        return false;
    sqlite3_int64 size = ASize;
    return sqlite3_file_control(fDB, "main", SQLITE_FCNTL_SIZE_HINT, &size) == SQLITE_OK;
}

int TSQLiteConnection::Checkpoint(int mode, int* pnLog, int* pnCkpt)
{
    if (!fDB)
        return SQLITE_MISUSE;
    return sqlite3_wal_checkpoint_v2(fDB, "main", mode, pnLog, pnCkpt);
}

void TSQLiteConnection::SetTimeOut(int ms)
{
    FTimeOut = ms;
    if (fDB)
        sqlite3_busy_timeout(fDB, ms);
}

int TSQLiteConnection::CountOrphanedSQL(QStringList* AList, bool BusyOnly)
{
    if (!fDB)
        return 0;
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(fDB, nullptr); s; s = sqlite3_next_stmt(fDB, s)) {
        if (BusyOnly && !sqlite3_stmt_busy(s))
            continue;
        ++n;
        if (AList) {
            const char* sql = sqlite3_sql(s);
            *AList << QString::fromUtf8(sql ? sql : "");
        }
    }
    return n;
}

int TSQLiteConnection::GetLastError() const
{
    if (!fDB)
        return FOpenError != SQLITE_OK ? FOpenError : SQLITE_MISUSE;
    return sqlite3_errcode(fDB);
}

QString TSQLiteConnection::GetLastErrorStr() const
{
    if (!fDB)
        return FOpenError != SQLITE_OK ? FOpenErrorStr : QStringLiteral("database not open");
    const void* m = sqlite3_errmsg16(fDB);
    return m ? QString::fromUtf16(static_cast<const char16_t*>(m)) : QString();
}

void SQLiteClearFailure()
{
    tFailure = TLoggedFailure{};
}

TSQLiteFailureMark::TSQLiteFailureMark()
    : FSysCode(tFailure.SysCode), FSysErrno(tFailure.SysErrno), FCode(tFailure.Code), FRefusal(tFailure.Refusal),
      FRefusedMain(tFailure.RefusedMain)
{
}

void TSQLiteFailureMark::Restore() const
{
    tFailure = TLoggedFailure{FSysCode, FSysErrno, FCode, FRefusal, FRefusedMain};
}

QString SQLiteRefusal()
{
    return tFailure.RefusedMain ? QString() : tFailure.Refusal;
}

namespace {

// The reason of a failure of the system's kind, in the system's words
// where there is an error number.
QString SystemFailureText(int ACode, int AErrno)
{
    const int primary = ACode & 0xff;
    if (primary == SQLITE_FULL)
        return SysErrorMessage(ENOSPC);
    if (AErrno > 0)
        return SysErrorMessage(AErrno);
    return QString::fromUtf8(sqlite3_errstr(ACode));
}

}  // namespace

QString SQLitePathTooLongText(const QString& AFileName, qsizetype* ABytes, qsizetype* AMost)
{
    // The longest part of the path that exists, by its real path, and the
    // rest as it is: the path SQLite makes of the name.
    QByteArray path = QFile::encodeName(AFileName);
    if (!path.startsWith('/'))
        path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    QByteArray rest;
    for (QByteArray head = path; !head.isEmpty();) {
        if (char* real = ::realpath(head.constData(), nullptr)) {
            const QByteArray r(real);
            std::free(real);
            path = (r == "/" && !rest.isEmpty() ? QByteArray() : r) + rest;
            break;
        }
        const qsizetype slash = head.lastIndexOf('/');
        if (slash <= 0)
            break;
        rest.prepend(head.mid(slash));
        head.truncate(slash);
    }
    // (SQLite's own test: the journal's path must fit its limit; the library
    // is set up first, as the program sets it up, before its first call)
    const sqlite3_vfs* vfs = LoadSQLiteLibrary() ? sqlite3_vfs_find(nullptr) : nullptr;
    const qsizetype most = (vfs ? vfs->mxPathname : 512) - qsizetype(std::strlen("-journal"));
    if (ABytes)
        *ABytes = path.size();
    if (AMost)
        *AMost = most;
    if (path.size() <= most)
        return QString();
    return QStringLiteral("Its path is %1 bytes long; a database's path may have %2 bytes at most.")
        .arg(path.size())
        .arg(most);
}

bool SQLiteAccessFailure(int ACode)
{
    const int primary = ACode & 0xff;
    return IsSystemFailure(ACode) && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB;
}

int SQLiteFailureCode(sqlite3* ADB)
{
    if (!tFailure.Refusal.isEmpty())
        return SQLITE_CANTOPEN;
    if (tFailure.SysCode != SQLITE_OK)
        return tFailure.SysCode;
    const int code = ADB ? sqlite3_extended_errcode(ADB) : SQLITE_OK;
    if (code != SQLITE_OK && IsSystemFailure(code))
        return code;
    return tFailure.Code != SQLITE_OK ? tFailure.Code : code;
}

QString SQLiteFailureReason(sqlite3* ADB)
{
    const TLoggedFailure f = tFailure;
    if (!f.Refusal.isEmpty())
        return f.Refusal;
    if (f.SysCode != SQLITE_OK)
        return SystemFailureText(f.SysCode, f.SysErrno);
    // Nothing of the system's kind was logged: the handle may still know.
    const int code = ADB ? sqlite3_extended_errcode(ADB) : SQLITE_OK;
    if (code != SQLITE_OK && IsSystemFailure(code)) {
        const int primary = code & 0xff;
        const int err = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(ADB) : 0;
        return SystemFailureText(code, err);
    }
    if (f.Code != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errstr(f.Code));
    return code == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errstr(code));
}

QString TSQLiteConnection::FailureReason() const
{
    if (!fDB && FOpenError != SQLITE_OK && tFailure.SysCode == SQLITE_OK && tFailure.Code == SQLITE_OK &&
        tFailure.Refusal.isEmpty())
        return FOpenErrorStr;
    return SQLiteFailureReason(fDB);
}

QString TSQLiteConnection::Version()
{
    return QString::fromUtf8(sqlite3_libversion());
}

QString TSQLiteConnection::FileName() const
{
    if (!fDB)
        return {};
    const char* f = sqlite3_db_filename(fDB, "main");
    return QString::fromUtf8(f ? f : "");
}

int TSQLiteConnection::RowsChanged() const
{
    return fDB ? sqlite3_changes(fDB) : 0;
}

int64_t TSQLiteConnection::LastInsertRowID() const
{
    return fDB ? sqlite3_last_insert_rowid(fDB) : 0;
}

bool TSQLiteConnection::AddCustomCollate(const QString& name, TCollateFunc xCompare)
{
    return fDB && sqlite3_create_collation(fDB, name.toUtf8().constData(), SQLITE_UTF8, nullptr, xCompare) == SQLITE_OK;
}

namespace {

int SystemCollate(void*, int len1, const void* s1, int len2, const void* s2)
{
    // The library passes the lengths in bytes; UTF-16 has two per unit.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    const QStringView a(static_cast<const char16_t*>(s1), len1 / 2);
    const QStringView b(static_cast<const char16_t*>(s2), len2 / 2);
    return collator.compare(a, b);
}

}  // namespace

bool TSQLiteConnection::AddSystemCollate()
{
    return fDB && sqlite3_create_collation(fDB, "SYSTEM", SQLITE_UTF16, nullptr, SystemCollate) == SQLITE_OK;
}

namespace {

// The counters of "nrow", one per call site of the statement that runs. The
// block hangs on the statement's auxiliary data under a negative key, which
// the library keeps for the whole execution and drops when the statement is
// reset or finished; a call site is known by its function context, which
// lives as long as the prepared statement.
struct TNRowCounters {
    struct TSite {
        const void* Context;
        int64_t Count;
    };
    TSite* Sites = nullptr;
    int Used = 0;
    int Capacity = 0;
};

constexpr int kNRowAuxKey = -0x4E524F57;  // any negative key of our own

void FreeNRowCounters(void* p)
{
    auto* c = static_cast<TNRowCounters*>(p);
    sqlite3_free(c->Sites);
    sqlite3_free(c);
}

int64_t* NRowCounter(sqlite3_context* ctx)
{
    auto* c = static_cast<TNRowCounters*>(sqlite3_get_auxdata(ctx, kNRowAuxKey));
    if (!c) {
        c = static_cast<TNRowCounters*>(sqlite3_malloc(sizeof(TNRowCounters)));
        if (!c)
            return nullptr;
        *c = TNRowCounters{};
        sqlite3_set_auxdata(ctx, kNRowAuxKey, c, FreeNRowCounters);
        // The library frees the block itself when it cannot keep it.
        c = static_cast<TNRowCounters*>(sqlite3_get_auxdata(ctx, kNRowAuxKey));
        if (!c)
            return nullptr;
    }
    for (int i = 0; i < c->Used; ++i)
        if (c->Sites[i].Context == ctx)
            return &c->Sites[i].Count;
    if (c->Used == c->Capacity) {
        const int grown = c->Capacity ? c->Capacity * 2 : 4;
        auto* s = static_cast<TNRowCounters::TSite*>(
            sqlite3_realloc64(c->Sites, sizeof(TNRowCounters::TSite) * static_cast<sqlite3_uint64>(grown)));
        if (!s)
            return nullptr;
        c->Sites = s;
        c->Capacity = grown;
    }
    c->Sites[c->Used] = {ctx, 0};
    return &c->Sites[c->Used++].Count;
}

void NRowFunc(sqlite3_context* ctx, int, sqlite3_value**)
{
    int64_t* count = NRowCounter(ctx);
    if (!count) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, ++*count);
}

}  // namespace

bool TSQLiteConnection::RegisterNRowFunction()
{
    return fDB && sqlite3_create_function(fDB, "nrow", 0, SQLITE_ANY, nullptr, NRowFunc, nullptr, nullptr) == SQLITE_OK;
}

const char* TSQLiteConnection::TransactionWord(TTransactionType t)
{
    switch (t) {
    case TTransactionType::stImmediate:
        return "IMMEDIATE";
    case TTransactionType::stExclusive:
        return "EXCLUSIVE";
    default:
        return "DEFERRED";
    }
}

const char* TSQLiteConnection::JournalModeWord(TJournalMode m)
{
    switch (m) {
    case TJournalMode::jmTRUNCATE:
        return "TRUNCATE";
    case TJournalMode::jmPERSIST:
        return "PERSIST";
    case TJournalMode::jmMEMORY:
        return "MEMORY";
    case TJournalMode::jmWAL:
        return "WAL";
    case TJournalMode::jmOFF:
        return "OFF";
    default:
        return "DELETE";
    }
}

const char* TSQLiteConnection::ObjectWord(TSQLObject o)
{
    switch (o) {
    case TSQLObject::soIndex:
        return "index";
    case TSQLObject::soView:
        return "view";
    default:
        return "table";
    }
}

const char* TSQLiteConnection::DataTypeWord(TSQLiteDataType t)
{
    switch (t) {
    case TSQLiteDataType::stINT:
        return "INT";
    case TSQLiteDataType::stREAL:
        return "REAL";
    case TSQLiteDataType::stTEXT:
        return "TEXT";
    case TSQLiteDataType::stBLOB:
        return "BLOB";
    default:
        return "";
    }
}
