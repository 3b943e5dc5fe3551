#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include "base/streams.h"
#include "childrun.h"
#include "storage/sqlite3lib.h"

namespace {

class SQLiteConn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs on a
        // connection that did not open.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.OpenDatabase(File(), TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenCreate));
    }
    QString File() const { return dir.filePath(QStringLiteral("t.db")); }
    int64_t Count(const QString& table)
    {
        // The -1 fallback stops a failed query from passing as an empty table, and the quoting
        // lets the name hold any character.
        return db.GetTableValue(QStringLiteral("select count(*) from ") + SQLQuoteIdent(table), -1);
    }
    // Members are destroyed in reverse order, so dir has to stay before db: the connection is then
    // closed before its directory is deleted.
    QTemporaryDir dir;
    TSQLiteConnection db;
};

}  // namespace

TEST(SQLiteLibrary, ReadyOnceWithVersionInInfo)
{
    ASSERT_TRUE(LoadSQLiteLibrary());
    // Loading is repeatable: a second call reports success again.
    EXPECT_TRUE(LoadSQLiteLibrary());
    // sqlite3_threadsafe() returns the compile-time setting; 1 is serialized mode, in which
    // threads may share a connection.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    const QStringList info = SQLiteLibraryInfo();
    ASSERT_GE(info.size(), 3);
    EXPECT_EQ(info[0], "-");
    EXPECT_EQ(info[1], "SQLite library: " + TSQLiteConnection::Version());
    EXPECT_TRUE(info[2].startsWith("Full path: /")) << info[2].toStdString();
    EXPECT_EQ(info.count("-"), 1);
}

