// The dispersion program's full default computation: aluminium (cL 6420,
// cT 3040 m/s), 1 mm, both mode families, all five stages, as the program
// runs it (normalised velocities). The reference evaluates every bisection
// point again on one thread; the others keep the old centre's residual
// and/or spread the frequency sweep over the thread pool. All three give
// the same curves (see the solver tests). Counters: residual evaluations
// per computation.
//
// BM_Plate_*: the three reference plates (steel 1 mm, aluminium 1 mm and
// 5 mm), both families on one thread: the whole computation against its
// frequency sweep alone (the first stage) of the same plate, so the ratio
// printed at the end (with the load) is what the later stages add.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "base/mathutil.h"
#include "benchutil.h"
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

// Thinning a dense curve to 500 points: the one-pass compaction against
// deleting one point at a time from the array (the same kept points).
TPointXYList DenseCurve()
{
    TPointXYList l;
    for (int i = 0; i < 100000; ++i)
        l.AddXY(i * 100.0, 6000 - i * 0.03 + (i % 7) * 0.001);
    return l;
}

void BM_Reduce_DeleteEach(benchmark::State& state)
{
    const TPointXYList dense = DenseCurve();
    for (auto _ : state) {
        TPointXYList l;
        l.Assign(dense);
        const double step = l.ScaledDistance(l.GetPoint(0), l.GetPoint(l.Count() - 1)) / 499;
        int32_t i = 0;
        while (i < l.Count() - 2) {
            if (l.ScaledDistance(l.GetPoint(i), l.GetPoint(i + 1)) < step &&
                l.ScaledDistance(l.GetPoint(i), l.GetPoint(i + 2)) < step)
                l.Delete(i + 1);
            else
                ++i;
        }
        benchmark::DoNotOptimize(l.Count());
    }
}

void BM_Reduce_OnePass(benchmark::State& state)
{
    const TPointXYList dense = DenseCurve();
    for (auto _ : state) {
        TPointXYList l;
        l.Assign(dense);
        l.ReduceSamples(500);
        benchmark::DoNotOptimize(l.Count());
    }
}

BENCHMARK(BM_Reduce_DeleteEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce_OnePass)->Unit(benchmark::kMillisecond);

// The reference plates: steel 1 mm, aluminium 1 mm, aluminium 5 mm.
TPlateWaveSetup ReferencePlate(int64_t Index)
{
    TPlateWaveSetup s;
    s.CL = Index == 0 ? 5940 : 6420;
    s.CT = Index == 0 ? 3220 : 3040;
    s.Thickness = Index == 2 ? 0.005 : 0.001;
    s.Scale = 1;
    s.Normalize();
    return s;
}

int32_t ComputePlate(const TPlateWaveSetup& s, bool SweepOnly)
{
    int32_t curves = 0;
    for (int32_t mode : {-1, 1}) {
        TPointXYList roots;
        TPointXYListList phase, group;
        TPlateWave pw;
        pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
        pw.OnModeCompleted = [](TPlateWave&, int32_t, int32_t, TPointXYListList&, bool&) {};
        pw.Setup(s.CL, s.CT, s.Thickness, mode);
        pw.CalculateAllRegions();
        if (SweepOnly) {
            curves += roots.Count();
            continue;
        }
        pw.DetectModes(roots, phase);
        pw.OptimizeCutOffFrequencies(phase, 100 * s.CL);
        pw.Oversample(phase);
        pw.CalculateGroupVelocities(phase, group);
        curves += group.Count();
    }
    return curves;
}

void BM_Plate_Sweep(benchmark::State& state)
{
    const TPlateWaveSetup s = ReferencePlate(state.range(0));
    benchutil::RunWarm(state, [&] { benchmark::DoNotOptimize(ComputePlate(s, true)); });
}

void BM_Plate_Current(benchmark::State& state)
{
    const TPlateWaveSetup s = ReferencePlate(state.range(0));
    benchutil::RunWarm(state, [&] { benchmark::DoNotOptimize(ComputePlate(s, false)); });
}

BENCHMARK(BM_Plate_Sweep)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Plate_Current)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv)
{
    return benchutil::RunWithCaseRatios(argc, argv, "BM_Plate_Sweep", "BM_Plate_Current",
                                        "Reference plates (0 steel 1 mm, 1 aluminium 1 mm, 2 aluminium 5 mm), "
                                        "both families, one thread: the whole computation against its sweep",
                                        {"0", "1", "2"});
}
