// The abstract transient-record file: navigation, bounds, scaling, resampled
// reading, the text dump, the set list and the type-unit routines. The
// binary flavours serve as the concrete files.
#include <gtest/gtest.h>

#include <QFile>

#include "error_recorder.h"

#include "base/errorhook.h"
#include "storage/aetypes.h"
#include "storage/trqob3.h"
#include "storage/trzelk4.h"
#include "trfixtures.h"

using namespace trfix;

namespace {

// Records every window that passes through SeekAndRead.
class TSpyZelk4 : public TTRFileZelk4 {
public:
    using TTRFileZelk4::TTRFileZelk4;
    bool SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data) override
    {
        Reads.push_back({ASetNo, OffsetSamples, SamplesToRead});
        return TTRFileZelk4::SeekAndRead(ASetNo, OffsetSamples, SamplesToRead, Data);
    }
    struct Window {
        int32_t set, offset, count;
        bool operator==(const Window&) const = default;
    };
    std::vector<Window> Reads;
};

// Sets with the given indices and pretriggers; set n holds samples
// 100n + 1, 100n + 2, ...
Zelk4Spec IndexedSets(std::vector<int32_t> indices, uint32_t samples = 16, std::vector<int32_t> pretrig = {})
{
    Zelk4Spec s;
    s.ParameterSize = 0;
    s.SamplesPerSet = samples;
    s.BytesPerSet = int32_t(2 * samples);
    for (size_t n = 0; n < indices.size(); ++n) {
        Zelk4Set set;
        set.TRIndex = indices[n];
        set.Channel = uint16_t(n + 1);
        set.PreTriggerSamples = n < pretrig.size() ? pretrig[n] : 4;
        for (uint32_t k = 0; k < samples; ++k)
            set.Samples.push_back(int16_t(100 * (n + 1) + k + 1));
        s.Sets.push_back(set);
    }
    return s;
}

std::unique_ptr<TSpyZelk4> Open(const TempFiles& tmp, const Zelk4Spec& spec, const char* name = "f.tra")
{
    auto f = std::make_unique<TSpyZelk4>(tmp.Write(name, MakeZelk4(spec).Bytes));
    if (!f->OpenFileRead() || !f->CheckFormat())
        return nullptr;
    return f;
}

}  // namespace

TEST(TRBasicFile, ReadWindowsOutsideTheSlotFailWithoutFileAccess)
{
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({1, 2}, 16));
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->ReadSetHeader(1));
    const int64_t pos = f->File().FilePos();
    const struct {
        int32_t offset, count;
    } bad[] = {{-1, 1}, {0, 17}, {16, 1}, {10, 7}, {0, -1}, {5, -5}, {std::numeric_limits<int32_t>::max(), 1},
               {1, std::numeric_limits<int32_t>::max()}};
    int16_t buf[32] = {};
    float mv[32];
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.count);
        EXPECT_FALSE(f->SeekAndRead(2, c.offset, c.count, buf));
        EXPECT_FALSE(f->SeekAndWrite(2, c.offset, c.count, buf));
    }
    EXPECT_EQ(f->File().FilePos(), pos);
    EXPECT_EQ(f->TRIndex(), 1);  // set 1 stays current
    EXPECT_EQ(buf[0], 0);
    // The reading in mV reads the set's header first (its size bounds the
    // window), then refuses the window with Data untouched.
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.count);
        mv[0] = 42.0f;
        EXPECT_FALSE(f->SeekAndReadSingle(2, c.offset, c.count, mv));
        EXPECT_EQ(mv[0], 42.0f);  // untouched
    }

    // The last window that fits, and an empty one at the end.
    EXPECT_TRUE(f->SeekAndRead(2, 10, 6, buf));
    EXPECT_EQ(buf[5], 216);
    EXPECT_TRUE(f->SeekAndRead(2, 16, 0, buf));
    EXPECT_EQ(f->TRIndex(), 2);
    // A set outside the file fails, Data untouched.
    mv[0] = 42.0f;
    EXPECT_FALSE(f->SeekAndReadSingle(3, 0, 4, mv));
    EXPECT_EQ(mv[0], 42.0f);
}