TEST(SQLiteLibrary, QuoteIdentDoublesQuotes)
{
    EXPECT_EQ(SQLQuoteIdent("a"), "\"a\"");
    // A quote inside a quoted name is written twice: the three characters a"b become "a""b".
    // Literals do the same with single quotes.
    EXPECT_EQ(SQLQuoteIdent("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(SQLQuoteLiteral("it's"), "'it''s'");
}

TEST_F(SQLiteConn, ExecSQLsStopsAtFirstFailure)
{
    // The second statement fails because table a exists, so the third is not run. The first keeps
    // its effect: the list is not one transaction.
    EXPECT_FALSE(db.ExecSQLs({"create table a(x)", "create table a(x)", "create table c(x)"}));
    EXPECT_TRUE(db.TableExists("a"));
    EXPECT_FALSE(db.TableExists("c"));
    EXPECT_TRUE(db.ExecSQLs({"insert into a values(1)", "insert into a values(2)"}));
    EXPECT_EQ(Count("a"), 2);
}

TEST_F(SQLiteConn, TransactionsRefuseToNestAndRollbackAlwaysEnds)
{
    ASSERT_TRUE(db.ExecSQL("create table a(x)"));
    ASSERT_TRUE(db.BeginTransaction(TSQLiteConnection::TTransactionType::stImmediate));
    EXPECT_TRUE(db.IsTransactionOpen());
    // The refused call must leave the open transaction alone; the insert and rollback that follow
    // still work in it.
    EXPECT_FALSE(db.BeginTransaction());
    ASSERT_TRUE(db.ExecSQL("insert into a values(1)"));
    EXPECT_TRUE(db.Rollback());
    EXPECT_FALSE(db.IsTransactionOpen());
    EXPECT_EQ(Count("a"), 0);
    // A rollback that fails (nothing open) still clears the flag.
    ASSERT_TRUE(db.BeginTransaction());
    // SQLite's transaction ends here without the connection noticing, so the Rollback below finds
    // nothing to undo and returns false. Were the flag still set after that, the next
    // BeginTransaction would be refused as nested.
    ASSERT_TRUE(db.ExecSQL("COMMIT"));  // behind the connection's back
    EXPECT_FALSE(db.Rollback());
    EXPECT_TRUE(db.BeginTransaction());
    EXPECT_TRUE(db.Commit());
    EXPECT_FALSE(db.IsTransactionOpen());
}

TEST_F(SQLiteConn, ReleaseSavePointWithoutCommitRollsBackAndReleases)
{
    ASSERT_TRUE(db.ExecSQL("create table a(x)"));
    ASSERT_TRUE(db.SavePoint("sp"));
    ASSERT_TRUE(db.ExecSQL("insert into a values(1)"));
    // The second argument chooses between keeping and undoing the work. SQLite's ROLLBACK TO
    // leaves the savepoint on its stack, so undoing also takes a RELEASE; without it the next
    // release of sp would still find one.
    EXPECT_TRUE(db.ReleaseSavePoint("sp", false, true));
    EXPECT_EQ(Count("a"), 0);
    // Released: a second release finds no savepoint.
    EXPECT_FALSE(db.ReleaseSavePoint("sp", true, false));
    ASSERT_TRUE(db.SavePoint("sp"));
    ASSERT_TRUE(db.ExecSQL("insert into a values(2)"));
    // A savepoint opened outside a transaction starts one, and releasing the outermost savepoint
    // commits it. Only the row with 2 is counted, as the row with 1 was undone.
    EXPECT_TRUE(db.ReleaseSavePoint("sp", true, true));
    EXPECT_EQ(Count("a"), 1);
}

TEST_F(SQLiteConn, FailedCommitOfSavePointIsReversedOnRequest)
{
    ASSERT_TRUE(db.ExecSQL("create table a(x)"));
    ASSERT_TRUE(db.ExecSQL("insert into a values(0)"));
    // A reader in another connection holds a shared lock; the outermost
    // release (the commit) cannot get its exclusive lock.
    TSQLiteConnection reader;
    ASSERT_TRUE(reader.OpenDatabase(File(), TSQLiteConnection::OpenReadOnly));
    TSQLiteQuery r;
    ASSERT_TRUE(r.Prepare(reader.DB(), "select x from a"));
    // The statement is left standing on its row on purpose: resetting it or stepping to the end
    // would give up the shared lock, and the releases below would succeed.
    ASSERT_TRUE(r.StepRow());

    // With reverse false, a failed release leaves the insert pending for the caller; with true,
    // the call itself undoes it. The pending savepoint must be gone before the second pass, or the
    // new one would nest inside it and its release would not be a commit.
    for (bool reverse : {false, true}) {
        ASSERT_TRUE(db.SavePoint("w"));
        ASSERT_TRUE(db.ExecSQL("insert into a values(1)"));
        EXPECT_FALSE(db.ReleaseSavePoint("w", true, reverse));
        if (!reverse) {
            // Still pending; end it ourselves.
            EXPECT_TRUE(db.ReleaseSavePoint("w", false, false) || db.ExecSQL("ROLLBACK"));
        }
    }
    r.Finalize();
    // Only the row 0 from before the loop remains. An insert that slipped through would raise the
    // count to 2 or 3 and the maximum to 1.
    EXPECT_EQ(Count("a"), 1);
    EXPECT_EQ(db.GetTableValue("select max(x) from a", -1), 0);
}

TEST_F(SQLiteConn, TableHelpersWithSchemaPrefixAndCase)
{
    ASSERT_TRUE(db.ExecSQL("create table tr_data(SetID integer primary key, TRAI int, Data blob)"));
    QStringList plain, schema;
    db.GetTableFields("tr_data", plain);
    // The prefix has to be taken as a schema; quoted together with the table as one name it would
    // match nothing.
    db.GetTableFields("main.tr_data", schema);
    EXPECT_EQ(plain, (QStringList{"SetID", "TRAI", "Data"}));
    EXPECT_EQ(schema, plain);
    EXPECT_EQ(db.GetTableFieldsCSV("tr_data"), "SetID,TRAI,Data");
    // Lookups ignore case but compare the whole name, so the shorter tr_dat is not found.
    EXPECT_TRUE(db.TableExists("TR_DATA"));
    EXPECT_FALSE(db.TableExists("tr_dat"));
    EXPECT_TRUE(db.TableFieldExists("tr_data", "trai"));
    EXPECT_FALSE(db.TableFieldExists("tr_data", "nope"));
    EXPECT_TRUE(db.IsFieldPrimaryKey("tr_data", "setid"));
    EXPECT_FALSE(db.IsFieldPrimaryKey("tr_data", "TRAI"));
}

TEST_F(SQLiteConn, SimpleIndexAndDropIndices)
{
    ASSERT_TRUE(db.ExecSQL("create table t(a, b)"));
    // The index name is built from the fields joined by underscores: a and b give idx_a_b, b alone
    // gives idx_b. The last argument makes the index unique.
    ASSERT_TRUE(db.CreateSimpleIndex("t", QStringList{"a", "b"}, true));
    ASSERT_TRUE(db.CreateSimpleIndex("t", "b", false));
    QStringList idx;
    db.GetObjectList(idx, TSQLiteConnection::TSQLObject::soIndex);
    // Sorted so that the check does not depend on the order in which indices are listed.
    idx.sort();
    EXPECT_EQ(idx, (QStringList{"idx_a_b", "idx_b"}));
    EXPECT_EQ(db.GetTableValue("select \"unique\" from pragma_index_list('t') where name='idx_a_b'", -1), 1);
    EXPECT_EQ(db.GetTableValue("select \"unique\" from pragma_index_list('t') where name='idx_b'", -1), 0);
    EXPECT_TRUE(db.ExecSQL("insert into t values(1,2)"));
    // The pair (1,2) is already there, and idx_a_b allows it once.
    EXPECT_FALSE(db.ExecSQL("insert into t values(1,2)"));
    EXPECT_TRUE(db.DropTableIndices("t"));
    // idx still holds two names here, so an empty result also shows that the call replaces the
    // list instead of adding to it.
    db.GetObjectList(idx, TSQLiteConnection::TSQLObject::soIndex);
    EXPECT_TRUE(idx.isEmpty());
}

TEST_F(SQLiteConn, OneFieldValueWhere)
{
    ASSERT_TRUE(db.ExecSQL("create table t(v int)"));
    // With no matching row these helpers return 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(db.GetLastFieldValueWhere("t", "v", ""), 0);
    EXPECT_EQ(db.GetLastRowIDWhere("t", ""), 0);
    ASSERT_TRUE(db.ExecSQLs({"insert into t values(10)", "insert into t values(20)", "insert into t values(30)"}));
    EXPECT_EQ(db.GetFirstFieldValueWhere("t", "v", ""), 10);
    EXPECT_EQ(db.GetLastFieldValueWhere("t", "v", ""), 30);
    // An empty condition means no filter. Here 10 and 20 pass v < 25, and the later row gives 20.
    EXPECT_EQ(db.GetLastFieldValueWhere("t", "v", "v < 25"), 20);
    // The result is the rowid, not the field: 10 was inserted first and so has rowid 1.
    EXPECT_EQ(db.GetLastRowIDWhere("t", "v = 10"), 1);
    EXPECT_EQ(db.GetMaxIntDataField("t", "v"), 30);
}

// Names that come from a file may hold quotes, commas and semicolons; the
// helpers must treat them as one name and never run more SQL.
TEST_F(SQLiteConn, HostileNamesStayNames)
{
    // Without doubled quotes this name would end at x, and the rest would run as a statement
    // dropping keep. The field name would likewise break up into three columns.
    const QString table = "x\"; drop table keep; --";
    const QString field = "a\",(select 1),\"b;";
    ASSERT_TRUE(db.ExecSQL("create table keep(v)"));
    ASSERT_TRUE(db.ExecSQL("create table " + SQLQuoteIdent(table) + "(" + SQLQuoteIdent(field) + " int)"));
    QStringList f;
    db.GetTableFields(table, f);
    EXPECT_EQ(f, QStringList{field});
    EXPECT_TRUE(db.TableExists(table));
    // The comma belongs to the name; splitting the text at commas would look for fields that do
    // not exist.
    EXPECT_TRUE(db.CreateSimpleIndex(table, field, false));
    EXPECT_EQ(db.GetMaxIntDataField(table, field), 0);
    EXPECT_TRUE(db.DropTableIndices(table));
    EXPECT_TRUE(db.DropTable(table));
    EXPECT_FALSE(db.TableExists(table));
    // The table keep is still there, so none of the text inside the names was run.
    EXPECT_TRUE(db.TableExists("keep"));
}

TEST_F(SQLiteConn, ObjectListsAndSchema)
{
    // The autoincrement column makes SQLite add its internal table sqlite_sequence. The object
    // list includes it, the schema SQL does not.
    ASSERT_TRUE(db.ExecSQLs({"create table t(a integer primary key autoincrement, b)", "create index ib on t(b)",
                             "create view v as select a from t"}));
    QStringList all;
    // The kinds are asked for as view, table, index but come back in a fixed order, so the order
    // of the request has no effect.
    db.GetObjectList(all, {TSQLiteConnection::TSQLObject::soView, TSQLiteConnection::TSQLObject::soTable,
                           TSQLiteConnection::TSQLObject::soIndex});
    // Table kind first, then index, then view; sqlite_sequence is a table.
    EXPECT_EQ(all.indexOf("t") < all.indexOf("ib"), true);
    EXPECT_EQ(all.last(), "v");
    QStringList sql;
    db.GetSchemaSQL(sql, {TSQLiteConnection::TSQLObject::soTable, TSQLiteConnection::TSQLObject::soView});
    ASSERT_EQ(sql.size(), 2);  // sqlite_sequence left out
    EXPECT_TRUE(sql[0].startsWith("CREATE TABLE t"));
    EXPECT_TRUE(sql[1].startsWith("CREATE VIEW v"));
    // SQLite stores the opening keywords in capitals and the rest as typed, hence CREATE INDEX
    // beside a small "on".
    EXPECT_EQ(db.GetObjectSQL("ib"), "CREATE INDEX ib on t(b)");
    // The name is compared as a value. Pasted into the condition as it stands, it would make it
    // true for every object and return some SQL.
    EXPECT_EQ(db.GetObjectSQL("x' or '1'='1"), "");
}

TEST_F(SQLiteConn, PragmasJournalAndLocking)
{
    EXPECT_EQ(db.JournalMode(), TSQLiteConnection::TJournalMode::jmDELETE);
    db.SetJournalMode(TSQLiteConnection::TJournalMode::jmWAL);
    EXPECT_EQ(db.JournalMode(), TSQLiteConnection::TJournalMode::jmWAL);
    // SQLite leaves WAL mode only when no other connection uses the file, which holds here.
    db.SetJournalModeDelete();
    EXPECT_EQ(db.JournalMode(), TSQLiteConnection::TJournalMode::jmDELETE);
    // A negative cache size counts KiB rather than pages: -1024 is 1024 KiB whatever the page
    // size.
    db.SetCacheSize(-1024);
    EXPECT_EQ(db.CacheSize(), -1024);
    db.SetSynchronised(0);
    EXPECT_EQ(db.Synchronised(), 0);
    EXPECT_FALSE(db.LockExclusive());
    db.SetLockExclusive(true);
    EXPECT_TRUE(db.LockExclusive());
    db.SetLockExclusive(false);
    // A value that is not a plain word goes in as a literal, never as SQL.
    ASSERT_TRUE(db.ExecSQL("create table x(v)"));
    // As a literal the text names no journal mode, and SQLite then keeps the current one.
    db.SetPragma("journal_mode", QString("delete; drop table x"));
    EXPECT_TRUE(db.TableExists("x"));
    EXPECT_EQ(db.JournalMode(), TSQLiteConnection::TJournalMode::jmDELETE);
    EXPECT_TRUE(db.SetChunkSize(65536));
    db.SetTimeOut(1234);
    EXPECT_EQ(db.TimeOut(), 1234);
    EXPECT_TRUE(db.FileName().endsWith("t.db"));
}

TEST_F(SQLiteConn, CountOrphanedSQLListsBusyStatements)
{
    ASSERT_TRUE(db.ExecSQLs({"create table t(v)", "insert into t values(1)", "insert into t values(2)"}));
    TSQLiteQuery idle = db.PrepareSQL("select 1");
    TSQLiteQuery busy = db.PrepareSQL("select v from t");
    ASSERT_TRUE(busy.StepRow());
    QStringList l;
    // Passing true counts just the statements stopped in the middle of their rows: busy stands on
    // its first row, idle was not stepped. Passing false counts both, and the list may be null.
    // The total of 2 also shows that ExecSQLs left no statement behind.
    EXPECT_EQ(db.CountOrphanedSQL(&l, true), 1);
    EXPECT_EQ(l, QStringList{"select v from t"});
    EXPECT_EQ(db.CountOrphanedSQL(nullptr, false), 2);
}

TEST_F(SQLiteConn, CloseWithLiveStatementDoesNotLeakOrCrash)
{
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    TSQLiteQuery q = db.PrepareSQL("select v from t");
    ASSERT_TRUE(q.Valid());
    // The connection counts as closed at once although q is alive; SQLite frees its own handle
    // when the last statement is finalized. The same object can then be opened again.
    db.CloseDatabase();
    EXPECT_FALSE(db.DBValid());
    q.Finalize();  // the zombie connection goes with it
    EXPECT_TRUE(db.OpenDatabase(File()));
    EXPECT_TRUE(db.TableExists("t"));
}

TEST_F(SQLiteConn, UpdateBlobAndCollations)
{
    ASSERT_TRUE(db.ExecSQL("create table t(b blob, s text)"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(null, 'b')"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(null, 'a')"));
    TMemoryStream m;
    m.WriteBuffer("xyz", 3);
    // There is no parameter to bind the stream to, so the call reports failure.
    EXPECT_FALSE(db.UpdateBlob("update t set b = null", m));
    // The stream is not rewound after writing, yet all three bytes are stored. BindData differs:
    // it takes a stream from its current position.
    EXPECT_TRUE(db.UpdateBlob("update t set b = ?", m));
    EXPECT_EQ(db.GetTableString("select b from t limit 1"), "xyz");
    ASSERT_TRUE(db.AddSystemCollate());
    EXPECT_EQ(db.GetTableString("select s from t order by s collate SYSTEM limit 1"), "a");
    // SQLite passes lengths in bytes and does not promise a terminating zero, so both lengths must
    // be used. Negating the comparison reverses the order, which puts b before a.
    ASSERT_TRUE(db.AddCustomCollate("REV", [](void*, int l1, const void* a, int l2, const void* b) {
        return -QByteArray(static_cast<const char*>(a), l1).compare(QByteArray(static_cast<const char*>(b), l2));
    }));
    EXPECT_EQ(db.GetTableString("select s from t order by s collate REV limit 1"), "b");
}

TEST_F(SQLiteConn, NRowCountsEachCallSiteAndStartsAgainWithEachExecution)
{
    ASSERT_TRUE(db.ExecSQL("create table t(a)"));
    // The rows go in already ordered by a, so the numbers come out the same whether nrow() is
    // evaluated before or after sorting.
    ASSERT_TRUE(db.ExecSQL("insert into t values (10), (20), (30)"));
    ASSERT_TRUE(db.RegisterNRowFunction());
    // Each of the two calls keeps its own counter. One shared counter would give 1, 3, 5 in the
    // first column and 200, 400, 600 in the last.
    TSQLiteQuery q = db.PrepareSQL("select nrow(), a, nrow() * 100 from t order by a");
    ASSERT_TRUE(q.Valid());
    for (int run = 0; run < 2; ++run) {
        for (int64_t row = 1; row <= 3; ++row) {
            ASSERT_TRUE(q.StepRow()) << "run " << run;
            EXPECT_EQ(q.ColumnInt64(0), row);
            EXPECT_EQ(q.ColumnInt64(1), row * 10);
            EXPECT_EQ(q.ColumnInt64(2), row * 100);  // a call site of its own
        }
        EXPECT_FALSE(q.StepRow());
        // The reset is what starts the next execution: the second run has to count from 1 again,
        // not go on at 4.
        ASSERT_TRUE(q.Reset());
    }
    // Another statement counts from 1 as well, and so does a fresh one.
    EXPECT_EQ(db.GetTableValue("select max(n) from (select nrow() as n from t)", -1), 3);
    EXPECT_EQ(db.GetTableValue("select nrow()", -1), 1);
    db.ReleaseSQL(q);
}

// A failed SQL text before the failing write (as a writer meets on a new
// file) does not hide the system's reason of the write; a failed SQL text
// alone gives the library's text.
TEST_F(SQLiteConn, FailureReasonIsTheSystemsOfTheCallThatFailed)
{
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    SQLiteClearFailure();
    EXPECT_FALSE(db.ExecSQL("select * from nosuch"));
    // This is the general text for the result code, not the detailed message naming the missing
    // table.
    EXPECT_EQ(SQLiteFailureReason(db.DB()), "SQL logic error");
    // The current size becomes the limit, so a blob of 100000 bytes, which needs new pages, cannot
    // be written.
    const int64_t size = QFileInfo(File()).size();
    EXPECT_TRUE(childrun::ChildSucceeds([&] {
        // Past the limit a write fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit covers the whole process, and an ordinary process cannot raise a lowered hard
        // limit again, so it is set only in the child.
        const struct rlimit rl = {rlim_t(size), rlim_t(size)};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return false;
        TSQLiteConnection c;
        if (!c.OpenDatabase(File(), TSQLiteConnection::OpenReadWrite))
            return false;
        SQLiteClearFailure();
        const bool harmless = !c.ExecSQL("select * from tr_globalinfo");
        const bool written = c.ExecSQL("insert into t values(zeroblob(100000))");
        const QString why = SQLiteFailureReason(c.DB());
        if (why != "File too large")
            std::fprintf(stderr, "reason: %s\n", qPrintable(why));
        // The low byte of an extended result code is the primary code: SQLITE_IOERR_WRITE is 778,
        // or 3 * 256 + 10, and masks to 10, SQLITE_IOERR.
        return harmless && !written && why == "File too large" && (SQLiteFailureCode(c.DB()) & 0xff) == SQLITE_IOERR;
    }));
}

TEST(SQLiteConnClosed, EverythingFailsQuietly)
{
    TSQLiteConnection db;
    EXPECT_FALSE(db.DBValid());
    EXPECT_FALSE(db.ExecSQL("select 1"));
    // The fallback comes back unchanged when there is no connection to ask.
    EXPECT_EQ(db.GetTableValue("select 1", 7), 7);
    EXPECT_FALSE(db.BeginTransaction());
    EXPECT_FALSE(db.TableExists("x"));
    EXPECT_FALSE(db.OpenDatabase("/nonexistent-dir/x.db", TSQLiteConnection::OpenReadWrite));
    EXPECT_FALSE(db.DBValid());
}

TEST_F(SQLiteConn, BindDataKindsAndPointer)
{
    TSQLiteQuery q;
    // Each of the first three parameters is used twice: columns 0 to 2 show the type it was bound
    // as, columns 3 to 5 its value.
    ASSERT_TRUE(q.Prepare(db.DB(), "select typeof(?1), typeof(?2), typeof(?3), ?1, ?2, ?3, typeof(?4), ?5, typeof(?6)"));
    TMemoryStream m;
    m.WriteBuffer("0123456789", 10);
    // A stream is bound from its position to its end: of ten bytes, the four from 6 on, "6789".
    m.SetPosition(6);
    // The skipped element leaves ?4 unbound, which SQLite reads as NULL, and the stream after it
    // still goes to ?5.
    ASSERT_TRUE(q.BindData({5, "abc", 2.5, TSqlSkip{}, &m, TSqlNull{}}));
    ASSERT_TRUE(q.StepRow());
    EXPECT_EQ(q.ColumnString(0), "integer");
    EXPECT_EQ(q.ColumnString(1), "text");
    EXPECT_EQ(q.ColumnString(2), "real");
    EXPECT_EQ(q.ColumnInt(3), 5);
    EXPECT_EQ(q.ColumnString(4), "abc");
    EXPECT_EQ(q.ColumnDouble(5), 2.5);
    EXPECT_EQ(q.ColumnString(6), "null");  // skipped element uses up its index
    EXPECT_EQ(q.ColumnBlob(7), QByteArray("6789"));
    EXPECT_EQ(q.ColumnString(8), "null");
    // typeof() returns text even for a NULL argument, so the column itself is not null.
    EXPECT_EQ(q.ColumnType(8), SQLITE_TEXT);
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    q.Reset();
    int x = 0;
    try {
        // A bare pointer has no SQL value, so it is rejected with an exception instead of being
        // stored as a number.
        q.BindData({1, static_cast<const void*>(&x)});
        FAIL() << "no exception";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), "Unhandled pointer");
    }
    // Unsigned 32-bit and 64-bit values keep their sign and width.
    q.Reset();
    // 3000000000 is above the signed 32-bit maximum of 2147483647 and would turn into -1294967296
    // if narrowed.
    ASSERT_TRUE(q.BindData({uint32_t(3000000000u), int64_t(1) << 41, true}));
    ASSERT_TRUE(q.StepRow());
    EXPECT_EQ(q.ColumnInt64(3), 3000000000LL);
    EXPECT_EQ(q.ColumnInt64(4), int64_t(1) << 41);
    EXPECT_EQ(q.ColumnInt64(5), 1);
}

