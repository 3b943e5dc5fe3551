/*
 * Reads and writes files through TFile and supplies helpers for private temporary folders, bounded
 * whole-file reads, size texts and file search. A file opened for reading is used directly through
 * its own descriptor. Output, whether from OpenCreate or OpenWrite, goes to a TSafeOutput, and
 * Close either commits it to the name or discards it. A failed write, flush or truncation sets
 * FWriteFailed, which decides for discarding, so callers need the result of Close. Temporary files
 * land by default in a per-program folder below PrivateRuntimeFolder, found once and then
 * remembered.
 */
#include "base/fileclas.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "base/errorhook.h"
#include "base/lebytes.h"
#include "base/safefile.h"

namespace {

// A handle stream that owns (closes) its descriptor.
class TOwnedHandleStream : public THandleStream {
public:
    explicit TOwnedHandleStream(int fd) : THandleStream(fd) {}
    ~TOwnedHandleStream() override
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
};

constexpr int64_t CopyBufferSize = 1048576;

bool IsExistingFile(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsNoName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String("<none>");
}

}  // namespace

TFile::TFile(const QString& AFileName) : FFileName(AFileName) {}

// Compares with the number of exceptions in flight at OpenCreate, so a file written inside a
// destructor during unwinding is still committed when its own writer succeeds.
TFile::~TFile()
{
    // A new file whose writer stopped by an exception is incomplete.
    if (FOutput && std::uncaught_exceptions() > FUncaught)
        Abandon();
    Close();
}

QString TFile::GetErrorMessage() const
{
    return FErrorText.isEmpty() ? OutputErrorText(FFileName, FError) : FErrorText;
}

// Marks only output: one failed write makes Close discard the new file even if later writes
// succeed. Files opened for reading have nothing to discard.
void TFile::NoteFailure()
{
    if (FOutput)
        FWriteFailed = true;
}

// A short write may leave errno at 0; fallback then keeps FError from reading as success.
void TFile::KeepErrno(int fallback)
{
    FError = errno != 0 ? errno : fallback;
}

// The stream goes first, then the output is committed or discarded and released, so a second Close
// finds nothing and returns true. False means that the output was discarded or its commit failed.
bool TFile::Close()
{
    delete FStream;
    FStream = nullptr;
    if (!FOutput)
        return true;
    bool ok = !FWriteFailed;
    if (!ok) {
        FOutput->Discard();
    } else if (!FOutput->Commit(true)) {
        FError = FOutput->ErrorCode();
        FErrorText = FOutput->ErrorText();
        ok = false;
    }
    FOutput.reset();
    FWriteFailed = false;
    return ok;
}

void TFile::Abandon()
{
    if (FOutput)
        FWriteFailed = true;
    Close();
}

bool TFile::OpenExisting(bool readWrite, TFileShare Share)
{
    Close();
    FErrorText.clear();
    if (IsNoName(FFileName)) {
        FError = ENOENT;
        return false;
    }
    const QByteArray path = QFile::encodeName(FFileName);
    // With errno cleared, a stat that succeeds on a folder leaves 0, which the next step turns
    // into EISDIR.
    errno = 0;
    if (!IsExistingFile(path)) {
        // the stat's reason (no such file, no access to a folder), or a folder
        FError = errno != 0 ? errno : EISDIR;
        return false;
    }
    FShare = Share;
    // Only a regular file is taken: a folder, pipe or device (or one that
    // replaced the file since the check) is refused at once; for writing
    // never through a link at the name (OpenWrite).
    int error = 0;
    const int fd = OpenRegularFile(FFileName, readWrite, &error, &FErrorText);
    if (fd < 0) {
        FError = error != 0 ? error : EACCES;
        if (FError == ELOOP)
            FErrorText = OutputErrorText(FFileName, ELOOP);
        return false;
    }
    FErrorText.clear();
    FStream = new TOwnedHandleStream(fd);
    FError = 0;
    return true;
}

bool TFile::OpenRead(TFileShare Share)
{
    return OpenExisting(false, Share);
}

