// The writer lock of a file, outputs written beside their final name and
// renamed into place (never through a link, never over a name the user did
// not agree to replace), the clean-up of dead writers' temporary files, and
// the per-user runtime folder when XDG_RUNTIME_DIR is not set.
#include <gtest/gtest.h>

#include "own_runtime_folder.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>

#include "childrun.h"
#include "cleanup_wait.h"

#include "base/errorhook.h"
#include "base/fileclas.h"
#include "base/regedit.h"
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

unsigned ModeOf(const QString& name)
{
    struct stat st;
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A writer in a child process that has begun its output (with a "-journal"
// companion) and writes until Kill kills it. Temp is its temporary name,
// empty when it could not begin. Writers that live at the same time leave
// each other's files alone, so the clean-up of their files can be left to
// a later writer.
struct TWriterToKill {
    pid_t Pid = -1;
    QString Temp;
    TWriterToKill(const QString& final, bool inFolder)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        Pid = ::fork();
        if (Pid == 0) {
            TSafeOutput out(final, {"-journal"});
            out.SetPrivateFolder(inFolder);
            if (out.Begin()) {
                const QByteArray name = QFile::encodeName(out.TempName());
                WriteBytes(out.TempName() + "-journal", "its journal");
                if (::write(fds[1], name.constData(), size_t(name.size())) == name.size())
                    for (;;)
                        ::pause();
            }
            ::_exit(1);
        }
        ::close(fds[1]);
        char buf[4096];
        const ssize_t n = Pid > 0 ? ::read(fds[0], buf, sizeof buf) : 0;
        ::close(fds[0]);
        if (n > 0)
            Temp = QFile::decodeName(QByteArray(buf, n));
        else
            Kill();
    }
    TWriterToKill(const TWriterToKill&) = delete;
    TWriterToKill& operator=(const TWriterToKill&) = delete;
    void Kill()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    ~TWriterToKill() { Kill(); }
};

// The temporary name of an output of a writer killed while it wrote (with
// a "-journal" companion); empty when it could not begin.
QString KilledWriter(const QString& final, bool inFolder)
{
    TWriterToKill writer(final, inFolder);
    writer.Kill();
    return writer.Temp;
}

// A writer in a child process and the test's ends of the pipes to it; the
// child is killed (once) at the latest when the object goes.
struct TWriterChild {
    pid_t Pid;
    int Fds[2];
    void Kill()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    ~TWriterChild()
    {
        Kill();
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
};

// The clean-up an output of another name in the folder makes as it begins.
bool CleanUpIn(const QTemporaryDir& dir)
{
    TSafeOutput other(dir.filePath("other.tradb"));
    return other.Begin();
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

// Lock files: only a regular file of this user is used; anything else at the
// name refuses the lock at once, naming the lock file and what is wrong.
TEST(WriteLock, AnythingButAnOwnRegularLockFileRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.tradb");
    const QString lock = file + "-lock";
    const QString text = dir.filePath("notes.txt");
    WriteBytes(text, "a text of the user");
    struct Case {
        const char* name;
        std::function<bool()> plant;
        QString message;
    } cases[] = {
        {"named pipe", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
         "The lock file " + lock + " is not a regular file."},
        {"dangling link", [&] { return QFile::link(dir.filePath("nowhere"), lock); },
         "The lock file " + lock + " is a symbolic link."},
        {"link to a file", [&] { return QFile::link(text, lock); }, "The lock file " + lock + " is a symbolic link."},
        {"folder", [&] { return QDir(dir.path()).mkdir("a.tradb-lock"); },
         "The lock file " + lock + " is not a regular file."},
        {"another user's file",
         [&] {
             WriteBytes(lock, "");
             return ::chown(QFile::encodeName(lock).constData(), childrun::OtherUid, childrun::OtherGid) == 0;
         },
         "The lock file " + lock + " belongs to another user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's file" && ::geteuid() != 0)
            continue;   // only root can give a file away; the second-user test covers the rest
        ASSERT_TRUE(c.plant());
        // In a child that an alarm stops: nothing may block.
        EXPECT_TRUE(childrun::ChildSucceeds(
            [&] {
                TFileWriteLock l;
                const bool refused = !l.Acquire(file) && !l.Busy() && l.ErrorText() == c.message;
                if (!refused)
                    std::fprintf(stderr, "%s\n", qPrintable(l.ErrorText()));
                return refused;
            },
            5));
        EXPECT_EQ(ReadBytes(text), "a text of the user");
        QFile::remove(lock);
        QDir(dir.path()).rmdir("a.tradb-lock");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
}

// A second user in a shared folder: a colleague's lock file and a folder
// without write permission are named, never a bare system text.
TEST(WriteLock, ASecondUserIsToldWhichLockFileStandsInTheWay)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    const QString shared = dir.filePath("shared");
    const QString closed = dir.filePath("closed");
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared") && QDir(dir.path()).mkdir("closed"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0755), 0);
    WriteBytes(shared + "/run.tradb-lock", "");   // left by a colleague's crashed writer
    ASSERT_EQ(::chmod(QFile::encodeName(shared + "/run.tradb-lock").constData(), 0600), 0);
    const QString expected[] = {"The lock file " + shared + "/run.tradb-lock belongs to another user.",
                                "The lock file " + closed + "/run.tradb-lock cannot be opened: Permission denied"};
    EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] {
        bool ok = true;
        const QString files[] = {shared + "/run.tradb", closed + "/run.tradb"};
        for (int i = 0; i < 2; ++i) {
            TFileWriteLock l;
            if (l.Acquire(files[i]) || l.Busy() || l.ErrorText() != expected[i]) {
                std::fprintf(stderr, "%s\n", qPrintable(l.ErrorText()));
                ok = false;
            }
        }
        return ok;
    }));
}

