// The dispersion program's window: a whole computation with live drawing,
// the menu states, saving and reading back, the frequency scale and the
// pictures of the window during and after a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <cstring>
#include <QComboBox>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "base/ui/dialog_scopes.h"
#include "base/fileclas.h"
#include "base/streams.h"
#include "diagram/fmcommnt.h"
#include "diagram/gbcommnt.h"
#include "diagram/msexcel.h"
#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include <QDir>
#include "base/ui/fmdialog.h"
#include "base/ui/helpintf.h"
#include "base/ui/resimages.h"
#include "base/ui/mrulist.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/dispcolor.h"
#include "diagram/legend.h"
#include "diagram/picture_checks.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/fmdsconoff.h"
#include "dispersion/ui/fmwait.h"
#include "dispersion/ui/fmdispdf.h"
#include "dispersion/ui/fmfndvel.h"
#include "base/ui/prompt.h"
#include "diagram/leglabel.h"
#include <QLineEdit>
#include "diagram/diacntn.h"
#include "diagram/legend.h"
#include "solver_fixture.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "dsp/parallel.h"

namespace {

using TRunner = TScopedDialogRunner;

// The phase velocity of a curve at F, between its two nearest points.
double At(const TPointXYList& c, double F)
{
    for (int i = 1; i < c.Count(); ++i) {
        const TPointXY a = c.GetPoint(i - 1), b = c.GetPoint(i);
        if ((a.X - F) * (b.X - F) <= 0 && a.X != b.X)
            return a.Y + (b.Y - a.Y) * (F - a.X) / (b.X - a.X);
    }
    return NAN;
}

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

// Runs a computation of aluminium 1 mm with the modes given; calls Midway
// once while the run is going. False when it did not end in time.
bool Compute(TMainForm& form, int modesIndex, const std::function<void()>& Midway = {},
             const std::function<void()>& Cancel = {})
{
    TRunner runner([modesIndex](TScaledDialogForm& f) {
        auto& d = static_cast<TfmDispersionSetup&>(f);
        d.CobModes()->setCurrentIndex(modesIndex);
        d.CobModes()->activated(modesIndex);
        return int(mrOk);
    });
    bool finished = false;
    form.OnRunFinished = [&finished](bool) { finished = true; };
    if (!form.Calculate())
        return false;
    bool midway = false;
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!midway && form.DiagPhase()->MultiCorrL().GetCount() > 2000) {
            midway = true;
            if (Midway)
                Midway();
            if (Cancel)
                Cancel();
        }
    }
    return finished;
}

}  // namespace

TEST(DispersionMainForm, NewWindowMenusAndScaleFrequency)
{
    TMainForm form;
    // a new window fits the screen (the test screen is smaller than the
    // window's usual size)
    const QSize screen = form.screen()->availableGeometry().size();
    EXPECT_LE(form.width(), screen.width()) << screen.width();
    EXPECT_LE(form.height(), screen.height()) << screen.height();
    form.UpdateMenus();
    EXPECT_TRUE(form.ActEditCalc->isEnabled());
    for (QAction* a : {form.ActFileSave, form.ActFileSaveAs, form.ActFilePrint, form.ActEditExcel,
                       form.ActEditCurves, form.ActScaleFreq, form.MitFindVel})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(form.Page()->FileName(), "<none>");
    // aluminium: 10 MHz x 6420 / 6500
    form.Page()->Setup().Scale = 1;
    form.RedrawAllCurves();
    EXPECT_NEAR(form.MaxFreq(), 9.877, 0.001);
    const struct {
        float Entered, Axis;
    } table[] = {{500, 98.77f}, {0.5f, 0.9877f}, {5, 5}};
    for (const auto& row : table) {
        form.SetMaxFrequency(row.Entered);
        EXPECT_NEAR(form.DiagPhase()->Axis().XUsHi(), row.Axis, 1e-3) << row.Entered;
        EXPECT_NEAR(form.DiagGroup()->Axis().XUsHi(), row.Axis, 1e-3) << row.Entered;
    }
}

