// A ".tradb" database read as a transient-record file, and opened by its
// extension. Fixtures come from the test-only writer of tradbfix.
#include <gtest/gtest.h>

#include "error_recorder.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/errorhook.h"
#include "childrun.h"
#include "storage/traedb.h"
#include "storage/trgenopn.h"
#include "tradbfix.h"
#include "trfixtures.h"

namespace {

using tradbfix::Query;
using Rows = std::vector<std::string>;

using trfix::Burst;

// Six sets: raw, zlib, FLAC, rate 0, a missing parameter row, and one row
// beyond "ValidSets"; two parameter rows; 40 MHz time base.
struct MultiFile {
    std::vector<std::vector<int16_t>> Samples;
    tradbfix::Spec Spec;
    MultiFile()
    {
        Spec.Info = tradbfix::DefaultInfo(40000000, 5);
        Spec.Params = {tradbfix::Param{1, 1, 1, 10.0, 0.5}, tradbfix::Param{2, 1, 2, 20.0, 0.25}};
        const int traiOf[6] = {10, 30, 20, 40, 40, 50};
        for (int i = 0; i < 6; ++i) {
            Samples.push_back(Burst(2048, 100 + i));
            tradbfix::Set s;
            s.Time = i == 0 ? 4001 : 4000 * (i + 1);
            s.TRAI = traiOf[i];
            s.Chan = i == 1 ? 2 : 1;
            s.ParamID = i == 1 ? 2 : (i == 4 ? 9 : 1);
            s.Pretrigger = 300 + i;
            s.Thr = 50 + i;
            s.SampleRate = i == 3 ? 0 : 10000000;
            s.Samples = 2048;
            s.Format = i == 1 ? 1 : (i == 2 ? 2 : 0);
            s.Blob = s.Format == 1   ? tradbfix::ZlibBlob(Samples.back())
                     : s.Format == 2 ? tradbfix::FlacBlob16(Samples.back())
                                     : tradbfix::RawBlob(Samples.back());
            Spec.Sets.push_back(s);
        }
    }
};

class TRFileAEDBTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadLibFlac()); }
    QString Make(const QString& name, const tradbfix::Spec& spec)
    {
        const QString path = Files.Path(name);
        EXPECT_TRUE(tradbfix::MakeTradb(path, spec));
        return path;
    }
    std::unique_ptr<TTRBasicFile> Open(const QString& path)
    {
        bool exists = false;
        auto f = OpenTRFile(path, exists);
        EXPECT_TRUE(exists);
        return f;
    }
    trfix::TempFiles Files;
};

TEST_F(TRFileAEDBTest, DefaultsBeforeAnySet)
{
    TTRFileAEDB f(Files.Path("none.tradb"));
    EXPECT_EQ(f.SampleRate(), 40000000);
    EXPECT_EQ(f.SamplesPerSet(), 2097152);
    EXPECT_EQ(f.PreTriggerSamples(), 512);
    EXPECT_EQ(f.SetHeaderSize(), 56);
    EXPECT_EQ(f.LinUnit(), "mV");
    EXPECT_EQ(f.FileFormat(), TTRFileFormats::trfDBv1);
    EXPECT_EQ(f.MaxSetsOnFile(), 0);
    EXPECT_FALSE(f.WriteFileHeader());
    EXPECT_FALSE(f.OpenFileRead());  // no such file
}

TEST_F(TRFileAEDBTest, HeadersScalingAndSamplesInMillivolts)
{
    MultiFile m;
    auto file = Open(Make("multi.tradb", m.Spec));
    ASSERT_TRUE(file);
    auto* f = dynamic_cast<TTRFileAEDB*>(file.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->SetsOnFile(), 5);
    EXPECT_EQ(f->TimeBase(), 40000000);
    EXPECT_EQ(f->BytesPerSample(), 2);
    // The first set is current after opening.
    EXPECT_EQ(f->SamplesPerSet(), 2048);
    EXPECT_EQ(f->PreTriggerSamples(), 300);
    EXPECT_NEAR(f->RealTriggerOffset(), -0.05f, 1e-6);
    EXPECT_EQ(f->SampleClock(), 4);
    EXPECT_TRUE(f->SeekSet(5));
    EXPECT_FALSE(f->SeekSet(6));
    EXPECT_FALSE(f->SeekSet(0));

    const double trmv[3] = {0.5, 0.25, 0.5};
    const double adc[3] = {10.0, 20.0, 10.0};
    for (int set = 1; set <= 3; ++set) {
        SCOPED_TRACE(set);
        const auto& raw = m.Samples[size_t(set - 1)];
        std::vector<float> mv(2048, -1.0f);
        ASSERT_TRUE(f->SeekAndReadSingle(set, 0, 2048, mv.data()));
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(mv[size_t(i)], static_cast<float>(raw[size_t(i)] * trmv[set - 1])) << i;
        EXPECT_FLOAT_EQ(f->VScaleFactor(), static_cast<float>(trmv[set - 1]));
        EXPECT_FLOAT_EQ(f->ThresholdPos(), static_cast<float>((50 + set - 1) * adc[set - 1] / 1000.0));
        EXPECT_EQ(f->BytesPerSet(), 4096);
        EXPECT_EQ(f->Channel(), set == 2 ? 2 : 1);
    }

    // A rate of 0 gives no trigger offset and no clock, never a crash.
    ASSERT_TRUE(f->ReadSetHeader(4));
    EXPECT_EQ(f->SampleRate(), 0);
    EXPECT_EQ(f->RealTriggerOffset(), 0.0f);
    EXPECT_EQ(f->SampleClock(), 0);

    // A set without its parameter row is refused; the current set stays.
    EXPECT_FALSE(f->ReadSetHeader(5));
    EXPECT_EQ(f->LastError(), "Set 5 refers to the parameter record 9, which the file does not hold.");
    EXPECT_EQ(f->TRIndex(), 40);
    EXPECT_EQ(f->TimeOfSet(), 16000);
    std::vector<float> mv(10, 7.0f);
    EXPECT_FALSE(f->SeekAndReadSingle(5, 0, 10, mv.data()));
    EXPECT_EQ(mv[0], 7.0f);
}

