// The real dispersion program under the X server of the test run, driven by
// keys as a user would: compute aluminium 1 mm, save the curves, export the
// spreadsheet, print the page to PDF and quit. The files it writes are read
// back here.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "base/fileclas.h"
#include "base/regstore.h"
#include "dsp/dispcurve.h"
#include "pdf_pages.h"
#include "program_driver.h"
#include "solver_fixture.h"
#include "xlsx_member.h"

namespace {

// The processor time the program has used so far (clock ticks).
long long CpuTicks(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(')').last().trimmed().split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Whether a thread of the program is ready to run (working, or waiting for a
// processor on a busy machine): a program that gets no processor time
// because others take it is not idle.
bool AnyThreadRunnable(qint64 Pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(Pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/stat")));
        if (f.open(QIODevice::ReadOnly) && f.readAll().split(')').last().trimmed().startsWith('R'))
            return true;
    }
    return false;
}

QString FindFile(const QString& Folder, const QString& Pattern)
{
    QDirIterator it(Folder, {Pattern}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

double At(const TPointXYList& c, double F)
{
    for (int i = 1; i < c.Count(); ++i) {
        const TPointXY a = c.GetPoint(i - 1), b = c.GetPoint(i);
        if ((a.X - F) * (b.X - F) <= 0 && a.X != b.X)
            return a.Y + (b.Y - a.Y) * (F - a.X) / (b.X - a.X);
    }
    return NAN;
}

// The driven program's main window once it shows; empty when it never does.
QString MainWindow()
{
    if (!WaitFor([] { return WindowShown(QStringLiteral("^Dispersion R")); }, 30000))
        return QString();
    return Xdo({"search", "--onlyvisible", "--name", "^Dispersion R"}).section('\n', 0, 0);
}

// F9: the setup dialog with aluminium 1 mm; Return starts the run.
bool StartRun(const std::function<void()>& FocusMain)
{
    if (!Until([&] { FocusMain(); Keys("F9"); }, [] { return WindowShown(QStringLiteral("Dispersion Curve Setup")); },
               3000, 30000))
        return false;
    FocusShown(QStringLiteral("Dispersion Curve Setup"));
    Keys("Return");
    return true;
}

// A picture of a window of the driven program, taken by a start of this
// test program on its X server (null when it could not be taken).
QImage DrivenWindowPicture(const QString& Window)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("window.png"));
    if (!RunOnDrivenDisplay(QStringLiteral("DispersionProgramPicture.WindowChild"),
                            {{QStringLiteral("TORVIK_GRAB_WINDOW"), Window}, {QStringLiteral("TORVIK_GRAB_OUT"), out}}))
        return QImage();
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The picture of a window once it has stopped changing (two pictures in a
// row alike); null when it never does.
QImage SettledWindowPicture(const QString& Window)
{
    QImage last = DrivenWindowPicture(Window), now;
    if (!WaitFor([&] { return (now = DrivenWindowPicture(Window)) == last || (last = now, false); }, 30000))
        return QImage();
    return now;
}

}  // namespace

// Takes the picture for DrivenWindowPicture (run by it on the driven
// program's X server).
TEST(DispersionProgramPicture, WindowChild)
{
    const QString out = QString::fromLocal8Bit(qgetenv("TORVIK_GRAB_OUT"));
    if (out.isEmpty())
        GTEST_SKIP() << "takes a picture of a driven program's window for another test";
    const WId window = WId(qgetenv("TORVIK_GRAB_WINDOW").toULongLong());
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(window).save(out));
}

// The program started on an X server and home folder of its own, its main
// window shown.
class DispersionProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* missing = TDrivenProgram::MissingTool())
            GTEST_SKIP() << MissingToolText(missing);
        FDriven = std::make_unique<TDrivenProgram>(QStringLiteral(DISPERSION_PROGRAM));
        ASSERT_TRUE(FDriven->Ready()) << FDriven->Why().toStdString();
        FMain = MainWindow();
        ASSERT_FALSE(FMain.isEmpty()) << "main window; program state " << int(FDriven->Process().state()) << " exit "
                                      << FDriven->Process().exitCode() << " windows: "
                                      << Xdo({"search", "--name", "."}).replace('\n', ' ').toStdString() << " stderr: "
                                      << FDriven->Process().readAllStandardError().toStdString();
    }
    void FocusMain() const { Xdo({"windowfocus", "--sync", FMain}); }
    // File > Open... of a file the program refuses: its error box shows and
    // is closed again.
    ::testing::AssertionResult OpenRefusedByKeys(const QString& Path) const
    {
        if (!Until([&] { FocusMain(); Keys("alt+f"); Keys("o"); }, [] { return WindowShown(QStringLiteral("^Open")); },
                   2000, 30000))
            return ::testing::AssertionFailure() << "Open";
        FocusShown(QStringLiteral("^Open"));
        TypeText(Path);
        Keys("Return");
        if (!WaitFor([] { return WindowShown(QStringLiteral("^Error$")); }, 15000))
            return ::testing::AssertionFailure() << "error box";
        if (!Until([] { Xdo({"search", "--onlyvisible", "--name", "^Error$", "windowfocus", "--sync"}); Keys("Return"); },
                   [] { return !WindowShown(QStringLiteral("^Error$")); }, 2000, 20000, false))
            return ::testing::AssertionFailure() << "the error box stays";
        return ::testing::AssertionSuccess();
    }
    // File > Save as... (enabled once a run has ended, so Wait covers the
    // run) with a full name; true once the file is written and the dialog
    // gone.
    bool SaveAsByKeys(const QString& Path, int Wait)
    {
        if (!Until([&] { FocusMain(); Keys("alt+f"); Keys("a"); },
                   [] { return WindowShown(QStringLiteral("Save As")); }, 2000, Wait))
            return false;
        FocusShown(QStringLiteral("Save As"));
        TypeText(Path);
        Keys("Return");
        return WaitFor([&] { return QFileInfo(Path).size() > 1000; }, 15000) &&
               WaitFor([] { return !WindowShown(QStringLiteral("Save As")); }, 15000);
    }
    std::unique_ptr<TDrivenProgram> FDriven;
    QString FMain;
};

