// What an import must never do to data that is there: two imports into one
// output at once, an import killed at several moments, a full file-size
// limit, a close that cannot end write-ahead mode, and symbolic links
// planted at the output. Child processes stand for the other program.
#include <gtest/gtest.h>

#include "own_runtime_folder.h"
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "childrun.h"
#include "cleanup_wait.h"
#include "sqlquery.h"
#include "traluxfix.h"
#include "storage/ae_db.h"
#include "storage/libflac.h"
#include "storage/trgenopn.h"
#include "base/safefile.h"
#include "tralux/core/importjob.h"


namespace {

using Rows = std::vector<std::string>;

// Records what the form would show; OnStatus runs at every status text.
class TFeedback : public TImportFeedback {
public:
    void Status(const QString& t) override
    {
        Statuses << t;
        if (OnStatus)
            OnStatus(t);
    }
    void Error(const QString& t) override { Errors << t; }
    void Warning(const QString& t) override { Warnings << t; }
    void Information(const QString& t) override { Errors << t; }
    TOverwriteAnswer ConfirmOverwrite(const QString& f, bool) override
    {
        Questions << f;
        if (OnQuestion)
            OnQuestion(f);
        return Answer;
    }
    void ShowResult(const QString& f) override { Shown << f; }

    std::function<void(const QString&)> OnStatus, OnQuestion;
    TOverwriteAnswer Answer = TOverwriteAnswer::oaYes;
    QStringList Statuses, Errors, Warnings, Questions, Shown;
};

// A child process that runs an import and stops at the first status text
// that begins with a given text: it tells the parent so through a pipe and
// waits there until the parent says "go" (or kills it).
class TImportChild {
public:
    TImportChild(const QString& AInput, const QString& AStopAt)
    {
        if (::pipe(FReady) != 0 || ::pipe(FGo) != 0)
            return;
        FPid = ::fork();
        if (FPid != 0)
            return;
        ::alarm(60);
        TFeedback fb;
        fb.OnStatus = [&](const QString& t) {
            if (!t.startsWith(AStopAt))
                return;
            char c = '1';
            if (::write(FReady[1], &c, 1) != 1 || ::read(FGo[0], &c, 1) != 1)
                ::_exit(3);
        };
        bool ok = false;
        try {
            TImportJob job(TImportSettings{}, fb);
            const auto results = job.RunBatch({AInput});
            ok = results.size() == 1 && results[0].Outcome == TImportOutcome::ioCompleted;
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    ~TImportChild()
    {
        if (FPid > 0 && !FDone) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        for (int fd : {FReady[0], FReady[1], FGo[0], FGo[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // Waits until the child stands at its status text.
    bool Stopped()
    {
        char c = 0;
        return FPid > 0 && ::read(FReady[0], &c, 1) == 1;
    }
    // Lets it go on; true when its import completed.
    bool Finish()
    {
        char c = 'g';
        int status = 0;
        FDone = true;
        return ::write(FGo[1], &c, 1) == 1 && ::waitpid(FPid, &status, 0) == FPid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    void Kill()
    {
        FDone = true;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }

private:
    pid_t FPid = -1;
    int FReady[2] = {-1, -1};
    int FGo[2] = {-1, -1};
    bool FDone = false;
};

class ImportSafety : public TTraluxTest {
protected:
    void SetUp() override
    {
        TTraluxTest::SetUp();
        SetLibFlacDisabled(true);
    }
    void TearDown() override
    {
        SetLibFlacDisabled(false);
        TTraluxTest::TearDown();
    }
    QByteArray Bytes(const char* name)
    {
        QFile f(FDir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Entries()
    {
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                           QDir::Name);
    }
    // y.txt of three samples (1, 2, 3) imported into y.tradb, the file a
    // failed import must leave as it was; the input's path.
    QString ImportThreeSamples()
    {
        const QString in = Write("y.txt", "1e-6\n3\n1\n2\n3\n");
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        EXPECT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
        return in;
    }
};

std::vector<float> Near(std::vector<float> v)
{
    for (float& x : v)
        x = std::round(x * 100) / 100;
    return v;
}

TEST_F(ImportSafety, TwoImportsIntoOneOutputInBothOrders)
{
    const QString txt = Write("y.txt", "1e-6\n3\n1\n2\n3\n");
    const QString dat = Write("y.dat", "1e-6\n2\n7\n8\n");
    const QString other = Write("z.txt", "1e-6\n2\n5\n6\n");
    const QString out = FDir.filePath("y.tradb");
    struct Order {
        QString first, second;
        std::vector<float> kept;
    } orders[] = {{txt, dat, {1, 2, 3}}, {dat, txt, {7, 8}}};
    for (const Order& o : orders) {
        QFile::remove(out);
        QFile::remove(FDir.filePath("z.tradb"));
        TImportChild child(o.first, QStringLiteral("Writing Data"));
        ASSERT_TRUE(child.Stopped());
        // The second import is refused at once and writes nothing; the
        // batch goes on with its next file.
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({o.second, other});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioFailed);
        EXPECT_EQ(results[0].Reason, out + " could not be written.\nAnother program is writing " + out + ".");
        EXPECT_TRUE(fb.Errors.isEmpty());   // (a batch runs unattended)
        EXPECT_TRUE(fb.Statuses.contains(out + " failed."));
        EXPECT_EQ(fb.Shown, QStringList{FDir.filePath("z.tradb")});
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted);
        EXPECT_FALSE(QFile::exists(out));
        // The first completes intact.
        ASSERT_TRUE(child.Finish());
        EXPECT_EQ(Near(ReadBack(out)), o.kept);
        EXPECT_EQ(SqlRows(out, "select count(*) from tr_data"), Rows{"1"});
        EXPECT_EQ(SqlRows(out, "select Value from tr_globalinfo where Key = 'ValidSets'"), Rows{"1"});
        EXPECT_EQ(Entries(), (QStringList{"y.dat", "y.tradb", "y.txt", "z.tradb", "z.txt"}));
    }
}

// One import stands between its look at the output and its rename (at the
// overwrite question, or once it creates its file) while another import
// into the same name runs: the other is refused, never completed in
// between and then replaced without a question.
TEST_F(ImportSafety, NoImportCompletesBetweenAnothersCheckAndItsRename)
{
    const QString first = Write("y.txt", "1e-6\n3\n1\n2\n3\n");
    const QString second = Write("y.dat", "1e-6\n2\n7\n8\n");
    const QString out = FDir.filePath("y.tradb");
    struct Case {
        const char* name;
        bool existed;   // the output was there before: the first is asked
    } cases[] = {{"a free name", false}, {"an existing output", true}};
    for (const Case& c : cases) {
        QFile::remove(out);
        if (c.existed)
            Write("y.tradb", "an older file");
        TFeedback fb, other;
        std::vector<TImportResult> otherResults;
        bool lockedWhileAsked = false;
        auto runOther = [&] {
            if (!otherResults.empty())
                return;
            TImportJob job(TImportSettings{}, other);
            otherResults = job.RunBatch({second});
        };
        fb.OnQuestion = [&](const QString&) {
            TFileWriteLock probe;
            lockedWhileAsked = !probe.Acquire(out) && probe.Busy();
            runOther();
        };
        fb.OnStatus = [&](const QString& t) {
            if (t.startsWith("Creating TR-File"))
                runOther();
        };
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({first});
        ASSERT_EQ(otherResults.size(), 1u) << c.name;
        EXPECT_EQ(otherResults[0].Outcome, TImportOutcome::ioFailed) << c.name;
        EXPECT_EQ(other.Errors, QStringList{out + " could not be written.\nAnother program is writing " + out + "."})
            << c.name;
        EXPECT_TRUE(other.Questions.isEmpty()) << c.name;
        EXPECT_EQ(lockedWhileAsked, c.existed) << c.name << ": the question is asked under the writer lock";
        EXPECT_EQ(fb.Questions, c.existed ? QStringList{out} : QStringList{}) << c.name;
        ASSERT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted) << c.name;
        EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{1, 2, 3})) << c.name;
        EXPECT_EQ(Entries(), (QStringList{"y.dat", "y.tradb", "y.txt"})) << c.name;
    }
}

// A writer that takes no lock puts a file at a name that was free while an
// import wrote its new file: the rename does not replace it unasked.
TEST_F(ImportSafety, ANameTakenWithoutTheLockIsAskedAbout)
{
    const QString in = Write("y.txt", "1e-6\n3\n1\n2\n3\n");
    const QString out = FDir.filePath("y.tradb");
    for (TOverwriteAnswer answer : {TOverwriteAnswer::oaNo, TOverwriteAnswer::oaYes}) {
        QFile::remove(out);
        TFeedback fb;
        fb.Answer = answer;
        fb.OnStatus = [&](const QString& t) {
            if (t == "Closing file ...")
                Write("y.tradb", "another program's file");
        };
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({in});
        EXPECT_EQ(fb.Questions, QStringList{out});
        if (answer == TOverwriteAnswer::oaNo) {
            EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioSkipped);
            EXPECT_EQ(Bytes("y.tradb"), "another program's file");
        } else {
            EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted);
            EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{1, 2, 3}));
        }
        EXPECT_TRUE(fb.Errors.isEmpty()) << fb.Errors.join(" | ").toStdString();
        EXPECT_EQ(Entries(), (QStringList{"y.tradb", "y.txt"}));
    }
}