TEST_F(TRFileAEDBTest, ClampedReads)
{
    MultiFile m;
    TTRFileAEDB f(Make("clamp.tradb", m.Spec));
    ASSERT_TRUE(f.OpenFileRead());
    ASSERT_TRUE(f.CheckFormat());
    const auto& raw = m.Samples[2];
    std::vector<int16_t> buf(100, 0x5555);
    ASSERT_TRUE(f.SeekAndRead(3, 2000, 100, buf.data()));
    EXPECT_EQ(std::memcmp(buf.data(), raw.data() + 2000, 48 * 2), 0);
    EXPECT_EQ(buf[48], 0x5555);
    std::fill(buf.begin(), buf.end(), 0x5555);
    ASSERT_TRUE(f.SeekAndRead(3, -10, 5, buf.data()));
    EXPECT_EQ(buf[0], raw[0]);
    EXPECT_EQ(buf[5], 0x5555);
    EXPECT_TRUE(f.SeekAndRead(3, 5000, 100, buf.data()));
    EXPECT_FALSE(f.SeekAndRead(99, 0, 1, buf.data()));
}

// Sets of a database differ in length: each reads whole in mV, whichever
// set was current before.
TEST_F(TRFileAEDBTest, SetsOfDifferentLengthsReadInMillivolts)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 3);
    spec.Params = {tradbfix::Param{1, 1, 1, 10.0, 0.5}};
    for (int n : {100, 300, 20}) {
        tradbfix::Set s;
        s.Samples = n;
        s.Blob = tradbfix::RawBlob(std::vector<int16_t>(size_t(n), int16_t(n)));
        spec.Sets.push_back(s);
    }
    auto f = Open(Make("lengths.tradb", spec));
    ASSERT_TRUE(f);
    std::vector<float> mv(300, -1.0f);
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 100, mv.data()));
    EXPECT_EQ(mv[99], 50.0f);
    ASSERT_TRUE(f->SeekAndReadSingle(2, 0, 300, mv.data()));
    EXPECT_EQ(mv[0], 150.0f);
    EXPECT_EQ(mv[299], 150.0f);
    ASSERT_TRUE(f->SeekAndReadSingle(3, 0, 20, mv.data()));
    EXPECT_EQ(mv[19], 10.0f);
    EXPECT_FALSE(f->SeekAndReadSingle(3, 0, 21, mv.data()));
    EXPECT_FALSE(f->SeekAndReadSingle(1, 0, 101, mv.data()));
}

// A row whose "Samples" is beyond what its blob holds gives the samples of
// the blob, header and dump alike; one beyond the readers' cap is refused.
// Neither pads the dump with counted samples that are not there (for
// 2^31 - 1 samples that ran out of memory: the child would be stopped).
TEST_F(TRFileAEDBTest, RowSamplesAreBoundedByTheBlobAndTheCap)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 4);
    spec.Params = {tradbfix::Param{1, 1, 1, 10.0, 0.5}};
    tradbfix::Set huge;
    huge.Samples = 2147483647;
    huge.Blob = tradbfix::RawBlob({7});
    tradbfix::Set one = huge;
    one.Samples = 1000;
    tradbfix::Set part;
    part.Samples = 300;
    part.Blob = tradbfix::RawBlob(std::vector<int16_t>(260, 7));
    tradbfix::Set zlib;
    zlib.Samples = 5000;
    zlib.Format = 1;
    zlib.Blob = tradbfix::ZlibBlob(std::vector<int16_t>(10, -4));
    spec.Sets = {huge, one, part, zlib};
    const QString path = Make("samples.tradb", spec);
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            if (childrun::AddressSpaceLimitWorks && !childrun::LimitAddressSpace(512u << 20))
                return false;
            TTRFileAEDB f(path);
            QStringList lines;
            std::vector<float> mv(4);
            return f.OpenFileRead() && !f.ReadSetHeader(1) && !f.GetASCIISetData(1, lines) && lines.isEmpty() &&
                   !f.SeekAndReadSingle(1, 0, 1, mv.data());
        },
        10));
    TTRFileAEDB f(path);
    ASSERT_TRUE(f.OpenFileRead());
    ASSERT_TRUE(f.ReadSetHeader(2));
    EXPECT_EQ(f.SamplesPerSet(), 1);
    QStringList lines;
    ASSERT_TRUE(f.GetASCIISetData(2, lines));
    EXPECT_EQ(lines, (QStringList{"[DATA]", "+350000e-05", "[ENDDATA]"}));
    ASSERT_TRUE(f.GetASCIISetData(3, lines));
    ASSERT_EQ(lines.size(), 262);
    EXPECT_EQ(lines[260], "+350000e-05");
    EXPECT_EQ(lines[261], "[ENDDATA]");
    // A compressed blob is measured when it is decoded.
    ASSERT_TRUE(f.GetASCIISetData(4, lines));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[10], "-200000e-05");
    EXPECT_EQ(f.SamplesPerSet(), 10);
}