TEST(DispersionMainForm, MenuImagesAndItsOwnHelpFolder)
{
    TMainForm form;
    const struct {
        QAction* Action;
        const char* Image;
    } table[] = {{form.ActFileOpen, "resbmpstdFileOpen"}, {form.ActFileSave, "resbmpstdFileSave"},
                 {form.ActFilePrint, "resbmpstdPrint"},   {form.ActHelpAbout, "resbmpstdInfo"},
                 {form.ActHelpOverview, "resbmpstdHelpBook"}, {form.ActEditLegend, "resbmpstdComment"},
                 {form.ActEditExcel, "bmpExcel"}};
    for (const auto& row : table) {
        const QImage want = ResourceImageOnly(QLatin1String(row.Image)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(want.isNull()) << row.Image;
        const QImage got = row.Action->icon().pixmap(want.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(got, want) << row.Image;
    }
    for (QAction* a : {form.ActFileSaveAs, form.ActFileExit, form.ActEditCalc})
        EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();
    // the menus as the user sees them, to look at
    for (QAction* m : form.menuBar()->actions()) {
        QMenu* menu = m->menu();
        ASSERT_NE(menu, nullptr);
        menu->adjustSize();
        EXPECT_TRUE(menu->grab().save(OutPath(QStringLiteral("dispersion_menu_%1.png").arg(m->text().remove('&')))));
    }
    EXPECT_EQ(HelpFile(), ProgramHelpFolder(QStringLiteral("dispersion")));
}

TEST(DispersionMainForm, ComputesSavesAndReadsBackAluminium)
{
    QTemporaryDir dir;
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.resize(1000, 760);
    form.show();
    bool menusDisabledMidway = false;
    ASSERT_TRUE(Compute(form, 0, [&] {
        menusDisabledMidway = !form.ActEditCalc->isEnabled() && !form.ActFileOpen->isEnabled();
        EXPECT_NE(form.StatusWindow(), nullptr);
        form.grab().save(OutPath(QStringLiteral("dispersion_running.png")));
        if (form.StatusWindow())
            form.StatusWindow()->grab().save(OutPath(QStringLiteral("dispersion_status_running.png")));
    }));
    EXPECT_TRUE(menusDisabledMidway);
    EXPECT_EQ(form.StatusWindow(), nullptr);
    form.grab().save(OutPath(QStringLiteral("dispersion_done.png")));
    TDispersionData& d = form.Page()->Data();
    ASSERT_GT(d.PhaseModesA().Count(), 3);
    ASSERT_GT(d.PhaseModesS().Count(), 3);
    EXPECT_EQ(d.Setup().Scale, 1) << "real units after the run";
    EXPECT_NEAR(At(*d.PhaseModesA().GetList(0), 1e6), 2297.087, 2297.087 * 2e-3);
    EXPECT_NEAR(At(*d.PhaseModesS().GetList(0), 1e6), 5247.609, 5247.609 * 2e-3);
    EXPECT_EQ(d.PhaseModesA().GetList(1)->ModeID(), "A1");
    EXPECT_TRUE(form.Page()->HugeComment().Caption().startsWith(
        "Dispersion curves for Aluminum (cl 6.420 m/ms, ct 3.040 m/ms, d 1.00 mm)"));
    // one plane per curve in each diagram, both legends shown
    EXPECT_EQ(form.DiagPhase()->MultiCorrL().Planes(), d.PhaseModesA().Count() + d.PhaseModesS().Count());
    EXPECT_EQ(form.DiagGroup()->MultiCorrL().Planes(), d.GroupModesA().Count() + d.GroupModesS().Count());

    form.UpdateMenus();
    // a new, untitled document: Save asks for a name, proposed from the
    // material and the thickness
    EXPECT_TRUE(form.windowTitle().endsWith(" - Untitled[*]")) << form.windowTitle().toStdString();
    EXPECT_TRUE(form.isWindowModified());
    EXPECT_EQ(QFileInfo(form.ProposedSaveName()).fileName(), "Aluminum 1.00 mm.tdc");
    // in full, so the file dialog's name field shows the name alone
    EXPECT_TRUE(QFileInfo(form.ProposedSaveName()).isAbsolute()) << form.ProposedSaveName().toStdString();
    for (QAction* a : {form.ActFileSave, form.ActFileSaveAs, form.ActFilePrint, form.ActEditExcel, form.ActEditCurves,
                       form.ActScaleFreq, form.MitFindVel, form.ActEditCalc})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    const QString file = dir.filePath(QStringLiteral("al1mm.tdc"));
    ASSERT_TRUE(form.SaveFile(file));
    form.UpdateMenus();
    EXPECT_TRUE(form.ActFileSave->isEnabled());
    EXPECT_TRUE(form.windowTitle().endsWith(" - al1mm.tdc[*]")) << form.windowTitle().toStdString();
    EXPECT_FALSE(form.isWindowModified());
    TDispersionCurves back;
    TFile f(file);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(back.Load(f));
    EXPECT_EQ(back.PhaseModesA().Count(), d.PhaseModesA().Count());
    EXPECT_NEAR(At(*back.PhaseModesS().GetList(0), 1e6), 5247.609, 5247.609 * 2e-3);
    EXPECT_EQ(back.Setup().Name, "Aluminum");

    // a second window opens the file with the same curves
    TMainForm other;
    ASSERT_TRUE(other.OpenFile(file));
    EXPECT_EQ(other.Page()->Data().GroupModesS().Count(), d.GroupModesS().Count());
    EXPECT_EQ(other.MRUList()->GetFileName(1), QFileInfo(file).canonicalFilePath());
    // and draws them pixel for pixel as the run left them (the run's own
    // planes, put in order; the opened file's curves stored anew)
    other.resize(form.size());
    other.show();
    QCoreApplication::processEvents();
    for (auto [mine, theirs] : {std::pair{form.DiagPhase(), other.DiagPhase()}, {form.DiagGroup(), other.DiagGroup()}}) {
        ASSERT_EQ(mine->size(), theirs->size());
        const QImage a = mine->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = theirs->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(a == b) << "the diagrams of the run and of its file differ";
    }
}

TEST(DispersionMainForm, SymmetricOnlyAndCancelInAntisymmetric)
{
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    ASSERT_TRUE(Compute(form, 2));
    EXPECT_EQ(form.Page()->Data().PhaseModesA().Count(), 0);
    EXPECT_GT(form.Page()->Data().PhaseModesS().Count(), 0);
    const QString header = form.Page()->HugeComment().Caption();
    EXPECT_TRUE(header.startsWith("Dispersion curves for ")) << header.toStdString();

    TScriptedPrompt prompt;
    prompt.Answers = {mrNo, mrYes};  // the curves not to be saved; cancel
    ASSERT_TRUE(Compute(form, 0, {}, [&form] { form.StatusWindow()->BtnCancelClick(); }));
    EXPECT_FALSE(form.Page()->Data().CanSave()) << "a cancelled run leaves no curves";
    EXPECT_EQ(form.DiagPhase()->MultiCorrL().Planes(), 0);
    // and no header that names the cancelled plate over the empty diagrams
    EXPECT_EQ(form.Page()->HugeComment().Caption(), "");
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, "Save changes to \"Untitled\"?");
}

TEST(DispersionMainForm, FailedSaveKeepsTheFormerFile)
{
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TMainForm form;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.tdc"));
    EXPECT_FALSE(form.SaveFile(missing));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith("Error creating file " + missing + "\n"))
        << prompt.Requests[0].Text.toStdString();
    // the document never became that file: still untitled, in the title too
    EXPECT_EQ(form.Page()->FileName(), "<none>");
    EXPECT_TRUE(form.windowTitle().endsWith(" - Untitled[*]")) << form.windowTitle().toStdString();
    // not a curve file: the error names it, the page stays empty and untitled
    const QString junk = dir.filePath(QStringLiteral("junk.tdc"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write("not a curve file at all");
    j.close();
    EXPECT_FALSE(form.OpenFile(junk));
    EXPECT_EQ(prompt.Requests.back().Text,
              "Error reading " + junk +
                  ".\nIt is no dispersion curve file: it holds 23 bytes, less than the 1024 of the header.");
    EXPECT_EQ(form.Page()->FileName(), "<none>") << "the page keeps what it had";
    EXPECT_FALSE(form.Page()->CanSave());
    QFile again(junk);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("not a curve file at all"));
}

namespace {

// The curves of aluminium 1 mm in a ".tdc" file, written once per run.
QString PlateFile()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("al.tdc"));
    static const bool ok = SavePlateCurves(path, QStringLiteral("Aluminum"), 6420, 3040, 0.001);
    EXPECT_TRUE(ok);
    return path;
}

