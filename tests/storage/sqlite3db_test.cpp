#include <gtest/gtest.h>

#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "base/crc32.h"
#include "base/errorhook.h"
#include "storage/sqlite3db.h"

namespace {

uint32_t CrcOf(const QByteArray& bytes, uint32_t start = 0)
{
    return Crc32Update(~start, bytes.constData(), static_cast<size_t>(bytes.size())) ^ 0xFFFFFFFFu;
}

QByteArray Le32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

QByteArray LeDouble(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    QByteArray b(8, 0);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>(bits >> (8 * i));
    return b;
}

class SQLiteDatabaseFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("d.db");
    }
    QTemporaryDir dir;
    QString file;
};

struct TAddRec {
    int32_t A = 0;
    double B = 0;
    QString C;
    int32_t D = 0;
    static void DescribeType(TTypeBuilder<TAddRec>& b)
    {
        b.Name("TAddRec");
        b.Field<&TAddRec::A>("A", StorageAttribute("A"));
        b.Field<&TAddRec::B>("B", StorageAttribute("B"), StorageMetaUnit("[mV]"));
        b.Field<&TAddRec::C>("C", StorageAttribute("C"));
        b.Field<&TAddRec::D>("D", StorageAttribute("D", {TStorageFlag::sfUnique}));
    }
};

}  // namespace

TEST_F(SQLiteDatabaseFile, OpenAppliesStandardSettings)
{
    TSQLiteDatabase db;
    EXPECT_FALSE(db.OpenRead(file));  // read never creates
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(db.OpenWrite(file, false));
    ASSERT_TRUE(db.OpenWrite(file, true));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(db.IsWrite());
    EXPECT_TRUE(db.IsFileEmpty());
    TSQLiteConnection& c = *db.DB();
    EXPECT_EQ(db.PageSize(), 8192);
    EXPECT_EQ(c.PageSize(), 8192);
    EXPECT_EQ(c.TimeOut(), 10000);
    EXPECT_EQ(c.Synchronised(), 0);
    EXPECT_EQ(c.CacheSize(), -1024);
    EXPECT_EQ(c.WalAutoCheckPoint(), 128);
    EXPECT_EQ(c.GetPragmaI("journal_size_limit"), 1048576);
    EXPECT_EQ(c.GetPragmaI("temp_store"), 2);
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    EXPECT_FALSE(db.IsFileEmpty());
    EXPECT_EQ(db.GetDataSize(), 2 * 8192);
    EXPECT_EQ(db.GetDataSize("main"), 2 * 8192);
    EXPECT_FLOAT_EQ(db.GetDataSizeMB(), 16384.0f / 1048576.0f);
    const int before = db.GetFileChangeCounter();
    EXPECT_GT(before, 0);
    db.CloseDB();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetDataSize(), 0);
    ASSERT_TRUE(db.OpenRead(file));
    EXPECT_FALSE(db.IsWrite());
    EXPECT_FALSE(db.ExecSQL("insert into t values(1)"));
    db.SetExclusive(true);
    EXPECT_TRUE(db.DB()->LockExclusive());
}

TEST_F(SQLiteDatabaseFile, PageSizeRoundsAndClamps)
{
    EXPECT_EQ(TSQLiteDatabase::RoundPageSize(5000), 4096);
    EXPECT_EQ(TSQLiteDatabase::RoundPageSize(6000), 8192);
    EXPECT_EQ(TSQLiteDatabase::RoundPageSize(100000), 65536);
    EXPECT_EQ(TSQLiteDatabase::RoundPageSize(0), 1024);
    EXPECT_EQ(TSQLiteDatabase::RoundPageSize(-5), 1024);
    TSQLiteDatabase db;
    EXPECT_FALSE(db.SetPageSize(4096, false));  // not open
    ASSERT_TRUE(db.OpenWrite(file, true));
    EXPECT_TRUE(db.SetPageSize(8192, false));
    struct {
        int ask, got;
    } cases[] = {{5000, 4096}, {100000, 65536}, {0, 1024}, {8192, 8192}};
    for (auto c : cases) {
        EXPECT_TRUE(db.SetPageSize(c.ask, false)) << c.ask;
        EXPECT_EQ(db.DB()->PageSize(), c.got) << c.ask;
    }
    // A file with content changes its page size only by a rebuild.
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    EXPECT_FALSE(db.SetPageSize(4096, false));
    EXPECT_EQ(db.DB()->PageSize(), 8192);
    EXPECT_TRUE(db.SetPageSize(4096, true));
    EXPECT_EQ(db.DB()->PageSize(), 4096);
    EXPECT_TRUE(db.DB()->TableExists("t"));
}