TEST_F(TRFileAEDBTest, NavigationFollowsTheIndex)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 3);
    spec.Params = {tradbfix::Param{}};
    for (int trai : {10, 30, 20}) {
        tradbfix::Set s;
        s.TRAI = trai;
        spec.Sets.push_back(s);
    }
    TTRFileAEDB f(Make("nav.tradb", spec));
    ASSERT_TRUE(f.OpenFileRead());
    int32_t next = 0;
    ASSERT_TRUE(f.GoToNextSet(1, next, true));
    EXPECT_EQ(next, 3);
    EXPECT_EQ(f.TRIndex(), 20);
    ASSERT_TRUE(f.GoToNextSet(3, next, true));
    EXPECT_EQ(next, 2);
    next = 0;
    EXPECT_FALSE(f.GoToNextSet(2, next, true));
    ASSERT_TRUE(f.GoToNextSet(2, next, false));
    EXPECT_EQ(next, 3);
    EXPECT_FALSE(f.GoToNextSet(1, next, false));
    EXPECT_EQ(f.GetFirstSet(), 1);
    int32_t lo = 0, hi = 0;
    f.GetTRAIRange(lo, hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 30);
    int32_t set = 0;
    ASSERT_TRUE(f.FindTRIndexSet(30, set));
    EXPECT_EQ(set, 2);
    EXPECT_EQ(f.TRIndex(), 30);
    EXPECT_FALSE(f.FindTRIndexSet(31, set));
}

// Sets that share an index: each direction reaches the set of the smallest
// row ID among those with the nearest index, rows beyond "ValidSets" are
// passed over even where the index lists them first, and a file without
// idx_TRAI (written by another program) answers the same.
TEST_F(TRFileAEDBTest, NavigationOverEqualIndices)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 7);
    spec.Params = {tradbfix::Param{}};
    for (int trai : {20, 10, 20, 30, 10, 30, 20, /* beyond ValidSets: */ 5, 25}) {
        tradbfix::Set s;
        s.TRAI = trai;
        spec.Sets.push_back(s);
    }
    const QString indexed = Make("ties.tradb", spec);
    const QString bare = Make("ties_bare.tradb", spec);
    ASSERT_TRUE(tradbfix::ExecSQL(bare, "drop index idx_TRAI"));
    for (const QString& path : {indexed, bare}) {
        SCOPED_TRACE(path.toStdString());
        TTRFileAEDB f(path);
        ASSERT_TRUE(f.OpenFileRead());
        auto walk = [&](int32_t from, bool forward) {
            std::vector<int32_t> seen{from};
            int32_t next = 0;
            while (seen.size() < 10 && f.GoToNextSet(seen.back(), next, forward))
                seen.push_back(next);
            return seen;
        };
        EXPECT_EQ(f.GetFirstSet(), 2);
        EXPECT_EQ(walk(2, true), (std::vector<int32_t>{2, 1, 4}));
        EXPECT_EQ(walk(6, false), (std::vector<int32_t>{6, 1, 2}));
        EXPECT_EQ(walk(7, true), (std::vector<int32_t>{7, 4}));
        EXPECT_EQ(walk(5, false), (std::vector<int32_t>{5}));
        int32_t lo = 0, hi = 0;
        f.GetTRAIRange(lo, hi);
        EXPECT_EQ(lo, 10);
        EXPECT_EQ(hi, 30);
    }
}

// The navigation statements are answered from idx_TRAI: no scan of the
// table and no sort of its rows, whatever the file's size.
TEST_F(TRFileAEDBTest, NavigationQueriesUseTheIndex)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 3);
    spec.Params = {tradbfix::Param{}};
    spec.Sets.resize(3);
    const QString path = Make("plan.tradb", spec);
    const QString t = QStringLiteral("tr_data");
    const struct {
        const char* what;
        QString sql;
    } cases[] = {
        {"next", TTRFileAEDB::NextSetSQL(t, true)},      {"previous", TTRFileAEDB::NextSetSQL(t, false)},
        {"min", TTRFileAEDB::TRAILimitSQL(t, false)},    {"max", TTRFileAEDB::TRAILimitSQL(t, true)},
        {"first", TTRFileAEDB::FirstSetSQL(t)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows plan = Query(path, "explain query plan " + c.sql.toStdString());
        ASSERT_FALSE(plan.empty());
        bool indexed = false;
        for (const std::string& row : plan) {
            SCOPED_TRACE(row);
            const bool onTable = row.find("tr_data") != std::string::npos;
            if (onTable) {
                EXPECT_NE(row.find("USING COVERING INDEX idx_TRAI"), std::string::npos);
            }
            indexed = indexed || onTable;
            EXPECT_EQ(row.find("TEMP B-TREE FOR ORDER BY"), std::string::npos);
        }
        EXPECT_TRUE(indexed);
    }
}

// Indices the 32-bit header cannot hold (a real, a value beyond 2^31, a
// text) are compared as stored: walking either way visits every distinct
// index once, and never returns the set itself or runs in a circle.
TEST_F(TRFileAEDBTest, NavigationOverIndicesOutsideThe32BitRange)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 5);
    spec.Params = {tradbfix::Param{}};
    spec.Sets.resize(5);
    const QString path = Make("navwide.tradb", spec);
    // Stored order by index: 11, 10.5 -> 3, 1; then 20, 4294967316, 'x'.
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 10.5 where SetID = 1"));
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 20 where SetID = 2"));
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 11 where SetID = 3"));
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 4294967316 where SetID = 4"));
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 'x' where SetID = 5"));
    TTRFileAEDB f(path);
    ASSERT_TRUE(f.OpenFileRead());
    auto walk = [&](int32_t from, bool forward) {
        std::vector<int32_t> seen{from};
        int32_t next = 0;
        while (seen.size() < 10 && f.GoToNextSet(seen.back(), next, forward))
            seen.push_back(next);
        return seen;
    };
    EXPECT_EQ(walk(1, true), (std::vector<int32_t>{1, 3, 2, 4, 5}));
    EXPECT_EQ(walk(5, false), (std::vector<int32_t>{5, 4, 2, 3, 1}));
}

