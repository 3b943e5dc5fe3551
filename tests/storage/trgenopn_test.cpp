// Opening a transient-record file by its extension, and the messages of
// the check.
#include <gtest/gtest.h>

#include "error_recorder.h"

#include <sys/stat.h>

#include <QDir>
#include <functional>

#include "base/errorhook.h"
#include "childrun.h"
#include "storage/sqlite3db.h"
#include "storage/traedb.h"
#include "storage/trgenopn.h"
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
