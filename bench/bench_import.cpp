// The import run of tralux against what it cannot do without, in the same
// run: a text file of 50,000,000 samples against a plain strtof loop over
// the same file, and a FAMOS file of 10,000,000 samples against reading it
// with the FAMOS reader and FLAC-encoding its 16-bit steps (when libFLAC
// loads). Every case first runs once untimed, so that it measures its own
// heap, never the one the case before it left. The ratios and the machine's
// load (the one-minute average when each case ended) are printed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "benchutil.h"
#include "storage/libflac.h"
#include "storage/storage_ae.h"
#include "tralux/core/importjob.h"

namespace {

constexpr int64_t TextSamples = 50000000;
constexpr int64_t FamosSamples = 10000000;

class TQuietFeedback : public TImportFeedback {
public:
    void Status(const QString&) override {}
    void Error(const QString&) override {}
    void Warning(const QString&) override {}
    void Information(const QString&) override {}
    TOverwriteAnswer ConfirmOverwrite(const QString&, bool) override { return TOverwriteAnswer::oaYes; }
    void ShowResult(const QString&) override {}
};

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The one-minute load average of the machine.
double Load()
{
    double l[1] = {-1};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

std::map<std::string, double>& Loads()
{
    static std::map<std::string, double> loads;
    return loads;
}

// A damped burst: a signal of the kind the program imports.
float Sample(int64_t i)
{
    return float(80.0 * std::exp(-double(i % 100000) / 20000.0) * std::sin(double(i) * 0.05));
}

const QString& TextFile()
{
    static const QString path = [] {
        const QString p = Dir().filePath("wave.txt");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("1e-7\n" + QByteArray::number(qlonglong(TextSamples)) + "\n");
        QByteArray b;
        char line[32];
        for (int64_t i = 0; i < TextSamples; ++i) {
            const int n = std::snprintf(line, sizeof line, "%.7g\n", double(Sample(i)));
            b.append(line, n);
            if (b.size() > (8 << 20)) {
                f.write(b);
                b.clear();
            }
        }
        f.write(b);
        return p;
    }();
    return path;
}

const QString& FamosFile()
{
    static const QString path = [] {
        const QString p = Dir().filePath("wave.dsf");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray data(qsizetype(FamosSamples * 4), Qt::Uninitialized);
        for (int64_t i = 0; i < FamosSamples; ++i) {
            const float v = Sample(i);
            std::memcpy(data.data() + 4 * i, &v, 4);
        }
        const QByteArray buffer = "         1,";
        f.write("|CF,2,1,1;\r\n|CD,2,  30,  1E-7, 1, s, 0, 0, 0;\r\n|CS,1," +
                QByteArray::number(buffer.size() + data.size()) + "," + buffer);
        f.write(data);
        f.write(";\r\n");
        return p;
    }();
    return path;
}

// Runs the body once untimed, then the timed iterations; notes the load.
template <class F>
void Warm(benchmark::State& state, const char* name, F body)
{
    body(state);
    for (auto _ : state)
        body(state);
    Loads()[name] = Load();
    state.counters["load"] = Loads()[name];
}

// The reference of the text import: the file read in blocks of 1 MiB and
// every number converted with strtof into an array of the samples.
void TextStrtof(benchmark::State& state)
{
    FILE* f = std::fopen(TextFile().toLocal8Bit().constData(), "rb");
    if (!f) {
        state.SkipWithError("cannot open the text file");
        return;
    }
    std::vector<float> samples(static_cast<size_t>(TextSamples));
    std::vector<char> buf((1 << 20) + 64);
    size_t have = 0;
    int64_t count = 0;
    for (;;) {
        const size_t n = std::fread(buf.data() + have, 1, (1 << 20) - have, f);
        have += n;
        buf[have] = '\0';
        // Numbers up to the last line break; the rest waits for more.
        size_t end = have;
        if (n > 0)
            while (end > 0 && buf[end - 1] != '\n')
                --end;
        const char kept = buf[end];
        buf[end] = '\0';
        const char* p = buf.data();
        const char* stop = buf.data() + end;
        char* next = nullptr;
        while (p < stop) {
            const float v = std::strtof(p, &next);
            if (next == p)
                break;
            if (count >= 2 && count - 2 < TextSamples)
                samples[size_t(count - 2)] = v;
            ++count;
            p = next;
        }
        buf[end] = kept;
        std::memmove(buf.data(), buf.data() + end, have - end);
        have -= end;
        if (n == 0)
            break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(samples.data());
    if (count != TextSamples + 2)
        state.SkipWithError("strtof did not read every number");
}

void Import(benchmark::State& state, const QString& file)
{
    TQuietFeedback fb;
    TImportSettings s;
    s.RangeIndex = 2;
    TImportJob job(s, fb);
    const auto results = job.RunBatch({file});
    if (results.empty() || results[0].Outcome != TImportOutcome::ioCompleted)
        state.SkipWithError("import failed");
}

// The 16-bit steps of the FAMOS file, as the import makes them.
const std::vector<uint8_t>& FamosSteps()
{
    static const std::vector<uint8_t> steps = [] {
        std::vector<float> v(static_cast<size_t>(FamosSamples));
        for (int64_t i = 0; i < FamosSamples; ++i)
            v[size_t(i)] = Sample(i);
        std::vector<uint8_t> out(size_t(FamosSamples) * 2);
        ConvertSamplesInto(v.data(), int32_t(FamosSamples), 1, ImportStep(2), 0.1f, out.data());
        return out;
    }();
    return steps;
}

// The reference of the FAMOS import: reading the file with the reader and
// FLAC-encoding its steps.
void FamosReadEncode(benchmark::State& state)
{
    TDSFReader r;
    if (!r.ReadFile(FamosFile()) || r.Samples() != FamosSamples)
        state.SkipWithError("read failed");
    TTRCompressHandler flac;
    if (!flac.Setup(TWaveCompressType::bcFlac) ||
        !flac.CompressData(FamosSteps().data(), int64_t(FamosSteps().size())))
        state.SkipWithError("FLAC encoding failed");
    benchmark::DoNotOptimize(flac.ResultSize());
}

void BM_TextStrtof(benchmark::State& state) { Warm(state, "BM_TextStrtof", TextStrtof); }
void BM_TextImport(benchmark::State& state)
{
    Warm(state, "BM_TextImport", [](benchmark::State& s) { Import(s, TextFile()); });
}
void BM_FamosReadEncode(benchmark::State& state)
{
    if (!LoadLibFlac()) {
        state.SkipWithError("libFLAC is not installed");
        return;
    }
    FamosSteps();
    Warm(state, "BM_FamosReadEncode", FamosReadEncode);
}
void BM_FamosImport(benchmark::State& state)
{
    Warm(state, "BM_FamosImport", [](benchmark::State& s) { Import(s, FamosFile()); });
}
BENCHMARK(BM_TextStrtof)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TextImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FamosReadEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FamosImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void PrintRatio(const benchutil::TSecondsReporter& r, const char* what, const std::string& measured,
                const std::string& reference, const char* goal)
{
    const double m = r.Sec(measured), ref = r.Sec(reference);
    if (m <= 0 || ref <= 0)
        return;
    std::printf("%s: %.2f x (%.0f ms against %.0f ms; load %.1f and %.1f; goal %s)\n", what, m / ref, m * 1e3,
                ref * 1e3, Loads()[measured], Loads()[reference], goal);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "Text import of 50,000,000 samples over a strtof loop", "BM_TextImport", "BM_TextStrtof",
               "at most 2");
    PrintRatio(reporter, "FAMOS import of 10,000,000 samples over reading and FLAC-encoding", "BM_FamosImport",
               "BM_FamosReadEncode", "at most 2");
    benchmark::Shutdown();
    return 0;
}
