// The older ".tra" layout, read from files laid out by the test byte writer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>

#include "error_recorder.h"

#include "storage/trqob3.h"
#include "trfixtures.h"

using namespace trfix;

namespace {

// Runs both acceptance steps and returns null if either fails, so the null alone does not tell
// which step refused. Tests that need to know build a TTRFileQob3 themselves.
std::unique_ptr<TTRFileQob3> OpenQob3(const QString& path)
{
    auto f = std::make_unique<TTRFileQob3>(path);
    if (!f->OpenFileRead() || !f->CheckFormat())
        return nullptr;
    return f;
}

// Builds four sets of 1024 samples whose rate is 5 MHz divided by rateCode. The generator has a
// fixed seed, so each call with the same code gives the same samples and a test can compare
// against the spec it wrote.
Qob3Spec FourSets(uint8_t rateCode)
{
    Qob3Spec s;
    s.SampleRateCode = rateCode;
    // In bytes, not samples: 1024 samples of 2 bytes.
    s.SetSize = 2048;
    Rng rng(11);
    // The indices have gaps on purpose: a reader that returned the set number instead of the
    // stored index would fail from set 3 on.
    const int32_t index[4] = {1, 2, 5, 9};
    const uint8_t gain[4] = {0x00, 0x2F, 0x50, 0x23};
    for (int n = 0; n < 4; ++n) {
        Qob3Set set;
        set.Chan = uint8_t(n + 1);
        set.PreTrig = 256;
        // The first three sets lie at 1, 2 and 3 s in ticks of 5 MHz. The last lies one day (86400
        // s x 5000000 = 432000000000 ticks) and 17 ticks in, which needs more than 32 bits and a
        // day count in the time string.
        set.AbsTime = n == 3 ? 432000000000LL + 17 : 5000000LL * (n + 1);
        set.PriIndex = index[n];
        set.Thr = 40;
        set.GainTrig = gain[n];
        set.Samples = MakeBurst(rng, 1024, 256, 5e6 / rateCode);
        s.Sets.push_back(set);
    }
    return s;
}

}  // namespace

