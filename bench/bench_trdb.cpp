// Writing and reading a ".tradb" of 100,000 synthetic AE sets of 2048
// samples with raw, zlib and FLAC blobs, against the `flac` command-line
// encoder (Debian package "flac") at -8 with block size 4096 on the same
// samples, all in the same run. The ratios printed at the end are the
// result; absolute times depend on the machine.
//
// TRDB_BENCH_SETS overrides the number of sets (for a quick look).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchutil.h"
#include "storage/ae_db.h"
#include "storage/traedb.h"

// Benchmarks for one shared set of synthetic samples that Sets() builds once, in a temporary
// directory that also holds the files made from them. WriteFile stores the samples in one database
// per format, and BM_Read reads those files back and compares a running hash with the one taken at
// generation, so the writes have to come first in the same process. The two command-line
// benchmarks feed the same samples to the external encoder through raw files. Sizes travel to main
// in the global totals and times through the reporter; main turns both into ratios.
extern char** environ;

namespace {

constexpr int32_t Samples = 2048;
constexpr int32_t Batch = 1000;
constexpr int32_t PerSetCliSets = 200;  // sets also encoded one file each by the CLI

int32_t SetCount()
{
    // Read once, so every loop and buffer size agrees on the count for the whole run. atoi gives 0
    // for text that is no number, and that, like a negative value, falls back to 100000.
    static const int32_t n = [] {
        const char* e = std::getenv("TRDB_BENCH_SETS");
        const int v = e ? std::atoi(e) : 0;
        return v > 0 ? v : 100000;
    }();
    return n;
}

// Deterministic xorshift64 with a Box-Muller step.
struct Rng {
    // Must not start at 0: the shifts and xors would then yield 0 for ever.
    uint64_t s;
    uint64_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // The shift keeps the top 53 bits and the divisor is 2^53. The added 0.5 keeps the result
    // above 0 (a draw of 0 gives 0.5 / 2^53), so the logarithm in Gauss() stays finite.
    double Uniform() { return (double(Next() >> 11) + 0.5) / 9007199254740992.0; }
    double Gauss() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(2.0 * M_PI * Uniform()); }
};