// Rows beyond "ValidSets" (a writer that stopped before counting them) are
// never reached by navigation; "ValidSets" is read as the 64-bit number it
// is, not cut to its low 32 bits.
TEST_F(TRFileAEDBTest, NavigationStaysWithinTheCommittedSets)
{
    MultiFile m;  // set 6 (index 50) lies beyond ValidSets = 5
    const QString path = Make("valid.tradb", m.Spec);
    {
        TTRFileAEDB f(path);
        ASSERT_TRUE(f.OpenFileRead());
        ASSERT_EQ(f.SetsOnFile(), 5);
        int32_t next = 0;
        EXPECT_FALSE(f.GoToNextSet(4, next, true));
        int32_t set = 0;
        EXPECT_FALSE(f.FindTRIndexSet(50, set));
        ASSERT_TRUE(f.FindTRIndexSet(30, set));
        EXPECT_EQ(set, 2);
        int32_t lo = 0, hi = 0;
        f.GetTRAIRange(lo, hi);
        EXPECT_EQ(lo, 10);
        EXPECT_EQ(hi, 40);
        EXPECT_FALSE(f.ReadSetHeader(6));
        std::vector<int16_t> buf(2048);
        EXPECT_FALSE(f.SeekAndRead(6, 0, 2048, buf.data()));
    }
    // The uncounted row now has the smallest index.
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set TRAI = 1 where SetID = 6"));
    {
        TTRFileAEDB f(path);
        ASSERT_TRUE(f.OpenFileRead());
        EXPECT_EQ(f.GetFirstSet(), 1);
        int32_t next = 0;
        EXPECT_FALSE(f.GoToNextSet(1, next, false));
        int32_t lo = 0, hi = 0;
        f.GetTRAIRange(lo, hi);
        EXPECT_EQ(lo, 10);
    }
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_globalinfo set Value = '4294967298' where Key = 'ValidSets'"));
    TTRFileAEDB f(path);
    ASSERT_TRUE(f.OpenFileRead());
    EXPECT_EQ(f.SetsOnFile(), 2147483647);
    ASSERT_TRUE(f.ReadSetHeader(3));
    EXPECT_EQ(f.TRIndex(), 20);
}

// A reader never changes a file it only reads: a file in write-ahead-log
// mode keeps its mode and its bytes.
TEST_F(TRFileAEDBTest, ReaderLeavesAWriteAheadLogFileAsItIs)
{
    MultiFile m;
    const QString path = Make("wal.tradb", m.Spec);
    ASSERT_TRUE(tradbfix::ExecSQL(path, "pragma journal_mode=wal"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_EQ(before[18], 2);  // write-ahead log
    {
        auto f = Open(path);
        ASSERT_TRUE(f);
        std::vector<int16_t> buf(2048);
        ASSERT_TRUE(f->SeekAndRead(3, 0, 2048, buf.data()));
        EXPECT_EQ(buf, m.Samples[2]);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
    file.close();
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"wal"});
}

// The tables a reader reads must be ordinary tables. A view in their place
// could run forever (a recursive query) or hand out a value of 500 MB; a
// virtual table runs code of its module. Such a file is refused at once,
// before any of it is read; the child would be stopped by its alarm or its
// address-space limit otherwise.
TEST_F(TRFileAEDBTest, ViewsAndVirtualTablesInPlaceOfTablesAreRefused)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"endless.tradb",
         "drop table tr_globalinfo; create view tr_globalinfo(Key, Value) as "
         "with recursive r(i) as (select 1 union all select i + 1 from r) select 'k' || i, 'v' from r"},
        {"bigname.tradb",
         "drop table tr_fieldinfo; create view tr_fieldinfo(field, Unit, Parameter) as "
         "select zeroblob(500000000), 'u', ''"},
        {"endlessparams.tradb",
         "alter table tr_params rename to p; create view tr_params as select p.* from p, "
         "(with recursive r(i) as (select 1 union all select i + 1 from r) select i from r)"},
        {"virtual.tradb", "drop table tr_fieldinfo; create virtual table tr_fieldinfo using fts5(field, Unit, Parameter)"},
    };
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name);
        MultiFile m;
        const QString path = Make(name, m.Spec);
        ASSERT_TRUE(tradbfix::ExecSQL(path, sql));
        EXPECT_TRUE(childrun::ChildSucceeds(
            [&] {
                if (childrun::AddressSpaceLimitWorks && !childrun::LimitAddressSpace(300u << 20))
                    return false;
                bool exists = false;
                const bool opened = OpenTRFile(path, exists) != nullptr;
                return !opened && exists;
            },
            10));
    }
}

// Connections that read run with SQLite's defences, and take no value
// longer than the largest sample blob of the format.
TEST_F(TRFileAEDBTest, ReadConnectionsAreDefensive)
{
    MultiFile m;
    const QString path = Make("defensive.tradb", m.Spec);
    TTRDatabase db;
    ASSERT_TRUE(db.OpenRead(path));
    sqlite3* h = db.DB()->DB();
    int v = -1;
    ASSERT_EQ(sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, -1, &v), SQLITE_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &v), SQLITE_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sqlite3_limit(h, SQLITE_LIMIT_LENGTH, -1), 268500992);  // 2^28 + 64 KiB
}