TEST(TRFileQob3, GoldenFileEveryFieldAndSample)
{
    // The time strings expected below have a decimal point, so the test must not depend on the
    // locale of the machine.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TempFiles tmp;
    auto f = OpenQob3(tmp.Write("golden.tra", ParseHexFixture(TestData("tra_golden_qob3.hex"))));
    ASSERT_TRUE(f);

    EXPECT_EQ(f->FileFormat(), TTRFileFormats::trfQob3);
    EXPECT_EQ(f->FileFormatStr(), "Qob3");
    EXPECT_EQ(f->SetsOnFile(), 2);
    EXPECT_EQ(f->MaxSetsOnFile(), 2);
    EXPECT_EQ(f->SamplesPerSet(), 8);
    EXPECT_EQ(f->BytesPerSet(), 16);
    EXPECT_EQ(f->BytesPerSample(), 2);
    EXPECT_EQ(f->SampleRate(), 1000000);
    EXPECT_EQ(f->TimeBase(), 5000000);
    // Ticks of the 5 MHz time base per sample: 5000000 / 1000000.
    EXPECT_EQ(f->SampleClock(), 5);
    EXPECT_EQ(f->SetHeaderSize(), 32);
    EXPECT_EQ(f->FullSetSize(), 48);
    EXPECT_EQ(f->VScaleOffset(), 0.5f);
    EXPECT_EQ(f->LinUnit(), "mV");
    EXPECT_EQ(f->FileHeader()->PreTrigger, 2);
    // The end of the data: 256 header bytes plus two full sets of 48.
    EXPECT_EQ(f->FileHeader()->LastByte, 352);
    EXPECT_EQ(f->FileHeader()->Comment[0], 'g');

    ASSERT_TRUE(f->ReadSetHeader(1));
    EXPECT_EQ(f->Channel(), 1);
    EXPECT_EQ(f->PreTriggerSamples(), 2);
    EXPECT_EQ(f->TimeOfSet(), 5000000);
    EXPECT_EQ(f->GetTimeString(), "  0 00:00:01 0.0000");
    EXPECT_EQ(f->TRIndex(), 1);
    EXPECT_EQ(f->SetHeader()->HWPage, 7);
    EXPECT_EQ(f->SetHeader()->Status, 9);
    EXPECT_EQ(f->SetHeader()->Amp, 0x50);
    // The factor is the table gain times 0.0122 mV, here 0.5 x 0.0122.
    EXPECT_FLOAT_EQ(f->VScaleFactor(), 0.0061f);  // gain code 2
    EXPECT_FLOAT_EQ(f->ThrScaleFactor(), 0.0061f);
    // The stored threshold is 40. It gets the same half-step offset as the samples before it is
    // scaled.
    EXPECT_FLOAT_EQ(f->ThresholdPos(), 40.5f * 0.0061f);
    // Holds both ends of the 16-bit range, so a sign error or an overflow in the scaling would
    // show.
    const int16_t s1[8] = {0, 1, -1, 100, -100, 32767, -32768, 2};
    float mv[8];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 8, mv));
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(mv[i], (s1[i] + 0.5) * 0.0061) << "set 1 sample " << i;
    // Raw -1 lies half a step below zero: (-1 + 0.5) x 0.0061.
    EXPECT_FLOAT_EQ(mv[2], -0.00305f);

    ASSERT_TRUE(f->ReadSetHeader(2));
    EXPECT_EQ(f->Channel(), 2);
    EXPECT_EQ(f->PreTriggerSamples(), 3);
    // One day (432000000000 ticks) plus 7500000 ticks, which are 1.5 s; hence day 1, second 1 and
    // 500 ms in the string below.
    EXPECT_EQ(f->TimeOfSet(), 432007500000LL);
    EXPECT_EQ(f->GetTimeString(), "  1 00:00:01 500.0000");
    EXPECT_EQ(f->TRIndex(), 5);
    EXPECT_FLOAT_EQ(f->VScaleFactor(), 0.0122f);  // gain code 0
    EXPECT_FLOAT_EQ(f->ThresholdPos(), 10.5f * 0.0122f);
    const int16_t s2[8] = {10, 20, 30, 40, -10, -20, -30, -40};
    ASSERT_TRUE(f->SeekAndReadSingle(2, 0, 8, mv));
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(mv[i], (s2[i] + 0.5) * 0.0122) << "set 2 sample " << i;

    // Both start at a value that no set holds, so a call that left them untouched would fail.
    int32_t lo = -1, hi = -1;
    f->GetTRAIRange(lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 5);
}

TEST(TRFileQob3, RateCodesAndSetPositions)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Code 3 does not divide 5 MHz evenly: the expected rate is the integer quotient 1666666,
    // while the sample clock stays exactly 3.
    for (uint8_t code : {uint8_t(5), uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(int(code));
        TempFiles tmp;
        const Qob3Spec spec = FourSets(code);
        auto f = OpenQob3(tmp.Write("r.tra", MakeQob3(spec).Bytes));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->SampleRate(), 5000000 / code);
        EXPECT_EQ(f->SampleClock(), code);
        EXPECT_EQ(f->SamplesPerSet(), 1024);
        for (int n = 1; n <= 4; ++n) {
            ASSERT_TRUE(f->SeekSet(n));
            // SeekSet stops at the set header. One set takes 32 + 2048 = 2080 bytes, so set 3
            // starts at 256 + 2 x 2080 = 4416.
            EXPECT_EQ(f->File().FilePos(), 256 + (n - 1) * 2080);
            ASSERT_TRUE(f->SeekSample(n, 10));
            // Sample 10 lies 20 bytes behind the 32-byte set header.
            EXPECT_EQ(f->File().FilePos(), 256 + (n - 1) * 2080 + 32 + 20);
            std::vector<int16_t> raw(1024);
            ASSERT_TRUE(f->SeekAndRead(n, 0, 1024, raw.data()));
            EXPECT_EQ(raw, spec.Sets[size_t(n - 1)].Samples);
            // No ReadSetHeader was called here: reading samples of a set also makes its header the
            // current one.
            EXPECT_EQ(f->TRIndex(), spec.Sets[size_t(n - 1)].PriIndex);
        }
        // Set 4 is still current after the loop. 17 ticks / 5 MHz = 3.4 us, shown as 0.0034 ms.
        EXPECT_EQ(f->GetTimeString(), "  1 00:00:00 0.0034");  // 17 ticks of 5 MHz
    }
}

