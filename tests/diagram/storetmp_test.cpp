#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "diagram/storetmp.h"

namespace {

// 20 bytes, as a 3-D cloud point: the key at word 0, X at word 2.
struct Rec20 {
    int32_t Index;
    int32_t DSetNo;
    float X, Y, Z;
};
static_assert(sizeof(Rec20) == 20);

Rec20 MakeRec(int32_t i)
{
    return Rec20{i, i % 7, float(i) * 0.5f, float(-i), float(i % 1000)};
}

bool SameRec(const Rec20& a, const Rec20& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::array<uint8_t, 20> FileBytes20(int fd, off_t offset)
{
    std::array<uint8_t, 20> b{};
    EXPECT_EQ(::pread(fd, b.data(), b.size(), offset), 20);
    return b;
}

std::array<uint8_t, 20> RecBytes(const Rec20& r)
{
    std::array<uint8_t, 20> b{};
    std::memcpy(b.data(), &r, 20);
    return b;
}

int64_t FileSize(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// While it lives no new descriptor can be opened.
class NoMoreDescriptors {
public:
    NoMoreDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &FOld);
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit r = FOld;
        r.rlim_cur = rlim_t(lowest);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
    ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &FOld); }

private:
    rlimit FOld;
};

// While it lives no file can grow beyond Bytes (the signal the system sends
// for it is ignored, so the call fails with EFBIG).
class NoFileGrowth {
public:
    explicit NoFileGrowth(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = FOld;
        r.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~NoFileGrowth()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }

private:
    rlimit FOld;
    void (*FOldSignal)(int);
};

// The address space the process has mapped.
int64_t MappedBytes()
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return int64_t(pages) * ::sysconf(_SC_PAGESIZE);
}

// While it lives no new address space can be mapped.
class NoMoreAddressSpace {
public:
    NoMoreAddressSpace()
    {
        ::getrlimit(RLIMIT_AS, &FOld);
        rlimit r = FOld;
        // below what is mapped now, so that the views given back by the
        // failing calls do not make room either
        r.rlim_cur = rlim_t(MappedBytes()) - (rlim_t(1) << 20);
        ::setrlimit(RLIMIT_AS, &r);
    }
    ~NoMoreAddressSpace() { ::setrlimit(RLIMIT_AS, &FOld); }

private:
    rlimit FOld;
};

}  // namespace

TEST(MMapTempStream, ViewLayout)
{
    struct Case {
        int32_t granularity, setSize, viewSize, perView;
    };
    const Case cases[] = {
        {65536, 20, 65536, 3276}, {65536, 8, 65536, 8192}, {65536, 16, 65536, 4096},
        {4096, 20, 8192, 409},    {131072, 16, 131072, 8192},
    };
    for (const Case& c : cases) {
        TMMapTempStream s(c.setSize, QStringLiteral("tst"), c.granularity);
        EXPECT_EQ(s.ViewSize(), c.viewSize) << c.granularity << " " << c.setSize;
        EXPECT_EQ(s.IncCount(), c.perView) << c.granularity << " " << c.setSize;
    }
}

