// A point cloud of 1,000,000 points painted into a 1920 x 1080 image: the
// first paint (thinning, building the cache) and a repaint after a pan of
// 0.5 % (from the cache), against QPainter::drawPoints of the same points.
// Every case paints once untimed before its timed loop, so that it starts
// warm and measures its own memory, not the heap a case before it freed.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "benchapp.h"
#include "base/ui/basctrl.h"
#include "benchutil.h"
#include "diagram/axis2d.h"
#include "diagram/corrtool.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using benchutil::App;

// The cloud, its target image and an axis of one user unit per pixel.
struct TBench {
    QImage img{kWidth, kHeight, QImage::Format_RGB32};
    TCanvas canvas;
    TTargetInfo target{tdScreen, &canvas, 96};
    TAxis2D axis{nullptr};
    TSingleCorr cloud{16};
    std::vector<QPoint> disp;

    TBench()
    {
        App();
        img.fill(Qt::black);
        axis.SetAxisFrame(0);
        axis.SetOrigin(QRect(0, 0, kWidth, kHeight));
        View(0, 0);
        TGraphStyle s = cloud.GraphStyle();
        s.SetDotStyle(TDotStyle::dsSimple);
        cloud.SetGraphStyle(s);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight);
        disp.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const float px = x(rng), py = y(rng);
            cloud.StoreDataXY(px, py);
            QPoint d;
            axis.UserToDisp(px, py, d);
            disp.push_back(d);
        }
    }
    void View(float dx, float dy)
    {
        axis.SetUserUnitsX(dx, dx + kWidth, 0);
        axis.SetUserUnitsY(dy, dy + kHeight, 0);
        axis.RealizeWorld();
    }
    void Paint()
    {
        canvas.Begin(&img);
        TCorrPaintInfo info;
        info.TargetInfo = &target;
        info.Axis2D = &axis;
        cloud.Paint2D(info);
        canvas.End();
    }
};

TBench& Bench()
{
    static TBench b;
    return b;
}

void BM_QPainterDrawPoints(benchmark::State& state)
{
    TBench& b = Bench();
    auto paint = [&] {
        QPainter p(&b.img);
        p.setPen(QPen(QColor(255, 255, 0), 1));
        p.drawPoints(b.disp.data(), int(b.disp.size()));
        p.end();
        benchmark::DoNotOptimize(b.img.bits());
    };
    benchutil::RunWarm(state, paint);
}
BENCHMARK(BM_QPainterDrawPoints)->Unit(benchmark::kMillisecond);

// Every paint sees a view 2 % away from the cached one and rebuilds.
void BM_CloudFirstPaint(benchmark::State& state)
{
    TBench& b = Bench();
    bool shifted = false;
    auto paint = [&] {
        shifted = !shifted;
        b.View(shifted ? 0.02f * kWidth : 0, 0);
        b.Paint();
        benchmark::DoNotOptimize(b.img.bits());
    };
    benchutil::RunWarm(state, paint);
}
BENCHMARK(BM_CloudFirstPaint)->Unit(benchmark::kMillisecond);

// The cache is built at one view; every paint pans 0.5 % from it.
void BM_CloudPanRepaint(benchmark::State& state)
{
    TBench& b = Bench();
    b.View(0, 0);
    b.Paint();
    b.View(0.005f * kWidth, 0);
    benchutil::RunWarm(state, [&] {
        b.Paint();
        benchmark::DoNotOptimize(b.img.bits());
    });
}
BENCHMARK(BM_CloudPanRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchutil::RunWithRatios(argc, argv, "BM_QPainterDrawPoints",
                                    std::to_string(kPoints) + " cloud points in a " + std::to_string(kWidth) + " x " + std::to_string(kHeight) + " image, as multiples of one drawPoints call of them all");
}
