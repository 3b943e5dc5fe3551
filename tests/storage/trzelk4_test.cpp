// The newer ".tra" layout, read from files laid out by the test byte writer.
#include <gtest/gtest.h>

#include <cmath>

#include "childrun.h"
#include "storage/trzelk4.h"
#include "trfixtures.h"

using namespace trfix;

namespace {

constexpr double StepMV = 0.152587890625;  // 10000 / 65536 mV per step at 0 dB

// Null if either the open or the format check fails. OpenAcceptance below calls the two steps
// separately, since their results can differ.
std::unique_ptr<TTRFileZelk4> OpenZelk4(const QString& path)
{
    auto f = std::make_unique<TTRFileZelk4>(path);
    if (!f->OpenFileRead() || !f->CheckFormat())
        return nullptr;
    return f;
}

// Builds three sets that differ in channel, index, time and gain, so that a value taken from the
// wrong set shows. Index and time grow by 10 and 1000000 per set. The caller chooses the size of
// the area between the file header and the first set.
Zelk4Spec ThreeSets(uint16_t parameterSize)
{
    Zelk4Spec s;
    s.ParameterSize = parameterSize;
    s.SamplesPerSet = 4096;
    // Exactly 4096 samples of 2 bytes: the slots have no spare room here.
    s.BytesPerSet = 8192;
    Rng rng(7);
    const float gains[3] = {0.0f, 20.0f, 40.0f};
    for (int n = 0; n < 3; ++n) {
        Zelk4Set set;
        set.Channel = uint16_t(n + 1);
        set.TRIndex = 10 * (n + 1);
        set.AbsTime = 1000000 * (n + 1);
        set.PreTriggerSamples = 256;
        set.Threshold = 100;
        // Only set 2 carries the second threshold; the other two leave it at 0 and so use
        // Threshold.
        set.Threshold17 = n == 1 ? 300 : 0;
        set.Gain = gains[n];
        set.Samples = MakeBurst(rng, 4096, 256, 10e6);
        s.Sets.push_back(set);
    }
    return s;
}

}  // namespace

