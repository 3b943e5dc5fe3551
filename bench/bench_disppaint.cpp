// The paint of the dispersion program's diagrams with the most modes the
// setup takes (cL 20, cT 0.1 m/ms, 1 mm: 201 phase curves), in its window
// (offscreen, 1200 x 900), after one computation through the window:
//   - BM_RepaintCurves: the phase diagram painted again from its layers
//     (what the end of a run paints: the planes hold their drawn points);
//   - BM_FirstPaintCurves: both diagrams' first paint after their curves were
//     stored anew (a file opened, curves shown or hidden), storing untimed;
//   - BM_SegmentsOneByOne / BM_SegmentsAsRuns: the phase curves' display
//     points drawn on an image of the diagram's size, clipped to its plot,
//     with the program's pen through the draw styles, segment by segment (as the layers drew them
//     before) and as one run per batch (as they draw them now);
//   - BM_QPainterPolylines: the reference, the same points as plain
//     QPainter polylines with a pen of the same width on the same image and
//     clip.
// Every case runs once untimed first; the program prints each time as a
// multiple of the reference, with the machine's load.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/ui/canvas.h"
#include "base/ui/fmdialog.h"
#include "base/ui/prompt.h"
#include "benchapp.h"
#include "benchutil.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/drawstyles.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "dsp/parallel.h"

namespace {

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

TMainForm*& FormObject()
{
    static TMainForm* form = nullptr;
    return form;
}

// The window with the curves of the plate, computed once.
TMainForm& Form()
{
    TMainForm*& form = FormObject();
    if (form)
        return *form;
    benchutil::App();
    // the setup dialog is answered OK as it stands
    const TDialogRunner old = SetDialogRunner([](TScaledDialogForm&) { return int(mrOk); });
    form = new TMainForm;
    form->Run()->SetThreadPool(&Pool());
    form->resize(1200, 900);
    form->show();
    TPlateWaveSetup& s = form->Page()->Setup();
    s.CL = 20000;
    s.CT = 100;
    s.Thickness = 0.001;
    s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
    bool finished = false;
    form->OnRunFinished = [&finished](bool) { finished = true; };
    if (form->Calculate())
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    form->OnRunFinished = nullptr;
    SetDialogRunner(old);
    QCoreApplication::processEvents();
    return *form;
}

void BM_RepaintCurves(benchmark::State& state)
{
    TCombiDiagram2D* d = Form().DiagPhase();
    benchutil::RunWarm(state, [d] {
        d->ModifyAndInvalidate();
        d->repaint();
    });
    state.counters["curves"] = d->MultiCorrL().Planes();
}
BENCHMARK(BM_RepaintCurves)->Unit(benchmark::kMillisecond);

void BM_FirstPaintCurves(benchmark::State& state)
{
    TMainForm& f = Form();
    auto once = [&f] {
        f.DiagPhase()->repaint();
        f.DiagGroup()->repaint();
    };
    f.RedrawAllCurves();
    once();
    for (auto _ : state) {
        state.PauseTiming();
        f.RedrawAllCurves();
        state.ResumeTiming();
        once();
    }
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_FirstPaintCurves)->Unit(benchmark::kMillisecond);

// The display points of the phase diagram's curves, one list per curve,
// points closer than the layer's cell to the one before left out (as the
// layers leave them out), and the pen width the layers draw with.
struct TCurvePoints {
    QSize Size;
    QRect Plot;  // the clip of the layers' paint
    int PenWidth = 1;
    std::vector<std::vector<QPoint>> Curves;
};

const TCurvePoints& CurvePoints()
{
    static const TCurvePoints points = [] {
        TCurvePoints p;
        TCombiDiagram2D* d = Form().DiagPhase();
        p.Size = d->size();
        p.Plot = d->Axis().Origin().normalized();
        TCanvas canvas;
        TTargetInfo target(tdBitmap, &canvas, 96);
        const int cell = target.PenWidth300(5);
        p.PenWidth = target.PenWidth300(5);
        for (int32_t i = 1; i <= d->MultiCorrL().Planes(); ++i) {
            TSingleCorr* plane = d->MultiCorrL().GetPlane(i);
            std::vector<QPoint> curve;
            plane->ResetRead();
            const void* view = nullptr;
            int32_t n;
            while ((n = plane->TempStream().ReadView(view, 1 << 20)) > 0)
                for (int32_t k = 0; k < n; ++k) {
                    const auto& r = static_cast<const TCorrData2D*>(view)[k];
                    QPoint at;
                    d->Axis().UserToDisp(r.XValue, r.YValue, at);
                    if (curve.empty() || std::abs(at.x() - curve.back().x()) > cell ||
                        std::abs(at.y() - curve.back().y()) > cell)
                        curve.push_back(at);
                }
            plane->ResetRead();
            p.Curves.push_back(std::move(curve));
        }
        return p;
    }();
    return points;
}

// Draws the curves through the draw styles on a white image, each curve's
// points after the first handed over by Draw.
template <class F>
void DrawSegments(benchmark::State& state, F Draw)
{
    const TCurvePoints& p = CurvePoints();
    QImage image(p.Size, QImage::Format_RGB32);
    TGraphStyle style;
    TColorInfo colour;
    ColorInfoFromIndex(3, colour);
    style.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, colour, 5, 5);
    benchutil::RunWarm(state, [&] {
        image.fill(Qt::white);
        TCanvas canvas;
        canvas.Begin(&image);
        canvas.SetClipRect(p.Plot);
        canvas.Pen.Color = 0x8000C0;
        canvas.Pen.Width = p.PenWidth;
        TTargetInfo target(tdBitmap, &canvas, 96);
        TDrawStyles ds;
        ds.SetGraphStyle(style);
        ds.SetTargetInfo(&target);
        for (const std::vector<QPoint>& c : p.Curves)
            if (!c.empty()) {
                ds.LineStart(c[0]);
                Draw(ds, c);
            }
        canvas.End();
        benchmark::DoNotOptimize(image.bits());
    });
}

void BM_SegmentsOneByOne(benchmark::State& state)
{
    DrawSegments(state, [](TDrawStyles& ds, const std::vector<QPoint>& c) {
        for (size_t i = 1; i < c.size(); ++i)
            ds.DrawLine(c[i]);
    });
}
BENCHMARK(BM_SegmentsOneByOne)->Unit(benchmark::kMillisecond);

void BM_SegmentsAsRuns(benchmark::State& state)
{
    DrawSegments(state, [](TDrawStyles& ds, const std::vector<QPoint>& c) { ds.DrawLines(c.data() + 1, c.size() - 1); });
}
BENCHMARK(BM_SegmentsAsRuns)->Unit(benchmark::kMillisecond);

void BM_QPainterPolylines(benchmark::State& state)
{
    const TCurvePoints& p = CurvePoints();
    QImage image(p.Size, QImage::Format_RGB32);
    benchutil::RunWarm(state, [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(p.Plot);
        painter.setPen(QPen(QColor(0xC0, 0, 0x80), p.PenWidth));
        for (const std::vector<QPoint>& c : p.Curves)
            painter.drawPolyline(c.data(), int(c.size()));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    });
}
BENCHMARK(BM_QPainterPolylines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int rc = benchutil::RunWithRatios(
        argc, argv, "BM_QPainterPolylines",
        "The dispersion diagrams of 201 curves (cl 20, ct 0.1 m/ms, 1 mm) as multiples of plain QPainter polylines "
        "of the phase curves' points");
    delete FormObject();
    FormObject() = nullptr;
    benchutil::CloseApp();
    return rc;
}
