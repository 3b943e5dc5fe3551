#pragma once
// zlib and gzip streams.
//
// TZCompressionStreamEx is a write-only stream that deflates everything
// written to it into a destination stream: zlib framing with a level and an
// optional strategy, or gzip framing with a header name and time.
// TZDecompressionStreamEx is a read-only stream that inflates a source
// stream holding zlib or gzip data (told apart by its first bytes).
//
// zlib's errors raise EZCompressionError / EZDecompressionError with zlib's
// message text. A decompression stream can be given the largest output it
// may produce; inflating past it raises EZDecompressionError, so a small
// hostile input cannot blow up into gigabytes.
#include <QString>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"

class EZLibError : public Exception {
public:
    using Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// none, fastest, default, maximum: zlib levels 0, 1, Z_DEFAULT_COMPRESSION, 9.
enum class TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };
int ZLevel(TZCompressionLevel level);

// Deflate strategies (zlib's values).
constexpr int zsDefault = Z_DEFAULT_STRATEGY;
constexpr int zsFiltered = Z_FILTERED;
constexpr int zsHuffman = Z_HUFFMAN_ONLY;
constexpr int zsRLE = Z_RLE;
constexpr int zsFixed = Z_FIXED;

class TZCompressionStreamEx : public TStream {
public:
    // zlib framing (window bits 15) at the level; a strategy other than 0
    // is set with the same level before any data.
    TZCompressionStreamEx(TStream& dest, TZCompressionLevel level, int strategy = zsDefault);
    // gzip framing (window bits 31): the header carries the name in UTF-8
    // and the modification time (seconds since 1970, as zlib takes it).
    static std::unique_ptr<TZCompressionStreamEx> CreateGZ(TStream& dest, TZCompressionLevel level, const QString& name,
                                           uint32_t time);
    // Finishes the stream when Finish was not called; errors are swallowed
    // there, so call Finish to learn of them.
    ~TZCompressionStreamEx() override;

    int64_t Read(void* buffer, int64_t count) override;   // raises: write-only
    int64_t Write(const void* buffer, int64_t count) override;
    // Only the position (bytes taken in so far) can be asked: Seek(0, soCurrent).
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Flushes the rest of the compressed data into the destination and ends
    // the zlib or gzip stream. Further writes raise.
    void Finish();
    // Starts a new stream into the same destination (after Finish or not;
    // pending output of the current stream is dropped unless finished).
    void Reset();
    int64_t TotalIn() const { return int64_t(FZ.total_in); }
    int64_t TotalOut() const { return int64_t(FZ.total_out); }

private:
    struct TGZTag {};
    TZCompressionStreamEx(TStream& dest, TZCompressionLevel level, const QString& name, uint32_t time, TGZTag);
    void Init(int level, int windowBits, int strategy);
    void FlushOut();

    TStream& FDest;
    z_stream FZ{};
    gz_header FHeader{};
    QByteArray FName;          // the UTF-8 name the gzip header points to (zero-terminated)
    std::vector<uint8_t> FBuf;
    bool FGZip = false;
    bool FFinished = false;
};

class TZDecompressionStreamEx : public TStream {
public:
    // Called with the source stream each time input is read from it.
    using TInputHook = std::function<void(TStream& source)>;

    // Reads the header (zlib or gzip) from source at once. maxOutput < 0
    // means no limit; otherwise inflating beyond maxOutput bytes raises.
    explicit TZDecompressionStreamEx(TStream& source, int64_t maxOutput = -1, TInputHook onInput = {});
    ~TZDecompressionStreamEx() override;

    // Inflates up to count bytes; fewer only at the end of the compressed
    // data. Corrupt or truncated data raise EZDecompressionError.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;   // raises: read-only
    // Position queries; forward seeks by reading; Seek(0, soBeginning)
    // starts over. Anything else raises.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    bool IsGZip() const { return FIsGZip; }
    // The gzip header's name (UTF-8, at most 255 bytes kept) and time.
    QString GZName() const;
    uint32_t GZTime() const { return uint32_t(FHeader.time); }
    bool AtEnd() const { return FEnded; }

private:
    void Start();
    // Appends at most limit bytes of the source to the unconsumed input;
    // returns the number read.
    int64_t FillInput(int64_t limit);
    [[noreturn]] void Fail(int code);

    TStream& FSource;
    int64_t FSourceStart;
    int64_t FMaxOutput;
    TInputHook FOnInput;
    z_stream FZ{};
    gz_header FHeader{};
    uint8_t FNameBuf[256]{};
    std::vector<uint8_t> FInBuf;
    bool FIsGZip = false;
    bool FEnded = false;
    bool FInitialised = false;
};
