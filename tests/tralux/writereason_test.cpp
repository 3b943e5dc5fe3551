// Every failure of the database writer tells the reason of the call that
// failed, in the system's words: a full disk at several amounts of free
// space, a file-size limit at several sizes down to none, a read-only file
// system, a folder the user may not write to and an output another program
// is writing. Each case runs an import in a child process of its own (its
// own mount namespace, resource limit or user) and sends the messages back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "traluxfix.h"
#include "base/safefile.h"
#include "storage/libflac.h"
#include "tralux/core/importjob.h"


namespace {

class TFeedback : public TImportFeedback {
public:
    void Status(const QString&) override {}
    void Error(const QString& t) override { Errors << t; }
    void Warning(const QString&) override {}
    void Information(const QString& t) override { Errors << t; }
    TOverwriteAnswer ConfirmOverwrite(const QString&, bool) override { return TOverwriteAnswer::oaYes; }
    void ShowResult(const QString&) override {}
    QStringList Errors;
};

// What a case did in its child: set up (false: the case cannot run here,
// with the reason in ASkip), and the reason the messages must give.
struct TReasonCase {
    const char* Name;
    std::function<bool(const QString& AFolder, QString& ASkip)> Prepare;
    std::function<QString(const QString& AOutput)> Reason;
    // The files left in the folder (the filler of a full disk aside).
    QStringList Left = {"in.txt"};
};

// The writer lock another program holds in a case.
TFileWriteLock* HeldLock = nullptr;

// 300 000 samples (the file gives two, the rest are 0): 600 KB of raw
// samples in a text file of a few bytes.
const QByteArray BigInput = "1e-6\n300000\n1\n2\n";

bool WriteFile(const QString& AName, const QByteArray& ABytes)
{
    QFile f(AName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(ABytes) == ABytes.size();
}

// In a child: a tmpfs of 2 MiB at AFolder, seen by this process only.
bool PrivateTmpfs(const QString& AFolder, QString& ASkip)
{
    const QByteArray folder = QFile::encodeName(AFolder);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ASkip = "no mount namespace of its own (needs root and a system that allows unshare -m)";
        return false;
    }
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0) {
        ASkip = "no tmpfs can be mounted here";
        return false;
    }
    return WriteFile(AFolder + "/in.txt", BigInput);
}

// Fills the file system of AFolder until AKiB KiB are free.
bool LeaveFree(const QString& AFolder, int64_t AKiB)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(AFolder).constData(), &st) != 0)
        return false;
    const int64_t free = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    const int64_t fill = free - AKiB * 1024;
    return fill >= 0 && WriteFile(AFolder + "/filler", QByteArray(fill, 'x'));
}

TReasonCase FullDisk(const char* AName, int64_t AFreeKiB)
{
    return {AName,
            [AFreeKiB](const QString& f, QString& skip) { return PrivateTmpfs(f, skip) && LeaveFree(f, AFreeKiB); },
            [](const QString&) { return QStringLiteral("No space left on device"); }};
}

TReasonCase SizeLimit(const char* AName, rlim_t ABytes)
{
    return {AName,
            [ABytes](const QString& f, QString&) {
                // Past the limit a write fails with EFBIG instead of ending
                // the process.
                ::signal(SIGXFSZ, SIG_IGN);
                const struct rlimit rl = {ABytes, ABytes};
                return WriteFile(f + "/in.txt", BigInput) && ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
            },
            [](const QString&) { return QStringLiteral("File too large"); }};
}

