// The memory-mapped temporary store: append 1,000,000 cloud records (16
// bytes) and read them back, one record at a time and in blocks of 4096,
// against writing and reading the same bytes through a plain temporary file
// (buffered stdio for single records, write/read for blocks) in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "base/fileclas.h"
#include "benchutil.h"
#include "diagram/storetmp.h"

namespace {

// All four benchmarks write the same array of these records, go back to the start and add up what
// they read. Creating the store or file is part of each timed pass, while the array and the block
// buffers are made before the loop. main pairs each store time with its file counterpart by
// benchmark name.
struct Rec16 {
    int32_t Index;
    int32_t DSetNo;
    float X, Y;
};
// The file cases write the struct's raw bytes, so padding would change the amount of data
// measured.
static_assert(sizeof(Rec16) == 16);

constexpr int32_t kRecords = 1000000;
// Does not divide kRecords: a pass has 244 full blocks and a last one of 576 records, which the
// block loops have to cut to size.
constexpr int32_t kBlock = 4096;

// Built on the first call and then shared; the benchmarks call it before their loops, so filling
// it is not timed. The last record is {1000000, 0, 249999.75, 528}.
const std::vector<Rec16>& Records()
{
    static const std::vector<Rec16> r = [] {
        std::vector<Rec16> v(kRecords);
        for (int32_t i = 0; i < kRecords; ++i)
            v[size_t(i)] = Rec16{i + 1, 0, float(i) * 0.25f, float(i % 977)};
        return v;
    }();
    return r;
}

// Uses fields from both ends of the record, so the data read back is really needed. Y holds whole
// numbers from 0 to 976, so the cast loses nothing; the last record gives 1000528. The total
// passes 32 bits, hence int64_t.
int64_t Sum(const Rec16& r)
{
    return r.Index + int64_t(r.Y);
}

void BM_StoreRecords(benchmark::State& state)
{
    const auto& recs = Records();
    for (auto _ : state) {
        TMMapTempStreamRec<Rec16> s(QStringLiteral("bch"));
        for (const Rec16& r : recs)
            if (!s.Write(r))
                state.SkipWithError("write failed");
        // Turns from appending to reading, starting again at the first record.
        s.ResetRead();
        int64_t sum = 0;
        Rec16 r;
        while (s.Read(r))
            sum += Sum(r);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FileRecords(benchmark::State& state)
{
    const auto& recs = Records();
    for (auto _ : state) {
        QString name;
        FILE* f = ::fdopen(CreateTempFileHandle(QString(), QStringLiteral("bch"), name), "w+b");
        // A failed CreateTempFileHandle ends here too, as fdopen returns null for a negative
        // descriptor. SkipWithError does not leave the loop by itself, so the break is needed.
        if (!f) {
            state.SkipWithError("no file");
            break;
        }
        for (const Rec16& r : recs)
            if (std::fwrite(&r, sizeof r, 1, f) != 1)
                state.SkipWithError("write failed");
        // A stdio stream opened for update needs a flush or a reposition between writing and
        // reading.
        std::fflush(f);
        std::rewind(f);
        int64_t sum = 0;
        Rec16 r;
        while (std::fread(&r, sizeof r, 1, f) == 1)
            sum += Sum(r);
        benchmark::DoNotOptimize(sum);
        // Closes the descriptor under the stream as well, so there is no separate close.
        std::fclose(f);
    }
}

void BM_StoreBlocks(benchmark::State& state)
{
    const auto& recs = Records();
    std::vector<Rec16> buf(kBlock);
    for (auto _ : state) {
        // The untyped store is told the record size once; Write and Read then count in records,
        // not bytes.
        TMMapTempStream s(int32_t(sizeof(Rec16)), QStringLiteral("bch"));
        for (int32_t i = 0; i < kRecords; i += kBlock)
            if (!s.Write(&recs[size_t(i)], std::min(kBlock, kRecords - i)))
                state.SkipWithError("write failed");
        s.ResetRead();
        int64_t sum = 0;
        // n is worked out afresh from what is left to read: 4096 for 244 rounds, then 576, then 0,
        // which ends the loop.
        for (int32_t n; (n = std::min(kBlock, s.SetsToRead())) > 0;) {
            s.Read(buf.data(), n);
            for (int32_t k = 0; k < n; ++k)
                sum += Sum(buf[size_t(k)]);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FileBlocks(benchmark::State& state)
{
    const auto& recs = Records();
    std::vector<Rec16> buf(kBlock);
    for (auto _ : state) {
        QString name;
        const int fd = CreateTempFileHandle(QString(), QStringLiteral("bch"), name);
        if (fd < 0) {
            state.SkipWithError("no file");
            break;
        }
        for (int32_t i = 0; i < kRecords; i += kBlock) {
            const size_t bytes = size_t(std::min(kBlock, kRecords - i)) * sizeof(Rec16);
            // A short write counts as a failure too. Full blocks are 65,536 bytes and the last is
            // 9,216 (576 x 16).
            if (::write(fd, &recs[size_t(i)], bytes) != ssize_t(bytes))
                state.SkipWithError("write failed");
        }
        ::lseek(fd, 0, SEEK_SET);
        int64_t sum = 0;
        // Asks for a full buffer each time and takes the record count from the bytes received, so
        // the last 9,216 bytes give 576 records; 0 at the end of the file stops the loop.
        for (ssize_t got; (got = ::read(fd, buf.data(), buf.size() * sizeof(Rec16))) > 0;)
            for (size_t k = 0; k < size_t(got) / sizeof(Rec16); ++k)
                sum += Sum(buf[k]);
        benchmark::DoNotOptimize(sum);
        ::close(fd);
    }
}

}  // namespace

BENCHMARK(BM_StoreRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileBlocks)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d records of %zu bytes, appended and read back\n", kRecords, sizeof(Rec16));
    // These strings must match the registered function names, since the times are looked up by
    // them.
    const std::pair<const char*, const char*> pairs[] = {{"BM_StoreRecords", "BM_FileRecords"},
                                                         {"BM_StoreBlocks", "BM_FileBlocks"}};
    for (const auto& [store, file] : pairs) {
        const double s = reporter.Sec(store), f = reporter.Sec(file);
        // Both times must be above zero before they are divided. The quotient compares times, so
        // below 1 means the store was faster: 20 ms against 40 ms prints 0.50.
        if (s > 0 && f > 0)
            std::printf("%-16s %8.1f ms   %-15s %8.1f ms   store/file %5.2f\n", store, s * 1e3, file, f * 1e3, s / f);
    }
    benchmark::Shutdown();
    return 0;
}