TEST(TRFileQob3, GainTable)
{
    // High four bits of GainTrig; the low four bits do not matter.
    const struct {
        // The low bits vary between the rows (0x1F, 0x33, 0x5A) to prove that they are ignored.
        uint8_t gainTrig;
        float factor;
    } cases[] = {
        {0x00, 1.0f}, {0x1F, 0.7071f}, {0x2F, 0.5f},  {0x33, 0.35355f}, {0x40, 0.25f},
        {0x5A, 0.17677f},
        // Codes past the table have no gain of their own: factor 1.0.
        {0x60, 1.0f}, {0xFF, 1.0f},
    };
    TempFiles tmp;
    Qob3Spec spec;
    // Two samples per set, -1 and 4, are enough to check the factor and the half-step offset.
    spec.SetSize = 4;
    for (const auto& c : cases)
        spec.Sets.push_back({1, 0, 0, 1, 7, c.gainTrig, {-1, 4}});
    auto f = OpenQob3(tmp.Write("gain.tra", MakeQob3(spec).Bytes));
    ASSERT_TRUE(f);
    for (int n = 1; n <= int(std::size(cases)); ++n) {
        // Sets count from 1, the table from 0.
        const auto& c = cases[n - 1];
        SCOPED_TRACE(int(c.gainTrig));
        ASSERT_TRUE(f->ReadSetHeader(n));
        EXPECT_FLOAT_EQ(f->VScaleFactor(), float(double(c.factor) * 0.0122));
        // The raw threshold is 7 in each set, so only the gain can change the result.
        EXPECT_FLOAT_EQ(f->ThresholdPos(), 7.5f * f->VScaleFactor());
        float mv[2];
        ASSERT_TRUE(f->SeekAndReadSingle(n, 0, 2, mv));
        EXPECT_FLOAT_EQ(mv[0], -0.5f * f->VScaleFactor());
        EXPECT_FLOAT_EQ(mv[1], 4.5f * f->VScaleFactor());
    }
}

