#include "base/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/fileclas.h"
#include "base/streams.h"

namespace {

QByteArray Enc(const QString& s)
{
    return QFile::encodeName(s);
}

// The folder of a path made canonical (links of the folder resolved), so
// that two spellings of one file give one lock; the name is kept.
QString CanonicalFolderPath(const QString& AFile)
{
    const QFileInfo fi(AFile);
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return fi.absoluteFilePath();
    return folder.endsWith(QLatin1Char('/')) ? folder + fi.fileName() : folder + QLatin1Char('/') + fi.fileName();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A regular file of this user under the name, relative to a folder.
bool IsOwnRegularFile(int ADirFd, const QByteArray& AName)
{
    struct stat st;
    return ::fstatat(ADirFd, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// The permissions a new file gets: 0666 less the umask. The umask is read
// from the process status (changing it to read it would change it for the
// other threads for that moment).
unsigned NewFileMode()
{
    mode_t mask = 022;
    bool known = false;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned m = 0;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = mode_t(m);
                known = true;
                break;
            }
        }
        std::fclose(f);
    }
    if (!known) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666u & ~unsigned(mask) & 0777u;
}

// ---- records of the temporary files
//
// Every temporary file is noted when it is made: a record in the user's
// private runtime folder ("outputs/<device>-<inode>-<random>.rec") with the
// device and inode of its folder and of the file, its name and its
// companions' suffixes. The writer holds an flock on the record as long as
// the output lives and removes the record at Commit or Discard; the system
// drops the lock when the writer dies. The clean-up removes only a recorded
// file whose record nobody holds, still the same file (device and inode), a
// regular file of the user, and only in the folder of the output that
// cleans up; companions go only with their own recorded file, under the
// same checks. A file that merely has the look of a temporary name is never
// touched.

std::atomic<TOutputRecordHook> gRecordHook{nullptr};

QString RecordFolder()
{
    // Looked up once: where the runtime folder cannot be had, the user is
    // told once, not at every output (which still works, only without its
    // record).
    static const QString runtime = PrivateRuntimeFolder();
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("outputs");
    return MakePrivateFolder(folder) ? folder : QString();
}

// "<device>-<inode>-<random>.rec": a name of the writer's own. The file of
// a new output can have the inode of a dead writer's file that a clean-up
// has just removed, and the clean-up then removes that writer's record by
// its name.
QByteArray RecordName(const struct stat& AFile)
{
    return QByteArray::number(qulonglong(AFile.st_dev), 16) + '-' + QByteArray::number(qulonglong(AFile.st_ino), 16) +
           '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".rec";
}

struct TOutputRecord {
    dev_t FolderDev = 0;
    ino_t FolderIno = 0;
    dev_t FileDev = 0;
    ino_t FileIno = 0;
    QByteArray Folder;   // the folder's path when the file was made
    QByteArray Name;     // the file's name in it (or the private folder's)
    QByteArray Inner;    // the file's name in its private folder, if any
    QList<QByteArray> Companions;
};

QByteArray RecordText(const TOutputRecord& r)
{
    QByteArray t = "torvik-output 1\n";
    t += QByteArray::number(qulonglong(r.FolderDev), 16) + ' ' + QByteArray::number(qulonglong(r.FolderIno), 16) + '\n';
    t += QByteArray::number(qulonglong(r.FileDev), 16) + ' ' + QByteArray::number(qulonglong(r.FileIno), 16) + '\n';
    t += r.Folder.toHex() + '\n' + r.Name.toHex() + ' ' + r.Inner.toHex() + '\n';
    for (const QByteArray& c : r.Companions)
        t += c.toHex() + ' ';
    t += "\nend\n";
    return t;
}

bool ParseRecord(const QByteArray& AText, TOutputRecord& r)
{
    const QList<QByteArray> lines = AText.split('\n');
    if (lines.size() < 7 || lines[0] != "torvik-output 1" || lines[6] != "end")
        return false;
    const auto pair = [](const QByteArray& line, qulonglong& a, qulonglong& b) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok1 = false, ok2 = false;
        if (parts.size() == 2) {
            a = parts[0].toULongLong(&ok1, 16);
            b = parts[1].toULongLong(&ok2, 16);
        }
        return ok1 && ok2;
    };
    qulonglong fd = 0, fi = 0, d = 0, i = 0;
    if (!pair(lines[1], fd, fi) || !pair(lines[2], d, i))
        return false;
    r.FolderDev = dev_t(fd);
    r.FolderIno = ino_t(fi);
    r.FileDev = dev_t(d);
    r.FileIno = ino_t(i);
    r.Folder = QByteArray::fromHex(lines[3]);
    const QList<QByteArray> names = lines[4].split(' ');
    if (names.size() != 2)
        return false;
    r.Name = QByteArray::fromHex(names[0]);
    r.Inner = QByteArray::fromHex(names[1]);
    r.Companions.clear();
    for (const QByteArray& c : lines[5].split(' '))
        if (!c.isEmpty())
            r.Companions << QByteArray::fromHex(c);
    // a plain name in its folder, nothing that could lead elsewhere
    const auto plain = [](const QByteArray& n) { return !n.isEmpty() && !n.contains('/') && n != "." && n != ".."; };
    if (!plain(r.Name) || (!r.Inner.isEmpty() && !plain(r.Inner)))
        return false;
    for (const QByteArray& c : r.Companions)
        if (c.contains('/'))
            return false;
    return true;
}