TEST_F(SQLiteConn, QueryColumnsNullAndBlobBounds)
{
    TSQLiteQuery q;
    ASSERT_TRUE(q.Prepare(db.DB(), "select null, x'00010203', 'µ', 3000000000, 1.5"));
    ASSERT_TRUE(q.StepRow());
    EXPECT_EQ(q.ColumnString(0), "");
    // The text of a NULL column is empty, so only the variant tells NULL from an empty string.
    EXPECT_TRUE(SqlIsNull(q.ColumnVariant(0)));
    // std::get throws when the variant holds another type, so these lines check the kind as well
    // as the value.
    EXPECT_EQ(std::get<QByteArray>(q.ColumnVariant(1)).size(), 4);
    EXPECT_EQ(std::get<QString>(q.ColumnVariant(2)), QString::fromUtf8("µ"));
    EXPECT_EQ(std::get<int64_t>(q.ColumnVariant(3)), 3000000000LL);
    EXPECT_EQ(std::get<double>(q.ColumnVariant(4)), 1.5);
    char buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The arguments after the buffer are offset and size. The blob has 4 bytes, so offset 2 leaves
    // two to copy; the nines show that the buffer beyond them is not touched.
    EXPECT_EQ(q.ColumnBlob(1, buf, 2, 8), 2);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 3);
    EXPECT_EQ(buf[2], 9);
    // An offset at or past the end of the blob copies nothing.
    EXPECT_EQ(q.ColumnBlob(1, buf, 4, 8), 0);
    EXPECT_EQ(q.ColumnBlob(1, buf, 1000, 8), 0);
    EXPECT_EQ(q.ColumnBlob(1, buf, 0, 3), 3);
    // Size counts from the start of the blob: at most Size - Offset bytes.
    std::fill(std::begin(buf), std::end(buf), char(9));
    // Size 3 ends the range before the fourth byte and offset 1 skips the first, which leaves 3 -
    // 1 = 2 bytes.
    EXPECT_EQ(q.ColumnBlob(1, buf, 1, 3), 2);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(buf[2], 9);
    EXPECT_EQ(q.ColumnBlob(1, buf, 2, 2), 0);
    EXPECT_EQ(buf[0], 1);
    QStringList names;
    q.GetFieldList(names);
    EXPECT_EQ(names.size(), 5);
}

