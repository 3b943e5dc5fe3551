// The long operations of the wavelet program in the table of
// tests/long_operations.h: the transform, the 3-D view's surface of a
// large field, the worksheet export of a large table, the wizard over a
// file of large sets and with large page images in every format, and the
// opening of large files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLContext>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/fileclas.h"
#include "base/ui/dialog_script.h"
#include "base/ui/mrulist.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmoptjpg.h"
#include "diagram/fmprevw.h"
#include "diagram/msexcel.h"
#include "handler_access.h"
#include "library_scratch.h"
#include "long_operations.h"
#include "diagramgl/gl_checks.h"
#include "storage/tradbfix.h"
#include "storage/trfixtures.h"
#include "long_set.h"
#include "process_io.h"
#include "dsp/parallel.h"
#include "dsp/waveletu.h"
#include "diagram/gl3d/glbmpviewer.h"
#include "diagram/gl3d/gl3dhfld.h"
#include "tests/diagram/four_diagrams_page.h"
#include "wavelet/main.h"
#include "wavelet/wzautotra.h"
#include "wavelet/wvlhndl.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"
#include "diagram/grpexpbmp.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wizard_steps.h"

namespace {

// Shows the wavelet page on a set of Samples samples, the transform's range
// the whole set.
void ShowLongSetPage(TWvltChildPage& Page, trfix::TempFiles& Files, uint32_t Samples)
{
    Page.resize(1000, 760);
    TTransformSetupRecord s;
    s.Range = int32_t(Samples);
    s.Offset = 0;
    Page.SetSetup(s);
    Page.SetFileName(WriteLongSet(Files, Samples));
    Page.show();
}

// Whether the OpenGL driver draws from memory it is given, so that a net's
// arrays become its buffers at once (see TGL3dTableField::KeepNetArrays).
bool DriverDrawsFromArraysInPlace()
{
    T3dSharedMemViewer* v = T3dSharedMemViewer::Acquire();
    bool inPlace = false;
    if (v->PrepareSharedContext(64, 64) && v->MakeCurrent()) {
        inPlace = QOpenGLContext::currentContext()->hasExtension(QByteArrayLiteral("GL_AMD_pinned_memory"));
        v->DoneCurrent();
    }
    T3dSharedMemViewer::Release();
    return inPlace;
}

// The page's transform run as a row: a cancel leaves what it computed,
// marked as cancelled, and no wait window; a run to its end a valid result.
// After a cancel at most InHand(pieces of the run to the end) pieces of the
// transform's work (passes or tiles, see TransformWorkDone) are finished:
// those in hand.
void RunTransformRow(TWvltChildPage& Page, TScriptedPrompt& Prompt, const std::string& Name, std::vector<int> CancelAt,
                     const std::function<int64_t(int64_t RunToTheEnd)>& InHand)
{
    bool ended = true, result = false;
    int64_t workAtStart = 0, runToTheEnd = 0;
    TLongOperation op;
    op.Name = Name;
    op.Start = RunsToItsEnd(ended, [&] {
        workAtStart = TransformWorkDone();
        int32_t start = 0;
        result = Page.RunTransformation(false, start);
    });
    op.Ended = [&] { return ended; };
    op.Cancel = [&] { CancelInWaitWindow(Prompt); };
    op.CancelLeft = [&] { return !result && !Page.Running() && ShownWaitWindow() == nullptr; };
    op.Completed = [&] {
        runToTheEnd = TransformWorkDone() - workAtStart;
        return result && Page.TransformValid() && !Page.CntnWavelet()->TransformCancelled();
    };
    op.CancelAt = std::move(CancelAt);
    // one stage, the computation, whatever percent its status shows: its
    // cancel is made at its first report, however fast the machine
    op.WatchStages = [](std::function<void(const std::string&)> Observer) {
        return WatchWaitWindowStages([Observer = std::move(Observer)](const std::string& Status) {
            if (QString::fromStdString(Status).endsWith(QStringLiteral(" percent completed.")))
                Observer("computing");
        });
    };
    op.Stage = [] {
        return QString::fromStdString(WaitWindowStage()).endsWith(QStringLiteral(" percent completed."))
                   ? std::string("computing")
                   : std::string();
    };
    op.Stages = {"computing"};
    op.CanCancel = [] { return ShownWaitWindow() != nullptr; };
    op.WorkDone = [] { return TransformWorkDone(); };
    op.WorkInHand = [&] { return InHand(runToTheEnd); };
    RunLongOperation(op);
}

// PDF output through the preview's hidden PDF mode (the road of every
// print and PDF file) as a row. Each run writes over an earlier file of
// its name; a cancel at any moment ends it within the half second and
// leaves the earlier file byte for byte, nothing beside it and nothing in
// the private temporary folder.
// Its stages are the pages drawn, the document finished, and its copy onto
// the target. Its work: what WorkDone counts (the bytes written where not
// given); after a cancel at most InHand of it, or (bytes) the document, which
// is finished in one go, and a block of its copy.
void RunPdfRow(TScriptedPrompt& Prompt, const std::string& Name, const TOnPrintEvent& OnPrint,
               std::vector<int> CancelAt, int Pages = 1, std::function<int64_t()> WorkDone = {}, int64_t InHand = 0)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("page.pdf"));
    const auto contents = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString temp = GetAppTempFolder();
    const QStringList tempBefore = FilesIn(temp);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    bool ended = true, result = false, cancelledWriting = false;
    const auto whole = [&] {
        const QByteArray pdf = contents();
        return pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF");
    };
    TLongOperation op;
    op.Name = Name;
    op.Prepare = [&] {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("an earlier export") == 17);
    };
    op.Start = RunsToItsEnd(ended, [&] {
        TPreviewDialog preview;
        preview.Printer = &printer;
        preview.ReplaceAutoFiles = true;
        result = preview.Execute(OnPrint, false, apmPDFHide, target);
    });
    op.Ended = [&] { return ended; };
    // a cancel asked while the copy into the output ends may come when the
    // new file is in place: then the output is whole and reported done
    op.Cancel = [&] {
        cancelledWriting = QString::fromStdString(WaitWindowStage()).startsWith(QStringLiteral("Writing"));
        CancelInWaitWindow(Prompt);
    };
    op.CancelLeft = [&] {
        return ShownWaitWindow() == nullptr && FilesIn(dir.path()) == QStringList{QStringLiteral("page.pdf")} &&
               NewFilesIn(temp, tempBefore).isEmpty() &&
               ((!result && contents() == "an earlier export") || (result && cancelledWriting && whole()));
    };
    qint64 document = 0;  // the size of the document the run to the end wrote
    op.Completed = [&] {
        document = QFileInfo(target).size();
        return result && whole() && FilesIn(dir.path()) == QStringList{QStringLiteral("page.pdf")} &&
               NewFilesIn(temp, tempBefore).isEmpty();
    };
    op.Stage = WaitWindowStage;
    op.WatchStages = WatchWaitWindowStages;
    for (int n = 1; n <= Pages; ++n)
        op.Stages.push_back("Drawing page " + std::to_string(n) + " ...");
    op.Stages.push_back("Finishing the document for page.pdf ...");
    op.Stages.push_back("Writing \"page.pdf\" ...");
    op.CanCancel = [] { return ShownWaitWindow() != nullptr; };
    op.CancelAt = std::move(CancelAt);
    if (WorkDone) {
        op.WorkDone = std::move(WorkDone);
        op.WorkAfterCancel = InHand;
    } else {
        op.WorkDone = [] { return ProcessIo().Written; };
        op.WorkInHand = [&] { return document + 65536; };
    }
    RunLongOperation(op);
}

}  // namespace

