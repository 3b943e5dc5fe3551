#include "base/vstreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/zlibex.h"

bool SetStreamSize(TStream& stream, int64_t size)
{
    try {
        const int64_t pos = stream.GetPosition();
        stream.SetSize(size);
        stream.SetPosition(pos);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

uint8_t* GetStreamMemory(TStream& stream, int64_t count)
{
    auto* mem = dynamic_cast<TCustomMemoryStream*>(&stream);
    if (!mem || count < 0)
        return nullptr;
    // Memory that must not change is never handed out for writing.
    if (auto* ro = dynamic_cast<TMemoryReadStream*>(mem); ro && ro->ReadOnly())
        return nullptr;
    try {
        const int64_t pos = mem->GetPosition();
        if (pos < 0)
            return nullptr;
        if (pos + count > mem->GetSize()) {
            if (!dynamic_cast<TMemoryStream*>(mem))
                return nullptr;   // a fixed buffer cannot grow
            if (!SetStreamSize(*mem, pos + count))
                return nullptr;
        }
        return mem->Memory() ? mem->Memory() + pos : nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
}

namespace {

int64_t CopyStreamDataTo(TStream& source, TStream& dest, int64_t count)
{
    if (count < 0)
        return 0;
    if (count == 0 && !dynamic_cast<TZDecompressionStreamEx*>(&source)) {
        try {
            const int64_t size = source.GetSize();
            source.SetPosition(0);
            count = size;
        } catch (const Exception&) {
            count = 0;   // size unknown: the chunked copy below runs until the end
        }
    }

    if (count > 0) {
        if (auto* mem = dynamic_cast<TCustomMemoryStream*>(&source)) {
            const int64_t pos = mem->GetPosition();
            const int64_t n = std::min(count, mem->GetSize() - pos);
            if (n <= 0 || pos < 0)
                return 0;
            dest.WriteBuffer(mem->Memory() + pos, n);
            mem->Seek(n, TSeekOrigin::soCurrent);
            return n;
        }
        // Straight into the memory of a growable memory stream only; a
        // stream over somebody else's buffer is written through its Write,
        // which knows whether that buffer may change.
        if (dynamic_cast<TMemoryStream*>(&dest)) {
            const int64_t destPos = dest.GetPosition();
            if (uint8_t* p = GetStreamMemory(dest, count)) {
                int64_t got = 0;
                while (got < count) {
                    const int64_t n = source.Read(p + got, count - got);
                    if (n <= 0)
                        break;
                    got += n;
                }
                dest.SetPosition(destPos + got);
                return got;
            }
        }
    }

    const int64_t bufSize = count > 0 ? std::min<int64_t>(count, 65536) : 65536;
    std::vector<uint8_t> buf(static_cast<size_t>(bufSize));
    int64_t total = 0;
    for (;;) {
        const int64_t want = count > 0 ? std::min(bufSize, count - total) : bufSize;
        if (want <= 0)
            break;
        const int64_t n = source.Read(buf.data(), want);
        if (n > 0) {
            dest.WriteBuffer(buf.data(), n);
            total += n;
        }
        if (n < want)
            break;
    }
    return total;
}

}  // namespace

int64_t CopyStreamData(TStream& source, TStream& dest, int64_t count)
{
    const int64_t copied = CopyStreamDataTo(source, dest, count);
    // A memory stream ends where the copy ended: nothing of an earlier,
    // longer content stays behind the copied bytes.
    if (dynamic_cast<TMemoryStream*>(&dest))
        SetStreamSize(dest, dest.GetPosition());
    return copied;
}

void DecompressStream(TStream& source, TStream& dest, const TStreamProgressEvent& onProgress, int64_t maxOutput)
{
    int64_t sourceSize = 0;
    try {
        sourceSize = source.GetSize();
    } catch (const Exception&) {
        sourceSize = -1;
    }
    if (sourceSize == 0)
        return;
    if (onProgress)
        onProgress(source, 0, 0, 0);
    try {
        TZDecompressionStreamEx::TInputHook hook;
        if (onProgress && sourceSize > 0)
            hook = [&onProgress, sourceSize](TStream& s) {
                int64_t pos = s.GetPosition();
                onProgress(s, 1, int(std::clamp<int64_t>(pos * 100 / sourceSize, 0, 100)), 0);
            };
        TZDecompressionStreamEx z(source, maxOutput, hook);
        CopyStreamData(z, dest, 0);
    } catch (...) {
        if (onProgress)
            onProgress(source, 2, 100, 0);
        throw;
    }
    if (onProgress)
        onProgress(source, 2, 100, 0);
}

int64_t TMemoryReadStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || FPosition < 0)
        return 0;
    if (FReadOnly)
        throw EWriteError(QStringLiteral("Stream write error"));
    if (FPosition + count > FSize)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}
