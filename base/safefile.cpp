#include "base/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>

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

void SyncFolderOf(const QString& AFile)
{
    const int fd = ::open(Enc(QFileInfo(AFile).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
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

int OpenOutputFile(const QString& Path, int Flags, unsigned Mode)
{
    return ::open(Enc(Path).constData(), Flags | O_NOFOLLOW | O_CLOEXEC, Mode);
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
    FError = 0;
    FFile = AFile;
    FLockFile = LockFileName(AFile);
    const QByteArray path = Enc(FLockFile);
    // The holder removes the lock file when it lets go: a file opened just
    // before that is no lock any more, so the lock counts only when the
    // name still leads to the locked file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            FError = errno;
            return false;
        }
        struct stat held, named;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            FError = EINVAL;
            ::close(fd);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK)
                FBusy = true;
            else
                FError = e;
            return false;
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
    if (FError == ELOOP)
        return LinkOutputText(FLockFile);
    return FError ? SysErrorMessage(FError) : QString();
}

// ---------------------------------------------------------------- safe output

TSafeOutput::TSafeOutput(const QString& AFinalName, const QStringList& ACompanions)
    : FFinalName(AFinalName), FCompanions(ACompanions)
{
}

TSafeOutput::~TSafeOutput()
{
    Discard();
}

void TSafeOutput::RemoveWithCompanions(const QString& AName) const
{
    ::unlink(Enc(AName).constData());
    for (const QString& c : FCompanions)
        ::unlink(Enc(AName + c).constData());
}

void TSafeOutput::RemoveStrays()
{
    const QFileInfo fi(FFinalName);
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString folder = fi.absolutePath();
    const int partLen = 1 + RandomChars + int(TempSuffix().size());
    DIR* d = ::opendir(Enc(folder).constData());
    if (!d)
        return;
    QStringList strays;
    while (dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n.size() <= partLen || !n.endsWith(TempSuffix()) || n[n.size() - partLen] != QLatin1Char('.'))
            continue;
        const QString base = n.left(n.size() - partLen);
        if (!suffix.isEmpty() && !base.endsWith(suffix))
            continue;
        strays << n;
    }
    ::closedir(d);
    const QString own = CanonicalFolderPath(FFinalName);
    for (const QString& n : strays) {
        const QString path = folder + QLatin1Char('/') + n;
        struct stat st;
        if (::lstat(Enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QString final = folder + QLatin1Char('/') + n.left(n.size() - partLen);
        // Only a temporary file whose writer is gone: its final name's lock
        // is free (or is ours).
        if (CanonicalFolderPath(final) == own) {
            RemoveWithCompanions(path);
            continue;
        }
        TFileWriteLock other;
        if (other.Acquire(final))
            RemoveWithCompanions(path);
    }
}

bool TSafeOutput::Begin()
{
    Discard();
    FError.clear();
    FIsLink = IsSymbolicLink(FFinalName);
    if (FIsLink) {
        FError = LinkOutputText(FFinalName);
        return false;
    }
    if (!FLock.Acquire(FFinalName)) {
        FError = FLock.ErrorText();
        return false;
    }
    struct stat old;
    FFinalExisted = ::lstat(Enc(FFinalName).constData(), &old) == 0;
    if (FFinalExisted && !S_ISREG(old.st_mode)) {
        // Only a file is replaced, never a folder or a device.
        FError = SysErrorMessage(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        FLock.Release();
        return false;
    }
    RemoveStrays();
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < RandomChars; ++i)
            random += QLatin1Char(chars[QRandomGenerator::system()->bounded(int(sizeof(chars) - 1))]);
        const QString name = FFinalName + QLatin1Char('.') + random + TempSuffix();
        const int fd = OpenOutputFile(name, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            FError = SysErrorMessage(errno);
            FLock.Release();
            return false;
        }
        // A replacement keeps the permissions of the file it replaces.
        if (FFinalExisted)
            ::fchmod(fd, old.st_mode & 07777);
        ::close(fd);
        FTempName = name;
        return true;
    }
    FError = SysErrorMessage(EEXIST);
    FLock.Release();
    return false;
}

bool TSafeOutput::Commit()
{
    if (FTempName.isEmpty()) {
        if (FError.isEmpty())
            FError = SysErrorMessage(ENOENT);
        return false;
    }
    const QByteArray temp = Enc(FTempName);
    const QByteArray final = Enc(FFinalName);
    int e = 0;
    const int fd = ::open(temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        e = errno;
    if (fd >= 0)
        ::close(fd);
    if (e == 0) {
        int rc;
        if (FFinalExisted) {
            rc = ::rename(temp.constData(), final.constData());
        } else {
            // A name that was free must not take another's new file.
            rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                rc = ::link(temp.constData(), final.constData());
                if (rc == 0)
                    ::unlink(temp.constData());
            }
        }
        if (rc != 0)
            e = errno;
    }
    if (e != 0) {
        FError = SysErrorMessage(e);
        Discard();
        return false;
    }
    SyncFolderOf(FFinalName);
    FTempName.clear();
    // The companions of the temporary name went with a clean close; any
    // left are stale.
    for (const QString& c : FCompanions)
        ::unlink((temp + Enc(c)).constData());
    FLock.Release();
    return true;
}

void TSafeOutput::Discard()
{
    if (!FTempName.isEmpty()) {
        RemoveWithCompanions(FTempName);
        FTempName.clear();
    }
    FLock.Release();
}