TEST(LongOperations, WaveletTransformAnd3DSurface)
{
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    // x 100 frequencies: 6 M cells, a surface of 6 M points (within the memory limit)
    ShowLongSetPage(page, files, 60000);
    TScriptedPrompt prompt;  // the cancel's question: Yes
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });  // "Do you want to continue anyway?"
    // (the pass in hand: a cancel stops a pass spread over the workers at
    // once, and only the last frequency's, on the GUI thread, is finished)
    RunTransformRow(page, prompt, "wavelet transform (60000 samples x 100 frequencies)", {20, 50, 100},
                    [](int64_t) { return 1; });
    bool ended = true;

    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    REQUIRE_GL_OR_SKIP();
    // The process's first OpenGL context costs the software renderer of
    // the test X server a few hundred milliseconds of the GUI thread, once
    // (it compiles its programs; later 3-D views use that context again):
    // made before the row, as in a program that has shown a 3-D view.
    {
        TWave3DContainer first;
        first.resize(200, 150);
        first.show();
        (void)first.grab();
    }
    TLongOperation surface;
    surface.Name = "3-D surface of 6 M points";
    const auto drawing = [&] {
        return page.CntnWave3D() && page.CntnWave3D()->Diagram3D()->RenderingInSlices();
    };
    // the drawing of the surface a run before built (the operation of the
    // next row) has ended before a run starts
    surface.Prepare = [&] {
        while (drawing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    };
    surface.Start = RunsToItsEnd(ended, [&] {
        if (page.Visual3D())
            page.CreateVisual3D(true);  // off
        page.CreateVisual3D(true);
    });
    surface.Ended = [&] { return ended; };
    surface.Cancel = [&] { CancelInWaitWindow(prompt); };
    surface.CancelLeft = [&] { return !page.CntnWave3D()->HeightField()->Visible() && !drawing(); };
    // the surface on the screen when the operation ends: its drawing is
    // one of its stages, behind the wait window
    surface.Completed = [&] { return page.CntnWave3D()->HeightField()->Visible() && !drawing(); };
    // Cancelled while the surface is built or drawn, the wait window's
    // Cancel ends it within the half second and the view shows no surface.
    // Run to its end, the build hands the net to the driver at its end
    // (192 MB of vertices) without a long call. Each stage (the rows, the
    // strips arranged, the drawing) is cancelled as it begins.
    surface.CancelAt = {30, 100, 200};
    std::vector<std::string> seen;
    surface.WatchStages = [&seen](std::function<void(const std::string&)> Observer) {
        seen.clear();
        return WatchWaitWindowStages([&seen, Observer = std::move(Observer)](const std::string& Status) {
            seen.push_back(Status);
            Observer(Status);
        });
    };
    surface.Stage = WaitWindowStage;
    // (the hand-over is a stage of its own only where the driver copies the
    // arrays: one that draws from them in place takes them at once)
    surface.Stages = {SWv3DBuilding.toStdString(), SWv3DArranging.toStdString()};
    if (!DriverDrawsFromArraysInPlace())
        surface.Stages.push_back(SWv3DHandingOver.toStdString());
    surface.Stages.push_back(SWv3DDrawing.toStdString());
    surface.CanCancel = [] { return ShownWaitWindow() != nullptr; };
    // the rows built, the blocks joined, the slices drawn: a cancel leaves
    // the one in hand, and the slice its turn of the event loop may draw
    surface.WorkDone = [] { return NetWorkDone(); };
    surface.WorkAfterCancel = 2;
    RunLongOperation(surface);
    // the last run (cancelled in the last stage) went through every stage
    EXPECT_NE(std::find(seen.begin(), seen.end(), SWv3DDrawing.toStdString()), seen.end());

    // The finished surface (seconds of drawing on the software renderer)
    // drawn again after a turn of the view: in slices, the last finished
    // picture shown meanwhile, the event loop served throughout.
    page.CreateVisual3D(true);  // off
    page.CreateVisual3D(true);
    ASSERT_TRUE(page.CntnWave3D()->HeightField()->Visible());
    TWavelet3DDiagram* view = page.CntnWave3D()->Diagram3D();
    TLongOperation drawn;
    drawn.Name = "3-D surface of 6 M points drawn again";
    drawn.Start = [&] {
        view->Zoom(1.05);
        view->repaint();
    };
    drawn.Ended = [&] { return !drawing(); };
    drawn.Completed = [&] { return view->RenderCount() > 1 && view->ErrorText().isEmpty(); };
    RunLongOperation(drawn);
}