// Free space and limits that make different steps fail: the creation,
// the parameters, the set, and the close.
const TReasonCase Cases[] = {
    FullDisk("full disk, 16 KiB free", 16),
    FullDisk("full disk, 100 KiB free", 100),
    FullDisk("full disk, 650 KiB free", 650),
    FullDisk("full disk, 800 KiB free", 800),
    FullDisk("full disk, 900 KiB free", 900),
    SizeLimit("file-size limit 0", 0),
    SizeLimit("file-size limit 1 byte", 1),
    SizeLimit("file-size limit 32 KiB", 32 * 1024),
    SizeLimit("file-size limit 56 KiB", 56 * 1024),
    SizeLimit("file-size limit 100 KiB", 100 * 1024),
    SizeLimit("file-size limit 700 KiB", 700 * 1024),
    {"read-only file system",
     [](const QString& f, QString& skip) {
         return PrivateTmpfs(f, skip) && ::mount("tmpfs", QFile::encodeName(f).constData(), "tmpfs",
                                                 MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
     },
     // (the writer lock's file is the first thing the import makes)
     [](const QString& out) { return "The lock file " + out + "-lock cannot be opened: Read-only file system"; }},
    {"folder the user may not write to",
     [](const QString& f, QString& skip) {
         if (::geteuid() != 0) {
             skip = "needs root to run as another user";
             return false;
         }
         // The folder and the input belong to root; the import runs as
         // the user "nobody".
         return WriteFile(f + "/in.txt", BigInput) && ::chmod(QFile::encodeName(f).constData(), 0755) == 0 &&
                ::setgid(65534) == 0 && ::setuid(65534) == 0;
     },
     [](const QString& out) { return "The lock file " + out + "-lock cannot be opened: Permission denied"; }},
    {"another user's write-protected output in a shared folder",
     [](const QString& f, QString& skip) {
         if (::geteuid() != 0) {
             skip = "needs root to run as another user";
             return false;
         }
         // A measurement folder of everyone (sticky, as /tmp), the output
         // root's and read-only; the import runs as the user "nobody" and
         // cannot replace it.
         return WriteFile(f + "/in.txt", BigInput) && WriteFile(f + "/in.tradb", "root's results") &&
                ::chmod(QFile::encodeName(f + "/in.tradb").constData(), 0444) == 0 &&
                ::chmod(QFile::encodeName(f).constData(), 01777) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
     },
     [](const QString& out) {
         return out + " belongs to another user, and its folder lets only the owner replace it.";
     },
     {"in.tradb", "in.txt"}},
    {"output another program is writing",
     [](const QString& f, QString&) {
         // Held until the child ends (a lock of another descriptor counts
         // as another writer).
         HeldLock = new TFileWriteLock;
         return WriteFile(f + "/in.txt", BigInput) && HeldLock->Acquire(f + "/in.tradb");
     },
     [](const QString& out) { return "Another program is writing " + out + "."; }},
};

class WriteReason : public TTraluxTest, public ::testing::WithParamInterface<int> {};

// Runs the case in a child and gives back what it reported: "skip" and the
// reason, or the outcome and the messages.
QStringList RunCase(const TReasonCase& ACase, const QString& AFolder)
{
    int fd[2];
    if (::pipe(fd) != 0)
        return {"pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {"fork failed"};
    if (pid == 0) {
        ::alarm(60);
        ::close(fd[0]);
        QStringList report;
        QString skip;
        try {
            SetLibFlacDisabled(true);
            if (!ACase.Prepare(AFolder, skip)) {
                report << "skip" << (skip.isEmpty() ? QStringLiteral("the case could not be set up") : skip);
            } else {
                TFeedback fb;
                TImportJob job(TImportSettings{}, fb);
                const auto results = job.RunBatch({AFolder + "/in.txt"});
                if (HeldLock)
                    HeldLock->Release();
                // What is left in the folder, seen from the child's mounts.
                QStringList left = QDir(AFolder).entryList(
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
                left.removeAll("filler");
                report << QString::number(results.empty() ? -1 : int(results[0].Outcome)) << left.join(QChar(0x1d))
                       << fb.Errors;
            }
        } catch (...) {
            report = QStringList{"exception"};
        }
        const QByteArray bytes = report.join(QChar(0x1e)).toUtf8();
        const bool ok = ::write(fd[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::_exit(ok ? 0 : 1);
    }
    ::close(fd[1]);
    QByteArray bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd[0], buf, sizeof buf)) > 0)
        bytes.append(buf, n);
    ::close(fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("child ended with status %1").arg(status)};
    return QString::fromUtf8(bytes).split(QChar(0x1e));
}

TEST_P(WriteReason, EveryMessageGivesTheSystemsReason)
{
    const TReasonCase& c = Cases[GetParam()];
    SCOPED_TRACE(c.Name);
    const QString folder = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Others may pass through the test's folder (the case of another user).
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0711), 0);
    const QStringList report = RunCase(c, folder);
    ASSERT_GE(report.size(), 1);
    if (report[0] == "skip")
        GTEST_SKIP() << c.Name << ": " << report.value(1).toStdString();
    ASSERT_GE(report.size(), 2) << report.join(" | ").toStdString();
    EXPECT_NE(report[0].toInt(), int(TImportOutcome::ioCompleted));
    // Nothing new is left.
    EXPECT_EQ(report[1], c.Left.join(QChar(0x1d)));
    // One box: the output the user knows and, on the next line, why.
    const QString out = folder + "/in.tradb";
    EXPECT_EQ(report.mid(2), QStringList{out + " could not be written.\n" + c.Reason(out)});
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteReason, ::testing::Range(0, int(std::size(Cases))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string n = Cases[info.param].Name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