TEST(MMapTempStream, SetsStayWithinTheirViewAndTheMappingGrowsAhead)
{
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    ASSERT_GE(s.Handle(), 0);
    EXPECT_EQ(s.MapCapacity(), 0);
    for (int32_t i = 0; i < 3276; ++i)
        ASSERT_TRUE(s.Write(MakeRec(i)));
    EXPECT_EQ(s.MapCapacity(), 3276);  // the first write maps one view
    EXPECT_EQ(FileSize(s.Handle()), 65536);

    ASSERT_TRUE(s.Write(MakeRec(3276)));
    EXPECT_EQ(s.MapCapacity(), 6879);  // 3276 + 327 + 3276
    EXPECT_EQ(FileSize(s.Handle()), 3 * 65536);

    // set 3275 ends at 65520, the 16 bytes behind it are unused, set 3276
    // starts the second view
    EXPECT_EQ(FileBytes20(s.Handle(), 65500), RecBytes(MakeRec(3275)));
    std::array<uint8_t, 16> gap{};
    ASSERT_EQ(::pread(s.Handle(), gap.data(), gap.size(), 65520), 16);
    EXPECT_EQ(gap, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(FileBytes20(s.Handle(), 65536), RecBytes(MakeRec(3276)));
    EXPECT_EQ(FileBytes20(s.Handle(), 20), RecBytes(MakeRec(1)));
}

TEST(MMapTempStream, TheFileIsUnnamedAndPrivate)
{
    const QDir folder(GetAppTempFolder());
    ASSERT_TRUE(folder.exists());
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    TMMapTempStream s(16, QStringLiteral("cld"));
    ASSERT_GE(s.Handle(), 0);
    struct stat st;
    ASSERT_EQ(::fstat(s.Handle(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    EXPECT_EQ(::fcntl(s.Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// A store of a few sets (a curve of a few hundred points) makes the pages of
// its file that it wrote, not the pages a read-ahead behind them would fill
// with zeros: a window of hundreds of curves would make and free some
// hundred kilobytes per curve at each drawing.
TEST(MMapTempStream, AStoreMakesOnlyThePagesItWrites)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int32_t sets : {1, 300, 5000}) {
        TMMapTempStream s(16, QStringLiteral("cld"), 1 << 20);
        const std::array<uint8_t, 16> rec{1, 2, 3};
        for (int32_t i = 0; i < sets; ++i)
            ASSERT_TRUE(s.Write(rec.data(), 1));
        const int64_t size = FileSize(s.Handle());
        ASSERT_GE(size, 1 << 20);
        void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, s.Handle(), 0);
        ASSERT_NE(map, MAP_FAILED);
        std::vector<unsigned char> resident(size_t((size + page - 1) / page));
        ASSERT_EQ(::mincore(map, size_t(size), resident.data()), 0);
        ::munmap(map, size_t(size));
        const long written = (long(sets) * 16 + page - 1) / page;
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), written)
            << sets << " sets";
    }
}

TEST(MMapTempStream, RefusesSetsAndGranularitiesThatCannotWork)
{
    EXPECT_THROW(TMMapTempStream(0, QStringLiteral("tst")), EInvalidOperation);
    EXPECT_THROW(TMMapTempStream(65537, QStringLiteral("tst")), EInvalidOperation);
    EXPECT_THROW(TMMapTempStream(16, QStringLiteral("tst"), 1000), EInvalidOperation);
    EXPECT_THROW(TMMapTempStream(16, QStringLiteral("tst"), 0), EInvalidOperation);
    TMMapTempStream whole(65536, QStringLiteral("tst"));  // one set fills a view
    EXPECT_EQ(whole.IncCount(), 1);
}

TEST(MMapTempStream, RoundTripAcrossManyViews)
{
    constexpr int32_t n = 100000;  // 31 views of 3276 sets
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    for (int32_t i = 0; i < 5000; ++i)
        ASSERT_TRUE(s.Write(MakeRec(i)));
    // the reader reads while the writer's mapping still has to grow
    Rec20 r;
    for (int32_t i = 0; i < 5000; ++i) {
        ASSERT_TRUE(s.Read(r));
        ASSERT_TRUE(SameRec(r, MakeRec(i))) << i;
    }
    EXPECT_FALSE(s.Read(r));
    // the rest untyped, in blocks that straddle views
    std::vector<Rec20> block;
    for (int32_t i = 5000; i < n;) {
        block.clear();
        for (int32_t k = 0; k < 777 && i < n; ++k, ++i)
            block.push_back(MakeRec(i));
        ASSERT_TRUE(s.Write(block.data(), int32_t(block.size())));
    }
    EXPECT_EQ(s.Count(), n);
    EXPECT_EQ(s.ReadIndex(), 5000);
    EXPECT_EQ(s.SetsToRead(), n - 5000);
    for (int32_t i = 5000; i < n; ++i) {
        ASSERT_TRUE(s.Read(r));
        ASSERT_TRUE(SameRec(r, MakeRec(i))) << i;
    }
    EXPECT_EQ(s.SetsToRead(), 0);

    ASSERT_TRUE(s.ResetRead());
    std::vector<Rec20> all(n);
    ASSERT_TRUE(s.Read(all.data(), 60000));
    ASSERT_TRUE(s.Read(all.data() + 60000, n - 60000));
    for (int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(SameRec(all[size_t(i)], MakeRec(i))) << i;

    ASSERT_TRUE(s.SetReadIndex(98300));  // anywhere, forward or back
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(98300)));
    ASSERT_TRUE(s.SetReadIndex(3));
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(3)));

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.ReadIndex(), 0);
    EXPECT_EQ(FileSize(s.Handle()), 0);
    ASSERT_TRUE(s.Write(MakeRec(42)));
    ASSERT_TRUE(s.ResetRead());
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(42)));
}