// The work bound interrupts a query that would never end (the child would
// be stopped by its alarm otherwise), and lifting it lets queries run again.
TEST_F(SQLiteConn, WorkLimitStopsAnEndlessQuery)
{
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            bool stopped = false;
            {
                // The bound lasts as long as this object. Leaving the block lifts it and clears
                // WorkLimitHit, so the flag has to be read inside.
                TSQLiteWorkLimit limit(db, 100000);
                TSQLiteQuery q;
                if (!q.Prepare(db.DB(), "with recursive r(i) as (select 1 union all select i + 1 from r) "
                                        "select count(*) from r"))
                    return false;
                // Step2 returns SQLite's own code, which tells an interruption from other errors.
                stopped = q.Step2() == SQLITE_INTERRUPT && db.WorkLimitHit();
            }
            return stopped && !db.WorkLimitHit() &&
                   db.GetTableValue("with recursive r(i) as (select 1 union all select i + 1 from r where i < 300000) "
                                    "select count(*) from r",
                                    -1) == 300000;
        },
        10));
}

TEST_F(SQLiteConn, PrepareInsertSQLQuotesAndCountsMarks)
{
    ASSERT_TRUE(db.ExecSQL("create table t(a, b, c)"));
    TSQLiteQuery q;
    ASSERT_TRUE(q.PrepareInsertSQL(db.DB(), "t", {"a", "b", "c"}));
    // Names are quoted one by one, with one mark for each field.
    EXPECT_EQ(q.FSql, "insert into \"t\" (\"a\",\"b\",\"c\") values(?,?,?)");
    EXPECT_EQ(q.ParamCount(), 3);
    ASSERT_TRUE(q.BindData({1, 2, 3}));
    EXPECT_TRUE(q.ExecAndReset());
    EXPECT_EQ(Count("t"), 1);
    // A query that was not prepared reports failure from every call tried here instead of
    // crashing.
    TSQLiteQuery none;
    EXPECT_FALSE(none.Execute());
    EXPECT_EQ(none.Step2(), SQLITE_ERROR);
    EXPECT_FALSE(none.BindData({1}));
}

