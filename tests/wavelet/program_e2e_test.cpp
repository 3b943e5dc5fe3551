// The real wavelet program under an X server of its own, driven by keys as a
// user would: open samples/burst.tradb from the command line, run the
// transform, import dispersion curves from a ".tdc" file the solver wrote,
// show both projections and the 3-D view, export the coefficients as text and
// as a spreadsheet, print all pages to PDF, turn every set into an image with
// the wizard, hand a second file over from a second start and quit. The
// files it writes are read back here.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dispersion/solver_fixture.h"
#include "pdf_pages.h"
#include "program_driver.h"

namespace {

QString FindFile(const QString& Folder, const QString& Pattern)
{
    QDirIterator it(Folder, {Pattern}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The titles of the visible windows, for a failure's message.
std::string Windows()
{
    QStringList names;
    for (const QString& id : Xdo({"search", "--onlyvisible", "--name", "."}).split('\n', Qt::SkipEmptyParts))
        names << Xdo({"getwindowname", id});
    return names.join(QStringLiteral(" | ")).toStdString();
}

// The number of image objects in a PDF file written by Qt's PDF writer.
int PdfImageCount(const QByteArray& pdf)
{
    static const QRegularExpression re(QStringLiteral("/Subtype\\s*/Image"));
    return int(QString::fromLatin1(pdf).count(re));
}

}  // namespace

TEST(WaveletProgram, TransformViewsImportExportPrintWizardAndQuit)
{
    if (!TDrivenProgram::ToolsPresent())
        GTEST_SKIP() << "needs Xvfb and xdotool (./test installs both)";
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    ASSERT_TRUE(QFileInfo::exists(sample));
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("burst.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/burst.tradb"));
        SavePlateCurves(Home + QStringLiteral("/al2mm.tdc"), QStringLiteral("Aluminum 2 mm"), 6420, 3040, 0.002);
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    ASSERT_TRUE(QFileInfo(driven.Home(QStringLiteral("al2mm.tdc"))).size() > 1000);
    QProcess& program = driven.Process();

    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*burst")); }, 30000)) << Windows();
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^Wavelet R.*burst"}).section('\n', 0, 0);
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };

