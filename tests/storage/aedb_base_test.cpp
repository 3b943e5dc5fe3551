// The acoustic-emission database base and the parameter tables, on
// transient-record files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>

#include "storage/ae_db.h"
#include "tradbfix.h"
#include "trfixtures.h"

namespace {

using tradbfix::Query;
using Rows = std::vector<std::string>;

// Builds small transient-record files and checks how the database classes judge, read, change and
// lock them. The fixture turns a default spec, edited by the test where needed, into a file; a
// TTRDatabase opens it, and results are read through its accessors or through Query, which goes to
// the file by path. The writer tests follow a file from recording, with a write-ahead log or a
// writer lock, back to offline. The parameter-matrix and hit-column tests work in memory.
class AEDBTest : public ::testing::Test {
protected:
    // The edit runs on the filled-in spec, so a test states just its difference from the default
    // file. A failed build is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the path is returned even then.
    QString Fixture(const QString& name, const std::function<void(tradbfix::Spec&)>& edit = {})
    {
        tradbfix::Spec spec;
        spec.Info = tradbfix::DefaultInfo(10000000, 1);
        spec.Params = {tradbfix::Param{}};
        spec.Sets = {tradbfix::Set{}};
        if (edit)
            edit(spec);
        const QString path = Files.Path(name);
        EXPECT_TRUE(tradbfix::MakeTradb(path, spec));
        return path;
    }
    trfix::TempFiles Files;
};

TEST_F(AEDBTest, BaseHasNoTablePrefix)
{
    TAEDBBase db(TAEDataSourceType::dsTR);
    try {
        db.TablePrefix();
        // FAIL returns from the test rather than throwing, so a missing exception cannot end up in
        // the catch block.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Not implemented!");
    }
    TTRDatabase tr;
    EXPECT_EQ(tr.TbNameData(), "tr_data");
    EXPECT_EQ(tr.TbNameInfo(), "tr_globalinfo");
    EXPECT_EQ(tr.TbNameMeta(), "tr_fieldinfo");
    EXPECT_EQ(tr.TbNameParams(), "tr_params");
}

TEST_F(AEDBTest, ValidityOfFiles)
{
    // Edit changes the spec before the file is built; AfterSQL damages the finished file. An empty
    // one is skipped.
    struct Case {
        const char* Name;
        std::function<void(tradbfix::Spec&)> Edit;
        std::string AfterSQL;
        bool Valid;
    };
    // The view goes first because SQLite refuses to drop a column that a view still uses. The case
    // without a version erases the sixth entry, so it depends on the order of DefaultInfo. Losing
    // tr_params leaves the file valid, losing tr_data does not.
    const std::vector<Case> cases = {
        {"version 1", {}, "", true},
        {"version 2", [](tradbfix::Spec& s) { tradbfix::SetInfo(s.Info, "Version", "2"); }, "", false},
        {"no version", [](tradbfix::Spec& s) { s.Info.erase(s.Info.begin() + 5); }, "", false},
        {"no information table", [](tradbfix::Spec& s) { s.GlobalInfo = false; }, "", false},
        {"no data table", {}, "drop view view_tr_data; drop table tr_data", false},
        {"no Data column", {}, "drop view view_tr_data; alter table tr_data drop column Data", false},
        {"no parameter table", {}, "drop view view_tr_data; drop table tr_params", true},
        // Every "Parameter" must name a column of tr_params.
        {"parameter column missing",
         [](tradbfix::Spec& s) { s.ExtraFieldInfo = {{"Status", "", "ADC_TE"}}; }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Fixture(QStringLiteral("v.tradb"), c.Edit);
        if (!c.AfterSQL.empty()) {
            ASSERT_TRUE(tradbfix::ExecSQL(path, c.AfterSQL));
        }
        TTRDatabase db;
        // Opening has to succeed for the invalid files too: judging the content is left to
        // DBValid.
        ASSERT_TRUE(db.OpenRead(path));
        EXPECT_EQ(db.DBValid(false), c.Valid);
        db.CloseDB();
    }
}

TEST_F(AEDBTest, InformationInMemory)
{
    const QString path = Fixture(QStringLiteral("i.tradb"), [](tradbfix::Spec& s) {
        tradbfix::SetInfo(s.Info, "ReferenceID", "");  // empty rows read as missing
        tradbfix::SetInfo(s.Info, "TimeBase", "abc");
    });
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, false));
    EXPECT_EQ(db.FileID(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    EXPECT_EQ(db.ReferenceID(), "");
    // Text that is no number reads as 0 here, while GetInfo still returns the raw text and finds
    // the key whatever its case.
    EXPECT_EQ(db.TimeBase(), 0);
    EXPECT_EQ(db.GetInfo("timebase"), "abc");
    EXPECT_EQ(db.LastTrai(), 0);
    EXPECT_EQ(db.SetsOnFile(), 1);
    EXPECT_EQ(db.FileStatus(), TAcqFileStatus::asOffline);

    db.SetTimeBase(40000000);
    db.SetInfo("Extra", "x");
    db.SetReferenceID("ref");
    const QString first = db.FileID();
    // The time base of 40000000 survives this call, but the added key and the reference ID are
    // dropped, the count of sets goes from 1 to 0, and a further call gives yet another file ID.
    db.InitFileInfo();
    EXPECT_EQ(db.TimeBase(), 40000000);
    EXPECT_EQ(db.BytesPerSample(), 2);
    EXPECT_EQ(db.DataVersion(), 1);
    EXPECT_EQ(db.GetInfo("Extra"), "");
    EXPECT_EQ(db.ReferenceID(), "");
    EXPECT_EQ(db.SetsOnFile(), 0);
    const QString second = db.FileID();
    EXPECT_TRUE(TAEDBBase::IsGuidText(second));
    EXPECT_NE(second, first);
    db.InitFileInfo();
    EXPECT_NE(db.FileID(), second);
}

TEST_F(AEDBTest, ReplacedContentIsDetected)
{
    const QString path = Fixture(QStringLiteral("r.tradb"));
    TTRDatabase reader;
    ASSERT_TRUE(reader.OpenRead(path));
    // Neither opening nor the first read of the information may count as a change.
    EXPECT_FALSE(reader.ClearDetected());
    ASSERT_TRUE(reader.ReadFileInfo());
    EXPECT_FALSE(reader.ClearDetected());
    {
        TTRDatabase writer;
        ASSERT_TRUE(writer.OpenWrite(path, false));
        ASSERT_TRUE(writer.CreateFile(10000000, false));
        writer.CloseDB();
    }
    // The reader stayed open during the rewrite, so it has to read the information again before it
    // is asked.
    ASSERT_TRUE(reader.ReadFileInfo());
    EXPECT_TRUE(reader.ClearDetected());
    EXPECT_EQ(reader.SetsOnFile(), 0);
}

TEST_F(AEDBTest, EndOfRecordingShrinksASmallFile)
{
    const QString path = Files.Path("s.tradb");
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, true));
    ASSERT_TRUE(db.CreateFile(10000000, false));
    ASSERT_TRUE(db.SetRecording(true));
    EXPECT_TRUE(db.Writing());
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"wal"});
    TAEParamRecord* p = db.ParTable().GetChanRecord(1);
    p->TR2mV = 0.5;
    // Writing the parameters comes first because it assigns p->ID, which the sets refer to below.
    ASSERT_TRUE(db.WriteParams(1));
    std::vector<TTRRecord> sets(3);
    for (TTRRecord& r : sets) {
        r.SetSamples(200);
        r.ParamID = p->ID;
    }
    ASSERT_TRUE(db.WriteExternalData(sets.data(), 3));
    // The checkpoint moves pages from the log to the main file, so that its size can be measured.
    // Three sets of 200 two-byte samples are 1200 bytes; a size of a whole chunk or more therefore
    // shows room reserved ahead.
    db.Checkpoint(0);
    const qint64 grown = QFileInfo(path).size();
    EXPECT_GE(grown, TTRDatabase::DefaultWriteChunkSize);
    ASSERT_TRUE(db.SetRecording(false));
    EXPECT_FALSE(db.Writing());
    db.CloseDB();
    EXPECT_LT(QFileInfo(path).size(), grown);
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"delete"});
    EXPECT_EQ(Query(path, "select count(*) from tr_data"), Rows{"3"});
}

