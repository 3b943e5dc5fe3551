#include "storage/sqlite3db.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/crc32.h"
#include "base/errorhook.h"
#include "base/mathutil.h"
#include "base/streams.h"

const QString TSQLiteDatabase::IntegrityTable = QStringLiteral("data_integrity");

namespace {

const QString kTableName = QStringLiteral("TableName");
const QString kHashV1 = QStringLiteral("HashV1");
const QString kLastRow = QStringLiteral("LastRow");
const QString kRowAlias = QStringLiteral("crc_rowid_");

// ---- the aggregate "vcrc32_v1"(H, v1, v2, ...)

struct TCRCState {
    uint32_t Reg;
    bool Started;
};

void CRCStep(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* st = static_cast<TCRCState*>(sqlite3_aggregate_context(ctx, sizeof(TCRCState)));
    if (!st) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (!st->Started) {
        st->Started = true;
        const auto h = argc > 0 ? static_cast<uint32_t>(sqlite3_value_int64(argv[0])) : 0u;
        st->Reg = ~h;
    }
    // Numbers are gathered and fed together; the stream is the same as
    // feeding every byte in turn.
    uint8_t buf[8 * 16];
    size_t n = 0;
    auto flush = [&] {
        if (n) {
            st->Reg = Crc32Update(st->Reg, buf, n);
            n = 0;
        }
    };
    for (int i = 1; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            if (n + 4 > sizeof(buf))
                flush();
            const auto x = static_cast<uint32_t>(sqlite3_value_int64(v));
            for (int k = 0; k < 4; ++k)
                buf[n++] = static_cast<uint8_t>(x >> (8 * k));
            break;
        }
        case SQLITE_FLOAT: {
            if (n + 8 > sizeof(buf))
                flush();
            const double d = sqlite3_value_double(v);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            for (int k = 0; k < 8; ++k)
                buf[n++] = static_cast<uint8_t>(bits >> (8 * k));
            break;
        }
        case SQLITE_TEXT: {
            flush();
            const unsigned char* t = sqlite3_value_text(v);
            const int len = sqlite3_value_bytes(v);
            if (t && len > 0)
                st->Reg = Crc32Update(st->Reg, t, static_cast<size_t>(len));
            break;
        }
        case SQLITE_BLOB: {
            flush();
            const void* b = sqlite3_value_blob(v);
            const int len = sqlite3_value_bytes(v);
            if (b && len > 0)
                st->Reg = Crc32Update(st->Reg, b, static_cast<size_t>(len));
            break;
        }
        default:  // NULL: nothing
            break;
        }
    }
    flush();
}

void CRCFinal(sqlite3_context* ctx)
{
    auto* st = static_cast<TCRCState*>(sqlite3_aggregate_context(ctx, 0));
    if (!st || !st->Started) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<int64_t>(static_cast<uint32_t>(~st->Reg)));
}