TEST(SafeOutput, WrittenThroughItsDescriptorAndPutInPlaceOnlyByCommit)
{
    QTemporaryDir dir;
    const QString final = dir.filePath("y.tradb");
    WriteBytes(final, "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(final).constData(), 0640), 0);
    const mode_t oldMask = ::umask(022);
    {
        TSafeOutput out(final, {"-wal"}, TOutputLock::olWriterLock);
        ASSERT_TRUE(out.Begin()) << out.ErrorText().toStdString();
        EXPECT_TRUE(QRegularExpression("^y\\.tradb\\.[A-Z0-9]{6}\\.part$")
                        .match(QFileInfo(out.TempName()).fileName())
                        .hasMatch())
            << out.TempName().toStdString();
        EXPECT_EQ(ModeOf(out.TempName()), 0600u);   // the writer's alone while it is written
        ASSERT_EQ(::write(out.Handle(), "half", 4), 4);
        WriteBytes(out.TempName() + "-wal", "log");
        // A second writer of the same output is refused at once.
        TSafeOutput other(final, {}, TOutputLock::olWriterLock);
        EXPECT_FALSE(other.Begin());
        EXPECT_TRUE(other.Busy() && other.LockFailed());
        EXPECT_EQ(other.ErrorText(), "Another program is writing " + final + ".");
    }   // not committed: discarded with its companion
    EXPECT_EQ(ReadBytes(final), "old contents");
    EXPECT_EQ(Entries(dir.path()), QStringList{"y.tradb"});

    TSafeOutput out(final);
    ASSERT_TRUE(out.Begin());
    ASSERT_EQ(::write(out.Handle(), "new contents", 12), 12);
    EXPECT_EQ(ReadBytes(final), "old contents");
    ASSERT_TRUE(out.Commit(true)) << out.ErrorText().toStdString();
    EXPECT_EQ(out.Handle(), -1);
    EXPECT_EQ(ReadBytes(final), "new contents");
    EXPECT_EQ(ModeOf(final), 0640u);   // the replaced file's permissions
    EXPECT_EQ(Entries(dir.path()), QStringList{"y.tradb"});

    // A new file gets the permissions any new file gets.
    TSafeOutput fresh(dir.filePath("z.tradb"));
    ASSERT_TRUE(fresh.Begin());
    ASSERT_TRUE(fresh.Commit(false)) << fresh.ErrorText().toStdString();
    EXPECT_EQ(ModeOf(dir.filePath("z.tradb")), 0644u);
    ::umask(oldMask);
}

// A name too long for the folder's file system is refused before anything
// is made, with the name that is too long: the output's own, its temporary
// file's (always 12 bytes longer) or its lock file's (5 bytes longer, when
// it takes the writer lock), each with its length.
TEST(SafeOutput, ANameTooLongSaysWhichNameItIs)
{
    QTemporaryDir dir;
    const long max = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(max, 20);
    const struct {
        long Length;   // of the output's name, relative to the longest name
        TOutputLock Lock;
        bool TempTooLong, LockTooLong, OwnTooLong;
    } cases[] = {
        {max - 12, TOutputLock::olWriterLock, false, false, false},
        {max - 11, TOutputLock::olWriterLock, true, false, false},
        {max - 5, TOutputLock::olWriterLock, true, false, false},
        {max - 4, TOutputLock::olWriterLock, true, true, false},
        {max - 4, TOutputLock::olNone, true, false, false},
        {max, TOutputLock::olWriterLock, true, true, false},
        {max + 1, TOutputLock::olWriterLock, false, false, true},
        {max + 1, TOutputLock::olNone, false, false, true},
    };
    for (const auto& c : cases) {
        const QString name = QString(c.Length - 4, QLatin1Char('n')) + QStringLiteral(".dat");
        const QString what = QStringLiteral("%1 bytes, %2").arg(c.Length).arg(c.Lock == TOutputLock::olNone ? "no lock" : "lock");
        SCOPED_TRACE(what.toStdString());
        for (const bool privateFolder : {false, true}) {
            TSafeOutput out(dir.filePath(name), {}, c.Lock);
            out.SetPrivateFolder(privateFolder);
            const bool begun = out.Begin();
            QString expected;
            if (c.OwnTooLong) {
                expected = QStringLiteral("Its name is %1 bytes long; the file system of its folder takes names of %2 "
                                          "bytes at most.")
                               .arg(c.Length)
                               .arg(max);
            } else if (c.TempTooLong) {
                const QString t = QStringLiteral("its temporary file (its own name and \".XXXXXX.part\", %1 bytes)")
                                      .arg(c.Length + 12);
                const QString l = QStringLiteral("its lock file (its own name and \"-lock\", %1 bytes)").arg(c.Length + 5);
                expected = (c.LockTooLong ? QStringLiteral("The names of %1 and of %2 are too long").arg(t, l)
                                          : QStringLiteral("The name of %1 is too long").arg(t)) +
                           QStringLiteral(": the file system of its folder takes names of %1 bytes at most. Shorten "
                                          "its name by %2 bytes.")
                               .arg(max)
                               .arg(c.Length + 12 - max);
            }
            if (expected.isEmpty()) {
                EXPECT_TRUE(begun) << out.ErrorText().toStdString();
                out.Discard();
            } else {
                EXPECT_FALSE(begun);
                EXPECT_EQ(out.ErrorCode(), ENAMETOOLONG);
                EXPECT_EQ(out.ErrorText().toStdString(), expected.toStdString());
            }
            EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(' ').toStdString();
        }
    }
}

// Where the user did not agree to replace a file, whatever took the name
// after the output began is never replaced; the caller can tell and ask.
TEST(SafeOutput, CommitWithoutReplacingRefusesATakenName)
{
    QTemporaryDir dir;
    const QString final = dir.filePath("run.tradb");
    const QString text = dir.filePath("notes.txt");
    struct Case {
        const char* name;
        std::function<bool()> take;
    } cases[] = {
        {"a file another program made", [&] { return QFile::copy(text, final); }},
        {"a link to a private file", [&] { return QFile::link(text, final); }},
        {"a dangling link", [&] { return QFile::link(dir.filePath("nowhere"), final); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(text, "a text of the user");
        TSafeOutput out(final);
        ASSERT_TRUE(out.Begin());
        EXPECT_FALSE(out.FinalExists());
        ASSERT_EQ(::write(out.Handle(), "new", 3), 3);
        ASSERT_TRUE(c.take());
        EXPECT_TRUE(out.FinalExists());
        EXPECT_FALSE(out.Commit(false));
        EXPECT_TRUE(out.TargetExists());
        EXPECT_EQ(out.ErrorText(), final + " already exists.");
        EXPECT_EQ(ReadBytes(text), "a text of the user");
        EXPECT_TRUE(QFileInfo::exists(out.TempName()));   // kept for the answer
        // The user agreed: the name itself is replaced, nothing behind it.
        ASSERT_TRUE(out.Commit(true)) << out.ErrorText().toStdString();
        EXPECT_FALSE(IsSymbolicLink(final));
        EXPECT_EQ(ReadBytes(final), "new");
        EXPECT_EQ(ReadBytes(text), "a text of the user");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
        EXPECT_EQ(Entries(dir.path()), (QStringList{"notes.txt", "run.tradb"}));
        QFile::remove(final);
    }
}

TEST(SafeOutput, NeverWritesThroughALink)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    WriteBytes(text, "a text of the user");
    const QString final = dir.filePath("y.tradb");

    // A link at the final name is replaced itself.
    for (const QString& target : {text, dir.filePath("nowhere.txt")}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(final);
        ASSERT_TRUE(QFile::link(target, final));
        TSafeOutput out(final);
        ASSERT_TRUE(out.Begin()) << out.ErrorText().toStdString();
        ASSERT_EQ(::write(out.Handle(), "new", 3), 3);
        ASSERT_TRUE(out.Commit(true)) << out.ErrorText().toStdString();
        EXPECT_FALSE(IsSymbolicLink(final));
        EXPECT_EQ(ReadBytes(final), "new");
    }
    EXPECT_EQ(ReadBytes(text), "a text of the user");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.txt")));

    // A link swapped in at the temporary name is never renamed into place.
    WriteBytes(final, "old");
    TSafeOutput out(final);
    ASSERT_TRUE(out.Begin());
    const QString temp = out.TempName();
    ASSERT_TRUE(QFile::remove(temp));
    ASSERT_TRUE(QFile::link(text, temp));
    EXPECT_FALSE(out.Commit(true));
    EXPECT_EQ(out.ErrorText(), "The new file " + temp + " was removed or replaced before it was complete.");
    EXPECT_EQ(ReadBytes(final), "old");
    EXPECT_EQ(ReadBytes(text), "a text of the user");
    EXPECT_TRUE(IsSymbolicLink(temp));   // not ours: left alone
    QFile::remove(temp);

    // Never over a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("f.tradb"));
    TSafeOutput folder(dir.filePath("f.tradb"));
    EXPECT_FALSE(folder.Begin());
    EXPECT_EQ(folder.ErrorText(), "Is a directory");
}

// The clean-up at Begin removes only what the user's own writers made and
// left when they died: files recorded when they were made, still the same
// files, with their own companions. Files that merely look like temporary
// files (upper-case words and codes fit the pattern, and every file of a
// user with umask 077 is private) are never touched, nor a live writer's.
TEST(SafeOutput, CleanUpRemovesOnlyRecordedFilesOfDeadWriters)
{
    UseOwnRuntimeFolder();
    QTemporaryDir dir;
    const auto path = [&](const QString& n) { return dir.filePath(n); };
    const QByteArray database = QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\1');
    const auto plant = [&](const QString& n, const QByteArray& bytes, mode_t mode) {
        WriteBytes(path(n), bytes);
        ::chmod(QFile::encodeName(path(n)).constData(), mode);
    };
    // users' files with the look of temporary files
    plant("x.tradb.FINAL1.part", database, 0600);
    plant("x.tradb.A1B2C3.part", database, 0600);
    plant("x.tradb.A1B2C3.part-journal", "a journal", 0644);
    plant("notes.tradb.DRAFT2.part", "a text", 0600);
    plant("run7.tradb.BACKUP.part", database, 0600);
    plant("run7.tradb.BACKUP.part-journal", "a journal", 0600);
    // A live writer (this process) with its companion. It begins first: its
    // own clean-up comes before the dead writers' files are there.
    TSafeOutput live(path("w.tradb"), {"-journal"});
    ASSERT_TRUE(live.Begin());
    WriteBytes(live.TempName() + "-journal", "a live journal");
    // A writer killed while it wrote, one killed in its private folder, and
    // one whose temporary name another file has taken since. They live side
    // by side until all have begun, so none cleans up after another: what is
    // removed below is removed by the clean-up under test.
    TWriterToKill writers[] = {{path("d.tradb"), false}, {path("f.tradb"), true}, {path("e.tradb"), false}};
    for (TWriterToKill& w : writers)
        w.Kill();
    const QString dead = writers[0].Temp, deadInFolder = writers[1].Temp, taken = writers[2].Temp;
    ASSERT_FALSE(dead.isEmpty());
    ASSERT_TRUE(deadInFolder.endsWith(".part/f.tradb")) << deadInFolder.toStdString();
    ASSERT_FALSE(taken.isEmpty());
    ASSERT_TRUE(QFile::rename(taken, path("e-moved.tradb")));
    plant(QFileInfo(taken).fileName(), database, 0600);

    QStringList kept = Entries(dir.path());
    for (const QString& gone : {QFileInfo(dead).fileName(), QFileInfo(dead).fileName() + "-journal",
                                QFileInfo(QFileInfo(deadInFolder).path()).fileName()})
        ASSERT_TRUE(kept.removeOne(gone)) << gone.toStdString();
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            TSafeOutput next(path("y.tradb"), {"-journal"});
            return next.Begin();
        },
        5));
    EXPECT_EQ(Entries(dir.path()), kept);
    EXPECT_EQ(ReadBytes(path("x.tradb.A1B2C3.part")), database);
    EXPECT_EQ(ReadBytes(path("x.tradb.A1B2C3.part-journal")), "a journal");
    // The live writer goes on and completes.
    ASSERT_EQ(::write(live.Handle(), "done", 4), 4);
    EXPECT_TRUE(live.Commit(false)) << live.ErrorText().toStdString();
    EXPECT_EQ(ReadBytes(path("w.tradb")), "done");
}

