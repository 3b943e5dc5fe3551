// The writer lock of a file, outputs written beside their final name and
// renamed into place, refused symbolic links, and the per-user runtime
// folder when XDG_RUNTIME_DIR is not set.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/errorhook.h"
#include "base/fileclas.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "base/vstreams.h"

namespace {

void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    f.write(bytes);
}

QByteArray ReadBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
    TEnvVar(const char* name, const QByteArray* value) : FName(name), FHad(qEnvironmentVariableIsSet(name))
    {
        FOld = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TEnvVar()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

}  // namespace

TEST(WriteLock, OneHolderAtATimeAndFreeWhenTheHolderDies)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.tradb");
    TFileWriteLock first, second;
    ASSERT_TRUE(first.Acquire(file));
    EXPECT_TRUE(QFileInfo::exists(file + "-lock"));
    EXPECT_FALSE(second.Acquire(file));
    EXPECT_TRUE(second.Busy());
    EXPECT_EQ(second.ErrorText(), "Another program is writing " + file + ".");
    // Another spelling of the same file is the same lock.
    EXPECT_FALSE(second.Acquire(dir.path() + "/./a.tradb"));
    first.Release();
    EXPECT_FALSE(QFileInfo::exists(file + "-lock"));   // no lock file left behind
    ASSERT_TRUE(second.Acquire(file));
    second.Release();

    // A holder killed without letting go blocks nobody.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TFileWriteLock held;
        const char c = held.Acquire(file) ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_FALSE(first.Acquire(file));
    EXPECT_TRUE(first.Busy());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(first.Acquire(file));
}

TEST(SafeOutput, ReplacesOnlyWhenCommittedAndRemovesStrays)
{
    QTemporaryDir dir;
    const QString final = dir.filePath("y.tradb");
    WriteBytes(final, "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(final).constData(), 0640), 0);
    {
        TSafeOutput out(final, {"-wal"});
        ASSERT_TRUE(out.Begin()) << out.ErrorText().toStdString();
        EXPECT_TRUE(out.TempName().startsWith(final + "."));
        EXPECT_TRUE(out.TempName().endsWith(".part"));
        WriteBytes(out.TempName(), "half");
        WriteBytes(out.TempName() + "-wal", "log");
        // A second writer of the same output is refused at once.
        TSafeOutput other(final);
        EXPECT_FALSE(other.Begin());
        EXPECT_TRUE(other.Busy());
        EXPECT_EQ(other.ErrorText(), "Another program is writing " + final + ".");
    }   // not committed: discarded with its companion
    EXPECT_EQ(ReadBytes(final), "old contents");
    EXPECT_EQ(Entries(dir.path()), QStringList{"y.tradb"});

    TSafeOutput out(final);
    ASSERT_TRUE(out.Begin());
    WriteBytes(out.TempName(), "new contents");
    ASSERT_TRUE(out.Commit()) << out.ErrorText().toStdString();
    EXPECT_EQ(ReadBytes(final), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(final).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);   // the replaced file's permissions
    EXPECT_EQ(Entries(dir.path()), QStringList{"y.tradb"});

    // Strays of writers that died: those whose output is free go with the
    // next output of the same kind in the folder; one whose output is
    // still being written stays, and so does anything else.
    WriteBytes(dir.filePath("z.tradb.AbCdEf.part"), "dead");
    WriteBytes(dir.filePath("z.tradb.AbCdEf.part-journal"), "dead");
    WriteBytes(dir.filePath("w.tradb.XyZ123.part"), "alive");
    WriteBytes(dir.filePath("notes.txt.AbCdEf.part"), "not ours");
    WriteBytes(dir.filePath("q.tradb.part"), "not ours");
    TFileWriteLock alive;
    ASSERT_TRUE(alive.Acquire(dir.filePath("w.tradb")));
    TSafeOutput next(final, {"-journal"});
    ASSERT_TRUE(next.Begin());
    next.Discard();
    alive.Release();
    EXPECT_EQ(Entries(dir.path()),
              (QStringList{"notes.txt.AbCdEf.part", "q.tradb.part", "w.tradb.XyZ123.part", "y.tradb"}));
}

TEST(SafeOutput, NeverThroughALinkAndNeverOverAFolder)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    WriteBytes(text, "a text of the user");
    struct Case {
        const char* name;
        QString target;
    } cases[] = {{"to a file", text}, {"dangling", dir.filePath("nowhere.txt")}};
    for (const Case& c : cases) {
        const QString final = dir.filePath("y.tradb");
        QFile::remove(final);
        ASSERT_TRUE(QFile::link(c.target, final)) << c.name;
        TSafeOutput out(final);
        EXPECT_FALSE(out.Begin()) << c.name;
        EXPECT_TRUE(out.IsLink()) << c.name;
        EXPECT_EQ(out.ErrorText(), final + " is a symbolic link. Nothing is written through it.") << c.name;
        EXPECT_TRUE(IsSymbolicLink(final)) << c.name;
        EXPECT_EQ(OpenOutputFile(final, O_WRONLY | O_CREAT), -1) << c.name;
        EXPECT_EQ(OutputErrorText(final, errno), LinkOutputText(final)) << c.name;
    }
    EXPECT_EQ(ReadBytes(text), "a text of the user");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.txt")));

    ASSERT_TRUE(QDir(dir.path()).mkdir("f.tradb"));
    TSafeOutput out(dir.filePath("f.tradb"));
    EXPECT_FALSE(out.Begin());
    EXPECT_EQ(out.ErrorText(), "Is a directory");
}