TEST_F(SQLiteDatabaseFile, CloseLeavesNoWriteAheadLog)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    db.DB()->SetJournalMode(TSQLiteConnection::TJournalMode::jmWAL);
    ASSERT_EQ(db.DB()->JournalMode(), TSQLiteConnection::TJournalMode::jmWAL);
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(1)"));
    EXPECT_TRUE(QFile::exists(file + "-wal"));
    db.CloseDB();
    EXPECT_FALSE(QFile::exists(file + "-wal"));
    EXPECT_FALSE(QFile::exists(file + "-shm"));

    // A reader's close switches the file back too, reopening it for writing.
    ASSERT_TRUE(db.OpenWrite(file, false));
    db.DB()->SetJournalMode(TSQLiteConnection::TJournalMode::jmWAL);
    TSQLiteConnection other;
    ASSERT_TRUE(other.OpenDatabase(file, TSQLiteConnection::OpenReadWrite));
    ASSERT_EQ(other.GetTableValue("select count(*) from t", -1), 1);
    db.DB()->SetTimeOut(50);  // the switch waits for the other connection
    // The other connection holds the file beyond the wait: the log stays,
    // and the close says so.
    EXPECT_FALSE(db.CloseDB());
    EXPECT_EQ(db.FailureReason(), "Another program is reading " + file + ", so it stays in write-ahead mode.");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(QFile::exists(file + "-wal"));
    EXPECT_TRUE(QFile::exists(file + "-shm"));
    other.CloseDatabase();
    // A reader never changes a file it only reads: its close leaves the
    // write-ahead-log mode in place.
    TSQLiteDatabase reader;
    ASSERT_TRUE(reader.OpenRead(file));
    EXPECT_EQ(reader.DB()->GetTableValue("select v from t", 0), 1);
    reader.CloseDB();
    TSQLiteConnection check;
    ASSERT_TRUE(check.OpenDatabase(file, TSQLiteConnection::OpenReadOnly));
    EXPECT_EQ(check.JournalMode(), TSQLiteConnection::TJournalMode::jmWAL);
}

TEST_F(SQLiteDatabaseFile, CloseWaitsForAReaderThatEndsInTime)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));   // busy time-out 10 s
    db.DB()->SetJournalMode(TSQLiteConnection::TJournalMode::jmWAL);
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(1)"));
    // Another program reads the file and closes it half a second later.
    std::promise<bool> opened;
    std::thread reader([&] {
        TSQLiteConnection c;
        const bool ok = c.OpenDatabase(file, TSQLiteConnection::OpenReadOnly) &&
                        c.GetTableValue("select count(*) from t", -1) == 1;
        opened.set_value(ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        c.CloseDatabase();
    });
    ASSERT_TRUE(opened.get_future().get());
    db.ClearFailure();
    const bool closed = db.CloseDB();
    reader.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(db.FailureReason().isEmpty()) << db.FailureReason().toStdString();
    EXPECT_FALSE(QFile::exists(file + "-wal"));
    EXPECT_FALSE(QFile::exists(file + "-shm"));
    TSQLiteConnection check;
    ASSERT_TRUE(check.OpenDatabase(file, TSQLiteConnection::OpenReadOnly));
    EXPECT_EQ(check.JournalMode(), TSQLiteConnection::TJournalMode::jmDELETE);
}

