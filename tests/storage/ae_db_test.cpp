// The transient-record database: files made by our writer are checked with
// raw SQL against the file format; fixtures for reading come from the
// test-only writer of tradbfix.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <string>

#include "storage/ae_db.h"
#include "storage/libflac.h"
#include "storage/sqlite3db.h"
#include "tradbfix.h"
#include "trfixtures.h"

namespace {

using tradbfix::Query;
using Rows = std::vector<std::string>;

// Deep-copies the vector into the type of TTRRecord::Data, so an expected blob can be compared
// with a read one in a single EXPECT_EQ that covers both length and content.
QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

using trfix::Burst;

// Builds a raw, uncompressed set in memory. The pre-trigger part is a quarter of the samples, so
// 2048 samples give 512. ParamID is left for the caller: Writer::Write fills it in, and a test
// that calls the database directly must set it itself.
TTRRecord MakeSet(const std::vector<int16_t>& s, int32_t trai, int64_t time = 0)
{
    TTRRecord r;
    r.Time = time;
    r.TRIndex = trai;
    r.Channel = 1;
    r.PreTriggerSamples = static_cast<int32_t>(s.size() / 4);
    r.Threshold = 40;
    r.SampleRate = 10000000;
    r.Status = 0x8001;
    // The order matters from here on: the data buffer needs its size before the samples are copied
    // into it, RawSize is taken from that buffer, and the minimum and maximum can be scanned only
    // once the samples are in place.
    r.SetSamples(static_cast<int32_t>(s.size()));
    std::memcpy(r.Data.data(), s.data(), s.size() * 2);
    r.RawSize = static_cast<uint32_t>(r.Data.size());
    r.ScanMinMax();
    return r;
}

// The writer's sequence of the import program: create, parameters of setup
// 1, the sets, end of recording.
struct Writer {
    // Open to the tests, which set what Open must already find (SetPrivateNewFile) before calling
    // it, and the compression or the stop check after it.
    TTRDatabase Db;
    // Ends at the first step that fails and leaves the database as it is then. The default of 2048
    // samples per set leads to 64 KiB pages, which the tests read back from the finished file.
    bool Open(const QString& path, int32_t timeBase = 10000000, bool minMax = false, int32_t samplesPerSet = 2048)
    {
        if (!Db.OpenWrite(path, true))
            return false;
        // SQLite fixes the page size when the first content is written, so it has to be chosen
        // before CreateFile makes the tables.
        Db.OptimizePageSize(samplesPerSet);
        if (!Db.CreateFile(timeBase, minMax))
            return false;
        Db.SetReferenceID(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        if (!Db.WriteFileInfo() || !Db.SetRecording(true))
            return false;
        // The record is filled in the table in memory first; WriteParams(1) then stores it as the
        // row of setup 1. Both factors are exact binary fractions (0.0152587890625 is 125/8192,
        // the other is 1000 times that), so the values read back as text match to the last digit.
        TAEParamRecord* p = Db.ParTable().GetChanRecord(1);
        p->TR2mV = 0.0152587890625;
        p->ADC2uV = 15.2587890625;
        return Db.WriteParams(1);
    }
    // Takes the sets as non-const because they change: each gets the ID of the parameter record of
    // channel 1, without which the view could not scale it, and a compressing write also leaves
    // its format in the record.
    bool Write(std::vector<TTRRecord>& sets)
    {
        for (TTRRecord& r : sets)
            r.ParamID = Db.ParTable().GetChanID(1);
        return Db.WriteExternalData(sets.data(), static_cast<int32_t>(sets.size()));
    }
    bool Close()
    {
        // The result is kept so that the database is closed even when ending the recording fails;
        // the caller still learns of the failure.
        const bool ok = Db.SetRecording(false);
        Db.CloseDB();
        return ok;
    }
};

class TRDatabaseTest : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so file names need to differ only
    // within one test, as in the loops over formats below.
    trfix::TempFiles Files;
};

// The exact layout of a file our writer makes, read with raw SQL.
TEST_F(TRDatabaseTest, SchemaOfACreatedFile)
{
    for (bool minMax : {false, true}) {
        SCOPED_TRACE(minMax ? "with MinVal/MaxVal" : "without MinVal/MaxVal");
        const QString path = Files.Path(minMax ? "mm.tradb" : "plain.tradb");
        {
            TTRDatabase db;
            ASSERT_TRUE(db.OpenWrite(path, true));
            ASSERT_TRUE(db.CreateFile(10000000, minMax));
            db.CloseDB();
        }
        Rows data = {"SetID|INTEGER PRIMARY KEY|1", "Time|INT|0", "TRAI|INT|0", "Status|INT|0", "ParamID|INT|0",
                     "Chan|INT|0", "Pretrigger|INT|0", "Thr|INT|0"};
        if (minMax) {
            data.push_back("MinVal|INT|0");
            data.push_back("MaxVal|INT|0");
        }
        for (const char* c : {"SampleRate|INT|0", "Samples|INT|0", "DataFormat|INT|0", "Data|BLOB|0"})
            data.push_back(c);
        // The declared type as written, so "INTEGER PRIMARY KEY" shows whole.
        Rows got = Query(path, "select name, type, pk from pragma_table_info('tr_data')");
        for (std::string& r : got)
            if (r.rfind("SetID|INTEGER|1", 0) == 0)
                r = "SetID|INTEGER PRIMARY KEY|1";
        EXPECT_EQ(got, data);
        // The exact words INTEGER PRIMARY KEY make SetID an alias of SQLite's rowid; a key
        // declared as INT would be an ordinary column with an index of its own.
        EXPECT_EQ(Query(path, "select sql like '%\"SetID\" INTEGER PRIMARY KEY,\"Time\" INT,%' from sqlite_master "
                              "where name='tr_data'"),
                  Rows{"1"});
        // The empty middle field means that the columns have no declared type. SQLite then
        // converts nothing on storing, which is why typeof(Value) below shows text even for
        // numbers.
        EXPECT_EQ(Query(path, "select name, type, pk from pragma_table_info('tr_globalinfo')"),
                  (Rows{"Key||0", "Value||0"}));
        EXPECT_EQ(Query(path, "select name, type from pragma_table_info('tr_fieldinfo')"),
                  (Rows{"field|", "Unit|", "Parameter|"}));
        EXPECT_EQ(Query(path, "select name, type, pk from pragma_table_info('tr_params')"),
                  (Rows{"ID|INTEGER|1", "SetupID|INT|0", "Chan|INT|0", "ADC_\xC2\xB5V|REAL|0", "TR_mV|REAL|0"}));
        EXPECT_EQ(Query(path, "select name from pragma_index_list('tr_data')"), Rows{"idx_TRAI"});
        EXPECT_EQ(Query(path, "select name from pragma_index_info('idx_TRAI')"), Rows{"TRAI"});
        EXPECT_EQ(Query(path, "select name from pragma_index_list('tr_params')"), Rows{"idx_SetupID_Chan"});
        EXPECT_EQ(Query(path, "select name from pragma_index_info('idx_SetupID_Chan')"), (Rows{"SetupID", "Chan"}));
        // One unique index is expected on the information table. The other index checks ask for
        // names and columns, this one only for uniqueness.
        EXPECT_EQ(Query(path, "select count(*) from pragma_index_list('tr_globalinfo') where \"unique\"=1"), Rows{"1"});

        // The view leaves out ParamID and has TR_mV in its place, just before Data, so a reader
        // gets the scale without looking up the parameter record.
        Rows view = {"SetID", "Time", "TRAI", "Status", "Chan", "Pretrigger", "Thr"};
        if (minMax) {
            view.push_back("MinVal");
            view.push_back("MaxVal");
        }
        for (const char* c : {"SampleRate", "Samples", "DataFormat", "TR_mV", "Data"})
            view.push_back(c);
        EXPECT_EQ(Query(path, "select name from pragma_table_info('view_tr_data')"), view);

        // Sorting by Key gives each entry a fixed place. ReferenceID is absent because this test
        // never sets one, which leaves seven rows.
        Rows info = Query(path, "select Key, Value, typeof(Value) from tr_globalinfo order by Key");
        ASSERT_EQ(info.size(), 7u);
        EXPECT_EQ(info[0], "BytesPerSample|2|text");
        EXPECT_EQ(info[1].substr(0, 8), "FileID|{");
        // The FileID differs from file to file, so only its opening brace and its length are
        // compared, against a GUID of zeros in the same notation.
        EXPECT_EQ(info[1].size(), std::string("FileID|{00000000-0000-0000-0000-000000000000}|text").size());
        EXPECT_EQ(info[2], "FileStatus|0|text");
        EXPECT_EQ(info[3], "TimeBase|10000000|text");
        EXPECT_EQ(info[4], "ValidSets|0|text");
        EXPECT_EQ(info[5], "Version|1|text");
        EXPECT_EQ(info[6], "WriterID|-|text");

        // The third column names the tr_params column that scales the field, or is NULL where none
        // applies. Ordering by rowid checks the order of insertion too.
        Rows fi = {"Time|[s]|NULL", "Thr|[\xC2\xB5V]|ADC_\xC2\xB5V"};
        if (minMax) {
            fi.push_back("MinVal|[mV]|TR_mV");
            fi.push_back("MaxVal|[mV]|TR_mV");
        }
        fi.push_back("SampleRate|[Hz]|NULL");
        fi.push_back("Data|NULL|TR_mV");
        EXPECT_EQ(Query(path, "select field, Unit, Parameter from tr_fieldinfo order by rowid"), fi);
        // SQLite makes sqlite_sequence as soon as a table uses AUTOINCREMENT, so its absence also
        // shows that SetID is declared without it.
        EXPECT_EQ(Query(path, "select count(*) from sqlite_master where name in ('sqlite_sequence','data_integrity')"),
                  Rows{"0"});
    }
}

// The import program's sequence end to end: what lands in the file, and
// how the view scales it.
TEST_F(TRDatabaseTest, WriterSequenceAndViewValues)
{
    const QString path = Files.Path("w.tradb");
    {
        Writer w;
        ASSERT_TRUE(w.Open(path));
        std::vector<TTRRecord> sets = {MakeSet(Burst(2048, 1), 1, 0), MakeSet(Burst(2048, 2), 2, 12345678)};
        sets[1].Threshold = 100;
        ASSERT_TRUE(w.Write(sets));
        EXPECT_EQ(w.Db.SetsOnFile(), 2);
        EXPECT_EQ(w.Db.LastSetID(), 2);
        ASSERT_TRUE(w.Close());
    }
    // A closed file must stand alone: no write-ahead log is left beside it, and the journal mode
    // stored in it is the rollback journal again.
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"delete"});
    EXPECT_EQ(Query(path, "pragma page_size"), Rows{"65536"});
    // The numbers follow from MakeSet: 32769 is 0x8001, 512 is a quarter of 2048, and 2048 samples
    // of two bytes are 4096 bytes of raw data (DataFormat 0).
    EXPECT_EQ(Query(path, "select SetID, TRAI, Status, ParamID, Chan, Pretrigger, Samples, DataFormat, length(Data) "
                          "from tr_data"),
              (Rows{"1|1|32769|1|1|512|2048|0|4096", "2|2|32769|1|1|512|2048|0|4096"}));
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key in ('ValidSets','ReferenceID') order by Key"),
              (Rows{"{11111111-2222-3333-4444-555555555555}", "2"}));
    EXPECT_EQ(Query(path, "select ID, SetupID, Chan, \"ADC_\xC2\xB5V\", TR_mV from tr_params"),
              Rows{"1|1|1|15.2587890625|0.0152587890625"});
    // The view multiplies the threshold by the channel's factor: 40 * 15.2587890625 = 610.3515625,
    // and 100 gives 1525.87890625. Time is divided by the time base: 12345678 / 10000000 =
    // 1.2345678 seconds.
    EXPECT_EQ(Query(path, "select Thr, Time, TR_mV from view_tr_data order by SetID"),
              (Rows{"610.3515625|0.0|0.0152587890625", "1525.87890625|1.2345678|0.0152587890625"}));
    // A row whose parameter record does not exist has no scaled threshold.
    ASSERT_TRUE(tradbfix::ExecSQL(path, "update tr_data set ParamID=77 where SetID=2"));
    // The row must still come out of the view, with NULL in the scaled columns; a set must not
    // vanish because its parameter record is missing.
    EXPECT_EQ(Query(path, "select Thr is null, TR_mV is null from view_tr_data where SetID=2"), Rows{"1|1"});
}