// The worksheet export of a table of 16,000 times x 100 columns: the cells,
// the library's close of the workbook, the rewrite of its numbers. A cancel
// in any of them ends it within the half second and leaves no file: none in
// the export folder, whose earlier workbook of the same name stays as it
// was, and none in the private temporary folder.
TEST(LongOperations, WaveletWorksheetExport)
{
    UseOwnRuntimeFolder();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SetExcelExportFolder(folder);
    const TDesktopOpener opener = SetDesktopOpener([](const QUrl&) { return true; });
    const QString earlier = folder + QStringLiteral("/table.xlsx");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier export");
    }
    TWaveletHandler handler;
    TWTDoubleArr2D table(16000, 99);
    for (size_t r = 0; r < table.size(); ++r)
        for (size_t c = 0; c < 99; ++c)
            table[r][c] = std::fabs(std::sin(double(r) * 0.01 + double(c)) * 1234.5678);
    TWaveletHandlerTestAccess::SetTable(handler, table, 10000000, 10000);
    const QString temp = GetAppTempFolder();
    const QStringList tempBefore = FilesIn(temp);
    // the library's temporary files have no name while open: none stays open
    const auto descriptors = [&temp] {
        QStringList open;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (const QString target = QFile::symLinkTarget(fds.filePath(fd)); target.startsWith(temp))
                open << target;
        return open;
    };
    const QStringList descriptorsBefore = descriptors();
    TScriptedPrompt prompt;
    bool ended = true, result = false;

    TLongOperation op;
    op.Name = "worksheet export (16000 x 100 cells)";
    op.Prepare = [&] { QFile::remove(folder + QStringLiteral("/table (2).xlsx")); };
    op.Start = RunsToItsEnd(ended, [&] { result = handler.ExportExcel(0, QStringLiteral("table")); });
    op.Ended = [&] { return ended; };
    op.Cancel = [&] { CancelInWaitWindow(prompt); };
    const auto untouched = [&] {
        QFile f(earlier);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "an earlier export";
    };
    op.CancelLeft = [&] {
        // a close abandoned by the cancel keeps its descriptors (of a file
        // without a name) until it ends, and may show the library's scratch
        // names for a moment
        const bool left = !result && ShownWaitWindow() == nullptr &&
                          FilesIn(folder) == QStringList{QStringLiteral("table.xlsx")} && untouched() &&
                          WithoutLibraryScratch(NewFilesIn(temp, tempBefore)).isEmpty();
        TExcelWorkbook::WaitForAbandonedCloses();
        return left && NewFilesIn(temp, tempBefore).isEmpty() && descriptors() == descriptorsBefore;
    };
    op.Completed = [&] {
        return result && FilesIn(folder) == QStringList({QStringLiteral("table (2).xlsx"), QStringLiteral("table.xlsx")}) &&
               untouched() && NewFilesIn(temp, tempBefore).isEmpty() && descriptors() == descriptorsBefore;
    };
    op.Stage = WaitWindowStage;
    op.WatchStages = WatchWaitWindowStages;
    // the cells (written in constant memory, their numbers made shortest as
    // their rows go out), the library's close, the copy
    op.Stages = {SExcelStageCells.toStdString(), SExcelStageClose.toStdString(), SExcelStageCopy.toStdString()};
    op.CanCancel = [] { return ShownWaitWindow() != nullptr; };
    op.CancelAt = {10};
    // the cells written and rewritten: a cancel is looked at before each
    // row, so it leaves the row in hand (100 numbers, each counted twice)
    // and what the library had kept of the rows before
    op.WorkDone = [] { return TExcelWorkbook::CellsDone(); };
    op.WorkAfterCancel = 1000;
    RunLongOperation(op);
    SetDesktopOpener(opener);
    SetExcelExportFolder(QString());
}