TEST(TRFileQob3, RefusedFiles)
{
    // Each case spoils a specification that is otherwise accepted, so a refusal can be put down to
    // that one change.
    struct Case {
        const char* name;
        void (*change)(Qob3Spec&);
    } cases[] = {
        {"file header size 255", [](Qob3Spec& s) { s.FHSize = 255; }},
        {"set header size 33", [](Qob3Spec& s) { s.SetHSize = 33; }},
        {"sample-rate code 0", [](Qob3Spec& s) { s.SampleRateCode = 0; }},
        {"negative set count", [](Qob3Spec& s) { s.LastSet = -1; }},
        {"negative set size", [](Qob3Spec& s) { s.SetSize = -2048; }},
        // The set size is checked whatever the set count.
        {"no set, 10^9 samples per set",
         [](Qob3Spec& s) {
             s.LastSet = 0;
             // 2000000000 still fits a signed 32-bit size, so it is refused for being too large
             // and not for being negative.
             s.SetSize = 2000000000;
             s.Sets.clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles tmp;
        Qob3Spec spec = FourSets(5);
        c.change(spec);
        EXPECT_FALSE(OpenQob3(tmp.Write("bad.tra", MakeQob3(spec).Bytes)));
    }
    TempFiles tmp;
    std::vector<uint8_t> bytes = MakeQob3(FourSets(5)).Bytes;
    // The control: the unchanged specification opens, so the refusals above do come from the
    // changes.
    EXPECT_TRUE(OpenQob3(tmp.Write("ok.tra", bytes)));
    bytes.resize(255);  // shorter than the header
    // Built directly rather than through OpenQob3, to show that a short header already fails at
    // the open and not only at the format check.
    TTRFileQob3 shortFile(tmp.Write("short.tra", bytes));
    EXPECT_FALSE(shortFile.OpenFileRead());
}

// A recording that was cut short: the header counts more sets than the
// file holds whole (or, here, counts 5 of 4). The file opens with its
// complete sets, which read in mV; only the cut set is refused.
TEST(TRFileQob3, CutLastSetLeavesTheCompleteSetsReadable)
{
    TempFiles tmp;
    Qob3Spec spec;
    // More than the four sets written, so the count in the header cannot be used as it stands.
    spec.LastSet = 5;
    spec.SetSize = 8;
    spec.Sets.resize(4);
    for (int n = 0; n < 4; ++n) {
        spec.Sets[size_t(n)].PriIndex = n + 1;
        spec.Sets[size_t(n)].Samples = {int16_t(n), -1, 2, int16_t(10 * n)};
    }
    spec.Sets[2].GainTrig = 0x2F;
    std::vector<uint8_t> bytes = MakeQob3(spec).Bytes;
    ASSERT_EQ(bytes.size(), size_t(256 + 4 * 40));
    // 159 bytes are left behind the file header. At 40 bytes per set that makes three whole sets
    // and 39 bytes of the fourth.
    bytes.pop_back();  // set 4 loses a sample byte
    auto f = OpenQob3(tmp.Write("cut.tra", bytes));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 3);
    float mv[4] = {};
    ASSERT_TRUE(f->SeekAndReadSingle(3, 0, 4, mv));
    EXPECT_FLOAT_EQ(mv[0], 0.01525f);  // (2 + 0.5) x 0.0061
    EXPECT_FLOAT_EQ(mv[1], -0.00305f);
    // Sample 3 of set 3 is 10 x 2 = 20, so (20 + 0.5) x 0.0061.
    EXPECT_FLOAT_EQ(mv[3], 0.12505f);
    EXPECT_EQ(f->TRIndex(), 3);
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv));
    EXPECT_FLOAT_EQ(mv[2], 0.0305f);
    // The 32 header bytes of set 4 are all in the file, yet even the header is refused: a set
    // counts whole or not at all.
    EXPECT_FALSE(f->ReadSetHeader(4));
    EXPECT_FALSE(f->SeekAndReadSingle(4, 0, 4, mv));
}

TEST(TRFileQob3, NewerLayoutFailsTheCheck)
{
    TempFiles tmp;
    TTRFileQob3 f(tmp.Write("z.tra", ParseHexFixture(TestData("tra_golden_zelk4.hex"))));
    EXPECT_TRUE(f.OpenFileRead());  // any 256 bytes read
    // This layout keeps its two header sizes at bytes 6 and 8 and wants 256 and 32. The space and
    // the T of the tag at bytes 6 and 7 read as 0x5420 = 21536 instead.
    EXPECT_FALSE(f.CheckFormat());  // bytes 6 to 9 are letters of the tag
}

// The header of a file of 3-sample sets.
static void SmallLayout(TTRFileQob3& w)
{
    // Comes before the assignments, so that setting up the header cannot undo them.
    w.InitFileHeader();
    w.FileHeader()->FHSize = 256;
    w.FileHeader()->SetHSize = 32;
    w.FileHeader()->SetSize = 6;
    w.FileHeader()->SampleRate = 2;
}