// A private new file (an output's temporary file) is written with nothing
// beside it: no journal, log, shared-memory or lock file is ever made;
// closed, it is the same ordinary database in rollback-journal mode.
TEST_F(TRDatabaseTest, APrivateNewFileIsWrittenWithNothingBesideIt)
{
    const QString path = Files.Path("run.tradb.AB12CD.part");
    {
        QFile f(path);   // made by its output before the database opens it
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The watch starts after the file itself was made, so that one is not reported. Without
    // IN_NONBLOCK the read loop below would wait forever once the queue is empty.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watches the directory rather than the file. The kernel queues an event for each name that
    // appears, so a journal that is made and deleted again during the write is still seen.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(Files.Path(QString())).constData(), IN_CREATE | IN_MOVED_TO),
              0);
    {
        Writer w;
        w.Db.SetPrivateNewFile(true);
        ASSERT_TRUE(w.Open(path));
        std::vector<TTRRecord> sets = {MakeSet(Burst(2048, 1), 1, 0)};
        ASSERT_TRUE(w.Write(sets));
        ASSERT_TRUE(w.Close());
    }
    QStringList made;
    alignas(inotify_event) char buf[8192];
    // Events vary in length: each is a fixed header followed by len bytes of zero-padded name, so
    // the step to the next one adds both. The loop ends when read returns -1 on the empty queue.
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            made << QString::fromUtf8(reinterpret_cast<inotify_event*>(p)->name);
    ::close(watch);
    EXPECT_TRUE(made.isEmpty()) << made.join(' ').toStdString();
    QString reason;
    EXPECT_TRUE(DatabaseFileComplete(path, reason)) << reason.toStdString();
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"delete"});
    EXPECT_EQ(Query(path, "pragma page_size"), Rows{"65536"});
    EXPECT_EQ(Query(path, "select SetID, TRAI, Samples, length(Data) from tr_data"), Rows{"1|1|2048|4096"});
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key = 'ValidSets'"), Rows{"1"});
}