// A write-protected output of the user's own is imported again by the user
// (not root, who may write anything): the question names it, the new file
// replaces it and is write-protected as the old one was.
TEST_F(ImportSafety, AWriteProtectedOutputIsImportedAgainByItsOwner)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 01777), 0);
    const QString out = FDir.filePath("y.tradb");
    EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser(
        [&] {
            const auto import = [&](const QByteArray& text, QStringList& questions) {
                const QString in = Write("y.txt", text);
                TFeedback fb;
                TImportJob job(TImportSettings{}, fb);
                const auto results = job.RunBatch({in});
                questions = fb.Questions;
                if (!fb.Errors.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(fb.Errors.join(" | ")));
                return results.size() == 1 && results[0].Outcome == TImportOutcome::ioCompleted;
            };
            QStringList first, second;
            return import("1e-6\n3\n1\n2\n3\n", first) && first.isEmpty() &&
                   ::chmod(QFile::encodeName(out).constData(), 0444) == 0 &&
                   import("1e-6\n3\n4\n5\n6\n", second) && second == QStringList{out};
        },
        30));
    EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(QFileInfo(out).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_TRUE(QFileInfo(out).isReadable());
    EXPECT_EQ(Entries(), (QStringList{"y.tradb", "y.txt"}));
}

TEST_F(ImportSafety, AKilledImportLeavesTheOldFileAndTheNextOneCleansUp)
{
    UseOwnRuntimeFolder();
    const QString in = ImportThreeSamples();
    const QString out = FDir.filePath("y.tradb");
    const QByteArray old = Bytes("y.tradb");
    Write("y.txt", "1e-6\n4\n4\n5\n6\n7\n");
    for (const char* moment : {"Creating TR-File", "Initializing TR-File", "Writing Data", "Closing file"}) {
        TImportChild child(in, QString::fromLatin1(moment));
        ASSERT_TRUE(child.Stopped()) << moment;
        child.Kill();
        EXPECT_EQ(Bytes("y.tradb"), old) << moment;
        EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{1, 2, 3})) << moment;
        // Nothing but temporary files: never a file a reader takes for a result.
        for (const QString& e : Entries())
            EXPECT_TRUE(e == "y.txt" || e == "y.tradb" || e == "y.tradb-lock" || e.contains(".part"))
                << moment << ": " << e.toStdString();
    }
    // Killed after the new file took the name: the new file, complete.
    {
        TImportChild child(in, out + " completed.");
        ASSERT_TRUE(child.Stopped());
        child.Kill();
        EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{4, 5, 6, 7}));
    }
    // The next import into the folder removes what the killed ones left.
    Write("y.txt", "1e-6\n2\n9\n8\n");
    TFeedback fb;
    TImportJob job(TImportSettings{}, fb);
    ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
    EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{9, 8}));
    const QStringList left{"y.tradb", "y.txt"};
    CleanUpsUntil(FDir.path(), [&] { return Entries() == left; });
    EXPECT_EQ(Entries(), left);
}

