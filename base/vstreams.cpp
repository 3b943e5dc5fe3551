/*
 * Copies, compresses and decompresses between streams, and converts byte strings to and from
 * compressed and Base64 form. CopyStreamData is the common path for decompression and for reading
 * the rest of a stream; it takes shortcuts through memory where the stream types allow. The
 * byte-array functions wrap the stream functions, with a TMemoryReadStream over the input and a
 * TRawByteStringStream collecting the output. Some functions turn exceptions into false or an
 * empty result while others let them through, so the choice between them decides how a failure
 * shows.
 */
#include "base/vstreams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <cstring>
#include <vector>

#include "base/zlibex.h"

bool SetStreamSize(TStream& stream, int64_t size)
{
    try {
        // Resizing may move the position, as TRawByteStringStream::SetSize does when it shrinks,
        // so the old one is set again afterwards.
        const int64_t pos = stream.GetPosition();
        stream.SetSize(size);
        stream.SetPosition(pos);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Returns a pointer at the current position with room for count bytes, or null when direct access
// is not possible. The position does not advance; the caller moves it after filling. A later
// resize may move the memory, so the pointer must not be kept.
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
        // At position 10 of a 12-byte stream, a count of 8 needs size 18. The size grows at once,
        // before a byte is written, so a caller that fills less has to cut it back.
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

// A positive count copies at most that many bytes from the current position, 0 copies the whole
// source from its start, and a negative count copies nothing.
int64_t CopyStreamDataTo(TStream& source, TStream& dest, int64_t count)
{
    if (count < 0)
        return 0;
    // A decompressing source is not asked for its size or rewound; its count stays 0 and the
    // chunked loop reads it to the end.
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
            // Limited to what is left: position 30 of 80 with a count of 100 copies 50 bytes.
            const int64_t n = std::min(count, mem->GetSize() - pos);
            if (n <= 0 || pos < 0)
                return 0;
            dest.WriteBuffer(mem->Memory() + pos, n);
            // The bytes were taken through the pointer, so the source position has to be moved by
            // hand.
            mem->Seek(n, TSeekOrigin::soCurrent);
            return n;
        }
        // Straight into the memory of a growable memory stream only; a
        // stream over somebody else's buffer is written through its Write,
        // which knows whether that buffer may change.
        if (dynamic_cast<TMemoryStream*>(&dest)) {
            // Remembered for the final position, since filling the memory directly does not move
            // dest.
            const int64_t destPos = dest.GetPosition();
            if (uint8_t* p = GetStreamMemory(dest, count)) {
                int64_t got = 0;
                // Read may deliver less than asked for, so it is repeated until count is reached
                // or nothing more comes.
                while (got < count) {
                    const int64_t n = source.Read(p + got, count - got);
                    if (n <= 0)
                        break;
                    got += n;
                }
                // After a short source the stream is still sized for count; CopyStreamData cuts it
                // at this position.
                dest.SetPosition(destPos + got);
                return got;
            }
        }
    }

    const int64_t bufSize = count > 0 ? std::min<int64_t>(count, 65536) : 65536;
    std::vector<uint8_t> buf(static_cast<size_t>(bufSize));
    int64_t total = 0;
    for (;;) {
        // A count of 100000 is read as 65536 and then 34464 bytes, after which want is 0 and the
        // loop ends.
        const int64_t want = count > 0 ? std::min(bufSize, count - total) : bufSize;
        if (want <= 0)
            break;
        const int64_t n = source.Read(buf.data(), want);
        if (n > 0) {
            dest.WriteBuffer(buf.data(), n);
            total += n;
        }
        // A read shorter than asked for is taken as the end of the source.
        if (n < want)
            break;
    }
    return total;
}

}  // namespace

// Because of the cut at the end, copying into the middle of a memory stream drops whatever
// followed the copied bytes. Other kinds of stream keep their tail.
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
        // Unknown size: the data is still decompressed, but no percentages are reported in
        // between.
        sourceSize = -1;
    }
    // An empty source leaves dest untouched and makes no progress call, not even the first or
    // last.
    if (sourceSize == 0)
        return;
    if (onProgress)
        onProgress(source, 0, 0, 0);
    try {
        TZDecompressionStreamEx::TInputHook hook;
        // Progress is measured on the compressed input, because the output length is not known
        // beforehand: position 3000 of 12000 reports 25.
        if (onProgress && sourceSize > 0)
            hook = [&onProgress, sourceSize](TStream& s) {
                int64_t pos = s.GetPosition();
                onProgress(s, 1, int(std::clamp<int64_t>(pos * 100 / sourceSize, 0, 100)), 0);
            };
        TZDecompressionStreamEx z(source, maxOutput, hook);
        // Count 0 on a decompressing stream means copying until its end.
        CopyStreamData(z, dest, 0);
    } catch (...) {
        // The closing call is made on failure too, so a caller that opened a progress display at
        // the first call can close it; the exception then goes on.
        if (onProgress)
            onProgress(source, 2, 100, 0);
        throw;
    }
    if (onProgress)
        onProgress(source, 2, 100, 0);
}