// A stop check that says stop during the compression or inside the insert
// of a large set (after its first megabyte reached the file) ends the write
// at that question: it fails, nothing of the set stays, and the file goes
// on with the next write as if it had not been tried.
TEST_F(TRDatabaseTest, AStoppedWriteOfAPrivateNewFileLeavesNothingOfItsSet)
{
    // Four million samples make 8,000,000 bytes, enough for the insert to ask several times. The
    // fixed seed gives the same noise in each run, and the upper 16 bits are taken because the low
    // bits of such a generator repeat quickly.
    std::vector<int16_t> noise(4000000);
    uint32_t x = 7;
    for (int16_t& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = int16_t(x >> 16);
    }
    struct Case {
        const char* Stretch;
        bool Compress;
        int StopAt;   // the question that says stop (the write asks once before the insert)
    };
    for (const Case& c : {Case{"compression", true, 2}, Case{"insert", false, 2}, Case{"insert", false, 4}}) {
        SCOPED_TRACE(std::string(c.Stretch) + " " + std::to_string(c.StopAt));
        if (c.Compress && !LoadLibFlac())
            GTEST_SKIP() << "libFLAC is not installed";
        const QString path = Files.Path(QStringLiteral("stopped%1%2.tradb").arg(c.Compress).arg(c.StopAt));
        Writer w;
        w.Db.SetPrivateNewFile(true);
        ASSERT_TRUE(w.Open(path, 10000000, false, int32_t(noise.size())));
        w.Db.SetTRCompress(c.Compress);
        std::vector<TTRRecord> first = {MakeSet(Burst(2048, 1), 1, 0)};
        ASSERT_TRUE(w.Write(first));
        int asked = 0;
        // Once the limit is reached the check goes on saying stop. The count after the write must
        // equal StopAt exactly, which shows that the writer gave up at that question and did not
        // ask again.
        w.Db.SetStopCheck([&] { return ++asked >= c.StopAt; });
        std::vector<TTRRecord> large = {MakeSet(noise, 2, 10)};
        EXPECT_FALSE(w.Write(large));
        EXPECT_EQ(asked, c.StopAt);
        // The check must go before the next write: its counter already stands at the limit, so it
        // would stop that write at its first question.
        w.Db.SetStopCheck({});
        std::vector<TTRRecord> next = {MakeSet(Burst(2048, 3), 3, 20)};
        ASSERT_TRUE(w.Write(next));
        ASSERT_TRUE(w.Close());
        // The set after the stopped one gets SetID 2, so the failed write used up no number; only
        // its index 3 shows that a set was tried in between.
        EXPECT_EQ(Query(path, "select SetID, TRAI, Samples from tr_data"), (Rows{"1|1|2048", "2|3|2048"}));
        EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key = 'ValidSets'"), Rows{"2"});
        EXPECT_EQ(Query(path, "pragma integrity_check"), Rows{"ok"});
    }
}

