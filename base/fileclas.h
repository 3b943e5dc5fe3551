#pragma once
// TFile: the one binary-file object of the system, and the block-header
// mechanism of our own binary formats.
//
// A TFile opens its own descriptor, makes Read and Write all-or-nothing,
// keeps the system's error code (errno) and carries a stack of header marks
// through which a writer back-patches the total size of each block.
//
// Block header of our own binary files (little-endian):
//   offset 0   identifier, zero-padded ASCII (16 bytes; 32 in the curve file,
//              which moves every later offset by 16)
//   offset 16  version, uint16
//   offset 18  header size in bytes (whole header), uint16
//   offset 20  total size: header + payload + nested blocks, int32
//   offset 24  the block's own fields; unset bytes are zero
// A writer zero-fills a header buffer, fills it, writes it with
// WriteMarkHeader, writes payload and nested blocks, and ends with
// UpdateHeader(buffer + BlockTotalSizeOffset). Every WriteMarkHeader on an
// open file pushes a mark, even when its write failed, so the writer must
// call UpdateHeader exactly once per WriteMarkHeader, innermost first.
//
// Share modes are recorded, not enforced: POSIX has no mandatory share
// locks. Database writers lock their files against each other with an
// advisory lock of their own (base/safefile.h).
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"

enum class TFileShare { fsNone, fsRead, fsWrite, fsReadWrite };

class TSafeOutput;

constexpr int BlockIdentSize = 16;
constexpr int BlockVersionOffset = 16;
constexpr int BlockHeaderSizeOffset = 18;
constexpr int BlockTotalSizeOffset = 20;
constexpr int BlockHeaderMinSize = 24;

// UpdateHeader on an open file with no pending mark: a programming error.
class EHeaderStackError : public Exception {
public:
    using Exception::Exception;
};

// What GetFileInfo returns (from fstat).
struct TFileInformation {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint32_t Mode = 0;  // st_mode: type and permission bits
    uint64_t NumberOfLinks = 0;
    int64_t Size = 0;
    int64_t LastAccessTimeNs = 0;  // nanoseconds since 1970-01-01 UTC
    int64_t LastWriteTimeNs = 0;
    int64_t ChangeTimeNs = 0;
};

class TFile {
public:
    // A pending block header: the caller's buffer (which the caller keeps
    // alive until the matching UpdateHeader), its size, its file position,
    // and whether its first write succeeded (a header that never reached the
    // file is not written by UpdateHeader either).
    struct THeaderSaveInfo {
        uint8_t* Buffer;
        int32_t Size;
        int64_t FPos;
        bool Written;
    };

    explicit TFile(const QString& AFileName);
    virtual ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // The open stream, or nullptr while closed.
    THandleStream* Stream() const { return FStream; }
    bool IsOpen() const { return FStream != nullptr; }
    // The errno value kept by the last failing operation (0 after a
    // successful create).
    int ErrorCode() const { return FError; }
    QString GetErrorMessage() const;
    TFileShare ShareMode() const { return FShare; }
    int PendingHeaders() const { return static_cast<int>(FHdStack.size()); }

    // Open an existing file; false (and closed) for an empty name, "<none>",
    // a missing file, a folder, or anything else that is no regular file
    // (a named pipe, a device).
    bool OpenRead(TFileShare Share);
    // An existing regular file (never a link at the name) to change: its
    // bytes are copied into a new file beside it (TSafeOutput), which takes
    // the writes and is put in its place by Close; the file stays as it was
    // until then, and a failed write, Abandon, or destruction while an
    // exception unwinds leaves it so.
    bool OpenWrite(TFileShare Share);
    bool OpenReadShareDenyNone() { return OpenRead(TFileShare::fsReadWrite); }
    // A new empty file for reading and writing, made beside the name
    // (base/safefile.h, TSafeOutput) and put in its place by Close: the
    // file (or link) that has the name now stays as it was until then, and
    // is never written through. A failed write, Abandon, or destruction
    // while an exception unwinds discards the new file.
    bool OpenCreate();
    // A file opened by OpenCreate or OpenWrite: discards the new file and
    // closes. Otherwise Close.
    void Abandon();
    // Open: seek to 0. Closed: OpenWrite(fsRead).
    bool Reset();

    // False when closed or when the resulting position would be negative.
    virtual bool Seek(int64_t Position, TSeekOrigin Origin = TSeekOrigin::soBeginning);
    // True, except for a file of OpenCreate or OpenWrite that could not be
    // put in its place (GetErrorMessage says why) or had a failed write.
    virtual bool Close();

    // All-or-nothing; false when closed, on a short transfer or a negative size.
    bool Write(const void* Buffer, int32_t Size);
    bool Read(void* Buffer, int32_t Size);
    // UTF-16LE code units, no length, no terminator.
    bool WriteString(const QString& S);
    // The bytes, no length, no terminator.
    bool WriteString(const QByteArray& S);
    bool WriteBytes(const std::vector<uint8_t>& B);
    bool WriteBytes(const QByteArray& B);

    int64_t Size() const;
    int64_t FilePos() const;
    // Last-write time as a packed DOS date and time in local time; 0 when
    // closed, -1 when it cannot be told (or lies outside 1980..2107).
    int32_t Date() const;
    // False when closed, when the value is no valid DOS date and time, or
    // when the system refuses.
    bool SetDate(int32_t Value);
    bool FlushFileBuffers();
    bool SetEndOfFile();
    bool TruncateFile() { return SetEndOfFile(); }
    bool GetFileInfo(TFileInformation& FileInfo);

