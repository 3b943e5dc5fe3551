#pragma once
// Stream helpers: sizing, direct memory access, fast copies, inflating a
// stream into memory with progress, and a read-only stream over memory the
// caller owns.
#include <cstdint>
#include <functional>

#include "base/streams.h"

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