TEST_F(DispersionProgram, ComputeSaveExportPrintAndQuit)
{
    TDrivenProgram& driven = *FDriven;
    QProcess& program = driven.Process();
    auto focusMain = [this] { FocusMain(); };
    focusMain();

    ASSERT_TRUE(StartRun(focusMain));

    // File > Save as... is enabled once the run has ended; the file dialog
    // takes a full name
    const QString tdc = driven.Home(QStringLiteral("al1mm.tdc"));
    ASSERT_TRUE(SaveAsByKeys(tdc, 240000)) << "run ended, curve file saved";

    // Ctrl+X: the spreadsheet; without a program for it a box says where it is
    QString xlsx;
    ASSERT_TRUE(Until([&] { focusMain(); Keys("ctrl+x"); },
                      [&] { return !(xlsx = FindFile(driven.HomePath(), QStringLiteral("*.xlsx"))).isEmpty(); }, 5000,
                      30000, false));
    if (WaitFor([] { return WindowShown(QStringLiteral("Information")); }, 5000)) {
        ASSERT_TRUE(Until([] { Keys("Return"); }, [] { return !WindowShown(QStringLiteral("Information")); }, 2000,
                          20000, false));
    }

    // F2: the print preview; Print... with the PDF writer as the printer
    ASSERT_TRUE(Until([&] { focusMain(); Keys("F2"); },
                      [] { return WindowShown(QStringLiteral("Printer Page Settings")); }, 5000, 30000, false));
    ASSERT_TRUE(Until([] { Keys("alt+p"); }, [] { return WindowShown(QStringLiteral("^Print$")); }, 3000, 30000,
                      false));
    QString pdf;
    const bool printed = WaitFor(
        [&] {
            if (WindowShown(QStringLiteral("^Print$")))
                Keys("Return");
            pdf = FindFile(driven.HomePath(), QStringLiteral("*.pdf"));
            return !pdf.isEmpty() && QFileInfo(pdf).size() > 0 && !WindowShown(QStringLiteral("Printer Page Settings"));
        },
        30000);
    ASSERT_TRUE(printed) << "PDF";

    // File > Exit: "x" marks Exit alone
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("x"); },
                      [&] { return program.state() == QProcess::NotRunning || program.waitForFinished(100); }, 3000,
                      30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // the files
    TDispersionCurves curves;
    TFile f(tdc);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(curves.Load(f));
    EXPECT_EQ(curves.Setup().Name, "Aluminum");
    ASSERT_GT(curves.PhaseModesA().Count(), 0);
    ASSERT_GT(curves.PhaseModesS().Count(), 0);
    EXPECT_NEAR(At(*curves.PhaseModesA().GetList(0), 1e6), 2297.087, 2297.087 * 2e-3);
    EXPECT_NEAR(At(*curves.PhaseModesS().GetList(0), 1e6), 5247.609, 5247.609 * 2e-3);
    EXPECT_EQ(QFileInfo(xlsx).fileName(), "Dispersion Curves.xlsx");
    // a second reader opens the workbook and reads the plate and the curves
    const TXlsxRead book = XlsxRead(xlsx);
    EXPECT_EQ(book.Error, "");
    if (book.Cells.count("Dispersion Curves")) {
        const auto& cells = book.Cells.at("Dispersion Curves");
        EXPECT_EQ(cells.count("C2") ? cells.at("C2").Text : QString(), "Aluminum");
        EXPECT_TRUE(cells.count("A10") && cells.at("A10").Number && cells.at("A10").Value > 0);
    } else {
        ADD_FAILURE() << "no sheet \"Dispersion Curves\"";
    }
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_EQ(PdfPageCount(p.readAll()), 1);

    // the settings file: the saved curve file heads the recent-file list, the
    // window's placement is kept, and nothing is left beside the file
    const QString company = driven.Home(QStringLiteral(".config/Torvik Group"));
    QFile ini(company + QStringLiteral("/Dispersion.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    TRegStore settings;
    settings.Parse(ini.readAll());
    const TRegStore::TEntry* recent = TRegStore::Value(settings.Find({QStringLiteral("MRU-Files-TDC")}), "MRU-01");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(QFileInfo(TRegStore::Decode(recent->Raw).Text).canonicalFilePath(), QFileInfo(tdc).canonicalFilePath());
    EXPECT_NE(TRegStore::Value(settings.Find({QStringLiteral("Position-Main")}), "Width"), nullptr);
    for (const QString& name : QDir(company).entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_TRUE(name.endsWith(QStringLiteral(".ini"))) << name.toStdString();
}

// A damaged curve file opened in the new, empty window is refused with its
// box, and the window stays as it was, pixel for pixel (its empty diagrams
// are not scaled anew).
TEST_F(DispersionProgram, ARefusedFileLeavesTheNewWindowAsItWas)
{
    const QString junk = FDriven->Home(QStringLiteral("junk.tdc"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a curve file at all");
    }
    FocusMain();
    const QImage before = SettledWindowPicture(FMain);
    ASSERT_FALSE(before.isNull()) << "the window's picture";
    ASSERT_TRUE(OpenRefusedByKeys(junk));
    FocusMain();
    const QImage after = SettledWindowPicture(FMain);
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differing += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the window changed";
    // (the pictures beside the test program, to look at)
    const QDir here(QCoreApplication::applicationDirPath());
    before.save(here.filePath(QStringLiteral("dispersion_refused_empty_before.png")));
    after.save(here.filePath(QStringLiteral("dispersion_refused_empty_after.png")));
    EXPECT_EQ(FDriven->Process().state(), QProcess::Running);
}

// Cancel in "Process Status" with the question left open until the run has
// ended (the program stops using the processor), then answered (Yes: a
// message says that the run had ended): the program lives on and keeps the
// run's curves.
namespace {
void CancelQuestionAnsweredAtTheRunsEnd(TDrivenProgram& driven, const std::function<void()>& focusMain, bool Yes,
                                        const std::function<bool(const QString&)>& SaveAs)
{
    QProcess& program = driven.Process();
    ASSERT_TRUE(StartRun(focusMain));
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("Process Status")); }, 30000));
    // Escape in the status window asks for the cancel
    ASSERT_TRUE(Until(
        [] {
            Xdo({"search", "--onlyvisible", "--name", "Process Status", "windowfocus", "--sync"});
            Keys("Escape");
        },
        [] { return WindowShown(QStringLiteral("^Confirm$")); }, 2000, 30000, false))
        << "the question";
    // the run ends behind the open question: the processor time stops rising
    // and no thread is ready to run
    long long before = CpuTicks(program.processId());
    ASSERT_TRUE(WaitFor(
        [&] {
            QThread::msleep(400);
            const long long now = CpuTicks(program.processId());
            const bool idle = now >= 0 && now - before <= 2 && !AnyThreadRunnable(program.processId());
            before = now;
            return idle;
        },
        240000))
        << "run ended";
    ASSERT_EQ(program.state(), QProcess::Running) << "the run's end left the question alone";
    EXPECT_TRUE(WindowShown(QStringLiteral("Process Status")));
    // not cancelled: the run had ended by itself, its curves stay (a Yes
    // is told so)
    ASSERT_TRUE(Until([Yes] { Xdo({"search", "--onlyvisible", "--name", "^Confirm$", "windowactivate", "--sync"}); Keys(Yes ? "alt+y" : "Escape"); },
                      [] { return !WindowShown(QStringLiteral("^Confirm$")); }, 2000, 20000, false));
    if (Yes) {
        ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Information$")); }, 20000))
            << "the message that the run had ended";
        ASSERT_TRUE(Until([] { Xdo({"search", "--onlyvisible", "--name", "^Information$", "windowactivate", "--sync"}); Keys("Return"); },
                          [] { return !WindowShown(QStringLiteral("^Information$")); }, 2000, 20000, false));
    }
    ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("Process Status")); }, 20000));
    ASSERT_EQ(program.state(), QProcess::Running);

    // the curves are still there: Save as works
    const QString tdc = driven.Home(QStringLiteral("kept.tdc"));
    ASSERT_TRUE(SaveAs(tdc)) << "curve file";
    program.terminate();
    program.waitForFinished(10000);
}
}  // namespace

