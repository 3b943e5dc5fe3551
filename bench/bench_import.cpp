// The import run of tralux on a text file of 1,000,000 samples and a FAMOS
// file of 10,000,000 samples (reading, conversion, the database with FLAC
// blobs when libFLAC loads), against reading the same files with the
// readers alone in the same run. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "benchutil.h"
#include "tralux/core/importjob.h"

namespace {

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
        const int n = 1000000;
        QByteArray b = "1e-7\n" + QByteArray::number(n) + "\n";
        for (int i = 0; i < n; ++i)
            b += QByteArray::number(double(Sample(i)), 'g', 7) + '\n';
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
        const int64_t n = 10000000;
        QByteArray data(qsizetype(n * 4), Qt::Uninitialized);
        for (int64_t i = 0; i < n; ++i) {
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

void ReadOnly(benchmark::State& state, const QString& file, int filter)
{
    for (auto _ : state) {
        std::unique_ptr<TAnyReader> r = MakeImportReader(filter);
        if (!r->ReadFile(file))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r->Data().data());
    }
}

void Import(benchmark::State& state, const QString& file, int filter)
{
    TQuietFeedback fb;
    TImportSettings s;
    s.RangeIndex = 2;
    for (auto _ : state) {
        TImportJob job(s, fb);
        const auto results = job.RunBatch({file}, filter);
        if (results.empty() || results[0].Outcome != TImportOutcome::ioCompleted)
            state.SkipWithError("import failed");
    }
}

void BM_ReadText(benchmark::State& state) { ReadOnly(state, TextFile(), 1); }
void BM_ImportText(benchmark::State& state) { Import(state, TextFile(), 1); }
void BM_ReadFamos(benchmark::State& state) { ReadOnly(state, FamosFile(), 2); }
void BM_ImportFamos(benchmark::State& state) { Import(state, FamosFile(), 2); }
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadFamos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportFamos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double text = reporter.Sec("BM_ReadText"), famos = reporter.Sec("BM_ReadFamos");
    if (text > 0)
        std::printf("\nImport of the text file as a multiple of reading it: %.2f x\n",
                    reporter.Sec("BM_ImportText") / text);
    if (famos > 0)
        std::printf("Import of the FAMOS file as a multiple of reading it: %.2f x\n",
                    reporter.Sec("BM_ImportFamos") / famos);
    benchmark::Shutdown();
    return 0;
}