    // Copies Count bytes (0: the whole source from its start) between the
    // file's position and the other stream, through a 1 MiB buffer. Returns
    // the bytes copied; stops at the first short transfer; 0 when closed.
    int64_t StreamToFile(TStream& Source, int64_t Count);
    int64_t FileToStream(TStream& Target, int64_t Count);

    // Writes the header and pushes its mark (see the top of this file).
    // The buffer must stay alive until the matching UpdateHeader.
    bool WriteMarkHeader(void* Buffer, int32_t Size);
    // Pops the last mark, stores the block's total size (current position
    // minus the mark's position) little-endian into the 4 bytes at
    // TotalSizeField (a field inside the mark's buffer), rewrites the header
    // in place and returns to the end. Does nothing and returns false when
    // closed; raises EHeaderStackError when open with no pending mark.
    // Returns false when the header could not be rewritten, and when its
    // first write had failed (then it only pops the mark and writes nothing).
    bool UpdateHeader(void* TotalSizeField);
    // The same for a total size kept as an int32_t in the caller's buffer.
    bool UpdateHeader(int32_t& TotalSize) { return UpdateHeader(static_cast<void*>(&TotalSize)); }

private:
    bool OpenExisting(bool readWrite, TFileShare Share);
    void KeepErrno(int fallback);

    void NoteFailure();

    THandleStream* FStream = nullptr;
    std::unique_ptr<TSafeOutput> FOutput;   // the new file of OpenCreate or OpenWrite
    bool FWriteFailed = false;
    int FUncaught = 0;
    QString FErrorText;   // a text of the output's own, else from FError
    int32_t FError = 0;
    QString FFileName;
    std::vector<THeaderSaveInfo> FHdStack;
    TFileShare FShare = TFileShare::fsNone;
};

// --- paths, temporary files, byte sizes, file search ----------------------

// A path shortened for display (menus): folder names are left out from
// the innermost outward until it fits, and the run left out is shown as one
// "…" (never "..", which would read as another real path). The root and
// the file name are never cut. "<none>" comes back unchanged.
QString ShortenPathText(const QString& FileName, int MaxLen);
// The canonical form of an existing path (links resolved); empty when the
// path cannot be resolved.
QString LongPathName(const QString& Path);
// The system's temporary folder, with a trailing "/".
QString GetTempFolder();
// The per-user folder that only the user can enter: $XDG_RUNTIME_DIR when
// it is private, else <temp>/torvik-<uid> (made with mode 0700 when
// missing; an existing one must be a real folder of the user, its mode is
// narrowed to 0700), with a trailing "/". When that name is taken by
// anything else the folder is refused: empty, after a message through the
// error hook.
QString PrivateRuntimeFolder();
// This program's private temporary folder, with a trailing "/": a folder
// named after the program file inside a per-user folder that only the user
// can enter ($XDG_RUNTIME_DIR when usable, else <temp>/torvik-<uid>, mode
// 0700, owner checked, never a symbolic link). Made on the first call and
// kept. Empty when no private folder can be had.
QString GetAppTempFolder();
// Makes a new, uniquely named empty file (mode 0600) in Folder (the private
// temporary folder when empty) named from the first three characters of
// Prefix, six random characters and ".tmp"; returns its full name, empty on
// failure.
QString MakeTempFileName(const QString& Folder, const QString& Prefix);
// A temporary file that disappears when its descriptor is closed, also when
// the program ends abnormally: made like MakeTempFileName and unlinked at
// once; the descriptor (read/write, close-on-exec) is the only way to it.
// FileName receives the name it had. Returns -1 on failure.
int CreateTempFileHandle(const QString& Folder, const QString& Prefix, QString& FileName);
// Makes Path a private folder of the calling user: creates it with mode
// 0700, or accepts an existing real folder (no symbolic link) owned by the
// user, narrowing its mode to 0700. False otherwise.
bool MakePrivateFolder(const QString& Path);

// "999 B", "1 KB", "1.5 MB", "2.00 GB", "1,000.00 TB": units B, KB, MB, GB,
// TB with 0, 0, 1, 2, 2 decimals, steps of 1024 while the value is at least
// 1000, in the given (default: the user's) number format.
// Reads a whole regular file of at most MaxSize bytes (following a link at
// the name, as a reader may) without ever blocking: a FIFO or a device at
// the name is refused, not opened for waiting. True with Exists false when
// nothing has the name; false for anything else than such a file, or a
// read error.
bool ReadRegularFile(const QString& FileName, qint64 MaxSize, QByteArray& Bytes, bool& Exists);
QString FormatByteSize(double Bytes, const QLocale& Locale = QLocale::system());
QString FormatMBSize(double MB, const QLocale& Locale = QLocale::system());

// Called before each folder is searched, with the folder (trailing "/") and
// the list's current count.
using TFindFilesCallback = std::function<void(const QString& Folder, int Count)>;
// Appends the files (not folders) of PathMask's folder that match its name
// mask (wildcards * ? [..], letter case ignored; "*.*" means every name),
// in name order, as folder + name when FullNames, else relative to the
// folder. With Recurse, then searches every sub-folder whose name does not
// begin with "." the same way; links to folders are not followed.
void FindFiles(const QString& PathMask, QStringList& List, bool Recurse, bool FullNames,
               const TFindFilesCallback& Callback = {});
void FindFilesSimple(const QString& PathMask, QStringList& List);

// The shared default picture file name; "<none>" until set.
void SetBitmapFileName(const QString& Name);
QString GetBitmapFileName();