// Writes the same three sets raw, with zlib and with FLAC, and expects equal samples back each
// time. The last set is shorter, so a length carried over from the previous one would show.
TEST_F(TRDatabaseTest, WriteAndReadInEveryFormat)
{
    ASSERT_TRUE(LoadLibFlac());
    for (TWaveCompressType fmt : {TWaveCompressType::bcNone, TWaveCompressType::bcZLib, TWaveCompressType::bcFlac}) {
        SCOPED_TRACE(static_cast<int>(fmt));
        const QString path = Files.Path(QStringLiteral("f%1.tradb").arg(static_cast<int>(fmt)));
        std::vector<std::vector<int16_t>> samples = {Burst(2048, 10), Burst(2048, 11), Burst(1000, 12)};
        {
            Writer w;
            ASSERT_TRUE(w.Open(path));
            w.Db.SetTRCompress(fmt != TWaveCompressType::bcNone);
            ASSERT_TRUE(w.Db.TRCompressor().Setup(fmt));
            std::vector<TTRRecord> sets;
            // The indices 10, 20 and 30 differ from the SetIDs 1 to 3, so a lookup that mixed up
            // the two would fail: index 20 must give set 2, and 15 lies between existing indices
            // but matches none.
            for (size_t i = 0; i < samples.size(); ++i)
                sets.push_back(MakeSet(samples[i], static_cast<int32_t>(10 * (i + 1))));
            ASSERT_TRUE(w.Write(sets));
            EXPECT_EQ(w.Db.SetsOnFile(), 3);
            ASSERT_TRUE(w.Close());
        }
        EXPECT_EQ(Query(path, "select group_concat(SetID) from tr_data"), Rows{"1,2,3"});
        EXPECT_EQ(Query(path, "select distinct DataFormat from tr_data"),
                  Rows{std::to_string(static_cast<int>(fmt))});
        TTRDatabase db;
        ASSERT_TRUE(db.OpenRead(path));
        ASSERT_TRUE(db.DBValid(false));
        EXPECT_EQ(db.SetsOnFile(), 3);
        for (int i = 0; i < 3; ++i) {
            TTRRecord r;
            ASSERT_TRUE(db.ReadTRSet(i + 1, r, true));
            // A read with samples decodes them, so the record says uncompressed whatever the file
            // holds. The header-only read below leaves Data empty and reports the format as
            // stored.
            EXPECT_EQ(r.Format, TWaveCompressType::bcNone);
            EXPECT_EQ(r.TRIndex, 10 * (i + 1));
            EXPECT_EQ(r.Status, 0x8001);
            EXPECT_EQ(r.Samples, static_cast<int32_t>(samples[size_t(i)].size()));
            EXPECT_EQ(r.Data, Bytes(tradbfix::RawBlob(samples[size_t(i)])));
            TTRRecord h;
            ASSERT_TRUE(db.ReadTRSet(i + 1, h, false));
            EXPECT_TRUE(h.Data.isEmpty());
            EXPECT_EQ(h.Format, fmt);
            EXPECT_EQ(h.Samples, r.Samples);
        }
        TTRRecord none;
        EXPECT_FALSE(db.ReadTRSet(4, none, true));
        int64_t id = 0;
        ASSERT_TRUE(db.FindTRIndexSet(20, id));
        EXPECT_EQ(id, 2);
        EXPECT_FALSE(db.FindTRIndexSet(15, id));
    }
}

