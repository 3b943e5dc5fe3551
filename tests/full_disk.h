#pragma once
// A full disk for the tests of writers: a folder on a small file system of
// its own (a tmpfs) that is filled up, so that writing into it fails with
// "No space left on device" as on a full disk. The file system is mounted
// in a mount namespace of the test program's own, which main() enters
// before any thread starts (EnterOwnMountNamespace); it goes with the
// program. Where the system allows neither (no root, no namespaces), a
// test says why and skips its full-disk cases.
#include <sched.h>
#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace fulldisk {

// Whether the program is in a mount namespace of its own, and why not.
inline bool& InOwnNamespace()
{
    static bool in = false;
    return in;
}
inline std::string& NamespaceRefusal()
{
    static std::string why = "main() did not enter a mount namespace of its own";
    return why;
}

// In main(), before any thread starts: a mount namespace of the program's
// own, its mounts seen by nobody else (none of the system's are changed).
inline void EnterOwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        NamespaceRefusal() = "no mount namespace of its own (needs root and a system that allows unshare -m)";
        return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        NamespaceRefusal() = "the mounts of its own namespace cannot be made private";
        return;
    }
    InOwnNamespace() = true;
}

// A folder on a tmpfs of 64 KiB, made full by a filler file but for
// FreeBytes (whole pages of 4 KiB): a large write there is taken in part,
// and the write after it fails, as on a disk that fills while it is
// written.
class TFullFolder {
public:
    explicit TFullFolder(int64_t FreeBytes = 4096)
    {
        if (!InOwnNamespace()) {
            FWhy = NamespaceRefusal();
            return;
        }
        if (!FMountPoint.isValid()) {
            FWhy = "no temporary folder";
            return;
        }
        const QByteArray at = QFile::encodeName(FMountPoint.path());
        if (::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            FWhy = "no tmpfs can be mounted here";
            return;
        }
        FMounted = true;
        QFile filler(FMountPoint.filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            FWhy = "the filler cannot be made";
            return;
        }
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        if (!filler.resize(std::max<int64_t>(0, filler.size() - FreeBytes))) {
            FWhy = "the filler cannot be made smaller";
            return;
        }
        FReady = true;
    }
    ~TFullFolder()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FMountPoint.path()).constData(), MNT_DETACH);
    }
    TFullFolder(const TFullFolder&) = delete;
    TFullFolder& operator=(const TFullFolder&) = delete;

    bool Ready() const { return FReady; }
    // Why there is no full folder (empty when there is).
    const std::string& Why() const { return FWhy; }
    QString Path() const { return FMountPoint.path(); }
    QString FilePath(const QString& Name) const { return FMountPoint.filePath(Name); }

private:
    QTemporaryDir FMountPoint;
    bool FMounted = false;
    bool FReady = false;
    std::string FWhy;
};

}  // namespace fulldisk
