// Opening a transient-record file by its extension, and the messages of
// the check.
#include <gtest/gtest.h>

#include "error_recorder.h"

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <string>

#include "base/errorhook.h"
#include "childrun.h"
#include "storage/sqlite3db.h"
#include "storage/sqlite3lib.h"
#include "storage/traedb.h"
#include "storage/trgenopn.h"
#include "tradbfix.h"
#include "trfixtures.h"

using namespace trfix;

namespace {

std::vector<uint8_t> Qob3Bytes()
{
    return ParseHexFixture(TestData("tra_golden_qob3.hex"));
}
std::vector<uint8_t> Zelk4Bytes()
{
    return ParseHexFixture(TestData("tra_golden_zelk4.hex"));
}

}  // namespace

TEST(TRGenOpen, OpenByExtension)
{
    TempFiles tmp;
    const std::vector<uint8_t> junk(2000, 0x41);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        bool exists;
        TTRFileFormats format;  // trfUnknown: no object
    } cases[] = {
        {"older.tra", Qob3Bytes(), true, TTRFileFormats::trfQob3},
        {"newer.tra", Zelk4Bytes(), true, TTRFileFormats::trfZelk4},
        {"UPPER.TRA", Zelk4Bytes(), true, TTRFileFormats::trfZelk4},
        {"Mixed.Tra", Qob3Bytes(), true, TTRFileFormats::trfQob3},
        {"two.dots.tra", Qob3Bytes(), true, TTRFileFormats::trfQob3},
        {"neither.tra", junk, true, TTRFileFormats::trfUnknown},
        {"binary.tradb", Zelk4Bytes(), true, TTRFileFormats::trfUnknown},  // never tried as binary
        {"older.tra.txt", Qob3Bytes(), true, TTRFileFormats::trfUnknown},
        {"noextension", Zelk4Bytes(), true, TTRFileFormats::trfUnknown},
        {"missing.tra", {}, false, TTRFileFormats::trfUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.bytes.empty() ? tmp.Path(c.name) : tmp.Write(c.name, c.bytes);
        bool exists = !c.exists;
        auto f = OpenTRFile(path, exists);
        EXPECT_EQ(exists, c.exists);
        if (c.format == TTRFileFormats::trfUnknown) {
            EXPECT_FALSE(f);
            continue;
        }
        ASSERT_TRUE(f);
        EXPECT_EQ(f->FileFormat(), c.format);
        EXPECT_EQ(f->FileName(), path);
        // Open for reading with its header read and checked.
        EXPECT_TRUE(f->ReadSetHeader(1));
        EXPECT_GT(f->SampleRate(), 0);
    }
}

