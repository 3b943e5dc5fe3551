/*
 * Deflates and inflates through zlib as data passes between a caller and another stream. On the
 * way out, written bytes go through deflate into a fixed buffer that is passed to the destination
 * whenever it fills, and Finish drains what zlib still holds. On the way in, construction already
 * reads the source up to the end of the header, and Read then refills the input buffer and
 * inflates straight into the caller's memory. Both directions keep their progress in one z_stream,
 * whose totals also serve as the stream position. The source or destination is held by reference
 * and must outlive the object.
 */
#include "base/zlibex.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBufSize = 65536;
constexpr int64_t kHeaderPiece = 256;

// zlib sets msg only for some errors, so the general text for the code stands in when it is null.
QString ZMessage(const z_stream& z, int code)
{
    if (z.msg)
        return QString::fromUtf8(z.msg);
    return QString::fromUtf8(zError(code));
}

} // namespace

int ZLevel(TZCompressionLevel level)
{
    switch (level) {
    case TZCompressionLevel::zcNone: return 0;
    case TZCompressionLevel::zcFastest: return 1;
    case TZCompressionLevel::zcMax: return 9;
    case TZCompressionLevel::zcDefault: break;
    }
    // Reached for zcDefault and also for a value outside the enumeration.
    return Z_DEFAULT_COMPRESSION;
}

// --- compression -----------------------------------------------------------

TZCompressionStreamEx::TZCompressionStreamEx(TStream& dest, TZCompressionLevel level, int strategy)
    : FDest(dest), FBuf(kBufSize)
{
    Init(ZLevel(level), 15, strategy);
}

TZCompressionStreamEx::TZCompressionStreamEx(TStream& dest, TZCompressionLevel level, const QString& name,
                                             uint32_t time, TGZTag)
    : FDest(dest), FName(name.toUtf8()), FBuf(kBufSize), FGZip(true)
{
    FHeader.time = time;
    FHeader.os = 3;   // Unix
    // zlib keeps pointers to the header and the name instead of copying them, so both are members
    // and must stay unchanged until the header has been written.
    FHeader.name = reinterpret_cast<Bytef*>(FName.data());   // QByteArray keeps a terminating zero
    Init(ZLevel(level), 31, zsDefault);
}

std::unique_ptr<TZCompressionStreamEx> TZCompressionStreamEx::CreateGZ(TStream& dest, TZCompressionLevel level,
                                                                       const QString& name, uint32_t time)
{
    return std::unique_ptr<TZCompressionStreamEx>(new TZCompressionStreamEx(dest, level, name, time, TGZTag{}));
}

void TZCompressionStreamEx::Init(int level, int windowBits, int strategy)
{
    int r = deflateInit2(&FZ, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK)
        throw EZCompressionError(ZMessage(FZ, r));
    if (strategy != 0) {
        r = deflateParams(&FZ, level, strategy);
        if (r != Z_OK) {
            // The constructor is about to throw and no destructor will run, so the zlib state is
            // released here, after the message has been copied.
            QString msg = ZMessage(FZ, r);
            deflateEnd(&FZ);
            throw EZCompressionError(msg);
        }
    }
    if (FGZip) {
        r = deflateSetHeader(&FZ, &FHeader);
        if (r != Z_OK) {
            QString msg = ZMessage(FZ, r);
            deflateEnd(&FZ);
            throw EZCompressionError(msg);
        }
    }
    FZ.next_out = FBuf.data();
    FZ.avail_out = uInt(FBuf.size());
}

TZCompressionStreamEx::~TZCompressionStreamEx()
{
    try {
        // An exception leaving a destructor would end the program, so a failed Finish is dropped
        // and deflateEnd still frees the state.
        if (!FFinished)
            Finish();
    } catch (...) {
    }
    deflateEnd(&FZ);
}

void TZCompressionStreamEx::FlushOut()
{
    // The used part is the buffer size less the space left: with 65536 bytes and avail_out at
    // 65000, 536 bytes are written. Finish relies on this for a partly filled buffer.
    const size_t n = FBuf.size() - FZ.avail_out;
    if (n > 0)
        FDest.WriteBuffer(FBuf.data(), int64_t(n));
    FZ.next_out = FBuf.data();
    FZ.avail_out = uInt(FBuf.size());
}

int64_t TZCompressionStreamEx::Read(void*, int64_t)
{
    throw EZCompressionError(QStringLiteral("Invalid stream operation"));
}

