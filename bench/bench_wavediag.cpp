// The waveform of a 1,000,000-sample set repainted into a 1920-pixel-wide
// diagram along the envelope path (read the view, accumulate min/max bins,
// paint the band), against one pass that only reads the samples and keeps
// the minimum and maximum of each bin. Goal: within 3 times of that pass.
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "benchapp.h"
#include "base/ui/basctrl.h"
#include "benchutil.h"
#include "trview/wavediag.h"

namespace {

constexpr int kSamples = 1000000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using benchutil::App;

const std::vector<float>& Samples()
{
    static std::vector<float> s = [] {
        std::vector<float> v(kSamples);
        for (int i = 0; i < kSamples; ++i)
            v[size_t(i)] = float(100 * std::exp(-i / 300000.0) * std::sin(i * 0.0942) + (i % 13) * 0.1);
        return v;
    }();
    return s;
}

// The samples as a source reads them: copied into the caller's buffer.
void ReadInto(float* Buffer, int32_t Offset, int32_t Count)
{
    std::memcpy(Buffer, Samples().data() + Offset, size_t(Count) * sizeof(float));
}

class TBenchWave : public TWaveDiagram {
public:
    TBenchWave()
    {
        FSamples = kSamples;
        FSampleRate = 10000000;
        FMaxRange = kSamples;
        FHasData = true;
    }
    void ReadData(float* Buffer, int32_t AOffset, int32_t ACount) override
    {
        ReadInto(Buffer, AOffset, ACount);
        FHasData = true;
    }
};

void BM_ReadMinMaxPass(benchmark::State& state)
{
    const int bins = kWidth * 5 / 4;
    std::vector<float> buf(kSamples), mn(static_cast<size_t>(bins)), mx(static_cast<size_t>(bins));
    for (auto _ : state) {
        ReadInto(buf.data(), 0, kSamples);
        std::fill(mn.begin(), mn.end(), 1e30f);
        std::fill(mx.begin(), mx.end(), -1e30f);
        for (int i = 0; i < kSamples; ++i) {
            const size_t b = size_t(int64_t(i) * bins / kSamples);
            mn[b] = std::min(mn[b], buf[size_t(i)]);
            mx[b] = std::max(mx[b], buf[size_t(i)]);
        }
        benchmark::DoNotOptimize(mn.data());
        benchmark::DoNotOptimize(mx.data());
    }
}
BENCHMARK(BM_ReadMinMaxPass)->Unit(benchmark::kMillisecond);

void BM_WaveEnvelopeRepaint(benchmark::State& state)
{
    App();
    TBenchWave d;
    d.resize(kWidth, kHeight);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    TCanvas canvas;
    for (auto _ : state) {
        d.InvalidateCache();
        img.fill(Qt::white);
        canvas.Begin(&img);
        TTargetInfo target(tdBitmap, &canvas, 96);
        target.SetOutRect(QRect(0, 0, kWidth, kHeight));
        d.Print(&target);
        canvas.End();
        benchmark::DoNotOptimize(img.bits());
    }
    state.counters["bins"] = d.MaxPoints();
}
BENCHMARK(BM_WaveEnvelopeRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchutil::RunWithRatios(argc, argv, "BM_ReadMinMaxPass",
                                    std::to_string(kSamples) + " samples into a " + std::to_string(kWidth) + "-pixel-wide diagram, as multiples of one read and min/max pass");
}