TEST_F(DispersionProgram, CancelQuestionOpenAtTheRunsEnd)
{
    CancelQuestionAnsweredAtTheRunsEnd(*FDriven, [this] { FocusMain(); }, false,
                                       [this](const QString& Path) { return SaveAsByKeys(Path, 30000); });
}

TEST_F(DispersionProgram, YesToTheCancelQuestionAfterTheRunsEnd)
{
    CancelQuestionAnsweredAtTheRunsEnd(*FDriven, [this] { FocusMain(); }, true,
                                       [this](const QString& Path) { return SaveAsByKeys(Path, 30000); });
}

// Edit > "Show / hide curves..." hides S0 from the page (its colour leaves
// the page image the print preview exports), and a cut-short curve file
// opened through File > Open is refused with its error box while the window
// keeps what it showed.
TEST_F(DispersionProgram, HideAModeAndRefuseADamagedFile)
{
    TDrivenProgram& driven = *FDriven;
    QProcess& program = driven.Process();
    auto focusMain = [this] { FocusMain(); };

    ASSERT_TRUE(StartRun(focusMain));
    // the run has ended once Save as... works
    const QString tdc = driven.Home(QStringLiteral("good.tdc"));
    ASSERT_TRUE(SaveAsByKeys(tdc, 240000)) << "run ended, curve file saved";

    // F2, Bitmap..., the last used size, Save..., the file dialog, the box
    // that tells where the image went
    auto pageImage = [&](const QString& Name) {
        const QString path = driven.Home(Name);
        if (!SavePageImageByKeys(focusMain, path))
            return QImage();
        // the image type is the last used one: the name may end otherwise
        QString file;
        const QString pattern = QFileInfo(Name).completeBaseName() + QStringLiteral(".*");
        WaitFor([&] { return QFileInfo(file = FindFile(driven.HomePath(), pattern)).size() > 0; }, 10000);
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    };
    // the pixels in a mode's own colour (A0 and S0 have fixed colours)
    auto count = [](const QImage& Img, QRgb Colour) {
        int n = 0;
        for (int y = 0; y < Img.height(); ++y)
            for (int x = 0; x < Img.width(); ++x) {
                const QRgb p = Img.pixel(x, y);
                n += std::abs(qRed(p) - qRed(Colour)) <= 8 && std::abs(qGreen(p) - qGreen(Colour)) <= 8 &&
                     std::abs(qBlue(p) - qBlue(Colour)) <= 8;
            }
        return n;
    };
    const QRgb a0 = qRgb(31, 119, 180), s0 = qRgb(214, 39, 40);

    const QImage shown = pageImage(QStringLiteral("shown.png"));
    ASSERT_FALSE(shown.isNull()) << "page image " << QDir(driven.HomePath()).entryList().join(' ').toStdString();
    const int a0Shown = count(shown, a0), s0Shown = count(shown, s0);
    ASSERT_GT(s0Shown, 150);
    ASSERT_GT(a0Shown, 150);

    // Edit > Show / hide (the second item of the menu): its window, then
    // a click on the box of S0 (the first of the S-modes)
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+e"); Keys("Down"); Keys("Return"); },
                      [] { return WindowShown(QStringLiteral("^Show Curves$")); }, 3000, 30000))
        << "Show / hide";
    const QString onOff = Xdo({"search", "--onlyvisible", "--name", "^Show Curves$"}).section('\n', 0, 0);
    // the S-modes group is the right half of the window
    const QString geometry = Xdo({"getwindowgeometry", onOff}).section(QStringLiteral("Geometry: "), 1).section('x', 0, 0);
    const int width = geometry.toInt();
    ASSERT_GT(width, 100) << geometry.toStdString();
    Xdo({"mousemove", "--window", onOff, QString::number(width / 2 + 30), "36", "click", "1"});
    ASSERT_TRUE(Until([&] { Xdo({"windowfocus", "--sync", onOff}); Keys("Escape"); },
                      [] { return !WindowShown(QStringLiteral("^Show Curves$")); }, 2000, 20000, false));
    const QImage hidden = pageImage(QStringLiteral("hidden.png"));
    ASSERT_FALSE(hidden.isNull()) << "page image";
    // S0 has left both diagrams and the legends, A0 is still drawn
    EXPECT_LT(count(hidden, s0), s0Shown / 10) << s0Shown;
    EXPECT_GT(count(hidden, a0), a0Shown * 9 / 10) << a0Shown;

    // a curve file cut short: "Error reading ...", and the page stays
    const QString damaged = driven.Home(QStringLiteral("damaged.tdc"));
    {
        QFile in(tdc), out(damaged);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        const QByteArray bytes = in.readAll();
        out.write(bytes.left(bytes.size() / 2));
    }
    ASSERT_TRUE(OpenRefusedByKeys(damaged));
    ASSERT_EQ(program.state(), QProcess::Running);
    const QImage after = pageImage(QStringLiteral("after.png"));
    ASSERT_EQ(after.size(), hidden.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differing += after.pixel(x, y) != hidden.pixel(x, y);
    EXPECT_LT(differing, after.width() * after.height() / 1000) << "the page changed";
    program.terminate();
    program.waitForFinished(10000);
}