// A set whose samples cannot be decoded must still give its header, since listing sets needs no
// codec. The failed read fills in the sample count, leaves Data empty and explains itself in
// LastError; the next successful read clears that text.
TEST_F(TRDatabaseTest, FlacSetWithoutLibFlacFailsButItsHeaderReads)
{
    const QString path = Files.Path("fl.tradb");
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 1);
    spec.Params = {tradbfix::Param{}};
    tradbfix::Set s;
    s.Samples = 2048;
    s.Format = 2;
    s.Blob = tradbfix::FlacBlob16(Burst(2048, 3));
    spec.Sets = {s};
    ASSERT_TRUE(tradbfix::MakeTradb(path, spec));
    TTRDatabase db;
    ASSERT_TRUE(db.OpenRead(path));
    // This switch belongs to no database object, so it is turned back before the end of the test;
    // the last read then shows that the same open database can decode again.
    SetLibFlacDisabled(true);
    TTRRecord r;
    EXPECT_FALSE(db.ReadTRSet(1, r, true));
    EXPECT_EQ(r.Samples, 2048);
    EXPECT_TRUE(r.Data.isEmpty());
    EXPECT_EQ(db.LastError(),
              "The samples of set 1 are FLAC-compressed, and the FLAC library (libFLAC.so.12) is not available.");
    EXPECT_TRUE(db.ReadTRSet(1, r, false));
    EXPECT_TRUE(db.LastError().isEmpty());
    SetLibFlacDisabled(false);
    EXPECT_TRUE(db.ReadTRSet(1, r, true));
}