// The writer holds an exclusive lock that the system drops with the
// process; readers only look.
TEST_F(AEDBTest, WriterAliveSignal)
{
    const QString path = Fixture(QStringLiteral("w.tradb"));
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    // The parent opens its connection after the fork, because an SQLite connection must not be
    // carried across one.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each process closes the pipe ends it does not use; otherwise a read would never see end
        // of file when the other side dies.
        close(toParent[0]);
        close(toChild[1]);
        char ok = 0;
        {
            TTRDatabase w;
            ok = w.OpenWrite(path, false) && w.ChangeFileStatus(TAcqFileStatus::asRecording, true) &&
                         w.HoldsWriterLock()
                     ? 1
                     : 0;
            (void)!write(toParent[1], &ok, 1);
            // Nothing is ever written to this pipe: the read blocks until the parent kills the
            // child, or ends if the parent goes away.
            char c;
            (void)!read(toChild[0], &c, 1);  // until the parent has looked
            _exit(0);                        // dies holding the database
        }
    }
    close(toParent[1]);
    close(toChild[0]);
    char ok = 0;
    // If the child dies before reporting, this read returns 0 and the test fails instead of
    // hanging.
    ASSERT_EQ(read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    TTRDatabase r;
    ASSERT_TRUE(r.OpenRead(path));
    const QString id = r.GetInfo("WriterID");
    EXPECT_TRUE(TAEDBBase::IsGuidText(id)) << id.toStdString();
    EXPECT_EQ(r.FileStatus(), TAcqFileStatus::asRecording);
    EXPECT_TRUE(r.IsWriterAlive());
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting makes sure that the child has ended and its lock is released before the next look.
    // The stored status still says recording, so it cannot supply the answer.
    waitpid(pid, &status, 0);
    close(toParent[0]);
    close(toChild[1]);
    EXPECT_FALSE(r.IsWriterAlive());
    r.CloseDB();

    // Ids that are not GUIDs never become a path, and readers create nothing.
    const QString lockDir = QFileInfo(TAEDBBase::WriterLockPath(TAEDBBase::NewGuidText(), true)).absolutePath();
    const QStringList before = QDir(lockDir).entryList(QDir::Files);
    // The dash is what an offline file stores. The last entry is a well-formed GUID that no writer
    // holds: it must neither count as alive nor leave a lock file.
    for (const char* bad : {"-", "", "../../../../tmp/x", "{../../etc/passwd}", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}/x",
                            "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"}) {
        SCOPED_TRACE(bad);
        const QString p2 = Fixture(QStringLiteral("bad.tradb"),
                                   [&](tradbfix::Spec& s) { tradbfix::SetInfo(s.Info, "WriterID", bad); });
        TTRDatabase db;
        ASSERT_TRUE(db.OpenRead(p2));
        EXPECT_FALSE(db.IsWriterAlive());
    }
    // Tests running beside this one may make writer locks of their own in the
    // same folder meanwhile; those carry a GUID. Anything else is new from here.
    for (const QString& name : QDir(lockDir).entryList(QDir::Files)) {
        if (before.contains(name))
            continue;
        const QString prefix = QStringLiteral("torvik.aedb_writer_");
        const QString suffix = QStringLiteral(".lock");
        EXPECT_TRUE(name.startsWith(prefix) && name.endsWith(suffix) &&
                    TAEDBBase::IsGuidText(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())))
            << name.toStdString();
        // That GUID would pass the pattern above, so it is ruled out by name.
        EXPECT_FALSE(name.contains(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"))) << name.toStdString();
    }
}