// Another program's clean-up can come between the creation of a writer's
// record and its lock, take the half-made record for a dead writer's and
// remove it. The writer makes its record again: while it lives a clean-up
// leaves its file alone, and when it is killed the next one removes it.
namespace {

int gGapToParent = -1;
int gGapToChild = -1;

// In the writer: the first record stops half made until the parent, another
// process, has run its clean-up.
void WaitForACleanUpInTheGap(TRecordMoment AMoment, const char* APath)
{
    if (AMoment != TRecordMoment::rmHalfMade)
        return;
    SetOutputRecordHook(nullptr);
    const QByteArray message = QByteArray("R") + APath;
    char go = 0;
    if (::write(gGapToParent, message.constData(), size_t(message.size())) != message.size() ||
        ::read(gGapToChild, &go, 1) != 1)
        ::_exit(1);
}

}  // namespace

TEST(SafeOutput, ARecordTakenHalfMadeByAnotherCleanUpIsMadeAgain)
{
    struct TCase {
        const char* Name;
        bool InFolder;
        bool LockHeld;   // the clean-up holds the record's lock when the writer tries to take it
    };
    for (const TCase& c : {TCase{"beside its final name", false, false}, TCase{"in a private folder", true, false},
                           TCase{"its lock held by the clean-up", false, true}}) {
        SCOPED_TRACE(c.Name);
        const bool inFolder = c.InFolder;
        QTemporaryDir dir;
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gGapToParent = toParent[1];
            gGapToChild = toChild[0];
            SetOutputRecordHook(&WaitForACleanUpInTheGap);
            TSafeOutput out(dir.filePath("w.tradb"), {"-journal"});
            out.SetPrivateFolder(inFolder);
            if (out.Begin()) {
                const QByteArray message = "T" + QFile::encodeName(out.TempName());
                if (::write(toParent[1], message.constData(), size_t(message.size())) != message.size())
                    ::_exit(1);
                ::pause();
            }
            ::_exit(1);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        TWriterChild writer{pid, {toParent[0], toChild[1]}};
        const auto next = [&] {
            char buf[4096];
            const ssize_t n = ::read(toParent[0], buf, sizeof buf);
            return n > 0 ? QByteArray(buf, n) : QByteArray();
        };
        const QByteArray halfMade = next();
        ASSERT_TRUE(halfMade.startsWith('R')) << halfMade.toStdString();
        const QByteArray part = halfMade.mid(1);
        int taken = -1;
        if (c.LockHeld) {
            // As a clean-up takes it first, before it looks again at the
            // name. (A clean-up of another program that runs now may have
            // taken it already: the writer's case is the same then.)
            taken = ::open(part.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (taken >= 0 && ::flock(taken, LOCK_EX | LOCK_NB) != 0) {
                ::close(taken);
                taken = -1;
            }
        } else {
            ASSERT_TRUE(CleanUpIn(dir));
            ASSERT_FALSE(QFileInfo::exists(QFile::decodeName(part)));   // the clean-up took it
        }
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        const QByteArray begun = next();
        if (taken >= 0)
            ::close(taken);
        ASSERT_TRUE(begun.startsWith('T')) << begun.toStdString();
        const QString temp = QFile::decodeName(begun.mid(1));
        const QString left = inFolder ? QFileInfo(temp).path() : temp;

        ASSERT_TRUE(CleanUpIn(dir));
        EXPECT_TRUE(QFileInfo::exists(temp));   // a live writer's
        writer.Kill();
        EXPECT_TRUE(CleanUpsUntil(dir.path(), [&] { return !QFileInfo::exists(left); }));
        EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(", ").toStdString();
    }
}

// A clean-up removes a dead writer's file first and its record after it. A
// file that another writer makes in between can have the inode just freed
// (most file systems give it to the next new file), so its record must not
// be the one the clean-up then removes.
namespace {

int gGapToWriter = -1;
int gGapFromWriter = -1;
QString gGapWriterTemp;

// In the clean-up: the writer, waiting in another process, begins its
// output in the folder at that moment.
void BeginAWriterInTheGap(TRecordMoment AMoment, const char*)
{
    if (AMoment != TRecordMoment::rmFileRemoved)
        return;
    SetOutputRecordHook(nullptr);
    char buf[4096];
    const ssize_t n = ::write(gGapToWriter, "g", 1) == 1 ? ::read(gGapFromWriter, buf, sizeof buf) : 0;
    gGapWriterTemp = n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

}  // namespace

TEST(SafeOutput, ANewWritersRecordOutlivesTheCleanUpOfADeadFileOfTheSameInode)
{
    UseOwnRuntimeFolder();
    // Other programs make files too, and one of them may take the inode
    // first, or hold the dead record as the clean-up comes: tried a few
    // times.
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        const auto inode = [](const QString& name) {
            struct stat st;
            return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const QString dead = KilledWriter(dir.filePath("d.tradb"), false);
        ASSERT_FALSE(dead.isEmpty());
        const ino_t freed = inode(dead);
        int toWriter[2], fromWriter[2];
        ASSERT_EQ(::pipe(toWriter), 0);
        ASSERT_EQ(::pipe(fromWriter), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char go = 0;
            if (::read(toWriter[0], &go, 1) == 1) {
                TSafeOutput out(dir.filePath("w.tradb"));
                if (out.Begin()) {
                    const QByteArray name = QFile::encodeName(out.TempName());
                    if (::write(fromWriter[1], name.constData(), size_t(name.size())) == name.size())
                        ::pause();
                }
            }
            ::_exit(1);
        }
        ::close(toWriter[0]);
        ::close(fromWriter[1]);
        TWriterChild writer{pid, {toWriter[1], fromWriter[0]}};
        gGapToWriter = toWriter[1];
        gGapFromWriter = fromWriter[0];
        gGapWriterTemp.clear();
        SetOutputRecordHook(&BeginAWriterInTheGap);
        const bool cleaned = CleanUpIn(dir);
        SetOutputRecordHook(nullptr);
        ASSERT_TRUE(cleaned);
        const QString temp = gGapWriterTemp;
        // A clean-up of another test process may have held the dead
        // writer's record just then (this one left it alone), or another
        // file may have taken the inode: the next round.
        if (temp.isEmpty() || inode(temp) != freed)
            continue;
        EXPECT_FALSE(QFileInfo::exists(dead));

        ASSERT_TRUE(CleanUpIn(dir));
        EXPECT_TRUE(QFileInfo::exists(temp));   // a live writer's
        writer.Kill();
        EXPECT_TRUE(CleanUpsUntil(dir.path(), [&] { return !QFileInfo::exists(temp); }));
        EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(", ").toStdString();
        return;
    }
    GTEST_SKIP() << "the file system never gave the new file the inode just freed";
}

// A new file in a folder of its own: nobody else can put a file beside it
// (SQLite would take up a journal or log there), and the folder goes with
// the file when it is put in place or discarded.
TEST(SafeOutput, APrivateFolderLetsNoOneElsePutAFileBesideTheNewFile)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString final = dir.filePath("run.tradb");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        TSafeOutput out(final, {"-journal"}, TOutputLock::olWriterLock);
        out.SetPrivateFolder(true);
        ASSERT_TRUE(out.Begin()) << out.ErrorText().toStdString();
        const QString folder = QFileInfo(out.TempName()).path();
        EXPECT_TRUE(QRegularExpression("/run\\.tradb\\.[A-Z0-9]{6}\\.part$").match(folder).hasMatch())
            << folder.toStdString();
        EXPECT_EQ(QFileInfo(out.TempName()).fileName(), "run.tradb");
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(out.TempName()), 0600u);
        if (childrun::OtherUserUnavailable().empty()) {
            EXPECT_FALSE(childrun::ChildSucceedsAsOtherUser([&] {
                QFile f(out.TempName() + "-wal");
                return f.open(QIODevice::WriteOnly);
            }));
        }
        ASSERT_EQ(::write(out.Handle(), "new", 3), 3);
        WriteBytes(out.TempName() + "-journal", "its own journal");
        if (commit) {
            ASSERT_TRUE(out.Commit(false)) << out.ErrorText().toStdString();
            EXPECT_EQ(ReadBytes(final), "new");
            EXPECT_EQ(Entries(dir.path()), QStringList{"run.tradb"});
        } else {
            out.Discard();
            EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(' ').toStdString();
        }
    }
}

