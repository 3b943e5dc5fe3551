// Time-frequency transforms and the double FFT.
//
// Every figure is reported against a reference measured in the same run:
//  - each transform at the default size, a window of 8192 and a large window,
//    on 1, 2, 4 and 8 workers, and the speed-ups over one worker;
//  - the Morlet transform against a plain single-thread loop of the same sums;
//  - the direct sums and the FFT path of the Morlet transform at several
//    sizes, from which the program prints the constants of the transform's
//    cost model as measured on this machine, and the model's choice;
//  - the double FFT against a textbook radix-2 loop with a sine and cosine per
//    twiddle.
// Every case runs once untimed before it is measured, so that it never
// measures the heap or caches another case left; the machine's 1-minute load
// is each case's "load" counter.
// Counters: MAC/s = multiply-adds per second (complex multiply-adds count as
// one for the Choi-Williams distribution), flop/s = 5 n log2 n per FFT.
// bench/dsp_peer_compare.sh runs the same jobs through two outside peers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "benchutil.h"
#include "dsp/choiwilliamsu.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "dsp/waveletu.h"

namespace {

std::vector<double> Signal(int n)
{
    std::mt19937 gen(1);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = std::sin(2 * M_PI * 3e5 * j / 1e7) + 0.1 * d(gen);
    return x;
}

TThreadPool& Pool(int p)
{
    static std::map<int, std::unique_ptr<TThreadPool>> pools;
    auto& slot = pools[p];
    if (!slot)
        slot = std::make_unique<TThreadPool>(p);
    return *slot;
}

using benchutil::LoadAverage;
using benchutil::RunWarm;

struct MorletJob {
    int n, m, freqs;
};
// default set-up, the same with a window of 8192, the large window
const MorletJob kMorletJobs[3] = {{1000, 200, 100}, {8192, 200, 100}, {65536, 1000, 200}};
const char* const kSizeNames[3] = {"default", "8192", "large"};

double MorletMacs(const MorletJob& j)
{
    // two real multiply-adds per term, N x M terms per frequency
    return 2.0 * j.n * std::min(j.n, j.m) * j.freqs;
}

// One transform per iteration. With allocate, the output matrices are made
// and freed inside the timed call (as an outside peer that returns a new
// array does): empty matrices, which the transform sizes itself, taking
// over the blocks the matrices of the call before left (as in the program,
// where each run's matrices replace the last run's); otherwise once, before
// the untimed first run. The counter gives the
// multiply-adds of the direct sums per second, whichever way the transform
// takes.
void RunMorlet(benchmark::State& state, const MorletJob& job, int p, TMorletMethod method, bool allocate)
{
    const auto x = Signal(job.n);
    TWTDoubleArr2D re0, im0;
    if (!allocate) {
        re0.SetSize(job.n, job.freqs);
        im0.SetSize(job.n, job.freqs);
    }
    RunWarm(state, [&] {
        TWTDoubleArr2D re1, im1;
        TWTDoubleArr2D& re = allocate ? re1 : re0;
        TWTDoubleArr2D& im = allocate ? im1 : im0;
        MorletTransform(x, re, im, nullptr, job.m, job.freqs - 1, 10000, 1e-7, &Pool(p), method);
        benchmark::DoNotOptimize(re[job.n / 2][0]);
    });
    state.counters["MAC/s"] = benchmark::Counter(MorletMacs(job), benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: size (0 default, 1 8192, 2 large), workers. Output allocated
// per call: the figure compared with the outside peer.
void BM_Morlet(benchmark::State& state)
{
    RunMorlet(state, kMorletJobs[state.range(0)], static_cast<int>(state.range(1)), TMorletMethod::mmAuto, true);
}

// The same with the output allocated once: the transform's own work, for
// the speed-up of more workers.
void BM_MorletInPlace(benchmark::State& state)
{
    RunMorlet(state, kMorletJobs[state.range(0)], static_cast<int>(state.range(1)), TMorletMethod::mmAuto, false);
}

// The two ways of taking the sums at a few sizes, one worker, output
// allocated once (arguments: window, wavelet, 0 direct / 1 FFT): where the
// cost model's constants are measured and its choice is checked.
constexpr int kMethodFreqs = 20;
void BM_MorletMethod(benchmark::State& state)
{
    const MorletJob job{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kMethodFreqs};
    RunMorlet(state, job, 1, state.range(2) ? TMorletMethod::mmFFT : TMorletMethod::mmDirect, false);
}

// The same sums as a plain loop: wavelet per frequency, every term tested.
void BM_MorletPlainLoopDefault(benchmark::State& state)
{
    const MorletJob job = kMorletJobs[0];
    const auto x = Signal(job.n);
    TWTDoubleArr2D re(job.n, std::vector<double>(job.freqs)), im = re;
    const int M = std::min(job.n, job.m), h = M / 2;
    const double dt = 1e-7, w0 = 5.336;
    std::vector<double> wr(M), wi(M);
    RunWarm(state, [&] {
        for (int i = 0; i < job.freqs; ++i) {
            const double f = (i + 1) * 10000.0;
            const double a = std::pow(M_PI, -0.25) * std::sqrt(2 * M_PI * f / w0);
            for (int k = 0; k < M; ++k) {
                const double x2 = 2 * M_PI * f * (k - h) * dt;
                const double g = a * std::exp(-(x2 * x2) / (2 * w0 * w0));
                wr[k] = g * std::cos(x2);
                wi[k] = g * std::sin(x2);
            }
            for (int j = 0; j < job.n; ++j) {
                double sr = 0, si = 0;
                for (int k = 0; k < M; ++k) {
                    const int s = j + k - h;
                    if (s < 0 || s >= job.n)
                        continue;
                    sr += x[s] * wr[k];
                    si += x[s] * wi[k];
                }
                re[j][i] = sr * dt;
                im[j][i] = si * dt;
            }
        }
        benchmark::DoNotOptimize(re[job.n / 2][0]);
    });
    state.counters["MAC/s"] = benchmark::Counter(MorletMacs(job), benchmark::Counter::kIsIterationInvariantRate);
}

// The default set-up (10 kHz at 10 MHz: F = 512, 112 terms, 20) on windows
// of 1000, 8192 and 65536 samples; arguments: size, workers, 1 for matrices
// made and freed inside the timed call (as the program's caller does) or 0
// for matrices kept from the first call.
const int kCWWindows[3] = {1000, 8192, 65536};
void BM_ChoiWilliams(benchmark::State& state)
{
    const int n = kCWWindows[state.range(0)];
    const int p = static_cast<int>(state.range(1));
    const auto x = Signal(n);
    const bool perCall = state.range(2) != 0;
    TWTDoubleArr2D re0, im0;
    RunWarm(state, [&] {
        TWTDoubleArr2D re1, im1;
        TWTDoubleArr2D& re = perCall ? re1 : re0;
        TWTDoubleArr2D& im = perCall ? im1 : im0;
        uint32_t res = 10000;
        int32_t count = 0;
        ChoiWilliamsTransform(x, re, im, 10000000, res, count, 112, 20, nullptr, &Pool(p));
    });
    // complex multiply-adds with the kernel: N x (F + 1) x (NumDamp + 1)
    const double macs = double(n) * 513 * 113;
    state.counters["MAC/s"] = benchmark::Counter(macs, benchmark::Counter::kIsIterationInvariantRate);
}

// Textbook radix-2: bit reversal, then per stage and twiddle one sine and
// one cosine, pairs visited with stride 2m.
void TextbookFFT(double* re, double* im, int n)
{
    for (int i = 0, j = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (int m = 1; m < n; m *= 2)
        for (int k = 0; k < m; ++k) {
            const double wr = std::cos(-k * M_PI / m), wi = std::sin(-k * M_PI / m);
            for (int j = k; j < n; j += 2 * m) {
                const double tr = wr * re[j + m] - wi * im[j + m];
                const double ti = wr * im[j + m] + wi * re[j + m];
                re[j + m] = re[j] - tr;
                im[j + m] = im[j] - ti;
                re[j] += tr;
                im[j] += ti;
            }
        }
}

// Transforms n points in place, on fresh input every round: the copy of the
// input is not timed, only the transform (manual time, as the FFTW peer of
// bench/dsp_peer_compare.sh measures it).
template <class Transform>
void RunFFT(benchmark::State& state, Transform fft)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re(n), im(n);
    const auto x = Signal(n);
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j)
        y[j] = std::cos(0.37 * j);
    fft(re.data(), im.data(), n);  // untimed first run: its own scratch, warm
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), re.begin());
        std::copy(y.begin(), y.end(), im.begin());
        const auto t0 = std::chrono::steady_clock::now();
        fft(re.data(), im.data(), n);
        benchmark::DoNotOptimize(re.data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["load"] = LoadAverage();
    state.counters["flop/s"] =
        benchmark::Counter(5.0 * n * std::log2(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ComplexFFT(benchmark::State& state)
{
    RunFFT(state, [](double* re, double* im, int n) { ComplexFFT(re, im, 1, n); });
}

void BM_TextbookFFT(benchmark::State& state) { RunFFT(state, TextbookFFT); }

}  // namespace

BENCHMARK(BM_Morlet)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Morlet)->ArgsProduct({{2}, {1, 2, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MorletInPlace)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorletInPlace)->ArgsProduct({{2}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MorletPlainLoopDefault)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorletMethod)
    ->ArgsProduct({{1000}, {32, 64, 200}, {0, 1}})
    ->ArgsProduct({{8192}, {64, 200}, {0, 1}})
    ->ArgsProduct({{65536}, {32, 64, 128, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChoiWilliams)->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChoiWilliams)
    ->ArgsProduct({{2}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ComplexFFT)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_TextbookFFT)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMicrosecond)->UseManualTime();

namespace {

// Keeps the time per iteration of every run, to print the ratios at the
// end: with --benchmark_repetitions the median of the repetitions (run them
// with --benchmark_enable_random_interleaving=true, so that a change of the
// machine's load falls on every case alike), otherwise the single run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            std::string name = r.run_name.str();
            const auto fixed = name.find("/iterations:");
            if (fixed != std::string::npos)
                name.erase(fixed, name.find('/', fixed + 1) - fixed);
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !Medians.count(name))
                Times[name] = r.real_accumulated_time / double(r.iterations);  // seconds
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                Times[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                Medians.insert(name);
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "stddev")
                Spreads[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
    std::map<std::string, double> Spreads;  // standard deviation of the repetitions
    std::set<std::string> Medians;
};

void PrintRatio(const TRatioReporter& rep, const std::string& label, const std::string& reference,
                const std::string& measured)
{
    const auto a = rep.Times.find(reference), b = rep.Times.find(measured);
    if (a != rep.Times.end() && b != rep.Times.end() && b->second > 0)
        std::printf("%-52s %8.2f x\n", label.c_str(), a->second / b->second);
}

double Time(const TRatioReporter& rep, const std::string& name)
{
    const auto it = rep.Times.find(name);
    return it == rep.Times.end() ? 0.0 : it->second;
}

// The times of 1, 2, 4 and 8 workers of one case, their speed-ups over one
// worker, and whether more workers were ever slower than fewer: by more
// than the spread of the repetitions (the larger standard deviation of the
// two), or at all where there is no spread (a single repetition). A
// difference within the spread is printed, not hidden.
void PrintWorkers(const TRatioReporter& rep, const std::string& prefix, const std::string& suffix,
                  const std::string& label)
{
    double t[4], sd[4];
    const int workers[4] = {1, 2, 4, 8};
    for (int k = 0; k < 4; ++k) {
        const std::string name = prefix + std::to_string(workers[k]) + suffix + "/real_time";
        t[k] = Time(rep, name);
        const auto it = rep.Spreads.find(name);
        sd[k] = it == rep.Spreads.end() ? 0.0 : it->second;
    }
    if (t[0] <= 0)
        return;
    std::printf("%-28s", label.c_str());
    std::string verdict = "never slower";
    int best = 0;
    for (int k = 0; k < 4; ++k) {
        if (t[k] <= 0)
            continue;
        std::printf("  %d: %8.2f ms %5.2fx", workers[k], t[k] * 1e3, t[0] / t[k]);
        if (t[k] > t[best]) {
            const double over = t[k] / t[best] - 1.0, spread = std::max(sd[k], sd[best]) / t[best];
            char text[160];
            if (t[k] - t[best] > std::max(sd[k], sd[best])) {
                std::snprintf(text, sizeof text, "SLOWER with more workers (%d over %d: +%.0f %%, spread %.0f %%)",
                              workers[k], workers[best], 100 * over, 100 * spread);
                verdict = text;
            } else if (verdict.rfind("SLOWER", 0) != 0) {
                std::snprintf(text, sizeof text, "never slower beyond the spread (%d over %d: +%.0f %%, spread %.0f %%)",
                              workers[k], workers[best], 100 * over, 100 * spread);
                verdict = text;
            }
        }
        if (t[k] < t[best])
            best = k;
    }
    std::printf("  %s\n", verdict.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const double loadBefore = LoadAverage();
    TRatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nLoad average (1 min) before the run %.2f, after it %.2f; each case's load is its \"load\" "
                "counter.\n",
                loadBefore, LoadAverage());
    std::printf("\nWorkers (time, speed-up over 1 worker, same run):\n");
    for (int s = 0; s < 3; ++s) {
        PrintWorkers(rep, "BM_Morlet/" + std::to_string(s) + "/", "", std::string("Morlet ") + kSizeNames[s]);
        PrintWorkers(rep, "BM_MorletInPlace/" + std::to_string(s) + "/", "",
                     std::string("Morlet in place ") + kSizeNames[s]);
        PrintWorkers(rep, "BM_ChoiWilliams/" + std::to_string(s) + "/", "/1",
                     std::string("Choi-Williams ") + std::to_string(kCWWindows[s]));
        PrintWorkers(rep, "BM_ChoiWilliams/" + std::to_string(s) + "/", "/0",
                     std::string("Choi-Williams in place ") + std::to_string(kCWWindows[s]));
    }
    std::printf("\n");
    PrintRatio(rep, "Morlet default, 1 worker, over the plain loop", "BM_MorletPlainLoopDefault/real_time",
               "BM_Morlet/0/1/real_time");

    // The cost model's constants from this run: the direct sums' time per
    // term, the FFT's per point and stage, and what the FFT path spends per
    // point of a block beyond its FFTs (product and copy-out).
    std::printf("\nCost model, measured on one worker (ns):\n");
    std::vector<double> direct, perPoint, block;
    for (int n = 1024; n <= 4096; n *= 2) {
        const double t = Time(rep, "BM_ComplexFFT/" + std::to_string(n) + "/manual_time");
        if (t > 0)
            perPoint.push_back(t * 1e9 / (n * std::log2(n)));
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double fftPoint = median(perPoint);
    for (const auto& [n, m] : std::vector<std::pair<int, int>>{
             {1000, 32}, {1000, 64}, {1000, 200}, {8192, 64}, {8192, 200}, {65536, 32}, {65536, 64}, {65536, 128},
             {65536, 1000}}) {
        const std::string key = "BM_MorletMethod/" + std::to_string(n) + "/" + std::to_string(m);
        const double td = Time(rep, key + "/0/real_time"), tf = Time(rep, key + "/1/real_time");
        const TMorletCostEstimate e = MorletCostEstimate(n, m);
        if (td > 0)
            direct.push_back(td * 1e9 / kMethodFreqs / (double(n) * m));
        if (tf > 0 && e.FFTLength > 0 && fftPoint > 0) {
            const double L = e.FFTLength, stage = fftPoint * L * std::log2(L);
            // per frequency: the wavelet's spectrum and one inverse FFT per block
            const double rest = tf * 1e9 / kMethodFreqs - stage * (e.FFTBlocks + 1);
            block.push_back(rest / (e.FFTBlocks * L));
        }
        if (td > 0 && tf > 0)
            std::printf("  %5d x %4d: direct %8.3f ms, FFT %8.3f ms (L %5d): model picks %s, faster is %s\n", n, m,
                        td * 1e3, tf * 1e3, e.FFTLength, e.FFTLength > 0 && e.FFTNs < e.DirectNs ? "FFT" : "direct",
                        tf < td ? "FFT" : "direct");
    }
    std::printf("  direct ns per term %.4f, FFT ns per point and stage %.4f, block ns per point %.4f\n",
                median(direct), fftPoint, median(block));

    std::printf("\n");
    for (int n = 1024; n <= 65536; n *= 2)
        PrintRatio(rep, "ComplexFFT/" + std::to_string(n) + " over the textbook loop",
                   "BM_TextbookFFT/" + std::to_string(n) + "/manual_time",
                   "BM_ComplexFFT/" + std::to_string(n) + "/manual_time");
    benchmark::Shutdown();
    return 0;
}