int64_t TZCompressionStreamEx::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (FFinished)
        throw EZCompressionError(QStringLiteral("Invalid stream operation"));
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        // avail_in is only an unsigned int, so a larger count goes in pieces of at most 2^30
        // bytes; 3 GiB takes three rounds.
        const uInt piece = uInt(std::min<int64_t>(left, 1 << 30));
        FZ.next_in = const_cast<Bytef*>(p);
        FZ.avail_in = piece;
        // Ends when zlib has taken the whole piece, not when its output is out: compressed bytes
        // may wait in zlib or FBuf until a later Write or Finish.
        while (FZ.avail_in > 0) {
            const int r = deflate(&FZ, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_BUF_ERROR)
                throw EZCompressionError(ZMessage(FZ, r));
            if (FZ.avail_out == 0)
                FlushOut();
        }
        p += piece;
        left -= piece;
    }
    return count;
}

int64_t TZCompressionStreamEx::Seek(int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == TSeekOrigin::soCurrent)
        return TotalIn();
    throw EZCompressionError(QStringLiteral("Invalid stream operation"));
}

void TZCompressionStreamEx::Finish()
{
    if (FFinished)
        return;
    FZ.next_in = nullptr;
    FZ.avail_in = 0;
    for (;;) {
        const int r = deflate(&FZ, Z_FINISH);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            throw EZCompressionError(ZMessage(FZ, r));
        if (r == Z_STREAM_END) {
            // Set before the last flush, so if the destination raises there, the destructor does
            // not try to finish an already ended stream.
            FFinished = true;
            FlushOut();
            return;
        }
        FlushOut();
    }
}

void TZCompressionStreamEx::Reset()
{
    const int r = deflateReset(&FZ);
    if (r != Z_OK)
        throw EZCompressionError(ZMessage(FZ, r));
    if (FGZip)
        deflateSetHeader(&FZ, &FHeader);
    // Rewinding the buffer without writing it is what drops the pending output.
    FZ.next_out = FBuf.data();
    FZ.avail_out = uInt(FBuf.size());
    FFinished = false;
}

// --- decompression ---------------------------------------------------------

TZDecompressionStreamEx::TZDecompressionStreamEx(TStream& source, int64_t maxOutput, TInputHook onInput)
    : FSource(source), FSourceStart(source.GetPosition()), FMaxOutput(maxOutput), FOnInput(std::move(onInput)),
      FInBuf(kBufSize)
{
    try {
        Start();
    } catch (...) {
        // No destructor runs for a constructor that throws.
        if (FInitialised)
            inflateEnd(&FZ);
        throw;
    }
}

TZDecompressionStreamEx::~TZDecompressionStreamEx()
{
    if (FInitialised)
        inflateEnd(&FZ);
}

void TZDecompressionStreamEx::Fail(int code)
{
    throw EZDecompressionError(ZMessage(FZ, code));
}

int64_t TZDecompressionStreamEx::FillInput(int64_t limit)
{
    // Keeps unconsumed input, appends what the source gives.
    if (FZ.avail_in > 0 && FZ.next_in != FInBuf.data())
        std::memmove(FInBuf.data(), FZ.next_in, FZ.avail_in);
    FZ.next_in = FInBuf.data();
    const int64_t room = std::min<int64_t>(int64_t(FInBuf.size()) - FZ.avail_in, limit);
    const int64_t n = room > 0 ? FSource.Read(FInBuf.data() + FZ.avail_in, room) : 0;
    if (n > 0)
        FZ.avail_in += uInt(n);
    // Runs after each attempt, even one that brought no bytes.
    if (FOnInput)
        FOnInput(FSource);
    return n;
}

void TZDecompressionStreamEx::Start()
{
    if (FInitialised) {
        inflateEnd(&FZ);
        FInitialised = false;
    }
    FZ = z_stream{};
    FHeader = gz_header{};
    std::memset(FNameBuf, 0, sizeof FNameBuf);
    FEnded = false;
    FIsGZip = false;
    int r = inflateInit2(&FZ, 47);   // zlib or gzip, detected from the header
    if (r != Z_OK)
        Fail(r);
    FInitialised = true;
    FHeader.name = FNameBuf;
    // One byte less than the zeroed buffer, so a name cut at 255 bytes still ends with a zero.
    FHeader.name_max = sizeof FNameBuf - 1;
    r = inflateGetHeader(&FZ, &FHeader);
    if (r != Z_OK)
        Fail(r);

    // Inflate without output space until zlib has read the gzip header or
    // seen a zlib header, reading the source in pieces of 256 bytes; the
    // input read so far stays buffered for the data.
    uint8_t dummy = 0;
    FZ.next_in = FInBuf.data();
    FZ.avail_in = 0;
    while (FHeader.done == 0) {
        if (FZ.avail_in + kHeaderPiece > int64_t(FInBuf.size()))
            Fail(Z_DATA_ERROR);
        if (FillInput(kHeaderPiece) <= 0)
            throw EZDecompressionError(QStringLiteral("unexpected end of file"));
        // inflate rejects a null next_out even with no output space, so it gets a real address.
        FZ.next_out = &dummy;
        FZ.avail_out = 0;
        r = inflate(&FZ, Z_NO_FLUSH);
        // Compressed data that holds no bytes can end here already; Read then returns 0 at once.
        if (r == Z_STREAM_END) {
            FEnded = true;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR)
            Fail(r);
    }
    // zlib sets done to 1 after a complete gzip header and to -1 when the data has zlib framing.
    FIsGZip = FHeader.done == 1;
}