TEST_F(ImportSafety, AFullFileSizeLimitFailsWithTheReasonAndKeepsTheOldFile)
{
    const QString in = ImportThreeSamples();
    const QString out = FDir.filePath("y.tradb");
    const QByteArray old = Bytes("y.tradb");
    // 200 000 samples: 400 KB of raw samples, beyond the limit of 128 KiB.
    QByteArray big = "1e-6\n200000\n";
    for (int i = 0; i < 200000; ++i)
        big += QByteArray::number(i % 97) + '\n';
    Write("y.txt", big);

    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(60);
        // Past the limit a write fails with EFBIG instead of ending the
        // process.
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {128 * 1024, 128 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            ::_exit(2);
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({in});
        const QByteArray report = (QStringLiteral("%1\x1f").arg(int(results.at(0).Outcome)) + fb.Errors.join("\x1e") +
                                   "\x1f" + fb.Statuses.last() + "\x1f" + fb.Shown.join("\x1e"))
                                      .toUtf8();
        const bool ok = ::write(pipeFd[1], report.constData(), size_t(report.size())) == report.size();
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFd[1]);
    QByteArray report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
        report.append(buf, n);
    ::close(pipeFd[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const QStringList parts = QString::fromUtf8(report).split(QChar(0x1f));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_NE(parts[0].toInt(), int(TImportOutcome::ioCompleted));
    const QStringList errors = parts[1].split(QChar(0x1e));
    ASSERT_FALSE(errors.isEmpty());
    // The step that met the limit says so with the system's words.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [&out](const QString& e) { return e == out + " could not be written.\nFile too large"; }))
        << parts[1].toStdString();
    EXPECT_EQ(parts[2], out + " failed.");
    EXPECT_TRUE(parts[3].isEmpty());
    EXPECT_EQ(Bytes("y.tradb"), old);
    EXPECT_EQ(Entries(), (QStringList{"y.tradb", "y.txt"}));
}

// A folder on a tmpfs of its own, when the test may mount one (root in a
// system that allows it).
class TTinyDisk {
public:
    explicit TTinyDisk(const QString& AFolder, const char* ASize) : FFolder(QFile::encodeName(AFolder))
    {
        const QByteArray options = QByteArray("size=") + ASize + ",mode=0700";
        FMounted = QDir().mkpath(AFolder) &&
                   ::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~TTinyDisk()
    {
        if (FMounted)
            ::umount2(FFolder.constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    bool MakeReadOnly()
    {
        return ::mount("tmpfs", FFolder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    QByteArray FFolder;
    bool FMounted = false;
};

TEST_F(ImportSafety, AFullOrReadOnlyDiskFailsWithTheSystemsReason)
{
    const QString disk = FDir.filePath("disk");
    TTinyDisk tiny(disk, "2m");
    if (!tiny.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root and a system that allows it)";
    const QString in = disk + "/y.txt";
    const QString out = disk + "/y.tradb";
    auto write = [](const QString& name, const QByteArray& bytes) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    ASSERT_TRUE(write(in, "1e-6\n3\n1\n2\n3\n"));
    {
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted) << fb.Errors.join(" | ").toStdString();
    }
    const QByteArray old = bytes(out);
    // 400 000 samples: 800 KB of raw samples, in a new file beside the old
    // one and in its log, do not fit.
    QByteArray big = "1e-6\n400000\n";
    for (int i = 0; i < 400000; ++i)
        big += QByteArray::number(i % 7) + '\n';
    ASSERT_TRUE(write(in, big));
    {
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        EXPECT_NE(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
        EXPECT_TRUE(std::any_of(fb.Errors.begin(), fb.Errors.end(),
                                [&out](const QString& e) { return e == out + " could not be written.\nNo space left on device"; }))
            << fb.Errors.join(" | ").toStdString();
        EXPECT_EQ(fb.Statuses.last(), out + " failed.");
    }
    EXPECT_EQ(bytes(out), old);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files, QDir::Name), (QStringList{"y.tradb", "y.txt"}));

    ASSERT_TRUE(write(in, "1e-6\n2\n5\n6\n"));
    ASSERT_TRUE(tiny.MakeReadOnly());
    TFeedback fb;
    TImportJob job(TImportSettings{}, fb);
    EXPECT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioFailed);
    EXPECT_EQ(fb.Errors,
              QStringList{out + " could not be written.\nThe lock file " + out + "-lock cannot be opened: Read-only file system"});
    EXPECT_EQ(bytes(out), old);
}

// A database whose file a reader keeps in write-ahead mode while it closes.
class TReaderHeldDatabase : public TTRDatabase {
public:
    void ConfigureDB() override
    {
        TTRDatabase::ConfigureDB();
        DB()->SetTimeOut(50);
    }
    bool SetRecording(bool ARecording) override
    {
        if (!ARecording && !FReader) {
            sqlite3_open_v2(QFile::encodeName(FileName()).constData(), &FReader, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(FReader, "begin; select count(*) from tr_data;", nullptr, nullptr, nullptr);
        }
        return TTRDatabase::SetRecording(ARecording);
    }
    ~TReaderHeldDatabase() override
    {
        CloseDB();
        sqlite3_close_v2(FReader);
    }

private:
    sqlite3* FReader = nullptr;
};

// Nothing beside the new file takes part in an import: the new database
// lies in a folder of its own that nobody else can enter, and keeps no file
// beside it (no journal, log, shared memory or lock file). Another user
// cannot put a journal, log or shared-memory file there, and a reader that
// opens the new file changes nothing: the import completes with its data.
TEST_F(ImportSafety, NothingBesideTheNewFileTakesPart)
{
    const QString in = ImportThreeSamples();
    const QString out = FDir.filePath("y.tradb");
    // The new file of the running import (made before its database).
    auto tempName = [this] {
        const QStringList parts = QDir(FDir.path()).entryList({"y.tradb.*.part"}, QDir::Dirs | QDir::NoDotAndDotDot);
        return parts.size() == 1 ? FDir.filePath(parts[0]) + "/y.tradb" : QString();
    };
    const bool otherUser = childrun::OtherUserUnavailable().empty();
    if (otherUser) {
        ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 01777), 0);
    }
    int placed = -1;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TTRDatabase>()> database;
    } cases[] = {
        {"a reader opens it", [] { return std::make_unique<TReaderHeldDatabase>(); }},
        {"another user puts a journal, log and shared memory beside it",
         [&] {
             const QString temp = tempName();
             if (otherUser && !temp.isEmpty()) {
                 int fds[2];
                 if (::pipe(fds) == 0) {
                     childrun::ChildSucceedsAsOtherUser([&] {
                         char n = 0;
                         for (const char* side : {"-journal", "-wal", "-shm"}) {
                             QFile f(temp + QLatin1String(side));
                             if (f.open(QIODevice::WriteOnly) && f.write(QByteArray(32768, 'x')) == 32768)
                                 ++n;
                         }
                         return ::write(fds[1], &n, 1) == 1;
                     });
                     char n = -1;
                     if (::read(fds[0], &n, 1) == 1)
                         placed = n;
                     ::close(fds[0]);
                     ::close(fds[1]);
                 }
             }
             return std::make_unique<TTRDatabase>();
         }},
    };
    float first = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("y.txt", "1e-6\n2\n" + QByteArray::number(first) + "\n8\n");
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        job.SetDatabaseFactory(c.database);
        const auto results = job.RunBatch({in});
        EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted) << fb.Errors.join(" | ").toStdString();
        EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{first, 8}));
        EXPECT_EQ(Entries(), (QStringList{"y.tradb", "y.txt"}));
        ++first;
    }
    if (otherUser) {
        EXPECT_EQ(placed, 0) << "files another user could put beside the new file";
    }
}

