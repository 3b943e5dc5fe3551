// Robustness of the ".tra" readers against damaged files: the golden files
// cut at every length and with every header field overwritten. Every
// attempt must end in a clean refusal or in a file whose every set reads,
// without a crash, a hang or an allocation larger than the file.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "storage/trgenopn.h"
#include "trfixtures.h"

using namespace trfix;

// ---- allocation watch: the largest single operator-new request while armed.
// Every plain and nothrow form is replaced so that each pair stays matched.
namespace {
std::atomic<bool> gWatch{false};
std::atomic<size_t> gLargest{0};

void* Allocate(size_t n)
{
    if (gWatch.load(std::memory_order_relaxed)) {
        size_t seen = gLargest.load(std::memory_order_relaxed);
        while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

struct WatchAllocations {
    WatchAllocations()
    {
        gLargest = 0;
        gWatch = true;
    }
    ~WatchAllocations() { gWatch = false; }
    size_t Largest() const { return gLargest.load(); }
};
}  // namespace

void* operator new(size_t n)
{
    return Allocate(n);
}
void* operator new[](size_t n)
{
    return Allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

struct Field {
    int offset, size;
};

// The fields of the file header and of the first set header, at the offsets
// of each layout.
const std::vector<Field> Qob3Fields = {
    {0, 4},   {4, 2},   {6, 2},   {8, 2},   {10, 4},  {14, 4},  {18, 2},  {20, 1},  {21, 1},
    {22, 32}, {54, 32}, {86, 42}, {128, 42}, {170, 32}, {202, 4}, {206, 4}, {210, 46},
    // set 1 at 256
    {256, 1}, {257, 1}, {258, 2}, {260, 8}, {268, 4}, {272, 2}, {274, 2}, {276, 1}, {277, 1},
    {278, 2}, {280, 2}, {282, 2}, {284, 2}, {286, 1}, {287, 1},
};
const std::vector<Field> Zelk4Fields = {
    {0, 64},  {64, 256}, {320, 2}, {322, 2}, {324, 2}, {326, 2}, {328, 2}, {330, 2}, {332, 4}, {336, 4},
    {340, 1}, {341, 1},  {342, 14}, {356, 4}, {360, 4}, {364, 4}, {368, 4}, {372, 4}, {376, 648},
    // set 1 at 1024
    {1024, 2}, {1026, 2}, {1028, 2}, {1030, 1}, {1031, 1}, {1032, 8}, {1040, 4}, {1044, 4}, {1048, 2},
    {1050, 2}, {1052, 2}, {1054, 2}, {1056, 4}, {1060, 4}, {1064, 4}, {1068, 4}, {1072, 4}, {1076, 32},
    {1108, 4}, {1112, 4}, {1116, 16}, {1132, 20},
};

int gOpened = 0;
int gRefused = 0;

// Opens the bytes as a ".tra" file and, when that succeeds, reads every set
// every way a viewer or a transform run does.
void Exercise(const TempFiles& tmp, const std::vector<uint8_t>& bytes)
{
    // A new file each time: rewriting one in place makes the file system
    // flush it on every close.
    QFile::remove(tmp.Path("fuzz.tra"));
    const QString path = tmp.Write("fuzz.tra", bytes);
    const size_t fileSize = bytes.size();
    bool exists = false;
    std::unique_ptr<TTRBasicFile> f;
    {
        WatchAllocations watch;
        f = OpenTRFile(path, exists);
        ASSERT_LE(watch.Largest(), fileSize + 4096);
    }
    ASSERT_TRUE(exists);
    if (!f) {
        ++gRefused;
        return;
    }
    ++gOpened;
    // Every set counted must be in the file (a set count beyond what the
    // file holds is lowered to its complete sets).
    const int32_t sets = f->SetsOnFile();
    const int32_t samples = f->SamplesPerSet();
    ASSERT_GE(sets, 0);
    ASSERT_GE(samples, 0);
    if (sets > 0) {
        ASSERT_LE(int64_t(samples) * 2, int64_t(fileSize));
    }
    ASSERT_LE(int64_t(sets) * f->SetHeaderSize(), int64_t(fileSize));
    ASSERT_GT(f->SampleRate(), 0);
    ASSERT_GE(f->SampleClock(), 0);
    (void)f->GetTimeString();
    (void)f->GetCurrentDataSizeMB();

    std::vector<float> mv(sets > 0 ? static_cast<size_t>(samples) : 0);
    std::vector<int16_t> ex(64);
    QStringList lines;
    WatchAllocations watch;
    for (int32_t n = 1; n <= sets; ++n) {
        ASSERT_TRUE(f->ReadSetHeader(n)) << n;
        ASSERT_TRUE(f->SeekAndReadSingle(n, 0, samples, mv.data())) << n;
        for (float v : mv)
            ASSERT_TRUE(std::isfinite(v));
        ASSERT_TRUE(std::isfinite(f->ThresholdPos()));
        ASSERT_TRUE(f->SeekAndReadEx(n, -8, 64, ex.data(), f->SampleRate() / 3 + 1));
        ASSERT_TRUE(f->SeekAndReadEx(n, 3, 64, ex.data(), 0));
        ASSERT_TRUE(f->GetASCIISetInfo(n, lines));
        ASSERT_TRUE(f->GetASCIISetData(n, lines));
        ASSERT_EQ(lines.size(), samples + 2);
        (void)f->CheckSetData(-5, 10, f->SampleRate() / 2 + 1, false);
    }
    int32_t lo = 0, hi = 0, found = 0;
    f->GetTRAIRange(lo, hi);
    (void)f->FindTRIndexSet(hi, found);
    int32_t next = 0;
    (void)f->GoToNextSet(sets, next, true);
    EXPECT_LE(watch.Largest(), fileSize + 4096);
}

void FuzzGolden(const char* hexName, const std::vector<Field>& fields)
{
    TempFiles tmp;
    const std::vector<uint8_t> golden = ParseHexFixture(TestData(hexName));
    gOpened = gRefused = 0;

    // Every length from empty to whole.
    for (size_t len = 0; len <= golden.size(); ++len) {
        SCOPED_TRACE(testing::Message() << "cut at " << len);
        Exercise(tmp, std::vector<uint8_t>(golden.begin(), golden.begin() + ptrdiff_t(len)));
        if (testing::Test::HasFatalFailure())
            return;
    }

    // Every byte of every field flipped in several ways, and every field
    // set whole to its extremes.
    for (const Field& fd : fields) {
        for (int i = 0; i < fd.size; ++i) {
            for (int kind = 0; kind < 5; ++kind) {
                std::vector<uint8_t> b = golden;
                uint8_t& x = b[size_t(fd.offset + i)];
                const uint8_t values[5] = {uint8_t(x ^ 0x01), uint8_t(x ^ 0xFF), 0x00, 0x80, 0x7F};
                x = values[kind];
                SCOPED_TRACE(testing::Message() << "byte " << fd.offset + i << " = " << int(x));
                Exercise(tmp, b);
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<uint8_t> b = golden;
            for (int i = 0; i < fd.size; ++i) {
                const bool top = i == fd.size - 1;
                const uint8_t fill[4] = {0xFF, 0x00, uint8_t(top ? 0x7F : 0xFF), uint8_t(top ? 0x80 : 0x00)};
                b[size_t(fd.offset + i)] = fill[kind];
            }
            SCOPED_TRACE(testing::Message() << "field at " << fd.offset << " kind " << kind);
            Exercise(tmp, b);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    // Both outcomes occur: the test is not vacuous.
    EXPECT_GT(gOpened, 100);
    EXPECT_GT(gRefused, 100);
}

}  // namespace

TEST(TRFileRobustness, OlderLayoutCutAndFlipped)
{
    FuzzGolden("tra_golden_qob3.hex", Qob3Fields);
}

TEST(TRFileRobustness, NewerLayoutCutAndFlipped)
{
    FuzzGolden("tra_golden_zelk4.hex", Zelk4Fields);
}