TEST(TRFileZelk4, GoldenFileEveryFieldAndSample)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TempFiles tmp;
    const QString path = tmp.Write("golden.tra", ParseHexFixture(TestData("tra_golden_zelk4.hex")));
    auto f = OpenZelk4(path);
    ASSERT_TRUE(f);

    EXPECT_EQ(f->FileFormat(), TTRFileFormats::trfZelk4);
    EXPECT_EQ(f->FileFormatStr(), "Zelk4/Zelk5");
    EXPECT_EQ(f->SetsOnFile(), 1);
    EXPECT_EQ(f->MaxSetsOnFile(), 1);  // header 0, below SetsOnFile
    EXPECT_EQ(f->SamplesPerSet(), 8);
    EXPECT_EQ(f->BytesPerSet(), 16);
    EXPECT_EQ(f->BytesPerSample(), 2);
    EXPECT_EQ(f->SampleRate(), 10000000);
    EXPECT_EQ(f->TimeBase(), 10000000);  // header 0
    EXPECT_EQ(f->SampleClock(), 1);
    EXPECT_EQ(f->SetHeaderSize(), 128);
    // The set header of 128 bytes plus 16 bytes of samples.
    EXPECT_EQ(f->FullSetSize(), 144);
    // With a parameter area of 0 bytes the first set follows the 1024-byte file header directly.
    EXPECT_EQ(f->GetSetPosition(1), 1024);
    EXPECT_EQ(f->LinUnit(), "mV");
    EXPECT_EQ(f->FileID(), "");
    EXPECT_EQ(f->AcqFileStatus(), TAcqFileStatus::asOffline);
    EXPECT_EQ(f->RealTriggerOffset(), 0.0f);
    EXPECT_EQ(f->VScaleOffset(), 0.0f);

    const TTRFileHeaderV2& h = *f->FileHeader();
    EXPECT_STREQ(h.Comment.data(), "golden");
    EXPECT_EQ(h.Version, 256);
    EXPECT_EQ(h.ParameterSize, 0);
    EXPECT_EQ(h.BitsPerSample, 16);
    EXPECT_EQ(h.TimeOfStart[0], 1);
    EXPECT_EQ(h.TimeOfStart[3], 4);
    EXPECT_EQ(h.FileTag, 0x12345678u);

    ASSERT_TRUE(f->ReadSetHeader(1));
    const TTRSetHeaderV2& sh = *f->SetHeader();
    EXPECT_EQ(sh.SetType, 1);
    EXPECT_EQ(sh.Status, 0x0102);
    EXPECT_EQ(sh.Amplitude, 1234);
    EXPECT_EQ(f->Channel(), 3);
    EXPECT_EQ(f->TRIndex(), 42);
    EXPECT_EQ(f->PreTriggerSamples(), 2);
    // 1.5 s in ticks of 10 MHz, which the string below splits into second 1 and 500 ms.
    EXPECT_EQ(f->TimeOfSet(), 15000000);
    EXPECT_EQ(f->GetTimeString(), "  0 00:00:01 500.0000");
    EXPECT_FLOAT_EQ(f->VScaleFactor(), StepMV / 10.0);  // 20 dB
    // Half the sample factor, because this set has a nonzero Threshold17, which counts in half
    // steps.
    EXPECT_FLOAT_EQ(f->ThrScaleFactor(), StepMV / 20.0);
    // The threshold in mV: 300 half steps at 20 dB, about 2.289.
    EXPECT_FLOAT_EQ(f->ThresholdPos(), 300 * StepMV / 10.0 / 2.0);

    const int16_t expected[8] = {0, 1, -1, 1000, -1000, 32767, -32768, 7};
    float mv[8];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 8, mv));
    // Unlike the older layout, no half step is added: raw 0 is exactly 0 mV, in line with the
    // VScaleOffset of 0 above.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(mv[i], expected[i] * StepMV / 10.0) << "sample " << i;
    int16_t raw[8];
    ASSERT_TRUE(f->SeekAndRead(1, 0, 8, raw));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raw[i], expected[i]);
}

TEST(TRFileZelk4, SetsFollowTheParameterArea)
{
    // A parameter area of other than the default size moves every set.
    for (uint16_t ps : {uint16_t(1000), uint16_t(36864)}) {
        SCOPED_TRACE(ps);
        TempFiles tmp;
        const Zelk4Spec spec = ThreeSets(ps);
        const QString path = tmp.Write("sets.tra", MakeZelk4(spec).Bytes);
        auto f = OpenZelk4(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->SetsOnFile(), 3);
        EXPECT_EQ(f->SamplesPerSet(), 4096);
        for (int n = 1; n <= 3; ++n) {
            // Set 3 behind a 1000-byte area starts at 1024 + 1000 + 2 x 8320 = 18664.
            EXPECT_EQ(f->GetSetPosition(n), 1024 + ps + (n - 1) * (8192 + 128));
            ASSERT_TRUE(f->ReadSetHeader(n));
            EXPECT_EQ(f->Channel(), n);
            EXPECT_EQ(f->TRIndex(), 10 * n);
            EXPECT_EQ(f->TimeOfSet(), 1000000 * n);
            std::vector<int16_t> raw(4096);
            ASSERT_TRUE(f->SeekAndRead(n, 0, 4096, raw.data()));
            EXPECT_EQ(raw, spec.Sets[size_t(n - 1)].Samples);
            int16_t tail[10];
            // A read that ends exactly at the last sample (4086 + 10 = 4096) must still be
            // accepted.
            ASSERT_TRUE(f->SeekAndRead(n, 4086, 10, tail));
            EXPECT_EQ(tail[9], spec.Sets[size_t(n - 1)].Samples[4095]);
        }
    }
}