// Sets read in mV come through the file's read-ahead block: windows at any
// offset, a set too large for the block, and a write through the same
// object, which the next read must see.
TEST(TRBasicFile, ReadingInMillivoltsThroughTheReadBlock)
{
    TempFiles tmp;
    const QString path = tmp.Write("rw.tra", MakeZelk4(IndexedSets({1, 2, 3}, 16)).Bytes);
    TTRFileZelk4 f(path);
    ASSERT_TRUE(f.OpenFileWrite());
    ASSERT_TRUE(f.CheckFormat());
    float mv[16] = {};
    ASSERT_TRUE(f.SeekAndReadSingle(2, 3, 5, mv));
    EXPECT_EQ(mv[0], 31.1279296875f);  // sample 204 at 0.152587890625 mV
    const int16_t minusOne = -1;
    ASSERT_TRUE(f.SeekAndWrite(2, 3, 1, &minusOne));
    ASSERT_TRUE(f.SeekAndReadSingle(2, 3, 1, mv));
    EXPECT_EQ(mv[0], -0.152587890625f);
    ASSERT_TRUE(f.SeekAndReadSingle(1, 0, 16, mv));
    EXPECT_EQ(mv[0], 15.411376953125f);  // sample 101
    EXPECT_EQ(mv[15], 17.7001953125f);  // sample 116

    const QString bigPath = tmp.Write("big.tra", MakeZelk4(IndexedSets({7}, 40000)).Bytes);
    TTRFileZelk4 big(bigPath);
    ASSERT_TRUE(big.OpenFileRead());
    ASSERT_TRUE(big.CheckFormat());
    std::vector<float> all(40000);
    ASSERT_TRUE(big.SeekAndReadSingle(1, 0, 40000, all.data()));
    EXPECT_EQ(all[0], 15.411376953125f);
    EXPECT_EQ(all[39999], -3881.2255859375f);  // sample 40100 stored as -25436
    ASSERT_TRUE(big.SeekAndReadSingle(1, 99, 1, all.data()));
    EXPECT_EQ(all[0], 30.517578125f);  // sample 200
}

TEST(TRBasicFile, GoToNextSetAtBothEnds)
{
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({1, 2, 3}));
    ASSERT_TRUE(f);
    int32_t next = -7;
    ASSERT_TRUE(f->GoToNextSet(1, next, true));
    EXPECT_EQ(next, 2);
    EXPECT_EQ(f->TRIndex(), 2);
    EXPECT_FALSE(f->GoToNextSet(1, next, false));
    EXPECT_EQ(next, 0);
    EXPECT_EQ(f->TRIndex(), 2);
    EXPECT_FALSE(f->GoToNextSet(3, next, true));
    EXPECT_EQ(next, 4);
    EXPECT_EQ(f->TRIndex(), 2);
    ASSERT_TRUE(f->GoToNextSet(3, next, false));
    EXPECT_EQ(f->TRIndex(), 2);
    EXPECT_EQ(f->Channel(), 2);
}

TEST(TRBasicFile, FindTRIndexSet)
{
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({10, 20, 30, 45, 50}));
    ASSERT_TRUE(f);
    int32_t set = 0;
    for (int32_t i = 1; i <= 5; ++i) {
        const int32_t index = i == 4 ? 45 : 10 * i;
        ASSERT_TRUE(f->FindTRIndexSet(index, set)) << index;
        EXPECT_EQ(set, i);
        EXPECT_EQ(f->TRIndex(), index);
    }
    EXPECT_FALSE(f->FindTRIndexSet(25, set));
    EXPECT_EQ(set, 2);  // the last set probed: 3, then 1, then 2
    EXPECT_FALSE(f->FindTRIndexSet(99, set));
    EXPECT_EQ(set, 5);
    int32_t lo = 0, hi = 0;
    f->GetTRAIRange(lo, hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 50);

    // An empty file: no read at all.
    auto empty = Open(tmp, IndexedSets({}), "empty.tra");
    ASSERT_TRUE(empty);
    const int64_t pos = empty->File().FilePos();
    set = 77;
    EXPECT_FALSE(empty->FindTRIndexSet(1, set));
    EXPECT_EQ(set, 77);
    EXPECT_TRUE(empty->Reads.empty());
    EXPECT_EQ(empty->File().FilePos(), pos);
    empty->GetTRAIRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);

    // Indices out of order may hide a set that is present.
    auto unordered = Open(tmp, IndexedSets({30, 10, 20}), "u.tra");
    ASSERT_TRUE(unordered);
    EXPECT_TRUE(unordered->FindTRIndexSet(10, set));
    EXPECT_FALSE(unordered->FindTRIndexSet(30, set));
}