TEST_F(TRFileAEDBTest, ReplacedFileIsReadAnew)
{
    MultiFile m;
    const QString path = Make("replace.tradb", m.Spec);
    TTRFileAEDB f(path);
    ASSERT_TRUE(f.OpenFileRead());
    std::vector<int16_t> buf(2048);
    ASSERT_TRUE(f.SeekAndRead(1, 0, 2048, buf.data()));
    EXPECT_EQ(buf, m.Samples[0]);
    const QString oldID = f.FileID();

    const std::vector<int16_t> other = Burst(2048, 555);
    {
        TTRFileAEDB w(path);
        ASSERT_TRUE(w.CreateFile(10000000));
        TTRDatabase& db = w.TRDb();
        ASSERT_TRUE(db.SetRecording(true));
        db.ParTable().GetChanRecord(1)->TR2mV = 1.0;
        ASSERT_TRUE(db.WriteParams(1));
        TTRRecord r;
        r.Channel = 1;
        r.ParamID = db.ParTable().GetChanID(1);
        r.SampleRate = 10000000;
        r.SetSamples(2048);
        std::memcpy(r.Data.data(), other.data(), 4096);
        ASSERT_TRUE(db.WriteTRSet(r));
        ASSERT_TRUE(db.SetRecording(false));
        w.CloseFile();
    }
    ASSERT_TRUE(f.SeekAndRead(1, 0, 2048, buf.data()));
    EXPECT_EQ(buf, other);
    EXPECT_NE(f.FileID(), oldID);
    EXPECT_EQ(f.SetsOnFile(), 1);
    EXPECT_EQ(f.VScaleFactor(), 1.0f);
}

TEST_F(TRFileAEDBTest, ImportLikeFileAndOptionalColumns)
{
    // One FLAC set as the import program writes it.
    const std::vector<int16_t> s = Burst(2048, 77);
    tradbfix::Spec one;
    one.Info = tradbfix::DefaultInfo(10000000, 1);
    one.Params = {tradbfix::Param{}};
    tradbfix::Set set;
    set.Pretrigger = 512;
    set.Samples = 2048;
    set.Format = 2;
    set.Blob = tradbfix::FlacBlob16(s);
    one.Sets = {set};
    auto f = Open(Make("import.tradb", one));
    ASSERT_TRUE(f);
    std::vector<float> mv(2048);
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 2048, mv.data()));
    EXPECT_EQ(mv[700], static_cast<float>(s[700] * 0.0152587890625));

    // MinVal/MaxVal and an unknown column: extra columns are ignored.
    tradbfix::Spec mm = one;
    mm.MinMax = true;
    mm.ExtraColumn = true;
    mm.Sets[0].MinVal = -1000;
    mm.Sets[0].MaxVal = 2000;
    auto g = Open(Make("minmax.tradb", mm));
    ASSERT_TRUE(g);
    auto* db = dynamic_cast<TTRFileAEDB*>(g.get());
    ASSERT_TRUE(db->ReadSetHeader(1));
    EXPECT_EQ(db->SetHeader().MinVal, -1000);
    EXPECT_EQ(db->SetHeader().MaxVal, 2000);
    ASSERT_TRUE(g->SeekAndReadSingle(1, 0, 2048, mv.data()));
    EXPECT_EQ(mv[700], static_cast<float>(s[700] * 0.0152587890625));
}

// Files that must be refused, and crafted files that must be read safely.
TEST_F(TRFileAEDBTest, OpenByExtensionRefusesInvalidFiles)
{
    struct Case {
        const char* Name;
        std::function<void(tradbfix::Spec&)> Edit;
        bool Opens;
    };
    const std::vector<Case> cases = {
        {"plain.tradb", {}, true},
        {"UPPER.TRADB", {}, true},
        {"bps4.tradb", [](tradbfix::Spec& s) { tradbfix::SetInfo(s.Info, "BytesPerSample", "4"); }, false},
        {"version2.tradb", [](tradbfix::Spec& s) { tradbfix::SetInfo(s.Info, "Version", "2"); }, false},
        {"noinfo.tradb", [](tradbfix::Spec& s) { s.GlobalInfo = false; }, false},
        {"param.tradb", [](tradbfix::Spec& s) { s.ExtraFieldInfo = {{"Chan", "", "PA3_mV"}}; }, false},
        {"quoted.tradb",
         [](tradbfix::Spec& s) {
             s.ExtraFieldInfoColumns = {"x\",(select 1),\"y", "a,b"};
             s.ExtraFieldInfo = {{"Status\"; drop table tr_data; --", "u", ""}};
         },
         true},
        {"writer.tradb",
         [](tradbfix::Spec& s) { tradbfix::SetInfo(s.Info, "WriterID", "{../../../../tmp/evil}"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        tradbfix::Spec spec;
        spec.Info = tradbfix::DefaultInfo(10000000, 1);
        spec.Params = {tradbfix::Param{}};
        tradbfix::Set s;
        s.Samples = 4;
        s.Blob = tradbfix::RawBlob({1, 2, 3, 4});
        spec.Sets = {s};
        if (c.Edit)
            c.Edit(spec);
        const QString path = Make(c.Name, spec);
        ErrorRecorder errors;
        EXPECT_EQ(CheckTRFile(path), c.Opens);
        if (c.Opens) {
            EXPECT_TRUE(errors.Texts.isEmpty());
            auto f = Open(path);
            ASSERT_TRUE(f);
            std::vector<float> mv(4);
            ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv.data()));
            EXPECT_FLOAT_EQ(mv[3], 4 * 0.0152587890625f);
            EXPECT_EQ(Query(path, "select count(*) from tr_data"), Rows{"1"});
        } else {
            EXPECT_EQ(errors.Texts, QStringList{path + " is not a valid transient data file."});
        }
    }
    // Not a database at all, and an empty file.
    for (const char* name : {"junk.tradb", "empty.tradb"}) {
        SCOPED_TRACE(name);
        const QString path =
            Files.Write(name, std::string(name) == "junk.tradb" ? std::vector<uint8_t>(5000, 0x41) : std::vector<uint8_t>());
        bool exists = false;
        EXPECT_EQ(OpenTRFile(path, exists), nullptr);
        EXPECT_TRUE(exists);
    }
}

// Rows that claim absurd sizes or formats are read safely or refused.
TEST_F(TRFileAEDBTest, CraftedRows)
{
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 4);
    spec.Params = {tradbfix::Param{}};
    const std::vector<int16_t> s = Burst(2048, 9);
    std::vector<uint8_t> zeros(16 << 20, 0);
    tradbfix::Set raw;  // claims more samples than its blob holds
    raw.Samples = 100000000;
    raw.Blob = tradbfix::RawBlob(s);
    tradbfix::Set neg = raw;
    neg.Samples = -7;
    tradbfix::Set fmt = raw;
    fmt.Samples = 2048;
    fmt.Format = 9;
    tradbfix::Set bomb;
    bomb.Samples = 2048;
    bomb.Format = 1;
    {
        std::vector<int16_t> z(8 << 20, 0);
        bomb.Blob = tradbfix::ZlibBlob(z);  // 16 MiB for a set of 4 KiB
    }
    spec.Sets = {raw, neg, fmt, bomb};
    TTRFileAEDB f(Make("crafted.tradb", spec));
    ASSERT_TRUE(f.OpenFileRead());
    std::vector<int16_t> buf(4096, 0);
    ASSERT_TRUE(f.SeekAndRead(1, 0, 4096, buf.data()));
    EXPECT_EQ(std::vector<int16_t>(buf.begin(), buf.begin() + 2048), s);
    EXPECT_EQ(buf[2048], 0);
    EXPECT_FALSE(f.SeekAndRead(2, 0, 10, buf.data()));  // a negative count is refused
    EXPECT_FALSE(f.SeekAndRead(3, 0, 10, buf.data()));
    EXPECT_TRUE(f.ReadSetHeader(3));
    EXPECT_FALSE(f.SeekAndRead(4, 0, 10, buf.data()));
}