namespace {
std::atomic<bool> gStopAtChmod{false};
}  // namespace

// Stands for a writer that is killed when it changes a file's permissions.
extern "C" int fchmod(int fd, mode_t mode)
{
    if (gStopAtChmod)
        ::raise(SIGKILL);
    return int(::syscall(SYS_fchmod, fd, mode));
}

// A temporary file is private from the call that makes it: a writer killed
// right after it made its file (or at any change of permissions) leaves no
// file that others could read, whatever the umask.
TEST(SafeOutput, ATemporaryFileIsPrivateFromItsFirstInstant)
{
    QTemporaryDir dir;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(0);
        gStopAtChmod = true;
        TSafeOutput out(dir.filePath("y.tradb"));
        out.Begin();
        ::raise(SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    const QStringList left = Entries(dir.path());
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(ModeOf(dir.filePath(left[0])), 0600u);
}

// The new file keeps the permissions of the file it replaces only when that
// is the user's own; another user's file at the name (world-writable, say)
// gives the default of a new file, for every writer.
TEST(SafeOutput, PermissionsAreTakenOnlyFromTheUsersOwnFile)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    const QString out = dir.filePath("run7.tradb");
    const QString source = dir.filePath("source.bin");
    WriteBytes(source, "copied");
    struct Writer {
        const char* name;
        std::function<bool()> write;
    } writers[] = {
        {"TSafeOutput", [&] {
             TSafeOutput o(out);
             return o.Begin() && ::write(o.Handle(), "new", 3) == 3 && o.Commit(true);
         }},
        {"CopyFileToOutput", [&] {
             QString error;
             bool exists = false;
             return CopyFileToOutput(source, out, true, error, exists);
         }},
        {"TFile", [&] {
             TFile f(out);
             return f.OpenCreate() && f.WriteBytes(QByteArray("new")) && f.Close();
         }},
    };
    const mode_t oldMask = ::umask(022);
    for (const Writer& w : writers) {
        for (const bool own : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (own ? ", own file" : ", another user's file"));
            QFile::remove(out);
            WriteBytes(out, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), own ? 0660 : 0666), 0);
            if (!own) {
                ASSERT_EQ(::chown(QFile::encodeName(out).constData(), childrun::OtherUid, childrun::OtherGid), 0);
            }
            ASSERT_TRUE(w.write());
            EXPECT_EQ(ModeOf(out), own ? 0660u : 0644u);
        }
    }
    ::umask(oldMask);
}