bool TFile::OpenWrite(TFileShare Share)
{
    // The file is changed in a copy beside it, which Close puts in its place:
    // a link at the name is refused and never written through, and a failed
    // write leaves the file as it was. The file itself is opened for
    // writing only to be refused where it may not be written; nothing is
    // written through that descriptor.
    if (!OpenExisting(true, Share))
        return false;
    // The duplicate keeps the old contents readable, since OpenCreate begins with Close, which
    // closes the first descriptor.
    const int in = ::dup(FStream->Handle());
    if (in < 0) {
        KeepErrno(EMFILE);
        Close();
        return false;
    }
    bool ok = OpenCreate();
    std::unique_ptr<char[]> buffer(new char[CopyBufferSize]);
    // pread takes its own offset, so the copy does not depend on a shared file position. An
    // interrupted read is repeated at the same offset, and 0 bytes mark the end.
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(in, buffer.get(), CopyBufferSize, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || WriteToHandle(FStream->Handle(), buffer.get(), n) != n) {
            KeepErrno(EIO);
            ok = false;
        }
        at += n;
    }
    ::close(in);
    if (ok && ::lseek(FStream->Handle(), 0, SEEK_SET) != 0) {
        KeepErrno(EIO);
        ok = false;
    }
    if (!ok) {
        const int error = FError;
        Abandon();   // the copy is discarded
        FError = error;
        return false;
    }
    FShare = Share;
    return true;
}

bool TFile::OpenCreate()
{
    Close();
    FErrorText.clear();
    if (IsNoName(FFileName)) {
        // never make a file literally named "<none>"
        FError = ENOENT;
        return false;
    }
    auto output = std::make_unique<TSafeOutput>(FFileName);
    if (!output->Begin()) {
        FError = output->ErrorCode();
        FErrorText = output->ErrorText();
        return false;
    }
    FShare = TFileShare::fsRead;
    // A plain THandleStream does not close the descriptor, which stays with TSafeOutput until
    // Commit or Discard.
    FStream = new THandleStream(output->Handle());
    FOutput = std::move(output);
    FUncaught = std::uncaught_exceptions();
    FWriteFailed = false;
    FError = 0;
    return true;
}

// An open file is only rewound. A closed one goes through OpenWrite, so its Close puts a copy in
// place even when nothing was written.
bool TFile::Reset()
{
    if (IsOpen())
        return Seek(0, TSeekOrigin::soBeginning);
    return OpenWrite(TFileShare::fsRead);
}

bool TFile::Seek(int64_t Position, TSeekOrigin Origin)
{
    if (!FStream)
        return false;
    try {
        return FStream->Seek(Position, Origin) >= 0;
    } catch (const EStreamError&) {
        FError = EINVAL;
        return false;
    }
}

// A short write returns false and condemns the output. Size 0 succeeds without touching the
// stream, and a negative Size fails.
bool TFile::Write(const void* Buffer, int32_t Size)
{
    if (!FStream || Size < 0)
        return false;
    if (Size == 0)
        return true;
    errno = 0;
    if (FStream->Write(Buffer, Size) == Size)
        return true;
    KeepErrno(EIO);
    NoteFailure();
    return false;
}

bool TFile::Read(void* Buffer, int32_t Size)
{
    if (!FStream || Size < 0)
        return false;
    if (Size == 0)
        return true;
    errno = 0;
    if (FStream->Read(Buffer, Size) == Size)
        return true;
    // A short read at the end of the file leaves errno at 0, so the call fails while FError keeps
    // its former value.
    if (errno != 0)
        FError = errno;
    return false;
}

// Writes each UTF-16 unit low byte first, with no length and no terminator: "A" becomes the bytes
// 41 00. A reader must know the length from elsewhere.
bool TFile::WriteString(const QString& S)
{
    QByteArray bytes;
    bytes.reserve(S.size() * 2);
    for (const QChar c : S) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    return WriteString(bytes);
}

bool TFile::WriteString(const QByteArray& S)
{
    if (S.size() > INT32_MAX)
        return false;
    return Write(S.constData(), static_cast<int32_t>(S.size()));
}

bool TFile::WriteBytes(const std::vector<uint8_t>& B)
{
    if (B.size() > static_cast<size_t>(INT32_MAX))
        return false;
    return Write(B.data(), static_cast<int32_t>(B.size()));
}

bool TFile::WriteBytes(const QByteArray& B)
{
    return WriteString(B);
}

int64_t TFile::Size() const
{
    if (!FStream)
        return 0;
    struct stat st;
    if (::fstat(FStream->Handle(), &st) != 0)
        return 0;
    return st.st_size;
}

int64_t TFile::FilePos() const
{
    if (!FStream)
        return 0;
    const off_t pos = ::lseek(FStream->Handle(), 0, SEEK_CUR);
    return pos < 0 ? 0 : pos;
}