TEST(TRFileQob3, WriterOutputReadByTheByteLayout)
{
    TempFiles tmp;
    const QString path = tmp.Path("w.tra");
    const int16_t samples[3] = {-5, 6, 32767};
    {
        // The inner block ends the writer's life, and with it closes the file, before the bytes
        // are read back under the final name.
        TTRFileQob3 w(path);
        SmallLayout(w);
        ASSERT_TRUE(w.CreateFile());
        w.FileHeader()->LastSet = 1;
        ASSERT_TRUE(w.WriteFileHeader());
        w.SetHeader()->Chan = 9;
        w.SetHeader()->PreTrig = 1;
        w.SetHeader()->AbsTime = 123456789012LL;
        w.SetHeader()->GainTrig = 0x30;
        ASSERT_TRUE(w.WriteSetHeader(1));
        w.SetTRIndex(77);
        // Writing the same set header again replaces it in place: the new index is stored, the
        // other fields stay, and the file still holds one set, as its size shows below.
        ASSERT_TRUE(w.WriteSetHeader(1));
        ASSERT_TRUE(w.SeekAndWrite(1, 0, 3, samples));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray b = file.readAll();
    ASSERT_EQ(b.size(), 256 + 32 + 6);
    // These put the numbers together byte by byte, low byte first, so the check relies neither on
    // the header structs nor on the byte order of the machine.
    auto u8 = [&](int o) { return uint8_t(b[o]); };
    auto u16 = [&](int o) { return uint16_t(u8(o) | (u8(o + 1) << 8)); };
    auto u32 = [&](int o) { return uint32_t(u16(o) | (uint32_t(u16(o + 2)) << 16)); };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(u16(6), 256);
    EXPECT_EQ(u16(8), 32);
    EXPECT_EQ(u32(14), 6u);
    EXPECT_EQ(u8(20), 2);
    EXPECT_EQ(u8(256), 9);
    EXPECT_EQ(u16(258), 1);
    // The 64-bit time starts at byte 4 of the set header, low half first.
    EXPECT_EQ(u32(260) | (uint64_t(u32(264)) << 32), 123456789012ULL);
    EXPECT_EQ(u32(268), 77u);
    // The gain is the last byte of the 32-byte set header: 256 + 31. The samples follow at 288.
    EXPECT_EQ(u8(287), 0x30);
    EXPECT_EQ(int16_t(u16(288)), -5);
    EXPECT_EQ(int16_t(u16(292)), 32767);
}

// The writer's file takes its name when it is closed; a rename that fails
// there is reported (and the old file stays), never passed over in silence.
// Opening an existing file for writing changes a copy that replaces it on
// close, in the same way.
TEST(TRFileQob3, CloseReportsARenameThatFailed)
{
    TempFiles tmp;
    const QString path = tmp.Path("w.tra");
    // Writes a one-set file. The result covers the writes only; the file is closed when w is
    // destroyed on return.
    const auto make = [&](uint8_t chan) {
        TTRFileQob3 w(path);
        SmallLayout(w);
        w.FileHeader()->LastSet = 1;
        w.SetHeader()->Chan = chan;
        const int16_t samples[3] = {1, 2, 3};
        return w.CreateFile() && w.WriteSetHeader(1) && w.SeekAndWrite(1, 0, 3, samples);
    };
    ASSERT_TRUE(make(9));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // Byte 256 is the first of set 1's header and holds the channel.
    ASSERT_EQ(uint8_t(written[256]), 9);
    {
        TTRFileQob3 w(path);
        ASSERT_TRUE(w.OpenFileWrite());
        w.SetHeader()->Chan = 4;
        ASSERT_TRUE(w.WriteSetHeader(1));
        // the name is taken by a folder before the file is closed
        ASSERT_TRUE(QFile::rename(path, path + ".kept"));
        // A file cannot be renamed onto a folder, which makes the rename at close fail in a known
        // way (EISDIR).
        ASSERT_TRUE(QDir().mkdir(path));
        // Created just before the close, so that the one text it must hold can only come from
        // there.
        ErrorRecorder errors;
        w.CloseFile();
        EXPECT_EQ(errors.Texts, QStringList{path + " could not be written.\nIs a directory"});
        EXPECT_EQ(w.File().ErrorCode(), EISDIR);
    }
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(QFile::rename(path + ".kept", path));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The old file is unchanged byte for byte: the edit to channel 4 went into the copy only.
    EXPECT_EQ(again.readAll(), written);
    {
        // The same edit with the name free again: it must close without a message and take effect.
        TTRFileQob3 w(path);
        ASSERT_TRUE(w.OpenFileWrite());
        w.SetHeader()->Chan = 4;
        ASSERT_TRUE(w.WriteSetHeader(1));
        ErrorRecorder errors;
        w.CloseFile();
        EXPECT_TRUE(errors.Texts.isEmpty());
    }
    QFile changed(path);
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    EXPECT_EQ(uint8_t(changed.readAll()[256]), 4);
}