// The user's own file keeps its group when it is replaced, on every write
// path: where the group can be given (as root any group), the new file has
// it with the old permissions; where it cannot (a second user, not a
// member of the group) and the group has access, the file is not replaced
// and the writer says why; a group without access is no reason to refuse.
TEST(SafeOutput, TheGroupOfTheUsersOwnFileIsKept)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    constexpr gid_t kGroup = 5000;   // no group of the second user
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray config = QFile::encodeName(dir.path());
    const TEnvVar configHome("XDG_CONFIG_HOME", &config);
    const QString company = dir.filePath("Torvik Group");
    ASSERT_TRUE(QDir().mkpath(company));
    const QString source = dir.filePath("source.bin");
    WriteBytes(source, "copied");
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    // Each writer replaces File; false with the writer's message.
    struct Writer {
        const char* name;
        QString file;
        std::function<bool(const QString& file, QString& error)> write;
    } writers[] = {
        {"TSafeOutput", dir.filePath("run7.tradb"),
         [](const QString& file, QString& error) {
             TSafeOutput o(file);
             const bool ok = o.Begin() && ::write(o.Handle(), "new", 3) == 3 && o.Commit(true);
             error = o.ErrorText();
             return ok;
         }},
        {"CopyFileToOutput (PDF, workbook)", dir.filePath("page.pdf"),
         [&](const QString& file, QString& error) {
             bool exists = false;
             return CopyFileToOutput(source, file, true, error, exists);
         }},
        {"TFile (curve files)", dir.filePath("plate 1.00 mm.tdc"),
         [](const QString& file, QString& error) {
             TFile f(file);
             const bool ok = f.OpenCreate() && f.WriteBytes(QByteArray("new")) && f.Close();
             error = f.GetErrorMessage();
             return ok;
         }},
        {"TFileStream (images)", dir.filePath("page.png"),
         [](const QString& file, QString& error) {
             try {
                 TFileStream s(file, TFileStream::TMode::fmCreate);
                 s.WriteBuffer("new", 3);
                 s.Commit();
                 return true;
             } catch (const Exception& e) {
                 error = e.Message();
                 return false;
             }
         }},
        {"SaveStringToFile (texts)", dir.filePath("notes.txt"),
         [](const QString& file, QString&) { return SaveStringToFile(file, "new"); }},
        {"settings", company + "/wavelet.ini",
         [](const QString&, QString& error) {
             TUserRegistry r("wavelet");
             if (!r.OpenApplicationKey(true))
                 return false;
             r.WriteInteger("Saved", 1);
             const bool ok = r.Flush();
             error = r.FlushError();
             return ok;
         }},
    };
    struct stat st;
    auto plant = [&](const Writer& w, uid_t owner, mode_t mode) {
        QFile::remove(w.file);
        WriteBytes(w.file, "[General]\nold=1\n");
        const QByteArray name = QFile::encodeName(w.file);
        return ::chown(name.constData(), owner, kGroup) == 0 && ::chmod(name.constData(), mode) == 0;
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QByteArray name = QFile::encodeName(w.file);
        // root: any group is given
        ASSERT_TRUE(plant(w, ::geteuid(), 0640));
        QString error;
        EXPECT_TRUE(w.write(w.file, error)) << error.toStdString();
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_gid, kGroup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_NE(ReadBytes(w.file), "[General]\nold=1\n");

        // a user who may not give the group: his file stays as it was, with
        // its group, and he is told why
        ASSERT_TRUE(plant(w, childrun::OtherUid, 0640));
        ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(w.file).path()).constData(), childrun::OtherUid,
                          childrun::OtherGid), 0);
        const QString told = GroupNotKeptText(w.file, kGroup);
        EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] {
            QString e;
            if (w.write(w.file, e))
                return false;
            const bool saysWhy = std::string(w.name) == "SaveStringToFile (texts)" || e.contains(told);
            if (!saysWhy)
                std::fprintf(stderr, "%s\n", qPrintable(e));
            return saysWhy;
        }));
        EXPECT_EQ(ReadBytes(w.file), "[General]\nold=1\n");
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_gid, kGroup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);

        // a group without access to the file loses nothing: replaced
        ASSERT_TRUE(plant(w, childrun::OtherUid, 0600));
        EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] {
            QString e;
            return w.write(w.file, e);
        }));
        EXPECT_NE(ReadBytes(w.file), "[General]\nold=1\n");
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(w.file).path()).constData(), 0, 0), 0);
    }
}

