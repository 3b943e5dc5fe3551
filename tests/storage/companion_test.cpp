// Files another user puts beside a database in a shared folder (a journal,
// a write-ahead log, shared memory) or swaps in at a name while it is being
// opened. Each is checked on the descriptor SQLite reads, in the same step
// as the open, so no timing lets one take part: the database stays byte
// for byte as it was, and no open waits for ever.
//
// Run as root, the other user is real (a child process of uid 65534);
// otherwise the planted files look foreign by their permissions (writable
// by others), which the same check refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

#include "childrun.h"
#include "storage/sqlite3db.h"
#include "trfixtures.h"

namespace {

QByteArray Bytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool Exec(const QString& path, std::initializer_list<const char*> sqls, bool keepLog = false)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK;
    // (a log left as a writer that died leaves it)
    if (ok && keepLog)
        ok = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    for (const char* sql : sqls)
        ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A database of 40 rows of a kilobyte each.
bool MakeDatabase(const QString& path)
{
    return Exec(path, {"create table t(v)",
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
                       "insert into t select randomblob(1000) from n"});
}

// A writer of the file that dies inside a transaction, having written some
// pages: its rollback journal stays, holding the pages as they were.
bool LeaveHotJournal(const QString& path, const char* change)
{
    return childrun::ChildSucceeds([&] {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                  SQLITE_OK;
        for (const char* sql : {"pragma cache_size=1", "begin", change})
            ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        return ok;  // no commit, no close
    }) && QFile::exists(path + "-journal");
}

bool AsRoot()
{
    return childrun::OtherUserUnavailable().empty();
}

// Makes a file the attacker's: his own when root, else writable by others.
bool MakeForeign(const QString& path)
{
    const QByteArray n = QFile::encodeName(path);
    return AsRoot() ? ::lchown(n.constData(), childrun::OtherUid, childrun::OtherGid) == 0
                    : ::chmod(n.constData(), 0666) == 0;
}

// Why a foreign companion is refused, as the check words it.
QString ForeignWhy()
{
    return AsRoot() ? QStringLiteral("it belongs to another user") : QStringLiteral("other users can write it");
}

// The attacker: a child process (of uid 65534 when the test runs as root)
// that puts its files at names in a cycle, as fast as it can, until it is
// stopped. A step renames From to To; a step that keeps From makes a link
// to it first and renames the link, so that To changes from one file to
// the other at once.
struct TStep {
    QByteArray From, To;
    bool KeepFrom = false;
};

class TRenamer {
public:
    explicit TRenamer(std::vector<TStep> ASteps)
    {
        FPid = ::fork();
        if (FPid != 0)
            return;
        ::alarm(300);
        if (AsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(childrun::OtherGid) != 0 ||
                         ::setuid(childrun::OtherUid) != 0))
            ::_exit(2);
        for (;;) {
            for (const TStep& r : ASteps) {
                if (r.KeepFrom) {
                    const QByteArray link = r.To + ".link";
                    if (::link(r.From.constData(), link.constData()) == 0)
                        (void)::rename(link.constData(), r.To.constData());
                } else {
                    (void)::rename(r.From.constData(), r.To.constData());
                }
                ::sched_yield();
            }
        }
    }
    ~TRenamer() { Stop(); }
    // Stops it; its files are where its last rename left them.
    void Stop()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }

private:
    pid_t FPid = -1;
};

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shared folder: everybody may put files in it, and rename only
        // his own.
        ASSERT_EQ(::chmod(QFile::encodeName(Files.Path(QString())).constData(), 01777), 0);
    }
    QStringList Entries() const
    {
        return QDir(Files.Path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                     QDir::Name);
    }
    trfix::TempFiles Files;
};