TEST_F(SQLiteDatabaseFile, ALockedFileNamesWhoHoldsIt)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    db.DB()->SetTimeOut(50);
    // Another program reads in rollback-journal mode: the writer's commit
    // cannot take the file.
    TSQLiteConnection other;
    ASSERT_TRUE(other.OpenDatabase(file, TSQLiteConnection::OpenReadOnly));
    ASSERT_TRUE(other.ExecSQL("begin"));
    ASSERT_EQ(other.GetTableValue("select count(*) from t", -1), 0);
    db.ClearFailure();
    EXPECT_FALSE(db.ExecSQL("insert into t values(1)"));
    EXPECT_EQ(db.FailureReason(), "Another program is reading " + file + ".");
    other.Rollback();
    other.CloseDatabase();
    // A reader that a writer keeps out.
    TSQLiteDatabase reader;
    ASSERT_TRUE(reader.OpenRead(file));
    reader.DB()->SetTimeOut(50);
    ASSERT_TRUE(db.ExecSQL("begin exclusive"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(2)"));
    reader.ClearFailure();
    EXPECT_EQ(reader.DB()->GetTableValue("select count(*) from t", -1), -1);
    EXPECT_EQ(reader.FailureReason(), "Another program is writing " + file + ".");
    EXPECT_TRUE(db.ExecSQL("commit"));
}

// Two readers of a file whose writer died inside a transaction: the one
// that plays the journal back holds the writer lock meanwhile, and the
// other, which found the journal too, waits for it and then reads the
// committed rows (it is not told that another program is writing).
TEST_F(SQLiteDatabaseFile, AReaderWaitsForTheOtherReadersPlaybackOfACrashJournal)
{
    const QByteArray name = QFile::encodeName(file);
    const auto exec = [&name](const char* sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                            SQLITE_OK &&
                        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    };
    ASSERT_TRUE(exec("create table t(v); with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
                     "insert into t select randomblob(1000) from n"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, "pragma cache_size=1; begin; delete from t;", nullptr, nullptr, nullptr) ==
                            SQLITE_OK;
        ::_exit(ok ? 0 : 1);   // no commit, no close
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QFile::exists(file + "-journal"));
    // The other reader, in the middle of its playback.
    TFileWriteLock playing;
    ASSERT_TRUE(playing.Acquire(file));
    // (the reader's look at the lock is seen as it opens the lock file)
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(TFileWriteLock::LockFileName(file)).constData(), IN_OPEN),
              0);
    std::promise<std::pair<int64_t, QString>> read;
    std::thread reader([&] {
        TSQLiteDatabase r;
        const bool opened = r.OpenRead(file);
        read.set_value({opened ? r.DB()->GetTableValue("select count(*) from t", -1) : -1, r.FailureReason()});
    });
    pollfd looked{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&looked, 1, 60000), 1) << "the reader never looked at the lock";
    ::close(watch);
    // The playback ends: the committed rows are back, the lock let go.
    EXPECT_TRUE(exec("select count(*) from t"));
    playing.Release();
    const auto [rows, why] = read.get_future().get();
    reader.join();
    EXPECT_EQ(rows, 40) << why.toStdString();
    EXPECT_FALSE(QFile::exists(file + "-journal"));
}

TEST_F(SQLiteDatabaseFile, CloseWithBusyStatementRaisesAndListsIt)
{
    QStringList reported;
    auto old = SetErrorReportHook([&](const QString&, const QString& text) { reported << text; });
    {
        TSQLiteDatabase db;
        ASSERT_TRUE(db.OpenWrite(file, true));
        ASSERT_TRUE(db.ExecSQL("create table t(v)"));
        ASSERT_TRUE(db.ExecSQL("insert into t values(1)"));
        ASSERT_TRUE(db.ExecSQL("insert into t values(2)"));
        TSQLiteQuery q = db.DB()->PrepareSQL("select v from t");
        ASSERT_TRUE(q.StepRow());
        try {
            db.CloseDB();
            FAIL() << "no exception";
        } catch (const ESQLiteException& e) {
            EXPECT_EQ(e.Message(), "Connection has open statements!\nselect v from t");
        }
        EXPECT_FALSE(db.IsOpen());
        // Destroyed with the statement still stepping: reported, no throw.
        TSQLiteDatabase* leak = new TSQLiteDatabase;
        ASSERT_TRUE(leak->OpenRead(file));
        TSQLiteQuery q2 = leak->DB()->PrepareSQL("select v from t");
        ASSERT_TRUE(q2.StepRow());
        EXPECT_NO_THROW(delete leak);
        q2.Finalize();
        q.Finalize();
        EXPECT_NO_THROW(db.CloseDB());
    }
    SetErrorReportHook(old);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("Connection has open statements!"));
}

