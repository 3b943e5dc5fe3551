// Reading a newer-layout ".tra" file of 100,000 sets, every set in mV,
// against reading the same bytes with a plain read loop in this process, in
// the same run. The file is written once and stays in the page cache, so
// the figures compare the cost of the reader, not the disk. Each case runs
// one untimed pass first. The ratios printed at the end are the result (on
// a shared machine the median of the alternating rounds, with the load);
// absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchutil.h"
#include "storage/trgenopn.h"
#include "storage/trzelk4.h"

namespace {

constexpr int32_t Sets = 100000;
constexpr int32_t Samples = 1024;

struct BenchFile {
    QTemporaryDir dir;
    QString path;
    int64_t size = 0;
};

// Written once with the layout's own header encoders and plain writes.
BenchFile& File()
{
    static BenchFile file = [] {
        BenchFile f;
        f.path = f.dir.filePath(QStringLiteral("bench.tra"));
        TTRFileZelk4 z(f.path);
        z.InitFileHeader();
        TTRFileHeaderV2& h = *z.FileHeader();
        h.SetsOnFile = Sets;
        h.SamplesPerSet = Samples;
        h.BytesPerSet = 2 * Samples;
        std::vector<uint8_t> buf(size_t(h.HeaderSize) + h.ParameterSize, 0);
        h.Encode(buf.data());
        const int fd = ::open(f.path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto flush = [&] {
            if (::write(fd, buf.data(), buf.size()) != ssize_t(buf.size()))
                std::abort();
            f.size += int64_t(buf.size());
            buf.clear();
        };
        flush();
        TTRSetHeaderV2 sh;
        sh.Gain = 20.0f;
        uint32_t noise = 12345;
        for (int32_t n = 1; n <= Sets; ++n) {
            sh.TRIndex = n;
            sh.Channel = uint16_t(1 + n % 4);
            sh.AbsTime = int64_t(n) * 10000;
            sh.PreTriggerSamples = 256;
            const size_t at = buf.size();
            buf.resize(at + Zelk4SetHeaderSize + 2 * Samples);
            sh.Encode(buf.data() + at);
            for (int32_t k = 0; k < Samples; ++k) {
                noise = noise * 1664525u + 1013904223u;
                const int16_t s = int16_t(noise >> 16);
                buf[at + Zelk4SetHeaderSize + 2 * k] = uint8_t(s);
                buf[at + Zelk4SetHeaderSize + 2 * k + 1] = uint8_t(uint16_t(s) >> 8);
            }
            if (buf.size() >= (1 << 20))
                flush();
        }
        flush();
        ::close(fd);
        return f;
    }();
    return file;
}

// One pass of the reader over every set, in mV; false when a read fails.
bool ReadAllSets(const BenchFile& f, std::vector<float>& mv, double& sum)
{
    bool exists = false;
    auto tr = OpenTRFile(f.path, exists);
    if (!tr || tr->SetsOnFile() != Sets)
        return false;
    for (int32_t n = 1; n <= Sets; ++n) {
        if (!tr->SeekAndReadSingle(n, 0, Samples, mv.data()))
            return false;
        sum += mv[size_t(n % Samples)];
    }
    return true;
}

// One pass of plain 1 MiB reads over the file's bytes; false when it does
// not read them all.
bool PlainRead(const BenchFile& f, std::vector<char>& buf)
{
    const int fd = ::open(f.path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int64_t total = 0;
    ssize_t got;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0)
        total += got;
    ::close(fd);
    return total == f.size;
}

void BM_ReadAllSetsInMV(benchmark::State& state)
{
    BenchFile& f = File();
    std::vector<float> mv(Samples);
    double sum = 0;
    if (!ReadAllSets(f, mv, sum)) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        if (!ReadAllSets(f, mv, sum)) {
            state.SkipWithError("read failed");
            return;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["load"] = benchutil::LoadAverage();
    state.SetItemsProcessed(state.iterations() * Sets);
    state.SetBytesProcessed(state.iterations() * f.size);
}

void BM_PlainReadLoop(benchmark::State& state)
{
    BenchFile& f = File();
    std::vector<char> buf(1 << 20);
    if (!PlainRead(f, buf)) {
        state.SkipWithError("short read");
        return;
    }
    for (auto _ : state) {
        if (!PlainRead(f, buf)) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.counters["load"] = benchutil::LoadAverage();
    state.SetItemsProcessed(state.iterations() * Sets);
    state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK(BM_ReadAllSetsInMV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    File();  // written before any timing
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.Sec("BM_PlainReadLoop");
    if (plain > 0) {
        std::printf("\nFile: %d sets of %d samples, %.1f MB\n", Sets, Samples, double(File().size) / 1e6);
        for (const auto& [name, s] : reporter.Seconds)
            std::printf("%-22s %8.1f ms per pass  %6.2f x plain read  %10.0f sets/s  %8.1f MB/s  load %.1f\n",
                        name.c_str(), s * 1e3, s / plain, Sets / s, double(File().size) / 1e6 / s,
                        reporter.Load.count(name) ? reporter.Load.at(name) : -1.0);
    }
    // On a machine shared with other work the runs above may meet different
    // loads: alternating rounds of the reader and the plain read loop, after
    // a warm-up, give the ratio as the median of the rounds.
    {
        using clock = std::chrono::steady_clock;
        const BenchFile& f = File();
        std::vector<float> mv(Samples);
        std::vector<char> buf(1 << 20);
        double sum = 0;
        std::vector<double> ratios;
        for (int round = 0; round <= 9; ++round) {
            const auto t0 = clock::now();
            const bool read = ReadAllSets(f, mv, sum);
            const auto t1 = clock::now();
            const bool plainRead = PlainRead(f, buf);
            const auto t2 = clock::now();
            if (!read || !plainRead) {
                std::printf("alternating rounds failed\n");
                break;
            }
            if (round > 0)  // round 0 warms up
                ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                                 std::chrono::duration<double>(t2 - t1).count());
        }
        benchmark::DoNotOptimize(sum);
        if (!ratios.empty()) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("Alternating rounds, reader / plain read: median %.2f (min %.2f, max %.2f, %zu rounds, load %.1f)\n",
                        ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size(),
                        benchutil::LoadAverage());
        }
    }
    benchmark::Shutdown();
    return 0;
}
