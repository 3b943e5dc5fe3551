#pragma once
// The stream classes: a byte stream with position and size, the memory
// streams (with direct access to their memory) and the file-handle streams.
// Read and Write move as many bytes as they can and return that number;
// ReadBuffer and WriteBuffer are all-or-nothing and raise EReadError or
// EWriteError otherwise.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/exceptions.h"

class TSafeOutput;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Returns the number of bytes read (0 at the end); never negative.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Returns the number of bytes written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position; raises EStreamError when the stream cannot seek.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    virtual int64_t GetSize();
    // Raises EStreamError when the size cannot be set.
    virtual void SetSize(int64_t newSize);

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Copies count bytes from source (0: all of source from its start).
    // Returns the number copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over one block of memory. Memory() points at byte 0.
class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

    uint8_t* Memory() const { return FMemory; }
    void SaveToStream(TStream& stream);
    // Returns false and keeps errno when the file cannot be written.
    bool SaveToFile(const QString& fileName);

protected:
    void SetPointer(uint8_t* memory, int64_t size)
    {
        FMemory = memory;
        FSize = size;
    }
    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// A growable memory stream that owns its memory.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    void Clear();
    int64_t Capacity() const { return FCapacity; }
    // Raises EStreamError "Out of memory while expanding memory stream"
    // when the memory cannot be had.
    void SetCapacity(int64_t newCapacity);
    void LoadFromStream(TStream& stream);
    // Returns false and keeps errno when the file cannot be read.
    bool LoadFromFile(const QString& fileName);

private:
    int64_t FCapacity = 0;
};

// A stream over an open POSIX file descriptor, which it does not close.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }

protected:
    int FHandle;
};

// A stream over a file it opens by name and closes when destroyed.
// fmCreate writes a new file beside the name (base/safefile.h, TSafeOutput)
// and puts it in place by Commit, or when the stream is destroyed: the file
// or link that has the name stays as it was until then and is never written
// through. A short write, Abandon, or destruction while an exception unwinds
// discards the new file.
class TFileStream : public THandleStream {
public:
    // (No mode writes a file in place: a new file is written beside it.)
    enum class TMode { fmOpenRead, fmCreate };
    // Raises EFOpenError or EFCreateError with the system's error text, also
    // for anything that is no regular file (a folder, a named pipe, a device).
    TFileStream(const QString& fileName, TMode mode);
    ~TFileStream() override;
    const QString& FileName() const { return FFileName; }
    int64_t Write(const void* buffer, int64_t count) override;
    // fmCreate: renames the new file over the name, replacing what is there.
    // Raises EFCreateError when it cannot (or a write failed); the new file
    // is then gone. Nothing for the other modes or when done already.
    void Commit();
    // fmCreate: discards the new file. The stream cannot be used afterwards.
    void Abandon();

private:
    QString FFileName;
    std::unique_ptr<TSafeOutput> FOutput;
    bool FFailed = false;
    int FFailError = 0;
    int FUncaught = 0;
};

// Text of an errno value, as the messages show it.
QString SysErrorMessage(int errorCode);

// Writes count bytes to the descriptor fd, again after a signal or a short
// write; the number written, less than count only when a write failed
// (errno says why; EIO for a write that took nothing).
int64_t WriteToHandle(int fd, const void* buffer, int64_t count);

// Test seam for the failure paths of file writers: the n-th
// THandleStream::Write of the calling thread from now on (1 = the next one)
// writes nothing, sets errno to EIO and returns 0. 0 switches it off.
// Production code never calls it.
void SetHandleStreamWriteFault(int n);