TEST(SafeOutput, FileWritersRefuseALinkAtTheirName)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    const QString db = dir.filePath("other.tradb");
    WriteBytes(text, "a text of the user");
    WriteBytes(db, QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\1'));
    const QByteArray dbBytes = ReadBytes(db);
    const QString out = dir.filePath("out.txt");
    for (const QString& target : {text, db, dir.filePath("nowhere.txt")}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(out);
        ASSERT_TRUE(QFile::link(target, out));
        TFile f(out);
        EXPECT_FALSE(f.OpenCreate());
        EXPECT_EQ(f.GetErrorMessage(), LinkOutputText(out));
        EXPECT_FALSE(SaveStringToFile(out, "written"));
        try {
            TFileStream s(out, TFileStream::TMode::fmCreate);
            ADD_FAILURE() << "opened through the link";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + out + "\". " + LinkOutputText(out));
        }
        EXPECT_TRUE(IsSymbolicLink(out));
    }
    EXPECT_EQ(ReadBytes(text), "a text of the user");
    EXPECT_EQ(ReadBytes(db), dbBytes);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.txt")));
}

TEST(RuntimeFolder, FoundAgainWithoutXdgAndAPlantedOneRefused)
{
    QTemporaryDir tmp, elsewhere;
    const QByteArray tmpPath = QFile::encodeName(tmp.path());
    const TEnvVar noRuntime("XDG_RUNTIME_DIR", nullptr);
    const TEnvVar tempDir("TMPDIR", &tmpPath);
    QStringList reports;
    const TErrorReportHook old =
        SetErrorReportHook([&reports](const QString&, const QString& text) { reports << text; });
    const QString fixed = tmp.path() + QStringLiteral("/torvik-%1").arg(::geteuid());

    // Every start finds the same folder; none leaves another behind.
    const QString first = PrivateRuntimeFolder();
    EXPECT_EQ(first, fixed + "/");
    EXPECT_EQ(PrivateRuntimeFolder(), first);
    EXPECT_EQ(Entries(tmp.path()), QStringList{QFileInfo(fixed).fileName()});
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(fixed).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(reports.isEmpty());

    // A link planted at the name: refused with a message, its target left
    // alone, no folder of another name made.
    ASSERT_TRUE(QDir(fixed).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), fixed));
    EXPECT_EQ(PrivateRuntimeFolder(), QString());
    EXPECT_EQ(PrivateRuntimeFolder(), QString());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(fixed + " cannot be used as the private folder of this user"))
        << reports[0].toStdString();
    EXPECT_EQ(Entries(tmp.path()), QStringList{QFileInfo(fixed).fileName()});
    EXPECT_TRUE(Entries(elsewhere.path()).isEmpty());

    // A folder of another user (only root can plant one in a test).
    QFile::remove(fixed);
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir(tmp.path()).mkdir(QFileInfo(fixed).fileName()));
        ASSERT_EQ(::chown(QFile::encodeName(fixed).constData(), 65534, 65534), 0);
        EXPECT_EQ(PrivateRuntimeFolder(), QString());
        EXPECT_EQ(reports.size(), 3);
        EXPECT_EQ(Entries(tmp.path()), QStringList{QFileInfo(fixed).fileName()});
    }
    SetErrorReportHook(old);
}