TEST(TRBasicFile, TextDumpReadsInChunksOf256)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({3}, 1000, {12}));
    ASSERT_TRUE(f);
    QStringList lines;
    ASSERT_TRUE(f->GetASCIIFileInfo(lines));
    EXPECT_EQ(lines, QStringList({"[FILEINFO]", "File: " + f->FileName(), "SampleRate[Hz]: 10000000",
                                  "SetsOnFile: 1", "Samples: 1000"}));
    ASSERT_TRUE(f->GetASCIISetInfo(1, lines));
    EXPECT_EQ(lines, QStringList({"[SETINFO]", "Set: 1", "Index: 3", "Time:   0 00:00:00 0.0000", "Channel: 1",
                                  "PreTriggerSamples: 12"}));
    EXPECT_FALSE(f->GetASCIISetInfo(2, lines));
    EXPECT_TRUE(lines.isEmpty());

    f->Reads.clear();
    ASSERT_TRUE(f->GetASCIISetData(1, lines));
    using W = TSpyZelk4::Window;
    EXPECT_EQ(f->Reads, (std::vector<W>{{1, 0, 256}, {1, 256, 256}, {1, 512, 256}, {1, 768, 232}}));
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines.first(), "[DATA]");
    EXPECT_EQ(lines.last(), "[ENDDATA]");
    EXPECT_EQ(lines[1], "+154114e-04");     // sample 101 x 0.152587890625 = 15.411376953125
    EXPECT_EQ(lines[1000], "+167847e-03");  // sample 1100: 167.8466796875
}

TEST(TRBasicFile, TextDumpClosesTheBlockWhenAChunkFails)
{
    TempFiles tmp;
    const QString path = tmp.Write("cut.tra", MakeZelk4(IndexedSets({3}, 1000)).Bytes);
    TSpyZelk4 f(path);
    ASSERT_TRUE(f.OpenFileRead());
    // The file is cut while open: only 600 samples are left.
    ASSERT_TRUE(QFile::resize(path, 1024 + 128 + 2 * 600));
    QStringList lines;
    EXPECT_FALSE(f.GetASCIISetData(1, lines));
    ASSERT_EQ(lines.size(), 1 + 512 + 1);
    EXPECT_EQ(lines.last(), "[ENDDATA]");
}

