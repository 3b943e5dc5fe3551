/*
 * Keeps the key/value pairs of an acoustic-emission database in memory as an ordered list, which
 * status, set count, time base and writer ID are read from and changed in; WriteFileInfo stores
 * them and ReadFileInfo loads them back. ConfigureDB checks that the tables are ordinary ones
 * before it reads anything. ChangeFileStatus and SetRecording switch page size, journal mode and
 * chunked growth between recording and offline. A locked file named after the writer ID tells
 * other processes that a writer lives. Changes to the pairs reach the file only through
 * WriteFileInfo, so callers that pass WriteInfo as false must call it themselves.
 */
#include "storage/aedb_base.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/fileclas.h"

namespace {

const QString kFileID = QStringLiteral("FileID");
const QString kVersion = QStringLiteral("Version");
const QString kFileStatus = QStringLiteral("FileStatus");
const QString kTimeBase = QStringLiteral("TimeBase");
const QString kBytesPerSample = QStringLiteral("BytesPerSample");
const QString kValidSets = QStringLiteral("ValidSets");
const QString kWriterID = QStringLiteral("WriterID");
const QString kWriterPrefix = QStringLiteral("torvik.aedb_writer_");
constexpr int64_t TenMiB = 10 * 1048576;
// The limit is inclusive: 1024 rows are still read, 1025 make ReadFileInfo fail.
constexpr int64_t MaxInfoRows = 1024;

// A real folder (no link) of the calling user that nobody else can enter.
bool IsPrivateFolder(const QByteArray& path)
{
    // The folder is opened first and then examined through its descriptor, so the checks apply to
    // the very object that was opened; O_NOFOLLOW makes a link as the last path component fail
    // here.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The mask 077 covers all group and other bits: mode 0700 passes, while 0750 leaves 050 and is
    // refused.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    ::close(fd);
    return ok;
}

// The folder of the writer locks, with a trailing "/": $XDG_RUNTIME_DIR
// when it is private, else <temp>/torvik-<uid> (made only when Create).
QString LockFolder(bool Create)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative path is not accepted, since it would depend on the working directory, and writer
    // and reader must arrive at the same folder.
    if (!runtime.isEmpty() && runtime.startsWith('/') && IsPrivateFolder(runtime)) {
        const QString r = QFile::decodeName(runtime);
        return r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    }
    const QString fixed = GetTempFolder() + QStringLiteral("torvik-%1").arg(::geteuid());
    if (Create ? MakePrivateFolder(fixed) : IsPrivateFolder(QFile::encodeName(fixed)))
        return fixed + QLatin1Char('/');
    return {};
}

}  // namespace

TAEDBBase::TAEDBBase(TAEDataSourceType AType) : FTbMeta(std::make_unique<TSQLiteMetaTable>()), FDataType(AType)
{
    // These keys survive InitFileInfo; FileID and ValidSets are not among them because a
    // re-initialised file gets a new identity and starts with no sets.
    FPersistentInfo << kVersion << kFileStatus << kTimeBase << kBytesPerSample << kWriterID;
    FDefaultPageSize = 8192;
}

TAEDBBase::~TAEDBBase()
{
    // The qualified call names this class's own version, as derived parts are already gone. An
    // exception must not leave a destructor, and DropWriterEvent runs again below in case one cut
    // CloseDB short; a second call does nothing.
    try {
        TAEDBBase::CloseDB();
    } catch (...) {
    }
    DropWriterEvent();
}

QString TAEDBBase::TablePrefix() const
{
    throw Exception(QStringLiteral("Not implemented!"));
}

TNameValueTable& TAEDBBase::InfoTable()
{
    // Created on first use and not in the constructor: the table name needs the virtual
    // TablePrefix, which during base construction would still be the version that throws.
    if (!FTbInfo)
        FTbInfo = std::make_unique<TNameValueTable>(TbNameInfo(), QStringLiteral("Key"), QStringLiteral("Value"));
    return *FTbInfo;
}

// ---- in-memory information

QString TAEDBBase::GetInfo(const QString& AKey) const
{
    for (const auto& kv : FFileInfo)
        if (kv.first.compare(AKey, Qt::CaseInsensitive) == 0)
            return kv.second;
    return {};
}

void TAEDBBase::SetInfo(const QString& AKey, const QString& Value)
{
    for (auto it = FFileInfo.begin(); it != FFileInfo.end(); ++it)
        if (it->first.compare(AKey, Qt::CaseInsensitive) == 0) {
            // Erasing invalidates the iterator, so the function returns straight after the match.
            // Keys match in any letter case, and the spelling stored first is kept.
            if (Value.isEmpty())
                FFileInfo.erase(it);
            else
                it->second = Value;
            return;
        }
    if (!Value.isEmpty())
        FFileInfo.emplace_back(AKey, Value);
}

