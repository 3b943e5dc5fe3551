// The OpenGL 3-D diagram with a height field of 500,000 cells (1000 x 500)
// at 1920 x 1200, under an X server (xvfb-run -a -s "-screen 0 1920x1200x24"):
//   - BM_FieldFirstRender: a rendering that builds the field (every height
//     asked, the net built into its vertex and index buffers), draws it and
//     reads the picture back;
//   - BM_FieldLaterRender: a rendering that draws the buffers built before
//     and reads the picture back;
//   - BM_PrintLetterPage600: a letter page (8.5 x 11 inches) at 600 pixels
//     per inch printed onto a bitmap target; its counters hold the peak
//     resident memory while printing (goal: below 400 MB), the memory
//     resident before and the page's own size (MB).
// The program prints the later rendering as a share of the first (the goal
// is at most a third), by real time and by the processor time of all the
// process's threads (the driver renders on threads of its own; on a busy
// machine their processor time varies less than the real time). Run alone
// (--benchmark_filter=Print), the printing is that of a process that has
// shown no 3-D picture before.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "benchapp.h"
#include "base/ui/canvas.h"
#include "benchutil.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/gl3d/gl3dhfld.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1200, kCols = 1000, kRows = 500;

using benchutil::App;

struct TScene {
    TDiagramGL3D Diagram;
    TGL3dHeightField* Field = nullptr;
    TScene()
    {
        Diagram.resize(kWidth, kHeight);
        TGLAxis3d* ax = Diagram.Axis();
        ax->SetUserUnitsX(0, 1000, 0);
        ax->SetUserUnitsY(0, 1, 0);
        ax->SetUserUnitsZ(0, 500, 0);
        Field = new TGL3dHeightField(&Diagram);
        Field->WorkLo = {0, 0, 0};
        Field->WorkHi = {kCols - 1, 0, kRows - 1};
        Field->SetScale(0, 0, kCols - 1, 0, 1000);
        Field->SetScale(2, 0, kRows - 1, 0, 500);
        Field->SetupColors(0, 1, 64, nullptr, scLin, false, false);
        Field->OnGetHeight = [](float x, float z, float& h, TColorVector&, TTexPoint&, bool&) {
            h = 0.5f + 0.4f * std::sin(x * 0.02f) * std::cos(z * 0.03f);
        };
        Diagram.MarkStructureChanged();
    }
};

// Made on first use, freed at the end of main while the application lives.
TScene* GScene = nullptr;

TScene& Scene()
{
    App();
    if (!GScene)
        GScene = new TScene;
    return *GScene;
}

// The processor time of all threads of the process, in seconds.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// All threads' processor seconds per rendering of the first and the later
// renderings.
double GFirstCpu = 0, GLaterCpu = 0;

// Keeps the all-threads processor time per iteration of a run in Sec and
// as its counter "all_threads_ms".
class TProcessClock {
public:
    explicit TProcessClock(double& Sec) : FSec(Sec), FStart(ProcessSeconds()) {}
    void Stop(benchmark::State& state)
    {
        if (state.iterations() == 0)
            return;
        FSec = (ProcessSeconds() - FStart) / double(state.iterations());
        state.counters["all_threads_ms"] = FSec * 1e3;
    }

private:
    double& FSec;
    double FStart;
};

void BM_FieldFirstRender(benchmark::State& state)
{
    TScene& s = Scene();
    TProcessClock clock(GFirstCpu);
    for (auto _ : state) {
        s.Field->StructureChange();
        const QImage img = s.Diagram.RenderScene(kWidth, kHeight, 96);
        if (!s.Diagram.ErrorText().isEmpty()) {
            state.SkipWithError(s.Diagram.ErrorText().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(img.constBits());
    }
    clock.Stop(state);
}
BENCHMARK(BM_FieldFirstRender)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FieldLaterRender(benchmark::State& state)
{
    TScene& s = Scene();
    (void)s.Diagram.RenderScene(kWidth, kHeight, 96);
    TProcessClock clock(GLaterCpu);
    for (auto _ : state) {
        const QImage img = s.Diagram.RenderScene(kWidth, kHeight, 96);
        if (!s.Diagram.ErrorText().isEmpty()) {
            state.SkipWithError(s.Diagram.ErrorText().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(img.constBits());
    }
    clock.Stop(state);
}
BENCHMARK(BM_FieldLaterRender)->Unit(benchmark::kMillisecond)->Iterations(10);

// Starts the peak resident memory afresh from the memory resident now
// (Linux: 5 into clear_refs); false where that is not possible.
bool ResetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

void BM_PrintLetterPage600(benchmark::State& state)
{
    TScene& s = Scene();
    s.Diagram.show();
    const int W = 5100, H = 6600;
    long before = 0, peak = 0;
    bool reset = true;
    for (auto _ : state) {
        before = benchutil::StatusKB("VmRSS");
        // the peak from here on; without the reset it is the process's
        reset = ResetPeakResident();
        QImage page(W, H, QImage::Format_RGB32);
        page.fill(Qt::white);
        TCanvas canvas;
        canvas.Begin(&page);
        TTargetInfo target(tdBitmap, &canvas, 600);
        target.SetOutRect(QRect(0, 0, W, H));
        s.Diagram.Print(&target);
        canvas.End();
        peak = benchutil::StatusKB("VmHWM");
        if (!s.Diagram.ErrorText().isEmpty()) {
            state.SkipWithError(s.Diagram.ErrorText().toUtf8().constData());
            break;
        }
    }
    state.counters["peak_MB"] = double(peak) / 1024;
    state.counters["before_MB"] = double(before) / 1024;
    state.counters["page_MB"] = double(int64_t(W) * H * 4) / (1024 * 1024);
    if (!reset)
        state.SetLabel("peak of the whole process");
}
BENCHMARK(BM_PrintLetterPage600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    App();
    benchmark::Initialize(&argc, argv);
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double first = reporter.Sec("BM_FieldFirstRender"), later = reporter.Sec("BM_FieldLaterRender");
    if (first > 0 && later > 0)
        std::printf("later render / first render: %.3f (goal <= 0.333)\n", later / first);
    if (GFirstCpu > 0 && GLaterCpu > 0)
        std::printf("by the processor time of all threads: %.3f (%.0f ms / %.0f ms)\n", GLaterCpu / GFirstCpu,
                    GLaterCpu * 1e3, GFirstCpu * 1e3);

    std::fflush(stdout);
    delete GScene;
    GScene = nullptr;
    benchmark::Shutdown();
    return 0;
}