TEST_F(SQLiteDatabaseFile, ClearIsAllOrNothing)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.DB()->ExecSQLs({"create table a(id integer primary key autoincrement, v)",
                                   "insert into a(v) values('keep')", "create index ia on a(v)",
                                   "create view va as select v from a",
                                   "create trigger ta after insert on a begin select 1; end",
                                   "create table \"odd \"\" name\"(x)"}));
    // A failure after the clear leaves the old content intact.
    bool initRan = false;
    EXPECT_FALSE(db.ClearDBFile([&] {
        initRan = true;
        EXPECT_FALSE(db.DB()->TableExists("a"));
        return db.ExecSQL("create table b(x)") && false;
    }));
    EXPECT_TRUE(initRan);
    QStringList objs;
    db.DB()->GetObjectList(objs, {TSQLiteConnection::TSQLObject::soTable, TSQLiteConnection::TSQLObject::soIndex,
                                  TSQLiteConnection::TSQLObject::soView});
    objs.sort();
    EXPECT_EQ(objs, (QStringList{"a", "ia", "odd \" name", "sqlite_sequence", "va"}));
    EXPECT_EQ(db.DB()->GetTableString("select v from a"), "keep");

    // Success: only what the init routine made is left, counters reset.
    EXPECT_TRUE(db.ClearDBFile([&] { return db.ExecSQL("create table a(id integer primary key autoincrement, v)"); }));
    db.DB()->GetObjectList(objs, {TSQLiteConnection::TSQLObject::soTable, TSQLiteConnection::TSQLObject::soIndex,
                                  TSQLiteConnection::TSQLObject::soView});
    objs.sort();
    EXPECT_EQ(objs, (QStringList{"a", "sqlite_sequence"}));
    ASSERT_TRUE(db.ExecSQL("insert into a(v) values('new')"));
    EXPECT_EQ(db.DB()->GetTableValue("select id from a", 0), 1);
    EXPECT_EQ(db.DB()->GetTableValue("select count(*) from sqlite_master where type='trigger'", -1), 0);
    EXPECT_TRUE(db.ClearDBFile());
    EXPECT_FALSE(db.DB()->TableExists("a"));
}

TEST_F(SQLiteDatabaseFile, ClearAppliesTheDefaultPageSize)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table a(v)"));
    db.SetDefaultPageSize(65536);
    EXPECT_TRUE(db.ClearDBFile([&] { return db.ExecSQL("create table b(v)"); }));
    EXPECT_EQ(db.DB()->PageSize(), 65536);
    EXPECT_EQ(db.PageSize(), 65536);
    EXPECT_TRUE(db.DB()->TableExists("b"));
}

TEST_F(SQLiteDatabaseFile, AddMissingFieldsAllOrNothing)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table t(\"A\" INT, \"b\" REAL)"));
    TSQLiteRecordInfo info;
    TRecordStorageInfo<TAddRec>::InitRecordInfo(info);
    // D is UNIQUE, which a column added later cannot be: nothing is added.
    EXPECT_FALSE(db.AddMissingFields("t", info));
    QStringList f;
    db.DB()->GetTableFields("t", f);
    EXPECT_EQ(f, (QStringList{"A", "b"}));
    info.SetUsedFields(QStringList{"A", "B", "C"});
    EXPECT_TRUE(db.AddMissingFields("t", info));
    db.DB()->GetTableFields("t", f);
    EXPECT_EQ(f, (QStringList{"A", "b", "C"}));
    EXPECT_EQ(db.DB()->GetTableString("select type from pragma_table_info('t') where name='C'"), "TEXT");
}