TEST(TRGenOpen, RefusedBinaryFilesAndFolders)
{
    TempFiles tmp;
    ErrorRecorder errors;
    bool exists = false;
    // Damaged headers are reported as invalid files: an older-layout rate
    // code of 0, a negative sample count, a negative set count.
    std::vector<uint8_t> rate0 = Qob3Bytes();
    rate0[20] = 0;
    std::vector<uint8_t> negativeSamples = Zelk4Bytes();
    negativeSamples[0x153] = 0x80;  // SamplesPerSet 0x80000008
    std::vector<uint8_t> negativeSets = Zelk4Bytes();
    negativeSets[0x14f] = 0xFF;  // SetsOnFile < 0
    for (const auto& [name, bytes] : {std::pair{"rate0.tra", rate0}, std::pair{"negsamples.tra", negativeSamples},
                                      std::pair{"negsets.tra", negativeSets}}) {
        SCOPED_TRACE(name);
        const QString path = tmp.Write(name, bytes);
        EXPECT_FALSE(OpenTRFile(path, exists));
        EXPECT_TRUE(exists);
        errors.Texts.clear();
        EXPECT_FALSE(CheckTRFile(path));
        EXPECT_EQ(errors.Texts, QStringList{path + " is not a valid transient data file."});
    }
    // A set count past the end is no damage but an interrupted recording:
    // the file opens with the sets it holds.
    std::vector<uint8_t> pastEnd = Qob3Bytes();
    pastEnd[0] = 3;  // LastSet 3 of 2
    auto opened = OpenTRFile(tmp.Write("pastend.tra", pastEnd), exists);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->SetsOnFile(), 2);
    // A folder is no file.
    ASSERT_TRUE(QDir(tmp.Path("")).mkdir("folder.tra"));
    EXPECT_FALSE(OpenTRFile(tmp.Path("folder.tra"), exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(OpenTRFile("", exists));
    EXPECT_FALSE(exists);
}

// A named pipe with a transient-record name (as an archive may unpack one)
// is refused at once: opening it must not wait for a writer that never
// comes. The child process is stopped by an alarm should it wait.
TEST(TRGenOpen, NamedPipesAreRefusedWithoutWaiting)
{
    TempFiles tmp;
    for (const char* name : {"pipe.tra", "pipe.tradb"}) {
        SCOPED_TRACE(name);
        const QString path = tmp.Path(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        EXPECT_TRUE(childrun::ChildSucceeds(
            [&] {
                bool exists = false;
                const bool opened = OpenTRFile(path, exists) != nullptr;
                return !opened && exists;
            },
            5));
    }
}

// The database layer itself, below OpenTRFile's look at the name (a pipe
// may take a checked name at any moment): SQLite's own open of a named pipe
// would wait for a writer (reading) or fail with an I/O error; each open
// refuses at once and says what the name is.
TEST(TRGenOpen, NamedPipesAreRefusedByEveryDatabaseOpen)
{
    TempFiles tmp;
    struct Case {
        const char* open;
        std::function<bool(const QString&)> refuses;
    } cases[] = {
        {"TSQLiteDatabase::OpenRead",
         [](const QString& p) {
             TSQLiteDatabase db;
             return !db.OpenRead(p) && db.FailureReason().contains("It is a named pipe, not a regular file.");
         }},
        {"TSQLiteDatabase::OpenWrite",
         [](const QString& p) {
             TSQLiteDatabase db;
             return !db.OpenWrite(p, false) && db.FailureReason().contains("It is a named pipe, not a regular file.");
         }},
        {"TSQLiteConnection::OpenDatabase, read-only",
         [](const QString& p) {
             TSQLiteConnection c;
             return !c.OpenDatabase(p, TSQLiteConnection::OpenReadOnly) && c.FailureReason().contains("named pipe");
         }},
        {"TTRFileAEDB", [](const QString& p) { return !TTRFileAEDB(p).OpenFileRead(); }},
        {"DatabaseFileComplete",
         [](const QString& p) {
             QString why;
             return !DatabaseFileComplete(p, why) && !why.isEmpty();
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        const QString path = tmp.Path(QStringLiteral("pipe%1.tradb").arg(n++));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        EXPECT_TRUE(childrun::ChildSucceeds([&] { return c.refuses(path); }, 10));
    }
}

TEST(TRGenOpen, CheckMessages)
{
    TempFiles tmp;
    ErrorRecorder errors;
    const QString good = tmp.Write("good.tra", Zelk4Bytes());
    EXPECT_TRUE(CheckTRFile(good));
    EXPECT_TRUE(errors.Texts.isEmpty());

    const QString bad = tmp.Write("bad.tra", std::vector<uint8_t>(100, 1));
    const QString text = tmp.Write("notes.txt", Zelk4Bytes());
    const QString bare = tmp.Write("bare", Zelk4Bytes());
    const QString missing = tmp.Path("missing.tra");
    EXPECT_FALSE(CheckTRFile(bad));
    EXPECT_FALSE(CheckTRFile(text));
    EXPECT_FALSE(CheckTRFile(bare));
    EXPECT_FALSE(CheckTRFile(missing));
    EXPECT_FALSE(CheckTRFile("<none>"));
    EXPECT_EQ(errors.Texts, QStringList({bad + " is not a valid transient data file.",
                                         text + " is not a valid transient data file.",
                                         bare + " is not a valid transient data file.", missing + " not found."}));
}

namespace {

QByteArray Bytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unread>");
}

// A ".tradb" of two sets, as the acquisition writes it.
bool MakeDatabase(const QString& path)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(40000000, 2);
    spec.Params = {tradbfix::Param{}};
    for (int i = 0; i < 2; ++i) {
        tradbfix::Set set;
        set.TRAI = i + 1;
        set.Time = 4000 * (i + 1);
        set.Samples = 2048;
        set.Blob = tradbfix::RawBlob(Burst(2048, 7 + i));
        spec.Sets.push_back(set);
    }
    return tradbfix::MakeTradb(path, spec);
}

// The write-ahead log of a writer that stopped: committed sets not yet in
// the file (no shared memory beside it).
bool LeaveLog(const QString& path)
{
    return tradbfix::ExecSQL(path, "pragma journal_mode=wal; update tr_data set TRAI = TRAI + 100", true) &&
           QFile::exists(path + "-wal") && (!QFile::exists(path + "-shm") || QFile::remove(path + "-shm"));
}

bool Chown(const QString& path, uid_t uid, gid_t gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// The user's own file.
bool Own(const QString& path)
{
    return Chown(path, childrun::OtherUid, childrun::OtherGid);
}

// A file of the other user (root here), of mode AMode.
bool Foreign(const QString& path, mode_t AMode)
{
    return Chown(path, 0, 0) && ::chmod(QFile::encodeName(path).constData(), AMode) == 0;
}

// The other user's companion of his copy of the file (his crash journal or
// log) put at ACompanion beside the user's file: renamed there, or linked
// there (AHow "link": a hard link, "symlink": a symbolic link).
bool PlantCompanion(const QString& path, const char* ASuffix, mode_t AMode, const char* AHow = "rename")
{
    const QString his = path.left(path.lastIndexOf('/')) + "/his.tradb";
    if (!QFile::copy(path, his) || !Foreign(his, 0644))
        return false;
    const bool log = std::strcmp(ASuffix, "-wal") == 0;
    if (!(log ? LeaveLog(his) : tradbfix::LeaveCrashJournal(his)))
        return false;
    const QString from = his + ASuffix, to = path + ASuffix;
    if (!Foreign(from, AMode))
        return false;
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (std::strcmp(AHow, "link") == 0)
        return ::link(f.constData(), t.constData()) == 0;
    if (std::strcmp(AHow, "symlink") == 0)
        return ::symlink(f.constData(), t.constData()) == 0 && Chown(to, 0, 0);
    return ::rename(f.constData(), t.constData()) == 0;
}

bool MakeNode(const QString& path, mode_t AMode)
{
    return ::mknod(QFile::encodeName(path).constData(), AMode, S_ISCHR(AMode) ? ::makedev(1, 3) : 0) == 0;
}

// In the child: a tmpfs of its own at AFolder (seen by this process only),
// mode 1777.
bool PrivateTmpfs(const QString& AFolder)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", QFile::encodeName(AFolder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   "size=1m,mode=1777") == 0;
}

// Fills the file system of AFolder to its last byte.
bool FillUp(const QString& AFolder)
{
    QFile f(AFolder + "/filler");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size() && f.flush()) {
    }
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(AFolder).constData(), &st) == 0 && st.f_bavail == 0;
}

}  // namespace

