// The sample database samples/burst.tradb: eight synthetic AE bursts
// written by our own writer. To make it anew:
//   TORVIK_UPDATE_SAMPLES=1 storage_tests --gtest_filter='SampleTradb.*'
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "storage/traedb.h"
#include "storage/trgenopn.h"
#include "trfixtures.h"

namespace {

// Writes eight seeded synthetic bursts to a database and checks such a file by reading it back.
// Writer and checker both call SampleBurst, so the expected samples are computed again, not
// stored. A change to the seed, the constants or the generator therefore needs the committed file
// made anew. One test reads that file, the other checks a fresh copy in a temporary folder.
constexpr int SampleSets = 8;
constexpr int SampleSamples = 2048;

QString SamplePath()
{
    return trfix::TestData(QStringLiteral("../../samples/burst.tradb"));
}

std::vector<int16_t> SampleBurst(int n)
{
    // The seed depends on n alone, so a set can be made again by itself: n = 7 uses 1007.
    trfix::Rng rng(1000 + static_cast<uint64_t>(n));
    return trfix::MakeBurst(rng, SampleSamples, 512, 10e6, 2000.0 + 1500.0 * n);
}

void WriteBurstSample(const QString& path)
{
    QFile::remove(path);
    TTRDatabase db;
    ASSERT_TRUE(db.OpenWrite(path, true));
    // Set before CreateFile, as SQLite fixes the page size once the file has content.
    db.SetDefaultPageSize(4096);  // a small file
    ASSERT_TRUE(db.CreateFile(10000000, false));
    db.SetReferenceID(QStringLiteral("{5A3C0E2B-7D41-4F86-9B12-C0FFEE000001}"));
    ASSERT_TRUE(db.WriteFileInfo());
    db.SetTRCompress(LoadLibFlac());
    ASSERT_TRUE(db.SetRecording(true));
    for (uint16_t ch = 1; ch <= 4; ++ch) {
        TAEParamRecord* p = db.ParTable().GetChanRecord(ch);
        // 1000 / 65536, which binary floating point holds exactly; ADC2uV is the same step times
        // 1000.
        p->TR2mV = 0.0152587890625;
        p->ADC2uV = 15.2587890625;
    }
    ASSERT_TRUE(db.WriteParams(1));
    std::vector<TTRRecord> sets(SampleSets);
    for (int n = 0; n < SampleSets; ++n) {
        TTRRecord& r = sets[size_t(n)];
        const std::vector<int16_t> s = SampleBurst(n);
        r.Time = 10000000LL * n + 1234 * n;
        r.TRIndex = n + 1;
        // Channels cycle through 1 to 4: n = 5 gives channel 2 with TRIndex 6.
        r.Channel = static_cast<uint16_t>(1 + n % 4);
        r.ParamID = db.ParTable().GetChanID(r.Channel);
        r.PreTriggerSamples = 512;
        r.Threshold = 40;
        r.SampleRate = 10000000;
        r.SetSamples(SampleSamples);
        // Copies 4096 bytes, two per sample, so SetSamples has to come first.
        std::memcpy(r.Data.data(), s.data(), s.size() * 2);
    }
    ASSERT_TRUE(db.WriteExternalData(sets.data(), SampleSets));
    ASSERT_TRUE(db.SetRecording(false));
    db.CloseDB();
}

void CheckBurstSample(const QString& path)
{
    bool exists = false;
    auto f = OpenTRFile(path, exists);
    ASSERT_TRUE(exists);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->SetsOnFile(), SampleSets);
    EXPECT_EQ(f->FileFormat(), TTRFileFormats::trfDBv1);
    for (int n = 0; n < SampleSets; ++n) {
        SCOPED_TRACE(n);
        std::vector<float> mv(SampleSamples);
        // Sets count from 1, n from 0.
        ASSERT_TRUE(f->ReadSetHeader(n + 1));
        EXPECT_EQ(f->Channel(), 1 + n % 4);
        EXPECT_EQ(f->TRIndex(), n + 1);
        ASSERT_TRUE(f->SeekAndReadSingle(n + 1, 0, SampleSamples, mv.data()));
        const std::vector<int16_t> s = SampleBurst(n);
        // Checks 22 samples, from 0 to 2037.
        for (int i = 0; i < SampleSamples; i += 97)
            ASSERT_EQ(mv[size_t(i)], static_cast<float>(s[size_t(i)] * 0.0152587890625)) << i;
        // 40 steps of 15.2587890625 µV, over 1000, give 0.6103515625 mV.
        EXPECT_FLOAT_EQ(f->ThresholdPos(), 40 * 15.2587890625f / 1000);
    }
}

// The committed sample still opens and holds what its maker wrote.
TEST(SampleTradb, BurstSampleReads)
{
    CheckBurstSample(SamplePath());
}

// The writer still makes that sample.
TEST(SampleTradb, WriterMakesTheSample)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("burst.tradb"));
    WriteBurstSample(path);
    CheckBurstSample(path);
    if (qEnvironmentVariableIsSet("TORVIK_UPDATE_SAMPLES"))
        WriteBurstSample(SamplePath());
}

}  // namespace