// CreateFile on an existing file either replaces its tables completely or leaves the file as it
// was. Two failures are tried: one that leaves the file byte for byte the same, and one in the
// middle of the work.
TEST_F(TRDatabaseTest, CreateFileIsAllOrNothing)
{
    const QString path = Files.Path("keep.tradb");
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 2);
    // With a stored time base of 0 as well, the 0 passed to CreateFile below finds no usable value
    // in the file either.
    tradbfix::SetInfo(spec.Info, "TimeBase", "0");
    spec.Params = {tradbfix::Param{}};
    spec.Sets = {tradbfix::Set{}, tradbfix::Set{}};
    ASSERT_TRUE(tradbfix::MakeTradb(path, spec));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    {
        TTRDatabase db;
        ASSERT_TRUE(db.OpenWrite(path, false));
        EXPECT_FALSE(db.CreateFile(0, false));  // no time base anywhere
        db.CloseDB();
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    // A failure after the old tables were dropped rolls the drop back.
    struct TFailingView : TTRDatabase {
        // The view is made after the old tables are gone, so failing here forces the rollback at a
        // point where the old data would otherwise be lost.
        bool CreateView() override { return false; }
    };
    {
        TFailingView db;
        ASSERT_TRUE(db.OpenWrite(path, false));
        EXPECT_FALSE(db.CreateFile(40000000, true));
        // The object has to follow the rollback too: it must count the two old sets again, not the
        // empty table it was about to make.
        EXPECT_TRUE(db.DBValid(false));
        EXPECT_EQ(db.SetsOnFile(), 2);
        db.CloseDB();
    }
    EXPECT_EQ(Query(path, "select count(*) from tr_data"), Rows{"2"});
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key='FileID'"),
              Rows{"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"});
    // The failed call asked for MinVal and MaxVal, so a column of that name would be a remnant of
    // the new schema.
    EXPECT_EQ(Query(path, "select count(*) from pragma_table_info('tr_data') where name='MinVal'"), Rows{"0"});
}

