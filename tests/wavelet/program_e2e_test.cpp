// The real wavelet program under an X server of its own, driven by keys as a
// user would: open samples/burst.tradb from the command line, run the
// transform, import dispersion curves from a ".tdc" file the solver wrote,
// show both projections and the 3-D view, export the coefficients as text and
// as a spreadsheet, print all pages to PDF, turn every set into an image with
// the wizard, then compare page images with the wizard's (the set the
// user was on; after a step to the next set, which clears the transform;
// after "Go to Set..." and a run; on a duplicated page), hand a second file
// over from a second start and quit. The files it writes are read back here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "diagram/picture_checks.h"
#include "dispersion/solver_fixture.h"
#include "pdf_pages.h"
#include "program_driver.h"
#include "storage/trfixtures.h"
#include "xlsx_member.h"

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

// The visible windows of a driven program, its popup menus included (each
// is a window of its own while it shows).
int ProgramWindows(const QProcess& Program)
{
    return int(Xdo({"search", "--onlyvisible", "--pid", QString::number(Program.processId())})
                   .split('\n', Qt::SkipEmptyParts)
                   .size());
}

// Opens the waveform's menu (a right click into it) and picks the item of
// Key: waits for the menu to show, and for it to have taken the key.
bool WaveformMenuItem(const QProcess& Program, const QString& Main, const QString& Key)
{
    const int before = ProgramWindows(Program);
    if (!Until(
            [&] {
                Xdo({"windowfocus", "--sync", Main});
                Xdo({"mousemove", "--window", Main, "400", "200"});
                Xdo({"click", "3"});
            },
            [&] { return ProgramWindows(Program) > before; }, 10000, 60000, false))
        return false;
    Keys(Key);
    return WaitFor([&] { return ProgramWindows(Program) <= before; }, 30000);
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
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    ASSERT_TRUE(QFileInfo::exists(sample));
    // a page image the user saved under the name the wizard gives set 7
    const QByteArray ownImage("a page image the user saved");
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("burst.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/burst.tradb"));
        QFile own(Home + QStringLiteral("/burst_0000007.bmp"));
        if (own.open(QIODevice::WriteOnly))
            own.write(ownImage);
        // the text export's name is a link to the user's private notes
        QFile notes(Home + QStringLiteral("/notes.txt"));
        if (notes.open(QIODevice::WriteOnly))
            notes.write("private notes");
        QFile::link(Home + QStringLiteral("/notes.txt"), Home + QStringLiteral("/coefficients.txt"));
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
    FocusShown(QStringLiteral("^Open"));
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

    // File > Export to text file...: the separator's box, then the target's
    // file dialog. The name is taken (by the link): the dialog asks (a box
    // of the dialog's title), Yes replaces, and a box says the file was
    // written. Each box is waited for, and each step's result checked before
    // the next key. A name that did not reach the dialog's field (typed
    // before it had the keyboard) leaves the name the dialog offered
    // (burst.txt): that export is taken back and made again.
    const QString txt = driven.Home(QStringLiteral("coefficients.txt"));
    const QString offered = driven.Home(QStringLiteral("burst.txt"));
    const QString targetTitle = QStringLiteral("^Select target filename$");
    auto targetWindows = [&] {
        return Xdo({"search", "--onlyvisible", "--name", targetTitle}).split('\n', Qt::SkipEmptyParts);
    };
    auto textWritten = [&] {
        QFile t(txt);
        return !QFileInfo(txt).isSymLink() && t.open(QIODevice::ReadOnly) && t.readAll().count('\n') == 1002;
    };
    bool exported = false;
    for (int attempt = 0; attempt < 3 && !exported; ++attempt) {
        ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("Down Down Return"); },
                          [] { return WindowShown(QStringLiteral("^Export to text file")); }, 3000, 30000))
            << Windows();
        // Return takes the separator (semicolon): the file dialog shows
        ASSERT_TRUE(KeysTo(QStringLiteral("^Export to text file"), QStringLiteral("Return"),
                           [&] { return targetWindows().size() == 1; }, 3000, 30000))
            << Windows();
        const QString dialog = targetWindows().first();
        Xdo({"windowfocus", "--sync", dialog});
        TypeText(txt);
        // Return takes the name: the question, or (the name lost) the
        // export's own box
        const auto answered = [&] {
            return targetWindows().size() == 2 || WindowShown(QStringLiteral("^(Information|Error)$"));
        };
        // (sent again, to the dialog alone, while neither shows: a key sent
        // too early is lost)
        QElapsedTimer sending;
        sending.start();
        while (!answered() && sending.elapsed() < 30000) {
            Xdo({"windowfocus", "--sync", dialog});
            if (Xdo({"getwindowfocus"}) == dialog && !answered())
                Keys("Return");
            WaitFor(answered, 3000);
        }
        ASSERT_TRUE(answered()) << Windows();
        if (targetWindows().size() == 2) {
            QStringList windows = targetWindows();
            windows.removeAll(dialog);
            ASSERT_EQ(windows.size(), 1) << Windows();
            const QString question = windows.first();
            // Yes: the export runs, and its box says the file was written
            ASSERT_TRUE(Until([&] { Xdo({"windowfocus", "--sync", question}); Keys("alt+y"); },
                              [] { return WindowShown(QStringLiteral("^(Information|Error)$")); }, 3000, 30000,
                              false))
                << Windows();
            ASSERT_TRUE(WindowShown(QStringLiteral("^Information$"))) << Windows();
            ASSERT_TRUE(textWritten()) << "the box of the export shows, but the link at the target was not replaced "
                                      "by the coefficients";
            exported = true;
        } else {
            ASSERT_TRUE(QFileInfo::exists(offered))
                << "no question, and the export went neither to the name typed nor to the one offered: "
                << Windows();
            ASSERT_TRUE(QFile::remove(offered));
        }
        ASSERT_TRUE(KeysTo(QStringLiteral("^(Information|Error)$"), QStringLiteral("Return"),
                           [] { return !WindowShown(QStringLiteral("^(Information|Error)$")); }, 2000, 20000));
    }
    ASSERT_TRUE(exported) << "the name typed never reached the file dialog";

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
    // lands on the running page asks whether to abort). The user's image
    // of set 7 would be replaced: Start asks first, and Cancel (Escape)
    // leaves it byte for byte, with no image written; Start again and
    // Return ("Replace") runs. Then Finish.
    // the images in place; a new image is "<name>.XXXXXX.part" until it is
    // complete, and no image yet
    auto images = [&] {
        return QDir(driven.HomePath()).entryList({QStringLiteral("burst_???????.bmp")}, QDir::Files, QDir::Name);
    };
    auto imageBeingWritten = [&] {
        return !QDir(driven.HomePath()).entryList({QStringLiteral("burst_*.part")}, QDir::Files).isEmpty();
    };
    auto ownImageKept = [&] {
        QFile f(driven.Home(QStringLiteral("burst_0000007.bmp")));
        return f.open(QIODevice::ReadOnly) && f.readAll() == ownImage;
    };
    ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return WindowShown(QStringLiteral("^Confirm$")); }, 5000, 60000,
                      false))
        << Windows();
    ASSERT_TRUE(Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("^Confirm$")); }, 2000, 20000,
                      false))
        << Windows();
    EXPECT_TRUE(ownImageKept());
    EXPECT_EQ(images(), QStringList{QStringLiteral("burst_0000007.bmp")});
    EXPECT_FALSE(imageBeingWritten());
    EXPECT_TRUE(WindowShown(QStringLiteral("^Wavelet R[0-9.]+$"))) << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return WindowShown(QStringLiteral("^Confirm$")); }, 5000, 30000,
                      false))
        << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return !WindowShown(QStringLiteral("^Confirm$")); }, 2000, 20000,
                      false))
        << Windows();
    ASSERT_TRUE(WaitFor([&] { return images().size() == 8 && !imageBeingWritten() && !ownImageKept(); }, 120000))
        << images().join(' ').toStdString() << " " << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); },
                      [] { return !WindowShown(QStringLiteral("^Wavelet R[0-9.]+$")); }, 3000, 60000, false))
        << Windows();

    // The page images below are made as a user would, through the preview;
    // the last used size is the wizard's.
    auto pageImage = [&](const QString& Name) {
        const QString path = driven.Home(Name);
        QFile::remove(path);
        if (!SavePageImageByKeys(focusMain, path))
            return QImage();
        WaitFor([&] { return QFileInfo(path).size() > 0; }, 10000);
        const QImage img(path);
        img.save(OutPath(QStringLiteral("wavelet_e2e_") + QFileInfo(Name).completeBaseName() + QStringLiteral(".png")));
        return img;
    };
    // the time projection's curve colour (navy) below the waveform (whose
    // trigger line has it too); the other views have none of it
    auto navy = [](const QImage& Img) {
        int n = 0;
        const QImage img = Img.convertToFormat(QImage::Format_RGB32);
        for (int y = img.height() * 3 / 10; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.blue() >= 90 && c.red() <= 50 && c.green() <= 50;
            }
        return n;
    };
    // the share of pixels that differ by more than a little; a page and the
    // wizard's image are compared below the waveform, where the transform's
    // views are (the waveform's curve lies a pixel or two higher or lower in
    // the wizard's images, which at the default size is more than the few
    // pixels in a thousand allowed here)
    auto differing = [](const QImage& A, const QImage& B, bool BelowWaveform = false) {
        if (A.size() != B.size() || A.isNull())
            return 1.0;
        const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
        const int top = BelowWaveform ? a.height() * 3 / 10 : 0;
        int n = 0;
        for (int y = top; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
            }
        return double(n) / (a.width() * (a.height() - top));
    };
    // where two pictures differ (below the waveform), for a failure's message
    auto whereDiffer = [](const QImage& A, const QImage& B) {
        if (A.size() != B.size() || A.isNull())
            return std::string("sizes differ");
        const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
        QRect box;
        for (int y = a.height() * 3 / 10; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
                    box |= QRect(x, y, 1, 1);
            }
        return QStringLiteral("differing pixels within (%1, %2) - (%3, %4) of %5 x %6")
            .arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom()).arg(a.width()).arg(a.height())
            .toStdString();
    };

    // The wizard left the page on the set the user was on (set 1), with
    // its transform: the page image is the wizard's image of set 1.
    const QImage wizard1(driven.Home(QStringLiteral("burst_0000001.bmp")));
    wizard1.save(OutPath(QStringLiteral("wavelet_e2e_wizard1.png")));
    QImage(driven.Home(QStringLiteral("burst_0000008.bmp"))).save(OutPath(QStringLiteral("wavelet_e2e_wizard8.png")));
    const QImage page1 = pageImage(QStringLiteral("page1.bmp"));
    ASSERT_FALSE(page1.isNull()) << Windows();
    EXPECT_EQ(page1.size(), wizard1.size());
    EXPECT_GT(navy(wizard1), 5) << navy(wizard1);
    EXPECT_GT(navy(page1), 5) << navy(page1);
    EXPECT_LT(differing(page1, wizard1, true), 0.005) << whereDiffer(page1, wizard1);

    // "Next Set" from the waveform's menu: set 2, and nothing of set 1's
    // transform stays on the page.
    const QString geometry = Xdo({"getwindowgeometry", "--shell", main});
    ASSERT_TRUE(WaveformMenuItem(program, main, QStringLiteral("n"))) << "the waveform's menu: " << Windows();
    const QImage page2 = pageImage(QStringLiteral("page2.bmp"));
    ASSERT_FALSE(page2.isNull()) << Windows();
    EXPECT_EQ(navy(page2), 0) << geometry.toStdString();
    // (the views of set 1 are gone: the page's pictures differ in a few
    // per cent of their pixels)
    EXPECT_GT(differing(page2, page1), 0.02);

    // "Go to Set..." from the waveform's menu: index 8 is set 8 (of another
    // channel, ten times the amplitude); its transform gives the wizard's
    // image of set 8
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Xdo({"mousemove", "--window", main, "400", "200"});
            Xdo({"click", "3"});
            Keys("g");
        },
        [] { return WindowShown(QStringLiteral("^Go to Set or Index")); }, 3000, 30000))
        << Windows();
    FocusShown(QStringLiteral("^Go to Set or Index"));
    Keys("ctrl+a");
    TypeText(QStringLiteral("8"));
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Go to Set or Index")); }, 15000)) << Windows();
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Keys("ctrl+t");
            WaitFor([] { return WindowShown(QStringLiteral("^Please wait")); }, 3000);
        },
        [] { return !WindowShown(QStringLiteral("^Please wait")); }, 60000, 120000))
        << Windows();
    const QImage wizard8(driven.Home(QStringLiteral("burst_0000008.bmp")));
    const QImage page8 = pageImage(QStringLiteral("page8.bmp"));
    ASSERT_FALSE(page8.isNull()) << Windows();
    EXPECT_GT(navy(page8), 5) << navy(page8);
    EXPECT_LT(differing(page8, wizard8, true), 0.005) << whereDiffer(page8, wizard8);
    // (sets 1 and 8 of the sample differ little: about one pixel in a
    // hundred, where a page left on set 1 differs in none)
    EXPECT_GT(differing(page8, page1), 0.005);

    // Pages > Duplicate page (from the View menu one to the right): the copy
    // shows set 8 with its views as the page it came from
    focusMain();
    Keys("alt+v");
    Keys("Right");
    Keys("p");
    const QImage copy8 = pageImage(QStringLiteral("page8copy.bmp"));
    ASSERT_FALSE(copy8.isNull()) << Windows();
    EXPECT_GT(navy(copy8), 5) << navy(copy8);
    EXPECT_LT(differing(copy8, wizard8, true), 0.005);
    // there are two pages now: Pages > Delete page... asks (No keeps both)
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+v"); Keys("Right"); Keys("d"); },
                      [] { return WindowShown(QStringLiteral("^Confirm")); }, 3000, 30000))
        << Windows();
    ASSERT_TRUE(Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("^Confirm")); }, 2000, 20000,
                      false));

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

    // a later start with a file that is not there says so and ends; no
    // recent file opens in its place
    QProcess third;
    third.setProcessEnvironment(ProgramEnvironment(driven.HomePath()));
    third.start(QStringLiteral(WAVELET_PROGRAM), {driven.Home(QStringLiteral("gone.tradb"))});
    ASSERT_TRUE(third.waitForStarted(10000));
    EXPECT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Error")); }, 30000)) << Windows();
    ASSERT_TRUE(Until([] { Keys("Return"); }, [&] { return third.waitForFinished(100); }, 2000, 30000, false))
        << Windows();
    EXPECT_EQ(third.exitCode(), 0);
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
    // it replaced the link; the notes the link led to are as they were
    EXPECT_FALSE(QFileInfo(txt).isSymLink());
    QFile notes(driven.Home(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("private notes"));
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
    // and a second reader opens it: one sheet of numbers below its title
    TXlsxRead book = XlsxRead(xlsx);
    EXPECT_EQ(book.Error, "");
    ASSERT_EQ(book.Sheets.size(), 1);
    const auto& cells = book.Cells[book.Sheets[0]];
    EXPECT_TRUE(cells.count("B4") && cells.at("B4").Number);
    EXPECT_GT(cells.size(), 1000u);
    // one page with the contour and the 3-D view as images (the 3-D view
    // goes in one piece or in tiles; without it the page holds one image)
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray pdfBytes = p.readAll();
    EXPECT_EQ(PdfPageCount(pdfBytes), 1);
    EXPECT_GE(PdfImageCount(pdfBytes), 2);
    // one image per set, named by set number, in the format of a first
    // start (bitmap) at the size of a first start (the legible default)
    const QStringList written = images();
    EXPECT_FALSE(imageBeingWritten());
    EXPECT_EQ(written, QStringList({"burst_0000001.bmp", "burst_0000002.bmp", "burst_0000003.bmp", "burst_0000004.bmp",
                                    "burst_0000005.bmp", "burst_0000006.bmp", "burst_0000007.bmp", "burst_0000008.bmp"}));
    for (const QString& name : written) {
        const QImage img(driven.Home(name));
        EXPECT_FALSE(img.isNull()) << name.toStdString();
        EXPECT_EQ(img.size(), QSize(1280, 960)) << name.toStdString();
    }
}