// Pixels of exactly this colour in a picture.
int CountColour(const QImage& Image, TColor Color)
{
    const QRgb want = qRgb(GetRValue(Color), GetGValue(Color), GetBValue(Color));
    int n = 0;
    const QImage img = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

QCheckBox* ModeBox(TfmDispOnOff* Window, const QString& Name)
{
    for (QCheckBox* b : Window->findChildren<QCheckBox*>())
        if (b->text() == Name)
            return b;
    return nullptr;
}

}  // namespace

// Cancel, and the question left open until the run has ended: the question
// stands on the status window, which stays until it is answered; then the
// run's end is taken (its curves, as it ended by itself). A Yes given after
// the end says so (the curves stay), asked from Cancel or from closing the
// window (which then closes, asking to save the curves); a No leaves the run's
// end as it was.
TEST(DispersionMainForm, CancelQuestionOpenWhileTheRunEnds)
{
    const struct {
        const char* Name;
        bool Close;   // asked by closing the window, else by Cancel
        int Answer;
    } cases[] = {
        {"Cancel, No", false, mrNo},
        {"Cancel, Yes", false, mrYes},
        {"close, No", true, mrNo},
        {"close, Yes", true, mrYes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainForm form;
        form.Run()->SetThreadPool(&Pool());
        form.show();
        TScriptedPrompt prompt;
        bool statusKept = true;
        prompt.OnShow = [&](const TPromptRequest& r) {
            if (prompt.Requests.size() > 1)
                return;
            // a real box on this stack, a child of the window it stands on
            QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), r.Text,
                            QMessageBox::Yes | QMessageBox::No, r.Parent);
            box.show();
            QElapsedTimer t;
            t.start();
            while (form.Run()->Running() && t.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // the run has ended: its end waits for the answer
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 60);
            statusKept = form.StatusWindow() != nullptr && form.Running();
        };
        // the cancel question, then (after a Yes) the message and the
        // question of saving the curves as the window closes
        prompt.Answers = {c.Answer, mrOk, mrNo};
        ASSERT_TRUE(Compute(form, 0, {}, [&] {
            if (c.Close)
                form.close();
            else
                form.StatusWindow()->BtnCancelClick();
        }));
        ASSERT_GE(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Text, "Are you sure you want to cancel current calculation process?");
        EXPECT_NE(prompt.Requests[0].Parent, nullptr) << "on the status window";
        EXPECT_TRUE(statusKept);
        EXPECT_EQ(form.StatusWindow(), nullptr);
        EXPECT_GT(form.Page()->Data().PhaseModesS().Count(), 3) << "the curves of the run stay";
        EXPECT_GT(form.DiagPhase()->MultiCorrL().Planes(), 3) << "and are drawn";
        std::vector<std::string> asked;
        for (size_t i = 1; i < prompt.Requests.size(); ++i)
            asked.push_back(prompt.Requests[i].Text.toStdString());
        std::vector<std::string> expected;
        if (c.Answer == mrYes) {
            expected.push_back("The calculation had already ended when its cancel was confirmed. Its curves are kept.");
            EXPECT_EQ(prompt.Requests[1].Type, TMsgDlgType::mtInformation);
            if (c.Close)
                expected.push_back("Save changes to \"Untitled\"?");
        }
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(form.isVisible(), !(c.Close && c.Answer == mrYes));
    }
}

// The program's exit saves the window's placement: a save that fails tells
// why, in one box.
TEST(DispersionMainForm, AFailedSaveAtTheExitIsToldOnce)
{
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    {
        QFile blocker(config.filePath("Torvik Group"));   // a file where the settings folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    {
        TMainForm form;
        form.show();
        TScriptedPrompt prompt;
        form.close();
        EXPECT_FALSE(form.isVisible());
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
        EXPECT_TRUE(prompt.Requests[0].Text.startsWith(SettingsNotSavedText({})))
            << prompt.Requests[0].Text.toStdString();
        EXPECT_TRUE(prompt.Requests[0].Text.contains(config.filePath("Torvik Group")))
            << prompt.Requests[0].Text.toStdString();
    }
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

// Closing the window during a run asks on the status window; Yes cancels
// the run and the window goes when it has stopped.
TEST(DispersionMainForm, CloseDuringARunAsksOnTheStatusWindow)
{
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    TScriptedPrompt prompt;
    QWidget* parent = nullptr;
    prompt.OnShow = [&](const TPromptRequest& r) { parent = r.Parent; };
    prompt.Answers = {mrYes};
    QWidget* status = nullptr;
    ASSERT_TRUE(Compute(form, 0, {}, [&] {
        status = form.StatusWindow();
        form.close();
    }));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Are you sure you want to cancel current calculation process?");
    EXPECT_EQ(parent, status);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Page()->Data().CanSave());
}

