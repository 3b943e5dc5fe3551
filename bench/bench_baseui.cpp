// The base control's picture cache and the canvas line rules, each against
// a reference measured in the same run:
//   - a paint of an unchanged off-screen control (one image copy) against a
//     full repaint of the same control;
//   - 1-pixel lines through the canvas (end pixel left out) against plain
//     QPainter lines on the same image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>

#include "benchapp.h"
#include "base/ui/basctrl.h"

namespace {

using benchutil::App;

// A control that draws a waveform of 4000 segments.
class TWave : public TBasicControl {
protected:
    void DoPaint() override
    {
        TBasicControl::DoPaint();
        TCanvas* c = Canvas();
        c->Pen.Color = RGBColor(0, 0, 255);
        const QRect r = OutRect();
        c->MoveTo(r.left(), r.center().y());
        for (int i = 0; i < 4000; ++i) {
            const int x = r.left() + i * r.width() / 4000;
            const int y = r.center().y() + int(std::sin(i * 0.05) * r.height() * 0.4);
            c->LineTo(x, y);
        }
    }
};

void BM_ControlFullRepaint(benchmark::State& state)
{
    App();
    TWave w;
    w.resize(800, 400);
    w.SetOffScreen(true);
    QImage target(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        w.SetModified(true);
        w.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_ControlFullRepaint);

void BM_ControlCachedPaint(benchmark::State& state)
{
    App();
    TWave w;
    w.resize(800, 400);
    w.SetOffScreen(true);
    QImage target(800, 400, QImage::Format_RGB32);
    w.render(&target);
    for (auto _ : state) {
        w.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_ControlCachedPaint);

void BM_QPainterLines(benchmark::State& state)
{
    App();
    QImage img(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.setPen(QColor(0, 0, 255));
        QPoint last(0, 200);
        for (int i = 0; i < 4000; ++i) {
            const QPoint next(i / 5, 200 + int(std::sin(i * 0.05) * 160));
            p.drawLine(last, next);
            last = next;
        }
    }
}
BENCHMARK(BM_QPainterLines);

void BM_CanvasLines(benchmark::State& state)
{
    App();
    QImage img(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        TCanvas c;
        c.Begin(&img);
        c.Pen.Color = RGBColor(0, 0, 255);
        c.MoveTo(0, 200);
        for (int i = 0; i < 4000; ++i)
            c.LineTo(i / 5, 200 + int(std::sin(i * 0.05) * 160));
        c.End();
    }
}
BENCHMARK(BM_CanvasLines);

}  // namespace

BENCHMARK_MAIN();