namespace {

// The share of pixels of two images, below the waveform (from 30 % of the
// height down: the transform's views), that differ by more than a little
// (1 for images of different sizes).
double DifferingShare(const QImage& A, const QImage& B)
{
    if (A.size() != B.size() || A.isNull())
        return 1.0;
    const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = a.height() * 3 / 10; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
        }
    return double(n) / (a.width() * a.height());
}

}  // namespace

// The user is on set 2 with its transform and starts the wizard, then
// cancels it (Escape, Yes in the question) while it runs: the page is back on
// set 2 with its transform, as it was before the wizard, and the run wrote
// fewer images than there are sets. A larger transform (from the settings)
// gives the run time to be cancelled.
TEST(WaveletProgram, ACancelledWizardLeavesThePageAsItWas)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("burst.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/burst.tradb"));
        QDir().mkpath(Home + QStringLiteral("/.config/Torvik Group"));
        QFile ini(Home + QStringLiteral("/.config/Torvik Group/Wavelet.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[General]\nSamples=2048\nOffset=-200\nWT_FreqResHz=2000\n");
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*burst")); }, 30000)) << Windows();
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^Wavelet R.*burst"}).section('\n', 0, 0);
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };
    const QString wizard = QStringLiteral("^Wavelet R[0-9.]+$"), question = QStringLiteral("^Confirm$");

    // "Next Set" from the waveform's menu, then Ctrl+T
    ASSERT_TRUE(WaveformMenuItem(driven.Process(), main, QStringLiteral("n"))) << "the waveform's menu: " << Windows();
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Keys("ctrl+t");
            WaitFor([] { return WindowShown(QStringLiteral("^Please wait")); }, 3000);
        },
        [] { return !WindowShown(QStringLiteral("^Please wait")); }, 60000, 120000))
        << Windows();
    auto pageImage = [&](const QString& Name) {
        const QString path = driven.Home(Name);
        if (!SavePageImageByKeys(focusMain, path))
            return QImage();
        WaitFor([&] { return QFileInfo(path).size() > 0; }, 10000);
        const QImage img(path);
        img.save(OutPath(QStringLiteral("wavelet_e2e_cancel_") + QFileInfo(Name).completeBaseName() +
                         QStringLiteral(".png")));
        return img;
    };
    // (the first paint at a size lays the diagrams' margins out for the
    // labels it meets, so the user's own image of the page is the second)
    ASSERT_FALSE(pageImage(QStringLiteral("first.bmp")).isNull()) << Windows();
    const QImage before = pageImage(QStringLiteral("before.bmp"));
    ASSERT_FALSE(before.isNull()) << Windows();

    // the wizard: Next, Next, Start by their Alt keys until the first image
    // is there (a Return could land on the running page, whose focused
    // Cancel asks whether to abort, and a later one on that question as it
    // comes up, answering it: the run would end before the test's cancel;
    // the Alt keys do nothing on the running page and in the question)
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+e"); Keys("Down Down Down Return"); },
                      [&] { return WindowShown(wizard); }, 3000, 30000))
        << Windows();
    auto images = [&] {
        return QDir(driven.HomePath()).entryList({QStringLiteral("burst_???????.bmp")}, QDir::Files, QDir::Name);
    };
    ASSERT_TRUE(Until(
        [&] {
            FocusShown(wizard);
            Keys("alt+n");
            Keys("alt+s");
        },
        [&] { return !images().isEmpty(); }, 2500, 90000, false))
        << Windows();
    EXPECT_FALSE(WindowShown(question));
    // Escape: the question; Yes (Return) cancels
    ASSERT_TRUE(Until([&] { FocusShown(wizard); Keys("Escape"); }, [&] { return WindowShown(question); }, 2000, 30000,
                      false))
        << Windows();
    ASSERT_TRUE(KeysTo(question, QStringLiteral("Return"), [&] { return !WindowShown(question); }, 2000, 20000))
        << Windows();
    // the run ends after the set it was on; Finish
    ASSERT_TRUE(Until([&] { FocusShown(wizard); Keys("Return"); }, [&] { return !WindowShown(wizard); }, 3000, 90000,
                      false))
        << Windows();
    const QStringList written = images();
    EXPECT_FALSE(written.isEmpty());
    EXPECT_LT(written.size(), 8) << written.join(' ').toStdString();

    // the page is on set 2 with its transform, as before
    const QImage after = pageImage(QStringLiteral("after.bmp"));
    ASSERT_FALSE(after.isNull()) << Windows();
    EXPECT_LT(DifferingShare(after, before), 0.005) << DifferingShare(after, before);
    // the wizard's image of set 2 (when it got that far) is that page too
    if (written.size() >= 2) {
        EXPECT_LT(DifferingShare(QImage(driven.Home(written[1])), before), 0.005);
    }

    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("Up Return"); },
                      [&] { return driven.Process().state() == QProcess::NotRunning ||
                                   driven.Process().waitForFinished(100); },
                      3000, 30000))
        << Windows();
    EXPECT_EQ(driven.Process().exitCode(), 0);
}