// The text export of the table of a transform of 30,000 samples x 100
// frequencies, and the save of the page's image (3035 x 2008 pixels, PNG),
// each into a file that exists: a cancel at any moment ends it within the
// half second, leaves the earlier file byte for byte and nothing beside it.
TEST(LongOperations, WaveletTextExportAndPageImage)
{
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    ShowLongSetPage(page, files, 30000);
    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("table.txt"));
    const auto write = [&](const QByteArray& Bytes) {
        QFile f(target);
        return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
    };
    const auto contents = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TScriptedPrompt prompt;
    bool ended = true, result = false;

    TLongOperation op;
    op.Name = "text export (30000 x 100 numbers)";
    op.Prepare = [&] { ASSERT_TRUE(write("an earlier export")); };
    op.Start = RunsToItsEnd(ended, [&] { result = page.ExportTextTo(target, QLatin1Char(';')); });
    op.Ended = [&] { return ended; };
    op.Cancel = [&] { CancelInWaitWindow(prompt); };
    op.CancelLeft = [&] {
        return !result && ShownWaitWindow() == nullptr && contents() == "an earlier export" &&
               FilesIn(dir.path()) == QStringList{QStringLiteral("table.txt")};
    };
    op.Completed = [&] {
        return result && contents().size() > 30000 * 100 * 10 && FilesIn(dir.path()) == QStringList{QStringLiteral("table.txt")};
    };
    op.CancelAt = {20, 200, 600, 1500};
    // the bytes written: a cancel is looked at before each row, and the rows
    // go out in blocks of 64 KB, so it leaves the block in hand
    op.WorkDone = [] { return ProcessIo().Written; };
    op.WorkAfterCancel = 2 * 65536;
    RunLongOperation(op);

    const TBitmapSizeInfo size = PageImageSize(257, 170, 300);
    TBitmapRes bmp;
    ASSERT_TRUE(PaintTargetBitmap(size, bmp, [&](TTargetInfo& target) { page.Print(&target); }));
    TSaveOptionsImage options;
    options.SelectedType = TValidImageFormat::vifPNG;
    const QString image = dir.filePath(QStringLiteral("page.png"));
    const auto imageBytes = [&] {
        QFile f(image);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TLongOperation save;
    save.Name = "page image save (3035 x 2008 pixels, PNG)";
    save.Prepare = [&] {
        QFile::remove(target);
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("an earlier image") == 16);
    };
    save.Start = RunsToItsEnd(ended, [&] {
        bool declined = false;
        result = SaveImageAsking(bmp, image, options, image, declined);
    });
    save.Ended = op.Ended;
    // The cancel reaches the writer at once, which then writes no further
    // byte. A cancel made once the new image is written (its file beside
    // the old one) may still see it put in place: the bytes of the new file
    // at the cancel tell a late cancel from a lost one.
    qint64 finalSize = -1, writtenAtCancel = 0;
    save.Cancel = [&] {
        CancelInWaitWindow(prompt);
        writtenAtCancel = 0;
        for (const QFileInfo& f : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (f.fileName() != QStringLiteral("page.png") || imageBytes() != "an earlier image")
                writtenAtCancel = std::max(writtenAtCancel, f.size());
    };
    save.CancelLeftFault = [&] {
        if (result && finalSize > 0 && writtenAtCancel >= finalSize - 65536 &&
            QImage(image).size() == QSize(3035, 2008) && FilesIn(dir.path()) == QStringList{QStringLiteral("page.png")})
            return std::string();  // the image was written when the cancel came: it completed
        std::string fault;
        if (result)
            fault += "the save reported success; ";
        if (ShownWaitWindow() != nullptr)
            fault += "the wait window still shows; ";
        if (imageBytes() != "an earlier image")
            fault += "the earlier image was replaced (" + std::to_string(imageBytes().size()) + " bytes); ";
        if (FilesIn(dir.path()) != QStringList{QStringLiteral("page.png")})
            fault += "the folder holds " + FilesIn(dir.path()).join(QStringLiteral(", ")).toStdString();
        return fault;
    };
    save.Completed = [&] {
        finalSize = QFileInfo(image).size();
        return result && QImage(image).size() == QSize(3035, 2008) &&
               FilesIn(dir.path()) == QStringList{QStringLiteral("page.png")};
    };
    save.CancelAt = {20, 80, 150};
    // the bytes written: the block of the image in hand
    save.WorkDone = [] { return ProcessIo().Written; };
    save.WorkAfterCancel = 65536;
    RunLongOperation(save);
}