// Show / hide: unticking a mode hides its phase and group curve and its
// colour leaves both diagrams; the box stays unticked when the window opens
// again. For opened curves as for computed ones.
TEST(DispersionMainForm, ShowHideCurvesOfAnOpenedFile)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    const TColor a0 = ModeColor(-1, 0), s1 = ModeColor(1, 1);
    ASSERT_GT(CountColour(form.DiagPhase()->grab().toImage(), a0), 100);
    ASSERT_GT(CountColour(form.DiagGroup()->grab().toImage(), a0), 100);
    form.ShowHideCurves();
    ASSERT_NE(form.ShowCurvesWindow(), nullptr);
    QCheckBox* box = ModeBox(form.ShowCurvesWindow(), QStringLiteral("A0"));
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_FALSE(form.Page()->Data().PhaseModesA().GetList(0)->Visible());
    EXPECT_FALSE(form.Page()->Data().GroupModesA().GetList(0)->Visible());
    const QImage phase = form.DiagPhase()->grab().toImage();
    form.grab().save(OutPath(QStringLiteral("dispersion_a0_hidden.png")));
    EXPECT_EQ(CountColour(phase, a0), 0);
    EXPECT_EQ(CountColour(form.DiagGroup()->grab().toImage(), a0), 0);
    EXPECT_GT(CountColour(phase, s1), 100) << "the others keep their colours";
    EXPECT_EQ(form.DiagPhase()->MultiCorrL().Planes(),
              form.Page()->Data().PhaseModesA().Count() + form.Page()->Data().PhaseModesS().Count() - 1);
    form.ShowHideCurves();  // closes
    form.ShowHideCurves();
    ASSERT_NE(form.ShowCurvesWindow(), nullptr);
    EXPECT_FALSE(ModeBox(form.ShowCurvesWindow(), QStringLiteral("A0"))->isChecked());
    ModeBox(form.ShowCurvesWindow(), QStringLiteral("A0"))->click();
    EXPECT_GT(CountColour(form.DiagPhase()->grab().toImage(), a0), 100);
}

// The legend's swatches are drawn in the curves' own colours, and the mode
// colours read on the white diagram and on the grey legend alike, each
// apart from the others.
TEST(DispersionMainForm, LegendInTheCurvesColoursAndDistinctModeColours)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    const QImage legend = form.CntPhase()->Legend()->grab().toImage();
    legend.save(OutPath(QStringLiteral("dispersion_legend.png")));
    for (int m = 0; m < 5; ++m) {
        EXPECT_GT(CountColour(legend, ModeColor(-1, m)), 10) << "A" << m;
        EXPECT_GT(CountColour(legend, ModeColor(1, m)), 10) << "S" << m;
    }
    auto luminance = [](TColor c) {
        auto lin = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(GetRValue(c)) + 0.7152 * lin(GetGValue(c)) + 0.0722 * lin(GetBValue(c));
    };
    const QColor grey = form.CntPhase()->Legend()->palette().color(QPalette::Window);
    const double lWhite = 1, lGrey = luminance(RGBColor(grey.red(), grey.green(), grey.blue()));
    std::vector<TColor> colours;
    for (int m = 0; m < 6; ++m)
        colours.push_back(ModeColor(-1, m)), colours.push_back(ModeColor(1, m));
    for (size_t i = 0; i < colours.size(); ++i) {
        const double l = luminance(colours[i]);
        EXPECT_GT((lWhite + 0.05) / (l + 0.05), 3) << i << " on white";
        EXPECT_GT((lGrey + 0.05) / (l + 0.05), 2.5) << i << " on grey";
        for (size_t j = 0; j < i; ++j) {
            const double d = std::hypot(double(GetRValue(colours[i])) - GetRValue(colours[j]),
                                        double(GetGValue(colours[i])) - GetGValue(colours[j]),
                                        double(GetBValue(colours[i])) - GetBValue(colours[j]));
            EXPECT_GT(d, 50) << i << " and " << j;
        }
    }
}

