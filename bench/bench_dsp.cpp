// Time-frequency transforms and the double FFT.
//
// Every figure is reported against a reference measured in the same run:
//  - each transform at 1 and at 8 workers, and the speed-up of 8 over 1;
//  - the Morlet transform against a plain single-thread loop of the same sums;
//  - the double FFT against a textbook radix-2 loop with a sine and cosine per
//    twiddle.
// Counters: MAC/s = multiply-adds per second (complex multiply-adds count as
// one for the Choi-Williams distribution), flop/s = 5 n log2 n per FFT.
// bench/dsp_peer_compare.sh runs the same jobs through two outside peers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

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

struct MorletJob {
    int n, m, freqs;
};
const MorletJob kMorletDefault{1000, 200, 100};
const MorletJob kMorletLarge{65536, 1000, 200};

double MorletMacs(const MorletJob& j)
{
    // two real multiply-adds per term, N x M terms per frequency
    return 2.0 * j.n * std::min(j.n, j.m) * j.freqs;
}

// One transform per iteration, the allocation of its output matrices
// counted (as an outside peer that returns a new array counts it). The
// counter gives the multiply-adds of the direct sums per second, whichever
// way the transform takes.
void RunMorlet(benchmark::State& state, const MorletJob& job, int p, TMorletMethod method = TMorletMethod::mmAuto,
               bool allocate = true)
{
    const auto x = Signal(job.n);
    TWTDoubleArr2D re0, im0;
    if (!allocate) {
        re0.assign(job.n, std::vector<double>(job.freqs));
        im0 = re0;
    }
    for (auto _ : state) {
        TWTDoubleArr2D re1, im1;
        if (allocate) {
            re1.assign(job.n, std::vector<double>(job.freqs));
            im1 = re1;
        }
        TWTDoubleArr2D& re = allocate ? re1 : re0;
        TWTDoubleArr2D& im = allocate ? im1 : im0;
        MorletTransform(x, re, im, nullptr, job.m, job.freqs - 1, 10000, 1e-7, &Pool(p), method);
        benchmark::DoNotOptimize(re[job.n / 2][0]);
    }
    state.counters["MAC/s"] = benchmark::Counter(MorletMacs(job), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MorletDefault(benchmark::State& state) { RunMorlet(state, kMorletDefault, static_cast<int>(state.range(0))); }
void BM_MorletLarge(benchmark::State& state) { RunMorlet(state, kMorletLarge, static_cast<int>(state.range(0))); }

// The two ways of taking the sums at a few sizes, one worker, output
// allocated once (arguments: window, wavelet, 0 direct / 1 FFT): where the
// cost model's choice is checked.
void BM_MorletMethod(benchmark::State& state)
{
    const MorletJob job{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 20};
    RunMorlet(state, job, 1, state.range(2) ? TMorletMethod::mmFFT : TMorletMethod::mmDirect, false);
}

// The same sums as a plain loop: wavelet per frequency, every term tested.
void BM_MorletPlainLoopDefault(benchmark::State& state)
{
    const MorletJob job = kMorletDefault;
    const auto x = Signal(job.n);
    TWTDoubleArr2D re(job.n, std::vector<double>(job.freqs)), im = re;
    const int M = std::min(job.n, job.m), h = M / 2;
    const double dt = 1e-7, w0 = 5.336;
    std::vector<double> wr(M), wi(M);
    for (auto _ : state) {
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
    }
    state.counters["MAC/s"] = benchmark::Counter(MorletMacs(job), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChoiWilliamsDefault(benchmark::State& state)
{
    // the default set-up: window 1000, 10 kHz at 10 MHz (F = 512), 112 terms, 20
    const int p = static_cast<int>(state.range(0));
    const auto x = Signal(1000);
    TWTDoubleArr2D re, im;
    for (auto _ : state) {
        uint32_t res = 10000;
        int32_t count = 0;
        ChoiWilliamsTransform(x, re, im, 10000000, res, count, 112, 20, nullptr, &Pool(p));
    }
    // complex multiply-adds with the kernel: N x (F + 1) x (NumDamp + 1)
    const double macs = 1000.0 * 513 * 113;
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
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), re.begin());
        std::copy(y.begin(), y.end(), im.begin());
        const auto t0 = std::chrono::steady_clock::now();
        fft(re.data(), im.data(), n);
        benchmark::DoNotOptimize(re.data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["flop/s"] =
        benchmark::Counter(5.0 * n * std::log2(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ComplexFFT(benchmark::State& state)
{
    RunFFT(state, [](double* re, double* im, int n) { ComplexFFT(re, im, 1, n); });
}

void BM_TextbookFFT(benchmark::State& state) { RunFFT(state, TextbookFFT); }

}  // namespace

BENCHMARK(BM_MorletDefault)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorletPlainLoopDefault)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorletLarge)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MorletMethod)
    ->ArgsProduct({{1000}, {32, 64, 200}, {0, 1}})
    ->ArgsProduct({{65536}, {32, 64, 128, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChoiWilliamsDefault)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComplexFFT)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_TextbookFFT)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMicrosecond)->UseManualTime();

namespace {

// Keeps the time per iteration of every run, to print the ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                std::string name = r.benchmark_name();
                const auto fixed = name.find("/iterations:");
                if (fixed != std::string::npos)
                    name.erase(fixed, name.find('/', fixed + 1) - fixed);
                Times[name] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

void PrintRatio(const TRatioReporter& rep, const std::string& label, const std::string& reference,
                const std::string& measured)
{
    const auto a = rep.Times.find(reference), b = rep.Times.find(measured);
    if (a != rep.Times.end() && b != rep.Times.end() && b->second > 0)
        std::printf("%-44s %8.2f x\n", label.c_str(), a->second / b->second);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nSpeed-ups (reference time / measured time, same run):\n");
    for (const char* name : {"BM_MorletDefault", "BM_MorletLarge", "BM_ChoiWilliamsDefault"})
        PrintRatio(rep, std::string(name) + ": 8 workers over 1", std::string(name) + "/1/real_time",
                   std::string(name) + "/8/real_time");
    PrintRatio(rep, "BM_MorletDefault/1 over the plain loop", "BM_MorletPlainLoopDefault/real_time",
               "BM_MorletDefault/1/real_time");
    for (const char* size : {"1000/32", "1000/64", "1000/200", "65536/32", "65536/64", "65536/128", "65536/1000"})
        PrintRatio(rep, std::string("Morlet ") + size + ": FFT over direct",
                   std::string("BM_MorletMethod/") + size + "/0/real_time",
                   std::string("BM_MorletMethod/") + size + "/1/real_time");
    for (int n = 1024; n <= 65536; n *= 2)
        PrintRatio(rep, "ComplexFFT/" + std::to_string(n) + " over the textbook loop",
                   "BM_TextbookFFT/" + std::to_string(n) + "/manual_time",
                   "BM_ComplexFFT/" + std::to_string(n) + "/manual_time");
    benchmark::Shutdown();
    return 0;
}