// A rewound store is empty but keeps its file, grown to the most sets it
// held, until Clear; what is written next reads back whole, also through
// views the reader or the writer kept from before, and in bulk across views.
TEST(MMapTempStream, RewindKeepsTheFileAndReadsBackWhatIsWrittenNext)
{
    struct TCase {
        const char* Name;
        int32_t Before, Read, After;  // sets written, read through a view, written after
    } cases[] = {
        {"within view 0, reader in it", 1000, 100, 500},
        {"more after fewer", 1000, 0, 10000},
        {"fewer after more, reader beyond view 0", 10000, 9000, 1000},
        {"bulk across views", 20000, 20000, 15000},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));  // 3276 sets per view
        for (int32_t i = 0; i < k.Before; ++i)
            ASSERT_TRUE(s.Write(MakeRec(i)));
        ASSERT_TRUE(s.ResetRead());
        for (int32_t left = k.Read; left > 0;) {
            const Rec20* p = nullptr;
            const int32_t n = s.ReadView(p, left);
            ASSERT_GT(n, 0);
            left -= n;
        }
        const int fd = s.Handle();
        const int64_t size = FileSize(fd);
        ASSERT_GT(size, 0);

        s.Rewind();
        EXPECT_EQ(s.Count(), 0);
        EXPECT_EQ(s.ReadIndex(), 0);
        EXPECT_EQ(s.SetsToRead(), 0);
        EXPECT_EQ(s.Handle(), fd);
        EXPECT_EQ(FileSize(fd), size);

        std::vector<Rec20> next(size_t(k.After));
        for (int32_t i = 0; i < k.After; ++i)
            next[size_t(i)] = MakeRec(i + 500000);
        ASSERT_TRUE(s.Write(next.data(), k.After));
        EXPECT_EQ(s.Count(), k.After);
        EXPECT_GE(FileSize(fd), size);
        ASSERT_TRUE(s.ResetRead());
        int32_t got = 0;
        const Rec20* p = nullptr;
        for (int32_t n; (n = s.ReadView(p, k.After)) > 0; got += n)
            for (int32_t i = 0; i < n; ++i)
                ASSERT_TRUE(SameRec(p[i], next[size_t(got + i)])) << got + i;
        EXPECT_EQ(got, k.After);

        s.Clear();  // gives the memory back
        EXPECT_EQ(s.FileSize(), 0);
        EXPECT_EQ(FileSize(s.Handle()), 0);
    }
}