TEST_F(SQLiteDatabaseFile, AttachAndCopySchema)
{
    const QString other = dir.filePath("o.db");
    {
        TSQLiteDatabase src;
        ASSERT_TRUE(src.OpenWrite(other, true));
        ASSERT_TRUE(src.DB()->ExecSQLs({"create table s(x int, y text)", "create index isx on s(x)",
                                        "create view vs as select x from s", "insert into s values(1,'a')"}));
    }
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table old(v)"));
    EXPECT_TRUE(db.AttachDBFile(other, "o"));
    EXPECT_EQ(db.DB()->GetTableValue("select x from o.s", 0), 1);
    EXPECT_EQ(db.GetDataSize("o"), db.DB()->GetPragmaI("o.page_count") * db.PageSize());
    ASSERT_TRUE(db.ExecSQL("detach o"));
    EXPECT_TRUE(db.CopySchemaFrom(other));
    EXPECT_FALSE(db.DB()->TableExists("old"));
    EXPECT_TRUE(db.DB()->TableExists("s"));
    EXPECT_EQ(db.DB()->GetTableValue("select count(*) from s", -1), 0);
    QStringList objs;
    db.DB()->GetObjectList(objs, {TSQLiteConnection::TSQLObject::soIndex, TSQLiteConnection::TSQLObject::soView});
    EXPECT_EQ(objs, (QStringList{"isx", "vs"}));
    EXPECT_FALSE(db.CopySchemaFrom(dir.filePath("missing.db")));
    EXPECT_TRUE(db.DB()->TableExists("s"));
}

TEST_F(SQLiteDatabaseFile, CrcFunctionByteStream)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.CRCRegister_v1());
    TSQLiteConnection& c = *db.DB();
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,'abc')", -1), 0x352441C2);
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,1)", -1), CrcOf(Le32(1)));
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,-2)", -1), CrcOf(Le32(0xFFFFFFFEu)));
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,1.0)", -1), CrcOf(LeDouble(1.0)));
    EXPECT_EQ(LeDouble(1.0).toHex(), "000000000000f03f");
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,'abc',null)", -1), 0x352441C2);
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0,x'616263')", -1), 0x352441C2);
    // Mixed: numbers, text and blob in one continuous stream, over rows.
    const QByteArray stream = Le32(7) + QByteArray("hi") + LeDouble(0.5) + QByteArray("\x01\x02", 2) + Le32(8);
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(0, a, b, c, d) from (select 7 a, 'hi' b, 0.5 c, x'0102' d "
                              "union all select 8, null, null, null)",
                              -1),
              CrcOf(stream));
    // Continuing from a hash equals one pass.
    const uint32_t first = CrcOf(QByteArray("ab"));
    EXPECT_EQ(c.GetTableValue("select vcrc32_v1(?, 'c')", {static_cast<int64_t>(first)}, -1), 0x352441C2);
    EXPECT_TRUE(SqlIsNull(TSqlVariant()));
    EXPECT_EQ(c.GetTableString("select quote(vcrc32_v1(0, v)) from (select 1 v where 0)"), "NULL");
}

