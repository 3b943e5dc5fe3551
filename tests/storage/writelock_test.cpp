// One writer per database file: a second writer (another process or
// another object) is refused at once and writes nothing, readers go on,
// the set count always covers every row, and a writer never opens a
// symbolic link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "storage/ae_db.h"
#include "tradbfix.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using tradbfix::Query;
using Rows = std::vector<std::string>;

TTRRecord Set(int16_t value, int32_t trai)
{
    TTRRecord r;
    r.TRIndex = trai;
    r.Channel = 1;
    r.SampleRate = 1000000;
    r.SetSamples(4);
    for (int i = 0; i < 4; ++i)
        std::memcpy(r.Data.data() + 2 * i, &value, 2);
    r.RawSize = uint32_t(r.Data.size());
    return r;
}

bool CreateWithOneSet(const QString& path)
{
    TTRDatabase db;
    TTRRecord r = Set(1, 1);
    const bool ok = db.OpenWrite(path, true) && db.CreateFile(1000000, false) && db.WriteFileInfo() &&
                    db.SetRecording(true) && db.WriteTRSet(r) && db.SetRecording(false);
    db.CloseDB();
    return ok;
}

bool Append(TTRDatabase& db, const QString& path, int16_t value)
{
    TTRRecord r = Set(value, value);
    return db.OpenWrite(path, false) && db.SetRecording(true) && db.WriteTRSet(r);
}

}  // namespace

TEST(WriterLock, TwoAppendersOneAtATime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.tradb");
    ASSERT_TRUE(CreateWithOneSet(path));

    // The first appender, in a process of its own, stops while recording.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);
        TTRDatabase db;
        char c = Append(db, path, 2) ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
            ::_exit(3);
        TTRRecord r = Set(3, 3);
        const bool ok = db.WriteTRSet(r) && db.SetRecording(false);
        db.CloseDB();
        ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    // The second appender is refused at once, naming the file.
    TTRDatabase second;
    EXPECT_FALSE(second.OpenWrite(path, false));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.FailureReason(), "Another program is writing " + path + ".");
    // Readers keep working and see the committed sets.
    {
        TTRDatabase reader;
        ASSERT_TRUE(reader.OpenRead(path));
        EXPECT_EQ(reader.SetsOnFile(), 2);
        TTRRecord r;
        EXPECT_TRUE(reader.ReadTRSet(2, r, true));
    }
    c = 'g';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);

    // Once the first has closed, the second may write.
    second.ClearFailure();
    ASSERT_TRUE(Append(second, path, 4));
    EXPECT_TRUE(second.SetRecording(false));
    second.CloseDB();
    EXPECT_EQ(Query(path, "select group_concat(TRAI) from tr_data"), Rows{"1,2,3,4"});
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key = 'ValidSets'"), Rows{"4"});
    EXPECT_FALSE(QFile::exists(path + "-lock"));
}

TEST(WriterLock, TheSetCountCoversRowsWrittenBehindTheWritersBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.tradb");
    ASSERT_TRUE(CreateWithOneSet(path));
    TTRDatabase db;
    ASSERT_TRUE(Append(db, path, 2));
    // A row that arrives past the lock (a program that does not take it).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "insert into tr_data (TRAI, Samples, DataFormat, Data) values (9, 0, 0, x'')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    TTRRecord r = Set(3, 3);
    ASSERT_TRUE(db.WriteTRSet(r));
    ASSERT_TRUE(db.SetRecording(false));
    db.CloseDB();
    EXPECT_EQ(Query(path, "select count(*) from tr_data"), Rows{"4"});
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key = 'ValidSets'"), Rows{"4"});
}

TEST(WriterLock, AWriterNeverOpensALink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target.tradb");
    ASSERT_TRUE(CreateWithOneSet(target));
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QByteArray before = t.readAll();
    t.close();
    for (const QString& to : {target, dir.filePath("nowhere.tradb")}) {
        const QString link = dir.filePath("link.tradb");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(to, link));
        TTRDatabase db;
        EXPECT_FALSE(db.OpenWrite(link, true));
        EXPECT_EQ(db.FailureReason(), link + " is a symbolic link. Nothing is written through it.");
    }
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), before);
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere.tradb")));
}