TEST(TRFileZelk4, ScalingByGainAndThreshold)
{
    struct Case {
        float gain;
        // When thr17 is not 0 it replaces thr: the fourth row gives 300 x StepMV / 2 = 22.89 mV,
        // where thr would give 100 x StepMV = 15.26.
        uint16_t thr, thr17;
        // The factor is StepMV / 10^(gain / 20), so 20 dB divides by 10 and -20 dB multiplies by
        // 10. For gains of 1e30, -1e30 and NaN the power overflows, becomes 0 or is no number; the
        // factor is then 1.0 and a threshold of 5 stays 5.
        double factor, thrFactor, thrPos;
    } cases[] = {
        {0.0f, 100, 0, StepMV, StepMV, 100 * StepMV},
        {20.0f, 100, 0, StepMV / 10, StepMV / 10, 100 * StepMV / 10},
        {40.0f, 100, 0, StepMV / 100, StepMV / 100, 100 * StepMV / 100},
        {0.0f, 100, 300, StepMV, StepMV / 2, 22.88818359375},  // not 15.26
        {-20.0f, 0, 0, StepMV * 10, StepMV * 10, 0.0},
        // A gain whose power cannot be computed falls back to 1.0.
        {1e30f, 5, 0, 1.0, 1.0, 5.0},
        {-1e30f, 5, 0, 1.0, 1.0, 5.0},
        {std::nanf(""), 5, 0, 1.0, 1.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        TempFiles tmp;
        Zelk4Spec spec;
        spec.SamplesPerSet = 4;
        // The samples include negative values and 0, so both the sign and the missing offset are
        // checked through the factor.
        spec.Sets.push_back({1, 0, 1, 0, c.thr, c.thr17, c.gain, {-2, -1, 0, 3}});
        auto f = OpenZelk4(tmp.Write("g.tra", MakeZelk4(spec).Bytes));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->ReadSetHeader(1));
        EXPECT_FLOAT_EQ(f->VScaleFactor(), float(c.factor));
        EXPECT_FLOAT_EQ(f->ThrScaleFactor(), float(c.thrFactor));
        EXPECT_FLOAT_EQ(f->ThresholdPos(), float(c.thrPos));
        float mv[4];
        ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv));
        EXPECT_FLOAT_EQ(mv[0], float(-2 * c.factor));
        EXPECT_FLOAT_EQ(mv[3], float(3 * c.factor));
    }
}