int64_t TAEDBBase::GetInfoInt(const QString& AKey) const
{
    bool ok = false;
    // The whole trimmed text must be a number: " 12 " gives 12, "12abc" gives 0.
    const int64_t v = GetInfo(AKey).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QStringList TAEDBBase::FileInfoLines() const
{
    QStringList l;
    for (const auto& kv : FFileInfo)
        l << kv.first + QLatin1Char('=') + kv.second;
    return l;
}

TAcqFileStatus TAEDBBase::FileStatus() const
{
    switch (GetInfoInt(kFileStatus)) {
    case 1:
        return TAcqFileStatus::asSuspended;
    case 2:
        return TAcqFileStatus::asRecording;
    default:
        return TAcqFileStatus::asOffline;
    }
}

// ---- open and close

void TAEDBBase::ConfigureDB()
{
    TSQLiteDatabase::ConfigureDB();
    FClearDetected = false;
    // With no previous ID, the ReadFileInfo below accepts whatever ID the file has instead of
    // reporting replaced content.
    FLastID.clear();
    FDataFields.clear();
    if (!ReadTablesArePlain())
        return;
    // The information table's statements are prepared once as a check.
    InfoTable().Setup(&FDB);
    InfoTable().Finalize();
    FDB.GetTableFields(TbNameData(), FDataFields);
    ReadFileInfo();
    ReadMeta();
}

QStringList TAEDBBase::ReadTables() const
{
    return {TbNameData(), TbNameInfo(), TbNameMeta()};
}

bool TAEDBBase::ReadTablesArePlain()
{
    if (!IsOpen())
        return false;
    TSQLiteQuery q;
    // SQLite table names ignore case, so both sides are compared in lower case. A name without a
    // row passes, as a new file has no tables yet.
    if (!q.Prepare(FDB.DB(), QStringLiteral("select [type], [sql] from sqlite_master where lower([name]) = ?")))
        return false;
    for (const QString& name : ReadTables()) {
        if (!q.Bind(1, name.toLower()))
            return false;
        int rc;
        while ((rc = q.Step2()) == SQLITE_ROW) {
            const QString sql = q.ColumnString(1).trimmed();
            if (q.ColumnString(0) != QLatin1String("table") ||
                sql.startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive))
                return false;
        }
        // Reset comes before the result is judged, because the same statement is bound again for
        // the next name.
        q.Reset();
        if (rc != SQLITE_DONE)
            return false;
    }
    return true;
}

bool TAEDBBase::CloseDB()
{
    if (FTbInfo)
        FTbInfo->Finalize();
    FLastID.clear();
    FFileInfo.clear();
    FSetsOnFile = 0;
    FLastSetID = 0;
    FDataFields.clear();
    DropWriterEvent();
    return TSQLiteDatabase::CloseDB();
}

bool TAEDBBase::DBValid(bool /*ForWrite*/)
{
    // The order matters: the table check precedes any other access. The version comes from memory,
    // so ReadFileInfo must have succeeded earlier.
    return IsOpen() && ReadTablesArePlain() && FDB.TableExists(TbNameData()) && FDB.TableExists(TbNameInfo()) && GetInfoInt(kVersion) == 1;
}

// ---- global information

bool TAEDBBase::ReadFileInfo()
{
    if (!IsOpen())
        return false;
    TSQLiteWorkLimit limit(FDB, MetaReadWork);
    // A few keys are ours; a table of thousands is none of our files, and
    // reading it key by key would take hours.
    const int64_t rows = FDB.GetTableValue(QStringLiteral("select count(*) from %1").arg(SQLQuoteIdent(TbNameInfo())), -1);
    if (rows > MaxInfoRows)
        return false;
    QStringList lines;
    InfoTable().Setup(&FDB);
    const bool ok = InfoTable().GetValues(lines);
    InfoTable().Finalize();
    if (!ok)
        return false;
    // Cleared only after a complete read, so a failed one leaves the previous pairs in place.
    FFileInfo.clear();
    for (const QString& line : lines) {
        // Only the first "=" separates: "A=b=c" gives key "A" and value "b=c". A line with an
        // empty key is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            SetInfo(line.left(eq), line.mid(eq + 1));
    }
    const QString id = FileID();
    // The flag is only raised here; it stays up until SetClearDetected or ConfigureDB lowers it.
    if (!FLastID.isEmpty() && id != FLastID)
        FClearDetected = true;
    FLastID = id;
    // The count is a 64-bit number in the file; a value beyond what a set
    // number can reach counts the sets a set number can reach, never the
    // low 32 bits of it.
    FSetsOnFile = static_cast<int32_t>(std::clamp<int64_t>(GetInfoInt(kValidSets), 0, INT32_MAX));
    return true;
}