// A copy into an output that its stop ends (before the first block, between
// blocks, once the data is on the disk) puts nothing in place: the file of
// the name stays as it was and no new file is left beside it; never
// stopped, the copy replaces it.
TEST(SafeOutput, AStoppedCopyLeavesTheOutputAsItWas)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.pdf");
    const QByteArray bytes(300000, 'p');  // five blocks
    WriteBytes(source, bytes);
    const QString out = dir.filePath("out") + "/page.pdf";
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    for (const int stopAt : {1, 3, 6, -1}) {
        SCOPED_TRACE(stopAt);
        WriteBytes(out, "earlier");
        int asked = 0;
        QString error;
        bool exists = false;
        const bool copied = CopyFileToOutput(source, out, true, error, exists, [&] { return ++asked == stopAt; });
        EXPECT_EQ(asked, stopAt < 0 ? 7 : stopAt);
        EXPECT_EQ(copied, stopAt < 0);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(ReadBytes(out), stopAt < 0 ? bytes : QByteArray("earlier"));
        EXPECT_EQ(Entries(dir.filePath("out")), QStringList{"page.pdf"});
    }
}

// A write-protected output of the user is replaced by the user: the new file
// is writable by its name until it is complete, as SQLite needs it.
TEST(SafeOutput, WriteProtectedOutputReplacedByItsOwner)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString final = dir.filePath("run.tradb");
    EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] {
        {
            QFile f(final);
            if (!f.open(QIODevice::WriteOnly) || f.write("old") != 3)
                return false;
        }
        if (::chmod(QFile::encodeName(final).constData(), 0444) != 0)
            return false;
        TSafeOutput out(final, {"-journal"}, TOutputLock::olWriterLock);
        if (!out.Begin())
            return false;
        // what SQLite does with the temporary name
        const int fd = ::open(QFile::encodeName(out.TempName()).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "reopen: %s\n", std::strerror(errno));
            return false;
        }
        const bool written = ::write(fd, "new", 3) == 3;
        ::close(fd);
        return written && out.Commit(true);
    }));
    EXPECT_EQ(ReadBytes(final), "new");
    EXPECT_EQ(ModeOf(final), 0444u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"run.tradb"});
}

