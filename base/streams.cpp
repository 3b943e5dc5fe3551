/*
 * Moves bytes through one stream interface, over a heap block that grows or over a file
 * descriptor. Read and Write report a shortfall by their count, and the buffer helpers of the base
 * class turn it into an exception. A file being created is written to a temporary file held by a
 * TSafeOutput and reaches its final name only in Commit. Callers who need to know whether that
 * worked must call Commit themselves, since the destructor swallows the error.
 */
#include "base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "base/safefile.h"

QString SysErrorMessage(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

int64_t TStream::GetSize()
{
    // Measures by seeking to the end and back, so the stream must be seekable; on a pipe the
    // handle stream's Seek throws.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError(QStringLiteral("Stream size cannot be changed"));
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count < 0)
        throw EReadError(QStringLiteral("Stream read error"));
    // A shortfall throws after the bytes that did arrive are in the buffer and the position has
    // moved.
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count < 0)
        throw EWriteError(QStringLiteral("Stream write error"));
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position. 150000 bytes go as blocks of 65536, 65536 and 18928. If the source ends
    // early, the blocks already written stay in this stream.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    const int64_t total = count;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 65536)));
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return total;
}

// --- memory streams -------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    // Seek does not check its result, so the position can lie past the end: position 12 with size
    // 10 gives -2 here and reads nothing.
    const int64_t n = std::min(count, FSize - FPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream)
{
    if (FSize > 0)
        stream.WriteBuffer(FMemory, FSize);
}

bool TCustomMemoryStream::SaveToFile(const QString& fileName)
{
    try {
        TFileStream file(fileName, TFileStream::TMode::fmCreate);
        SaveToStream(file);
        // Called here rather than left to the destructor, which would hide a failed rename.
        file.Commit();
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

void TMemoryStream::SetCapacity(int64_t newCapacity)
{
    if (newCapacity < 0)
        newCapacity = 0;
    if (newCapacity == FCapacity)
        return;
    if (newCapacity == 0) {
        std::free(FMemory);
        SetPointer(nullptr, 0);
        FCapacity = 0;
        return;
    }
    // The result goes into a local first, because a failed realloc leaves the old block valid and
    // still owned by FMemory.
    void* p = std::realloc(FMemory, static_cast<size_t>(newCapacity));
    if (!p)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    FCapacity = newCapacity;
    SetPointer(static_cast<uint8_t*>(p), std::min(FSize, newCapacity));
}

void TMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Stream size cannot be negative"));
    const int64_t oldPos = FPosition;
    // Rounds up to a multiple of 8 KiB: 8193 gives 16384. A smaller size keeps the block, and only
    // SetCapacity gives memory back.
    if (newSize > FCapacity)
        SetCapacity((newSize + 0x1FFF) & ~int64_t(0x1FFF));
    // Clears new memory from realloc as well as old bytes left behind by an earlier shrink.
    if (newSize > FSize)
        std::memset(FMemory + FSize, 0, static_cast<size_t>(newSize - FSize));
    FSize = newSize;
    if (oldPos > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear()
{
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    const int64_t end = FPosition + count;
    if (end > FSize) {
        if (end > FCapacity) {
            // grow by a quarter at least, in 8 KiB steps
            int64_t cap = std::max(end, FCapacity + FCapacity / 4);
            // With capacity 40960, a write ending at 41000 asks for 51200 and gets 57344, so many
            // small appends cause few reallocations.
            SetCapacity((cap + 0x1FFF) & ~int64_t(0x1FFF));
        }
        // A write after a seek past the end leaves a gap, which must read as zeros.
        if (FPosition > FSize)
            std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
        FSize = end;
    }
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    stream.SetPosition(0);
    const int64_t count = stream.GetSize();
    // The old content is given up before the read, so a failed read does not bring it back.
    SetSize(count);
    if (count > 0)
        stream.ReadBuffer(FMemory, count);
    FPosition = 0;
}

bool TMemoryStream::LoadFromFile(const QString& fileName)
{
    try {
        TFileStream file(fileName, TFileStream::TMode::fmOpenRead);
        LoadFromStream(file);
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

// --- handle streams -------------------------------------------------------

namespace {
thread_local int gWriteFault = 0;
}

void SetHandleStreamWriteFault(int n)
{
    // With 3, two writes on this thread pass, the third fails with EIO and the countdown is then
    // off. Direct calls of WriteToHandle are not counted.
    gWriteFault = n > 0 ? n : 0;
}

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // Loops because one read may return less than asked; end of file and an error both end it
        // with a short count.
        const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    if (gWriteFault > 0 && --gWriteFault == 0) {
        errno = EIO;
        return 0;
    }
    return WriteToHandle(FHandle, buffer, count);
}

int64_t WriteToHandle(int fd, const void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for callers that report the
            // reason.
            if (n == 0)
                errno = EIO;
            break;
        }
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw EStreamError(SysErrorMessage(errno));
    return r;
}

void THandleStream::SetSize(int64_t newSize)
{
    const int64_t pos = GetPosition();
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(SysErrorMessage(errno));
    // ftruncate leaves the offset alone; without this, a write after shrinking from position 100
    // to size 40 would leave a hole.
    SetPosition(std::min(pos, newSize));
}

TFileStream::TFileStream(const QString& fileName, TMode mode) : THandleStream(-1), FFileName(fileName)
{
    if (mode == TMode::fmCreate) {
        auto output = std::make_unique<TSafeOutput>(fileName);
        if (!output->Begin())
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, output->ErrorText()));
        // Borrowed: the TSafeOutput owns this descriptor and closes it, so the stream must not.
        FHandle = output->Handle();
        FOutput = std::move(output);
        // Exceptions already in flight now. The destructor compares against this, so a stream
        // created during unwinding can still commit.
        FUncaught = std::uncaught_exceptions();
        return;
    }
    // Only a regular file is taken (a named pipe is refused at once).
    QString why;
    const int fd = OpenRegularFile(fileName, false, nullptr, &why);
    if (fd < 0)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, why));
    FHandle = fd;
}

TFileStream::~TFileStream()
{
    if (FOutput) {
        // A writer stopped by an exception left an incomplete file.
        if (std::uncaught_exceptions() > FUncaught)
            FFailed = true;
        // Puts a complete file in place or discards a failed one; an exception leaving a
        // destructor would end the program.
        try {
            Commit();
        } catch (...) {
        }
        return;
    }
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    const int64_t done = THandleStream::Write(buffer, count);
    // Only the first failure is kept, and it bars the file from being committed even if later
    // writes succeed.
    if (done != count && FOutput && !FFailed) {
        FFailed = true;
        FFailError = errno ? errno : EIO;
    }
    return done;
}

void TFileStream::Commit()
{
    if (!FOutput)
        return;
    // Taking the output out first makes a second Commit, or the destructor after a throw, do
    // nothing. Whatever is not committed is discarded when this local goes.
    std::unique_ptr<TSafeOutput> output = std::move(FOutput);
    FHandle = -1;
    if (FFailed) {
        output->Discard();
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(FFileName, SysErrorMessage(FFailError ? FFailError : EIO)));
    }
    if (!output->Commit(true))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, output->ErrorText()));
}

void TFileStream::Abandon()
{
    if (!FOutput)
        return;
    // The file at the final name stays as it was, and the destructor then finds nothing to commit
    // or close.
    FOutput->Discard();
    FOutput.reset();
    FHandle = -1;
}