// One hit: noise before the trigger, then a rising and decaying burst of two
// frequencies with its own amplitude, plus noise; clipped to 16 bits.
void MakeHit(Rng& rng, int16_t* out)
{
    const double rate = 10e6;
    // Between 256 and 767, so at least 2048 - 767 = 1281 samples belong to the burst.
    const int trigger = 256 + int(rng.Next() % 512);
    // At most 15500; with the second sine at half weight the burst stays within 1.5 x 15500 =
    // 23250, inside the 16-bit range before noise.
    const double amp = 500.0 + 15000.0 * rng.Uniform();
    const double f1 = 100e3 + 100e3 * rng.Uniform(), f2 = 250e3 + 150e3 * rng.Uniform();
    const double tr = 3e-6 + 5e-6 * rng.Uniform(), td = 40e-6 + 80e-6 * rng.Uniform();
    for (int i = 0; i < Samples; ++i) {
        double v = 3.0 * rng.Gauss();
        if (i >= trigger) {
            const double t = (i - trigger) / rate;
            // The rise factor is 0 at t = 0, so the burst sets in without a jump.
            v += amp * (1 - std::exp(-t / tr)) * std::exp(-t / td) *
                 (std::sin(2 * M_PI * f1 * t) + 0.5 * std::sin(2 * M_PI * f2 * t));
        }
        // Clamped before rounding, so that the cast to 16 bits cannot go out of range.
        out[i] = int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
}

struct Data {
    QTemporaryDir Dir;
    std::vector<int16_t> All;  // every set, one after the other
    uint64_t Checksum = 0;
};

// Takes the hash so far and returns it continued: hashing set by set in order gives the same value
// as one pass over all samples. The cast to uint16_t keeps a negative sample from spreading its
// sign into the upper bits.
uint64_t Mix(uint64_t h, const int16_t* s, int n)
{
    for (int i = 0; i < n; ++i)
        h = (h ^ uint16_t(s[i])) * 1099511628211ull;
    return h;
}

Data& Sets()
{
    static Data d = [] {
        Data x;
        x.All.resize(size_t(SetCount()) * Samples);
        // A fixed seed: for a given number of sets, runs of the same program work on the same
        // samples.
        Rng rng{0x2545F4914F6CDD1Dull};
        for (int32_t n = 0; n < SetCount(); ++n)
            MakeHit(rng, x.All.data() + size_t(n) * Samples);
        // BM_Read has to start from this same initial value, or its hash would never match.
        x.Checksum = Mix(14695981039346656037ull, x.All.data(), int(x.All.size()));
        return x;
    }();
    return d;
}

const char* FormatName(int f)
{
    return f == 0 ? "raw" : f == 1 ? "zlib" : "flac";
}

QString PathOf(int f)
{
    return Sets().Dir.filePath(QStringLiteral("bench_%1.tradb").arg(QString::fromLatin1(FormatName(f))));
}

std::map<std::string, double> gBlobBytes;   // format -> blob bytes
// 0 means that the benchmark did not finish; main then leaves out the lines that need the figure.
// The per-set totals cover only the first PerSetCliSets sets at most.
double gCliBytes = 0, gCliPerSetBytes = 0, gCliPerSetRectBytes = 0, gOurPerSetBytes = 0;

bool WriteFile(int f, double& blobBytes)
{
    Data& d = Sets();
    TTRDatabase db;
    if (!db.OpenWrite(PathOf(f), true))
        return false;
    db.OptimizePageSize(Samples);
    if (!db.CreateFile(10000000, false) || !db.SetRecording(true))
        return false;
    db.SetTRCompress(f != 0);
    if (f != 0 && !db.TRCompressor().Setup(f == 1 ? TWaveCompressType::bcZLib : TWaveCompressType::bcFlac))
        return false;
    db.ParTable().GetChanRecord(1)->TR2mV = 0.0152587890625;
    if (!db.WriteParams(1))
        return false;
    const int32_t param = db.ParTable().GetChanID(1);
    std::vector<TTRRecord> batch(Batch);
    blobBytes = 0;
    // The last batch may be short: 2500 sets go out as 1000, 1000 and 500.
    for (int32_t first = 0; first < SetCount(); first += Batch) {
        const int32_t count = std::min(Batch, SetCount() - first);
        for (int32_t i = 0; i < count; ++i) {
            TTRRecord& r = batch[size_t(i)];
            // The records are reused from batch to batch, so format, length and samples are all
            // set again and nothing the previous write left in them carries over.
            r.Format = TWaveCompressType::bcNone;
            r.Time = int64_t(first + i) * 100000;
            r.TRIndex = first + i + 1;
            r.Channel = 1;
            r.ParamID = param;
            r.SampleRate = 10000000;
            r.PreTriggerSamples = 256;
            // Comes before the copy, which needs room for 2048 x 2 = 4096 bytes in Data.
            r.SetSamples(Samples);
            std::memcpy(r.Data.data(), d.All.data() + size_t(first + i) * Samples, Samples * 2);
        }
        if (!db.WriteExternalData(batch.data(), count))
            return false;
        // Summed after the write, so that it counts the data as WriteExternalData leaves it in the
        // records.
        for (int32_t i = 0; i < count; ++i)
            blobBytes += double(batch[size_t(i)].Data.size());
    }
    // The result is kept until after CloseDB, so the database is closed even when ending the
    // recording fails.
    const bool ok = db.SetRecording(false);
    db.CloseDB();
    return ok;
}

void BM_Write(benchmark::State& state)
{
    const int f = int(state.range(0));
    // Makes sure the samples exist before the timed loop, which covers creating, filling and
    // closing the file.
    Sets();
    double bytes = 0;
    for (auto _ : state) {
        if (!WriteFile(f, bytes)) {
            state.SkipWithError("write failed");
            return;
        }
    }
    // Reached only after a successful write; a format that failed has no entry, and main prints
    // its size as 0.
    gBlobBytes[FormatName(f)] = bytes;
    state.SetItemsProcessed(state.iterations() * SetCount());
    state.counters["blob/raw"] = bytes / (double(SetCount()) * Samples * 2);
}

void BM_Read(benchmark::State& state)
{
    const int f = int(state.range(0));
    std::vector<int16_t> buf(Samples);
    for (auto _ : state) {
        TTRFileAEDB file(PathOf(f));
        if (!file.OpenFileRead() || file.SetsOnFile() != SetCount()) {
            state.SkipWithError("cannot open (run the writes first)");
            return;
        }
        uint64_t h = 14695981039346656037ull;
        // Set numbers start at 1. The hashing is timed too, at the same cost for each format.
        for (int32_t n = 1; n <= SetCount(); ++n) {
            if (!file.SeekAndRead(n, 0, Samples, buf.data())) {
                state.SkipWithError("read failed");
                return;
            }
            h = Mix(h, buf.data(), Samples);
        }
        if (h != Sets().Checksum) {
            state.SkipWithError("samples differ");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * SetCount());
}

// Runs the encoder with fixed arguments (no shell); the exit status.
int RunFlac(const std::string& in, const std::string& out, bool rectangle = false)
{
    // Raw input has no header, so the sample layout is spelled out. The 44100 is not the 10 MHz
    // that MakeHit assumes.
    std::vector<std::string> args = {"flac",          "-s",           "-f",          "--force-raw-format",
                                     "--endian=little", "--sign=signed", "--channels=1", "--bps=16",
                                     "--sample-rate=44100", "-8",     "-b",          "4096",
                                     "--no-padding",  "--no-seektable", "-o",       out,
                                     in};
    if (rectangle)
        args.insert(args.begin() + 12, {"-A", "rectangle"});
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change from here until the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "flac", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // An encoder ended by a signal has no exit status and counts as -1, so callers need only test
    // for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteRaw(const std::string& path, const int16_t* s, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(s, 2, n, f) == n;  // little-endian machine
    // fclose stands first so that the file is closed after a short write too; it also reports data
    // that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

// All sets as one stream: the same samples, the encoder's own framing.
void BM_FlacCli(benchmark::State& state)
{
    Data& d = Sets();
    const std::string in = d.Dir.filePath(QStringLiteral("all.raw")).toStdString();
    const std::string out = d.Dir.filePath(QStringLiteral("all.flac")).toStdString();
    // Written outside the loop: the timed part is the encoder process alone, its start and file
    // access included.
    if (!WriteRaw(in, d.All.data(), d.All.size())) {
        state.SkipWithError("cannot write raw samples");
        return;
    }
    for (auto _ : state) {
        if (RunFlac(in, out) != 0) {
            state.SkipWithError("flac not found or failed (apt-get install flac)");
            return;
        }
    }
    gCliBytes = double(QFileInfo(QString::fromStdString(out)).size());
    state.SetItemsProcessed(state.iterations() * SetCount());
}

// The first sets one stream each, as our blobs are, for a like-for-like size.
void BM_FlacCliPerSet(benchmark::State& state)
{
    Data& d = Sets();
    const int32_t n = std::min(PerSetCliSets, SetCount());
    const std::string in = d.Dir.filePath(QStringLiteral("one.raw")).toStdString();
    const std::string out = d.Dir.filePath(QStringLiteral("one.flac")).toStdString();
    TTRCompressHandler h;
    if (!h.Setup(TWaveCompressType::bcFlac)) {
        state.SkipWithError("libFLAC not available");
        return;
    }
    double cli = 0, cliRect = 0, ours = 0;
    for (auto _ : state) {
        // Reset on each pass, so the totals are those of one pass however many iterations run.
        cli = cliRect = ours = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int16_t* s = d.All.data() + size_t(i) * Samples;
            if (!WriteRaw(in, s, Samples) || RunFlac(in, out) != 0) {
                state.SkipWithError("flac not found or failed");
                return;
            }
            // The size is taken before the next run, which overwrites the same output file.
            cli += double(QFileInfo(QString::fromStdString(out)).size());
            if (RunFlac(in, out, true) != 0) {
                state.SkipWithError("flac failed");
                return;
            }
            cliRect += double(QFileInfo(QString::fromStdString(out)).size());
            if (!h.CompressData(s, Samples * 2)) {
                state.SkipWithError("encode failed");
                return;
            }
            ours += double(h.ResultSize());
        }
    }
    gCliPerSetBytes = cli;
    gCliPerSetRectBytes = cliRect;
    gOurPerSetBytes = ours;
    state.SetItemsProcessed(state.iterations() * n);
}

// The writes are registered ahead of the reads that need their files. Wall-clock time is used
// because the encoder works in a child process, whose processor time would not show up in this
// one's.
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlacCli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlacCliPerSet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Sets();  // generated before any timing
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double n = SetCount();
    const double raw = n * Samples * 2;
    std::printf("\n%d sets of %d samples (%.1f MB raw)\n", SetCount(), Samples, raw / 1e6);
    std::printf("%-6s %12s %8s %12s %8s %10s\n", "format", "write sets/s", "x raw", "read sets/s", "x raw", "blob/raw");
    const double wRaw = reporter.Sec("BM_Write/0"), rRaw = reporter.Sec("BM_Read/0");
    for (int f = 0; f < 3; ++f) {
        const std::string a = std::to_string(f);
        const double w = reporter.Sec("BM_Write/" + a);
        const double r = reporter.Sec("BM_Read/" + a);
        // The "x raw" columns are speeds relative to the raw format: 2 s for raw and 8 s for zlib
        // give 0.25. A case without a time, such as one filtered out, prints 0.
        std::printf("%-6s %12.0f %8.2f %12.0f %8.2f %10.4f\n", FormatName(f), w > 0 ? n / w : 0, w > 0 ? wRaw / w : 0,
                    r > 0 ? n / r : 0, r > 0 ? rRaw / r : 0, gBlobBytes[FormatName(f)] / raw);
    }
    const double cli = reporter.Sec("BM_FlacCli");
    const double ours = reporter.Sec("BM_Write/2");
    if (cli > 0 && gCliBytes > 0) {
        std::printf("\nflac -8 -b 4096, all sets as one stream: %.4f of raw\n", gCliBytes / raw);
        // Below 1 means that our blobs are smaller: 0.95 is 5 % less than the single stream.
        std::printf("our FLAC blobs / flac CLI size:          %.4f\n", gBlobBytes["flac"] / gCliBytes);
        std::printf("our FLAC write time / flac CLI time:     %.2f\n", ours / cli);
    }
    if (gCliPerSetBytes > 0 && gCliPerSetRectBytes > 0) {
        std::printf("first %d sets one stream each, ours / CLI size: %.4f\n", std::min(PerSetCliSets, SetCount()),
                    gOurPerSetBytes / gCliPerSetBytes);
        std::printf("the same against the CLI with -A rectangle:    %.4f\n", gOurPerSetBytes / gCliPerSetRectBytes);
    }
    benchmark::Shutdown();
    return 0;
}