// Writes inside the existing buffer only and never enlarges it. A block that does not fit is
// refused whole, before any byte is copied. An empty write returns 0 even on a read-only stream,
// since that test comes first.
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

// --- byte-string stream --------------------------------------------------------

TRawByteStringStream::TRawByteStringStream(const QByteArray& AString) : FDataString(AString)
{
    // The stream writes through a raw pointer, so its bytes must not be shared with the caller's
    // array.
    FDataString.detach();
    SetPointer(reinterpret_cast<uint8_t*>(FDataString.data()), FDataString.size());
}

// Changes the storage only and leaves FSize alone; both callers here use it just to grow. Running
// out of memory is reported as EStreamError, like a size over the limit.
void TRawByteStringStream::SetCapacity(int64_t newCapacity)
{
    if (newCapacity > std::numeric_limits<qsizetype>::max() / 2)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    try {
        FDataString.resize(qsizetype(newCapacity));
    } catch (const std::bad_alloc&) {
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    }
    // resize may have moved the bytes, so the pointer is fetched anew.
    FMemory = reinterpret_cast<uint8_t*>(FDataString.data());
}

void TRawByteStringStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Invalid stream size"));
    // Shrinking keeps the storage and lowers FSize only, so a later growth within it needs no
    // allocation. Bytes added by growing are not cleared.
    if (newSize > FDataString.size())
        SetCapacity(newSize);
    FSize = newSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

int64_t TRawByteStringStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || FPosition < 0)
        return 0;
    const int64_t end = FPosition + count;
    // Grows by at least half, so many small writes cause few reallocations: 10 bytes at the end of
    // a full 1000-byte storage raise it to 1500.
    if (end > FDataString.size())
        SetCapacity(std::max<int64_t>(end, FDataString.size() + FDataString.size() / 2));
    std::memcpy(FMemory + FPosition, buffer, size_t(count));
    FPosition = end;
    // Overwriting earlier bytes leaves the size as it was.
    if (end > FSize)
        FSize = end;
    return count;
}

QByteArray TRawByteStringStream::DataString() const
{
    // The storage is often longer than the content, so the spare bytes are cut off here.
    return FSize < FDataString.size() ? FDataString.left(qsizetype(FSize)) : FDataString;
}

// --- compression routines --------------------------------------------------------

namespace {

// Days since 1899-12-30 as UTC to seconds since 1970 (clamped to 32 bits).
uint32_t UnixSeconds(double days)
{
    // NaN and infinity are sorted out first, as NaN would pass through the clamp and has no valid
    // integer conversion.
    if (days == 0 || !std::isfinite(days))
        return 0;
    // 25569 is the day number of 1970-01-01, and adding 0.5 rounds to the nearest second: 25570.5
    // gives 129600. Earlier dates become 0.
    const double secs = std::floor((days - 25569.0) * 86400.0 + 0.5);
    return uint32_t(std::clamp(secs, 0.0, 4294967295.0));
}

} // namespace

void CompressStream(TStream& source, TStream& dest, TZCompressionLevel level, bool gzip, double time,
                    const QString& name, const TStreamProgressEvent& callback)
{
    // Compression starts at the current position, not at the beginning of the source.
    const int64_t start = source.GetPosition();
    const int64_t size = source.GetSize();
    // Nothing left to read writes nothing at all, not even a header. DecompressStream accepts an
    // empty source in turn, so empty data survives the round trip.
    if (size - start <= 0)
        return;
    if (callback)
        callback(source, 0, 0, 0);
    try {
        // Name and time go into the gzip form only; the other form ignores them.
        std::unique_ptr<TZCompressionStreamEx> z =
            gzip ? TZCompressionStreamEx::CreateGZ(dest, level, name, UnixSeconds(time))
                 : std::make_unique<TZCompressionStreamEx>(dest, level, zsDefault);
        std::vector<uint8_t> buf(65536);
        for (;;) {
            const int64_t n = source.Read(buf.data(), int64_t(buf.size()));
            if (n <= 0)
                break;
            z->WriteBuffer(buf.data(), n);
            // Measured against the full size, so a source that starts halfway begins its reports
            // above 50.
            if (callback)
                callback(source, 1, int(std::clamp<int64_t>(source.GetPosition() * 100 / size, 0, 100)), 0);
        }
        // The compressor is finished and destroyed before dest is cut at its position, so that the
        // last compressed bytes are counted. The cut removes older, longer content, and dest has
        // to support SetSize.
        z->Finish();
        z.reset();
        dest.SetSize(dest.GetPosition());
    } catch (...) {
        if (callback)
            callback(source, 2, 100, 0);
        throw;
    }
    if (callback)
        callback(source, 2, 100, 0);
}

QByteArray CompressBytes(const QByteArray& bytes, TZCompressionLevel level, bool gzip, double time,
                         const QString& name, const TStreamProgressEvent& callback)
{
    TMemoryReadStream src(bytes.constData(), bytes.size());
    TRawByteStringStream dst;
    CompressStream(src, dst, level, gzip, time, name, callback);
    return dst.DataString();
}