// A field-information table far larger than any table it could describe
// (here 20000 rows) is not read: the file opens at once with the standard
// descriptions, and its sets scale as usual. The child process is stopped
// by an alarm should the open take long.
TEST_F(TRFileAEDBTest, HugeFieldInformationIsNotRead)
{
    MultiFile m;
    const QString path = Make("hugeinfo.tradb", m.Spec);
    ASSERT_TRUE(tradbfix::ExecSQL(path, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 20000) "
                                        "insert into tr_fieldinfo(field, Unit) select 'f' || i, 'u' from k"));
    EXPECT_TRUE(childrun::ChildSucceeds([&] {
        bool exists = false;
        auto f = OpenTRFile(path, exists);
        std::vector<float> mv(2048);
        return f && f->SeekAndReadSingle(1, 0, 2048, mv.data()) && f->ThresholdPos() == 50 * 10.0f / 1000 &&
               mv[100] == static_cast<float>(m.Samples[0][100]) * 0.5f;
    }));
}

// An information table of a few keys grown to 200000 rows is no file of
// ours: it is refused at once instead of being read for hours.
TEST_F(TRFileAEDBTest, HugeInformationTableIsRefused)
{
    MultiFile m;
    const QString path = Make("hugekeys.tradb", m.Spec);
    ASSERT_TRUE(tradbfix::ExecSQL(path, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 200000) "
                                        "insert into tr_globalinfo(Key, Value) select 'k' || i, 'v' from k"));
    EXPECT_TRUE(childrun::ChildSucceeds([&] {
        bool exists = false;
        const bool opened = OpenTRFile(path, exists) != nullptr;
        return !opened && exists;
    }));
}

// A writer that dies between batches leaves every committed set readable.
TEST_F(TRFileAEDBTest, InterruptedWriteKeepsCommittedSets)
{
    const QString path = Files.Path("crash.tradb");
    std::vector<std::vector<int16_t>> samples = {Burst(2048, 1), Burst(2048, 2), Burst(2048, 3)};
    ASSERT_TRUE(childrun::ChildSucceeds([&]() -> bool {
        TTRFileAEDB w(path);
        bool ok = w.CreateFile(10000000);
        TTRDatabase& db = w.TRDb();
        db.SetTRCompress(true);
        ok = ok && db.SetRecording(true);
        db.ParTable().GetChanRecord(1)->TR2mV = 0.5;
        ok = ok && db.WriteParams(1);
        for (const auto& s : samples) {
            TTRRecord r;
            r.Channel = 1;
            r.ParamID = 1;
            r.SampleRate = 10000000;
            r.SetSamples(2048);
            std::memcpy(r.Data.data(), s.data(), 4096);
            ok = ok && db.WriteTRSet(r);
        }
        _exit(ok ? 0 : 1);  // no end of recording, no close
    }));
    auto f = Open(path);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->SetsOnFile(), 3);
    for (int i = 0; i < 3; ++i) {
        std::vector<int16_t> buf(2048);
        ASSERT_TRUE(f->SeekAndRead(i + 1, 0, 2048, buf.data()));
        EXPECT_EQ(buf, samples[size_t(i)]);
    }
    f.reset();
    // Cutting keeps them all.
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, false));
    ASSERT_TRUE(db.CutFile());
    EXPECT_EQ(Query(path, "select count(*) from tr_data"), Rows{"3"});
}

// A writer that dies inside a transaction outside recording (rollback
// journal, not write-ahead log) leaves a journal that must be played back
// before the file can be read.

// The reader plays the journal back and sees the last committed content,
// instead of refusing the file.
TEST_F(TRFileAEDBTest, ReaderAfterAWriterStoppedInsideATransaction)
{
    MultiFile m;
    const QString path = Make("hot.tradb", m.Spec);
    ASSERT_TRUE(tradbfix::LeaveCrashJournal(path));
    auto f = Open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 5);
    ASSERT_TRUE(f->ReadSetHeader(2));
    EXPECT_EQ(f->TRIndex(), 30);
    std::vector<int16_t> buf(2048);
    ASSERT_TRUE(f->SeekAndRead(3, 0, 2048, buf.data()));
    EXPECT_EQ(buf, m.Samples[2]);
    f.reset();
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    EXPECT_EQ(Query(path, "select count(*) from sqlite_master where name = 'junk'"), Rows{"0"});
}