TEST(TRBasicFile, DumpValueFormat)
{
    const struct {
        float v;
        const char* text;
    } cases[] = {{1.5f, "+150000e-05"},    {0.0f, "+000000e+00"},   {-0.0f, "+000000e+00"},
                 {-0.00305f, "-305000e-08"}, {12345.6f, "+123456e-01"}, {1e6f, "+100000e+01"},
                 {-32768.0f, "-327680e-01"}, {0.152587890625f, "+152588e-06"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDumpValue(c.v), c.text) << c.v;
}

TEST(TRBasicFile, ResampledReadPadsWithZeros)
{
    // One set of 16 samples 101..116, pretrigger 4, 10 MHz.
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({1}, 16, {4}));
    ASSERT_TRUE(f);
    auto s = [](int k) { return int16_t(101 + k); };

    {  // ratio 1: starts 2 before the set and ends 6 after it
        std::vector<int16_t> d(24, -1);
        ASSERT_TRUE(f->SeekAndReadEx(1, -6, 24, d.data(), 0));
        std::vector<int16_t> want(24, 0);
        for (int k = 0; k < 16; ++k)
            want[size_t(k + 2)] = s(k);
        EXPECT_EQ(d, want);
    }
    {  // ratio 2 (reference 5 MHz): every second sample from -2
        std::vector<int16_t> d(12, -1);
        ASSERT_TRUE(f->SeekAndReadEx(1, -3, 12, d.data(), 5000000));
        EXPECT_EQ(d, (std::vector<int16_t>{0, s(0), s(2), s(4), s(6), s(8), s(10), s(12), s(14), 0, 0, 0}));
    }
    {  // ratio 0.5 (reference 20 MHz): each sample about twice, from -3
        std::vector<int16_t> d(40, -1);
        ASSERT_TRUE(f->SeekAndReadEx(1, -14, 40, d.data(), 20000000));
        // index -3 + round-half-even(i / 2)
        const std::vector<int16_t> head = {0, 0, 0, 0, 0, 0, s(0), s(1), s(1), s(1), s(2), s(3)};
        EXPECT_EQ(std::vector<int16_t>(d.begin(), d.begin() + 12), head);
        EXPECT_EQ(d[36], s(15));
        EXPECT_EQ(d[37], s(15));
        EXPECT_EQ(d[38], 0);
        EXPECT_EQ(d[39], 0);
    }
}

TEST(TRBasicFile, ResampledReadStaysInsideItsWindow)
{
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({1, 2}, 16, {4, 8}));
    ASSERT_TRUE(f);
    const int16_t guard = 0x5A5A;
    for (int32_t offset : {-1000, -13, 13, 1000}) {
        SCOPED_TRACE(offset);
        // Windows wholly before or after the set read as zeros, and nothing
        // past the requested count is written.
        std::vector<int16_t> d(12, guard);
        ASSERT_TRUE(f->SeekAndReadEx(1, offset, 8, d.data(), 0));
        EXPECT_EQ(std::vector<int16_t>(d.begin(), d.begin() + 8), std::vector<int16_t>(8, 0));
        EXPECT_EQ(std::vector<int16_t>(d.begin() + 8, d.end()), std::vector<int16_t>(4, guard));
    }
    // A reference rate far below the set's: the window covers millions of
    // samples of which only the set's 16 are read.
    std::vector<int16_t> d(1001, guard);
    f->Reads.clear();
    ASSERT_TRUE(f->SeekAndReadEx(1, 0, 1000, d.data(), 1));
    EXPECT_EQ(d[0], 105);  // the trigger sample
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[1000], guard);
    ASSERT_EQ(f->Reads.size(), 1u);
    EXPECT_EQ(f->Reads[0].count, 12);

    // The window is placed by the pretrigger of the set read, not by that
    // of the set that was current before.
    ASSERT_TRUE(f->ReadSetHeader(2));
    int16_t one = 0;
    ASSERT_TRUE(f->SeekAndReadEx(1, 0, 1, &one, 0));
    EXPECT_EQ(one, 105);
    ASSERT_TRUE(f->SeekAndReadEx(2, 0, 1, &one, 0));
    EXPECT_EQ(one, 209);

    EXPECT_FALSE(f->SeekAndReadEx(3, 0, 1, &one, 0));
    EXPECT_FALSE(f->SeekAndReadEx(1, 0, -1, &one, 0));
    EXPECT_FALSE(f->SeekAndReadEx(1, 0, 1, &one, -5));
}