// The whole of a small file, from its start.
bool ReadAll(int AFd, QByteArray& ABytes)
{
    qsizetype got = 0;
    while (got < ABytes.size()) {
        const ssize_t n = ::pread(AFd, ABytes.data() + got, size_t(ABytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

// Whether the name in the folder is the recorded file: the same file, a
// regular file of this user.
bool IsRecordedFile(int ADirFd, const QByteArray& AName, dev_t ADev, ino_t AIno)
{
    struct stat st;
    return ::fstatat(ADirFd, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && st.st_dev == ADev && st.st_ino == AIno;
}

// Removes the companions (suffixes) of a file that are regular files of
// this user.
void RemoveCompanions(int ADirFd, const QByteArray& AName, const QStringList& ASuffixes)
{
    for (const QString& c : ASuffixes) {
        const QByteArray companion = AName + QFile::encodeName(c);
        if (IsOwnRegularFile(ADirFd, companion))
            ::unlinkat(ADirFd, companion.constData(), 0);
    }
}

}  // namespace

bool IsSymbolicLink(const QString& Path)
{
    struct stat st;
    return !Path.isEmpty() && ::lstat(Enc(Path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString LinkOutputText(const QString& Path)
{
    return QStringLiteral("%1 is a symbolic link. Nothing is written through it.").arg(Path);
}

QString FileBusyText(const QString& Path)
{
    return QStringLiteral("Another program is writing %1.").arg(Path);
}

QString FileExistsText(const QString& Path)
{
    return QStringLiteral("%1 already exists.").arg(Path);
}

QString GroupNotKeptText(const QString& Path, unsigned Gid)
{
    QString group = QString::number(Gid);
    char buffer[1024];
    struct group entry;
    struct group* found = nullptr;
    if (::getgrgid_r(gid_t(Gid), &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
        group = QString::fromLocal8Bit(found->gr_name) + QStringLiteral(" (") + group + QLatin1Char(')');
    return QStringLiteral("%1 was not replaced: it belongs to the group %2, which the new file could not be "
                          "given (you are not a member of it), and the members of that group would lose their "
                          "access. The file is unchanged; save under another name or ask for the group.")
        .arg(Path, group);
}

QString OutputErrorText(const QString& Path, int ErrorCode)
{
    if (ErrorCode == ELOOP && IsSymbolicLink(Path))
        return LinkOutputText(Path);
    return SysErrorMessage(ErrorCode);
}

// ---------------------------------------------------------------- the lock

QString TFileWriteLock::LockFileName(const QString& AFile)
{
    return CanonicalFolderPath(AFile) + QStringLiteral("-lock");
}

bool TFileWriteLock::Acquire(const QString& AFile)
{
    Release();
    FBusy = false;
    FRefused = false;
    FError = 0;
    FErrorText.clear();
    FFile = AFile;
    FLockFile = LockFileName(AFile);
    const QByteArray path = Enc(FLockFile);
    const auto refuse = [this](int AError, const QString& AWhat) {
        FError = AError;
        FErrorText = QStringLiteral("The lock file %1 %2").arg(FLockFile, AWhat);
        return false;
    };
    const auto refuseKind = [&](const struct stat& st) {
        FRefused = true;
        if (S_ISLNK(st.st_mode))
            return refuse(ELOOP, QStringLiteral("is a symbolic link."));
        if (!S_ISREG(st.st_mode))
            return refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, QStringLiteral("is not a regular file."));
        return refuse(EPERM, QStringLiteral("belongs to another user."));
    };
    const auto usable = [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); };
    // The holder removes the lock file when it lets go: a file opened just
    // before that is no lock any more, so the lock counts only when the
    // name still leads to the locked file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        struct stat named;
        // Only a regular file of ours is ever opened: a named pipe, a device
        // or a link is refused without touching it.
        if (::lstat(path.constData(), &named) == 0 && !usable(named))
            return refuseKind(named);
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int e = errno;
            if (::lstat(path.constData(), &named) == 0 && !usable(named))
                return refuseKind(named);
            return refuse(e, QStringLiteral("cannot be opened: %1").arg(SysErrorMessage(e)));
        }
        struct stat held;
        if (::fstat(fd, &held) != 0) {
            const int e = errno;
            ::close(fd);
            return refuse(e, QStringLiteral("cannot be opened: %1").arg(SysErrorMessage(e)));
        }
        if (!usable(held)) {
            ::close(fd);
            return refuseKind(held);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) {
                FBusy = true;
                return false;
            }
            return refuse(e, QStringLiteral("cannot be locked: %1").arg(SysErrorMessage(e)));
        }
        if (::lstat(path.constData(), &named) == 0 && SameFile(held, named)) {
            FFd = fd;
            return true;
        }
        ::close(fd);
    }
    FBusy = true;
    return false;
}

void TFileWriteLock::Release()
{
    if (FFd < 0)
        return;
    struct stat held, named;
    const QByteArray path = Enc(FLockFile);
    if (::fstat(FFd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && SameFile(held, named))
        ::unlink(path.constData());
    ::close(FFd);
    FFd = -1;
}

QString TFileWriteLock::ErrorText() const
{
    if (FBusy)
        return FileBusyText(FFile);
    return FErrorText;
}

// ---------------------------------------------------------------- safe output

TSafeOutput::TSafeOutput(const QString& AFinalName, const QStringList& ACompanions, TOutputLock ALock)
    : FFinalName(AFinalName), FCompanions(ACompanions), FLockMode(ALock)
{
    const QFileInfo fi(AFinalName);
    FFolder = fi.absolutePath();
    FBaseName = fi.fileName();
}

TSafeOutput::~TSafeOutput()
{
    Discard();
}

QString TSafeOutput::NameTooLongText() const
{
    // Names longer than the folder's file system takes fail with the
    // system's "File name too long", which says not whose name it is.
    long max = ::fpathconf(FDirFd, _PC_NAME_MAX);
    if (max <= 0)
        max = NAME_MAX;
    const qsizetype own = Enc(FBaseName).size();
    if (own > max)
        return QStringLiteral("Its name is %1 bytes long; the file system of its folder takes names of %2 bytes at "
                              "most.")
            .arg(own)
            .arg(max);
    // the names of the files written beside it: the temporary file (or
    // its private folder) and the lock file
    // (named by what they add to the name: the name itself is in the
    // message's first line, and may be long)
    const QString tempEnd = QLatin1Char('.') + QString(RandomChars, QLatin1Char('X')) + TempSuffix();
    const QString lockEnd =
        QFileInfo(TFileWriteLock::LockFileName(FFinalName)).fileName().mid(FBaseName.size());
    QStringList names;
    qsizetype longest = 0;
    for (const auto& [end, what] : {std::pair{tempEnd, "its temporary file"}, std::pair{lockEnd, "its lock file"}}) {
        if (end == lockEnd && FLockMode != TOutputLock::olWriterLock)
            continue;
        const qsizetype bytes = own + Enc(end).size();
        if (bytes <= max)
            continue;
        names << QStringLiteral("%1 (its own name and \"%2\", %3 bytes)").arg(QString::fromLatin1(what), end).arg(bytes);
        longest = std::max(longest, bytes);
    }
    if (names.isEmpty())
        return {};
    return (names.size() == 1 ? QStringLiteral("The name of %1 is too long").arg(names[0])
                              : QStringLiteral("The names of %1 and of %2 are too long").arg(names[0], names[1])) +
           QStringLiteral(": the file system of its folder takes names of %1 bytes at most. Shorten its name by %2 "
                          "bytes.")
               .arg(max)
               .arg(longest - max);
}

void TSafeOutput::Fail(int AErrorCode, const QString& AText)
{
    FErrorCode = AErrorCode;
    FError = AText;
}

bool TSafeOutput::FinalExists() const
{
    struct stat st;
    return ::lstat(Enc(FFinalName).constData(), &st) == 0;
}

bool TSafeOutput::TempLeadsToHandle() const
{
    struct stat named, held;
    return FTempDirFd >= 0 && FFd >= 0 && !FTempFile.isEmpty() && ::fstat(FFd, &held) == 0 &&
           ::fstatat(FTempDirFd, FTempFile.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

void TSafeOutput::RemoveTemp()
{
    if (TempLeadsToHandle())
        ::unlinkat(FTempDirFd, FTempFile.constData(), 0);
    RemoveCompanions(FTempDirFd, FTempFile, FCompanions);
    if (FTempDirFd >= 0 && FTempDirFd != FDirFd) {
        // the private folder, once empty, and only while it is still ours
        struct stat held, named;
        if (::fstat(FTempDirFd, &held) == 0 &&
            ::fstatat(FDirFd, Enc(FTempBase).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
            ::unlinkat(FDirFd, Enc(FTempBase).constData(), AT_REMOVEDIR);
    }
}

void TSafeOutput::WriteRecord(const struct stat& AFile)
{
    const QString folder = RecordFolder();
    if (folder.isEmpty())
        return;   // nowhere to note it: the file is only not cleaned up after a crash
    struct stat dir;
    if (::fstat(FDirFd, &dir) != 0)
        return;
    TOutputRecord r;
    r.FolderDev = dir.st_dev;
    r.FolderIno = dir.st_ino;
    r.FileDev = AFile.st_dev;
    r.FileIno = AFile.st_ino;
    r.Folder = Enc(FFolder);
    r.Name = Enc(FTempBase);
    if (FTempDirFd != FDirFd)
        r.Inner = FTempFile;
    for (const QString& c : FCompanions)
        r.Companions << Enc(c);
    const QByteArray text = RecordText(r);
    // Written under a name of its own and renamed into place with its lock
    // held: a clean-up never sees a record that is incomplete or unheld.
    // Another program's clean-up may take the half-made record, between
    // its creation and its lock, for one whose writer died, and remove it:
    // it is made again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QByteArray path = Enc(folder) + '/' + RecordName(AFile);
        const QByteArray part = path + ".new";
        const int fd = ::open(part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return;
        if (const TOutputRecordHook hook = gRecordHook.load())
            hook(TRecordMoment::rmHalfMade, part.constData());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || WriteToHandle(fd, text.constData(), text.size()) != text.size() ||
            ::rename(part.constData(), path.constData()) != 0) {
            struct stat held, named;
            const bool ours = ::fstat(fd, &held) == 0 && ::lstat(part.constData(), &named) == 0 && SameFile(held, named);
            if (ours)
                ::unlink(part.constData());
            ::close(fd);
            continue;
        }
        FRecordFd = fd;
        FRecordPath = path;
        return;
    }
}

TOutputRecordHook SetOutputRecordHook(TOutputRecordHook AHook)
{
    return gRecordHook.exchange(AHook);
}

void TSafeOutput::DropRecord()
{
    if (FRecordFd < 0)
        return;
    struct stat held, named;
    if (::fstat(FRecordFd, &held) == 0 && ::lstat(FRecordPath.constData(), &named) == 0 && SameFile(held, named))
        ::unlink(FRecordPath.constData());
    ::close(FRecordFd);
    FRecordFd = -1;
    FRecordPath.clear();
}

void TSafeOutput::RemoveStrays()
{
    const QString folder = RecordFolder();
    struct stat here;
    if (folder.isEmpty() || ::fstat(FDirFd, &here) != 0)
        return;
    const int recDir = ::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (recDir < 0)
        return;
    const int listFd = ::dup(recDir);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(recDir);
        return;
    }
    QList<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n.endsWith(".rec") || n.endsWith(".rec.new"))
            names << n;
    }
    ::closedir(d);
    for (const QByteArray& n : names) {
        const int fd = ::openat(recDir, n.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        // A live writer holds its record (this process's too: the lock
        // belongs to the writer's own descriptor).
        const bool usable = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                            held.st_size <= 65536 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                            ::fstatat(recDir, n.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                            SameFile(held, named);
        if (!usable) {
            ::close(fd);
            continue;
        }
        bool drop = n.endsWith(".new");   // its writer died while making it
        TOutputRecord r;
        QByteArray text(qsizetype(held.st_size), '\0');
        if (!drop && ReadAll(fd, text) && ParseRecord(text, r)) {
            if (r.FolderDev == here.st_dev && r.FolderIno == here.st_ino) {
                // A dead writer's file of this folder.
                QStringList companions;
                for (const QByteArray& c : r.Companions)
                    companions << QFile::decodeName(c);
                if (r.Inner.isEmpty()) {
                    if (IsRecordedFile(FDirFd, r.Name, r.FileDev, r.FileIno)) {
                        ::unlinkat(FDirFd, r.Name.constData(), 0);
                        RemoveCompanions(FDirFd, r.Name, companions);
                    }
                } else if (const int sub = ::openat(FDirFd, r.Name.constData(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                           sub >= 0) {
                    // its private folder: the file and companions inside, then the folder
                    struct stat st;
                    if (::fstat(sub, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                        st.st_dev == r.FileDev && st.st_ino == r.FileIno) {
                        if (IsOwnRegularFile(sub, r.Inner))
                            ::unlinkat(sub, r.Inner.constData(), 0);
                        RemoveCompanions(sub, r.Inner, companions);
                        ::unlinkat(FDirFd, r.Name.constData(), AT_REMOVEDIR);
                    }
                    ::close(sub);
                }
                if (const TOutputRecordHook hook = gRecordHook.load())
                    hook(TRecordMoment::rmFileRemoved, QByteArray(Enc(folder) + '/' + n).constData());
                drop = true;
            } else {
                // Another folder's: kept for its next output, unless its
                // file is gone.
                struct stat st;
                const QByteArray path = r.Folder + '/' + r.Name;
                drop = ::lstat(path.constData(), &st) != 0 || st.st_dev != r.FileDev || st.st_ino != r.FileIno;
            }
        } else {
            drop = true;   // not a record of ours to follow
        }
        if (drop)
            ::unlinkat(recDir, n.constData(), 0);
        ::close(fd);
    }
    ::close(recDir);
}

bool TSafeOutput::Begin()
{
    Discard();
    FError.clear();
    FErrorCode = 0;
    FTargetExists = false;
    FLockFailed = false;
    FDirFd = ::open(Enc(FFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FDirFd < 0) {
        Fail(errno, SysErrorMessage(errno));
        return false;
    }
    if (const QString why = NameTooLongText(); !why.isEmpty()) {
        Fail(ENAMETOOLONG, why);
        Discard();
        return false;
    }
    if (FLockMode == TOutputLock::olWriterLock && !FLock.Acquire(FFinalName)) {
        FLockFailed = FLock.Busy() || FLock.Refused();
        Fail(FLock.Busy() ? EBUSY : FLock.ErrorCode(), FLock.ErrorText());
        Discard();
        return false;
    }
    // Only a file (or a link, replaced itself) is replaced, never a folder
    // or a device.
    struct stat old;
    if (::fstatat(FDirFd, Enc(FBaseName).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(old.st_mode) &&
        !S_ISLNK(old.st_mode)) {
        const int e = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        Fail(e, SysErrorMessage(e));
        Discard();
        return false;
    }
    FNewMode = NewFileMode();
    RemoveStrays();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = FBaseName + QLatin1Char('.');
        for (int i = 0; i < RandomChars; ++i)
            name += QLatin1Char(RandomAlphabet[QRandomGenerator::system()->bounded(int(std::strlen(RandomAlphabet)))]);
        name += TempSuffix();
        // Private from its first instant: the mode is given by the call
        // that makes the file or folder (the final permissions come at
        // Commit).
        struct stat st {};
        if (FInFolder) {
            if (::mkdirat(FDirFd, Enc(name).constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                Fail(errno, SysErrorMessage(errno));
                Discard();
                return false;
            }
            FTempBase = name;
            FTempDirFd = ::openat(FDirFd, Enc(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (FTempDirFd < 0 || ::fstat(FTempDirFd, &st) != 0 || st.st_uid != ::geteuid() ||
                (st.st_mode & 077) != 0) {
                Fail(errno ? errno : EPERM, SysErrorMessage(errno ? errno : EPERM));
                Discard();
                return false;
            }
            FTempFile = Enc(FBaseName);
            FTempName = FFolder + QLatin1Char('/') + name + QLatin1Char('/') + FBaseName;
        } else {
            FTempDirFd = FDirFd;
            FTempFile = Enc(name);
            FTempName = FFolder + QLatin1Char('/') + name;
        }
        const int fd =
            ::openat(FTempDirFd, FTempFile.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST && !FInFolder) {
            FTempDirFd = -1;
            FTempFile.clear();
            FTempName.clear();
            continue;
        }
        if (fd < 0) {
            Fail(errno, SysErrorMessage(errno));
            Discard();
            return false;
        }
        FFd = fd;
        FTempBase = name;
        struct stat file;
        if (::fstat(fd, &file) != 0) {
            Fail(errno, SysErrorMessage(errno));
            Discard();
            return false;
        }
        WriteRecord(FInFolder ? st : file);
        return true;
    }
    Fail(EEXIST, SysErrorMessage(EEXIST));
    Discard();
    return false;
}

bool TSafeOutput::Commit(bool AReplace)
{
    FTargetExists = false;
    if (FFd < 0) {
        if (FError.isEmpty())
            Fail(ENOENT, SysErrorMessage(ENOENT));
        return false;
    }
    FError.clear();
    FErrorCode = 0;
    const QByteArray temp = FTempFile;
    const QByteArray final = Enc(FBaseName);
    const auto failed = [this](int e, const QString& text) {
        Fail(e, text);
        Discard();
        return false;
    };
    if (::fsync(FFd) != 0)
        return failed(errno, SysErrorMessage(errno));
    // The permissions come last: a write-protected file is replaced by one
    // that was writable while it was written.
    struct stat old;
    // Only a file of this user hands its permissions on: another user's
    // file at the name (world-writable, say) gives the new-file default.
    const bool replacesOwnFile = ::fstatat(FDirFd, final.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISREG(old.st_mode) && old.st_uid == ::geteuid();
    // The group of the replaced file is kept where this user may give it
    // (root any group, another user a group of his own). Where it may not,
    // a file whose group has any access is left as it is: the new one would
    // take that access from the group's members and give it to this user's
    // own group. The group is given before the permissions (a change of
    // group may drop bits that the permissions then set again).
    struct stat mine;
    if (replacesOwnFile && ::fstat(FFd, &mine) == 0 && mine.st_gid != old.st_gid &&
        ::fchown(FFd, uid_t(-1), old.st_gid) != 0 && (old.st_mode & 070) != 0) {
        const int e = errno;
        return failed(e, GroupNotKeptText(FFinalName, unsigned(old.st_gid)));
    }
    ::fchmod(FFd, replacesOwnFile ? old.st_mode & 0777 : FNewMode);
    if (!TempLeadsToHandle())
        return failed(ENOENT, QStringLiteral("The new file %1 was removed or replaced before it was complete.")
                                  .arg(FTempName));
    int rc;
    if (AReplace) {
        rc = ::renameat(FTempDirFd, temp.constData(), FDirFd, final.constData());
    } else {
        rc = ::renameat2(FTempDirFd, temp.constData(), FDirFd, final.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a new link fails on a
            // taken name just the same.
            rc = ::linkat(FTempDirFd, temp.constData(), FDirFd, final.constData(), 0);
            if (rc == 0)
                ::unlinkat(FTempDirFd, temp.constData(), 0);
        }
    }
    if (rc != 0) {
        const int e = errno;
        if (e == EEXIST && !AReplace) {
            ::fchmod(FFd, 0600);
            FTargetExists = true;
            Fail(e, FileExistsText(FFinalName));
            return false;
        }
        struct stat st;
        if ((e == EPERM || e == EACCES) && ::fstatat(FDirFd, final.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_uid != ::geteuid())
            return failed(e, QStringLiteral("%1 belongs to another user, and its folder lets only the owner "
                                            "replace it.")
                                 .arg(FFinalName));
        return failed(e, OutputErrorText(FFinalName, e));
    }
    ::fsync(FDirFd);
    ::close(FFd);
    FFd = -1;
    // The companions of the temporary name went with a clean close; any
    // left are stale (and a private folder goes with them).
    RemoveTemp();
    DropRecord();
    FTempName.clear();
    FTempBase.clear();
    Discard();
    return true;
}

void TSafeOutput::Discard()
{
    // Only the file this object made: a name that leads elsewhere now is
    // somebody else's (RemoveTemp checks).
    if (!FTempBase.isEmpty() && FDirFd >= 0)
        RemoveTemp();
    FTempName.clear();
    FTempBase.clear();
    FTempFile.clear();
    DropRecord();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (FTempDirFd >= 0 && FTempDirFd != FDirFd)
        ::close(FTempDirFd);
    FTempDirFd = -1;
    if (FDirFd >= 0) {
        ::close(FDirFd);
        FDirFd = -1;
    }
    FLock.Release();
}

// ---------------------------------------------------------------- copies

bool CopyFileToOutput(const QString& Source, const QString& Target, bool Replace, QString& Error, bool& Exists,
                      const std::function<bool()>& AStop)
{
    Error.clear();
    Exists = false;
    const int in = ::open(Enc(Source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        Error = SysErrorMessage(errno);
        return false;
    }
    TSafeOutput out(Target);
    bool ok = out.Begin();
    if (!ok)
        Error = out.ErrorText();
    static constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    bool stopped = false;
    while (ok) {
        if (AStop && AStop()) {
            stopped = true;
            break;
        }
        const ssize_t n = ::read(in, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || WriteToHandle(out.Handle(), buffer.get(), n) != n) {
            Error = SysErrorMessage(errno);
            ok = false;
        }
    }
    ::close(in);
    if (!ok || stopped)
        return false;  // the new file is discarded with out
    if (AStop) {
        // the long part of the commit's flush is done here, where a stop
        // can still discard the file
        ::fdatasync(out.Handle());
        if (AStop())
            return false;
    }
    if (!out.Commit(Replace)) {
        Exists = out.TargetExists();
        Error = out.ErrorText();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- inputs

QString NotRegularFileText(unsigned AMode)
{
    const mode_t m = mode_t(AMode);
    if (S_ISREG(m))
        return QString();
    if (S_ISDIR(m))
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (S_ISFIFO(m))
        return QStringLiteral("It is a named pipe, not a regular file.");
    if (S_ISCHR(m) || S_ISBLK(m))
        return QStringLiteral("It is a device, not a regular file.");
    if (S_ISSOCK(m))
        return QStringLiteral("It is a socket, not a regular file.");
    return QStringLiteral("It is not a regular file.");
}

int OpenRegularFile(const QString& AName, bool AReadWrite, int* AErrorCode, QString* AErrorText)
{
    auto fail = [&](int ACode, const QString& AText) {
        if (AErrorCode)
            *AErrorCode = ACode;
        if (AErrorText)
            *AErrorText = AText;
        return -1;
    };
    if (AName.isEmpty())
        return fail(ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Non-blocking, so that a named pipe without a writer cannot hold the
    // open for ever; for writing never through a link at the name.
    const int fd =
        ::open(Enc(AName).constData(), (AReadWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return fail(e, QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e, QString::fromLocal8Bit(std::strerror(e)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, NotRegularFileText(st.st_mode));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (AErrorCode)
        *AErrorCode = 0;
    return fd;
}

bool OpenRegularFile(QFile& AFile, const QString& AName, bool AUnbuffered, QString* AErrorText)
{
    const int fd = OpenRegularFile(AName, false, nullptr, AErrorText);
    if (fd < 0)
        return false;
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (AUnbuffered)
        mode |= QIODevice::Unbuffered;
    if (!AFile.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (AErrorText)
            *AErrorText = AFile.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

QString SaveFailureReason(const QString& FileName, int ErrorCode, const QString& Text)
{
    // The path as it is now: a folder chosen in a dialog may have gone
    // since, or a file may have taken its name.
    const QString path = QFileInfo(FileName).absoluteFilePath();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += QLatin1Char('/') + parts[i];
        struct stat st;
        if (::stat(Enc(folder).constData(), &st) != 0) {
            if (errno == ENOENT)
                return QStringLiteral("The folder %1 does not exist.").arg(folder);
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is a file, not a folder.").arg(folder);
    }
    struct stat st;
    if (!parts.isEmpty() && ::stat(Enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is a folder.").arg(path);
    if (!Text.isEmpty())
        return Text;
    return ErrorCode != 0 ? SysErrorMessage(ErrorCode) : QString();
}
