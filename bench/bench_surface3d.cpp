// The memory of the wavelet 3-D view's surface, against the limit the
// program states (TWaveletHandler::RefuseAboveMB, the limit of a transform):
//   - BM_Surface3D/262144: the field of one set of 262144 samples and 103
//     frequencies (27,000,832 points), which the view refuses before it
//     builds anything;
//   - BM_Surface3D/60000: 60000 samples and 100 frequencies (6 M points),
//     built and drawn;
//   - BM_Surface3D/190000: 19 M points, the largest field near the limit
//     that the view builds, built and drawn.
// Each case reports the peak resident memory the 3-D view added to what the
// transform had left ("added_MB", the peak reset before the view is made),
// the view's own estimate of the build ("estimate_MB") and the limit
// ("limit_MB"), and whether the surface was refused; the end prints each
// peak as a share of the limit and of the estimate. Needs an X server with
// OpenGL (xvfb-run); every case runs in a page of its own, once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "base/ui/fmdialog.h"
#include "base/ui/prompt.h"
#include "benchapp.h"
#include "benchutil.h"
#include "scripted_prompt.h"
#include "storage/trfixtures.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct TResult {
    double Points, AddedMB, EstimateMB;
    bool Refused;
};
std::map<uint32_t, TResult>& Results()
{
    static std::map<uint32_t, TResult> r;
    return r;
}

void BM_Surface3D(benchmark::State& state)
{
    benchutil::App();
    const uint32_t samples = uint32_t(state.range(0));
    QTemporaryDir dir;
    trfix::Zelk4Spec spec;
    spec.SamplesPerSet = samples;
    spec.BytesPerSet = int32_t(2 * samples);
    trfix::Zelk4Set set;
    set.PreTriggerSamples = 0;
    set.Samples = trfix::Burst(int(samples), 7);
    spec.Sets.push_back(set);
    const QString file = dir.filePath(QStringLiteral("bench.tra"));
    trfix::WriteBytes(file, trfix::MakeZelk4(spec).Bytes);
    TScriptedPrompt prompt(mrYes);  // the transform's memory question: Yes
    const TDialogRunner old = SetDialogRunner([](TScaledDialogForm&) { return int(mrOk); });
    for (auto _ : state) {
        TWvltChildPage page(nullptr, nullptr);
        page.resize(1000, 760);
        TTransformSetupRecord s;
        s.Range = samples;
        s.Offset = 0;
        if (samples == 262144) {
            s.WTFreqResHz = 10000;
            s.MaxFreqHz = 1030000;  // 103 frequencies
        }
        page.SetSetup(s);
        page.SetFileName(file);
        page.show();
        int32_t start = 0;
        page.RunTransformation(true, start);
        const int64_t points = TWave3DContainer::DataPoints(page.CntnWavelet()->WvlHandler());
        QCoreApplication::processEvents();
        const double before = double(benchutil::StatusKB("VmRSS")) / 1024;
        ResetPeak();
        const size_t asked = prompt.Requests.size();
        page.CreateVisual3D(true);
        QCoreApplication::processEvents();
        const double peak = double(benchutil::StatusKB("VmHWM")) / 1024;
        state.counters["points"] = double(points);
        state.counters["added_MB"] = peak - before;
        state.counters["estimate_MB"] = TWave3DContainer::BuildMemoryMB(points);
        state.counters["limit_MB"] = TWaveletHandler::RefuseAboveMB;
        state.counters["refused"] = prompt.Requests.size() > asked ? 1 : 0;
        Results()[samples] = {double(points), peak - before, TWave3DContainer::BuildMemoryMB(points),
                              prompt.Requests.size() > asked};
    }
    SetDialogRunner(old);
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_Surface3D)->Arg(262144)->Arg(60000)->Arg(190000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    const double limit = TWaveletHandler::RefuseAboveMB;
    std::printf("\n");
    for (const auto& [samples, r] : Results())
        std::printf("%.1f M points (%u samples): %s; peak added %.0f MB = %.3f of the limit (%.0f MB), "
                    "%.3f of the estimate (%.0f MB); load %.2f\n",
                    r.Points / 1e6, samples, r.Refused ? "refused before the build" : "built and drawn", r.AddedMB,
                    r.AddedMB / limit, limit, r.AddedMB / r.EstimateMB, r.EstimateMB, benchutil::LoadAverage());
    benchmark::Shutdown();
    benchutil::CloseApp();
    return 0;
}
