// The wavelet handler's path after the transform, in one run:
//   - BM_MorletAlone/<case>: the Morlet transform into two empty output
//     matrices, which it sizes, as the handler calls it (global pool);
//   - BM_HandlerRun/<case>: the handler's whole run: the same transform,
//     then the magnitudes and maxima, then the colour scaling and the
//     coefficient image;
//   - BM_ImageAlone/<case>: the colour scaling and the image alone;
//   - BM_ImageReduced: the image reduced to an output's pixels.
// Case 0 is the default setup (window 1000, 100 frequencies, wavelet 200),
// case 1 the large one (window 65536, 200 frequencies, wavelet 200). The
// program prints what the handler adds to the transform, as a fraction of
// the transform's time (the goal is 0.25 at most). Every case runs once
// untimed first, so that none measures the heap another case freed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "benchutil.h"
#include "dsp/parallel.h"
#include "dsp/waveletu.h"
#include "wavelet/wvlhndl.h"

namespace {

struct TCase {
    uint32_t Range, MaxFreqHz;
};
const TCase kCases[2] = {{1000, 1000000}, {65536, 2000000}};

std::vector<double> Signal(size_t n)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 100 * std::sin(2 * std::numbers::pi * 300000 * double(i) / 1e7) +
               20 * std::sin(2 * std::numbers::pi * 730000 * double(i) / 1e7);
    return v;
}

TTransformSetupRecord Setup(const TCase& c)
{
    TTransformSetupRecord s;
    s.Range = c.Range;
    s.MaxFreqHz = c.MaxFreqHz;
    return s;
}

void BM_MorletAlone(benchmark::State& state)
{
    const TCase& c = kCases[state.range(0)];
    const auto x = Signal(c.Range);
    const uint32_t mmax = TWaveletHandler::CalcMMax(c.MaxFreqHz, 10000);
    auto once = [&] {
        TWTDoubleArr2D re, im;  // sized by the transform, as the handler leaves them
        MorletTransform(x, re, im, nullptr, 200, int32_t(mmax), 10000, 1e-7);
        benchmark::DoNotOptimize(re[c.Range / 2][0]);
    };
    benchutil::RunWarm(state, once);
}
BENCHMARK(BM_MorletAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandlerRun(benchmark::State& state)
{
    const TCase& c = kCases[state.range(0)];
    const auto x = Signal(c.Range);
    TWaveletHandler h;
    benchutil::RunWarm(state, [&] {
        h.Transform(x, 10000000, Setup(c));
        h.CreateWaveletBitmap(1, 0, 0, scLin);
        benchmark::DoNotOptimize(h.Bitmap().constBits());
    });
}
BENCHMARK(BM_HandlerRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour scaling and the image alone, on a filled table.
void BM_ImageAlone(benchmark::State& state)
{
    const TCase& c = kCases[state.range(0)];
    TWaveletHandler h;
    h.Transform(Signal(c.Range), 10000000, Setup(c));
    benchutil::RunWarm(state, [&] {
        h.CreateWaveletBitmap(1, 0, 0, scLin);
        benchmark::DoNotOptimize(h.Bitmap().constBits());
    });
}
BENCHMARK(BM_ImageAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image reduced for an output of 1000 x 100 pixels (every pixel the
// highest colour of the cells it covers), as a repaint at a new size makes
// it: case 1's 65,536 x 200 image.
void BM_ImageReduced(benchmark::State& state)
{
    const TCase& c = kCases[1];
    TWaveletHandler h;
    h.Transform(Signal(c.Range), 10000000, Setup(c));
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    int width = 1000;
    benchutil::RunWarm(state, [&] {
        width = width == 1000 ? 1001 : 1000;  // no answer kept from the last call
        benchmark::DoNotOptimize(h.BitmapAtMost(QRect(), QSize(width, 100)).constBits());
    });
}
BENCHMARK(BM_ImageReduced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    int qargc = 1;
    char arg0[] = "bench_wavelet";
    char* qargv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qargc, qargv);
    CreateGlobalThreadPool();
    const int rc = benchutil::RunWithCaseRatios(argc, argv, "BM_MorletAlone", "BM_HandlerRun",
                                                "what the handler adds after the transform, as a fraction of the transform alone",
                                                {"0", "1"}, {"0.25", "0.25"}, true);
    FreeGlobalThreadPool();
    return rc;
}