namespace {

// (the rows of DamagedCurveFileIsRefusedAndTheWindowKeepsItsCurves)
void CheckDamagedFilesRefused(bool Empty)
{
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TMainForm form;
    form.resize(800, 600);
    form.show();
    if (!Empty) {
        ASSERT_TRUE(form.OpenFile(PlateFile()));
    }
    const int planes = form.DiagPhase()->MultiCorrL().Planes();
    const QString fileName = form.Page()->FileName();
    const double cl = form.Page()->Data().Setup().CL;
    QCoreApplication::processEvents();
    const QImage shown = form.grab().toImage();
    QFile good(PlateFile());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // the first point of the first A curve: header, comment block, "Modes"
    // and "Mode" headers
    const int firstPoint = 1024 + 577 + 128 + 64;
    const struct {
        int Offset;
        double Value;
        const char* Reason;
    } table[] = {
        {296, NAN, "The longitudinal velocity CL of nan m/s lies outside the range of 100 to 20000 m/s."},
        {296, 1e12, "The longitudinal velocity CL of 1e+12 m/s lies outside the range of 100 to 20000 m/s."},
        {304, 6420, "The shear velocity CT (6420 m/s) must be below\nthe longitudinal velocity CL (6420 m/s)."},
        {312, 0, "The thickness of 0 mm lies outside the range of 0.01 to 1000 mm."},
        {firstPoint, INFINITY, "Point 1 of the phase velocity A0 curve (inf Hz,"},
        {firstPoint + 8, -1, "Point 1 of the phase velocity A0 curve ("},
        {-1, 0, "Its phase velocities of the A modes (from byte 1601) are damaged or cut short."},  // cut short
    };
    for (const auto& row : table) {
        QByteArray b = bytes;
        if (row.Offset < 0) {
            b.truncate(2000);
        } else {
            uint64_t u;
            std::memcpy(&u, &row.Value, 8);
            for (int i = 0; i < 8; ++i)
                b[row.Offset + i] = char((u >> (8 * i)) & 0xFF);
        }
        const QString name = dir.filePath(QStringLiteral("bad.tdc"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
        f.close();
        prompt.Requests.clear();
        EXPECT_FALSE(form.OpenFile(name)) << row.Reason;
        ASSERT_EQ(prompt.Requests.size(), 1u) << row.Reason;
        EXPECT_TRUE(prompt.Requests[0].Text.startsWith("Error reading " + name + ".\n" + row.Reason))
            << prompt.Requests[0].Text.toStdString();
        EXPECT_EQ(form.Page()->FileName(), fileName);
        EXPECT_EQ(form.DiagPhase()->MultiCorrL().Planes(), planes);
        EXPECT_DOUBLE_EQ(form.Page()->Data().Setup().CL, cl);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.grab().toImage() == shown) << "the window changed";
    }
}

}  // namespace

// A ".tdc" whose material values or points lie outside the plate's range
// is refused with the reason; the window keeps what it showed, pixel for
// pixel: its curves, or its empty diagrams (never scaled anew by the
// refused file).
TEST(DispersionMainForm, DamagedCurveFileIsRefusedAndTheWindowKeepsItsCurves)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty window" : "a window with curves");
        CheckDamagedFilesRefused(empty);
    }
}

// Computed curves not yet saved: Exit, Open and a new run ask first; Cancel
// keeps everything, Yes saves.
TEST(DispersionMainForm, UnsavedCurvesAskBeforeExitOpenAndANewRun)
{
    QTemporaryDir dir;
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    ASSERT_TRUE(Compute(form, 2));
    ASSERT_TRUE(form.Modified());
    TScriptedPrompt prompt;
    prompt.Answers = {mrCancel, mrCancel, mrCancel};
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.OpenFile(PlateFile()));
    EXPECT_FALSE(form.Calculate());
    ASSERT_EQ(prompt.Requests.size(), 3u);
    for (const auto& r : prompt.Requests) {
        EXPECT_EQ(r.Text, "Save changes to \"Untitled\"?");
        EXPECT_EQ(r.Buttons, uint32_t(mbYes | mbNo | mbCancel));
    }
    EXPECT_GT(form.Page()->Data().PhaseModesS().Count(), 3) << "kept";
    // Yes: the save dialog, then the file
    const QString saved = dir.filePath(QStringLiteral("s.tdc"));
    form.OnChooseSaveName = [&saved] { return saved; };
    prompt.Answers = {mrYes};
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(QFileInfo(saved).size() > 1000);
    EXPECT_FALSE(form.Modified());
}

namespace {

// Dark pixels (text, axis lines) in a band of rows of a picture.
int DarkPixels(const QImage& Image, int Top, int Bottom)
{
    int n = 0;
    const QImage img = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = std::max(0, Top); y < std::min(img.height(), Bottom); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    return n;
}

}  // namespace

// A new calculation after a file was opened is a new, untitled document:
// Save asks for a name and the opened file keeps its bytes; the title names
// the file and marks changes; the recent files name what they hold.
TEST(DispersionDocuments, ACalculationAfterOpenNeverWritesTheOpenedFile)
{
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("al.tdc"));
    ASSERT_TRUE(QFile::copy(PlateFile(), opened));
    QFile o(opened);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    const QByteArray before = o.readAll();
    o.close();

    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    EXPECT_TRUE(form.windowTitle().endsWith(" - Untitled[*]"));
    ASSERT_TRUE(form.OpenFile(opened));
    EXPECT_TRUE(form.windowTitle().endsWith(" - al.tdc[*]")) << form.windowTitle().toStdString();
    EXPECT_FALSE(form.isWindowModified());
    ASSERT_TRUE(Compute(form, 2));
    EXPECT_EQ(form.Page()->FileName(), "<none>");
    EXPECT_TRUE(form.windowTitle().endsWith(" - Untitled[*]"));
    EXPECT_TRUE(form.isWindowModified());

    // Save: the dialog, proposing "<material> <thickness> mm.tdc" beside the
    // opened file; Cancel writes nothing
    QString proposed;
    form.OnChooseSaveName = [&] {
        proposed = form.ProposedSaveName();
        return QString();
    };
    form.UpdateMenus();
    ASSERT_TRUE(form.ActFileSave->isEnabled());
    form.ActFileSave->trigger();
    EXPECT_EQ(proposed, dir.filePath(QStringLiteral("Aluminum 1.00 mm.tdc")));
    // "Save changes?" > Yes before a new open asks for a name too
    const QString saved = dir.filePath(QStringLiteral("s-only.tdc"));
    form.OnChooseSaveName = [&] { return saved; };
    TScriptedPrompt prompt;
    prompt.Answers = {mrYes};
    ASSERT_TRUE(form.OpenFile(opened));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Save changes to \"Untitled\"?");
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), before) << "the opened file is unchanged";
    o.close();
    TDispersionCurves back;
    TFile f(saved);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(back.Load(f));
    EXPECT_EQ(back.PhaseModesA().Count(), 0) << "the new curves (S only)";
    EXPECT_GT(back.PhaseModesS().Count(), 3);
    // the recent files: the one opened last first, then the new one
    EXPECT_EQ(form.MRUList()->GetFileName(1), QFileInfo(opened).canonicalFilePath());
    EXPECT_EQ(form.MRUList()->GetFileName(2), QFileInfo(saved).canonicalFilePath());
}