// The file writers of base (TFile::OpenCreate, TFileStream's create mode,
// SaveStringToFile) write a new file beside the name and rename it into
// place: a link at the name is replaced, its target never written.
TEST(OutputFiles, ALinkAtTheNameIsReplacedNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    const QString db = dir.filePath("other.tradb");
    WriteBytes(text, "a text of the user");
    WriteBytes(db, QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\1'));
    const QByteArray dbBytes = ReadBytes(db);
    const QString out = dir.filePath("out.txt");
    struct Writer {
        const char* name;
        std::function<bool()> write;
    } writers[] = {
        {"TFile", [&] {
             TFile f(out);
             return f.OpenCreate() && f.WriteBytes(QByteArray("written")) && f.Close();
         }},
        {"TFileStream", [&] {
             TFileStream s(out, TFileStream::TMode::fmCreate);
             s.WriteBuffer("written", 7);
             return true;
         }},
        {"SaveStringToFile", [&] { return SaveStringToFile(out, "written"); }},
    };
    for (const Writer& w : writers) {
        for (const QString& target : {text, db, dir.filePath("nowhere.txt")}) {
            SCOPED_TRACE(std::string(w.name) + " " + target.toStdString());
            QFile::remove(out);
            ASSERT_TRUE(QFile::link(target, out));
            EXPECT_TRUE(w.write());
            EXPECT_FALSE(IsSymbolicLink(out));
            EXPECT_EQ(ReadBytes(out), "written");
        }
    }
    // A link swapped in while the file is written changes nothing either.
    QFile::remove(out);
    TFile f(out);
    ASSERT_TRUE(f.OpenCreate());
    ASSERT_TRUE(f.WriteBytes(QByteArray("written")));
    ASSERT_TRUE(QFile::link(text, out));
    ASSERT_TRUE(f.WriteBytes(QByteArray(" twice")));
    ASSERT_TRUE(f.Close()) << f.GetErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(out), "written twice");
    EXPECT_EQ(ReadBytes(text), "a text of the user");
    EXPECT_EQ(ReadBytes(db), dbBytes);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.txt")));
    EXPECT_EQ(Entries(dir.path()), (QStringList{"notes.txt", "other.tradb", "out.txt"}));
}