namespace {

// The height of the window titled Title on the driven program's screen (0
// when none shows).
int ShownHeight(const QString& Title)
{
    const QString id = ShownWindow(Title);
    if (id.isEmpty())
        return 0;
    const QString shell = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    static const QRegularExpression height(QStringLiteral("HEIGHT=(\\d+)"));
    const QRegularExpressionMatch m = height.match(shell);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace

// With the program running, a second start hands its file over and ends at
// once, whether the file can be read or not: an unreadable one is reported
// by the running program alone (a picture under a database's name is no
// valid file, a line; a good file beside a named pipe at the name of its
// journal cannot be opened, and the box gives the reason on lines of their
// own), a good one is opened there; no second program stays.
TEST(WaveletProgram, ASecondStartEndsWhetherItsFileCanBeReadOrNot)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("burst.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/burst.tradb"));
        QFile::copy(sample, Home + QStringLiteral("/good.tradb"));
        QImage junk(16, 16, QImage::Format_RGB32);
        junk.fill(Qt::red);
        junk.save(Home + QStringLiteral("/notadb.tradb"), "PNG");
        QFile::copy(sample, Home + QStringLiteral("/piped.tradb"));
        ::mkfifo(QFile::encodeName(Home + QStringLiteral("/piped.tradb-journal")).constData(), 0600);
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*burst")); }, 30000)) << Windows();
    auto mainWindows = [] {
        return Xdo({"search", "--onlyvisible", "--name", "^Wavelet R"}).split('\n', Qt::SkipEmptyParts).size();
    };
    const qsizetype windowsBefore = mainWindows();
    // (it ends by itself; the unreadable file's box of the running program
    // is answered only after it ended: it waits for no answer)
    auto secondStart = [&](const QString& Name) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(ProgramEnvironment(driven.HomePath()));
        p->setWorkingDirectory(driven.HomePath());
        p->start(QStringLiteral(WAVELET_PROGRAM), {driven.Home(Name)});
        p->waitForFinished(120000);
        return p;
    };

    std::map<QString, int> boxHeight;
    for (const QString& file : {QStringLiteral("notadb.tradb"), QStringLiteral("piped.tradb")}) {
        SCOPED_TRACE(file.toStdString());
        auto junk = secondStart(file);
        ASSERT_EQ(junk->state(), QProcess::NotRunning) << "the second start stays: " << Windows();
        EXPECT_EQ(junk->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(junk->exitCode(), 0);
        // the running program says so, once, and why
        ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Error")); }, 30000)) << Windows();
        EXPECT_EQ(Xdo({"search", "--onlyvisible", "--name", "^Error"}).split('\n', Qt::SkipEmptyParts).size(), 1)
            << Windows();
        boxHeight[file] = ShownHeight(QStringLiteral("^Error"));
        EXPECT_EQ(mainWindows(), windowsBefore) << Windows();
        ASSERT_TRUE(KeysTo(QStringLiteral("^Error"), QStringLiteral("Return"),
                           [] { return !WindowShown(QStringLiteral("^Error")); }, 2000, 20000))
            << Windows();
        EXPECT_EQ(driven.Process().state(), QProcess::Running);
    }
    // (the texts themselves: mainform_test)
    EXPECT_GT(boxHeight[QStringLiteral("piped.tradb")], boxHeight[QStringLiteral("notadb.tradb")])
        << "the refused file's box gives no reason";

    auto good = secondStart(QStringLiteral("good.tradb"));
    ASSERT_EQ(good->state(), QProcess::NotRunning) << "the second start stays: " << Windows();
    EXPECT_EQ(good->exitCode(), 0);
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*good\\.tradb")); }, 30000)) << Windows();
    EXPECT_EQ(driven.Process().state(), QProcess::Running);

    // the open file refused since (a journal planted beside it as a pipe):
    // its transform (Ctrl+T) computes nothing and its box says why
    ASSERT_EQ(::mkfifo(QFile::encodeName(driven.Home(QStringLiteral("good.tradb-journal"))).constData(), 0600), 0);
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^Wavelet R.*good"}).section('\n', 0, 0);
    ASSERT_TRUE(Until([&] { Xdo({"windowfocus", "--sync", main}); Keys("ctrl+t"); },
                      [] { return WindowShown(QStringLiteral("^Error")); }, 3000, 30000))
        << "the transform of a file refused since said nothing: " << Windows();
    EXPECT_GT(ShownHeight(QStringLiteral("^Error")), boxHeight[QStringLiteral("notadb.tradb")])
        << "the box gives no reason";
    ASSERT_TRUE(KeysTo(QStringLiteral("^Error"), QStringLiteral("Return"),
                       [] { return !WindowShown(QStringLiteral("^Error")); }, 2000, 20000))
        << Windows();
    EXPECT_EQ(driven.Process().state(), QProcess::Running);
}