bool TAEDBBase::ReadFillDataStatus()
{
    const bool ok = ReadFileInfo();
    // The highest row ID replaces the count taken from ValidSets, so rows stored after the last
    // information write are included.
    FLastSetID = FDB.GetMaxIntDataField(TbNameData(), QStringLiteral("rowid"));
    FSetsOnFile = static_cast<int32_t>(FLastSetID);
    return ok;
}

bool TAEDBBase::WriteFileInfo()
{
    if (!IsOpen())
        return false;
    SetInfoInt(kVersion, 1);
    SetInfoInt(kValidSets, FSetsOnFile);
    TNameValueTable& t = InfoTable();
    const bool ok = t.Setup(&FDB) && t.SetValues(FileInfoLines());
    t.Finalize();
    return ok;
}

void TAEDBBase::InitFileInfo()
{
    std::vector<std::pair<QString, QString>> kept;
    for (const auto& kv : FFileInfo)
        if (FPersistentInfo.contains(kv.first, Qt::CaseInsensitive))
            kept.push_back(kv);
    FFileInfo = std::move(kept);
    FSetsOnFile = 0;
    FLastSetID = 0;
    // The new ID is what lets another process that has the file open notice the replacement at its
    // next ReadFileInfo.
    SetInfo(kFileID, NewGuidText());
    // Runs after the set count is zeroed, since AdjustPageSize acts only on an empty file.
    ChangeFileStatus(FileStatus(), false);
}

// ---- meta table

bool TAEDBBase::ReadMeta()
{
    if (!IsOpen())
        return false;
    TSQLiteWorkLimit limit(FDB, MetaReadWork);
    const bool ok = FTbMeta->ReadTable(&FDB, TbNameMeta());
    if (FDataType == TAEDataSourceType::dsTR) {
        QString p;
        // The default is set in memory even when the table could not be read; the result still
        // reports the failed read.
        if (!FTbMeta->TryGetValueStr(QStringLiteral("Data"), QStringLiteral("Parameter"), p) || p.isEmpty())
            FTbMeta->SetValue(QStringLiteral("Data"), QStringLiteral("Parameter"), QStringLiteral("TR_mV"));
    }
    return ok;
}

bool TAEDBBase::WriteMeta()
{
    const int32_t tb = TimeBase();
    // The factor turns time-base ticks into seconds: 10000000 gives 1e-7. Without a positive time
    // base the existing factor stays, which also avoids a division by zero.
    if (tb > 0)
        FTbMeta->SetValue(QStringLiteral("Time"), QStringLiteral("Factor"), 1.0 / tb);
    return FTbMeta->WriteTable(&FDB, TbNameMeta(), TbNameData());
}

// ---- status, recording and the writer signal

void TAEDBBase::AdjustPageSize()
{
    if (!IsEmpty() || FDefaultPageSize <= 0)
        return;
    const bool writing = FWriting || FileStatus() != TAcqFileStatus::asOffline;
    SetPageSize(FDefaultPageSize, writing && GetDataSize() < TenMiB);
}

bool TAEDBBase::ChangeFileStatus(TAcqFileStatus AStatus, bool WriteInfo)
{
    if (!IsOpen())
        return false;
    // Set before AdjustPageSize, which reads the status back. The page size in turn goes before
    // the journal mode, because SQLite cannot change it once the file is in WAL mode.
    SetInfoInt(kFileStatus, static_cast<int64_t>(AStatus));
    if (AStatus != TAcqFileStatus::asOffline) {
        AdjustPageSize();
        SetJournalMode(FWriteJournalMode);
        EnsureWriterEvent();
    } else {
        DropWriterEvent();
        // A single "-" means no writer: IsWriterAlive ignores IDs of at most one character,
        // whereas an empty value would remove the key.
        SetInfo(kWriterID, QStringLiteral("-"));
        SetJournalMode(TJournalMode::jmDELETE);
    }
    return WriteInfo ? WriteFileInfo() : true;
}