// Views once mapped stay mapped: a second pass of the reader and a rewrite
// after Rewind need no new address space. Clear gives them back.
TEST(MMapTempStream, ViewsStayMappedUntilClear)
{
    constexpr int32_t n = 10 * 3276;  // ten views
    const int64_t keptBefore = TMMapTempStream::KeptViewCount();
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    std::vector<Rec20> recs(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        recs[size_t(i)] = MakeRec(i);
    ASSERT_TRUE(s.Write(recs.data(), n));
    EXPECT_EQ(TMMapTempStream::KeptViewCount(), keptBefore + 10);
    auto readAll = [&s] {
        int32_t got = 0;
        const Rec20* p = nullptr;
        if (!s.ResetRead())
            return -1;
        for (int32_t k; (k = s.ReadView(p, n)) > 0; got += k)
            for (int32_t i = 0; i < k; ++i)
                if (!SameRec(p[i], MakeRec(got + i)))
                    return -1;
        return got;
    };
    ASSERT_EQ(readAll(), n);
    const int64_t mapped = MappedBytes();
    int32_t again;
    bool rewritten;
    {
        NoMoreAddressSpace limit;
        again = readAll();
        s.Rewind();
        rewritten = s.Write(recs.data(), n);
    }
    EXPECT_EQ(again, n);
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(readAll(), n);
    s.Clear();
    EXPECT_LE(MappedBytes(), mapped - 10 * 65536);  // the writer's views, which the reader reads through
    // the process-wide count (which bounds the mappings) is given back
    EXPECT_EQ(TMMapTempStream::KeptViewCount(), keptBefore);
}

// The reader follows a writer on another thread through the views the
// writer maps meanwhile.
TEST(MMapTempStream, ReaderFollowsAWriterOnAnotherThread)
{
    constexpr int32_t n = 40 * 3276;
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    std::thread writer([&s] {
        for (int32_t i = 0; i < n; ++i)
            if (!s.Write(MakeRec(i)))
                return;
    });
    int32_t got = 0;
    bool same = true;
    while (got < n && same) {
        const Rec20* p = nullptr;
        const int32_t k = s.ReadView(p, n);
        for (int32_t i = 0; i < k; ++i)
            same = same && SameRec(p[i], MakeRec(got + i));
        got += std::max(k, 0);
        if (k < 0)
            break;
    }
    writer.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(got, n);
}

// Sets handed out in place: never across the end of a view, never beyond
// MaxSets or Count, the reader moved behind them.
TEST(MMapTempStream, ReadViewHandsOutTheSetsOfOneViewAtATime)
{
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));  // 3276 sets per view
    const Rec20* p = nullptr;
    EXPECT_EQ(s.ReadView(p, 10), 0);
    EXPECT_EQ(p, nullptr);
    for (int32_t i = 0; i < 7000; ++i)
        ASSERT_TRUE(s.Write(MakeRec(i)));
    ASSERT_TRUE(s.SetReadIndex(3000));
    EXPECT_EQ(s.ReadView(p, 0), 0);
    EXPECT_EQ(s.ReadIndex(), 3000);

    struct TStep {
        int32_t MaxSets, Got, First;
    } steps[] = {
        {100, 100, 3000},    // within the first view
        {1000, 176, 3100},   // up to its end
        {5000, 3276, 3276},  // the whole second view
        {5000, 448, 6552},   // up to Count
        {5000, 0, 7000},     // nothing left
    };
    for (const TStep& k : steps) {
        SCOPED_TRACE(k.First);
        ASSERT_EQ(s.ReadView(p, k.MaxSets), k.Got);
        for (int32_t i = 0; i < k.Got; ++i)
            ASSERT_TRUE(SameRec(p[i], MakeRec(k.First + i))) << i;
        EXPECT_EQ(s.ReadIndex(), k.First + k.Got);
    }
    // an ordinary read goes on behind them
    ASSERT_TRUE(s.Write(MakeRec(7000)));
    Rec20 r;
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(7000)));
}

TEST(MMapTempStream, Bounds)
{
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    Rec20 r{};
    EXPECT_FALSE(s.ResetRead());
    EXPECT_FALSE(s.Read(r));
    EXPECT_TRUE(s.Write(&r, 0));
    EXPECT_FALSE(s.Write(&r, -1));
    EXPECT_EQ(s.Count(), 0);

    for (int32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(s.Write(MakeRec(i)));
    EXPECT_FALSE(s.SetReadIndex(10));
    EXPECT_FALSE(s.SetReadIndex(-1));
    EXPECT_TRUE(s.SetReadIndex(9));
    EXPECT_TRUE(s.CheckReadIndex(6));
    EXPECT_EQ(s.ReadIndex(), 6);

    Rec20 five[5];
    std::memset(five, 0xAB, sizeof five);
    EXPECT_FALSE(s.Read(five, 5));  // 4 left
    EXPECT_EQ(s.ReadIndex(), 6);
    for (const Rec20& f : five)
        EXPECT_EQ(f.Index, int32_t(0xABABABAB));
    EXPECT_TRUE(s.Read(five, 4));
    EXPECT_TRUE(SameRec(five[3], MakeRec(9)));
    EXPECT_EQ(s.SetsToRead(), 0);
    EXPECT_FALSE(s.Read(r));
    EXPECT_FALSE(s.Read(five, -1));
}

namespace {

// Keys 10, 20, ..., 1000 at word 0 of sets 0..99.
class MMapTempStreamSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t i = 0; i < 100; ++i) {
            Rec20 r = MakeRec((i + 1) * 10);
            ASSERT_TRUE(s.Write(r));
        }
        ASSERT_TRUE(s.SetReadIndex(7));
    }
    TMMapTempStreamRec<Rec20> s{QStringLiteral("tst"), 4096};  // 409 sets per view
    Rec20 r{};
};

}  // namespace

TEST_F(MMapTempStreamSearch, FoundKeys)
{
    EXPECT_TRUE(s.FastFindIndex(500, 0, true, false, &r));
    EXPECT_EQ(r.Index, 500);
    EXPECT_EQ(s.ReadIndex(), 50);  // behind the set found

    EXPECT_TRUE(s.FastFindIndex(10, 0, true, true, &r));
    EXPECT_EQ(r.Index, 10);
    EXPECT_EQ(s.ReadIndex(), 50);  // restored

    EXPECT_TRUE(s.FastFindIndex(1000, 0, true, false, &r));
    EXPECT_EQ(s.ReadIndex(), 100);
    EXPECT_FALSE(s.Read(r));
}