// Someone who can write the output's folder (a group-writable folder
// without the sticky bit) moves the import's private folder away and puts
// a folder of his own in its place, as the new database is opened or as it
// is closed: the import opens, checks and renames its file through the
// descriptor of the folder it made, so it completes with the new data in
// the user's file, or fails with the old file intact. Nothing lands in the
// folder put in its place.
class TFolderSwappingDatabase : public TTRDatabase {
public:
    enum class TMoment { smOpen, smClose };
    // APlanted: set to the folder put in the private folder's place.
    TFolderSwappingDatabase(QString AFolder, TMoment AMoment, QString& APlanted)
        : Planted(APlanted), FFolder(std::move(AFolder)), FMoment(AMoment)
    {
    }
    bool OpenConnection(bool AWrite, bool AllowCreate) override
    {
        if (AWrite && FMoment == TMoment::smOpen)
            Swap();
        return TTRDatabase::OpenConnection(AWrite, AllowCreate);
    }
    bool CloseDB() override
    {
        if (DBValid(false) && FMoment == TMoment::smClose)
            Swap();
        return TTRDatabase::CloseDB();
    }
    ~TFolderSwappingDatabase() override { TTRDatabase::CloseDB(); }
    QString& Planted;

private:
    void Swap()
    {
        if (!Planted.isEmpty())
            return;
        const QStringList parts = QDir(FFolder).entryList({"y.tradb.*.part"}, QDir::Dirs | QDir::NoDotAndDotDot);
        if (parts.size() != 1)
            return;
        const QString part = FFolder + "/" + parts[0];
        if (QFile::rename(part, FFolder + "/moved-" + parts[0]) && QDir().mkdir(part))
            Planted = part;
    }
    QString FFolder;
    TMoment FMoment;
};