// File names are paths: a name that looks like a URI with parameters still
// names a file on disk, and a failed open keeps its reason.
TEST(SQLiteConnFiles, NamesAreNeverURIs)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    // The name has to be relative: SQLite recognises a URI only by a leading "file:", which an
    // absolute path would hide. The working directory belongs to the whole process, so it is put
    // back afterwards.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Read as a URI, this would open a database in memory and leave no file behind.
    const QString name = "file:x.db?mode=memory&vfs=unix-none";
    {
        TSQLiteConnection db;
        ASSERT_TRUE(db.OpenDatabase(name, TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenCreate));
        EXPECT_TRUE(db.ExecSQL("create table t(v)"));
        // ATTACH interprets names as well, so the path goes through SQLiteFileName first.
        EXPECT_TRUE(db.ExecSQL("attach ? as o", {SQLiteFileName("file:o.db?mode=memory")}));
        EXPECT_TRUE(db.ExecSQL("create table o.u(v)"));
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(name)));
    EXPECT_TRUE(QFile::exists(dir.filePath("file:o.db?mode=memory")));
    QDir::setCurrent(saved);

    TSQLiteConnection db;
    EXPECT_FALSE(db.OpenDatabase(dir.filePath("none.db"), TSQLiteConnection::OpenReadOnly));
    // The code and text of the failed open can still be read although the connection is not open.
    EXPECT_EQ(db.GetLastError(), SQLITE_CANTOPEN);
    EXPECT_EQ(db.GetLastErrorStr(), "unable to open database file");
}