// A curve file opened by File > Open, then other curves computed (F9, the
// thickness typed as 2 mm): the window is an untitled document, and File >
// Save asks for a name, proposing "<material> <thickness> mm.tdc" beside the
// opened file. Return takes it: the opened file keeps every byte, the new one
// holds the new curves, and the title names it.
TEST_F(DispersionProgram, OpenComputeOtherCurvesAndSaveNeverWritesTheOpenedFile)
{
    TDrivenProgram& driven = *FDriven;
    QProcess& program = driven.Process();
    auto focusMain = [this] { FocusMain(); };
    const QString opened = driven.Home(QStringLiteral("steel.tdc"));
    ASSERT_TRUE(SavePlateCurves(opened, QStringLiteral("Steel"), 5960, 3235, 0.001));
    QFile o(opened);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    const QByteArray before = o.readAll();
    o.close();

    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("o"); },
                      [] { return WindowShown(QStringLiteral("^Open")); }, 2000, 30000))
        << "Open";
    FocusShown(QStringLiteral("^Open"));
    TypeText(opened);
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral(" - steel\\.tdc$")); }, 15000)) << "title names the file";

    // F9, Alt+T: the thickness; Return starts the run
    ASSERT_TRUE(Until([&] { focusMain(); Keys("F9"); },
                      [] { return WindowShown(QStringLiteral("Dispersion Curve Setup")); }, 3000, 30000));
    FocusShown(QStringLiteral("Dispersion Curve Setup"));
    Keys("alt+t");
    Keys("ctrl+a");
    TypeText(QStringLiteral("2"));
    Keys("Return");
    // the run has ended once the untitled document is marked changed
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral(" - Untitled\\*$")); }, 240000)) << "run ended";

    // File > Save: the save dialog with the proposed name; Return takes it
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+f"); Keys("s"); },
                      [] { return WindowShown(QStringLiteral("Save As")); }, 2000, 30000))
        << "Save asks for a name";
    Keys("Return");
    const QString saved = driven.Home(QStringLiteral("Steel 2.00 mm.tdc"));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(saved).size() > 1000; }, 15000))
        << QDir(driven.HomePath()).entryList().join(' ').toStdString();
    EXPECT_TRUE(WaitFor([] { return WindowShown(QStringLiteral(" - Steel 2\\.00 mm\\.tdc$")); }, 15000));

    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), before) << "the opened file is unchanged";
    TDispersionCurves curves;
    TFile f(saved);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(curves.Load(f));
    EXPECT_EQ(curves.Setup().Name, "Steel");
    EXPECT_DOUBLE_EQ(curves.Setup().Thickness, 0.002);
    EXPECT_GT(curves.PhaseModesA().Count(), 3);
    EXPECT_GT(curves.PhaseModesS().Count(), 3);
    program.terminate();
    program.waitForFinished(10000);
}