// A page image drawn with the event loop served (its controls in turns, the
// fill, the large image and the long curves off the GUI thread) is the one
// drawn in one go, pixel for pixel.
TEST(LongOperations, PageImageServingEventsSamePixels)
{
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    ShowLongSetPage(page, files, 4000);
    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    const TBitmapSizeInfo size = PageImageSize(257, 170, 600);
    const auto print = [&](TTargetInfo& target) { page.Print(&target); };
    TBitmapRes once, served;
    ASSERT_TRUE(PaintTargetBitmap(size, once, print));
    int offThread = 0, turns = 0;
    ASSERT_TRUE(PaintTargetBitmap(
        size, served, print,
        [&](const std::function<void()>& Call) {
            ++offThread;
            RunServingEvents([&Call](TWorkProgress&) { Call(); });
        },
        [&] { ++turns; }));
    ASSERT_EQ(once.Image().size(), QSize(6071, 4016));
    EXPECT_GE(offThread, 3);  // the fill, the coefficient image, the set's curve
    EXPECT_GE(turns, 4);
    EXPECT_TRUE(once.Image() == served.Image());
}

// The Choi-Williams distribution of a long window: the transform's other
// kind, on its own workers, behind the same wait window.
TEST(LongOperations, ChoiWilliamsDistribution)
{
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    ShowLongSetPage(page, files, 32768);
    TTransformSetupRecord s = page.Setup();
    s.Transform = TTransformType::tft_CW;
    s.CWNumDamp = 1000;  // the sum's terms make each row long
    page.SetSetup(s);
    TScriptedPrompt prompt;  // the cancel's question: Yes
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });  // "Do you want to continue anyway?"
    // (a tile of rows on each worker, and those the workers finish while
    // the report that takes the cancel serves the GUI thread's events: a
    // time, not a count of tiles, so a quarter of the run at most)
    RunTransformRow(page, prompt, "Choi-Williams distribution (32768 samples)", {20, 100, 300},
                    [](int64_t RunToTheEnd) {
                        return std::max<int64_t>(GlobalThreadPool().ProcessorCount() + 1, RunToTheEnd / 4);
                    });
}

// Opening a large file reads its headers and the set shown, not its data:
// a file of 260 MB opens within one turn of the event loop that the table
// allows (there is nothing to cancel and no wait window). Rows: a ".tra"
// file of 2000 sets of 65536 samples, a ".tradb" database of 2000 sets of
// 65536 samples.
TEST(LongOperations, LargeFileOpens)
{
    trfix::TempFiles files;
    constexpr int kSets = 2000;
    constexpr uint32_t kSamples = 65536;
    const std::vector<int16_t> burst = trfix::Burst(int(kSamples), 3);
    trfix::Zelk4Spec tra;
    tra.SamplesPerSet = kSamples;
    tra.BytesPerSet = int32_t(2 * kSamples);
    for (int n = 1; n <= kSets; ++n) {
        trfix::Zelk4Set set;
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.Samples = burst;
        tra.Sets.push_back(set);
    }
    const QString traFile = files.Write(QStringLiteral("large.tra"), trfix::MakeZelk4(tra).Bytes);
    tra.Sets.clear();
    tradbfix::Spec db;
    db.Info = tradbfix::DefaultInfo(10000000, kSets);
    db.Params.push_back({});
    const std::vector<uint8_t> blob = tradbfix::RawBlob(burst);
    for (int n = 1; n <= kSets; ++n) {
        tradbfix::Set set;
        set.Time = int64_t(n) * 1000;
        set.TRAI = n;
        set.Samples = int32_t(kSamples);
        set.Blob = blob;
        db.Sets.push_back(std::move(set));
    }
    const QString dbFile = files.Path(QStringLiteral("large.tradb"));
    ASSERT_TRUE(tradbfix::MakeTradb(dbFile, db));
    db.Sets.clear();
    ASSERT_GT(QFileInfo(traFile).size(), 260000000);
    ASSERT_GT(QFileInfo(dbFile).size(), 260000000);

    TScriptedPrompt prompt;
    for (const QString& file : {traFile, dbFile}) {
        TMainForm form;
        form.MRUList()->Clear();
        form.resize(1000, 700);
        form.show();
        bool opened = false, ended = false;
        TLongOperation open;
        open.Name = "open of " + QFileInfo(file).fileName().toStdString() + " (2000 sets of 65536 samples)";
        open.Start = RunsToItsEnd(ended, [&] {
            opened = form.OpenFile(file);
        });
        open.Ended = [&] { return ended; };
        open.Cancel = [] {};
        open.CancelLeft = [] { return true; };
        open.Completed = [&] {
            return opened && form.ChildCount() == 1 && prompt.Requests.empty();
        };
        RunLongOperation(open);
        CommandLine().ProcessCommand();
    }
}