TEST_F(ImportSafety, APrivateFolderSwappedDuringTheImportTakesNoPart)
{
    const QString in = ImportThreeSamples();
    const QString out = FDir.filePath("y.tradb");
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0770), 0);
    float first = 10;
    for (const auto moment : {TFolderSwappingDatabase::TMoment::smOpen, TFolderSwappingDatabase::TMoment::smClose}) {
        SCOPED_TRACE(moment == TFolderSwappingDatabase::TMoment::smOpen ? "as the file is opened"
                                                                        : "as the file is closed");
        Write("y.txt", "1e-6\n2\n" + QByteArray::number(first) + "\n8\n");
        const QByteArray old = Bytes("y.tradb");
        const std::vector<float> oldSamples = ReadBack(out);
        QString planted;
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        job.SetDatabaseFactory(
            [&] { return std::make_unique<TFolderSwappingDatabase>(FDir.path(), moment, planted); });
        const auto results = job.RunBatch({in});
        ASSERT_FALSE(planted.isEmpty()) << "the private folder was not swapped";
        EXPECT_TRUE(QDir(planted).isEmpty()) << "files landed in the folder put in its place";
        if (results.at(0).Outcome == TImportOutcome::ioCompleted) {
            EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{first, 8}));
        } else {
            EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioFailed);
            EXPECT_FALSE(results.at(0).Reason.isEmpty());
            EXPECT_EQ(Bytes("y.tradb"), old);
            EXPECT_EQ(ReadBack(out), oldSamples);
        }
        // (the import completes: nothing of the swap reaches it)
        EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted) << results.at(0).Reason.toStdString();
        QDir(planted).removeRecursively();
        ++first;
    }
}