TEST_F(SQLiteDatabaseFile, CrcUpdateIsIncrementalAndOrderedByRowId)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table t(a int, b text, c real)"));
    auto insert = [&](int i) {
        ASSERT_TRUE(db.DB()->ExecSQL("insert into t values(?,?,?)", {100 - i, QString("r%1").arg(i), i * 0.25}));
    };
    db.CRCTables().SetValue("T", "*");
    EXPECT_FALSE(db.CRCUpdate("t"));  // no rows yet
    for (int i = 1; i <= 3; ++i)
        insert(i);
    ASSERT_TRUE(db.CRCUpdate("t"));
    int64_t crc = 0, last = 0;
    ASSERT_TRUE(db.CRCRead("t", crc, last));
    EXPECT_EQ(last, 3);
    QByteArray stream;
    for (int i = 1; i <= 3; ++i)
        stream += Le32(static_cast<uint32_t>(100 - i)) + QString("r%1").arg(i).toUtf8() + LeDouble(i * 0.25);
    EXPECT_EQ(crc, CrcOf(stream));

    // A covering index in another order must not change the input order.
    ASSERT_TRUE(db.ExecSQL("create index iab on t(a, b, c)"));
    for (int i = 4; i <= 5; ++i)
        insert(i);
    ASSERT_TRUE(db.CRCUpdate("t"));
    ASSERT_TRUE(db.CRCRead("t", crc, last));
    EXPECT_EQ(last, 5);
    for (int i = 4; i <= 5; ++i)
        stream += Le32(static_cast<uint32_t>(100 - i)) + QString("r%1").arg(i).toUtf8() + LeDouble(i * 0.25);
    EXPECT_EQ(crc, CrcOf(stream));
    int64_t onePass = 0, onePassLast = 0;
    ASSERT_TRUE(db.CRCCalculate("t", 0, onePass, onePassLast));
    EXPECT_EQ(onePass, crc);
    EXPECT_EQ(onePassLast, 5);

    // Nothing new: False, stored values kept.
    EXPECT_FALSE(db.CRCUpdate("t"));
    ASSERT_TRUE(db.CRCRead("t", crc, last));
    EXPECT_EQ(last, 5);
    EXPECT_EQ(crc, CrcOf(stream));
    EXPECT_EQ(db.DB()->GetTableString("select sql from sqlite_master where name='data_integrity'"),
              "CREATE TABLE data_integrity(TableName TEXT PRIMARY KEY UNIQUE, HashV1 INT, LastRow INT)");

    // Chosen columns only; a table without entry is not covered.
    db.CRCTables().SetValue("t", "b");
    int64_t bOnly = 0, bLast = 0;
    ASSERT_TRUE(db.CRCCalculate("t", 0, bOnly, bLast));
    EXPECT_EQ(bOnly, CrcOf("r1r2r3r4r5"));
    EXPECT_FALSE(db.CRCUpdate("other"));
}