// A second connection to a file this process holds locked leaves the lock
// alone: a descriptor of the file closed by this process (a look at the
// name before the open) would drop every POSIX lock it holds on the file,
// and another process could then write into the first one's transaction.
TEST_F(SQLiteConn, OpeningTheFileAgainKeepsTheLocksOfTheFirstConnection)
{
    // With a rollback journal the locks lie on the database file itself, where the child looks; in
    // WAL mode they are mostly on the shared-memory file.
    ASSERT_TRUE(db.ExecSQL("pragma journal_mode=delete"));
    ASSERT_TRUE(db.ExecSQL("create table t(v)"));
    ASSERT_TRUE(db.ExecSQL("begin exclusive"));
    ASSERT_TRUE(db.ExecSQL("insert into t values(1)"));
    TSQLiteConnection second;
    ASSERT_TRUE(second.OpenDatabase(File(), TSQLiteConnection::OpenReadOnly));
    const QByteArray name = File().toUtf8();
    // Another process asks the system whether the lock bytes are held (a
    // forked child's SQLite would only consult the parent's bookkeeping).
    EXPECT_TRUE(childrun::ChildSucceeds([&] {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock fl {};
        // F_GETLK reports a lock that would conflict with the one described, or F_UNLCK if there
        // is none. A write lock conflicts with shared and exclusive locks alike. A process's own
        // locks do not conflict with its requests, and a fork does not inherit them, so the child
        // sees the parent's.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000000;  // SQLite's lock bytes
        // The range covers the pending byte, the reserved byte and the 510 shared bytes: 1 + 1 +
        // 510.
        fl.l_len = 512;
        const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        return held;
    }));
    EXPECT_TRUE(db.ExecSQL("commit"));
}