namespace {

// The screen of the driven program's X server, grabbed by a second start of
// this test program on that server (the tests themselves draw off screen).
QImage GrabDriverScreen(const QString& Path)
{
    if (!RunOnDrivenDisplay(QStringLiteral("WaveletProgram.GrabScreenChild"), {{QStringLiteral("TORVIK_GRAB_SCREEN"), Path}},
                            60000))
        return QImage();
    return QImage(Path);
}

}  // namespace

// Run by GrabDriverScreen on the driven program's X server.
TEST(WaveletProgram, GrabScreenChild)
{
    const QString path = qEnvironmentVariable("TORVIK_GRAB_SCREEN");
    if (path.isEmpty())
        GTEST_SKIP() << "runs in the start made by GrabDriverScreen";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->grabWindow(0).save(path));
}

namespace {

// The direction (degrees, Y up) from the middle of the colour-coded surface
// to the middle of its warm part (red to yellow: the highest magnitudes),
// among the pixels of Area; NaN without such pixels.
double SurfaceDirection(const QImage& Img, const QRect& Area)
{
    QPointF all, warm;
    int n = 0, w = 0;
    const QRect r = Area & Img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = Img.pixelColor(x, y).toHsv();
            if (c.hsvSaturationF() < 0.6 || c.valueF() < 0.4 || c.hsvHue() < 0)
                continue;
            all += QPointF(x, y);
            ++n;
            if (c.hsvHue() <= 60) {
                warm += QPointF(x, y);
                ++w;
            }
        }
    if (n < 50 || w < 5)
        return std::nan("");
    const QPointF d = warm / w - all / n;
    return std::atan2(-d.y(), d.x()) * 180 / M_PI;
}