// Files that only look like an import's temporary files (upper-case words
// and codes fit its pattern; a user with umask 077 makes every file
// private) are the user's own and survive an import into their folder.
TEST_F(ImportSafety, LookAlikesOfTemporaryFilesSurviveAnImport)
{
    const QByteArray database = QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\1');
    const auto plant = [&](const char* name, const QByteArray& bytes, mode_t mode) {
        Write(name, bytes);
        ::chmod(QFile::encodeName(FDir.filePath(name)).constData(), mode);
    };
    plant("y.tradb.FINAL1.part", database, 0600);
    plant("y.tradb.A1B2C3.part", database, 0600);
    plant("y.tradb.A1B2C3.part-journal", "a journal", 0644);
    plant("y.tradb.BACKUP.part", database, 0600);
    plant("notes.tradb.DRAFT2.part", "a text", 0600);
    const QStringList before = Entries();
    ImportThreeSamples();
    QStringList after = before;
    after << "y.tradb" << "y.txt";
    after.sort();
    EXPECT_EQ(Entries(), after);
    EXPECT_EQ(Bytes("y.tradb.A1B2C3.part"), database);
    EXPECT_EQ(Bytes("y.tradb.A1B2C3.part-journal"), "a journal");
}

// Re-importing over another user's world-writable file gives the new file
// the permissions of any new file, never the other user's.
TEST_F(ImportSafety, ANewOutputNeverTakesAnotherUsersPermissions)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const QString out = Write("y.tradb", "another user's file");
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0666), 0);
    ASSERT_EQ(::chown(QFile::encodeName(out).constData(), childrun::OtherUid, childrun::OtherGid), 0);
    const mode_t oldMask = ::umask(022);
    ImportThreeSamples();
    ::umask(oldMask);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Re-importing over the user's own database keeps its group and