// The attacker renames a journal of his in and out at the name of the
// user's journal while the user opens the file to read it, hundreds of
// times: whether the name is there when SQLite looks and when it opens
// decides nothing, the journal is never played back into the file.
TEST_F(CompanionTest, AJournalRenamedInAndOutIsNeverPlayedBack)
{
    const QString path = Files.Path("m.db"), attacker = Files.Path("a.db");
    ASSERT_TRUE(MakeDatabase(path));
    ASSERT_TRUE(QFile::copy(path, attacker));
    // His journal holds pages of his own content.
    ASSERT_TRUE(Exec(attacker, {"update t set v = zeroblob(1000)"}));
    ASSERT_TRUE(LeaveHotJournal(attacker, "update t set v = randomblob(1000)"));
    const QString journal = attacker + "-journal";
    ASSERT_TRUE(MakeForeign(journal));
    const QByteArray file = Bytes(path);
    {
        TRenamer renamer({{QFile::encodeName(journal), QFile::encodeName(path + "-journal")},
                          {QFile::encodeName(path + "-journal"), QFile::encodeName(journal)}});
        int refused = 0;
        for (int i = 0; i < 500; ++i) {
            TSQLiteDatabase reader;
            if (reader.OpenRead(path) && reader.DB()->GetTableValue(QStringLiteral("select count(*) from t"), -1) == 40)
                continue;
            // (the journal came or went between two looks of SQLite's:
            // the read fails, and nothing was written)
            ++refused;
            ASSERT_EQ(Bytes(path), file) << "try " << i;
        }
        renamer.Stop();
        RecordProperty("refused", refused);
    }
    EXPECT_EQ(Bytes(path), file);
    const QString left = QFile::exists(journal) ? journal : path + "-journal";
    EXPECT_TRUE(QFile::exists(left));
}