// No file is opened; only the choice is checked. The limit is in bytes, not samples: 4095 * 2 =
// 8190 still gets 64 KiB pages, while 4096 * 2 and 2048 * 4 are both 8192 and get 8 KiB pages.
TEST_F(TRDatabaseTest, OptimizePageSize)
{
    struct Case {
        int32_t Samples;
        const char* BytesPerSample;  // nullptr: not yet known
        int Expected;
    };
    // Sets below 8192 bytes get 64 KiB pages.
    for (const Case& c : {Case{2048, "2", 65536}, Case{2048, nullptr, 65536}, Case{1024, "2", 65536},
                          Case{4096, "2", 8192}, Case{4095, "2", 65536}, Case{2048, "4", 8192}}) {
        TTRDatabase db;
        if (c.BytesPerSample)
            db.SetInfo(QStringLiteral("BytesPerSample"), QString::fromLatin1(c.BytesPerSample));
        db.OptimizePageSize(c.Samples);
        EXPECT_EQ(db.DefaultPageSize(), c.Expected) << c.Samples;
    }
}

// Rows beyond "ValidSets" (a writer that died before counting them) are cut;
// duplicate indices are found and renumbered.
TEST_F(TRDatabaseTest, CutFileAndIndexMaintenance)
{
    const QString path = Files.Path("cut.tradb");
    tradbfix::Spec spec;
    // The file claims three sets but holds five rows, so CutFile must remove sets 4 and 5. The
    // index 7 appears twice among the first three, so the duplicate outlives the cut and is left
    // for ReAssignTRAI.
    spec.Info = tradbfix::DefaultInfo(10000000, 3);
    spec.Params = {tradbfix::Param{}};
    for (int trai : {5, 7, 7, 9, 11}) {
        tradbfix::Set s;
        s.TRAI = trai;
        spec.Sets.push_back(s);
    }
    ASSERT_TRUE(tradbfix::MakeTradb(path, spec));
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, false));
    EXPECT_FALSE(db.IsTRAIUnique());
    ASSERT_TRUE(db.CutFile());
    EXPECT_EQ(Query(path, "select group_concat(SetID) from tr_data"), Rows{"1,2,3"});
    EXPECT_FALSE(db.IsTRAIUnique());
    ASSERT_TRUE(db.ReAssignTRAI());
    EXPECT_TRUE(db.IsTRAIUnique());
    // The new indices count from 1 in the order of the SetIDs: 5, 7, 7 become 1, 2, 3.
    EXPECT_EQ(Query(path, "select group_concat(TRAI) from tr_data"), Rows{"1,2,3"});
    ASSERT_TRUE(db.DropTRIndices());
    EXPECT_EQ(Query(path, "select count(*) from pragma_index_list('tr_data')"), Rows{"0"});
    ASSERT_TRUE(db.CreateTRIndices());
    EXPECT_EQ(Query(path, "select name from pragma_index_list('tr_data')"), Rows{"idx_TRAI"});
    // Reads the counters anew from the changed table, so that the last index is 3 and not one from
    // before the renumbering.
    ASSERT_TRUE(db.ReadFillDataStatus());
    EXPECT_EQ(db.SetsOnFile(), 3);
    EXPECT_EQ(db.LastTrai(), 3);
}