// Packs the local modification time, date in the high and time in the low 16 bits: 7 bits for the
// year since 1980, 4 month, 5 day, then 5 hour, 6 minute, 5 for seconds halved. 15 March 2024,
// 14:30:20 gives 0x586F and 0x73CA, so 0x586F73CA. A closed file gives 0, a failure -1.
int32_t TFile::Date() const
{
    if (!FStream)
        return 0;
    struct stat st;
    if (::fstat(FStream->Handle(), &st) != 0)
        return -1;
    struct tm t;
    const time_t secs = st.st_mtim.tv_sec;
    if (!::localtime_r(&secs, &t))
        return -1;
    const int year = t.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return -1;
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(t.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(t.tm_mday);
    const uint32_t tod = (static_cast<uint32_t>(t.tm_hour) << 11) | (static_cast<uint32_t>(t.tm_min) << 5) |
                         static_cast<uint32_t>(t.tm_sec / 2);
    return static_cast<int32_t>((date << 16) | tod);
}

bool TFile::SetDate(int32_t Value)
{
    if (!FStream)
        return false;
    // From 2044 on the year sets the top bit and Value is negative; unsigned shifts keep the
    // fields right.
    const uint32_t v = static_cast<uint32_t>(Value);
    const uint32_t date = v >> 16;
    const uint32_t tod = v & 0xFFFF;
    struct tm t {};
    t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_hour = static_cast<int>(tod >> 11);
    t.tm_min = static_cast<int>((tod >> 5) & 0x3F);
    t.tm_sec = static_cast<int>(tod & 0x1F) * 2;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59) {
        FError = EINVAL;
        return false;
    }
    t.tm_isdst = -1;
    struct tm check = t;
    // mktime normalises an impossible day instead of failing: 31 February 2023 becomes 3 March, so
    // the changed day and month reveal it. The comparison needs the copy because mktime overwrites
    // t.
    const time_t secs = ::mktime(&t);
    if (secs == static_cast<time_t>(-1) || t.tm_mday != check.tm_mday || t.tm_mon != check.tm_mon) {
        // e.g. 31 February
        FError = EINVAL;
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is. A later write would renew the modification time, so set the
    // date after the last one.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = secs;
    times[1].tv_nsec = 0;
    if (::futimens(FStream->Handle(), times) != 0) {
        FError = errno;
        return false;
    }
    return true;
}

bool TFile::FlushFileBuffers()
{
    if (!FStream)
        return false;
    if (::fsync(FStream->Handle()) != 0) {
        FError = errno;
        NoteFailure();
        return false;
    }
    return true;
}

bool TFile::SetEndOfFile()
{
    if (!FStream)
        return false;
    const off_t pos = ::lseek(FStream->Handle(), 0, SEEK_CUR);
    // Cuts the file at the current position, or extends it with zeros when the position lies
    // beyond the end.
    if (pos < 0 || ::ftruncate(FStream->Handle(), pos) != 0) {
        FError = errno;
        NoteFailure();
        return false;
    }
    return true;
}

bool TFile::GetFileInfo(TFileInformation& FileInfo)
{
    if (!FStream)
        return false;
    struct stat st;
    if (::fstat(FStream->Handle(), &st) != 0) {
        FError = errno;
        return false;
    }
    auto ns = [](const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; };
    FileInfo.Device = st.st_dev;
    FileInfo.Inode = st.st_ino;
    FileInfo.Mode = st.st_mode;
    FileInfo.NumberOfLinks = st.st_nlink;
    FileInfo.Size = st.st_size;
    FileInfo.LastAccessTimeNs = ns(st.st_atim);
    FileInfo.LastWriteTimeNs = ns(st.st_mtim);
    FileInfo.ChangeTimeNs = ns(st.st_ctim);
    return true;
}

// Count 0 means the whole source from its beginning; otherwise Count bytes are taken from where
// Source stands. A result below Count shows an early end of the source or a failed write.
int64_t TFile::StreamToFile(TStream& Source, int64_t Count)
{
    if (!FStream)
        return 0;
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, CopyBufferSize)));
    int64_t done = 0;
    while (done < Count) {
        const int64_t want = std::min<int64_t>(Count - done, CopyBufferSize);
        const int64_t got = Source.Read(buffer.data(), want);
        if (got <= 0)
            break;
        errno = 0;
        const int64_t put = FStream->Write(buffer.data(), got);
        done += put;
        if (put != got) {
            KeepErrno(EIO);
            NoteFailure();
            break;
        }
        if (got != want)
            break;
    }
    return done;
}