TEST_F(SQLiteDatabaseFile, MetaTableWriteSkipsUnknownRowsAndReadsBack)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table data(\"A\" INT, \"B\" REAL, \"C\" TEXT)"));
    TSQLiteMetaTable m;
    m.Init<TAddRec>();
    m.SetValue("A", "Parameter", QString("ADC_µV"));  // not a collected column: not written
    m.SetValue("Zed", "Unit", QString("[z]"));        // not a column of the data table
    ASSERT_TRUE(m.WriteTable(db.DB(), "x_fieldinfo", "data"));
    QStringList cols;
    db.DB()->GetTableFields("x_fieldinfo", cols);
    EXPECT_EQ(cols, (QStringList{"field", "Unit"}));
    EXPECT_EQ(db.DB()->GetTableString("select sql from sqlite_master where name='x_fieldinfo'"),
              "CREATE TABLE \"x_fieldinfo\" (\"field\",\"Unit\")");
    // Only rows with a value: B.
    EXPECT_EQ(db.DB()->GetTableValue("select count(*) from x_fieldinfo", -1), 1);
    EXPECT_EQ(db.DB()->GetTableString("select Unit from x_fieldinfo where field='B'"), "[mV]");

    TSQLiteMetaTable r;
    ASSERT_TRUE(r.ReadTable(db.DB(), "x_fieldinfo"));
    EXPECT_EQ(r.GetValue("b", "unit").toString(), "[mV]");
    EXPECT_EQ(r.Rows(), QStringList{"B"});

    // Typed values go back as they were.
    TSQLiteMetaTable t;
    t.SetValue("A", "Unit", QString("u"));
    t.SetValue("A", "Factor", 0.0065536);
    t.SetValue("A", "SetTypes", 6);
    t.SetValue("C", "SetTypes", 2);
    // Rows and columns come from the walk or a read; here: a read of an
    // existing table with this content.
    ASSERT_TRUE(db.DB()->ExecSQLs({"create table y(\"Unit\", \"field\", \"Factor\", \"SetTypes\")",
                                   "insert into y values('u', 'A', 0.0065536, 6)",
                                   "insert into y values(null, 'C', null, 2)"}));
    ASSERT_TRUE(t.ReadTable(db.DB(), "y"));
    EXPECT_EQ(t.Cols(), (QStringList{"Unit", "Factor", "SetTypes"}));
    ASSERT_TRUE(t.WriteTable(db.DB(), "z", "data"));
    EXPECT_EQ(db.DB()->GetTableString("select quote(Factor)||'|'||quote(SetTypes) from z where field='A'"),
              "0.0065536|6");
    EXPECT_EQ(db.DB()->GetTableString("select quote(Unit)||'|'||quote(SetTypes) from z where field='C'"), "NULL|2");

    // A write that fails after the drop and create (here: the insert is
    // refused) leaves the old table as it was.
    sqlite3_set_authorizer(
        db.DB()->DB(),
        [](void*, int action, const char* table, const char*, const char*, const char*) {
            return action == SQLITE_INSERT && table && std::strcmp(table, "z") == 0 ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    t.SetValue("A", "Unit", QString("changed"));
    EXPECT_FALSE(t.WriteTable(db.DB(), "z", "data"));
    sqlite3_set_authorizer(db.DB()->DB(), nullptr, nullptr);
    EXPECT_EQ(db.DB()->GetTableValue("select count(*) from z", -1), 2);
    EXPECT_EQ(db.DB()->GetTableString("select Unit from z where field='A'"), "u");
}

// A file may carry a crafted field information table whose column names
// hold quotes, commas and semicolons; reading it must do nothing but read.
TEST_F(SQLiteDatabaseFile, MetaTableReadQuotesColumnNamesFromTheFile)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    const QString evil = "1,(select count(*) from secret)) from secret; drop table secret; --\"x";
    ASSERT_TRUE(db.DB()->ExecSQLs({"create table secret(v)", "insert into secret values('s')",
                                   "create table tr_fieldinfo(field, " + SQLQuoteIdent(evil) + ", \"a,b\")",
                                   "insert into tr_fieldinfo values('Thr', 'x', 'y')"}));
    TSQLiteMetaTable m;
    ASSERT_TRUE(m.ReadTable(db.DB(), "tr_fieldinfo"));
    EXPECT_EQ(m.Cols(), (QStringList{evil, "a,b"}));
    EXPECT_EQ(m.GetValue("Thr", evil).toString(), "x");
    EXPECT_EQ(m.GetValue("Thr", "a,b").toString(), "y");
    EXPECT_TRUE(db.DB()->TableExists("secret"));
    // Written back: the names survive as names.
    ASSERT_TRUE(db.ExecSQL("create table data(\"Thr\" INT)"));
    ASSERT_TRUE(m.WriteTable(db.DB(), "copy", "data"));
    QStringList cols;
    db.DB()->GetTableFields("copy", cols);
    EXPECT_EQ(cols, (QStringList{"field", evil, "a,b"}));
    EXPECT_TRUE(db.DB()->TableExists("secret"));

    // Without a "field" column there is nothing to read.
    ASSERT_TRUE(db.ExecSQL("create table nofield(a, b)"));
    TSQLiteMetaTable n;
    EXPECT_FALSE(n.ReadTable(db.DB(), "nofield"));
    EXPECT_FALSE(n.ReadTable(db.DB(), "missing"));
}

// A covering index over the hashed columns would feed the rows in index
// order; the hash must follow the row ids all the same.
TEST_F(SQLiteDatabaseFile, CrcIgnoresCoveringIndexOrder)
{
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.DB()->ExecSQLs({"create table t(a int, b text, c real, d blob)", "create index iab on t(a, b)"}));
    QByteArray stream;
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(db.DB()->ExecSQL("insert into t values(?,?,0.5,x'00ff')", {100 - i, QString("r%1").arg(i)}));
        stream += Le32(static_cast<uint32_t>(100 - i)) + QString("r%1").arg(i).toUtf8();
    }
    db.CRCTables().SetValue("t", "a, b");
    ASSERT_TRUE(db.CRCUpdate("t"));
    int64_t crc = 0, last = 0;
    ASSERT_TRUE(db.CRCRead("t", crc, last));
    EXPECT_EQ(crc, CrcOf(stream));
    EXPECT_EQ(last, 4);
    // The plain form ("... from t order by rowid") takes the index order here.
    EXPECT_NE(db.DB()->GetTableValue("select vcrc32_v1(0,a,b), max(rowid) from t order by rowid", -1), crc);
}