// The legend's caption and comment are stored with the curves: an edit is a
// change (title mark, "Save changes?" on Exit); a cancelled edit is none,
// and so is OK with nothing changed.
TEST(DispersionDocuments, LegendEditsAreChangesExitAsksFor)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("al.tdc"));
    ASSERT_TRUE(QFile::copy(PlateFile(), file));
    TMainForm form;
    form.show();
    ASSERT_TRUE(form.OpenFile(file));
    {
        TRunner cancel([](TScaledDialogForm&) { return int(mrCancel); });
        EXPECT_FALSE(form.EditLegend());
    }
    EXPECT_FALSE(form.isWindowModified());
    {
        TRunner ok([](TScaledDialogForm&) { return int(mrOk); });
        EXPECT_TRUE(form.EditLegend());
    }
    EXPECT_FALSE(form.isWindowModified()) << "OK with nothing changed";
    {
        TRunner ok([](TScaledDialogForm& f) {
            static_cast<TfmCommentML&>(f).PnCommentTools()->MoComment()->Memo()->setPlainText(
                QStringLiteral("bench 3"));
            return int(mrOk);
        });
        EXPECT_TRUE(form.EditLegend());
    }
    EXPECT_TRUE(form.isWindowModified());
    EXPECT_TRUE(form.windowTitle().endsWith(" - al.tdc[*]"));
    TScriptedPrompt prompt;
    prompt.Answers = {mrCancel};
    EXPECT_FALSE(form.close());
    ASSERT_EQ(prompt.Requests.size(), 1u);
    // the question names the document and stands on the window
    EXPECT_EQ(prompt.Requests[0].Text, "Save changes to \"al.tdc\"?");
    EXPECT_EQ(prompt.Requests[0].Parent, &form);
    prompt.Answers = {mrNo};
    EXPECT_TRUE(form.close());
}

// Scale frequency stays when curves are shown or hidden; a value outside a
// tenth to ten times the top frequency is refused with the range in MHz.
TEST(DispersionMainForm, ScaleFrequencyStaysThroughShowHideAndRefusesOutOfRange)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    ASSERT_NEAR(form.MaxFreq(), 9.877, 0.001);
    TScriptedPrompt prompt;
    prompt.Answers = {mrOk, mrOk};
    {
        TRunner runner([](TScaledDialogForm& f) {
            auto& d = static_cast<TGenericInputForm&>(f);
            for (const char* text : {"1e308", "0.5", "3.2"}) {
                d.Edit()->setText(QString::fromLatin1(text));
                d.OkClick();
                QCoreApplication::processEvents();   // (the user types the next)
            }
            return d.ModalResult();
        });
        form.ScaleFrequency();
    }
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text,
              "The maximum frequency of 1e+308 MHz lies outside the range of 0.98769 to 98.769 MHz.");
    EXPECT_EQ(prompt.Requests[1].Text,
              "The maximum frequency of 0.5 MHz lies outside the range of 0.98769 to 98.769 MHz.");
    EXPECT_NEAR(form.DiagPhase()->Axis().XUsHi(), 3.2, 1e-5);
    form.ShowHideCurves();
    ASSERT_NE(form.ShowCurvesWindow(), nullptr);
    ModeBox(form.ShowCurvesWindow(), QStringLiteral("S1"))->click();
    ModeBox(form.ShowCurvesWindow(), QStringLiteral("S1"))->click();
    EXPECT_NEAR(form.DiagPhase()->Axis().XUsHi(), 3.2, 1e-5) << "kept through show / hide";
    EXPECT_NEAR(form.DiagGroup()->Axis().XUsHi(), 3.2, 1e-5);
    form.ShowHideCurves();  // closes
    // other curves: their own range again
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    EXPECT_NEAR(form.DiagPhase()->Axis().XUsHi(), 9.877, 1e-3);
}

// Zoom from the phase diagram's menu: the enlarged plane shows its own
// frequency numbers and axis title, and loses them again on its way back.
TEST(DispersionMainForm, ZoomedPhaseDiagramShowsItsFrequencyAxis)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    auto below = [&form] {
        // the rows of the container below the plot (labels and title)
        QCoreApplication::processEvents();
        const QImage img = form.CntPhase()->grab().toImage();
        const int plotBottom = form.DiagPhase()->mapTo(form.CntPhase(), QPoint(0, form.DiagPhase()->height())).y();
        return std::pair{img, DarkPixels(img, plotBottom - img.height() / 14, img.height())};
    };
    const auto [stacked, stackedDark] = below();
    form.CntPhase()->Zoom();
    ASSERT_EQ(form.CntGroup()->isVisible(), false) << "zoomed";
    const auto [zoomed, zoomedDark] = below();
    zoomed.save(OutPath(QStringLiteral("dispersion_phase_zoomed.png")));
    EXPECT_TRUE(form.CntPhase()->HeaderBot()->isVisible());
    EXPECT_GT(zoomedDark, stackedDark + 300) << stackedDark << " " << zoomedDark;
    form.CntPhase()->UnZoom();
    EXPECT_FALSE(form.CntPhase()->HeaderBot()->isVisible());
    EXPECT_LT(below().second, stackedDark + 100);
}