// Mirrors StreamToFile: Count 0 rewinds and takes the whole file. A failed write to Target ends
// the copy but does not mark this file as failed.
int64_t TFile::FileToStream(TStream& Target, int64_t Count)
{
    if (!FStream)
        return 0;
    if (Count == 0) {
        FStream->SetPosition(0);
        Count = Size();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, CopyBufferSize)));
    int64_t done = 0;
    while (done < Count) {
        const int64_t want = std::min<int64_t>(Count - done, CopyBufferSize);
        errno = 0;
        const int64_t got = FStream->Read(buffer.data(), want);
        if (got <= 0) {
            if (errno != 0)
                FError = errno;
            break;
        }
        const int64_t put = Target.Write(buffer.data(), got);
        done += put;
        if (put != got || got != want)
            break;
    }
    return done;
}

// Writes a header whose size is not known yet and remembers its place for UpdateHeader. The stack
// keeps the pointer, not the bytes, so Buffer must stay alive at the same address until then. A
// failed write is pushed too, which keeps the calls paired.
bool TFile::WriteMarkHeader(void* Buffer, int32_t Size)
{
    const int64_t pos = FilePos();
    const bool ok = Write(Buffer, Size);
    if (FStream)
        FHdStack.push_back({static_cast<uint8_t*>(Buffer), Size, pos, ok});
    return ok;
}

// Closes the innermost mark: stores the distance from the header's start to the current position,
// then rewrites the header in place. With the header at 100 and the position at 180 it stores 80,
// header included. TotalSizeField must lie inside the marked Buffer to reach the file.
bool TFile::UpdateHeader(void* TotalSizeField)
{
    if (!FStream)
        return false;
    if (FHdStack.empty())
        throw EHeaderStackError(QStringLiteral("Unbalanced stack or queue operation"));
    const THeaderSaveInfo mark = FHdStack.back();
    FHdStack.pop_back();
    // The mark is already popped, so an outer header still finds its own.
    if (!mark.Written)
        return false;
    const int64_t end = FilePos();
    le::PutI32(static_cast<uint8_t*>(TotalSizeField), static_cast<int32_t>(end - mark.FPos));
    bool ok = Seek(mark.FPos, TSeekOrigin::soBeginning);
    ok = ok && Write(mark.Buffer, mark.Size);
    // always try to get back to the end, even after a failed rewrite
    const bool back = Seek(end, TSeekOrigin::soBeginning);
    return ok && back;
}

// --- paths, temporary files, byte sizes, file search ----------------------

QString ShortenPathText(const QString& FileName, int MaxLen)
{
    if (FileName == QLatin1String("<none>") || FileName.isEmpty())
        return FileName;
    const QString full = QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
    if (full.size() <= MaxLen)
        return full;
    const int slash = full.lastIndexOf(QLatin1Char('/'));
    const QString name = full.mid(slash + 1);
    // parts[0] is the root component ("" for "/"), never left out
    const QStringList parts = full.left(slash).split(QLatin1Char('/'));
    const QString ellipsis(QChar(0x2026));
    // Drops folders from the inside out. /srv/data/music/old/a.wav with MaxLen 20 first becomes
    // /srv/data/music/…/a.wav with 23 characters, then /srv/data/…/a.wav with 17, and stops. A
    // long name can still exceed MaxLen, since root and name are kept.
    QString shown = full;
    // the folders from the innermost outward, until the rest fits
    for (qsizetype kept = parts.size() - 1; kept >= 1 && shown.size() > MaxLen; --kept)
        shown = QStringList(parts.mid(0, kept)).join(QLatin1Char('/')) + QLatin1Char('/') + ellipsis +
                QLatin1Char('/') + name;
    return shown;
}

QString LongPathName(const QString& Path)
{
    if (Path.isEmpty())
        return {};
    return QFileInfo(Path).canonicalFilePath();
}

QString GetTempFolder()
{
    QString t = QDir::tempPath();
    if (!t.endsWith(QLatin1Char('/')))
        t += QLatin1Char('/');
    return t;
}