// An existing file changed in place is changed in a copy beside it that
// takes its name on Close: the file stays whole until then, and a link at
// the name is refused, its target never written.
TEST(OutputFiles, AnExistingFileIsChangedInACopyAndNeverThroughALink)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("run.tra");
    WriteBytes(out, "0123456789");
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0640), 0);
    TFile f(out);
    ASSERT_TRUE(f.OpenWrite(TFileShare::fsRead)) << f.GetErrorMessage().toStdString();
    ASSERT_TRUE(f.Seek(4));
    ASSERT_TRUE(f.WriteBytes(QByteArray("ab")));
    char head[2];
    ASSERT_TRUE(f.Seek(0) && f.Read(head, 2));
    EXPECT_EQ(QByteArray(head, 2), "01");
    EXPECT_EQ(ReadBytes(out), "0123456789");
    ASSERT_TRUE(f.Close()) << f.GetErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(out), "0123ab6789");
    EXPECT_EQ(ModeOf(out), 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"run.tra"});

    const QString link = dir.filePath("link.tra");
    ASSERT_TRUE(QFile::link(out, link));
    TFile l(link);
    EXPECT_FALSE(l.OpenWrite(TFileShare::fsRead));
    EXPECT_EQ(l.GetErrorMessage(), link + " is a symbolic link. Nothing is written through it.");
    EXPECT_TRUE(IsSymbolicLink(link));
    EXPECT_EQ(ReadBytes(out), "0123ab6789");
}

// A failed write, an abandoned file or a writer stopped by an exception
// leaves the old file as it was and no new file behind.
TEST(OutputFiles, AFailedOrAbandonedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    struct Writer {
        const char* name;
        std::function<bool()> write;   // true when the writer reported success
    } writers[] = {
        {"TFile, failed write",
         [&] {
             TFile f(out);
             if (!f.OpenCreate() || !f.WriteBytes(QByteArray("new ")))
                 return true;
             SetHandleStreamWriteFault(1);
             const bool wrote = f.WriteBytes(QByteArray("rest"));
             SetHandleStreamWriteFault(0);
             const bool closed = f.Close();
             EXPECT_EQ(f.GetErrorMessage(), "Input/output error");
             return wrote || closed;
         }},
        {"TFile, existing file, failed write",
         [&] {
             TFile f(out);
             if (!f.OpenWrite(TFileShare::fsRead) || !f.Seek(3) || !f.WriteBytes(QByteArray(" and")))
                 return true;
             SetHandleStreamWriteFault(1);
             const bool wrote = f.WriteBytes(QByteArray(" new"));
             SetHandleStreamWriteFault(0);
             return f.Close() || wrote;
         }},
        {"TFile, abandoned",
         [&] {
             TFile f(out);
             f.OpenCreate();
             f.WriteBytes(QByteArray("new"));
             f.Abandon();
             return false;
         }},
        {"TFile, exception",
         [&] {
             try {
                 TFile f(out);
                 f.OpenCreate();
                 f.WriteBytes(QByteArray("new"));
                 throw EStreamError("stopped");
             } catch (const EStreamError&) {
             }
             return false;
         }},
        {"TFileStream, exception",
         [&] {
             try {
                 TFileStream s(out, TFileStream::TMode::fmCreate);
                 s.WriteBuffer("new", 3);
                 throw EStreamError("stopped");
             } catch (const EStreamError&) {
             }
             return false;
         }},
        {"TFileStream, failed write",
         [&] {
             try {
                 TFileStream s(out, TFileStream::TMode::fmCreate);
                 s.WriteBuffer("new ", 4);
                 SetHandleStreamWriteFault(1);
                 s.Write("rest", 4);
                 SetHandleStreamWriteFault(0);
                 s.Commit();
                 return true;
             } catch (const EFCreateError& e) {
                 EXPECT_EQ(e.Message(), "Cannot create file \"" + out + "\". Input/output error");
                 return false;
             }
         }},
        {"TFileStream, abandoned",
         [&] {
             TFileStream s(out, TFileStream::TMode::fmCreate);
             s.WriteBuffer("new", 3);
             s.Abandon();
             return false;
         }},
        {"SaveStringToFile, failed write",
         [&] {
             SetHandleStreamWriteFault(1);
             const bool saved = SaveStringToFile(out, "new");
             SetHandleStreamWriteFault(0);
             return saved;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        WriteBytes(out, "old");
        EXPECT_FALSE(w.write());
        EXPECT_EQ(ReadBytes(out), "old");
        EXPECT_EQ(Entries(dir.path()), QStringList{"out.txt"});
    }
}

// Another user's file in a shared folder: replaced by a rename only where
// the folder allows it; in a sticky folder a clear error, and the file is
// never opened and written in place.
TEST(OutputFiles, AnotherUsersFileReplacedOnlyWhereTheFolderAllows)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    WriteBytes(out, "a colleague's file");
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString refused = out + " belongs to another user, and its folder lets only the owner replace it.";
    EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] {
        TFile f(out);
        const bool opened = f.OpenCreate() && f.WriteBytes(QByteArray("exported"));
        const bool closed = f.Close();
        bool streamRefused = false;
        try {
            TFileStream s(out, TFileStream::TMode::fmCreate);
            s.WriteBuffer("exported", 8);
            s.Commit();
        } catch (const EFCreateError& e) {
            streamRefused = e.Message() == "Cannot create file \"" + out + "\". " + refused;
        }
        if (f.GetErrorMessage() != refused)
            std::fprintf(stderr, "%s\n", qPrintable(f.GetErrorMessage()));
        return opened && !closed && f.GetErrorMessage() == refused && streamRefused && !SaveStringToFile(out, "x");
    }));
    EXPECT_EQ(ReadBytes(out), "a colleague's file");
    EXPECT_EQ(Entries(dir.path()), QStringList{"out.txt"});

    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser([&] { return SaveStringToFile(out, "exported"); }));
    EXPECT_EQ(ReadBytes(out), "exported");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, childrun::OtherUid);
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