// A write-ahead log (or shared memory) of another user beside the user's
// file in rollback mode: SQLite would take the log up whatever the file's
// header says, show what the attacker wrote into it, and a connection that
// plays back the user's own crash journal would copy his pages into the
// file for good. Refused with the reason; the file and the planted files
// stay byte for byte as they were, and nothing new is left beside them.
TEST_F(CompanionTest, ALogOrSharedMemoryOfAnotherUserIsRefused)
{
    struct Case {
        const char* name;
        bool ownCrashJournal;   // the user's writer died inside a transaction
        bool ownLog;            // the user's own log, and the attacker's shared memory
    } cases[] = {
        {"his log", false, false},
        {"his log beside the user's own crash journal", true, false},
        {"the user's own log and his shared memory", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::number(&c - cases);
        const QString path = Files.Path("m" + tag + ".db"), attacker = Files.Path("a" + tag + ".db");
        ASSERT_TRUE(MakeDatabase(path));
        QByteArray before = Bytes(path);
        if (c.ownCrashJournal) {
            ASSERT_TRUE(LeaveHotJournal(path, "update t set v = randomblob(1000)"));
        }
        QString planted;
        if (!c.ownLog) {
            // His copy of the file, switched to write-ahead mode, with his
            // content in its log; the log put beside the user's file.
            ASSERT_TRUE(QFile::copy(path, attacker));
            ASSERT_TRUE(Exec(attacker, {"pragma journal_mode=wal", "update t set v = zeroblob(1000)"}, true));
            planted = path + "-wal";
            ASSERT_TRUE(QFile::rename(attacker + "-wal", planted));
            QFile::remove(attacker + "-shm");
        } else {
            ASSERT_TRUE(Exec(path, {"pragma journal_mode=wal", "insert into t values (1)"}, true));
            ASSERT_TRUE(QFile::exists(path + "-wal"));
            before = Bytes(path);
            QFile::remove(path + "-shm");
            planted = path + "-shm";
            QFile shm(planted);
            ASSERT_TRUE(shm.open(QIODevice::WriteOnly) && shm.write(QByteArray(32768, '\x7f')) == 32768);
        }
        ASSERT_TRUE(MakeForeign(planted));
        const QByteArray plantedBytes = Bytes(planted);
        const QStringList entries = Entries();
        TSQLiteDatabase reader;
        EXPECT_FALSE(reader.OpenRead(path) &&
                     reader.DB()->GetTableValue(QStringLiteral("select count(*) from t"), -1) >= 0);
        const QString what = c.ownLog ? QStringLiteral("The shared-memory file %1 is not used")
                                      : QStringLiteral("The write-ahead log %1 is not used");
        EXPECT_EQ(reader.FailureReason(),
                  what.arg(planted) + ": " + ForeignWhy() + ". The database is left as it is.");
        reader.CloseDB();
        // (the user's own journal is played back: the last committed state)
        EXPECT_EQ(Bytes(path), before);
        EXPECT_EQ(Bytes(planted), plantedBytes);
        QStringList now = entries;
        if (c.ownCrashJournal)
            now.removeAll(QFileInfo(path + "-journal").fileName());
        EXPECT_EQ(Entries(), now);
    }
}

// The user's own database made group-writable (the suite's outputs are,
// under umask 002), and the companions any other SQLite program of his
// gives it: SQLite makes them with the database's permissions. They let
// nobody write what the database does not let him write, so they take
// part: the log and shared memory of a writer that holds the file, the
// journal of one that died inside a transaction (played back). One that
// another group may write is still refused.
TEST_F(CompanionTest, CompanionsAsWritableAsTheOwnDatabaseTakePart)
{
    struct Case {
        const char* name;
        bool wal;           // a live writer in write-ahead mode, else a crash journal
        bool otherGroup;    // the companions' group is not the database's
    } cases[] = {
        {"log and shared memory of a writer that holds the file", true, false},
        {"journal of a writer that died", false, false},
        {"journal another group may write", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (only root gives a file a group that is not his own)
        if (c.otherGroup && !AsRoot())
            continue;
        const QString path = Files.Path(QStringLiteral("g%1.db").arg(&c - cases));
        ASSERT_TRUE(MakeDatabase(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
        const QByteArray committed = Bytes(path);
        sqlite3* writer = nullptr;
        QString companion = path + "-journal";
        if (c.wal) {
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(writer, "pragma journal_mode=wal; delete from t where rowid > 30", nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
            companion = path + "-wal";
        } else {
            ASSERT_TRUE(LeaveHotJournal(path, "delete from t"));
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(companion).constData(), &st), 0);
        ASSERT_EQ(st.st_mode & 0777, 0664u);
        if (c.otherGroup) {
            ASSERT_EQ(::chown(QFile::encodeName(companion).constData(), uid_t(-1), childrun::OtherGid), 0);
        }
        TSQLiteDatabase reader;
        const bool read = reader.OpenRead(path) &&
                          reader.DB()->GetTableValue(QStringLiteral("select count(*) from t"), -1) == (c.wal ? 30 : 40);
        if (c.otherGroup) {
            EXPECT_FALSE(read);
            EXPECT_EQ(reader.FailureReason(), QStringLiteral("The journal %1 (of an unfinished write) is not played "
                                                             "back: other users can write it. The database is left "
                                                             "as it is.")
                                                  .arg(companion));
        } else {
            EXPECT_TRUE(read) << reader.FailureReason().toStdString();
        }
        reader.CloseDB();
        sqlite3_close(writer);
        if (!c.wal && !c.otherGroup) {
            EXPECT_EQ(Bytes(path), committed);
        }
    }
}

// Two databases of one name: the folder of the first is renamed while it
// is open, and a new file takes the name. Each connection looks for its
// journal and log, and removes them, in the folder of its own file: its own
// crash journal is found (a reader refuses the read, a connection that may
// write plays it back and removes it), and the crash journal or the log of
// the other file is neither taken for its own nor removed.
TEST_F(CompanionTest, EachConnectionFindsAndRemovesItsCompanionsInItsOwnFolder)
{
    const struct Case {
        const char* name;
        bool canWrite;      // the first connection may write its file
        bool ownCrash;      // a writer of the first file dies inside an update
        const char* other;  // the companion of the new file, if any
    } cases[] = {
        {"its own crash journal, for a reader", false, true, nullptr},
        {"its own crash journal, played back", true, true, "-journal"},
        {"the log of the new file", false, false, "-wal"},
        {"the crash journal of the new file", false, false, "-journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::number(&c - cases);
        const QString folder = Files.Path("d" + tag), moved = Files.Path("moved" + tag);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString first = folder + "/x.db";
        ASSERT_TRUE(MakeDatabase(first));
        // (it reads nothing before: nothing of the file is cached)
        TSQLiteConnection a;
        ASSERT_TRUE(a.OpenDatabase(first, c.canWrite ? TSQLiteConnection::OpenReadWrite
                                                     : TSQLiteConnection::OpenReadOnly));
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString second = folder + "/x.db";
        ASSERT_TRUE(MakeDatabase(second));
        if (c.other == QLatin1String("-wal")) {
            ASSERT_TRUE(Exec(second, {"pragma journal_mode=wal", "delete from t where rowid > 10"}, true));
        } else if (c.other) {
            ASSERT_TRUE(LeaveHotJournal(second, "delete from t"));
        }
        const QString kept = c.other ? second + c.other : QString();
        const QByteArray keptBytes = c.other ? Bytes(kept) : QByteArray();
        TSQLiteConnection b;
        ASSERT_TRUE(b.OpenDatabase(second, TSQLiteConnection::OpenReadOnly));
        if (c.ownCrash) {
            ASSERT_TRUE(LeaveHotJournal(moved + "/x.db", "delete from t where rowid > 26"));
        }
        const int64_t rows = a.GetTableValue("select count(*) from t", -1);
        if (c.ownCrash && !c.canWrite) {
            // (a reader may not play the journal back: it refuses the read)
            EXPECT_TRUE(rows == -1 && sqlite3_extended_errcode(a.DB()) == SQLITE_READONLY_ROLLBACK)
                << rows << " rows read: " << a.FailureReason().toStdString();
        } else {
            EXPECT_EQ(rows, 40) << a.FailureReason().toStdString();
        }
        if (c.other) {
            EXPECT_EQ(Bytes(kept), keptBytes);
        }
        // (nothing was made beside it: no log taken up for the other's)
        a.CloseDatabase();
        const QStringList left = QDir(moved).entryList(QDir::Files | QDir::System, QDir::Name);
        const QStringList expected = c.ownCrash && !c.canWrite ? QStringList{"x.db", "x.db-journal"}
                                                               : QStringList{"x.db"};
        EXPECT_EQ(left, expected);
    }
}

// The companions a writer makes never let group or others write them,
// whatever the permissions of the database (SQLite gives a new journal, log
// and shared memory those of the database, and sets them again after the
// umask took its share): with them, another user could change what the
// next reader plays back or reads.
TEST_F(CompanionTest, CompanionsAWriterMakesAreNeverGroupOrOtherWritable)
{
    struct TUmask {
        const mode_t Was = ::umask(0);
        ~TUmask() { ::umask(Was); }
    } noMask;
    const struct Case {
        const char* name;
        mode_t database;
        bool wal;
    } cases[] = {
        {"journal of a database of mode 0666", 0666, false},
        {"journal of a database of mode 0664", 0664, false},
        {"log and shared memory of a database of mode 0666", 0666, true},
        {"log and shared memory of a database of mode 0664", 0664, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Files.Path(QStringLiteral("w%1.db").arg(&c - cases));
        ASSERT_TRUE(MakeDatabase(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.database), 0);
        TSQLiteDatabase writer;
        ASSERT_TRUE(writer.OpenWrite(path, false)) << writer.FailureReason().toStdString();
        if (c.wal) {
            writer.SetJournalMode(TSQLiteConnection::TJournalMode::jmWAL);
            ASSERT_TRUE(writer.ExecSQL("insert into t values (1)"));
        } else {
            ASSERT_TRUE(writer.ExecSQL("begin") && writer.ExecSQL("insert into t values (1)"));
        }
        const QStringList made = c.wal ? QStringList{path + "-wal", path + "-shm"} : QStringList{path + "-journal"};
        for (const QString& companion : made) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(companion).constData(), &st), 0) << companion.toStdString();
            EXPECT_EQ(st.st_mode & 022, 0u) << companion.toStdString() << ": mode " << std::oct << (st.st_mode & 0777);
        }
        if (!c.wal) {
            EXPECT_TRUE(writer.ExecSQL("commit"));
        }
        EXPECT_TRUE(writer.CloseDB()) << writer.FailureReason().toStdString();
    }
}

// The folder a caller holds decides which file is opened, not the folder
// its name leads to now; a link at the name in the held folder is refused
// like any link there, also when it leads to a file this process has open
// already (SQLite takes up a descriptor of a connection that was closed
// while another held the file's lock, found by what the name leads to).
TEST_F(CompanionTest, ALinkInTheHeldFolderNeverLeadsToAFileTheProcessHasOpen)
{
    ASSERT_TRUE(QDir(Files.Path(QString())).mkdir("held") && QDir(Files.Path(QString())).mkdir("named"));
    const QString other = Files.Path("held/other.db");
    ASSERT_TRUE(MakeDatabase(other));
    ASSERT_TRUE(QFile::link(other, Files.Path("held/y.db")));
    ASSERT_TRUE(Exec(Files.Path("named/y.db"), {"create table u(v)"}));
    const int held = ::open(QFile::encodeName(Files.Path("held")).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const int flags = TSQLiteConnection::OpenReadWrite | TSQLiteConnection::OpenNoFollow;
    const QByteArray before = Bytes(other);
    {
        // A reader of the other file keeps its lock; a connection of the
        // same kind closes meanwhile, its descriptor kept for the next.
        TSQLiteConnection reader, closed;
        ASSERT_TRUE(reader.OpenDatabase(other, TSQLiteConnection::OpenReadOnly));
        TSQLiteQuery q = reader.PrepareSQL(QStringLiteral("select v from t"));
        ASSERT_TRUE(q.StepRow());
        ASSERT_TRUE(closed.OpenDatabase(other, flags) &&
                    closed.GetTableValue(QStringLiteral("select count(*) from t"), -1) == 40);
        closed.CloseDatabase();
        TSQLiteConnection c;
        const bool opened = c.OpenDatabase(Files.Path("named/y.db"), flags, false, held);
        EXPECT_FALSE(opened && c.GetTableValue(QStringLiteral("select count(*) from t"), -1) == 40)
            << "the link in the held folder led to the other file";
        EXPECT_FALSE(opened && c.ExecSQL(QStringLiteral("delete from t")));
    }
    ::close(held);
    EXPECT_EQ(Bytes(other), before);
}

// The attacker's file at a name the user opens turns into a named pipe and
// back: every open refuses the pipe at once or reads the file, none waits
// (a child process with a generous alarm stands watch).
TEST_F(CompanionTest, APipeSwappedInAtTheNameNeverMakesAnOpenWait)
{
    const QString path = Files.Path("x.db"), regular = Files.Path("x-regular"), pipe = Files.Path("x-pipe");
    ASSERT_TRUE(MakeDatabase(regular));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    ASSERT_TRUE(MakeForeign(regular) && MakeForeign(pipe));
    TRenamer renamer({{QFile::encodeName(regular), QFile::encodeName(path), true},
                      {QFile::encodeName(pipe), QFile::encodeName(path), true}});
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            for (int i = 0; i < 300; ++i) {
                TSQLiteDatabase reader;
                if (reader.OpenRead(path))
                    reader.DB()->GetTableValue(QStringLiteral("select count(*) from t"), -1);
            }
            return true;
        },
        120));
}

}  // namespace