// Makes only the last folder of Path; its parent must exist. A folder already there is accepted
// when it belongs to this user, and its mode is narrowed to 0700 if group or others have any
// access.
bool MakePrivateFolder(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(Path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // open without following a link, then check what was opened
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // fchmod works on the folder that was checked, even if the name has come to mean another one
    // meanwhile.
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

namespace {

QString ProgramBaseName()
{
    QString exe;
    if (QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty())
        exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QString name = QFileInfo(exe).completeBaseName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("torvik");
    return name;
}

}  // namespace

// Prefers XDG_RUNTIME_DIR, but only as an absolute path to a folder that is this user's and closed
// to others; otherwise it falls back to a folder in the temp directory. An empty result means that
// no private folder could be had.
QString PrivateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime))) {
        QString r = QFile::decodeName(runtime);
        // the runtime folder itself must already be private
        const int fd = ::open(runtime.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
            ::close(fd);
            if (ok)
                return r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
        }
    }
    // One fixed name per user, so that every start finds the same folder
    // (and the running program's channel in it). A name someone else holds
    // is refused, never replaced by a folder of another name: that would
    // be a new folder at every start.
    const QString fixed = GetTempFolder() + QStringLiteral("torvik-%1").arg(::geteuid());
    if (MakePrivateFolder(fixed))
        return fixed + QLatin1Char('/');
    ReportError(QStringLiteral("Temporary files"),
                QStringLiteral("%1 cannot be used as the private folder of this user: it is a link, no folder, or "
                               "it belongs to another user. Temporary files cannot be made and files are not "
                               "handed to a running program. Remove it, or set XDG_RUNTIME_DIR to a private "
                               "folder of yours.")
                    .arg(fixed));
    return {};
}

namespace {

QMutex gTempMutex;
QString gAppTempFolder;

// A slash would lead the name into another folder, and a null character would end the template
// early.
QString SafePrefix(const QString& Prefix)
{
    QString p = Prefix.left(3);
    for (QChar& c : p)
        if (c == QLatin1Char('/') || c.unicode() == 0)
            c = QLatin1Char('_');
    return p;
}

// mkstemps in Folder (the private folder when empty); -1 on failure.
int MakeTempFile(const QString& Folder, const QString& Prefix, QString& FileName)
{
    FileName.clear();
    QString folder = Folder.isEmpty() ? GetAppTempFolder() : Folder;
    if (folder.isEmpty())
        return -1;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // mkostemps needs the six X right before the suffix, whose length 4 is that of ".tmp", and
    // writes the chosen name back into tmpl.
    QByteArray tmpl = QFile::encodeName(folder + SafePrefix(Prefix) + QStringLiteral("XXXXXX.tmp"));
    const int fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd >= 0)
        FileName = QFile::decodeName(tmpl);
    return fd;
}

}  // namespace