// Every message about a value speaks the unit of the field or file it came
// from: m/ms and mm in the setup dialog, m/s for the materials file and a
// curve file's header (as they store them), MHz for the frequency axis and
// the velocity lookup. The boxes are written beside the test to look at.
TEST(DispersionMessages, EveryMessageSpeaksTheUnitOfItsField)
{
    QTemporaryDir dir;
    struct TRow {
        const char* Name;
        std::function<void()> Act;
        const char* Unit;
        const char* Never;
    };
    auto setupEdit = [](QLineEdit* (TfmDispersionSetup::*Edit)() const, const char* Text) {
        return [Edit, Text] {
            TfmDispersionSetup dlg;
            dlg.LoadSetup(TDispersionData::InitialSetup());
            (dlg.*Edit)()->setText(QString::fromLatin1(Text));
            dlg.EdExit((dlg.*Edit)());
        };
    };
    auto setupStart = [](double CT) {
        return [CT] {
            TfmDispersionSetup dlg;
            TPlateWaveSetup s = TDispersionData::InitialSetup();
            s.CT = CT;
            int shown = 0;
            TRunner runner([&shown](TScaledDialogForm&) { return ++shown == 1 ? int(mrOk) : int(mrCancel); });
            dlg.Execute(s);
        };
    };
    const QString ini = dir.filePath(QStringLiteral("dispersion.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\nMaterialCount=2\n[Material1]\nMaterial=Steel\nCL=5960\nCT=3235\n"
                "[Material2]\nMaterial=Odd\nCL=6420\nCT=6000\n");
    }
    const QString tdc = dir.filePath(QStringLiteral("odd.tdc"));
    {
        QFile in(PlateFile());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray b = in.readAll();
        const double ct = 6000;
        uint64_t u;
        std::memcpy(&u, &ct, 8);
        for (int i = 0; i < 8; ++i)
            b[304 + i] = char((u >> (8 * i)) & 0xFF);
        QFile out(tdc);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b);
    }
    TDispersionCurves curves;
    TPointXYList* a0 = curves.GroupModesA().AddList();
    a0->SetModeID(QStringLiteral("A0"));
    a0->AddXY(1e5, 1000);
    a0->AddXY(3e5, 3000);
    const TRow table[] = {
        {"setup_cl", setupEdit(&TfmDispersionSetup::EdCL, "30"), "m/ms", "m/s"},
        {"setup_ct", setupEdit(&TfmDispersionSetup::EdCT, "3040"), "m/ms", "m/s"},
        {"setup_thickness", setupEdit(&TfmDispersionSetup::EdWidth, "2000"), "mm", "m/s"},
        {"setup_ct_not_below_cl", setupStart(6420), "m/ms", "m/s"},
        {"setup_no_solid", setupStart(6000), "m/ms", "m/s"},
        {"materials_file",
         [&ini] {
             TfmDispersionDefaults dlg(nullptr, ini);
             TPlateWaveSetup s = TDispersionData::InitialSetup();
             TRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
             dlg.Execute(s);
         },
         "m/s", "m/ms"},
        {"curve_file",
         [&tdc] {
             TPgDispersion page;
             page.LoadFromFile(tdc);
         },
         "m/s", "m/ms"},
        {"find_velocity",
         [&curves] {
             TfmFindVelocity dlg;
             dlg.Prepare(curves);
             dlg.EdFrequency()->setText(QStringLiteral("5"));
             dlg.EdFrequencyExit();
         },
         "MHz", "kHz"},
        {"scale_frequency",
         [] {
             TMainForm form;
             form.OpenFile(PlateFile());
             TRunner runner([](TScaledDialogForm& f) {
                 auto& d = static_cast<TGenericInputForm&>(f);
                 d.Edit()->setText(QStringLiteral("1e308"));
                 d.OkClick();
                 return int(mrCancel);
             });
             form.ScaleFrequency();
         },
         "MHz", "kHz"},
    };
    for (const TRow& row : table) {
        TScriptedPrompt prompt;
        prompt.Answers = {mrOk};
        row.Act();
        ASSERT_EQ(prompt.Requests.size(), 1u) << row.Name;
        const QString text = prompt.Requests[0].Text;
        EXPECT_TRUE(text.contains(QLatin1String(row.Unit))) << row.Name << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(row.Never))) << row.Name << ": " << text.toStdString();
        TPromptRequest r = prompt.Requests[0];
        r.Parent = nullptr;
        TPromptBox box(r);
        box.show();
        box.grab().save(OutPath(QStringLiteral("dispersion_message_%1.png").arg(QLatin1String(row.Name))));
    }
    // the cancel question: Yes or No, nothing that does the same as No
    TfmDispersionStatus status;
    TScriptedPrompt prompt;
    prompt.Answers = {mrNo};
    status.BtnCancelClick();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbYes | mbNo));
    TPromptRequest r = prompt.Requests[0];
    r.Parent = nullptr;
    TPromptBox box(r);
    box.show();
    box.grab().save(OutPath(QStringLiteral("dispersion_message_cancel.png")));
}

// The curve file is written beside its name and renamed over it: a link at
// the name is replaced, never written through; a write that fails leaves the
// former file and no stray file behind.
TEST(DispersionDocuments, SaveReplacesALinkAndAFailedWriteKeepsTheFormerFile)
{
    QTemporaryDir dir;
    TMainForm form;
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    const QString secret = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private notes");
    }
    const QString link = dir.filePath(QStringLiteral("link.tdc"));
    ASSERT_TRUE(QFile::link(secret, link));
    ASSERT_TRUE(form.SaveFile(link));
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    EXPECT_EQ(s.readAll(), QByteArray("private notes"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_GT(QFileInfo(link).size(), 1000);

    const QString kept = dir.filePath(QStringLiteral("kept.tdc"));
    ASSERT_TRUE(QFile::copy(link, kept));
    const QByteArray before = [&] {
        QFile k(kept);
        k.open(QIODevice::ReadOnly);
        return k.readAll();
    }();
    TScriptedPrompt prompt;
    form.Page()->HugeComment().SetText(QStringLiteral("changed"));
    SetHandleStreamWriteFault(3);
    EXPECT_FALSE(form.SaveFile(kept));
    SetHandleStreamWriteFault(0);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith("Error writing file " + kept + "\n"))
        << prompt.Requests[0].Text.toStdString();
    QFile k(kept);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString();
}