TEST_F(MMapTempStreamSearch, MissingKeys)
{
    // probes 49, 74, 61, 55, 52, 50: the reader stays behind set 50
    EXPECT_TRUE(s.FastFindIndex(505, 0, false, false, &r));
    EXPECT_EQ(r.Index, 510);
    EXPECT_EQ(s.ReadIndex(), 51);

    ASSERT_TRUE(s.SetReadIndex(7));
    EXPECT_FALSE(s.FastFindIndex(505, 0, true, false, &r));
    EXPECT_EQ(s.ReadIndex(), 7);
    EXPECT_FALSE(s.FastFindIndex(5, 0, true, false, &r));
    EXPECT_FALSE(s.FastFindIndex(1005, 0, true, true, &r));
    EXPECT_EQ(s.ReadIndex(), 7);
    ASSERT_TRUE(s.Read(r));
    EXPECT_EQ(r.Index, 80);

    EXPECT_FALSE(s.FastFindIndex(500, 5, true, false, &r));  // no word 5 in 20 bytes
    TMMapTempStream empty(20, QStringLiteral("tst"));
    EXPECT_FALSE(empty.FastFindIndex(500, 0, false, false, &r));
}

TEST_F(MMapTempStreamSearch, TypedSearchWithACheckFunction)
{
    // X = Index / 2 at word 2
    EXPECT_TRUE(s.FastFindIndexEx(true, false, r, [this] { return r.X < 125.0f ? -1 : (r.X > 125.0f ? 1 : 0); }));
    EXPECT_EQ(r.Index, 250);
    EXPECT_EQ(s.ReadIndex(), 25);
    EXPECT_TRUE(s.FastFindIndexEx(true, true, r, [this] { return r.X < 400.0f ? -1 : (r.X > 400.0f ? 1 : 0); }));
    EXPECT_EQ(r.Index, 800);
    EXPECT_EQ(s.ReadIndex(), 25);
}

TEST(MMapTempStream, SecondStreamReadsTheFirstsSetsAfterItIsGone)
{
    auto src = std::make_unique<TMMapTempStreamRec<Rec20>>(QStringLiteral("src"));
    for (int32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(src->Write(MakeRec(i)));
    ASSERT_TRUE(src->SetReadIndex(123));

    TMMapTempStreamRec<Rec20> copy(QStringLiteral("cpy"), 4096);  // takes the source's granularity
    copy.AssignRead(*src);
    EXPECT_EQ(copy.Count(), 10000);
    EXPECT_EQ(copy.IncCount(), 3276);
    EXPECT_EQ(copy.ReadIndex(), 0);

    // the source goes on writing (its mapping grows) while the copy reads
    Rec20 r;
    for (int32_t i = 0; i < 10000; ++i) {
        ASSERT_TRUE(src->Write(MakeRec(10000 + i)));
        ASSERT_TRUE(copy.Read(r));
        ASSERT_TRUE(SameRec(r, MakeRec(i))) << i;
    }
    EXPECT_FALSE(copy.Read(r));  // the copy holds the sets the source had
    ASSERT_TRUE(src->Read(r));   // the source's reader is its own
    EXPECT_EQ(r.Index, 123);

    src.reset();
    std::vector<Rec20> all(10000);
    ASSERT_TRUE(copy.ResetRead());
    ASSERT_TRUE(copy.Read(all.data(), 10000));
    for (int32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(SameRec(all[size_t(i)], MakeRec(i))) << i;
    EXPECT_TRUE(copy.FastFindIndex(6543, 0, true, false, &r));
    EXPECT_EQ(copy.ReadIndex(), 6544);
}

TEST(MMapTempStream, ClearOfTheSourceLeavesACopyIntact)
{
    TMMapTempStreamRec<Rec20> src(QStringLiteral("src"));
    for (int32_t i = 0; i < 4000; ++i)
        ASSERT_TRUE(src.Write(MakeRec(i)));
    TMMapTempStreamRec<Rec20> copy(QStringLiteral("cpy"));
    copy.AssignRead(src);
    ASSERT_TRUE(copy.SetReadIndex(3275));  // maps the first view
    src.Clear();
    ASSERT_TRUE(src.Write(MakeRec(-1)));
    Rec20 r;
    ASSERT_TRUE(copy.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(3275)));
    ASSERT_TRUE(copy.Read(r));  // the second view, mapped after the Clear
    EXPECT_TRUE(SameRec(r, MakeRec(3276)));
}

TEST(MMapTempStream, WriteFailsWhenTheFileCannotGrow)
{
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    for (int32_t i = 0; i < 3276; ++i)
        ASSERT_TRUE(s.Write(MakeRec(i)));  // the first view is full
    std::vector<Rec20> more(10);
    for (int32_t i = 0; i < 10; ++i)
        more[size_t(i)] = MakeRec(3276 + i);
    bool one, many;
    {
        NoFileGrowth limit(65536);
        one = s.Write(more[0]);
        many = s.Write(more.data(), 10);
    }
    EXPECT_FALSE(one);
    EXPECT_FALSE(many);
    EXPECT_EQ(s.LastError(), EFBIG);
    EXPECT_EQ(s.Count(), 3276);

    // the sets before stay, and writing works again
    ASSERT_TRUE(s.Write(more.data(), 10));
    EXPECT_EQ(s.Count(), 3286);
    Rec20 r;
    ASSERT_TRUE(s.SetReadIndex(3275));
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(3275)));
    ASSERT_TRUE(s.Read(r));
    EXPECT_TRUE(SameRec(r, MakeRec(3276)));
}