// permissions: the members of the group go on reading it.
TEST_F(ImportSafety, AReplacedOutputKeepsTheGroupOfTheUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs only as root: the file is given a group of no user of this machine";
    const QString out = Write("y.tradb", "the user's former file");
    ASSERT_EQ(::chown(QFile::encodeName(out).constData(), ::geteuid(), 5000), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0640), 0);
    ImportThreeSamples();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_NE(Bytes("y.tradb"), "the user's former file");
    EXPECT_EQ(st.st_gid, 5000u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ImportSafety, NothingIsWrittenThroughALinkAtTheOutput)
{
    const QString in = Write("y.txt", "1e-6\n2\n1\n2\n");
    const QString next = Write("z.txt", "1e-6\n2\n5\n6\n");
    const QString out = FDir.filePath("y.tradb");
    // Another program's database, a text file, and nothing.
    const QString db = FDir.filePath("keep.sqlite");
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
        sqlite3_exec(h, "create table t(x); insert into t values (42);", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    const QString text = Write("keep.txt", "a text of the user");
    const QByteArray dbBytes = Bytes("keep.sqlite");
    for (const QString& target : {db, text, FDir.filePath("nowhere.tradb")}) {
        QFile::remove(out);
        QFile::remove(FDir.filePath("z.tradb"));
        ASSERT_TRUE(QFile::link(target, out));
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({in, next});
        ASSERT_EQ(results.size(), 2u);
        // The name is taken: the user is asked, and the new file replaces
        // the link itself.
        EXPECT_EQ(fb.Questions, QStringList{out}) << target.toStdString();
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCompleted) << target.toStdString();
        EXPECT_TRUE(fb.Errors.isEmpty()) << fb.Errors.join(" | ").toStdString();
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted);
        EXPECT_FALSE(QFileInfo(out).isSymLink());
        EXPECT_EQ(Near(ReadBack(out)), (std::vector<float>{1, 2}));
    }
    EXPECT_EQ(Bytes("keep.sqlite"), dbBytes);
    EXPECT_EQ(SqlRows(db, "select x from t"), Rows{"42"});
    EXPECT_EQ(Bytes("keep.txt"), "a text of the user");
    EXPECT_FALSE(QFile::exists(FDir.filePath("nowhere.tradb")));
}

