// Symbols of a 2-D diagram against plain QPainter ellipses, in one run:
//   - BM_DiagramSymbols/<dot style>: a 1920 x 1080 diagram with axes, grid
//     and labels and 100,000 symbols of one dot style drawn through the draw
//     styles, painted into an image;
//   - BM_DiagramStamps/<dot style>: the same with each symbol stamped from
//     the symbol image the draw styles build once;
//   - BM_QPainterEllipses: the reference, 100,000 QPainter::drawEllipse
//     calls of the same size at the same display points on an image of the
//     same size.
// The program prints each run's time as a multiple of the reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

#include "benchapp.h"
#include "benchutil.h"
#include "diagram/diagram2d.h"
#include "diagram/drawstyles.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kPoints = 100000;

using benchutil::App;

// The same pseudo-random user points in every run (X 0 .. 100, Y 0 .. 10).
const std::vector<QPointF>& UserPoints()
{
    static const std::vector<QPointF> pts = [] {
        std::mt19937 gen(12345);
        std::uniform_real_distribution<double> ux(0, 100), uy(0, 10);
        std::vector<QPointF> v(kPoints);
        for (QPointF& p : v)
            p = QPointF(ux(gen), uy(gen));
        return v;
    }();
    return pts;
}

TGraphStyle SymbolStyle(int dotStyle)
{
    TGraphStyle g;
    TColorInfo colour;
    ColorInfoFromIndex(3, colour);
    g.SetStyle(TBarStyle::bsNone, TDotStyle(dotStyle), colour, 2);
    return g;
}

// A diagram of the benchmark's size painting the points in its paint hook.
struct TBenchDiagram {
    TDiagram2D d;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};
    TCanvas canvas;
    TTargetInfo target{tdBitmap, &canvas, 96};
    std::vector<QPoint> disp;  // display points of the last paint

    TBenchDiagram()
    {
        d.resize(kWidth, kHeight);
        d.Axis().SetUserUnitsX(0, 100, 0.02f);
        d.Axis().SetUserUnitsY(0, 10, 0.02f);
        target.SetOutRect(QRect(0, 0, kWidth, kHeight));
    }
    void Paint()
    {
        canvas.Begin(&image);
        d.Print(&target);
        canvas.End();
    }
    // The display points of the user points on this diagram.
    void Convert()
    {
        disp.resize(UserPoints().size());
        for (size_t i = 0; i < disp.size(); ++i)
            disp[i] = d.UserPointToDisp(UserPoints()[i]);
    }
};

// Paints the benchmark diagram with the symbols of the dot style of the
// run; Draw puts one symbol at a display point, after Prepare (given the
// draw styles bound to the target) has run once per paint.
template <class TPrepare, class TDraw>
void RunSymbols(benchmark::State& state, TPrepare Prepare, TDraw Draw)
{
    App();
    TBenchDiagram b;
    const TGraphStyle style = SymbolStyle(int(state.range(0)));
    TDrawStyles ds;
    b.d.OnPaint = [&](TBasicControl*) {
        b.d.SetPaintTool(style.Symbol(), false);
        ds.SetGraphStyle(style);
        ds.SetTargetInfo(b.d.TargetInfo());
        Prepare(ds);
        for (const QPointF& p : UserPoints())
            Draw(ds, b.d.UserPointToDisp(p));
    };
    for (auto _ : state) {
        b.Paint();
        benchmark::DoNotOptimize(b.image.bits());
    }
}

void BM_DiagramSymbols(benchmark::State& state)
{
    RunSymbols(state, [](TDrawStyles&) {}, [](TDrawStyles& ds, const QPoint& at) { ds.DrawDot(at); });
}
BENCHMARK(BM_DiagramSymbols)->DenseRange(1, 12)->Unit(benchmark::kMillisecond);

void BM_DiagramStamps(benchmark::State& state)
{
    QImage symbol;
    int offset = 0;
    RunSymbols(
        state, [&](TDrawStyles& ds) { ds.BuildSymbolMask(symbol, nullptr, offset); },
        [&](TDrawStyles& ds, const QPoint& at) {
            ds.Canvas()->Painter()->drawImage(at.x() - offset, at.y() - offset, symbol);
        });
}
BENCHMARK(BM_DiagramStamps)->DenseRange(1, 12)->Unit(benchmark::kMillisecond);

void BM_QPainterEllipses(benchmark::State& state)
{
    App();
    TBenchDiagram b;
    b.Paint();
    b.Convert();
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    // The circle symbol's size at 96 ppi: half size 2, box 5 x 5.
    const int d = 2;
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(QPen(QColor(0, 0, 160), 1));
        p.setBrush(QColor(0, 0, 255));
        for (const QPoint& pt : b.disp)
            p.drawEllipse(QRect(pt.x() - d, pt.y() - d, 2 * d, 2 * d));
        p.end();
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_QPainterEllipses)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchutil::RunWithRatios(argc, argv, "BM_QPainterEllipses",
                                    std::to_string(kPoints) + " symbols on a " + std::to_string(kWidth) + " x " + std::to_string(kHeight) + " diagram with axes, as multiples of " + std::to_string(kPoints) + " plain drawEllipse calls");
}
