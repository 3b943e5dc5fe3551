// The dispersion program's window: a whole computation with live drawing,
// the menu states, saving and reading back, the frequency scale and the
// pictures of the window during and after a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "base/ui/dialog_scopes.h"
#include "base/fileclas.h"
#include "base/ui/fmdialog.h"
#include "base/ui/helpintf.h"
#include "base/ui/resimages.h"
#include "base/ui/mrulist.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/picture_checks.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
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
    EXPECT_FALSE(form.ActFileSave->isEnabled()) << "never saved: no name";
    for (QAction* a : {form.ActFileSaveAs, form.ActFilePrint, form.ActEditExcel, form.ActEditCurves,
                       form.ActScaleFreq, form.MitFindVel, form.ActEditCalc})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    const QString file = dir.filePath(QStringLiteral("al1mm.tdc"));
    ASSERT_TRUE(form.SaveFile(file));
    form.UpdateMenus();
    EXPECT_TRUE(form.ActFileSave->isEnabled());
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
}

TEST(DispersionMainForm, SymmetricOnlyAndCancelInAntisymmetric)
{
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    ASSERT_TRUE(Compute(form, 2));
    EXPECT_EQ(form.Page()->Data().PhaseModesA().Count(), 0);
    EXPECT_GT(form.Page()->Data().PhaseModesS().Count(), 0);

    TScriptedPrompt prompt;
    prompt.Answers = {mrYes};
    ASSERT_TRUE(Compute(form, 0, {}, [&form] { form.StatusWindow()->BtnCancelClick(); }));
    EXPECT_FALSE(form.Page()->Data().CanSave()) << "a cancelled run leaves no curves";
    EXPECT_EQ(form.DiagPhase()->MultiCorrL().Planes(), 0);
    ASSERT_EQ(prompt.Requests.size(), 1u);
}

TEST(DispersionMainForm, FailedSaveKeepsTheFormerFile)
{
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TMainForm form;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.tdc"));
    EXPECT_FALSE(form.SaveFile(missing));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Error creating file " + missing);
    // not a curve file: the error names it, the page stays empty with that name
    const QString junk = dir.filePath(QStringLiteral("junk.tdc"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write("not a curve file at all");
    j.close();
    EXPECT_FALSE(form.OpenFile(junk));
    EXPECT_EQ(prompt.Requests.back().Text, "Error reading file " + junk);
    EXPECT_EQ(form.Page()->FileName(), junk);
    EXPECT_FALSE(form.Page()->CanSave());
    QFile again(junk);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("not a curve file at all"));
}