TEST_F(TRDatabaseTest, RandomUpdatesKeepTheBlobAndItsFormat)
{
    ASSERT_TRUE(LoadLibFlac());
    const QString path = Files.Path("upd.tradb");
    const std::vector<int16_t> s = Burst(2048, 30);
    {
        Writer w;
        ASSERT_TRUE(w.Open(path));
        w.Db.SetTRCompress(true);
        std::vector<TTRRecord> sets = {MakeSet(s, 1)};
        ASSERT_TRUE(w.Write(sets));
        // The write changed the caller's record as well: it now carries the compressed form.
        ASSERT_EQ(sets[0].Format, TWaveCompressType::bcFlac);
        ASSERT_TRUE(w.Close());
    }
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, false));
    TTRRecord r;
    ASSERT_TRUE(db.ReadTRSet(1, r, true));  // decoded: raw in memory
    r.TRIndex = 99;
    // The record in memory is raw while the row holds FLAC. Without the samples, only the other
    // fields may be updated; storing the record's format too would label the FLAC blob as raw and
    // make it unreadable.
    ASSERT_TRUE(db.WriteRandomTRSet(1, r, false));
    EXPECT_EQ(Query(path, "select TRAI, DataFormat from tr_data"), Rows{"99|2"});
    TTRRecord back;
    ASSERT_TRUE(db.ReadTRSet(1, back, true));
    EXPECT_EQ(back.Data, Bytes(tradbfix::RawBlob(s)));
    // With the samples, everything is replaced.
    ASSERT_TRUE(db.WriteRandomTRSet(1, r, true));
    EXPECT_EQ(Query(path, "select DataFormat, length(Data) from tr_data"), Rows{"0|4096"});
    // An update needs an existing row: set 5 is not there, and the call fails instead of adding
    // it.
    EXPECT_FALSE(db.WriteRandomTRSet(5, r, true));
}

TEST_F(TRDatabaseTest, PointerListAndUnsignedValues)
{
    const QString path = Files.Path("ptr.tradb");
    Writer w;
    ASSERT_TRUE(w.Open(path));
    TTRRecord a = MakeSet(Burst(100, 1), 3);
    TTRRecord b = MakeSet(Burst(100, 2), 4);
    // The pointer list goes straight to the database and not through Writer::Write, so the
    // parameter ID is set here by hand.
    a.ParamID = b.ParamID = 1;
    // The highest 16-bit value must be stored as 65535; handled as a signed number it would become
    // -1.
    a.Status = 0xFFFF;
    TTRRecord* list[2] = {&a, &b};
    ASSERT_TRUE(w.Db.WriteExternalPtrList(list, 2));
    TTRRecord* bad[2] = {&a, nullptr};
    // One null pointer refuses the whole list: the valid first entry is not written either, and
    // the count stays at 2.
    EXPECT_FALSE(w.Db.WriteExternalPtrList(bad, 2));
    EXPECT_EQ(w.Db.SetsOnFile(), 2);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Query(path, "select group_concat(TRAI), max(Status) from tr_data"), Rows{"3,4|65535"});
}

// A new file that takes the schema and chosen tables of another, with
// information of its own.
TEST_F(TRDatabaseTest, InitFromAnotherFile)
{
    const QString src = Files.Path("src.tradb");
    {
        Writer w;
        // A time base and MinVal/MaxVal that differ from the defaults of Writer, so that finding
        // them in the new file shows they came from the source.
        ASSERT_TRUE(w.Open(src, 40000000, true));
        std::vector<TTRRecord> sets = {MakeSet(Burst(64, 1), 1), MakeSet(Burst(64, 2), 2)};
        ASSERT_TRUE(w.Write(sets));
        ASSERT_TRUE(w.Close());
    }
    const QString dst = Files.Path("dst.tradb");
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(dst, true));
    // Only the rows of the listed tables are copied. The sets are not among them, so tr_data
    // arrives with its columns but empty, and the new file gets a FileID of its own.
    ASSERT_TRUE(db.InitFrom(src, QStringList{"tr_params"}));
    EXPECT_TRUE(db.DBValid(true));
    EXPECT_EQ(db.TimeBase(), 40000000);
    EXPECT_EQ(db.SetsOnFile(), 0);
    EXPECT_NE(db.FileID(), Query(src, "select Value from tr_globalinfo where Key='FileID'")[0].c_str());
    db.CloseDB();
    EXPECT_EQ(Query(dst, "select count(*) from tr_data"), Rows{"0"});
    EXPECT_EQ(Query(dst, "select ID, Chan, TR_mV from tr_params"), Rows{"1|1|0.0152587890625"});
    EXPECT_EQ(Query(dst, "select count(*) from pragma_table_info('tr_data') where name='MinVal'"), Rows{"1"});
    EXPECT_EQ(Query(dst, "select count(*) from sqlite_master where name='view_tr_data'"), Rows{"1"});
}

}  // namespace