// The wizard (Edit > Auto transformation to images) over a file of twelve
// sets of 60000 samples, each a transform of 6 M cells and a page image:
// a cancel (the wizard's Cancel, OK in its question) ends the run at once,
// within the set it is on, and the page is back as it was (the user's
// set, its transform and setup).
namespace {

// A row of the wizard: the sets of a file, the page images it writes, and
// the cancel moments counted from its run page.
struct TWizardRow {
    int Sets = 12;
    int Samples = 60000;
    TBitmapSizeInfo Size;
    TValidImageFormat Format = TValidImageFormat::vifPNG;
    QSize Pixels;
    std::vector<int> CancelAt;
    // a window past the end of every set (a setup made for another file):
    // no transform is shown before, Start asks first, every set is skipped
    // and no image is written
    int32_t Offset = 0;
};

// The wizard of a wavelet page on set 2, driven with Next to its run.
void RunWizardRow(const TWizardRow& Row)
{
    trfix::TempFiles files;
    trfix::Zelk4Spec spec;
    spec.SamplesPerSet = uint32_t(Row.Samples);
    spec.BytesPerSet = int32_t(2 * Row.Samples);
    for (int n = 1; n <= Row.Sets; ++n) {
        trfix::Zelk4Set set;
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = 0;
        set.Threshold = 100;
        set.Samples = trfix::Burst(Row.Samples, uint64_t(n));
        spec.Sets.push_back(set);
    }
    const QString file = files.Write(QStringLiteral("sets.tra"), trfix::MakeZelk4(spec).Bytes);
    ASSERT_TRUE(SaveBitmapSizeInfo(Row.Size));
    TSaveOptionsImage options;
    options.SelectedType = Row.Format;
    ASSERT_TRUE(SaveImageSaveOptions(options));
    const QString ext = ImageFormatExt(Row.Format);

    TWvltChildPage page(nullptr, nullptr);
    page.resize(1000, 760);
    TTransformSetupRecord s;
    s.Range = uint32_t(Row.Samples);  // x 100 frequencies a set
    s.Offset = Row.Offset;
    page.SetSetup(s);
    page.SetFileName(file);
    page.show();
    page.TRContainer()->GotoSet(2);
    int32_t start = 0;
    const bool skipped = Row.Offset >= Row.Samples;
    const int64_t before = TransformWorkDone();
    if (!skipped) {
        ASSERT_TRUE(page.RunTransformation(true, start));
    }
    const int64_t userTransform = TransformWorkDone() - before;
    const auto table = page.CntnWavelet()->WvlHandler().SA();
    const TTransformSetupRecord user = page.Setup();
    TScriptedPrompt prompt;
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });
    QDir folder = QFileInfo(file).absoluteDir();
    auto images = [&] { return folder.entryList({QStringLiteral("sets_*") + ext}, QDir::Files); };

    bool ended = true;
    QPointer<TfmAutoTrafoWizard> wizard;
    size_t skippedSeen = 0;  // the sets the run skipped so far
    // Next through the first pages; Finish on the last
    TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
        wizard = &w;
        skippedSeen = w.FSkipped.size();  // (the result page: all the run skipped)
        if (step != 3)
            w.BtnNext()->click();
    });
    TLongOperation run;
    run.Name = QStringLiteral("wizard over %1 sets of %2 samples, %3 x %4 %5 images")
                   .arg(Row.Sets)
                   .arg(Row.Samples)
                   .arg(Row.Pixels.width())
                   .arg(Row.Pixels.height())
                   .arg(ext.mid(1).toUpper())
                   .toStdString();
    run.Prepare = [&] {
        skippedSeen = 0;
        for (const QString& f : images())
            folder.remove(f);
    };
    run.Start = RunsToItsEnd(ended, [&] {
        prompt.Answers = {};
        if (skipped)
            prompt.Answers = {mrYes};  // "Every set ... would be skipped": Start anyway
        steps.Start();
        RunAutoTransformWizard(&page, {}, [&](TPreviewDialog*, TTargetInfo& t) { page.Print(&t); });
        steps.Stop();
    });
    // ended when the run has stopped (the result page shows)
    run.Ended = [&] { return ended || (wizard && wizard->Step() == 4); };
    run.Cancel = [&] {
        prompt.Answers = {mrYes};  // "Are you sure you want to abort current operation?"
        if (wizard)
            wizard->BtnCancel()->click();
    };
    auto pageAsBefore = [&] {
        return page.TRContainer()->TRDiagram()->SetNo() == 2 && page.TransformValid() == !skipped &&
               page.CntnWavelet()->WvlHandler().SA() == table && page.Setup().Range == user.Range &&
               page.Setup().Offset == user.Offset;
    };
    // the images written are whole (a cancel after the last one leaves
    // all), and no partial file is left beside them
    auto wholeImages = [&] {
        for (const QString& f : images())
            if (QImage(folder.filePath(f)).size() != Row.Pixels)
                return false;
        return FilesIn(folder.path()).size() == images().size() + 1;  // + the set file
    };
    run.CancelLeft = [&] { return pageAsBefore() && wholeImages(); };
    run.Completed = [&] { return pageAsBefore() && images().size() == (skipped ? 0 : Row.Sets) && wholeImages(); };
    // counted from the run page (a loaded machine may take half a second to
    // show the wizard, and a cancel before it shows is none a user can make;
    // the cancels on its first pages are the wizard tests')
    run.Begun = [&] { return wizard && wizard->Step() == 3; };
    run.CancelAt = Row.CancelAt;
    // the transforms' pieces: a cancel leaves the piece in hand and the
    // transform that puts the user's page back, never another set's
    // and the sets skipped: a cancel leaves the set in hand
    run.WorkDone = [&] {
        if (wizard)
            skippedSeen = wizard->FSkipped.size();
        return TransformWorkDone() + int64_t(skippedSeen);
    };
    run.WorkAfterCancel = userTransform + 1;
    RunLongOperation(run);
}

}  // namespace

