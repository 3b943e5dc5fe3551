// The wavelet page's run from "Run transform" to the contour painted, in one
// run with the transform alone:
//   - BM_TransformAlone/<case>: the Morlet transform into two empty output
//     matrices, which it sizes, as the handler calls it (global pool);
//   - BM_RunToPainted/<case>: the page's RunTransformation (file read, wait
//     window, the handler's transform, magnitudes and image, the waveform's
//     new view) and then the painting of the contour and the waveform.
// Case 0 is the default setup (window 1000, 100 frequencies, wavelet 200),
// case 1 the large one (window 65536, 200 frequencies, wavelet 200). The
// program prints the run as a multiple of the transform alone (goals: 1.5
// for the default setup, 1.1 for the large one). Every case runs once
// untimed first, so that none measures the heap another case freed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchutil.h"
#include "dsp/parallel.h"
#include "dsp/waveletu.h"
#include "storage/trfixtures.h"
#include "storage/trgenopn.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

struct TCase {
    uint32_t Range, MaxFreqHz;
};
const TCase kCases[2] = {{1000, 1000000}, {65536, 2000000}};
constexpr uint32_t kSamples = 66000;  // one set, 10 MHz, no pretrigger

// The file of the run: one burst of kSamples samples.
const QString& FileName()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        trfix::Zelk4Spec s;
        s.SamplesPerSet = kSamples;
        s.BytesPerSet = int32_t(2 * kSamples);
        trfix::Zelk4Set set;
        set.PreTriggerSamples = 0;
        set.Samples = trfix::Burst(int(kSamples), 7);
        s.Sets.push_back(set);
        const QString n = dir.filePath(QStringLiteral("bench.tra"));
        trfix::WriteBytes(n, trfix::MakeZelk4(s).Bytes);
        return n;
    }();
    return name;
}

// The samples of the window in mV, as the page reads them.
std::vector<double> Window(uint32_t n)
{
    bool exists = false;
    auto f = OpenTRFile(FileName(), exists);
    std::vector<float> v(n);
    f->SeekAndReadSingle(1, 0, int32_t(n), v.data());
    return {v.begin(), v.end()};
}

void BM_TransformAlone(benchmark::State& state)
{
    const TCase& c = kCases[state.range(0)];
    const auto x = Window(c.Range);
    const uint32_t mmax = TWaveletHandler::CalcMMax(c.MaxFreqHz, 10000);
    auto once = [&] {
        TWTDoubleArr2D re, im;  // sized by the transform, as the handler leaves them
        MorletTransform(x, re, im, nullptr, 200, int32_t(mmax), 10000, 1e-7);
        benchmark::DoNotOptimize(re[c.Range / 2][0]);
    };
    benchutil::RunWarm(state, once);
}
BENCHMARK(BM_TransformAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunToPainted(benchmark::State& state)
{
    const TCase& c = kCases[state.range(0)];
    TWvltChildPage page(nullptr, nullptr);
    page.resize(1000, 760);
    page.show();
    page.SetFileName(FileName());
    TTransformSetupRecord s;
    s.Range = c.Range;
    s.MaxFreqHz = c.MaxFreqHz;
    QCoreApplication::processEvents();
    bool valid = true;
    benchutil::RunWarm(state, [&] {
        page.SetSetup(s);
        int32_t start = 0;
        page.RunTransformation(false, start);
        QCoreApplication::processEvents();  // the pending paints
        page.CntnWavelet()->repaint();
        valid = valid && page.TransformValid();
    });
    if (!valid)
        state.SkipWithError("no contour");
}
BENCHMARK(BM_RunToPainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // A local application object: it must go before the exit handlers run.
    int qargc = 1;
    char arg0[] = "bench_wvpage";
    char* qargv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(qargc, qargv);
    CreateGlobalThreadPool();
    const int rc = benchutil::RunWithCaseRatios(argc, argv, "BM_TransformAlone", "BM_RunToPainted",
                                                "from Run transform to the contour painted, as a multiple of the transform alone",
                                                {"0", "1"}, {"1.5", "1.1"});
    FreeGlobalThreadPool();
    return rc;
}