// Playing a journal back writes the file: a reader does it only as a writer
// would, under the writer lock and never through a symbolic link. Behind a
// live writer, or through a link, the file and its journal stay untouched
// and the reader says why.
TEST_F(TRFileAEDBTest, ReaderPlaysAJournalBackOnlyUnderTheWriterLockAndNeverThroughALink)
{
    MultiFile m;
    const QString path = Make("hot.tradb", m.Spec);
    ASSERT_TRUE(tradbfix::LeaveCrashJournal(path));
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray file = bytes(path), journal = bytes(path + "-journal");
    {
        TFileWriteLock writer;
        ASSERT_TRUE(writer.Acquire(path));
        TTRDatabase reader;
        // (it waits that long for a playback by another reader; this
        // writer plays nothing back)
        reader.SetPlaybackWait(200);
        EXPECT_FALSE(reader.OpenRead(path));
        EXPECT_EQ(reader.FailureReason(), "Another program is writing " + path + ".");
    }
    const QString link = Files.Path("link.tradb");
    ASSERT_TRUE(QFile::link(path, link));
    {
        TTRDatabase reader;
        EXPECT_FALSE(reader.OpenRead(link));
        EXPECT_EQ(reader.FailureReason(), link + " is a symbolic link. Nothing is written through it.");
    }
    EXPECT_EQ(bytes(path), file);
    EXPECT_EQ(bytes(path + "-journal"), journal);
    auto f = Open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 5);
    f.reset();
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    EXPECT_FALSE(QFile::exists(path + "-lock"));
}

// Playing a journal back writes its pages into the file: a journal that
// the user's own writer cannot have left (another user's, one others can
// write, a link, not a regular file, or beside another user's database) is
// never played back. Opening the file only to read it is refused with the
// reason, and file and journal stay byte for byte as they were.
TEST_F(TRFileAEDBTest, AJournalTheUsersWriterCannotHaveLeftIsNeverPlayedBack)
{
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const bool asRoot = childrun::OtherUserUnavailable().empty();
    struct Case {
        const char* name;
        std::function<bool(const QString& db, const QString& journal)> plant;
        const char* why;
        bool needsOtherUser;
    } cases[] = {
        {"writable by others",
         [](const QString&, const QString& j) { return ::chmod(QFile::encodeName(j).constData(), 0666) == 0; },
         "other users can write it", false},
        {"writable by the group",
         [](const QString&, const QString& j) { return ::chmod(QFile::encodeName(j).constData(), 0660) == 0; },
         "other users can write it", false},
        {"a link",
         [](const QString&, const QString& j) {
             return QFile::rename(j, j + ".real") && QFile::link(j + ".real", j);
         },
         "it is a symbolic link", false},
        {"another user's",
         [](const QString&, const QString& j) {
             // planted by the second user in the shared folder
             const QByteArray crafted = [&] {
                 QFile f(j);
                 return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
             }();
             return QFile::remove(j) && childrun::ChildSucceedsAsOtherUser([&] {
                        QFile f(j);
                        return f.open(QIODevice::WriteOnly) && f.write(crafted) == crafted.size() &&
                               f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
                    });
         },
         "it belongs to another user", true},
        {"beside another user's database",
         [](const QString& db, const QString&) {
             return ::chown(QFile::encodeName(db).constData(), childrun::OtherUid, childrun::OtherGid) == 0;
         },
         "the database belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !asRoot)
            continue;
        MultiFile m;
        const QString path = Make(QStringLiteral("hot-%1.tradb").arg(&c - cases), m.Spec);
        const QString journal = path + "-journal";
        ASSERT_TRUE(tradbfix::LeaveCrashJournal(path));
        ASSERT_EQ(::chmod(QFile::encodeName(Files.Path(QString())).constData(), 01777), 0);
        ASSERT_TRUE(c.plant(path, journal));
        const QByteArray file = bytes(path), planted = bytes(journal);
        TTRDatabase reader;
        EXPECT_FALSE(reader.OpenRead(path));
        EXPECT_EQ(reader.FailureReason(), QStringLiteral("The journal %1 (of an unfinished write) is not played "
                                                         "back: %2. The database is left as it is.")
                                              .arg(journal, QLatin1String(c.why)));
        EXPECT_FALSE(Open(path));
        EXPECT_EQ(bytes(path), file);
        EXPECT_EQ(bytes(journal), planted);
        EXPECT_FALSE(QFile::exists(path + "-lock"));
    }
    if (!asRoot)
        GTEST_SKIP() << childrun::OtherUserUnavailable() << " (the cases of another user's files were skipped)";
}

TEST_F(TRFileAEDBTest, WritingSamplesKeepsTheStoredFormat)
{
    MultiFile m;
    const QString path = Make("write.tradb", m.Spec);
    TTRFileAEDB f(path);
    ASSERT_TRUE(f.OpenFileWrite());
    const int16_t patch[4] = {1, -2, 3, -4};
    for (int set : {1, 2, 3}) {
        SCOPED_TRACE(set);
        ASSERT_TRUE(f.SeekAndWrite(set, 2046, 4, patch));  // only 2 fit
        EXPECT_EQ(Query(path, "select DataFormat from tr_data where SetID=" + std::to_string(set)),
                  Rows{std::to_string(set - 1)});
    }
    EXPECT_EQ(f.TRDb().TRCompressor().CompressionFormat(), TWaveCompressType::bcFlac);
    f.CloseFile();
    TTRFileAEDB r(path);
    ASSERT_TRUE(r.OpenFileRead());
    for (int set : {1, 2, 3}) {
        std::vector<int16_t> buf(2048);
        ASSERT_TRUE(r.SeekAndRead(set, 0, 2048, buf.data()));
        std::vector<int16_t> want = m.Samples[size_t(set - 1)];
        want[2046] = 1;
        want[2047] = -2;
        EXPECT_EQ(buf, want) << set;
    }
    // The header alone.
    ASSERT_TRUE(r.ReadSetHeader(3));
    r.SetTRIndex(77);
    r.CloseFile();
    TTRFileAEDB w(path);
    ASSERT_TRUE(w.OpenFileWrite());
    ASSERT_TRUE(w.ReadSetHeader(3));
    w.SetTRIndex(77);
    ASSERT_TRUE(w.WriteSetHeader(3));
    EXPECT_EQ(Query(path, "select TRAI, DataFormat from tr_data where SetID=3"), Rows{"77|2"});
}

TEST_F(TRFileAEDBTest, CopyASetIntoADatabase)
{
    MultiFile m;
    TTRFileAEDB src(Make("src.tradb", m.Spec));
    ASSERT_TRUE(src.OpenFileRead());
    const QString dst = Files.Path("dst.tradb");
    TTRFileAEDB out(dst);
    ASSERT_TRUE(out.CreateFile(40000000));
    ASSERT_TRUE(out.TRDb().SetRecording(true));
    ASSERT_TRUE(out.GenericCopyTRSet(2, src));
    ASSERT_TRUE(out.GenericCopyTRSet(3, src));
    ASSERT_TRUE(out.TRDb().SetRecording(false));
    out.CloseFile();
    // The threshold factor of a database source is its sample factor, so
    // the threshold in steps is taken anew: round(51 x 20 / 250) and
    // round(52 x 10 / 500).
    EXPECT_EQ(Query(dst, "select ID, SetupID, Chan, \"ADC_\xC2\xB5V\", TR_mV from tr_params"),
              (Rows{"1|0|2|250.0|0.25", "2|0|1|500.0|0.5"}));
    EXPECT_EQ(Query(dst, "select TRAI, Chan, ParamID, Thr, Pretrigger from tr_data"),
              (Rows{"30|2|1|4|301", "20|1|2|1|302"}));
    auto f = Open(dst);
    ASSERT_TRUE(f);
    std::vector<float> mv(2048);
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 2048, mv.data()));
    EXPECT_EQ(mv[1000], static_cast<float>(m.Samples[1][1000] * 0.25));
}