// Every refusal of the file layer reaches the check's message with its
// reason; only a file whose content is none of the formats is called "not a
// valid transient data file". The user (uid 65534) opens his file in a
// shared folder (sticky: everybody may put files there, and rename only his
// own); the other user's files there are root's. Beside the user's file:
// the other user's journal, log or shared memory at 0600 (which the user
// may not even open) and 0666, pipes, devices, folders and links at those
// names, a lock file of the other user, a full disk, a folder the user may
// not write; and the other user's own file with his crash journal, which
// the user may not play back. The file stays byte for byte as it was.
TEST(TRGenOpen, EveryRefusedOpenNamesItsReason)
{
    if (const std::string why = childrun::OtherUserUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempFiles tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.Path("")).constData(), 0755), 0);
    const auto refused = [](const QString& why) {
        return [why](const QString& path) { return path + " cannot be opened.\n" + QString(why).replace("%F", path); };
    };
    const auto invalid = [](const QString& path) { return path + " is not a valid transient data file."; };
    const QString foreign = ": it belongs to another user. The database is left as it is.";
    const QString pipeOrDevice = ": it is not a regular file. The database is left as it is.";
    const QString journal = "The journal %F-journal (of an unfinished write) is not played back";
    const QString log = "The write-ahead log %F-wal is not used";
    const QString shm = "The shared-memory file %F-shm is not used";
    const QString noPlayback = "The journal %F-journal (of an unfinished write) cannot be played back: ";
    const QString noPlaybackEnd =
        ". The database is left as it is; it can be read once a user who may write it has opened it.";
    struct Case {
        const char* name;
        const char* file;
        // Puts the user's file and what lies beside it into the folder (as
        // root, before the user opens it); false when that fails.
        std::function<bool(const QString& folder, const QString& path)> setUp;
        std::function<QString(const QString& path)> text;   // the message; empty: none
        bool changes = false;   // the open may write the file (the user's own crash journal)
    };
    const auto database = [](const QString&, const QString& path) { return MakeDatabase(path) && Own(path); };
    const auto withOwnLog = [](const QString&, const QString& path) {
        return MakeDatabase(path) && LeaveLog(path) && Own(path) && Own(path + "-wal");
    };
    const auto foreignShm = [](const QString& path, mode_t AMode) {
        return WriteBytes(path + "-shm", std::vector<uint8_t>(32768, 0x7f)) && Foreign(path + "-shm", AMode);
    };
    // the other user's companion put beside the user's own file
    const auto planted = [&](const char* ASuffix, mode_t AMode, const char* AHow = "rename") {
        return [=](const QString& f, const QString& p) {
            return database(f, p) && PlantCompanion(p, ASuffix, AMode, AHow);
        };
    };
    const Case cases[] = {
        {"another user's journal, 0600", "m.tradb", planted("-journal", 0600), refused(journal + foreign)},
        {"another user's journal, 0666", "m.tradb", planted("-journal", 0666), refused(journal + foreign)},
        {"another user's log, 0600", "m.tradb", planted("-wal", 0600), refused(log + foreign)},
        {"another user's log, 0666", "m.tradb", planted("-wal", 0666), refused(log + foreign)},
        {"another user's shared memory, 0600", "m.tradb",
         [&](const QString& f, const QString& p) { return withOwnLog(f, p) && foreignShm(p, 0600); },
         refused(shm + foreign)},
        {"another user's shared memory, 0666", "m.tradb",
         [&](const QString& f, const QString& p) { return withOwnLog(f, p) && foreignShm(p, 0666); },
         refused(shm + foreign)},
        {"a hard link of another user's journal", "m.tradb", planted("-journal", 0644, "link"),
         refused(journal + foreign)},
        {"a symbolic link at the journal's name", "m.tradb",
         planted("-journal", 0644, "symlink"),
         refused(journal + ": it is a symbolic link. The database is left as it is.")},
        {"the user's own named pipe at the journal's name", "m.tradb",
         [&](const QString& f, const QString& p) {
             return database(f, p) && MakeNode(p + "-journal", S_IFIFO | 0600) && Own(p + "-journal");
         },
         refused(journal + pipeOrDevice)},
        {"the user's own named pipe at the log's name", "m.tradb",
         [&](const QString& f, const QString& p) {
             return database(f, p) && MakeNode(p + "-wal", S_IFIFO | 0600) && Own(p + "-wal");
         },
         refused(log + pipeOrDevice)},
        {"the user's own named pipe at the shared memory's name", "m.tradb",
         [&](const QString& f, const QString& p) {
             return withOwnLog(f, p) && MakeNode(p + "-shm", S_IFIFO | 0600) && Own(p + "-shm");
         },
         refused(shm + pipeOrDevice)},
        {"a device at the journal's name", "m.tradb",
         [&](const QString& f, const QString& p) { return database(f, p) && MakeNode(p + "-journal", S_IFCHR | 0666); },
         refused(journal + pipeOrDevice)},
        {"a folder at the journal's name", "m.tradb",
         [&](const QString& f, const QString& p) { return database(f, p) && QDir().mkdir(p + "-journal"); },
         refused(journal + pipeOrDevice)},
        {"a folder at the log's name", "m.tradb",
         [&](const QString& f, const QString& p) { return database(f, p) && QDir().mkdir(p + "-wal"); },
         refused(log + pipeOrDevice)},
        {"a folder at the shared memory's name", "m.tradb",
         [&](const QString& f, const QString& p) { return withOwnLog(f, p) && QDir().mkdir(p + "-shm"); },
         refused(shm + pipeOrDevice)},
        // (the other user's file with his own crash journal: the user may
        // read it, but only its owner can finish its write)
        {"another user's file with his crash journal", "m.tradb",
         [&](const QString&, const QString& p) {
             return MakeDatabase(p) && tradbfix::LeaveCrashJournal(p) && Foreign(p, 0644) &&
                    Foreign(p + "-journal", 0644);
         },
         refused(noPlayback + "this user may not write the database or its folder" + noPlaybackEnd)},
        {"another user's file with his crash journal, in his folder", "m.tradb",
         [&](const QString& f, const QString& p) {
             return MakeDatabase(p) && tradbfix::LeaveCrashJournal(p) && Foreign(p, 0644) &&
                    Foreign(p + "-journal", 0644) && Foreign(f, 0755);
         },
         refused(noPlayback + "this user may not write its folder (Permission denied)" + noPlaybackEnd)},
        {"a named pipe at the file's name", "m.tradb",
         [](const QString&, const QString& p) { return MakeNode(p, S_IFIFO | 0600) && Own(p); },
         refused("It is a named pipe, not a regular file.")},
        {"a device at the file's name", "m.tradb",
         [](const QString&, const QString& p) { return MakeNode(p, S_IFCHR | 0666); },
         refused("It is a device, not a regular file.")},
        {"another user's lock file, and the user's own crash journal", "m.tradb",
         [&](const QString& f, const QString& p) {
             return database(f, p) && tradbfix::LeaveCrashJournal(p) && Own(p + "-journal") &&
                    WriteBytes(p + "-lock", {}) && Foreign(p + "-lock", 0644);
         },
         [](const QString& p) {
             return p + " cannot be opened.\nThe lock file " + TFileWriteLock::LockFileName(p) + " belongs to another user.";
         }},
        {"a full disk, and the user's own log without shared memory", "m.tradb",
         [&](const QString& f, const QString& p) { return PrivateTmpfs(f) && withOwnLog(f, p) && FillUp(f); },
         refused("No space left on device")},
        {"the user's own log without shared memory in a folder he may not write", "m.tradb",
         [&](const QString& f, const QString& p) {
             return withOwnLog(f, p) && ::chmod(QFile::encodeName(f).constData(), 0755) == 0;
         },
         refused(shm + ": it cannot be made (Permission denied). The database is left as it is.")},
        {"a named pipe at a \".tra\" name", "m.tra",
         [](const QString&, const QString& p) { return MakeNode(p, S_IFIFO | 0600) && Own(p); },
         refused("It is a named pipe, not a regular file.")},
        {"another user's \".tra\" file, 0600", "m.tra",
         [&](const QString&, const QString& p) {
             return WriteBytes(p, Zelk4Bytes()) && Foreign(p, 0600);
         },
         refused("Permission denied")},
        {"a file that is no database", "m.tradb",
         [&](const QString&, const QString& p) {
             return WriteBytes(p, std::vector<uint8_t>(4096, 0x41)) && Own(p);
         },
         invalid},
        {"a database of other tables", "m.tradb",
         [](const QString&, const QString& p) {
             sqlite3* db = nullptr;
             const bool ok = sqlite3_open(QFile::encodeName(p).constData(), &db) == SQLITE_OK &&
                             sqlite3_exec(db, "create table t(v)", nullptr, nullptr, nullptr) == SQLITE_OK;
             sqlite3_close(db);
             return ok && Own(p);
         },
         invalid},
        {"the user's own crash journal that he may not read", "m.tradb",
         [&](const QString& f, const QString& p) {
             return database(f, p) && tradbfix::LeaveCrashJournal(p) && Own(p + "-journal") &&
                    ::chmod(QFile::encodeName(p + "-journal").constData(), 0) == 0;
         },
         refused(journal + ": it cannot be opened (Permission denied). The database is left as it is.")},
        {"the user's own log and shared memory that he may only read", "m.tradb",
         [&](const QString& f, const QString& p) {
             return withOwnLog(f, p) && WriteBytes(p + "-shm", std::vector<uint8_t>(32768, 0)) && Own(p + "-shm") &&
                    ::chmod(QFile::encodeName(p + "-shm").constData(), 0444) == 0;
         },
         [](const QString&) { return QString(); }},
        {"the user's own crash journal", "m.tradb",
         [&](const QString& f, const QString& p) {
             return database(f, p) && tradbfix::LeaveCrashJournal(p) && Own(p + "-journal");
         },
         [](const QString&) { return QString(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tmp.Path(QStringLiteral("c%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        const QString path = folder + "/" + c.file;
        std::string shown;
        ASSERT_TRUE(childrun::ChildText(
            [&]() -> std::string {
                if (!c.setUp(folder, path))
                    return "<set-up failed>";
                struct stat st {};
                const bool regular = ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
                if (!childrun::BecomeOtherUser())
                    return "<no second user>";
                const QByteArray before = regular ? Bytes(path) : QByteArray();
                ErrorRecorder errors;
                const bool opened = CheckTRFile(path);
                QString text = errors.Texts.join("\n<and>\n");
                if (opened != text.isEmpty())
                    text += "\n<opened: " + QString::number(opened) + ">";
                if (regular && !c.changes && Bytes(path) != before)
                    text += "\n<the file changed>";
                return text.toStdString();
            },
            shown, 60));
        EXPECT_EQ(shown, c.text(path).toStdString());
    }
}

// SQLite opens no database whose path (its folders' real names, and its
// journal's suffix) passes its limit, and would say only what an earlier
// call left ("No such file or directory"): a file of the longest path
// opens, one a byte longer says that its path is too long, by how much.
TEST(TRGenOpen, APathLongerThanTheDatabaseLibraryTakesIsNamed)
{
    TempFiles tmp;
    qsizetype folder = 0, most = 0;
    SQLitePathTooLongText(tmp.Path(QString()), &folder, &most);
    for (const qsizetype bytes : {most, most + 1}) {
        SCOPED_TRACE(bytes);
        // folders of up to 200 bytes down to the file's path of that length
        const QString file = QStringLiteral("m.tradb");
        QString path = QFileInfo(tmp.Path(QString())).canonicalFilePath() + QStringLiteral("/l%1").arg(bytes);
        const auto room = [&] { return bytes - QFile::encodeName(path).size() - 2 - file.size(); };
        while (room() > 200)
            path += '/' + QString(200, QLatin1Char('d'));
        path += '/' + QString(room(), QLatin1Char('e'));
        ASSERT_TRUE(QDir().mkpath(path));
        path += '/' + file;
        ASSERT_EQ(QFile::encodeName(path).size(), bytes);
        // (made at a short path, then moved there)
        const QString made = tmp.Path(QStringLiteral("made.tradb"));
        ASSERT_TRUE(MakeDatabase(made));
        ASSERT_TRUE(QFile::rename(made, path));
        bool exists = false;
        QString why;
        const bool opened = OpenTRFile(path, exists, why) != nullptr;
        EXPECT_TRUE(exists);
        if (bytes <= most) {
            EXPECT_TRUE(opened) << why.toStdString();
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(why, QStringLiteral("Its path is %1 bytes long; a database's path may have %2 bytes at most.")
                               .arg(bytes)
                               .arg(most));
        }
    }
}
