#pragma once
// Stream helpers: sizing, direct memory access, fast copies, inflating a
// stream into memory with progress, a read-only stream over memory the
// caller owns, a stream over a byte string, the compression routines over
// streams, byte arrays and byte strings, and Base64 in lines of 76
// characters.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "base/streams.h"
#include "base/zlibex.h"

// Sets the size of stream and keeps its position; false when that raises.
bool SetStreamSize(TStream& stream, int64_t size);

// For memory streams only: the memory at the current position, after
// growing the stream (TMemoryStream) so that it holds count more bytes.
// nullptr for other streams, when growing fails, when a fixed memory
// stream is too small, and for a read-only TMemoryReadStream.
uint8_t* GetStreamMemory(TStream& stream, int64_t count);

// Copies count bytes (0: all of source) from source's position into dest at
// its position and returns the number copied:
//  - count 0 and source not a decompression stream: the whole source from
//    its start (when its size cannot be told, until its end);
//  - a memory source: at most its remaining bytes, straight from its memory;
//  - a TMemoryStream dest: source reads straight into dest's memory;
//  - otherwise through a buffer of at most 64 KiB and dest's Write (so a
//    read-only TMemoryReadStream refuses the copy), until count is reached
//    or a read comes back short.
// A TMemoryStream dest ends at the end of the copy: its size is cut to its
// position, whatever it held beyond.
int64_t CopyStreamData(TStream& source, TStream& dest, int64_t count);

// Progress of DecompressStream: sender is the source stream; state 0 at the
// start (percent 0), 1 while input is consumed (percent of the source read),
// 2 at the end, also when an error ends the run (percent 100); the fourth
// argument is always 0.
using TStreamProgressEvent = std::function<void(TStream& sender, int state, int percent, int reserved)>;

// Inflates zlib or gzip data from source into dest (at dest's position).
// Nothing when source is empty. maxOutput >= 0 is the largest result
// accepted: more raises EZDecompressionError and dest keeps at most
// maxOutput + 1 bytes of it. Errors raise EZDecompressionError.
void DecompressStream(TStream& source, TStream& dest, const TStreamProgressEvent& onProgress = {},
                      int64_t maxOutput = -1);

// A stream over a buffer the caller owns and frees. It never grows and never
// frees the buffer; writes go into the buffer.
class TMemoryReadStream : public TCustomMemoryStream {
public:
    TMemoryReadStream(void* buffer, int64_t size) { SetPointer(static_cast<uint8_t*>(buffer), size); }
    // Over memory that must not change (a database blob): every write
    // raises EWriteError "Stream write error".
    TMemoryReadStream(const void* buffer, int64_t size) : FReadOnly(true)
    {
        SetPointer(static_cast<uint8_t*>(const_cast<void*>(buffer)), size);
    }
    // Nothing (0) for count <= 0 or a negative position; a write that would
    // end beyond the buffer raises EStreamError "Out of memory while
    // expanding memory stream"; otherwise copies, advances and returns count.
    int64_t Write(const void* buffer, int64_t count) override;
    bool ReadOnly() const { return FReadOnly; }

private:
    bool FReadOnly = false;
};

// A memory stream whose storage is a byte string. Created over a string it
// holds those bytes (position 0); growing it grows the string.
class TRawByteStringStream : public TCustomMemoryStream {
public:
    explicit TRawByteStringStream(const QByteArray& AString = QByteArray());
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    // The content: the string cut to the stream's size.
    QByteArray DataString() const;

private:
    void SetCapacity(int64_t newCapacity);
    QByteArray FDataString;
};

// Deflates source (from its position, all of its remaining bytes) into dest
// at dest's position, which is then cut to its end: zlib framing with the
// level (strategy 0), or gzip framing whose header carries AName (UTF-8) and
// ATime (a date-time in days since 1899-12-30, taken as UTC; 0 gives 0).
// Nothing when source is empty. The callback gets state 0 before the copy,
// 1 with the percent of source consumed, and 2 at the end, also when an
// error ends the run (which is then passed on).
void CompressStream(TStream& source, TStream& dest, TZCompressionLevel level, bool gzip, double time,
                    const QString& name, const TStreamProgressEvent& callback = {});
QByteArray CompressBytes(const QByteArray& bytes, TZCompressionLevel level, bool gzip = false, double time = 0,
                         const QString& name = QString(), const TStreamProgressEvent& callback = {});
// Inflates zlib or gzip bytes; a result over maxOutput bytes (>= 0) raises
// EZDecompressionError, as corrupt data does.
QByteArray DecompressBytes(const QByteArray& bytes, const TStreamProgressEvent& callback = {},
                           int64_t maxOutput = -1);
// zlib framing, no callback.
QByteArray CompressString(const QByteArray& data, TZCompressionLevel level);
// Any error (not zlib data, truncated, beyond maxOutput) gives an empty result.
QByteArray DecompressString(const QByteArray& data, int64_t maxOutput = -1);
// Creates or replaces the file with exactly these bytes; false when
// anything fails.
bool SaveStringToFile(const QString& fileName, const QByteArray& data);

// The bytes of stream from its position to its end.
QByteArray ReadStreamRest(TStream& stream);
// Writes all of bytes at the stream's position; false when that fails.
bool WriteStreamBytes(TStream& stream, const QByteArray& bytes);

// Base64 (standard alphabet, "=" padding) in lines of 76 characters
// separated by CR LF; no line break after the last line.
QByteArray EncodeBase64String(const QByteArray& data);
// The bytes of stream from its position to its end.
QByteArray EncodeBase64Stream(TStream& stream);
// Decodes Base64, skipping CR, LF, blanks and tabs. Any other character
// outside the alphabet, or a length that does not end on a whole group,
// raises EBase64Error.
QByteArray DecodeBase64String(const QByteArray& text);
inline QByteArray DecodeBase64Bytes(const QByteArray& text) { return DecodeBase64String(text); }
inline QByteArray BytesToString(const QByteArray& bytes) { return bytes; }

class EBase64Error : public Exception {
public:
    using Exception::Exception;
};