QString GetAppTempFolder()
{
    QMutexLocker lock(&gTempMutex);
    // Only a success is remembered; after a failure the next call tries again.
    if (!gAppTempFolder.isEmpty())
        return gAppTempFolder;
    const QString root = PrivateRuntimeFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + ProgramBaseName();
    const QByteArray p = QFile::encodeName(folder);
    struct stat st;
    // lstat looks at the name itself, so a link is removed and not its target. Without this step
    // mkdir would report EEXIST and the open would fail.
    if (::lstat(p.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(p.constData());  // a file (or link) of that name goes
    if (!MakePrivateFolder(folder))
        return {};
    gAppTempFolder = folder + QLatin1Char('/');
    return gAppTempFolder;
}

// Leaves an empty file on disk, which reserves the name; removing it is up to the caller.
QString MakeTempFileName(const QString& Folder, const QString& Prefix)
{
    QString name;
    const int fd = MakeTempFile(Folder, Prefix, name);
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

int CreateTempFileHandle(const QString& Folder, const QString& Prefix, QString& FileName)
{
    const int fd = MakeTempFile(Folder, Prefix, FileName);
    // With the name gone the contents live only as long as a descriptor is open, so no file
    // remains after a crash. FileName still holds the former name.
    if (fd >= 0)
        ::unlink(QFile::encodeName(FileName).constData());
    return fd;
}

// A missing file is no failure: it returns true with Exists false and no bytes. Other open errors
// return false with Exists true. A file over MaxSize fails, and Bytes comes back empty, not cut
// short.
bool ReadRegularFile(const QString& FileName, qint64 MaxSize, QByteArray& Bytes, bool& Exists)
{
    Bytes.clear();
    Exists = false;
    int error = 0;
    const int fd = OpenRegularFile(FileName, false, &error);
    if (fd < 0) {
        Exists = error != ENOENT;
        return error == ENOENT;
    }
    Exists = true;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_size <= MaxSize;
    if (ok) {
        // One byte more than the size shows a file that grew while it was
        // read; it is read on up to the limit.
        Bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype got = 0;
        for (;;) {
            if (got == Bytes.size()) {
                // Filling MaxSize + 1 bytes proves the file too long. Below that the new size is
                // larger than got, so the next read has room: under a large limit, a 10-byte file
                // that grew fills 11 bytes, then gets 4118.
                if (got > MaxSize) {
                    ok = false;
                    break;
                }
                Bytes.resize(qsizetype(std::min<qint64>(2 * qint64(got) + 4096, MaxSize + 1)));
            }
            const ssize_t r = ::read(fd, Bytes.data() + got, size_t(Bytes.size() - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                ok = r == 0;
                break;
            }
            got += r;
        }
        Bytes.truncate(got);
    }
    ::close(fd);
    if (!ok)
        Bytes.clear();
    return ok;
}

// Moves on at 1000 but divides by 1024: 999 stays "999 B", while 1000 becomes 0.98 and shows as "1
// KB". TB is the last unit, so larger values just grow there.
QString FormatByteSize(double Bytes, const QLocale& Locale)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    static const int decimals[] = {0, 0, 1, 2, 2};
    int u = 0;
    double v = Bytes;
    while (v >= 1000 && u < 4) {
        v /= 1024;
        ++u;
    }
    QLocale loc = Locale;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals[u]) + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString FormatMBSize(double MB, const QLocale& Locale)
{
    return FormatByteSize(MB * 1048576.0, Locale);
}

namespace {

// folder is empty or ends in a slash, and rel is the same path counted from the start folder. The
// callback runs before the folder is opened, with the number of entries in List so far.
void FindIn(const QString& folder, const QString& rel, const QByteArray& mask, QStringList& List, bool Recurse,
            bool FullNames, const TFindFilesCallback& Callback)
{
    if (Callback)
        Callback(folder, static_cast<int>(List.size()));
    const QByteArray dirPath = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int dfd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    // After success the DIR owns dfd and closedir closes it; only the failure path closes it
    // directly.
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    std::vector<QByteArray> files, folders;
    while (dirent* e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n == "." || n == "..")
            continue;
        struct stat st;
        // links to files count as files; links to folders are neither
        // searched nor listed
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (!n.startsWith('.'))
                folders.push_back(n);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::fstatat(dfd, e->d_name, &target, 0) != 0 || S_ISDIR(target.st_mode))
                continue;
        }
        // as with the wildcards users know: a leading dot is an ordinary
        // character, a backslash is no escape
        if (::fnmatch(mask.constData(), e->d_name, FNM_CASEFOLD | FNM_NOESCAPE) == 0)
            files.push_back(n);
    }
    ::closedir(d);
    // readdir gives no fixed order. Sorting by bytes makes the list repeatable, with a folder's
    // files ahead of those in its subfolders.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const QByteArray& f : files) {
        const QString name = QFile::decodeName(f);
        List.append(FullNames ? folder + name : rel + name);
    }
    if (!Recurse)
        return;
    // The directory is closed by now, so deep trees do not hold one descriptor per level.
    for (const QByteArray& sub : folders) {
        const QString name = QFile::decodeName(sub);
        FindIn(folder + name + QLatin1Char('/'), rel + name + QLatin1Char('/'), mask, List, Recurse, FullNames,
               Callback);
    }
}

}  // namespace

void FindFiles(const QString& PathMask, QStringList& List, bool Recurse, bool FullNames,
               const TFindFilesCallback& Callback)
{
    const int slash = PathMask.lastIndexOf(QLatin1Char('/'));
    const QString folder = PathMask.left(slash + 1);
    QString mask = PathMask.mid(slash + 1);
    if (mask.isEmpty())
        return;
    // fnmatch would demand a dot for this mask and miss names without one.
    if (mask == QLatin1String("*.*"))
        mask = QStringLiteral("*");
    FindIn(folder, QString(), QFile::encodeName(mask), List, Recurse, FullNames, Callback);
}

void FindFilesSimple(const QString& PathMask, QStringList& List)
{
    FindFiles(PathMask, List, false, true);
}

namespace {
// Begins with the text that IsNoName takes for no file.
QString gBitmapFileName = QStringLiteral("<none>");
}

void SetBitmapFileName(const QString& Name)
{
    gBitmapFileName = Name;
}

QString GetBitmapFileName()
{
    return gBitmapFileName;
}
