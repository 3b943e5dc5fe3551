// Stepping through the 10,000 sets of a ".tradb" file in the transient-record
// diagram (read, scale to mV, accumulate the envelope and draw it into an
// off-screen image of 1920 x 1080), against reading and scaling the same sets
// without drawing. Reports sets per second and the ratio.
//
// Then the cost of one step to the next or previous index, of the index
// range and of a go-to-index in files of 1,000, 100,000 and 1,000,000 sets
// (small blobs; indices in an order unlike the rows', every other index
// shared by two sets), as multiples of the same on the smallest file: a
// step must not grow with the file.
//
// Every case runs one untimed pass first, so that it starts warm.
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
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
    auto pass = [&] {
        bool exists = false;
        auto f = OpenTRFile(FilePath(), exists);
        if (!f)
            return false;
        for (int32_t n = 1; n <= kSets; ++n)
            if (!f->SeekAndReadSingle(n, 0, kSamples, mv.data()))
                return false;
        benchmark::DoNotOptimize(mv.data());
        return true;
    };
    if (!pass()) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state)
        if (!pass()) {
            state.SkipWithError("read failed");
            return;
        }
    state.counters["load"] = benchutil::LoadAverage();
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
    auto pass = [&] {
        for (int32_t n = 1; n <= kSets; ++n) {
            d.SetSetNo(n);
            canvas.Begin(&img);
            TTargetInfo target(tdBitmap, &canvas, 96);
            target.SetOutRect(QRect(0, 0, kWidth, kHeight));
            d.Print(&target);
            canvas.End();
        }
        benchmark::DoNotOptimize(img.bits());
    };
    benchutil::RunWarm(state, pass);
    state.counters["sets/s"] = benchmark::Counter(double(kSets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StepAndDrawSets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- steps over the index in files of growing size

constexpr int kStepSamples = 16;
constexpr int kSteps = 2000;

// A file of ASets sets written by our own writer. The index of row i
// (0-based) is (i * 7919 mod ASets) / 2 + 1: far from the row order, and
// every value but the last shared by two sets.
QString StepFile(int32_t ASets)
{
    static QTemporaryDir dir;
    static std::map<int32_t, QString> made;
    if (const auto it = made.find(ASets); it != made.end())
        return it->second;
    const QString p = dir.filePath(QStringLiteral("step%1.tradb").arg(ASets));
    TTRDatabase db;
    if (!db.OpenWrite(p, true) || !db.CreateFile(10000000, false) || !db.SetRecording(true))
        return QString();
    db.ParTable().GetChanRecord(1)->TR2mV = 0.0152587890625;
    if (!db.WriteParams(1))
        return QString();
    const int32_t param = db.ParTable().GetChanID(1);
    constexpr int32_t kBatch = 5000;
    std::vector<TTRRecord> batch(kBatch);
    for (int32_t first = 0; first < ASets; first += kBatch) {
        const int32_t n = std::min(kBatch, ASets - first);
        for (int32_t i = 0; i < n; ++i) {
            TTRRecord& r = batch[size_t(i)];
            const int64_t row = first + i;
            r.Format = TWaveCompressType::bcNone;
            r.Time = row * 1000;
            r.TRIndex = int32_t(row * 7919 % ASets / 2 + 1);
            r.Channel = 1;
            r.ParamID = param;
            r.SampleRate = 10000000;
            r.SetSamples(kStepSamples);
            auto* s = reinterpret_cast<int16_t*>(r.Data.data());
            for (int32_t k = 0; k < kStepSamples; ++k)
                s[k] = int16_t((k * 37 + row) % 200 - 100);
        }
        if (!db.WriteExternalData(batch.data(), n))
            return QString();
    }
    db.SetRecording(false);
    db.CloseDB();
    made[ASets] = p;
    return p;
}

// kSteps steps of the file in one direction from where the last ended,
// turning round at either end, as the next-set button does; a step reads
// the header of the set it reaches.
void BM_StepByIndex(benchmark::State& state)
{
    const int32_t sets = int32_t(state.range(0));
    TTRFileAEDB f(StepFile(sets));
    if (!f.OpenFileRead() || f.SetsOnFile() != sets) {
        state.SkipWithError("no file");
        return;
    }
    int32_t at = f.GetFirstSet();
    bool forward = true;
    auto pass = [&] {
        for (int i = 0; i < kSteps; ++i) {
            int32_t next = 0;
            if (f.GoToNextSet(at, next, forward))
                at = next;
            else
                forward = !forward;
        }
    };
    benchutil::RunWarm(state, pass);
    benchmark::DoNotOptimize(at);
}
BENCHMARK(BM_StepByIndex)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The index range and a go-to-index, as the go-to dialog and the container
// run them, kSteps times.
void BM_GoToIndex(benchmark::State& state)
{
    const int32_t sets = int32_t(state.range(0));
    TTRFileAEDB f(StepFile(sets));
    if (!f.OpenFileRead() || f.SetsOnFile() != sets) {
        state.SkipWithError("no file");
        return;
    }
    uint32_t pick = 1;
    auto pass = [&] {
        for (int i = 0; i < kSteps; ++i) {
            int32_t lo = 0, hi = 0, set = 0;
            f.GetTRAIRange(lo, hi);
            pick = pick * 1664525u + 1013904223u;
            if (hi > lo && !f.FindTRIndexSet(lo + int32_t(pick % uint32_t(hi - lo)), set))
                return false;
        }
        return true;
    };
    if (!pass()) {
        state.SkipWithError("index not found");
        return;
    }
    for (auto _ : state)
        pass();
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_GoToIndex)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto load = [&reporter](const std::string& key) {
        const auto it = reporter.Load.find(key);
        return it == reporter.Load.end() ? -1.0 : it->second;
    };
    const double ref = reporter.Sec("BM_ReadSets");
    if (ref > 0) {
        std::printf("\n%d sets of %d samples, as multiples of reading and scaling them\n", kSets, kSamples);
        for (const auto& name : {std::string("BM_ReadSets"), std::string("BM_StepAndDrawSets")})
            if (const double s = reporter.Sec(name); s > 0)
                std::printf("%-24s %8.1f ms  %8.0f sets/s  %6.2f x  load %.1f\n", name.c_str(), s * 1e3, kSets / s,
                            s / ref, load(name));
    }
    for (const std::string what : {"BM_StepByIndex", "BM_GoToIndex"}) {
        const double small = reporter.Sec(what + "/1000");
        if (small <= 0)
            continue;
        std::printf("\n%s: one call, as a multiple of the same on 1,000 sets (goal at most 2)\n", what.c_str());
        for (const char* sets : {"1000", "100000", "1000000"})
            if (const double s = reporter.Sec(what + "/" + sets); s > 0)
                std::printf("%8s sets  %8.2f us  %6.2f x  load %.1f\n", sets, s / kSteps * 1e6, s / small,
                            load(what + "/" + sets));
    }
    benchmark::Shutdown();
    return 0;
}
