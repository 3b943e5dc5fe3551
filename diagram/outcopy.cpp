/*
 * Copies a finished file into its output through TSafeOutput, so that the target takes the new
 * content at Commit. The source is read in blocks of 64 KiB, and each block passes through
 * WriteAll to the output's descriptor. A failed open, read or write returns before Commit, with
 * the reason in Error.
 */
#include "diagram/outcopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <memory>

#include "base/safefile.h"
#include "base/streams.h"

namespace {

bool WriteAll(int fd, const char* p, ssize_t n)
{
    // write may take fewer bytes than offered, so p and n advance by w until nothing is left.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A count of zero sets no errno, hence EIO for the caller's SysErrorMessage.
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

bool CopyFileToOutput(const QString& Source, const QString& Target, bool Replace, QString& Error, bool& Exists)
{
    Error.clear();
    Exists = false;
    const int in = ::open(QFile::encodeName(Source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
        if (n < 0 || !WriteAll(out.Handle(), buffer.get(), n)) {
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