// A print (600 pixels per inch, where a pen is two pixels wide) draws the
// grid as the screen does: grey dots, not solid black lines.
TEST(DispersionMainForm, PrintedGridIsTheScreensGreyDots)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    const int W = 3000, H = 2100;
    QImage print(W, H, QImage::Format_RGB32);
    print.fill(Qt::white);
    print.setDotsPerMeterX(qRound(600 / 0.0254));
    print.setDotsPerMeterY(qRound(600 / 0.0254));
    {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&print));
        TTargetInfo target(tdPreview, &canvas, 600);
        target.SetOutRect(QRect(0, 0, W, H));
        form.Page()->Print(&target);
        canvas.End();
    }
    print.save(OutPath(QStringLiteral("dispersion_print_600ppi.png")));
    const QColor grey = ColorToQColor(clBtnShadow);
    // columns with a long run of black (the plots' frames only) and columns
    // of grey dots (the vertical grid lines)
    int blackColumns = 0, dottedColumns = 0;
    for (int x = 0; x < W; ++x) {
        int run = 0, longest = 0, greyPixels = 0, greyRuns = 0;
        bool inGrey = false;
        for (int y = 0; y < H; ++y) {
            const QRgb p = print.pixel(x, y);
            const bool black = qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40;
            run = black ? run + 1 : 0;
            longest = std::max(longest, run);
            const bool g = std::abs(qRed(p) - grey.red()) < 12 && std::abs(qGreen(p) - grey.green()) < 12 &&
                           std::abs(qBlue(p) - grey.blue()) < 12;
            greyPixels += g;
            greyRuns += g && !inGrey;
            inGrey = g;
        }
        blackColumns += longest > 300;
        dottedColumns += greyPixels > 200 && greyRuns > 40;
    }
    EXPECT_LE(blackColumns, 24) << "solid black grid lines (the frames take 20)";
    EXPECT_GE(dottedColumns, 16) << "grey dotted grid lines";
}

// An export that cannot be written ends in a message; the window and its
// curves stay.
TEST(DispersionMainForm, FailedExportEndsInAMessage)
{
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SetExcelExportFolder(notAFolder + QStringLiteral("/exports"));
    TMainForm form;
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    TScriptedPrompt prompt;
    prompt.Answers = {mrOk};
    form.ExportToExcel();
    SetExcelExportFolder(QString());
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError) << prompt.Requests[0].Text.toStdString();
    EXPECT_TRUE(form.Page()->CanSave());
}

// Both diagrams draw each mode in the colour the wavelet contour's overlay
// gives it (the one definition both programs use), its legend swatch too.
TEST(DispersionMainForm, ModesTakeTheColoursTheWaveletOverlayDraws)
{
    TMainForm form;
    form.resize(1000, 760);
    form.show();
    ASSERT_TRUE(form.OpenFile(PlateFile()));
    for (auto [diagram, container] : {std::pair{form.DiagPhase(), form.CntPhase()},
                                      std::pair{form.DiagGroup(), form.CntGroup()}}) {
        TLegendControl* legend = container->Legend();
        ASSERT_GT(legend->Count(), 3);
        ASSERT_EQ(diagram->MultiCorrL().Planes(), legend->Count());
        for (int k = 1; k <= legend->Count(); ++k) {
            const QString id = legend->GetLegend(k);
            const TColor want = DispersionModeColor(id.startsWith(QLatin1Char('S')), id.mid(1).toInt());
            for (const TGraphStyle* style :
                 {&diagram->MultiCorrL().GetPlane(k)->GraphStyle(), static_cast<const TGraphStyle*>(legend->GetGraphStyle(k))})
                for (const TPBColor& half : style->Line()->Color)
                    EXPECT_EQ(half.ColPen, want) << id.toStdString();
        }
    }
}

// The curves a family's stage finds at once are stored curve by curve while
// the run's slice lasts and go on at the next slice, before any later
// update. Here every slice is used up before the window gets the curves:
// each hand-over stores one more curve, the legend of all of them stands from
// the first, and the planes hold every curve once the last is stored.
TEST(DispersionMainForm, AFamilysCurvesAreStoredCurveByCurveAcrossSlices)
{
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    const auto draw = form.Run()->OnEvent;
    struct TFamily {
        std::shared_ptr<const TPointXYListList> Curves;
        int Handed = 0;
    };
    std::vector<TFamily> families;
    form.Run()->OnEvent = [&](const TDispRunEvent& e) {
        if (e.Kind != TDispRunEvent::evPhaseModes) {
            draw(e);
            return;
        }
        QElapsedTimer busy;
        busy.start();
        while (!form.Run()->SliceOver() && busy.elapsed() < 1000) {
        }
        if (families.empty() || families.back().Curves != e.Curves)
            families.push_back({e.Curves});
        TFamily& f = families.back();
        draw(e);
        ++f.Handed;
        const TMultiCorr& layer = form.DiagPhase()->MultiCorrL();
        ASSERT_EQ(layer.Planes(), e.Curves->Count());
        EXPECT_EQ(form.CntPhase()->Legend()->Count(), e.Curves->Count());
        for (int i = 0; i < std::min(f.Handed, e.Curves->Count()); ++i)
            EXPECT_EQ(layer.GetPlane(i + 1)->RecordCount(), e.Curves->GetList(i)->Count()) << i;
    };
    ASSERT_TRUE(Compute(form, 0));
    ASSERT_EQ(families.size(), 2u);
    for (const TFamily& f : families) {
        EXPECT_GE(f.Curves->Count(), 3);
        EXPECT_EQ(f.Handed, f.Curves->Count()) << "one curve per slice";
    }
    EXPECT_GT(form.Page()->Data().PhaseModesA().Count(), 2);
}