// A statement read from another file that may be run here: exactly one
// CREATE TABLE, CREATE [UNIQUE] INDEX or CREATE VIEW.
bool IsPlainCreate(sqlite3* db, const QString& sql)
{
    static const QRegularExpression head(QStringLiteral("^\\s*create\\s+((unique\\s+)?index|table|view)\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!head.match(sql).hasMatch())
        return false;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stm = nullptr;
    const char* tail = nullptr;
    // Preparing checks the syntax only; a table that exists already makes
    // it fail, which the caller treats as a failed statement.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stm, &tail);
    sqlite3_finalize(stm);
    if (rc != SQLITE_OK || !tail)
        return rc != SQLITE_OK;  // let the real run report the error
    for (const char* p = tail; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            return false;
    return true;
}

// The first column of every row; false when the query fails (a file that
// is no database fails here).
bool ReadNames(TSQLiteConnection& db, const QString& sql, QStringList& names)
{
    names.clear();
    TSQLiteQuery q;
    if (!q.Prepare(db.DB(), sql))
        return false;
    int rc;
    while ((rc = q.Step2()) == SQLITE_ROW)
        names << q.ColumnString(0);
    return rc == SQLITE_DONE;
}

QString ColumnList(TSQLiteConnection& db, const QString& table, const QString& columns)
{
    QStringList names;
    if (columns.trimmed() == QLatin1String("*"))
        db.GetTableFields(table, names);
    else
        for (const QString& c : columns.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << c.trimmed();
    QStringList quoted;
    for (const QString& n : names)
        quoted << SQLQuoteIdent(n);
    return quoted.join(QLatin1Char(','));
}

}  // namespace

// ---------------------------------------------------------------------------

void TCRCTableList::SetValue(const QString& ATable, const QString& AColumns)
{
    for (auto& it : FItems)
        if (it.first.compare(ATable, Qt::CaseInsensitive) == 0) {
            it.second = AColumns;
            return;
        }
    FItems.emplace_back(ATable, AColumns);
}

bool TCRCTableList::GetValue(const QString& ATable, QString& AColumns) const
{
    for (const auto& it : FItems)
        if (it.first.compare(ATable, Qt::CaseInsensitive) == 0) {
            AColumns = it.second;
            return true;
        }
    AColumns.clear();
    return false;
}

// ---------------------------------------------------------------------------

TSQLiteDatabase::TSQLiteDatabase() = default;

TSQLiteDatabase::~TSQLiteDatabase()
{
    try {
        CloseDB();
    } catch (const Exception& e) {
        ReportError(QStringLiteral("Database"), e.Message());
    } catch (...) {
    }
    // Whatever is left: the handle goes once its statements are finalized.
    FDB.CloseDatabase();
}

void TSQLiteDatabase::ConfigureDB()
{
    SetPageSize(FDefaultPageSize, false);
    FDB.SetTimeOut(10000);
    FDB.SetSynchronised(0);
    FPageSize = static_cast<int>(FDB.PageSize());
    SetCacheSize(1048576);
    if (FPageSize > 0)
        FDB.SetWalAutoCheckPoint(1048576 / FPageSize);
    FDB.SetPragma(QStringLiteral("journal_size_limit"), static_cast<int64_t>(1048576));
    FDB.SetPragma(QStringLiteral("temp_store"), QStringLiteral("memory"));
}

bool TSQLiteDatabase::OpenConnection(bool AWrite, bool AllowCreate)
{
    FDB.CloseDatabase();
    int flags = AWrite ? TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenNoFollow
                       : TSQLiteConnection::OpenReadOnly;
    if (AWrite && AllowCreate)
        flags |= TSQLiteConnection::OpenCreate;
    // A new file nobody else sees: its long writes can be stopped.
    if (AWrite && FPrivateNewFile)
        flags |= TSQLiteConnection::OpenStoppable;
    // Whether a journal, log or shared memory beside the file may take part
    // is decided by the suite's VFS on the descriptor SQLite then reads
    // (never by a look at the name before SQLite opens it): a refused one
    // fails the step that needed it, with the reason (SQLiteRefusal).
    FDBOpen = FDB.OpenDatabase(FFileName, flags, false, FFolderFd);
    if (FDBOpen && !AWrite) {
        // The first read meets what lies beside the file. A writer that
        // stopped inside a transaction left its rollback journal, which a
        // read-only connection may not play back: it would refuse the file.
        switch (ProbeRead(FDB)) {
        case TReadProbe::rpRefused:
            FFailure = SQLiteRefusal();
            FDB.CloseDatabase();
            FDBOpen = false;
            break;
        case TReadProbe::rpPlayBack:
            FDB.CloseDatabase();
            FDBOpen = PlayBackForReader(flags);
            break;
        default:
            break;
        }
    }
    // A file opened for reading may come from anywhere.
    if (FDBOpen && !AWrite)
        FDB.SetReadDefenses(FReadMaxLength);
    if (FDBOpen && (FExclusive || (AWrite && FPrivateNewFile)))
        FDB.SetLockExclusive(true);
    if (FDBOpen && AWrite && FPrivateNewFile)
        FDB.SetJournalMode(TSQLiteConnection::TJournalMode::jmMEMORY);
    return FDBOpen;
}

TSQLiteDatabase::TReadProbe TSQLiteDatabase::ProbeRead(TSQLiteConnection& AConnection)
{
    TSQLiteQuery q;
    if (q.Prepare(AConnection.DB(), QStringLiteral("select count(*) from sqlite_master")))
        return TReadProbe::rpReadable;
    if (!SQLiteRefusal().isEmpty())
        return TReadProbe::rpRefused;
    const int code = sqlite3_extended_errcode(AConnection.DB());
    if (code == SQLITE_READONLY_ROLLBACK)
        return TReadProbe::rpPlayBack;
    return (code & 0xff) == SQLITE_BUSY ? TReadProbe::rpBusy : TReadProbe::rpFailed;
}

bool TSQLiteDatabase::PlayBackForReader(int AFlags)
{
    // One short connection for writing restores the last committed state,
    // as any writer would, and as a writer: under the file's writer lock
    // (never behind a live writer) and never through a symbolic link.
    // Another reader of the file may be doing just that (it holds the lock
    // for the playback): this one waits for it, and looks again whether the
    // journal is still to be played back, up to FPlaybackWait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FPlaybackWait);
    // A journal this user cannot play back (he may not write the file or
    // its folder: another user's file, a folder or file system he may only
    // read) is named as such: the lock file, or SQLite's "attempt to write
    // a readonly database", would seem to speak of something else.
    const auto noPlayback = [this](const QString& AWhy) {
        FFailure = QStringLiteral("The journal %1-journal (of an unfinished write) cannot be played back: %2. The "
                                  "database is left as it is; it can be read once a user who may write it has "
                                  "opened it.")
                       .arg(FFileName, AWhy);
        return false;
    };
    // The reader's connection, opened and read once (rpFailed: it could not
    // be opened); closed again when it is refused (FFailure) or the journal
    // still waits to be played back.
    const auto openAndProbe = [&] {
        if (!FDB.OpenDatabase(FFileName, AFlags, false, FFolderFd))
            return TReadProbe::rpFailed;
        const TReadProbe probe = ProbeRead(FDB);
        if (probe == TReadProbe::rpRefused)
            FFailure = SQLiteRefusal();
        if (probe == TReadProbe::rpRefused || probe == TReadProbe::rpPlayBack)
            FDB.CloseDatabase();
        return probe;
    };
    TFileWriteLock lock;
    while (!lock.Acquire(FFileName)) {
        if (!lock.Busy() && !lock.Refused() &&
            ::access(QFile::encodeName(QFileInfo(FFileName).absolutePath()).constData(), W_OK) != 0)
            return noPlayback(QStringLiteral("this user may not write its folder (%1)").arg(SysErrorMessage(errno)));
        if (!lock.Busy() || std::chrono::steady_clock::now() >= deadline) {
            FFailure = lock.ErrorText();
            return false;
        }
        sqlite3_sleep(20);
        switch (openAndProbe()) {
        case TReadProbe::rpFailed:
        case TReadProbe::rpPlayBack:
            break;
        case TReadProbe::rpBusy:   // (the playback holds the file)
            FDB.CloseDatabase();
            break;
        case TReadProbe::rpRefused:
            return false;
        default:
            // played back meanwhile: the file reads as it is now
            return true;
        }
    }
    // The open refuses a link itself; the name is looked at only
    // afterwards, for the message.
    bool opened = false;
    {
        TSQLiteConnection c;
        opened = c.OpenDatabase(FFileName, TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenNoFollow, false,
                                FFolderFd);
        if (opened) {
            c.SetTimeOut(1000);
            c.GetPragmaI(QStringLiteral("schema_version"));
        }
    }
    lock.Release();
    if (const QString refused = SQLiteRefusal(); !refused.isEmpty()) {
        FFailure = refused;
        return false;
    }
    if (!opened && IsSymbolicLink(FFileName)) {
        FFailure = LinkOutputText(FFileName);
        return false;
    }
    switch (openAndProbe()) {
    case TReadProbe::rpFailed:
    case TReadProbe::rpRefused:
        return false;
    case TReadProbe::rpPlayBack:
        return noPlayback(QStringLiteral("this user may not write the database or its folder"));
    default:
        return true;
    }
}

bool TSQLiteDatabase::CloseDB()
{
    FCRCFunction = false;
    FCRCTables.Clear();
    if (!FDB.DBValid()) {
        FDBOpen = false;
        FWriteLock.Release();
        return true;
    }
    FDBOpen = false;
    QStringList busy;
    if (FDB.CountOrphanedSQL(&busy, true) > 0)
        throw ESQLiteException(QStringLiteral("Connection has open statements!\n") + busy.join(QLatin1Char('\n')));
    // Only a writer leaves the file in rollback-journal mode: a reader
    // never changes a file it only reads.
    if (!FIsWrite) {
        FDB.CloseDatabase();
        return true;
    }
    // Write-ahead mode ends only when no other connection has the file
    // open; SQLite refuses the switch at once then ("database is locked"),
    // so the writer waits for them as long as its busy time-out allows.
    const TSQLiteFailureMark before;
    auto switchToDelete = [this](bool& ABusy) {
        ABusy = false;
        if (FDB.JournalMode() != TSQLiteConnection::TJournalMode::jmWAL)
            return true;
        if (!FDB.SetPragma(QStringLiteral("journal_mode"), QStringLiteral("DELETE"))) {
            const int code = sqlite3_errcode(FDB.DB());
            ABusy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        }
        return FDB.JournalMode() != TSQLiteConnection::TJournalMode::jmWAL;
    };
    bool othersOpen = false;
    bool stillWal = !switchToDelete(othersOpen);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FDB.TimeOut(), 0));
    while (stillWal && othersOpen && std::chrono::steady_clock::now() < deadline) {
        sqlite3_sleep(20);
        stillWal = !switchToDelete(othersOpen);
    }
    QString why;
    if (stillWal)
        why = othersOpen ? OthersOpenText(FFileName) : FDB.FailureReason();
    else
        before.Restore();   // the waits that ended well are no failure
    FDB.CloseDatabase();
    if (stillWal && !othersOpen) {
        // One more try on a connection of its own (the writer's may have
        // been refused the switch for another reason). When the log cannot
        // be played into the file (a full disk), it stays: it holds
        // committed data, and SQLite removes it only after a complete
        // checkpoint.
        TSQLiteConnection c;
        if (c.OpenDatabase(FFileName, TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenNoFollow, false,
                           FFolderFd)) {
            c.SetTimeOut(300);
            c.SetJournalModeDelete();
            stillWal = c.JournalMode() == TSQLiteConnection::TJournalMode::jmWAL;
            if (stillWal && why.isEmpty())
                why = c.FailureReason();
            c.CloseDatabase();
        }
    }
    if (stillWal && FFailure.isEmpty())
        FFailure = why.isEmpty() ? QStringLiteral("The file stays in write-ahead mode.") : why;
    FWriteLock.Release();
    return !stillWal;
}

QString TSQLiteDatabase::OthersOpenText(const QString& AFile)
{
    return QStringLiteral("Another program is reading %1, so it stays in write-ahead mode.").arg(AFile);
}

void TSQLiteDatabase::ClearFailure()
{
    FFailure.clear();
    SQLiteClearFailure();
}

QString TSQLiteDatabase::FailureReason() const
{
    if (!FFailure.isEmpty())
        return FFailure;
    // "database is locked" in words that say who holds it: a writer waits
    // for readers (one writer at a time holds the writer lock), a reader
    // for a writer.
    const int code = SQLiteFailureCode(FDB.DB()) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return FIsWrite ? QStringLiteral("Another program is reading %1.").arg(FFileName) : FileBusyText(FFileName);
    return FDB.FailureReason();
}

QString TSQLiteDatabase::AccessFailure() const
{
    if (!FFailure.isEmpty())
        return FFailure;
    return SQLiteAccessFailure(SQLiteFailureCode(FDB.DB())) ? FailureReason() : QString();
}

bool TSQLiteDatabase::OpenDB(const QString& AFile, bool OpenWrite, bool AllowCreate)
{
    if (FDB.DBValid())
        CloseDB();
    FIsWrite = OpenWrite;
    FFileName = AFile;
    return ReOpenDB(AllowCreate);
}

bool TSQLiteDatabase::ReOpenDB(bool AllowCreate)
{
    if (FDB.DBValid())
        CloseDB();
    // One writer at a time, and never through a link: a writer's open
    // refuses one itself (the name is looked at only afterwards, for the
    // message).
    if (FIsWrite && !FPrivateNewFile && !FWriteLock.Held() && !FWriteLock.Acquire(FFileName)) {
        FFailure = FWriteLock.ErrorText();
        return false;
    }
    if (!OpenConnection(FIsWrite, AllowCreate)) {
        if (FIsWrite && IsSymbolicLink(FFileName))
            FFailure = LinkOutputText(FFileName);
        FWriteLock.Release();
        return false;
    }
    ConfigureDB();
    return true;
}

void TSQLiteDatabase::SetJournalMode(TSQLiteConnection::TJournalMode AMode)
{
    FDB.SetJournalMode(FPrivateNewFile && FIsWrite ? TSQLiteConnection::TJournalMode::jmMEMORY : AMode);
}

bool TSQLiteDatabase::Checkpoint(int mode)
{
    return FDB.Checkpoint(mode) == SQLITE_OK;
}

int TSQLiteDatabase::RoundPageSize(int APageSize)
{
    const double l = std::log2(static_cast<double>(std::max(APageSize, 1)));
    const int64_t e = std::min<int64_t>(RoundEven(l), 30);
    const int64_t size = int64_t(1) << e;
    return static_cast<int>(std::clamp<int64_t>(size, 1024, 65536));
}

bool TSQLiteDatabase::SetPageSize(int APageSize, bool ForceVacuum)
{
    if (!FDB.DBValid())
        return false;
    const double l = std::log2(static_cast<double>(std::max(APageSize, 1)));
    const int64_t rounded = int64_t(1) << std::min<int64_t>(RoundEven(l), 30);
    if (rounded == FDB.PageSize())
        return true;
    const int want = RoundPageSize(APageSize);
    FDB.SetPageSize(want);
    if (FDB.PageSize() != want && ForceVacuum) {
        FDB.ExecVacuum();
    }
    FPageSize = static_cast<int>(FDB.PageSize());
    return FPageSize == want;
}

void TSQLiteDatabase::SetCacheSize(int ASize)
{
    FDB.SetCacheSize(static_cast<int64_t>(ASize / -1024));
}

bool TSQLiteDatabase::SetChunkSize(int ASize)
{
    return FDBOpen && FDB.SetChunkSize(ASize);
}

int TSQLiteDatabase::GetFileChangeCounter()
{
    return static_cast<int>(FDB.GetPragmaI(QStringLiteral("data_version")));
}

int64_t TSQLiteDatabase::GetDataSize(const QString& ADB)
{
    if (!FDB.DBValid())
        return 0;
    const QString pragma =
        ADB.isEmpty() ? QStringLiteral("page_count") : SQLQuoteIdent(ADB) + QStringLiteral(".page_count");
    return FDB.GetPragmaI(pragma) * static_cast<int64_t>(FPageSize);
}

bool TSQLiteDatabase::IsFileEmpty()
{
    return FDBOpen && FDB.PageCount() == 0;
}

bool TSQLiteDatabase::AttachDBFile(const QString& AFile, const QString& ADBName)
{
    return FDB.ExecSQL(QStringLiteral("attach ? as ?"), {SQLiteFileName(AFile), ADBName});
}

bool TSQLiteDatabase::AddMissingFields(const QString& ATable, const TSQLiteRecordInfo& ARecInfo)
{
    if (!FDBOpen)
        return false;
    static const QString sp = QStringLiteral("alter_add_fields");
    if (!FDB.SavePoint(sp))
        return false;
    QStringList have;
    FDB.GetTableFields(ATable, have);
    bool ok = true;
    for (const auto& f : ARecInfo.FieldInfo()) {
        if (!f->Used || have.contains(f->FldName(), Qt::CaseInsensitive))
            continue;
        if (!FDB.ExecSQL(QStringLiteral("alter table %1 add column %2 %3")
                             .arg(SQLQuoteIdent(ATable), SQLQuoteIdent(f->FldName()), f->SqlTypeStr))) {
            ok = false;
            break;
        }
    }
    if (!FDB.ReleaseSavePoint(sp, ok, true))
        ok = false;
    return ok;
}

bool TSQLiteDatabase::ClearDBFile(const TInitProc& AInitProc)
{
    static const QString sp = QStringLiteral("clear_db");
    if (!FDB.SavePoint(sp))
        return false;
    // Dropping inside the savepoint keeps the clear undoable: a failure of
    // the init routine (or of anything up to the release) leaves the old
    // content as it was. Triggers and views first, then indices, tables.
    bool ok = true;
    struct TKind {
        const char* Type;
        const char* Drop;
    };
    for (const TKind& k : {TKind{"trigger", "drop trigger if exists "}, TKind{"view", "drop view if exists "},
                           TKind{"index", "drop index if exists "}, TKind{"table", "drop table if exists "}}) {
        QStringList names;
        if (!ReadNames(FDB, QStringLiteral("select name from sqlite_master where type = '%1' and name not like "
                                           "'sqlite\\_%' escape '\\'")
                                .arg(QLatin1String(k.Type)),
                       names)) {
            ok = false;  // not a database, or unreadable: nothing to clear
            break;
        }
        for (const QString& n : names)
            if (!FDB.ExecSQL(QLatin1String(k.Drop) + SQLQuoteIdent(n))) {
                ok = false;
                break;
            }
        if (!ok)
            break;
    }
    if (ok && FDB.TableExists(QStringLiteral("sqlite_sequence")))
        ok = FDB.ExecSQL(QStringLiteral("delete from sqlite_sequence"));
    if (ok && AInitProc)
        ok = AInitProc();
    if (!FDB.ReleaseSavePoint(sp, ok, true))
        ok = false;
    if (ok) {
        FDB.Checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        // The page size of a file with content changes only by a rebuild,
        // which cannot run inside a caller's transaction; then the file
        // keeps its page size.
        if (!FDB.IsTransactionOpen() && sqlite3_get_autocommit(FDB.DB()))
            SetPageSize(FDefaultPageSize, true);
        ConfigureDB();
    }
    return ok;
}

bool TSQLiteDatabase::CopySchemaFrom(const QString& ASource)
{
    TSQLiteDatabase src;
    if (!src.OpenRead(ASource))
        return false;
    src.DB()->BeginTransaction(TSQLiteConnection::TTransactionType::stDeferred);
    QStringList sqls;
    src.DB()->GetSchemaSQL(sqls, {TSQLiteConnection::TSQLObject::soTable, TSQLiteConnection::TSQLObject::soIndex,
                                  TSQLiteConnection::TSQLObject::soView});
    static const QString sp = QStringLiteral("TranCopySchema");
    if (!FDB.SavePoint(sp)) {
        src.DB()->Rollback();
        return false;
    }
    bool ok = ClearDBFile();
    for (const QString& s : sqls) {
        if (!IsPlainCreate(FDB.DB(), s) || !FDB.ExecSQL(s))
            ok = false;
    }
    src.DB()->Rollback();
    src.CloseDB();
    if (!FDB.ReleaseSavePoint(sp, ok, true))
        ok = false;
    return ok;
}

void TSQLiteDatabase::SetExclusive(bool AValue)
{
    FExclusive = AValue;
    if (FDB.DBValid())
        FDB.SetLockExclusive(AValue);
}

// ---------------------------------------------------------------------------

bool TSQLiteDatabase::CRCRegister_v1()
{
    if (FCRCFunction)
        return true;
    if (!FDB.DBValid())
        return false;
    FCRCFunction = sqlite3_create_function(FDB.DB(), "vcrc32_v1", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                           nullptr, CRCStep, CRCFinal) == SQLITE_OK;
    return FCRCFunction;
}

TSQLiteQuery TSQLiteDatabase::CRCPrepare_v1(const QString& ATable, const QString& AWhere)
{
    TSQLiteQuery q;
    QString columns;
    if (!CRCRegister_v1() || !FCRCTables.GetValue(ATable, columns))
        return q;
    const QString cols = ColumnList(FDB, ATable, columns);
    if (cols.isEmpty())
        return q;
    // The rows reach the aggregate in row-id order whatever index the
    // planner would choose: the ordered subquery feeds it.
    QString inner = QStringLiteral("select rowid as %1, %2 from %3").arg(kRowAlias, cols, SQLQuoteIdent(ATable));
    if (!AWhere.isEmpty())
        inner += QStringLiteral(" where ") + AWhere;
    inner += QStringLiteral(" order by rowid");
    q.Prepare(FDB.DB(), QStringLiteral("select %1(?,%2), max(%3) from (%4)")
                            .arg(QStringLiteral("vcrc32_v1"), cols, kRowAlias, inner));
    return q;
}

bool TSQLiteDatabase::CRCRead(const QString& ATable, int64_t& ACRC, int64_t& ALastRow)
{
    TSQLiteQuery q;
    if (!q.Prepare(FDB.DB(), QStringLiteral("select %1,%2 from %3 where %4=?")
                                 .arg(kHashV1, kLastRow, SQLQuoteIdent(IntegrityTable), kTableName)))
        return false;
    if (!q.Bind(1, ATable) || !q.StepRow())
        return false;
    ACRC = q.ColumnInt64(0);
    ALastRow = q.ColumnInt64(1);
    return true;
}

bool TSQLiteDatabase::CRCCalculate(const QString& ATable, int64_t FirstRow, int64_t& CRC, int64_t& LastRow)
{
    const QString where = FirstRow != 0 ? QStringLiteral("rowid >= %1").arg(FirstRow) : QString();
    TSQLiteQuery q = CRCPrepare_v1(ATable, where);
    if (!q.Valid() || !q.Bind(1, CRC) || !q.StepRow())
        return false;
    if (q.ColumnType(1) != SQLITE_INTEGER)
        return false;
    CRC = q.ColumnInt64(0);
    LastRow = q.ColumnInt64(1);
    return true;
}

bool TSQLiteDatabase::CRCUpdate(const QString& ATable)
{
    int64_t crc = 0, last = 0;
    if (!CRCRead(ATable, crc, last)) {
        crc = 0;
        last = 0;
    }
    if (!CRCCalculate(ATable, last + 1, crc, last))
        return false;
    if (!FDB.TableExists(IntegrityTable) &&
        !FDB.ExecSQL(QStringLiteral("create table %1(%2 TEXT PRIMARY KEY UNIQUE, %3 INT, %4 INT)")
                         .arg(IntegrityTable, kTableName, kHashV1, kLastRow)))
        return false;
    return FDB.ExecSQL(QStringLiteral("insert or replace into %1(%2,%3,%4) values(?,?,?)")
                           .arg(IntegrityTable, kTableName, kHashV1, kLastRow),
                       {ATable, crc, last});
}

// ---------------------------------------------------------------------------

bool DatabaseFileComplete(const QString& AFile, QString& AReason, int AFolderFd)
{
    AReason.clear();
    QFile f;
    QByteArray head;
    bool opened = false;
    const QByteArray base = QFile::encodeName(AFile.mid(AFile.lastIndexOf(QLatin1Char('/')) + 1));
    if (AFolderFd >= 0) {
        const int fd = ::openat(AFolderFd, base.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            opened = f.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
        if (!opened && fd >= 0)
            ::close(fd);
    } else {
        opened = OpenRegularFile(f, AFile, false);
    }
    if (!opened || (head = f.read(100)).size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16))) {
        AReason = QStringLiteral("The file is no complete database.");
        return false;
    }
    // Bytes 18 and 19: the file's read and write versions, 2 in WAL mode.
    if (head[18] != 1 || head[19] != 1) {
        AReason = QStringLiteral("The file was left in write-ahead mode.");
        return false;
    }
    for (const char* companion : {"-wal", "-journal"}) {
        // Only a file of this user can hold what its writer wrote.
        struct stat c;
        const int rc = AFolderFd >= 0
                           ? ::fstatat(AFolderFd, (base + companion).constData(), &c, AT_SYMLINK_NOFOLLOW)
                           : ::lstat(QFile::encodeName(AFile + QLatin1String(companion)).constData(), &c);
        if (rc == 0 && S_ISREG(c.st_mode) && c.st_uid == ::geteuid() && c.st_size > 0) {
            AReason = QStringLiteral("Data of its %1 file did not reach the file.").arg(QLatin1String(companion + 1));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

bool TSQLiteMetaTable::ReadTable(TSQLiteConnection* DB, const QString& ATable)
{
    if (!DB || !DB->DBValid())
        return false;
    QStringList names;
    DB->GetTableFields(ATable, names);
    qsizetype found = -1;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1String("field"), Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    // Without a "field" column there are no row names to read.
    if (found < 0)
        return false;
    names.move(found, 0);
    // The column names come from the file: every one is quoted.
    QStringList quoted;
    for (const QString& n : names)
        quoted << SQLQuoteIdent(n);
    // A few attributes for each column of one table: a table of far more
    // values is none of ours, and filling the matrix cell by cell would take
    // hours. It is not read.
    const int64_t rows = DB->GetTableValue(QStringLiteral("select count(*) from %1").arg(SQLQuoteTable(ATable)), -1);
    if (rows < 0 || rows * (names.size() - 1) > MaxMetaCells)
        return false;
    TSQLiteQuery q;
    if (!q.Prepare(DB->DB(), QStringLiteral("select %1 from %2").arg(quoted.join(QLatin1Char(',')), SQLQuoteTable(ATable))))
        return false;
    while (q.StepRow()) {
        const QString row = q.ColumnString(0);
        AddRow(row);
        for (int c = 1; c < names.size(); ++c) {
            AddCol(names[c]);
            const TSqlVariant v = q.ColumnVariant(c);
            QVariant qv;
            std::visit(
                [&](const auto& x) {
                    using V = std::decay_t<decltype(x)>;
                    if constexpr (!std::is_same_v<V, std::monostate>)
                        qv = QVariant::fromValue(x);
                },
                v);
            SetValue(row, names[c], qv);
        }
    }
    return true;
}

bool TSQLiteMetaTable::WriteTable(TSQLiteConnection* DB, const QString& ATable, const QString& ARefTable)
{
    if (!DB || !DB->DBValid())
        return false;
    QStringList cols{QStringLiteral("field")};
    for (const QString& c : FCols)
        if (!cols.contains(c, Qt::CaseInsensitive))
            cols << c;
    QStringList refCols;
    DB->GetTableFields(ARefTable, refCols);
    refCols.sort(Qt::CaseInsensitive);

    static const QString sp = QStringLiteral("write_meta");
    if (!DB->SavePoint(sp))
        return false;
    DB->DropTable(ATable);
    QStringList quoted;
    for (const QString& c : cols)
        quoted << SQLQuoteIdent(c);
    bool ok = DB->ExecSQL(QStringLiteral("create table %1 (%2)").arg(SQLQuoteTable(ATable), quoted.join(QLatin1Char(','))));
    TSQLiteQuery ins;
    ok = ok && ins.PrepareInsertSQL(DB->DB(), ATable, cols);
    if (ok) {
        for (const QString& row : FRows) {
            if (!refCols.contains(row, Qt::CaseInsensitive))
                continue;
            ins.ResetBindings();
            ins.Bind(1, row);
            bool any = false;
            for (qsizetype c = 1; c < cols.size(); ++c) {
                QVariant v;
                if (!GetValue(row, cols[c], v) || v.isNull())
                    continue;
                TSqlVariant sv;
                switch (v.typeId()) {
                case QMetaType::Int:
                case QMetaType::Bool:
                    sv = static_cast<int32_t>(v.toInt());
                    break;
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    sv = static_cast<int64_t>(v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    sv = v.toDouble();
                    break;
                case QMetaType::QByteArray:
                    sv = v.toByteArray();
                    break;
                default:
                    sv = v.toString();
                    break;
                }
                ins.BindVar(static_cast<int>(c + 1), sv);
                any = true;
            }
            if (any && !ins.ExecAndReset()) {
                ok = false;
                break;
            }
        }
    }
    ins.Finalize();
    if (!DB->ReleaseSavePoint(sp, ok, true))
        ok = false;
    return ok;
}
