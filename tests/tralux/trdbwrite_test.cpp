// The one-set database writer on real temporary SQLite files: the factor
// rows of setup 1, no duplicates on a second call, the data kind rule, the
// parametric limit and a failed creation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "sqlquery.h"
#include "traluxfix.h"
#include "storage/ae_db.h"
#include "tralux/core/paradmin.h"
#include "tralux/core/trdbwrite.h"
#include "childrun.h"

namespace {

using Rows = std::vector<std::string>;

// A hit database: only its parameter matrix is used.
class THitDatabase : public TAEDBWithParameters {
public:
    THitDatabase() : TAEDBWithParameters(TAEDataSourceType::dsPRI) {}
    QString TablePrefix() const override { return QStringLiteral("ae"); }
    void InitRecordTypes() override {}
};

class TRDbWrite : public TTraluxTest {
protected:
    void SetUp() override
    {
        TTraluxTest::SetUp();
        // One channel at 100 mV full scale (0 dB over 5 V / 50), TR only.
        FPar.SetTRBaseClock(TBaseClock{1e-7});
        FPar.SetTRSamplesPerSet(1024);
        FChannel = FPar.NewAEChannel(1);
        FChannel->SetLogChannel(1);
        FChannel->SetAEAvailable(true);
        FChannel->SetTRAvailable(true);
        FChannel->SetTREnabled(true);
        FChannel->SetPreampGaindB(FactorToDecibel(50));
    }
    TParAdmin FPar;
    TAEChannel* FChannel = nullptr;
};

TEST_F(TRDbWrite, SetupOneIsWrittenOnceAndReadBack)
{
    const QString path = FDir.filePath("a.tradb");
    FPar.NewAEChannel(2)->SetLogChannel(2);   // AE-enabled, not TR-enabled: no row in a TR file
    {
        TTRDatabase db;
        ASSERT_TRUE(db.OpenWrite(path, true));
        ASSERT_TRUE(CreateTRDatabaseFile(db, FPar));
        ASSERT_TRUE(WriteParamSetup(db, FPar, 1));
        const int32_t id = db.ParTable().GetChanID(1);
        EXPECT_GT(id, 0);
        ASSERT_TRUE(WriteParamSetup(db, FPar, 1));   // reads back, writes nothing
        EXPECT_EQ(db.ParTable().GetChanID(1), id);
        EXPECT_FALSE(db.ParTable().HasChan(2));
        db.CloseDB();
    }
    EXPECT_EQ(SqlRows(path, "select SetupID, Chan, round(\"ADC_\xC2\xB5V\", 5), round(TR_mV * 1e7) from tr_params"),
              (Rows{"1|1|3.05176|30518.0"}));
    EXPECT_EQ(SqlRows(path, "select Value from tr_globalinfo where Key = 'TimeBase'"), Rows{"10000000"});
    EXPECT_EQ(SqlRows(path, "select count(*) from tr_globalinfo where Key = 'ReferenceID' and Value <> ''"), Rows{"0"});
}

TEST_F(TRDbWrite, DataKindChoosesTheChannels)
{
    THitDatabase hits;
    WriteAllChannelFactors(hits, FPar);   // TR-enabled and AE-enabled (the default)
    EXPECT_TRUE(hits.ParTable().HasChan(1));
    FChannel->SetAEEnabled(false);        // also clears TR enabling
    FChannel->SetTREnabled(true);
    WriteAllChannelFactors(hits, FPar);
    EXPECT_FALSE(hits.ParTable().HasChan(1));

    TTRDatabase tr;
    WriteAllChannelFactors(tr, FPar);
    EXPECT_TRUE(tr.ParTable().HasChan(1));
    EXPECT_EQ(tr.ParTable().LastChan(), 1);   // the parametric slot 0 and channel 1
    EXPECT_DOUBLE_EQ(tr.ParTable().GetChanRecord(1)->TR2mV, double(FChannel->TR2mVFactor()));
    EXPECT_DOUBLE_EQ(tr.ParTable().GetChanRecord(1)->ADC2TE, FChannel->ADC2euFactor(true));
    EXPECT_DOUBLE_EQ(tr.ParTable().GetChanRecord(1)->ADC2SS, FChannel->ADC2euFactor(false));
}

TEST_F(TRDbWrite, ParametricInputsUpTo15)
{
    for (uint16_t n : {0, 15, 16}) {
        TPaxChannel* p = FPar.NewPaxChannel(0x0300 + n, n);
        p->SetChannel(n);
        p->SetHighGain(n == 15);
    }
    TTRDatabase db;
    WriteAllChannelFactors(db, FPar);
    const TAEParamRecord* pax = db.ParTable().PaxRecord();
    EXPECT_DOUBLE_EQ(pax->ADC2PAx[0], 0.3125);
    EXPECT_DOUBLE_EQ(pax->ADC2PAx[15], 0.03125);
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(pax->ADC2PAx[i], 0) << i;
}

TEST_F(TRDbWrite, FailedCreationWritesNothing)
{
    // A base clock of 10 s is a time base of 0 Hz.
    FPar.SetTRBaseClock(TBaseClock{10});
    const QString path = FDir.filePath("slow.tradb");
    {
        TTRDatabase db;
        ASSERT_TRUE(db.OpenWrite(path, true));
        EXPECT_FALSE(CreateTRDatabaseFile(db, FPar));
        db.CloseDB();
    }
    EXPECT_EQ(SqlRows(path, "select count(*) from sqlite_master"), Rows{"0"});

    // A folder the user may not write to (root runs this part as the user
    // "nobody" in a child): refused with the system's reason.
    const QString ro = FDir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(ro));
    ASSERT_EQ(chmod(QFile::encodeName(ro).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(FDir.path()).constData(), 0711), 0);
    FPar.SetTRBaseClock(TBaseClock{1e-7});
    auto attempt = [&] {
        TTRDatabase db;
        const QString file = ro + QStringLiteral("/x.tradb");
        const bool opened = db.OpenWrite(file, true);
        return !(opened && CreateTRDatabaseFile(db, FPar)) &&
               db.FailureReason() ==
                   QStringLiteral("The lock file %1-lock cannot be opened: Permission denied").arg(file);
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser(attempt));
    }
    EXPECT_TRUE(QDir(ro).isEmpty());
    chmod(QFile::encodeName(ro).constData(), 0700);
}

} // namespace