double AngleBetween(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

}  // namespace

// The 3-D view turned by the user, about the line of sight (a drag with
// Shift) and about the vertical (a drag): the page image the program writes
// shows the surface turned as the screen shows it. The rotate dialog, which
// opens at the 3-D diagram's corner, tells where the diagram stands.
TEST(WaveletProgram, TurnedThreeDViewInThePageImage)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("burst.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/burst.tradb"));
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*burst")); }, 30000)) << Windows();
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^Wavelet R.*burst"}).section('\n', 0, 0);
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Keys("ctrl+t");
            WaitFor([] { return WindowShown(QStringLiteral("^Please wait")); }, 3000);
        },
        [] { return !WindowShown(QStringLiteral("^Please wait")); }, 60000, 120000))
        << Windows();
    // View > 3D Representation
    focusMain();
    Keys("alt+v");
    Keys("Down Down Return");
    ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Please wait")); }, 30000)) << Windows();

    // The main window's size; the 3-D view stands in the lower right of the
    // page. Its menu's "Rotate..." (third from the end, above the help and
    // the comment) opens the rotate dialog at the diagram's top left corner.
    const QString geometry = Xdo({"getwindowgeometry", "--shell", main});
    static const QRegularExpression wre(QStringLiteral("WIDTH=(\\d+)")), hre(QStringLiteral("HEIGHT=(\\d+)"));
    const int W = wre.match(geometry).captured(1).toInt(), H = hre.match(geometry).captured(1).toInt();
    ASSERT_GT(W, 600) << geometry.toStdString();
    const QPoint inView(W * 55 / 100, H * 65 / 100);
    ASSERT_TRUE(Until(
        [&] {
            focusMain();
            Xdo({"mousemove", "--window", main, QString::number(inView.x()), QString::number(inView.y())});
            Xdo({"click", "3"});
            Keys("Up Up Up Return");
        },
        [] { return WindowShown(QStringLiteral("^Rotate$")); }, 3000, 30000))
        << Windows();
    const QString rotate = ShownWindow(QStringLiteral("^Rotate$"));
    const QString at = Xdo({"getwindowgeometry", "--shell", rotate});
    static const QRegularExpression xre(QStringLiteral("X=(\\d+)")), yre(QStringLiteral("Y=(\\d+)"));
    const QPoint corner(xre.match(at).captured(1).toInt(), yre.match(at).captured(1).toInt());
    ASSERT_TRUE(Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("^Rotate$")); }, 2000, 20000,
                      false));
    // the diagram: from its corner to the right and down to the page's end
    // (the display options stand further right, without colours)
    const QRect diagram(corner, QPoint(W - 1, H - 1));
    ASSERT_TRUE(diagram.contains(inView)) << at.toStdString();

    // the surface's direction in a page image and on the screen. The page
    // image comes first: its keys reach the program after the drags, so it
    // is made from the view as turned. The screen shows the turn once the
    // program has painted it (later on a busy machine, and again where the
    // preview covered it): it is grabbed until it shows the page image's
    // direction, for at most 30 s, and a screen that never does fails.
    auto compare = [&](const QString& Name) {
        const QString path = driven.Home(Name + QStringLiteral(".bmp"));
        EXPECT_TRUE(SavePageImageByKeys(focusMain, path)) << Windows();
        WaitFor([&] { return QFileInfo(path).size() > 0; }, 10000);
        const QImage page(path);
        EXPECT_FALSE(page.isNull());
        page.save(OutPath(QStringLiteral("wavelet_e2e_3d_%1_page.png").arg(Name)));
        // the page image: the 3-D view is its lower right part
        const double inPage = SurfaceDirection(page, QRect(page.width() / 2, page.height() * 2 / 5, page.width() / 2,
                                                           page.height() * 3 / 5));
        QImage screen;
        double onScreen = std::nan("");
        WaitFor(
            [&] {
                screen = GrabDriverScreen(driven.Home(Name + QStringLiteral("_screen.png")));
                onScreen = SurfaceDirection(screen, diagram);
                return AngleBetween(onScreen, inPage) < 15;
            },
            30000);
        EXPECT_FALSE(screen.isNull());
        screen.save(OutPath(QStringLiteral("wavelet_e2e_3d_%1_screen.png").arg(Name)));
        EXPECT_LT(AngleBetween(onScreen, inPage), 15) << Name.toStdString() << ": " << onScreen << " " << inPage;
        return std::pair(onScreen, inPage);
    };
    const auto before = compare(QStringLiteral("default"));

    // a drag with Shift to the left turns the view about the line of sight
    // (a fifth of a degree per pixel), one without about the vertical
    const QPoint from = inView;
    auto drag = [&](int Dx, int Dy, bool Shift) {
        focusMain();
        Xdo({"mousemove", "--window", main, QString::number(from.x()), QString::number(from.y())});
        if (Shift)
            Xdo({"keydown", "shift"});
        Xdo({"mousedown", "1"});
        for (int i = 1; i <= 10; ++i)
            Xdo({"mousemove", "--window", main, QString::number(from.x() + Dx * i / 10),
                 QString::number(from.y() + Dy * i / 10)});
        Xdo({"mouseup", "1"});
        if (Shift)
            Xdo({"keyup", "shift"});
    };
    drag(-200, 0, true);
    drag(100, 0, false);
    const auto after = compare(QStringLiteral("turned"));
    // the turn shows in both
    EXPECT_GT(AngleBetween(before.first, after.first), 25) << before.first << " " << after.first;
    EXPECT_GT(AngleBetween(before.second, after.second), 25) << before.second << " " << after.second;

    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("Up Return"); },
                      [&] { return driven.Process().state() == QProcess::NotRunning ||
                                   driven.Process().waitForFinished(100); },
                      3000, 30000))
        << Windows();
}