QString TZDecompressionStreamEx::GZName() const
{
    return QString::fromUtf8(reinterpret_cast<const char*>(FNameBuf));
}

int64_t TZDecompressionStreamEx::Read(void* buffer, int64_t count)
{
    if (count <= 0 || FEnded)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && !FEnded) {
        if (FZ.avail_in == 0)
            FillInput(int64_t(FInBuf.size()));
        // inflate is called even without new input, since zlib may still hold output. Only when
        // that call yields nothing either is the data truncated.
        const bool noInput = FZ.avail_in == 0;
        int64_t room = std::min<int64_t>(count - done, 1 << 30);
        // With a limit of 10 and 10 bytes out, room is 1: inflate can still read the trailer and
        // report the end, while an 11th byte raises below.
        if (FMaxOutput >= 0)   // never inflate more than one byte past the limit
            room = std::min<int64_t>(room, FMaxOutput - int64_t(FZ.total_out) + 1);
        FZ.next_out = out + done;
        FZ.avail_out = uInt(room);
        const int r = inflate(&FZ, Z_NO_FLUSH);
        const int64_t produced = room - FZ.avail_out;
        done += produced;
        if (FMaxOutput >= 0 && int64_t(FZ.total_out) > FMaxOutput)
            throw EZDecompressionError(QStringLiteral("Decompressed data exceeds the expected size"));
        if (r == Z_STREAM_END)
            FEnded = true;
        else if (r == Z_NEED_DICT)
            throw EZDecompressionError(QStringLiteral("need dictionary"));
        else if (r != Z_OK && r != Z_BUF_ERROR)
            Fail(r);
        else if (noInput && produced == 0)
            throw EZDecompressionError(QStringLiteral("unexpected end of file"));
    }
    if (FEnded && FZ.avail_in > 0) {
        // Give back the input read past the end of the compressed data.
        try {
            // Leaves the source right behind the compressed data, so what follows can be read from
            // it. If 100 of the buffered bytes are unused, it moves back 100. A source that raises
            // EStreamError here keeps its position, and the data already inflated is still
            // returned.
            FSource.Seek(-int64_t(FZ.avail_in), TSeekOrigin::soCurrent);
            FZ.avail_in = 0;
        } catch (const EStreamError&) {
        }
    }
    return done;
}

int64_t TZDecompressionStreamEx::Write(const void*, int64_t)
{
    throw EZDecompressionError(QStringLiteral("Invalid stream operation"));
}

int64_t TZDecompressionStreamEx::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t pos = int64_t(FZ.total_out);
    // Stays -1 for soEnd, as the inflated size is unknown; that matches no case below and raises.
    int64_t target = -1;
    if (origin == TSeekOrigin::soBeginning)
        target = offset;
    else if (origin == TSeekOrigin::soCurrent)
        target = pos + offset;
    if (target == pos)
        return pos;
    if (target == 0) {
        // Goes back to where the source stood at construction, which need not be its beginning,
        // and reads the header again.
        FSource.Seek(FSourceStart, TSeekOrigin::soBeginning);
        Start();
        return 0;
    }
    // Skips by inflating into a scratch buffer: from 1000 to 6000 it reads 4096 and then 904
    // bytes. If the data ends first, the position reached is returned, which is less than the
    // target. The output limit counts skipped bytes too.
    if (target > pos) {
        uint8_t buf[4096];
        int64_t left = target - pos;
        while (left > 0) {
            const int64_t n = Read(buf, std::min<int64_t>(left, sizeof buf));
            if (n <= 0)
                break;
            left -= n;
        }
        return int64_t(FZ.total_out);
    }
    throw EZDecompressionError(QStringLiteral("Invalid stream operation"));
}