bool TAEDBBase::SetRecording(bool Recording)
{
    FWriting = Recording;
    if (Recording) {
        SetChunkSize(FWriteChunkSize);
    } else {
        // Chunked growth ends before the vacuum, so that the rewritten small file is not extended
        // by a whole chunk again.
        SetChunkSize(0);
        if (!IsEmpty() && FWriteChunkSize > 0 && GetDataSize() <= FWriteChunkSize)
            FDB.ExecVacuum();
    }
    bool ok = WriteFileInfo();
    // A log that cannot be played into the file (a full disk) fails the
    // switch; readers that keep the log busy do not.
    const int cp = FDB.Checkpoint(SQLITE_CHECKPOINT_FULL) & 0xff;
    if (!Recording && cp != SQLITE_OK && cp != SQLITE_BUSY && cp != SQLITE_LOCKED)
        ok = false;
    if (Recording) {
        AdjustPageSize();
        SetJournalMode(FWriteJournalMode);
    } else if (FileStatus() == TAcqFileStatus::asOffline) {
        SetJournalMode(TJournalMode::jmDELETE);
    }
    if (!ok && Recording)
        FWriting = false;
    return ok;
}

bool TAEDBBase::IsGuidText(const QString& AText)
{
    static const QRegularExpression re(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}$"));
    return re.match(AText).hasMatch();
}

QString TAEDBBase::NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString TAEDBBase::WriterLockPath(const QString& AWriterID, bool Create)
{
    if (!IsGuidText(AWriterID))
        return {};
    const QString folder = LockFolder(Create);
    if (folder.isEmpty())
        return {};
    return folder + kWriterPrefix + AWriterID + QStringLiteral(".lock");
}

void TAEDBBase::EnsureWriterEvent()
{
    if (FWriterEvent >= 0)
        return;
    const QString id = NewGuidText();
    const QString path = WriterLockPath(id, true);
    int fd = -1;
    // O_EXCL demands a new file, so the lock is never taken on one that already exists.
    if (!path.isEmpty())
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // No signal can be given: readers see no live writer.
        SetInfo(kWriterID, QStringLiteral("-"));
        return;
    }
    // The descriptor stays open for as long as the signal is needed, because closing it releases
    // the lock.
    FWriterEvent = fd;
    FWriterLockFile = path;
    SetInfo(kWriterID, id);
}

void TAEDBBase::DropWriterEvent()
{
    // Unlinking comes before closing: a reader finds either a locked file or none, not a leftover
    // name without a lock.
    if (FWriterEvent < 0)
        return;
    ::unlink(QFile::encodeName(FWriterLockFile).constData());
    ::close(FWriterEvent);
    FWriterEvent = -1;
    FWriterLockFile.clear();
}

bool TAEDBBase::IsWriterAlive()
{
    const QString id = GetInfo(kWriterID);
    if (id.size() <= 1)
        return false;
    // The id comes from the file: only a GUID becomes part of a path, and
    // the lock file is only opened, never created.
    const QString path = WriterLockPath(id, false);
    if (path.isEmpty())
        return false;
    // O_NONBLOCK keeps the open from waiting if the name belongs to a FIFO; the regular-file check
    // below then rejects it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool alive = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A shared lock is refused while the writer holds its exclusive one, yet several readers
        // can probe at once without taking each other for a writer. Errors other than EWOULDBLOCK
        // count as no writer.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            alive = errno == EWOULDBLOCK;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return alive;
}

// ---- copying another database

bool TAEDBBase::InitFrom(const QString& ASource, const QStringList& TablesToCopy)
{
    if (!IsOpen() || !CopySchemaFrom(ASource))
        return false;
    static const QString src = QStringLiteral("srcdb");
    if (!AttachDBFile(ASource, src))
        return false;
    bool ok = true;
    QStringList tables{TbNameInfo()};
    tables << TablesToCopy;
    for (const QString& t : tables) {
        const QString q = SQLQuoteIdent(t);
        // Columns are matched by position, which relies on the schema copied above. TablesToCopy
        // should not name the information table, as it is already first in the list.
        if (!FDB.ExecSQL(QStringLiteral("insert into main.%1 select * from srcdb.%1").arg(q))) {
            ok = false;
            break;
        }
    }
    // Detached after a failed copy too, so the name is free for another attempt.
    if (!FDB.ExecSQL(QStringLiteral("detach srcdb")))
        ok = false;
    if (!ok)
        return false;
    // Loads the pairs copied from the source, of which InitFileInfo keeps the persistent ones and
    // adds a new FileID, so the copy is not mistaken for its source.
    ok = ReadFileInfo();
    InitFileInfo();
    ok = ok && InfoTable().CreateTable(&FDB) && WriteFileInfo();
    // Reloads the state from the finished file and lowers the clear flag that the source's
    // different ID may have raised above.
    ConfigureDB();
    return ok;
}