// A window far into a long set and a wizard whose window lies past the end
// of every set, as a user meets them: a set of 400,000 samples at 100 kHz
// with the window at sample 335,620 (Edit > Transform Setup, Offset, OK
// runs it), then View > 2D Frequency projection; the program goes on
// answering (the About box opens). A second file of 20,000 short sets
// takes that setup over: the wizard says at Start that every set would be
// skipped, runs on request, and answers Escape while it skips them (the
// abort question shows); its Yes ends the run and Finish the wizard.
TEST(WaveletProgram, FarIntoALongSetAndAWizardOfSkippedSets)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("far.tra")}, [&](const QString& Home) {
        trfix::Zelk4Spec far;
        far.SampleRate = 100000;
        far.SamplesPerSet = 400000;
        far.BytesPerSet = 800000;
        trfix::Zelk4Set set;
        set.TRIndex = 1;
        set.AbsTime = 1000;
        set.Threshold = 100;
        set.Samples = trfix::Burst(400000, 3);
        far.Sets.push_back(set);
        trfix::WriteBytes(Home + QStringLiteral("/far.tra"), trfix::MakeZelk4(far).Bytes);
        trfix::Zelk4Spec many;
        many.SamplesPerSet = 256;
        many.BytesPerSet = 512;
        for (int n = 1; n <= 20000; ++n) {
            trfix::Zelk4Set s;
            s.TRIndex = n;
            s.AbsTime = 1000 * n;
            s.Threshold = 100;
            s.Samples = trfix::Burst(256, uint64_t(n));
            many.Sets.push_back(s);
        }
        trfix::WriteBytes(Home + QStringLiteral("/many.tra"), trfix::MakeZelk4(many).Bytes);
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    QProcess& program = driven.Process();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*far")); }, 30000)) << Windows();
    const QString main = ShownWindow(QStringLiteral("^Wavelet R.*far"));
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };

    // Edit > Transform Setup: Offset 335620, OK runs the transform
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+e"); Keys("Return"); },
                      [] { return WindowShown(QStringLiteral("^Transform Setup")); }, 3000, 30000))
        << Windows();
    FocusShown(QStringLiteral("^Transform Setup"));
    Keys("alt+f");
    Keys("ctrl+a");
    TypeText(QStringLiteral("335620"));
    ASSERT_TRUE(KeysTo(QStringLiteral("^Transform Setup"), QStringLiteral("Return"),
                       [] { return !WindowShown(QStringLiteral("^Transform Setup")); }, 3000, 30000))
        << Windows();
    ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Please wait")); }, 60000)) << Windows();
    // View > 2D Frequency projection, then Help > About: the program answers
    focusMain();
    Keys("alt+v");
    Keys("Down Return");
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+h"); Keys("Up Return"); },
                      [] { return WindowShown(QStringLiteral("^Program Information")); }, 5000, 60000))
        << "the program hangs with the frequency projection shown: " << Windows();
    ASSERT_TRUE(Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("^Program Information")); }, 2000, 20000,
                      false));

    // the file of short sets, handed over by a second start: its page takes
    // the setup saved above
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment(driven.HomePath()));
    second.start(QStringLiteral(WAVELET_PROGRAM), {driven.Home(QStringLiteral("many.tra"))});
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*many")); }, 30000)) << Windows();
    // Edit > Auto transformation to images: Next, Next, Start
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+e"); Keys("Down Down Down Return"); },
                      [] { return WindowShown(QStringLiteral("^Wavelet R[0-9.]+$")); }, 3000, 30000))
        << Windows();
    const QString wizard = QStringLiteral("^Wavelet R[0-9.]+$");
    // Start says first that every set would be skipped
    ASSERT_TRUE(Until([&] { FocusShown(wizard); Keys("Return"); },
                      [] { return WindowShown(QStringLiteral("^Warning$")); }, 3000, 60000, false))
        << Windows();
    ASSERT_TRUE(KeysTo(QStringLiteral("^Warning$"), QStringLiteral("alt+s"),
                       [] { return !WindowShown(QStringLiteral("^Warning$")); }, 3000, 30000))
        << Windows();
    // while it skips the sets, Escape gets its question at once
    QElapsedTimer asked;
    asked.start();
    ASSERT_TRUE(Until([&] { FocusShown(wizard); Keys("Escape"); },
                      [] { return WindowShown(QStringLiteral("^Confirm$")); }, 2000, 30000, false))
        << "Escape unanswered while the sets are skipped: " << Windows();
    std::fprintf(stderr, "the abort question showed %lld ms after the first Escape\n", qint64(asked.elapsed()));
    ASSERT_TRUE(KeysTo(QStringLiteral("^Confirm$"), QStringLiteral("Return"),
                       [] { return !WindowShown(QStringLiteral("^Confirm$")); }, 3000, 30000))
        << Windows();
    // the result page: Finish closes the wizard
    ASSERT_TRUE(Until([&] { FocusShown(wizard); Keys("Return"); }, [&] { return !WindowShown(wizard); }, 3000, 60000,
                      false))
        << Windows();
    EXPECT_TRUE(QDir(driven.HomePath()).entryList({QStringLiteral("many_*")}, QDir::Files).isEmpty());
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished(15000);
}