// Long transforms, images at the smallest legible page size at 120 dpi.
TEST(LongOperations, WizardOverLargeSets)
{
    TWizardRow row;
    row.Size.Width = 960;
    row.Size.Height = 720;
    row.Pixels = QSize(960, 720);
    row.CancelAt = {100, 300, 900, 1500};
    RunWizardRow(row);
}

// A window past the end of each of many short sets: the run walks over
// them, skipping each, and serves the event loop (its Cancel) at every set.
TEST(LongOperations, WizardOverSkippedSets)
{
    TWizardRow row;
    row.Sets = 3000;
    row.Samples = 256;
    row.Offset = 5000;
    row.Size.Width = 960;
    row.Size.Height = 720;
    row.Pixels = QSize(960, 720);  // (none written)
    row.CancelAt = {100, 300, 900, 1500};
    RunWizardRow(row);
}

// Short transforms, large page images in every format the wizard writes:
// most of the run is drawing, encoding and writing the images.
TEST(LongOperations, WizardWithLargePageImages)
{
    for (TValidImageFormat f : {TValidImageFormat::vifBMP, TValidImageFormat::vifJPG, TValidImageFormat::vifPNG}) {
        TWizardRow row;
        row.Sets = 4;
        row.Samples = 4000;
        row.Size = PageImageSize(257, 170, 300);
        row.Format = f;
        row.Pixels = QSize(3035, 2008);
        row.CancelAt = {100, 300, 600};
        RunWizardRow(row);
    }
    // the largest resolution a page image takes: drawn, encoded and written
    // in steps each of which serves the event loop
    TWizardRow row;
    row.Sets = 3;
    row.Samples = 4000;
    row.Size = PageImageSize(257, 170, 600);
    row.Format = TValidImageFormat::vifBMP;
    row.Pixels = QSize(6071, 4016);
    row.CancelAt = {100, 400};
    RunWizardRow(row);
}

// PDF output (RunPdfRow) of the wavelet page of a set of 150,000 samples
// (a coefficient image of 15 M pixels and curves of as many points), and
// of a 300 dpi page image of it (3035 x 2008 pixels, the wizard's kind of
// image) drawn onto each of three pages.
TEST(LongOperations, WaveletPdfOutput)
{
    UseOwnRuntimeFolder();
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    ShowLongSetPage(page, files, 150000);
    TScriptedPrompt prompt;
    prompt.Answers = {mrYes};  // the transform's memory question
    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    const TBitmapSizeInfo size = PageImageSize(257, 170, 300);
    TBitmapRes bmp;
    ASSERT_TRUE(PaintTargetBitmap(size, bmp, [&](TTargetInfo& target) { page.Print(&target); }));
    ASSERT_EQ(bmp.Image().size(), QSize(3035, 2008));
    const QImage image = bmp.Image();

    RunPdfRow(prompt, "PDF of the page of 150000 samples", [&](TPreviewDialog*, TTargetInfo& T) { page.Print(&T); },
              {10, 40});
    // three pages, each of the image (a print of all pages), each page a
    // picture of its own, not the former one again (made before the row:
    // the test's own copies are no work of the program's)
    std::vector<QImage> pageImages;
    for (uint32_t n = 0; n <= 3; ++n) {
        pageImages.push_back(image);
        pageImages.back().setPixel(int(n), int(n), 0xff000000u + n);
    }
    const auto threePages = [&](TPreviewDialog* D, TTargetInfo& T) {
        if (D && D->PrintPages())
            D->PrintPages()->MaxPage = 3;
        for (int32_t n = T.MinPrintPage(); n <= T.MaxPrintPage(); ++n) {
            T.Canvas()->StretchDraw(T.OutRect(), pageImages[size_t(std::clamp(n, 0, 3))]);
            if (n < T.MaxPrintPage())
                T.NewPage();
        }
    };
    RunPdfRow(prompt, "PDF of three pages of a 300 dpi page image (3035 x 2008 pixels)", threePages, {10, 40}, 3);
}

// The page with the 3-D view of a surface of 6 M points, shown and drawn:
// its outputs render the view's tiles offscreen for their target, each
// tile's net in slices with the event loop served between them. Each output
// is a test of its own, so that they run side by side.
struct TLong3DPage {
    trfix::TempFiles Files;
    TWvltChildPage Page{nullptr, nullptr};
    TScriptedPrompt Prompt;
    TDialogScript Script{[](TScaledDialogForm&) { return int(mrOk); }};
    bool Shown = false;

