// The dispersion program's full default computation: aluminium (cL 6420,
// cT 3040 m/s), 1 mm, both mode families, all five stages, as the program
// runs it (normalised velocities). The reference evaluates every bisection
// point again on one thread; the others keep the old centre's residual
// and/or spread the frequency sweep over the thread pool. All three give
// the same curves (see the solver tests). Counters: residual evaluations
// per computation.
#include <benchmark/benchmark.h>

#include "dispersion/core/platewave.h"
#include "dsp/dispcurve.h"
#include "dsp/parallel.h"

namespace {

int64_t Compute(TThreadPool* pool, bool memo, bool sweepOnly)
{
    TPlateWaveSetup setup;
    setup.CL = 6420;
    setup.CT = 3040;
    setup.Thickness = 0.001;
    setup.Scale = 1;
    setup.Normalize();
    int64_t residuals = 0;
    for (int32_t mode : {-1, 1}) {
        TPointXYList roots;
        TPointXYListList phase, group;
        TPlateWave pw;
        pw.SetThreadPool(pool);
        pw.SetBisectionMemo(memo);
        pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
        pw.OnModeCompleted = [](TPlateWave&, int32_t, int32_t, TPointXYListList&, bool&) {};
        pw.Setup(setup.CL, setup.CT, setup.Thickness, mode);
        pw.CalculateAllRegions();
        if (!sweepOnly) {
            pw.DetectModes(roots, phase);
            pw.OptimizeCutOffFrequencies(phase, 100 * setup.CL);
            pw.Oversample(phase);
            pw.CalculateGroupVelocities(phase, group);
        }
        residuals += pw.ResidualCount();
        benchmark::DoNotOptimize(group.Count());
    }
    return residuals;
}

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

void Run(benchmark::State& state, bool parallel, bool memo, bool sweepOnly)
{
    int64_t residuals = 0;
    for (auto _ : state)
        residuals = Compute(parallel ? &Pool() : nullptr, memo, sweepOnly);
    state.counters["residuals"] = double(residuals);
}

void BM_Full_Reference(benchmark::State& s) { Run(s, false, false, false); }
void BM_Full_Memo(benchmark::State& s) { Run(s, false, true, false); }
void BM_Full_MemoParallelSweep(benchmark::State& s) { Run(s, true, true, false); }
void BM_Sweep_Reference(benchmark::State& s) { Run(s, false, false, true); }
void BM_Sweep_Memo(benchmark::State& s) { Run(s, false, true, true); }
void BM_Sweep_MemoParallel(benchmark::State& s) { Run(s, true, true, true); }

BENCHMARK(BM_Full_Reference)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Full_Memo)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Full_MemoParallelSweep)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Sweep_Reference)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Sweep_Memo)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Sweep_MemoParallel)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