TEST(TRBasicFile, CheckSetDataMatchesTheResampledWindow)
{
    TempFiles tmp;
    auto f = Open(tmp, IndexedSets({1}, 16, {4}));
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->ReadSetHeader(1));
    EXPECT_TRUE(f->CheckSetData(-4, 16, false));
    EXPECT_FALSE(f->CheckSetData(-5, 16, false));
    EXPECT_FALSE(f->CheckSetData(-4, 17, false));
    EXPECT_TRUE(f->CheckSetData(-5, 100, true));
    // At half the set's rate a step covers two samples of the set.
    EXPECT_TRUE(f->CheckSetData(-2, 8, 5000000, false));
    EXPECT_FALSE(f->CheckSetData(-2, 9, 5000000, false));
    EXPECT_FALSE(f->CheckSetData(-3, 8, 5000000, false));
    // At twice the rate a window of 32 steps fits 16 samples.
    EXPECT_TRUE(f->CheckSetData(-8, 32, 20000000, false));
    EXPECT_FALSE(f->CheckSetData(-8, 34, 20000000, false));
}

TEST(TRBasicFile, SetListVerify)
{
    ErrorRecorder errors;
    TTRSetList list;
    list.ClassCount = 2;
    list.push_back(TTRSetEntry::Make(3, 1));
    list.push_back(TTRSetEntry::Make(1, 2));
    list.push_back(TTRSetEntry::Make(2, 1));
    EXPECT_EQ(list[0].TRSetNo, 0);
    EXPECT_TRUE(list.Verify());
    EXPECT_EQ(list.GetEntry(1)->TRIndex, 1);
    EXPECT_EQ(list.GetEntry(3)->TRIndex, 3);
    EXPECT_EQ(list.GetEntry(0), nullptr);
    EXPECT_EQ(list.GetEntry(4), nullptr);
    EXPECT_TRUE(errors.Texts.isEmpty());

    list.push_back(TTRSetEntry::Make(2, 2));
    EXPECT_FALSE(list.Verify());
    EXPECT_EQ(errors.Texts, QStringList{"Double TR-Index assignment detected: TR-Index: 2"});

    const struct {
        TTRSetEntry entry;
        const char* text;
    } faults[] = {{TTRSetEntry::Make(0, 1), "Invalid TR-Index detected."},
                  {TTRSetEntry::Make(5, 3), "Class number out of range: 3"},
                  {TTRSetEntry::Make(5, 0), "Class number out of range: 0"}};
    for (const auto& c : faults) {
        errors.Texts.clear();
        TTRSetList l;
        l.ClassCount = 2;
        l.push_back(TTRSetEntry::Make(1, 1));
        l.push_back(c.entry);
        EXPECT_FALSE(l.Verify());
        EXPECT_EQ(errors.Texts, QStringList{c.text});
    }
    EXPECT_TRUE(TTRSetList().Verify());
}

TEST(TRTypes, FormatDurationAndPeriodToRate)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        int32_t base;
        int64_t ticks;
        const char* text;
    } cases[] = {
        {0, 123456, "  0 00:00:00 0.0000"},
        {1000, 86400000 + 3600000 + 60000 + 1500, "  1 01:01:01 500.0000"},
        {1000, -1500, "  0 00:00:01 500.0000"},  // the sign is dropped
        {10000000, 15, "  0 00:00:00 0.0015"},
        {10000000, 1234567, "  0 00:00:00 123.4567"},
        {10000000, 1, "  0 00:00:00 0.0001"},
        {3, 1, "  0 00:00:00 333.333333"},
        {1, 86400LL * 1234, "1234 00:00:00 0.0000"},
        {1, std::numeric_limits<int64_t>::min(), ""},
    };
    for (const auto& c : cases) {
        const QString text = FormatDuration(c.base, c.ticks);
        if (*c.text) {
            EXPECT_EQ(text, c.text) << c.ticks;
        } else {
            EXPECT_FALSE(text.isEmpty());
        }
    }
    {
        // The fraction follows the user's locale.
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FormatDuration(1000, 1500), "  0 00:00:01 500,0000");
    }
    EXPECT_EQ(PeriodToRate({1e-7}), 10000000);
    EXPECT_EQ(PeriodToRate({3e-9}), 333333333);
    EXPECT_EQ(PeriodToRate({25e-9}), 40000000);
    EXPECT_EQ(PeriodToRate({0.4}), 2);  // 2.5, halves to even
    EXPECT_EQ(PeriodToRate({0.0}), 0);
}