    TLong3DPage()
    {
        ShowLongSetPage(Page, Files, 60000);
        int32_t start = 0;
        if (!Page.RunTransformation(true, start))
            return;
        Page.CreateVisual3D(true);
        if (!Page.CntnWave3D() || !Page.CntnWave3D()->HeightField()->Visible())
            return;
        TWavelet3DDiagram* view = Page.CntnWave3D()->Diagram3D();
        while (view->RenderingInSlices())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // drawn by OpenGL, not only laid out: a view without a context
        // draws nothing and says why
        Shown = view->RenderCount() > 0 && view->ErrorText().isEmpty();
    }
    TOnPrintEvent Printer()
    {
        return [this](TPreviewDialog*, TTargetInfo& T) { Page.Print(&T); };
    }
};

// written to a PDF file (RunPdfRow)
TEST(LongOperations, Wavelet3DPagePrint)
{
    REQUIRE_GL_OR_SKIP();
    UseOwnRuntimeFolder();
    TLong3DPage page;
    ASSERT_TRUE(page.Shown);
    // the slices of the view's tiles drawn: the one in hand
    RunPdfRow(page.Prompt, "PDF of the page with the 3-D view of 6 M points", page.Printer(), {30, 1500, 5000}, 1,
              NetWorkDone, 2);
}

// saved as a 300 dpi page image as "Print to Bitmap" draws it, stopped as
// the wizard stops it (interactively the wait window's Cancel does the same)
TEST(LongOperations, Wavelet3DPageImage)
{
    REQUIRE_GL_OR_SKIP();
    UseOwnRuntimeFolder();
    TLong3DPage page;
    ASSERT_TRUE(page.Shown);
    ASSERT_TRUE(StorePngPageImageSize(257, 170, 300));
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    bool ended = true, result = false, stop = false;
    TLongOperation img;
    img.Name = "300 dpi page image of the page with the 3-D view of 6 M points";
    img.Prepare = [&] {
        QFile::remove(png);
        stop = false;
    };
    img.Start = RunsToItsEnd(ended, [&] {
        TPreviewDialog preview;
        preview.ReplaceAutoFiles = true;
        preview.AutoStopped = [&] { return stop; };
        result = preview.Execute(page.Printer(), false, apmJPGHide, png);
    });
    img.Ended = [&] { return ended; };
    img.Cancel = [&] { stop = true; };
    img.CancelLeft = [&] { return !result && QDir(dir.path()).isEmpty(); };
    img.Completed = [&] { return result && QImage(png).size() == QSize(3035, 2008); };
    img.CancelAt = {30, 800, 3000};
    // the slices of the view's tiles drawn: the one in hand
    img.WorkDone = [] { return NetWorkDone(); };
    img.WorkAfterCancel = 2;
    RunLongOperation(img);
}

// the preview window on the page: opened, then zoomed and made larger, each
// picture drawn with the event loop served
TEST(LongOperations, Wavelet3DPagePreview)
{
    REQUIRE_GL_OR_SKIP();
    UseOwnRuntimeFolder();
    TLong3DPage page;
    ASSERT_TRUE(page.Shown);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    bool ended = true, result = false;
    const auto showPreview = [&](const TfmPrintPreview::TPreviewRunner& Runner) {
        TfmPrintPreview::SetPreviewRunner(Runner);
        TPreviewDialog preview;
        preview.Printer = &printer;
        result = preview.Execute(page.Printer(), false);
        TfmPrintPreview::SetPreviewRunner({});
    };
    QImage opened, zoomed;
    TLongOperation shown;
    shown.Name = "preview of the page with the 3-D view of 6 M points, opened, zoomed and resized";
    shown.Start = RunsToItsEnd(ended, [&] {
        showPreview([&](TfmPrintPreview& w) {
            w.resize(900, 700);
            w.show();
            w.RedrawPreview();
            opened = w.PreviewImage();
            w.SetUserScale(2);
            w.resize(1000, 760);
            w.RedrawPreview();
            zoomed = w.PreviewImage();
            w.BtnClose()->click();
        });
    });
    shown.Ended = [&] { return ended; };
    shown.Cancel = [] {};
    shown.CancelLeft = [] { return true; };
    shown.Completed = [&] { return result && !opened.isNull() && zoomed.width() > opened.width(); };
    RunLongOperation(shown);
    // the picture drawn with the events served is the one drawn in one go
    // (the hidden window's)
    showPreview([&](TfmPrintPreview& w) {
        w.resize(1000, 760);
        w.show();
        w.SetUserScale(2);
        w.RedrawPreview();
        const QImage served = w.PreviewImage();
        w.hide();
        w.RedrawPreview();
        EXPECT_FALSE(served.isNull());
        EXPECT_TRUE(w.PreviewImage() == served);
        EXPECT_EQ(served.size(), zoomed.size());
    });
}
