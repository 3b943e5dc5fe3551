// A whole computation of the dispersion program (aluminium, 1 mm, both
// families) the way the program runs it: the solver on its worker thread,
// every root and curve set drained on this thread and stored in the point
// layers that the diagrams draw (no screen), against the solver alone on
// this thread with the same pool. The ratio is printed at the end.
//
// BM_ManyModes*: the plate with the most modes the program takes (cL 20,
// cT 0.1 m/ms, 1 mm, some 200 modes a family), end to end through the
// program's window (setup, run, drawing of every update, the final
// drawing; offscreen) against the solver alone, each with its peak
// resident memory (the peak is reset before the case).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "benchapp.h"
#include "benchutil.h"
#include "diagram/corrtool.h"
#include "dispersion/core/disprun.h"
#include "dispersion/core/platewave.h"
#include "dsp/dispcurve.h"
#include "dsp/parallel.h"
#include "base/ui/fmdialog.h"
#include "base/ui/prompt.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"

namespace {

using benchutil::App;

// A 1 mm plate, normalised as the program runs it (aluminium by default).
TPlateWaveSetup Setup(double CL = 6420, double CT = 3040)
{
    TPlateWaveSetup s;
    s.CL = CL;
    s.CT = CT;
    s.Thickness = 0.001;
    s.Scale = 1;
    s.Normalize();
    return s;
}

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

void SolveAlone(const TPlateWaveSetup& s);

void BM_SolverAlone(benchmark::State& state)
{
    const TPlateWaveSetup s = Setup();
    for (auto _ : state)
        SolveAlone(s);
}
BENCHMARK(BM_SolverAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The curves of one event go into the layer one plane per curve, as the
// program draws them (MHz and m/ms).
void StoreCurves(TMultiCorr& layer, const TPointXYListList& curves, double scale)
{
    layer.SetPlanes(curves.Count());
    for (int32_t i = 0; i < curves.Count(); ++i) {
        TSingleCorr* plane = layer.GetPlane(i + 1);
        plane->ResetWrite();
        for (const TPointXY& p : curves.GetList(i)->Points())
            plane->StoreDataXY(float(scale * p.X / 1e6), float(scale * p.Y / 1000));
    }
}

void BM_ProgramRun(benchmark::State& state)
{
    App();
    const TPlateWaveSetup s = Setup();
    for (auto _ : state) {
        TMultiCorr phaseLayer(cor2D), groupLayer(cor2D);
        phaseLayer.SetPlanes(3);
        TDispersionRun run;
        run.SetThreadPool(&Pool());
        bool finished = false;
        run.OnEvent = [&](const TDispRunEvent& e) {
            switch (e.Kind) {
            case TDispRunEvent::evPoint:
                phaseLayer.GetPlane(e.Region)->StoreDataXY(float(s.Scale * e.F / 1e6), float(s.Scale * e.CP / 1000));
                break;
            case TDispRunEvent::evPhaseModes:
                StoreCurves(phaseLayer, *e.Curves, s.Scale);
                break;
            case TDispRunEvent::evGroupModes:
                StoreCurves(groupLayer, *e.Curves, s.Scale);
                break;
            default:
                break;
            }
        };
        run.OnFinished = [&](bool) { finished = true; };
        TDispersionRun::TRequest r;
        r.CL = s.CL;
        r.CT = s.CT;
        r.Thickness = s.Thickness;
        run.Start(r);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        benchmark::DoNotOptimize(groupLayer.GetCount());
    }
}
BENCHMARK(BM_ProgramRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Cancel of a run whose values would keep it busy for years (cL 1e12 m/s,
// which the program refuses before a run, through the run's own interface):
// the time from Cancel to the run's end, its cleared curves handed over.
void BM_CancelLatency(benchmark::State& state)
{
    App();
    double worst = 0;
    for (auto _ : state) {
        TDispersionRun run;
        run.SetThreadPool(&Pool());
        std::atomic<bool> busy{false};
        run.OnWorkerPoint = [&busy](int32_t, int32_t) { busy = true; };
        // such values may give no root for years: the first stage report
        // tells that the solver is at work as well
        run.OnEvent = [&busy](const TDispRunEvent&) { busy = true; };
        bool finished = false;
        run.OnFinished = [&](bool) { finished = true; };
        TDispersionRun::TRequest r;
        r.CL = 1e12;
        r.CT = 3040;
        r.Thickness = 0.001;
        run.Start(r);
        while (!busy)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer t;
        t.start();
        run.Cancel();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

TPlateWaveSetup ManyModes() { return Setup(20000, 100); }

// Forgets the peak resident memory so far (the kernel's "5" of clear_refs).
void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void SolveAlone(const TPlateWaveSetup& s)
{
    for (int32_t mode : {-1, 1}) {
        TPointXYList roots;
        TPointXYListList phase, group;
        TPlateWave pw;
        pw.SetThreadPool(&Pool());
        pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
        pw.OnModeCompleted = [](TPlateWave&, int32_t, int32_t, TPointXYListList&, bool&) {};
        pw.Setup(s.CL, s.CT, s.Thickness, mode);
        pw.CalculateAllRegions();
        pw.DetectModes(roots, phase);
        pw.OptimizeCutOffFrequencies(phase, 100 * s.CL);
        pw.Oversample(phase);
        pw.CalculateGroupVelocities(phase, group);
        benchmark::DoNotOptimize(group.Count());
    }
}

void BM_ManyModesSolver(benchmark::State& state)
{
    const TPlateWaveSetup s = ManyModes();
    SolveAlone(s);
    ResetPeak();
    for (auto _ : state)
        SolveAlone(s);
    state.counters["peak_MB"] = double(benchutil::StatusKB("VmHWM")) / 1024;
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_ManyModesSolver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ManyModesProgram(benchmark::State& state)
{
    App();
    // the setup dialog is answered OK as it stands
    const TDialogRunner old = SetDialogRunner([](TScaledDialogForm&) { return int(mrOk); });
    auto once = [] {
        TMainForm form;
        form.Run()->SetThreadPool(&Pool());
        form.show();
        TPlateWaveSetup& s = form.Page()->Setup();
        s.CL = 20000;
        s.CT = 100;
        s.Thickness = 0.001;
        s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
        bool finished = false;
        form.OnRunFinished = [&finished](bool) { finished = true; };
        if (!form.Calculate())
            return;
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        benchmark::DoNotOptimize(form.Page()->Data().PhaseModesS().Count());
    };
    once();
    ResetPeak();
    for (auto _ : state)
        once();
    SetDialogRunner(old);
    state.counters["peak_MB"] = double(benchutil::StatusKB("VmHWM")) / 1024;
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_ManyModesProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double cancel = reporter.Sec("BM_CancelLatency");
    if (cancel > 0)
        std::printf("\nCancel of a run that would not end: %.1f ms on average (%.3f of the half second allowed)\n",
                    cancel * 1000, cancel / 0.5);
    const double ref = reporter.Sec("BM_SolverAlone");
    const double run = reporter.Sec("BM_ProgramRun");
    if (ref > 0 && run > 0)
        std::printf("\nProgram run (worker, events, point layers) as a multiple of the solver alone: %.2f x\n",
                    run / ref);
    const double many = reporter.Sec("BM_ManyModesSolver");
    const double manyRun = reporter.Sec("BM_ManyModesProgram");
    if (many > 0 && manyRun > 0)
        std::printf("\ncL 20 / cT 0.1 m/ms, 1 mm, end to end through the window as a multiple of the solver alone: "
                    "%.2f x\n",
                    manyRun / many);
    benchmark::Shutdown();
    benchutil::CloseApp();
    return 0;
}
