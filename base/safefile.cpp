#include "base/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// The kind of a file name: the text from its last dot on, or empty.
QString KindOf(const QString& AName)
{
    const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? AName.mid(dot) : QString();
}

// A regular file of this user under the name, relative to a folder.
bool IsOwnRegularFile(int ADirFd, const QByteArray& AName)
{
    struct stat st;
    return ::fstatat(ADirFd, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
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

bool TFileWriteLock::IsHeld(const QString& LockFile)
{
    const int fd = ::open(Enc(LockFile).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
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

bool TSafeOutput::IsTempName(const QString& AName, const QString& AKindSuffix)
{
    const qsizetype tail = 1 + RandomChars + TempSuffix().size();
    if (AName.size() <= tail || !AName.endsWith(TempSuffix()))
        return false;
    const qsizetype start = AName.size() - tail;
    if (AName[start] != QLatin1Char('.'))
        return false;
    for (qsizetype i = start + 1; i <= start + RandomChars; ++i) {
        const QChar c = AName[i];
        if (c.unicode() > 127 || !std::strchr(RandomAlphabet, char(c.unicode())) || c.unicode() == 0)
            return false;
    }
    const QString final = AName.left(start);
    return KindOf(final) == AKindSuffix && final.size() > AKindSuffix.size();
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

QString TSafeOutput::DescriptorPath() const
{
    return FFd >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(FFd) : QString();
}

bool TSafeOutput::NameLeadsToHandle(const QString& AName) const
{
    struct stat named, held;
    return FDirFd >= 0 && FFd >= 0 && ::fstat(FFd, &held) == 0 &&
           ::fstatat(FDirFd, Enc(AName).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

void TSafeOutput::RemoveWithCompanions(const QString& AName) const
{
    const QByteArray name = Enc(AName);
    ::unlinkat(FDirFd, name.constData(), 0);
    for (const QString& c : FCompanions) {
        const QByteArray companion = name + Enc(c);
        if (IsOwnRegularFile(FDirFd, companion))
            ::unlinkat(FDirFd, companion.constData(), 0);
    }
}

void TSafeOutput::RemoveStrays()
{
    const QString kind = KindOf(FBaseName);
    const int listFd = ::dup(FDirFd);
    if (listFd < 0)
        return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    QStringList strays;
    while (dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (IsTempName(n, kind))
            strays << n;
    }
    ::closedir(d);
    for (const QString& n : strays) {
        const QByteArray name = Enc(n);
        // Only a regular file of ours that still has the permissions it was
        // made with, and that no live writer holds: a writer keeps a lock on
        // its temporary file from the moment it makes it, and a database
        // writer working on it holds the temporary name's writer lock.
        // (The writer lock is looked at before the file is opened: closing a
        // descriptor of a database would drop the locks SQLite holds on it
        // in this process.)
        struct stat held, named;
        if (TFileWriteLock::IsHeld(FFolder + QLatin1Char('/') + n + QStringLiteral("-lock")) ||
            ::fstatat(FDirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid() || (named.st_mode & 07777) != 0600)
            continue;
        const int fd = ::openat(FDirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::fstat(fd, &held) == 0 && SameFile(held, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(FDirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
            RemoveWithCompanions(n);
        ::close(fd);
    }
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
    RemoveStrays();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = FBaseName + QLatin1Char('.');
        for (int i = 0; i < RandomChars; ++i)
            name += QLatin1Char(RandomAlphabet[QRandomGenerator::system()->bounded(int(std::strlen(RandomAlphabet)))]);
        name += TempSuffix();
        const int fd =
            ::openat(FDirFd, Enc(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            Fail(errno, SysErrorMessage(errno));
            Discard();
            return false;
        }
        // The writer's mark: a lock held as long as the descriptor is open.
        // A clean-up that holds it right now removes this file; then the
        // name no longer leads here and another name is taken.
        FFd = fd;
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !NameLeadsToHandle(name) || ::fstat(fd, &st) != 0) {
            ::close(fd);
            FFd = -1;
            continue;
        }
        // The new-file permissions (the umask applied) are given at Commit;
        // until then the file is the writer's alone.
        FNewMode = st.st_mode & 0777;
        ::fchmod(fd, 0600);
        FTempBase = name;
        FTempName = FFolder + QLatin1Char('/') + name;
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
    const QByteArray temp = Enc(FTempBase);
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
    const bool replacesFile = ::fstatat(FDirFd, final.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(old.st_mode);
    ::fchmod(FFd, replacesFile ? old.st_mode & 0777 : FNewMode);
    if (!NameLeadsToHandle(FTempBase))
        return failed(ENOENT, QStringLiteral("The new file %1 was removed or replaced before it was complete.")
                                  .arg(FTempName));
    int rc;
    if (AReplace) {
        rc = ::renameat(FDirFd, temp.constData(), FDirFd, final.constData());
    } else {
        rc = ::renameat2(FDirFd, temp.constData(), FDirFd, final.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a new link fails on a
            // taken name just the same.
            rc = ::linkat(FDirFd, temp.constData(), FDirFd, final.constData(), 0);
            if (rc == 0)
                ::unlinkat(FDirFd, temp.constData(), 0);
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
    // left are stale.
    for (const QString& c : FCompanions) {
        const QByteArray companion = temp + Enc(c);
        if (IsOwnRegularFile(FDirFd, companion))
            ::unlinkat(FDirFd, companion.constData(), 0);
    }
    FTempName.clear();
    FTempBase.clear();
    Discard();
    return true;
}

void TSafeOutput::Discard()
{
    if (!FTempBase.isEmpty() && FDirFd >= 0) {
        // Only the file this object made: a name that leads elsewhere now
        // is somebody else's.
        if (NameLeadsToHandle(FTempBase))
            RemoveWithCompanions(FTempBase);
    }
    FTempName.clear();
    FTempBase.clear();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (FDirFd >= 0) {
        ::close(FDirFd);
        FDirFd = -1;
    }
    FLock.Release();
}

// ---------------------------------------------------------------- copies

bool CopyFileToOutput(const QString& Source, const QString& Target, bool Replace, QString& Error, bool& Exists)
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
    while (ok) {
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
    if (!ok)
        return false;  // the new file is discarded with out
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
    // open for ever.
    const int fd = ::open(Enc(AName).constData(), (AReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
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