// The readers are second streams: a stream's own reader reads through the
// views its writer keeps, a second stream maps views of its own.
TEST(MMapTempStream, WriteReadAndSetReadIndexFailWhenNoViewCanBeMapped)
{
    TMMapTempStreamRec<Rec20> s(QStringLiteral("tst"));
    std::vector<Rec20> recs(9000);
    for (int32_t i = 0; i < 9000; ++i)
        recs[size_t(i)] = MakeRec(i);
    ASSERT_TRUE(s.Write(recs.data(), 4000));  // the writer stands in the second view
    TMMapTempStreamRec<Rec20> r(QStringLiteral("cpy"));
    r.AssignRead(s);
    ASSERT_TRUE(r.SetReadIndex(100));  // the reader in the first
    std::vector<Rec20> got(4000);
    bool wrote, read, moved;
    {
        NoMoreAddressSpace limit;
        wrote = s.Write(recs.data() + 4000, 3000);  // 2552 fit, then the third view is needed
        read = r.Read(got.data(), 3200);            // across the end of the first view
        moved = r.SetReadIndex(3276);
    }
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(read);
    EXPECT_FALSE(moved);
    EXPECT_EQ(s.LastError(), ENOMEM);
    EXPECT_EQ(r.LastError(), ENOMEM);
    EXPECT_EQ(s.Count(), 4000);
    EXPECT_EQ(r.ReadIndex(), 100);

    ASSERT_TRUE(s.Write(recs.data() + 4000, 5000));
    EXPECT_EQ(s.Count(), 9000);
    ASSERT_TRUE(r.Read(got.data(), 3900));
    for (int32_t i = 0; i < 3900; ++i)
        ASSERT_TRUE(SameRec(got[size_t(i)], MakeRec(100 + i))) << i;

    // in place: -1 and the reader where it stood
    TMMapTempStreamRec<Rec20> all(QStringLiteral("cpy"));
    all.AssignRead(s);
    ASSERT_TRUE(all.SetReadIndex(3275));
    const Rec20* p = nullptr;
    int32_t last, next;
    {
        NoMoreAddressSpace limit;
        last = all.ReadView(p, 1000);  // the last set of the mapped view
        next = all.ReadView(p, 1000);  // the next view cannot be mapped
    }
    EXPECT_EQ(last, 1);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(all.ReadIndex(), 3276);
    ASSERT_EQ(all.ReadView(p, 1), 1);
    EXPECT_TRUE(SameRec(*p, MakeRec(3276)));
}

TEST(MMapTempStream, WithoutItsFileNothingIsStored)
{
    std::unique_ptr<TMMapTempStream> s;
    {
        NoMoreDescriptors limit;
        s = std::make_unique<TMMapTempStream>(16, QStringLiteral("tst"));
    }
    EXPECT_EQ(s->Handle(), -1);
    const char data[16] = "0123456789abcde";
    EXPECT_FALSE(s->Write(data, 1));
    EXPECT_EQ(s->Count(), 0);
    s->Clear();  // makes the file anew
    EXPECT_TRUE(s->Write(data, 1));
}