    // Ctrl+T runs the transform; Ctrl+I (enabled once a transform is there)
    // opens the dispersion curve file, then the import dialog
    // (a key sent while the wait window shows is lost, and one sent
    // before the window takes input too, so both are sent again until the
    // file dialog shows)
    const QString tdc = driven.Home(QStringLiteral("al2mm.tdc"));
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Keys("ctrl+t");
            WaitFor([] { return WindowShown(QStringLiteral("^Please wait")); }, 3000);
            WaitFor([] { return !WindowShown(QStringLiteral("^Please wait")); }, 60000);
            focusMain();
            Keys("ctrl+i");
        },
        [] { return WindowShown(QStringLiteral("^Open")); }, 3000, 90000))
        << "transform done, curve file dialog: " << Windows();
    TypeText(tdc);
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Import dispersion curves")); }, 15000)) << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return !WindowShown(QStringLiteral("^Import dispersion curves")); },
                      2000, 20000, false));
    EXPECT_FALSE(WindowShown(QStringLiteral("^Error"))) << Windows();

    // View: 2D Time projection, 2D Frequency projection, 3D Representation
    for (const char* keys : {"Return", "Down Return", "Down Down Return"}) {
        focusMain();
        Keys("alt+v");
        Keys(QString::fromLatin1(keys));
        ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Please wait")); }, 30000)) << Windows();
    }

    // File > Export to text file...: the separator, then the target
    const QString txt = driven.Home(QStringLiteral("coefficients.txt"));
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("Down Down Return"); },
                      [] { return WindowShown(QStringLiteral("^Export to text file")); }, 3000, 30000))
        << Windows();
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Select target filename")); }, 15000)) << Windows();
    TypeText(txt);
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Information")); }, 15000)) << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return !WindowShown(QStringLiteral("^Information")); }, 2000, 20000,
                      false));

    // Ctrl+X: the spreadsheet; without a program for it a box says where it is
    QString xlsx;
    ASSERT_TRUE(Until([&] { focusMain(); Keys("ctrl+x"); },
                      [&] { return !(xlsx = FindFile(driven.HomePath(), QStringLiteral("*.xlsx"))).isEmpty(); }, 5000,
                      30000, false))
        << Windows();
    if (WaitFor([] { return WindowShown(QStringLiteral("^Information")); }, 5000)) {
        ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return !WindowShown(QStringLiteral("^Information")); }, 2000,
                          20000, false));
    }

    // File > Print all pages...: the preview, Print... with the PDF writer
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("a"); },
                      [] { return WindowShown(QStringLiteral("Printer Page Settings")); }, 5000, 30000, false))
        << Windows();
    ASSERT_TRUE(Until([] { Keys("alt+p"); }, [] { return WindowShown(QStringLiteral("^Print$")); }, 3000, 30000,
                      false))
        << Windows();
    QString pdf;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (WindowShown(QStringLiteral("^Print$")))
                Keys("Return");
            pdf = FindFile(driven.HomePath(), QStringLiteral("*.pdf"));
            return !pdf.isEmpty() && QFileInfo(pdf).size() > 0 && !WindowShown(QStringLiteral("Printer Page Settings"));
        },
        60000))
        << "PDF: " << Windows();

    // Edit > Auto transformation to images: Next, Next, Start, then Finish
    // on the last page; the images go beside the file. The wizard's window
    // bears the program's title alone.
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+e"); Keys("Down Down Down Return"); },
                      [] { return WindowShown(QStringLiteral("^Wavelet R[0-9.]+$")); }, 3000, 30000))
        << Windows();
    // Return takes Next, Next and Start (one at a time: a press that
    // lands on the running page asks whether to abort), then Finish
    auto images = [&] {
        return QDir(driven.HomePath()).entryList({QStringLiteral("burst_*")}, QDir::Files, QDir::Name);
    };
    ASSERT_TRUE(Until([] { Keys("Return"); }, [&] { return !images().isEmpty(); }, 5000, 60000, false)) << Windows();
    ASSERT_TRUE(WaitFor([&] { return images().size() >= 8; }, 120000))
        << images().join(' ').toStdString() << " " << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); },
                      [] { return !WindowShown(QStringLiteral("^Wavelet R[0-9.]+$")); }, 3000, 60000, false))
        << Windows();

    // a second start with a file hands it to the running program and ends
    ASSERT_TRUE(QFile::copy(sample, driven.Home(QStringLiteral("second.tradb"))));
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment(driven.HomePath()));
    second.start(QStringLiteral(WAVELET_PROGRAM), {driven.Home(QStringLiteral("second.tradb"))});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*second\\.tradb")); }, 30000)) << Windows();
    EXPECT_EQ(program.state(), QProcess::Running);

    // File > Exit, the last item: Up from the first
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("Up Return"); },
                      [&] { return program.state() == QProcess::NotRunning || program.waitForFinished(100); }, 3000,
                      30000))
        << Windows();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // the coefficients as text: the program's name, the frequencies, then
    // one line per sample of the default window (1000 samples from 0 us,
    // 100 frequencies from 10 kHz), apart by semicolons, numbers with ten
    // mantissa digits
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = t.readAll().split('\n');
    ASSERT_EQ(lines.size(), 1003);
    EXPECT_TRUE(lines.takeLast().isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Wavelet R"));
    EXPECT_TRUE(lines[1].startsWith("\"T [\xC2\xB5s] \\ F [kHz]\";+1000000000e-08;+2000000000e-08;")) << lines[1].toStdString();
    for (int i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].endsWith('\r')) << i;
        ASSERT_EQ(lines[i].count(';'), 100) << i;
    }
    EXPECT_TRUE(lines[2].startsWith("+0000000000e+00;")) << lines[2].toStdString();
    EXPECT_TRUE(lines[1001].startsWith("+9990000000e-08;")) << lines[1001].toStdString();
    // the spreadsheet is a zip archive
    QFile x(xlsx);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_TRUE(x.read(2) == "PK");
    EXPECT_GT(x.size(), 10000);
    // one page with the contour and the 3-D view as images (the 3-D view
    // goes in one piece or in tiles; without it the page holds one image)
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray pdfBytes = p.readAll();
    EXPECT_EQ(PdfPageCount(pdfBytes), 1);
    EXPECT_GE(PdfImageCount(pdfBytes), 2);
    // one image per set, named by set number, in the format of a first
    // start (bitmap) at the size of a first start
    const QStringList written = images();
    EXPECT_EQ(written, QStringList({"burst_0000001.bmp", "burst_0000002.bmp", "burst_0000003.bmp", "burst_0000004.bmp",
                                    "burst_0000005.bmp", "burst_0000006.bmp", "burst_0000007.bmp", "burst_0000008.bmp"}));
    for (const QString& name : written) {
        const QImage img(driven.Home(name));
        EXPECT_FALSE(img.isNull()) << name.toStdString();
        EXPECT_EQ(img.size(), QSize(300, 200)) << name.toStdString();
    }
}