QByteArray DecompressBytes(const QByteArray& bytes, const TStreamProgressEvent& callback, int64_t maxOutput)
{
    TMemoryReadStream src(bytes.constData(), bytes.size());
    TRawByteStringStream dst;
    DecompressStream(src, dst, callback, maxOutput);
    return dst.DataString();
}

QByteArray CompressString(const QByteArray& data, TZCompressionLevel level)
{
    return CompressBytes(data, level);
}

// Any failure gives an empty array, the same as empty input; use DecompressBytes where the two
// must be told apart.
QByteArray DecompressString(const QByteArray& data, int64_t maxOutput)
{
    try {
        return DecompressBytes(data, {}, maxOutput);
    } catch (...) {
        return QByteArray();
    }
}

bool SaveStringToFile(const QString& fileName, const QByteArray& data)
{
    try {
        TFileStream f(fileName, TFileStream::TMode::fmCreate);
        f.WriteBuffer(data.constData(), data.size());
        // Success is reported only after Commit has returned, since an error may appear that late.
        f.Commit();
        return true;
    } catch (...) {
        return false;
    }
}

// --- Base64 ----------------------------------------------------------------------

QByteArray EncodeBase64String(const QByteArray& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype n = data.size();
    // Each started group of 3 bytes takes 4 characters, so 4 bytes need 8.
    const qsizetype chars = (n + 2) / 3 * 4;
    QByteArray out;
    out.reserve(chars + chars / 76 * 2);
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    qsizetype lineLen = 0;
    auto put = [&](char c) {
        // The break is written before the 77th character, not after the 76th, so the text never
        // ends with one.
        if (lineLen == 76) {
            out += "\r\n";
            lineLen = 0;
        }
        out += c;
        ++lineLen;
    };
    for (qsizetype i = 0; i < n; i += 3) {
        const uint32_t b0 = p[i];
        const uint32_t b1 = i + 1 < n ? p[i + 1] : 0;
        const uint32_t b2 = i + 2 < n ? p[i + 2] : 0;
        // Missing bytes count as zero. "Ma" gives 0x4D6100, split into 19, 22, 4 and 0: "TWE" and,
        // in place of the last, "=".
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        put(alphabet[(v >> 18) & 63]);
        put(alphabet[(v >> 12) & 63]);
        put(i + 1 < n ? alphabet[(v >> 6) & 63] : '=');
        put(i + 2 < n ? alphabet[v & 63] : '=');
    }
    return out;
}

QByteArray ReadStreamRest(TStream& stream)
{
    TRawByteStringStream buf;
    const int64_t count = stream.GetSize() - stream.GetPosition();
    // The test is needed because CopyStreamData takes 0 as the whole stream from its start; at the
    // end of the stream this would return everything again.
    if (count > 0)
        CopyStreamData(stream, buf, count);
    return buf.DataString();
}

bool WriteStreamBytes(TStream& stream, const QByteArray& bytes)
{
    try {
        stream.WriteBuffer(bytes.constData(), bytes.size());
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Encodes from the current position and leaves the stream at its end.
QByteArray EncodeBase64Stream(TStream& stream)
{
    return EncodeBase64String(ReadStreamRest(stream));
}

QByteArray DecodeBase64String(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int have = 0;       // characters of the current group
    int pad = 0;        // "=" in the current group
    bool ended = false; // a padded group ends the data
    for (const char ch : text) {
        if (ch == '\r' || ch == '\n' || ch == ' ' || ch == '\t')
            continue;
        if (ended)
            throw EBase64Error(QStringLiteral("Invalid Base64 character"));
        int v = 0;
        if (ch == '=') {
            // Padding may stand only in the third or fourth place of a group, as one byte already
            // needs two characters.
            if (have < 2)
                throw EBase64Error(QStringLiteral("Invalid Base64 character"));
            ++pad;
        } else {
            if (ch >= 'A' && ch <= 'Z')
                v = ch - 'A';
            else if (ch >= 'a' && ch <= 'z')
                v = ch - 'a' + 26;
            else if (ch >= '0' && ch <= '9')
                v = ch - '0' + 52;
            else if (ch == '+')
                v = 62;
            else if (ch == '/')
                v = 63;
            else
                throw EBase64Error(QStringLiteral("Invalid Base64 character"));
            // A data character after padding in the same group, as in "TW=E", is refused.
            if (pad > 0)
                throw EBase64Error(QStringLiteral("Invalid Base64 character"));
        }
        // Padding adds six zero bits, so a full group always holds 24 bits and the shifts below
        // stay the same.
        acc = (acc << 6) | uint32_t(v);
        if (++have == 4) {
            out += char((acc >> 16) & 0xFF);
            // Each "=" takes one byte off the group: "TWE=" gives 2 bytes and "TQ==" gives 1.
            if (pad < 2)
                out += char((acc >> 8) & 0xFF);
            if (pad < 1)
                out += char(acc & 0xFF);
            ended = pad > 0;
            acc = 0;
            have = 0;
            pad = 0;
        }
    }
    // The padding is required: "TWE" without its "=" leaves three characters over and is refused.
    if (have != 0)
        throw EBase64Error(QStringLiteral("Invalid Base64 length"));
    return out;
}