// A file that is not a database is never changed by opening and closing it.
TEST_F(SQLiteDatabaseFile, ForeignFileIsLeftUntouched)
{
    QByteArray junk(20000, 0);
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) >> 3);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(junk), junk.size());
    }
    for (bool write : {false, true}) {
        TSQLiteDatabase db;
        db.OpenDB(file, write, false);
        EXPECT_FALSE(db.ExecSQL("create table t(v)"));
        EXPECT_FALSE(db.CRCUpdate("t"));
        EXPECT_FALSE(db.ClearDBFile());
        EXPECT_NO_THROW(db.CloseDB());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
    EXPECT_FALSE(QFile::exists(file + "-journal"));
    EXPECT_FALSE(QFile::exists(file + "-wal"));
}

// Schema texts of another file run only when they are plain CREATE TABLE,
// INDEX or VIEW statements; anything else fails the copy, which then keeps
// the old content.
TEST_F(SQLiteDatabaseFile, CopySchemaRefusesOtherStatementsAllOrNothing)
{
    const QString other = dir.filePath("o.db");
    {
        TSQLiteDatabase src;
        ASSERT_TRUE(src.OpenWrite(other, true));
        ASSERT_TRUE(src.DB()->ExecSQLs({"create table s(x int)", "create virtual table f using fts5(body)"}));
    }
    TSQLiteDatabase db;
    ASSERT_TRUE(db.OpenWrite(file, true));
    ASSERT_TRUE(db.ExecSQL("create table old(v)"));
    ASSERT_TRUE(db.ExecSQL("insert into old values(1)"));
    EXPECT_FALSE(db.CopySchemaFrom(other));
    EXPECT_TRUE(db.DB()->TableExists("old"));
    EXPECT_EQ(db.DB()->GetTableValue("select v from old", 0), 1);
    EXPECT_FALSE(db.DB()->TableExists("s"));
    EXPECT_FALSE(db.DB()->TableExists("f"));
}

namespace {

// A folder on the way to the file that is a symbolic link (a home or
// documents folder linked to another disk) is no link at the file's name:
// a writer opens the file and writes it, and the connection that plays a
// crash journal back for a reader does too. A link at the file's name is
// still refused (traedb_test).
TEST_F(SQLiteDatabaseFile, AFolderOnTheWayThatIsALinkLetsTheFileBeWritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    // (the relative name: from the folder above the link)
    struct TCwd {
        const QString Was = QDir::currentPath();
        ~TCwd() { QDir::setCurrent(Was); }
    } cwd;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const QString& name : {dir.filePath("linked/w.db"), QStringLiteral("linked/r.db")}) {
        SCOPED_TRACE(name.toStdString());
        {
            TSQLiteDatabase w;
            EXPECT_TRUE(w.OpenWrite(name, true)) << w.FailureReason().toStdString();
            EXPECT_TRUE(w.DB()->ExecSQL(QStringLiteral("create table t(v)")));
            EXPECT_TRUE(w.DB()->ExecSQL(QStringLiteral(
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
                "insert into t select randomblob(1000) from n")));
            EXPECT_TRUE(w.CloseDB());
        }
        // A writer that died inside a transaction, through the link.
        const QByteArray n = QFile::encodeName(name);
        const pid_t pid = ::fork();
        if (pid == 0) {
            sqlite3* db = nullptr;
            const bool ok = sqlite3_open_v2(n.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                            sqlite3_exec(db, "pragma cache_size=1; begin; delete from t;", nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
            ::_exit(ok ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(QFile::exists(name + "-journal"));
        {
            TSQLiteDatabase r;
            EXPECT_TRUE(r.OpenRead(name) && r.DB()->GetTableValue(QStringLiteral("select count(*) from t"), -1) == 40)
                << r.FailureReason().toStdString();
        }
        EXPECT_FALSE(QFile::exists(name + "-journal"));
    }
}

}  // namespace