// No import replaces a file it reads: an output that is an input of the
// batch, by the file it is (a hard or symbolic link to it, a folder reached
// through a link), is refused with its reason before anything is asked, and
// every input keeps every byte. So is one whose lock file, which the import
// removes when it ends, or journal, log or shared memory, which a reader of
// the output takes up (and removes), is an input.
TEST_F(ImportSafety, NoImportReplacesOneOfItsInputs)
{
    const QByteArray text("1e-6\n2\n1\n2\n");
    // what the reason says after "cannot be imported: " ("%o": the output)
    const auto output = [](const char* AIs) {
        return QStringLiteral("its output %o is %1, and an import never replaces a file it reads.").arg(AIs);
    };
    const auto beside = [](const char* AWhat, const char* ASuffix, const char* AIs, const char* AFate) {
        return QStringLiteral("its output's %1 %o%2 is %3 (%4), and an import never removes a file it reads.")
            .arg(AWhat, ASuffix, AIs, AFate);
    };
    const char* const taken = "a reader of the output takes it up and removes it";
    const struct {
        const char* Name;
        // the files made in the case's folder (a name ending in "/" is a
        // folder, "name>target" a symbolic link, "name=target" a hard link)
        std::vector<const char*> Files;
        std::vector<const char*> Inputs;
        // the reason of each input
        std::vector<QString> Is;
    } cases[] = {
        {"the input itself", {"self.tradb"}, {"self.tradb"}, {output("this file itself")}},
        {"another input of the batch", {"a.txt", "a.tradb"}, {"a.txt", "a.tradb"},
         {output("an input of this batch"), output("this file itself")}},
        {"in the other order", {"a.txt", "a.tradb"}, {"a.tradb", "a.txt"},
         {output("this file itself"), output("an input of this batch")}},
        {"a hard link of the input", {"h.txt", "h.tradb=h.txt"}, {"h.txt"}, {output("this file itself")}},
        {"a symbolic link to the input", {"s.txt", "s.tradb>s.txt"}, {"s.txt"}, {output("this file itself")}},
        {"through a link to its folder", {"t/", "t/x.txt", "t/x.tradb", "L>t"}, {"t/x.tradb", "L/x.txt"},
         {output("this file itself"), output("%1/t/x.tradb, an input of this batch")}},
        {"the input at its output's lock file", {"k.tradb-lock"}, {"k.tradb-lock"},
         {beside("lock file", "-lock", "this file itself", "the import removes it when it ends")}},
        {"another input at the output's journal", {"j.txt", "j.tradb-journal"}, {"j.txt", "j.tradb-journal"},
         {beside("journal", "-journal", "an input of this batch", taken),
          beside("journal", "-journal", "this file itself", taken)}},
        {"the input at its output's log", {"w.tradb-wal"}, {"w.tradb-wal"},
         {beside("write-ahead log", "-wal", "this file itself", taken)}},
        {"the input at its output's shared memory", {"m.tradb-shm"}, {"m.tradb-shm"},
         {beside("shared-memory file", "-shm", "this file itself", "a reader of the output takes it up")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char* f : c.Files) {
            const QString spec = QString::fromLatin1(f);
            const QString path = root + QLatin1Char('/') + spec.section(QRegularExpression(QStringLiteral("[>=]")), 0, 0);
            if (spec.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else if (spec.contains(QLatin1Char('>'))) {
                ASSERT_TRUE(QFile::link(spec.section(QLatin1Char('>'), 1), path));
            } else if (spec.contains(QLatin1Char('='))) {
                ASSERT_EQ(::link(QFile::encodeName(root + QLatin1Char('/') + spec.section(QLatin1Char('='), 1)).constData(),
                                 QFile::encodeName(path).constData()),
                          0);
            } else {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(text + spec.toUtf8());   // (each input its own bytes)
            }
        }
        auto snapshot = [&] {
            QStringList all;
            QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString p = it.next();
                QFile f(p);
                all << p + QLatin1Char(' ') +
                           (QFileInfo(p).isFile() && f.open(QIODevice::ReadOnly) ? f.readAll().toHex() : QByteArray());
            }
            all.sort();
            return all;
        };
        const QStringList before = snapshot();
        QStringList inputs;
        for (const char* i : c.Inputs)
            inputs << root + QLatin1Char('/') + QString::fromLatin1(i);
        TFeedback fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch(inputs);
        ASSERT_EQ(results.size(), inputs.size());
        EXPECT_TRUE(fb.Questions.isEmpty()) << fb.Questions.join(" | ").toStdString();
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].Outcome, TImportOutcome::ioRefused) << inputs[i].toStdString();
            EXPECT_EQ(results[i].Reason, inputs[i] + QStringLiteral(" cannot be imported: ") +
                                             QString(c.Is[i])
                                                 .replace(QStringLiteral("%o"), ImportOutputName(inputs[i]))
                                                 .replace(QStringLiteral("%1"), root));
        }
        EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace
