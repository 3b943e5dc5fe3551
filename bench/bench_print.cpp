// Page output through the print preview against a plain image save, in one
// run:
//   - BM_PagePng: a landscape page of four 2-D diagrams exported as one
//     257 x 170 mm page image at 300 dpi (3035 x 2008 pixels, PNG, 24 bit)
//     through the hidden page-image mode: painting, conversion and saving;
//   - BM_PagePdf: the same page printed to a PDF file through the hidden
//     PDF mode;
//   - BM_PagePaint: the painting of BM_PagePng alone;
//   - BM_QImageSave: the reference, QImage::save as PNG of an image of the
//     same size that was painted once before the run.
// The program prints each run's time as a multiple of the reference. Every
// case runs once untimed before its timed loop, so that it starts warm and
// measures its own memory, not the heap a case before it freed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <memory>

#include "benchapp.h"
#include "benchutil.h"
#include "diagram/fmbmpclp.h"
#include "tests/diagram/four_diagrams_page.h"

namespace {

using benchutil::App;

// Settings and output files in a folder of their own.
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    static const bool once = [] {
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        StorePngPageImageSize(257, 170, 300);
        return true;
    }();
    (void)once;
    return dir;
}

void RunHidden(benchmark::State& state, TAutoPrintMode mode, const QString& name)
{
    App();
    const QString file = Dir().filePath(name);
    TFourDiagramsPage page(2000);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    TPreviewDialog preview;
    preview.Printer = &printer;
    preview.ReplaceAutoFiles = true;  // every pass writes the same file
    if (!preview.Execute(page.Callback(), false, mode, file)) {
        state.SkipWithError("output failed");
        return;
    }
    for (auto _ : state) {
        if (!preview.Execute(page.Callback(), false, mode, file)) {
            state.SkipWithError("output failed");
            return;
        }
    }
    state.counters["load"] = benchutil::LoadAverage();
}

void BM_PagePng(benchmark::State& state) { RunHidden(state, apmJPGHide, QStringLiteral("page.png")); }
BENCHMARK(BM_PagePng)->Unit(benchmark::kMillisecond);

void BM_PagePdf(benchmark::State& state) { RunHidden(state, apmPDFHide, QStringLiteral("page.pdf")); }
BENCHMARK(BM_PagePdf)->Unit(benchmark::kMillisecond);

void BM_QImageSave(benchmark::State& state)
{
    App();
    TFourDiagramsPage page(2000);
    QImage image(3035, 2008, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TCanvas canvas;
        canvas.Begin(&image);
        TTargetInfo target(tdBitmap, &canvas, 300);
        target.SetIsMonochrome(false);
        target.SetOutRect(QRect(0, 0, image.width(), image.height()));
        page.Callback()(nullptr, target);
        canvas.End();
    }
    const QString file = Dir().filePath(QStringLiteral("reference.png"));
    if (!image.save(file, "png")) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        if (!image.save(file, "png")) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_QImageSave)->Unit(benchmark::kMillisecond);

// The painting of the page image alone, into the bitmap it reuses.
void BM_PagePaint(benchmark::State& state)
{
    App();
    TFourDiagramsPage page(2000);
    const TBitmapSizeInfo size = PageImageSize(257, 170, 300);
    TBitmapRes bmp;
    auto paint = [&] { return PaintTargetBitmap(size, bmp, [&](TTargetInfo& t) { page.Callback()(nullptr, t); }); };
    if (!paint()) {
        state.SkipWithError("paint failed");
        return;
    }
    for (auto _ : state)
        paint();
    state.counters["load"] = benchutil::LoadAverage();
}
BENCHMARK(BM_PagePaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchutil::RunWithRatios(argc, argv, "BM_QImageSave",
                                    "A page of four diagrams, as multiples of QImage::save of a painted 3035 x 2008 PNG");
}