// A reader beside a recording writer sees the committed sets, and more of
// them as they come.
TEST_F(TRFileAEDBTest, ReaderBesideARecordingWriter)
{
    const QString path = Files.Path("live.tradb");
    TTRFileAEDB w(path);
    ASSERT_TRUE(w.CreateFile(10000000));
    TTRDatabase& db = w.TRDb();
    ASSERT_TRUE(db.SetRecording(true));
    db.ParTable().GetChanRecord(1)->TR2mV = 0.5;
    ASSERT_TRUE(db.WriteParams(1));
    auto write = [&](int trai) {
        TTRRecord r;
        r.Channel = 1;
        r.ParamID = 1;
        r.TRIndex = trai;
        r.SampleRate = 10000000;
        const std::vector<int16_t> s = Burst(256, uint64_t(trai));
        r.SetSamples(256);
        std::memcpy(r.Data.data(), s.data(), 512);
        return db.WriteTRSet(r);
    };
    ASSERT_TRUE(write(1));
    ASSERT_TRUE(write(2));
    auto f = Open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 2);
    std::vector<int16_t> buf(256);
    ASSERT_TRUE(f->SeekAndRead(2, 0, 256, buf.data()));
    EXPECT_EQ(buf, Burst(256, 2));
    ASSERT_TRUE(write(3));
    ASSERT_TRUE(f->SeekAndRead(2, 0, 256, buf.data()));  // notices the commit
    EXPECT_EQ(f->SetsOnFile(), 3);
    ASSERT_TRUE(f->SeekAndRead(3, 0, 256, buf.data()));
    EXPECT_EQ(buf, Burst(256, 3));
    f.reset();
    ASSERT_TRUE(db.SetRecording(false));
    w.CloseFile();
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"delete"});
}

// Cut and damaged files: every outcome is a refusal or a read, never a
// crash or a hang.
TEST_F(TRFileAEDBTest, CutAndDamagedFiles)
{
    MultiFile m;
    const QString path = Make("good.tradb", m.Spec);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    ASSERT_GT(good.size(), 8192);
    std::vector<QByteArray> variants;
    for (qsizetype cut : {qsizetype(0), qsizetype(100), qsizetype(1024), good.size() / 3, good.size() / 2, good.size() - 1})
        variants.push_back(good.left(cut));
    trfix::Rng rng(4711);
    for (int i = 0; i < 40; ++i) {
        QByteArray b = good;
        for (int k = 0; k < 16; ++k)
            b[qsizetype(rng.Next() % uint64_t(b.size()))] = char(rng.Next() & 0xFF);
        variants.push_back(b);
    }
    int opened = 0;
    for (size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE(v);
        const QString p = Files.Path(QStringLiteral("bad%1.tradb").arg(v));
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(variants[v]);
        out.close();
        bool exists = false;
        auto file = OpenTRFile(p, exists);
        if (!file)
            continue;
        ++opened;
        std::vector<float> mv(2048);
        const int32_t sets = std::min(file->SetsOnFile(), 10);
        for (int32_t n = 1; n <= sets; ++n)
            file->SeekAndReadSingle(n, 0, 2048, mv.data());
        int32_t next = 0;
        file->GoToNextSet(1, next, true);
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
