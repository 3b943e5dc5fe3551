// Stepping through the 10,000 sets of a ".tradb" file in the transient-record
// diagram (read, scale to mV, accumulate the envelope and draw it into an
// off-screen image of 1920 x 1080), against reading and scaling the same sets
// without drawing. Reports sets per second and the ratio.
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

#include "benchapp.h"
#include "base/ui/basctrl.h"
#include "benchutil.h"
#include "storage/ae_db.h"
#include "storage/traedb.h"
#include "storage/trgenopn.h"
#include "trview/trdiag.h"

namespace {

constexpr int32_t kSets = 10000;
constexpr int32_t kSamples = 2048;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using benchutil::App;

// The file: decaying bursts of 150 kHz at 10 MHz, uncompressed blobs.
const QString& FilePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("step.tradb"));
        TTRDatabase db;
        if (!db.OpenWrite(p, true) || !db.CreateFile(10000000, false) || !db.SetRecording(true))
            return QString();
        db.ParTable().GetChanRecord(1)->TR2mV = 0.0152587890625;
        if (!db.WriteParams(1))
            return QString();
        const int32_t param = db.ParTable().GetChanID(1);
        std::vector<TTRRecord> batch(500);
        for (int32_t first = 0; first < kSets; first += 500) {
            for (int32_t i = 0; i < 500; ++i) {
                TTRRecord& r = batch[size_t(i)];
                r.Format = TWaveCompressType::bcNone;
                r.Time = int64_t(first + i) * 100000;
                r.TRIndex = first + i + 1;
                r.Channel = 1;
                r.ParamID = param;
                r.SampleRate = 10000000;
                r.PreTriggerSamples = 256;
                r.SetSamples(kSamples);
                auto* s = reinterpret_cast<int16_t*>(r.Data.data());
                for (int32_t k = 0; k < kSamples; ++k)
                    s[k] = int16_t(k < 256 ? (k * 7 + first + i) % 9 - 4
                                           : 12000 * std::exp(-(k - 256) / 500.0) * std::sin(k * 0.0942 + i));
            }
            if (!db.WriteExternalData(batch.data(), 500))
                return QString();
        }
        db.SetRecording(false);
        db.CloseDB();
        return p;
    }();
    return path;
}

void BM_ReadSets(benchmark::State& state)
{
    std::vector<float> mv(kSamples);
    for (auto _ : state) {
        bool exists = false;
        auto f = OpenTRFile(FilePath(), exists);
        if (!f) {
            state.SkipWithError("no file");
            return;
        }
        for (int32_t n = 1; n <= kSets; ++n)
            if (!f->SeekAndReadSingle(n, 0, kSamples, mv.data())) {
                state.SkipWithError("read failed");
                return;
            }
        benchmark::DoNotOptimize(mv.data());
    }
    state.counters["sets/s"] = benchmark::Counter(double(kSets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadSets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAndDrawSets(benchmark::State& state)
{
    App();
    TTRDiagram d;
    d.resize(kWidth, kHeight);
    d.SetFileName(FilePath());
    if (d.GetSetsOnFile() != kSets) {
        state.SkipWithError("no file");
        return;
    }
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    TCanvas canvas;
    for (auto _ : state) {
        for (int32_t n = 1; n <= kSets; ++n) {
            d.SetSetNo(n);
            canvas.Begin(&img);
            TTargetInfo target(tdBitmap, &canvas, 96);
            target.SetOutRect(QRect(0, 0, kWidth, kHeight));
            d.Print(&target);
            canvas.End();
        }
        benchmark::DoNotOptimize(img.bits());
    }
    state.counters["sets/s"] = benchmark::Counter(double(kSets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StepAndDrawSets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ref = reporter.Sec("BM_ReadSets");
    if (ref > 0) {
        std::printf("\n%d sets of %d samples, as multiples of reading and scaling them\n", kSets, kSamples);
        for (const auto& [name, s] : reporter.Seconds)
            std::printf("%-24s %8.1f ms  %8.0f sets/s  %6.2f x\n", name.c_str(), s * 1e3, kSets / s, s / ref);
    }
    benchmark::Shutdown();
    return 0;
}