TEST(TRFileZelk4, HeaderDefaultsAndCounts)
{
    TempFiles tmp;
    Zelk4Spec spec = ThreeSets(0);
    // A time base of 0 means that the header gives none; the reader then reports 10 MHz.
    spec.TimeBase = 0;
    spec.MaxSetsOnFile = 2;  // below SetsOnFile
    auto f = OpenZelk4(tmp.Write("a.tra", MakeZelk4(spec).Bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->TimeBase(), 10000000);
    // The maximum is never reported below the number of sets present: the header says 2, the file
    // holds 3.
    EXPECT_EQ(f->MaxSetsOnFile(), 3);

    spec.MaxSetsOnFile = 100;
    spec.TimeBase = 40000000;
    // Replacing f drops the first reader; the second file shows that usable header values are
    // taken as they are.
    f = OpenZelk4(tmp.Write("b.tra", MakeZelk4(spec).Bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->MaxSetsOnFile(), 100);
    EXPECT_EQ(f->TimeBase(), 40000000);
    // 40 MHz / 10 MHz: four ticks of the time base per sample.
    EXPECT_EQ(f->SampleClock(), 4);
}

TEST(TRFileZelk4, OpenAcceptance)
{
    // header fault, ReadFileHeader result, CheckFormat result
    struct Case {
        const char* name;
        void (*change)(Zelk4Spec&);
        // The two results are kept apart because neither step covers all faults. Version 255 fails
        // only the read, a wrong header size only the check, and version 257 both. A caller
        // therefore has to ask for both.
        bool readOk, checkOk;
    } cases[] = {
        {"valid", [](Zelk4Spec&) {}, true, true},
        {"version 255", [](Zelk4Spec& s) { s.Version = 255; }, false, true},
        {"version 257", [](Zelk4Spec& s) { s.Version = 257; }, false, false},
        {"tag lower case", [](Zelk4Spec& s) { s.Tag = "torvik transient recorder file\r\n\x1a"; }, false, false},
        {"tag without CR LF 26", [](Zelk4Spec& s) { s.Tag = "Torvik Transient Recorder File"; }, false, false},
        {"header size 1023", [](Zelk4Spec& s) { s.HeaderSize = 1023; }, true, false},
        {"set header size 64", [](Zelk4Spec& s) { s.SetHeaderSize = 64; }, true, false},
        {"bytes per sample 4", [](Zelk4Spec& s) { s.BytesPerSample = 4; }, true, false},
        {"bytes per sample 0", [](Zelk4Spec& s) { s.BytesPerSample = 0; }, true, false},
        {"sample rate 0", [](Zelk4Spec& s) { s.SampleRate = 0; }, true, false},
        {"negative time base", [](Zelk4Spec& s) { s.TimeBase = -1; }, true, false},
        {"samples beyond the slot", [](Zelk4Spec& s) { s.SamplesPerSet = 2049; }, true, false},
        {"negative sample count", [](Zelk4Spec& s) { s.SamplesPerSet = 0x80000000u; }, true, false},
        {"negative bytes per set", [](Zelk4Spec& s) { s.BytesPerSet = -4096; }, true, false},
        {"negative set count", [](Zelk4Spec& s) { s.SetsOnFile = -1; }, true, false},
        // Counts only the sets the file holds (below).
        {"sets past the end", [](Zelk4Spec& s) { s.SetsOnFile = 3; }, true, true},
        // The set size is checked whatever the set count.
        {"no set, 10^9 samples per set",
         [](Zelk4Spec& s) {
             s.Sets.clear();
             s.SetsOnFile = 0;
             // Twice this count is exactly BytesPerSet, and both numbers fit a signed 32-bit
             // field. The samples thus fit their slot, and only the limit on the size itself can
             // refuse the file.
             s.SamplesPerSet = 1000000000;
             s.BytesPerSet = 2000000000;
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles tmp;
        Zelk4Spec spec;
        // 4088 bytes, which fit the slot. The case with 2049 samples needs 4098 bytes and no
        // longer does.
        spec.SamplesPerSet = 2044;
        spec.Sets.push_back({1, 0, 1, 0, 0, 0, 0.0f, std::vector<int16_t>(2044, 5)});
        spec.Sets.push_back({1, 0, 2, 0, 0, 0, 0.0f, std::vector<int16_t>(2044, 6)});
        c.change(spec);
        TTRFileZelk4 f(tmp.Write("x.tra", MakeZelk4(spec).Bytes));
        EXPECT_EQ(f.OpenFileRead(), c.readOk);
        // Called even when the read has failed: the check must give its own answer for each
        // header.
        EXPECT_EQ(f.CheckFormat(), c.checkOk);
    }
}

// A recording that was cut short: the header counts three sets, the file
// holds two whole ones and part of the third. The file opens with the two
// complete sets, which read in mV; only the cut set is refused.
TEST(TRFileZelk4, CutLastSetLeavesTheCompleteSetsReadable)
{
    TempFiles tmp;
    Zelk4Spec spec;
    spec.ParameterSize = 0;
    spec.SamplesPerSet = 4;
    // Four samples fill the slot, so a full set takes 128 + 8 = 136 bytes.
    spec.BytesPerSet = 8;
    spec.Sets.push_back({1, 0, 1, 0, 0, 0, 0.0f, {1, 2, 3, 4}});
    spec.Sets.push_back({1, 0, 2, 0, 0, 0, 20.0f, {-5, 6, -7, 8}});
    spec.Sets.push_back({1, 0, 3, 0, 0, 0, 0.0f, {9, 9, 9, 9}});
    std::vector<uint8_t> bytes = MakeZelk4(spec).Bytes;
    ASSERT_EQ(bytes.size(), size_t(1024 + 3 * 136));
    // 406 bytes are left behind the file header: two sets of 136 and 134 bytes of the third.
    bytes.resize(bytes.size() - 2);  // the last sample of set 3 is missing
    auto f = OpenZelk4(tmp.Write("cut.tra", bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 2);
    float mv[4] = {};
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv));
    EXPECT_FLOAT_EQ(mv[0], 0.152587890625f);
    EXPECT_FLOAT_EQ(mv[3], 0.6103515625f);
    ASSERT_TRUE(f->SeekAndReadSingle(2, 0, 4, mv));
    // Set 2 has 20 dB, so its first sample is -5 x StepMV / 10. Set 1 above is scaled by StepMV
    // alone, which shows that the gain follows the set being read.
    EXPECT_FLOAT_EQ(mv[0], -0.0762939453125f);
    EXPECT_FLOAT_EQ(mv[3], 0.1220703125f);
    EXPECT_EQ(f->TRIndex(), 2);
    EXPECT_FALSE(f->ReadSetHeader(3));
    EXPECT_FALSE(f->SeekAndReadSingle(3, 0, 4, mv));
    int32_t next = 0;
    // The header still counts three sets, but stepping on from set 2 goes by the sets that are
    // whole.
    EXPECT_FALSE(f->GoToNextSet(2, next, true));

    // Header and set header whole, samples missing: the set is not counted.
    bytes.resize(1024 + 2 * 136 + 128);
    // Cut right behind the set header of set 3, so not one of its samples is left.
    f = OpenZelk4(tmp.Write("cut2.tra", bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 2);
    // Nothing but the header.
    bytes.resize(1024);
    f = OpenZelk4(tmp.Write("cut3.tra", bytes));
    ASSERT_TRUE(f);
    // A file without a whole set still opens and passes the check; it merely holds 0 sets.
    EXPECT_EQ(f->SetsOnFile(), 0);
}

// A header that counts no set but claims 10^9 samples per set: refused at
// the check, and a read through an object that skipped the check refuses
// the set before any buffer is made for it (a child process whose address
// space cannot hold such a buffer would fail otherwise).
TEST(TRFileZelk4, HugeSetsAreRefusedBeforeAnyAllocation)
{
    TempFiles tmp;
    Zelk4Spec spec;
    // With no set counted, the file is not short of any data. The refusal has to come from the
    // size fields themselves.
    spec.SetsOnFile = 0;
    spec.SamplesPerSet = 1000000000;
    spec.BytesPerSet = 2000000000;
    const QString path = tmp.Write("huge.tra", MakeZelk4(spec).Bytes);
    EXPECT_FALSE(OpenZelk4(path));
    // The limit on the address space stays with the child process, so the tests that follow are
    // not affected.
    EXPECT_TRUE(childrun::ChildSucceeds([&] {
        // 256 MiB, far below the 2 x 10^9 bytes that the raw samples of one such set would take.
        // Where the limit does not work, the reads are still tried without it.
        if (childrun::AddressSpaceLimitWorks && !childrun::LimitAddressSpace(256u << 20))
            return false;
        TTRFileZelk4 f(path);
        // Room for four values only, although 10^9 are asked for: the read must refuse before it
        // stores anything.
        float small[4];
        std::vector<int16_t> ex(4);
        // CheckFormat is left out on purpose, so the reads have to refuse set 1 by themselves.
        return f.OpenFileRead() && !f.SeekAndReadSingle(1, 0, 1000000000, small) &&
               !f.SeekAndReadEx(1, 0, 4, ex.data(), 0);
    }));
}

TEST(TRFileZelk4, SetNumbersOutsideTheFileFailWithoutIO)
{
    TempFiles tmp;
    auto f = OpenZelk4(tmp.Write("g.tra", MakeZelk4(ThreeSets(0)).Bytes));
    ASSERT_TRUE(f);
    // Makes set 2 current, so that the end of the test can tell whether a failed call changed it.
    ASSERT_TRUE(f->ReadSetHeader(2));
    const int64_t pos = f->File().FilePos();
    // The file has sets 1 to 3, so 0 and 4 are the nearest wrong numbers on either side. The
    // largest 32-bit number would give a position far beyond 32 bits.
    for (int n : {0, -1, 4, std::numeric_limits<int32_t>::max()}) {
        EXPECT_FALSE(f->ReadSetHeader(n)) << n;
        EXPECT_FALSE(f->SeekSet(n)) << n;
    }
    // The refused calls must not have moved the file position, not even SeekSet.
    EXPECT_EQ(f->File().FilePos(), pos);
    EXPECT_EQ(f->TRIndex(), 20);  // set 2 stays current
}

TEST(TRFileZelk4, WriterOutputReadByTheByteLayout)
{
    // The production writer, checked against the literal offsets.
    TempFiles tmp;
    const QString path = tmp.Path("w.tra");
    const std::vector<int16_t> samples = {100, -200, 300, -32768, 32767};
    {
        TTRFileZelk4 w(path);
        w.InitFileHeader();
        w.FileHeader()->SamplesPerSet = 5;
        // Five samples need 10 bytes, so each slot has 6 spare bytes behind them.
        w.FileHeader()->BytesPerSet = 16;
        w.FileHeader()->ParameterSize = 100;
        ASSERT_TRUE(w.CreateFile());
        for (int n = 1; n <= 2; ++n) {
            // The count goes up before the set is written, because a set number above it is
            // refused, as the write to set 3 below shows.
            w.FileHeader()->SetsOnFile = n;
            ASSERT_TRUE(w.WriteFileHeader());
            *w.SetHeader() = TTRSetHeaderV2{};
            w.SetHeader()->Channel = uint16_t(n + 4);
            w.SetHeader()->TRIndex = n * 3;
            // A negative time shows whether the sign reaches the upper half of the 64-bit field.
            w.SetHeader()->AbsTime = -5 * n;
            w.SetHeader()->PreTriggerSamples = 2;
            w.SetHeader()->Gain = 6.0f;
            ASSERT_TRUE(w.WriteSetHeader(n));
            ASSERT_TRUE(w.SeekAndWrite(n, 0, 5, samples.data()));
        }
        EXPECT_FALSE(w.SeekAndWrite(3, 0, 1, samples.data()));  // not counted yet
        // The slot of 16 bytes holds 8 samples, and 7 + 2 = 9 go past it. Without the refusal the
        // write would run into the header of set 2.
        EXPECT_FALSE(w.SeekAndWrite(1, 7, 2, samples.data()));  // past the slot
        // Closed here so that the complete file can be read back under its name.
        w.CloseFile();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray b = file.readAll();
    // Low byte first and independent of the header structs, so a shifted field in a struct cannot
    // hide itself.
    auto u16 = [&](int o) { return uint16_t(uint8_t(b[o]) | (uint8_t(b[o + 1]) << 8)); };
    auto i32 = [&](int o) { return int32_t(u16(o) | (uint32_t(u16(o + 2)) << 16)); };
    // The first set takes its full slot of 144 bytes, the last one only 128 + 10: the file ends at
    // the last sample written, without the 6 spare bytes.
    ASSERT_EQ(b.size(), 1024 + 100 + 144 + 128 + 10);
    // The tag is 30 letters and spaces plus CR, LF and 26, which makes 33 bytes; a zero byte
    // follows.
    EXPECT_EQ(b.left(33), QByteArray("Torvik Transient Recorder File\r\n\x1a"));
    EXPECT_EQ(b[33], 0);
    EXPECT_EQ(u16(320), 256);
    EXPECT_EQ(u16(322), 1024);
    EXPECT_EQ(u16(324), 100);
    EXPECT_EQ(u16(330), 128);
    // Holds 2 because the file header was written again for the second set.
    EXPECT_EQ(i32(332), 2);
    EXPECT_EQ(i32(336), 5);
    EXPECT_EQ(uint8_t(b[340]), 2);
    EXPECT_EQ(uint8_t(b[341]), 16);
    // The test sets neither this value nor the next one: both come from InitFileHeader.
    EXPECT_EQ(i32(356), 10000000);
    EXPECT_EQ(i32(360), 10000000);
    EXPECT_EQ(i32(364), 16);
    for (int n = 1; n <= 2; ++n) {
        // The sets begin at 1024 + 100 and are 128 + 16 bytes apart, so set 2 starts at 1268.
        const int base = 1124 + (n - 1) * 144;
        EXPECT_EQ(u16(base + 2), n + 4);
        EXPECT_EQ(i32(base + 8), -5 * n);
        EXPECT_EQ(i32(base + 12), -1);  // high half of the negative time
        EXPECT_EQ(i32(base + 16), n * 3);
        EXPECT_EQ(i32(base + 20), 2);
        // The gain is stored as a 32-bit float and compared by its bit pattern: 6.0 = 1.5 x 2^2.
        EXPECT_EQ(i32(base + 32), 0x40C00000);  // 6.0f
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(int16_t(u16(base + 128 + 2 * k)), samples[size_t(k)]);
    }

    // And the writer's file opens through the reader.
    auto f = OpenZelk4(path);
    ASSERT_TRUE(f);
    // Set 2 counts as whole although its 6 spare bytes are not in the file, since all its samples
    // are.
    EXPECT_EQ(f->SetsOnFile(), 2);
}

TEST(TRFileZelk4, EditInPlaceAndFullSets)
{
    TempFiles tmp;
    const Zelk4Spec spec = ThreeSets(1000);
    const std::vector<uint8_t> bytes = MakeZelk4(spec).Bytes;
    const QString path = tmp.Write("edit.tra", bytes);
    {
        TTRFileZelk4 w(path);
        ASSERT_TRUE(w.OpenFileWrite());
        // Loads the stored header first. WriteSetHeader writes the whole header, so without this
        // read the channel and gain of set 2 would be lost.
        ASSERT_TRUE(w.ReadSetHeader(2));
        w.SetTRIndex(99);
        ASSERT_TRUE(w.WriteSetHeader(2));
        // A whole set (header and samples) copied over another.
        std::vector<uint8_t> full(size_t(w.FullSetSize()));
        ASSERT_TRUE(w.ReadFullSet(1, full.data()));
        const size_t at1 = 1024 + 1000;
        // The set is read as it lies in the file, 128 header bytes and 8192 bytes of samples,
        // without any conversion.
        EXPECT_TRUE(std::equal(full.begin(), full.end(), bytes.begin() + ptrdiff_t(at1)));
        ASSERT_TRUE(w.WriteFullSet(3, full.data()));
        // Set 4 is not counted in the header, and copying a set does not add one to the file.
        EXPECT_FALSE(w.WriteFullSet(4, full.data()));
    }
    auto f = OpenZelk4(path);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->ReadSetHeader(2));
    EXPECT_EQ(f->TRIndex(), 99);
    EXPECT_EQ(f->Channel(), 2);  // the rest of the header kept
    // Set 2 still has its 20 dB, so the change of index left the gain alone.
    EXPECT_FLOAT_EQ(f->VScaleFactor(), StepMV / 10);
    ASSERT_TRUE(f->ReadSetHeader(3));
    // The copy brought the header of set 1 along, so set 3 now has index 10 in place of 30.
    EXPECT_EQ(f->TRIndex(), 10);
    std::vector<int16_t> raw(4096);
    ASSERT_TRUE(f->SeekAndRead(3, 0, 4096, raw.data()));
    EXPECT_EQ(raw, spec.Sets[0].Samples);
}