TEST_F(AEDBTest, OfflineDropsTheLock)
{
    const QString path = Fixture(QStringLiteral("o.tradb"));
    TTRDatabase w;
    ASSERT_TRUE(w.OpenWrite(path, false));
    ASSERT_TRUE(w.ChangeFileStatus(TAcqFileStatus::asSuspended, true));
    // The path is taken while the lock is held, because going offline replaces WriterID with a
    // dash.
    const QString lock = TAEDBBase::WriterLockPath(w.GetInfo("WriterID"), false);
    ASSERT_FALSE(lock.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_TRUE(w.IsWriterAlive());  // our own lock counts too
    ASSERT_TRUE(w.ChangeFileStatus(TAcqFileStatus::asOffline, true));
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_FALSE(w.IsWriterAlive());
    EXPECT_EQ(Query(path, "select Value from tr_globalinfo where Key in ('FileStatus','WriterID') order by Key"),
              (Rows{"0", "-"}));
    EXPECT_EQ(Query(path, "pragma journal_mode"), Rows{"delete"});
}

// ---- parameter records

TEST(AEParamMatrixTest, ChannelsAndIndices)
{
    TAEParamMatrix m;
    EXPECT_EQ(m.LastChan(), -1);
    TAEParamRecord* r = m.GetChanRecord(5);
    EXPECT_EQ(r->Chan, 5);
    EXPECT_EQ(r->ID, 0);
    EXPECT_EQ(r->TR2mV, 0.0);
    EXPECT_EQ(m.LastChan(), 5);
    // LastChan is the highest channel, not a count: asking for channel 5 created that record and
    // left channel 3 absent, with ID 0.
    EXPECT_FALSE(m.HasChan(3));
    EXPECT_TRUE(m.HasChan(5));
    EXPECT_FALSE(m.HasChan(-1));
    EXPECT_FALSE(m.HasChan(6));
    EXPECT_EQ(m.GetChanID(3), 0);
    EXPECT_EQ(m.GetChanRecord(5), r);
    EXPECT_EQ(TAEParamMatrix::PaxParam(7), "PA7_mV");
    TAEParamRecord p;
    // Field i gets i + 0.5, which shows the layout: index 0 is ADC2uV, 3 is TR2mV, and 4 to 19 are
    // ADC2PAx[0] to [15], so the last holds 19.5. Index 20 is out of range and reads 0.
    for (int i = 0; i < TAEParamRecord::VarFieldCount; ++i)
        p.SetVarFld(i, i + 0.5);
    EXPECT_EQ(p.ADC2uV, 0.5);
    EXPECT_EQ(p.TR2mV, 3.5);
    EXPECT_EQ(p.ADC2PAx[15], 19.5);
    EXPECT_EQ(p.VarFld(4), 4.5);
    EXPECT_EQ(p.VarFld(20), 0.0);
}

TEST_F(AEDBTest, ParameterTableWriteReadAndRollback)
{
    const QString path = Files.Path("p.tradb");
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, true));
    ASSERT_TRUE(db.CreateFile(10000000, false));
    // A reference to the table inside db: records edited through t are the ones WriteParams
    // stores.
    TSQLiteParamTable& t = db.ParTable();
    EXPECT_EQ(t.VarFieldIndex("tr_mv"), 3);
    // The bytes C2 B5 are the micro sign in UTF-8; names match whatever their case.
    EXPECT_EQ(t.VarFieldIndex("adc_\xC2\xB5v"), 0);
    EXPECT_EQ(t.VarFieldIndex("ADC_TE"), -1);  // not used in this file
    EXPECT_EQ(t.VarFieldIndex("Chan"), -1);
    t.GetChanRecord(1)->TR2mV = 0.25;
    t.GetChanRecord(3)->TR2mV = 0.75;
    ASSERT_TRUE(db.WriteParams(1));
    EXPECT_EQ(t.GetChanID(1), 1);
    EXPECT_EQ(t.GetChanID(3), 2);
    t.GetChanRecord(1)->TR2mV = 2.0;
    ASSERT_TRUE(db.WriteParams(2));
    // A setup is stored whole, with new IDs: channel 3 appears again in setup 2 although just
    // channel 1 was changed.
    EXPECT_EQ(Query(path, "select ID, SetupID, Chan, TR_mV from tr_params"),
              (Rows{"1|1|1|0.25", "2|1|3|0.75", "3|2|1|2.0", "4|2|3|0.75"}));
    EXPECT_EQ(db.GetLastUsedSetupID(), 2);

    // The second insert of a setup fails: nothing of it remains, and the
    // records keep their former IDs.
    ASSERT_TRUE(db.ExecSQL("create trigger no_chan3 before insert on tr_params when new.Chan = 3 "
                           "begin select raise(abort, 'refused'); end"));
    EXPECT_FALSE(db.WriteParams(3));
    EXPECT_EQ(Query(path, "select count(*) from tr_params where SetupID=3"), Rows{"0"});
    EXPECT_EQ(t.GetChanID(1), 3);
    EXPECT_EQ(t.GetChanID(3), 4);
    ASSERT_TRUE(db.ExecSQL("drop trigger no_chan3"));

    ASSERT_TRUE(db.ReadParams(0));  // the last setup
    // Setup 2 is the last one, as the failed setup 3 left no rows.
    EXPECT_EQ(t.GetChanID(1), 3);
    EXPECT_EQ(t.GetChanRecord(1)->TR2mV, 2.0);
    ASSERT_TRUE(db.ReadParams(1));
    EXPECT_EQ(t.GetChanRecord(1)->TR2mV, 0.25);
    EXPECT_EQ(t.GetChanRecord(3)->SetupID, 1);

    // A row that does not exist never leaves another row's factors behind.
    bool found = true;
    const TAEParamRecord* r = db.GetReadParams(1, 42, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(r->ID, 42);
    EXPECT_EQ(r->TR2mV, 0.0);
    // Asked again, the missing row must still be reported as missing, although a record with ID 42
    // was handed out before.
    r = db.GetReadParams(1, 42, &found);
    EXPECT_FALSE(found);
    r = db.GetReadParams(1, 2, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(r->TR2mV, 0.75);
}

TEST(AEDataRecordTest, HitFeatureColumns)
{
    QStringList all, optional;
    TRecordStorageInfo<TAEDataRecord>::FieldInfo().GetAllFields(all);
    TRecordStorageInfo<TAEDataRecord>::FieldInfo().GetOptionalFields(optional);
    // Twenty fixed columns and PA0 to PA15; five of the twenty are not optional, which leaves 15 +
    // 16.
    ASSERT_EQ(all.size(), 20 + 16);
    EXPECT_EQ(all.mid(0, 6), (QStringList{"SetType", "Time", "Chan", "Status", "ParamID", "Thr"}));
    EXPECT_EQ(all.last(), "PA15");
    EXPECT_EQ(optional.size(), 15 + 16);
    TStorageMetaTable meta;
    meta.Init<TAEDataRecord>();
    EXPECT_EQ(meta.GetValueStr("RMS", "Parameter", ""), "ADC_\xC2\xB5V");
    EXPECT_EQ(meta.GetValueFloat("RMS", "Factor", 0), 0.0065536);
    EXPECT_EQ(meta.GetValueStr("PA3", "Parameter", ""), "PA3_mV");
    EXPECT_EQ(meta.GetValueStr("CSS", "Unit", ""), "[nVs]");
    // SetTypes is a bit mask, here 4 + 8 = 12: bits 2 and 3, the numbers that PrimarySetIndex
    // gives dsHit and dsStatus.
    EXPECT_EQ(meta.GetValueFloat("Chan", "SetTypes", 0), double((1 << 2) | (1 << 3)));
}

}  // namespace
