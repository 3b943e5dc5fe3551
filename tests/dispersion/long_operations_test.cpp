// The long operations of the dispersion program in the table of
// tests/long_operations.h: computations of plates with many modes,
// drawing of their curves included, and the export of the curves to a
// workbook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <initializer_list>
#include <set>
#include <vector>

#include "base/fileclas.h"
#include "base/ui/dialog_scopes.h"
#include "base/ui/fmdialog.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/msexcel.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "dsp/parallel.h"
#include "library_scratch.h"
#include "long_operations.h"

namespace {

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

}  // namespace

// Counts the paints of a widget after a moment (Arm): a run has ended only
// once its curves are painted, so the heartbeat of the table holds the
// end-of-run paint of both diagrams (one turn of the event loop paints every
// widget of the window that changed) in its gaps.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(std::initializer_list<QWidget*> Widgets) : FWidgets(Widgets)
    {
        for (QWidget* w : FWidgets)
            w->installEventFilter(this);
    }
    ~TPaintWatch() override
    {
        for (QWidget* w : FWidgets)
            w->removeEventFilter(this);
    }
    void Arm() { FPainted.clear(); }
    // Every widget painted since Arm.
    bool AllPainted() const { return FPainted.size() == size_t(FWidgets.size()); }
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            FPainted.insert(Watched);
        return false;
    }

private:
    QList<QWidget*> FWidgets;
    std::set<QObject*> FPainted;
};

// Plates with many modes, both families: a solver done in a fraction of the
// run, thousands of curve updates to draw, and at the end both diagrams
// with every curve and a legend of every mode painted at once. The status
// window's Cancel with Yes ends the run at any stage, drawing included, and
// leaves no curves.
TEST(LongOperations, DispersionRunWithManyModes)
{
    struct TPlate {
        double CL, CT;  // m/s
        int LeastModes;  // of each family
        std::vector<int> CancelAt;
    };
    const TPlate plates[] = {
        {6500, 300, 30, {150, 500, 1000, 2000}},  // some 35 modes a family
        {20000, 100, 90, {1000, 2000}},           // the most the setup takes: some 100 a family
    };
    for (const TPlate& plate : plates) {
        TMainForm form;
        form.Run()->SetThreadPool(&Pool());
        form.show();
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrOk); });
        TScriptedPrompt prompt;
        bool ended = true;
        TPaintWatch painted({form.DiagPhase(), form.DiagGroup()});
        form.OnRunFinished = [&](bool) {
            ended = true;
            painted.Arm();
        };
        TLongOperation op;
        op.Name = QStringLiteral("dispersion run (cl %1, ct %2 m/ms, 1 mm, both families)")
                      .arg(plate.CL / 1000)
                      .arg(plate.CT / 1000)
                      .toStdString();
        op.Start = [&] {
            TPlateWaveSetup& s = form.Page()->Setup();
            s.CL = plate.CL;
            s.CT = plate.CT;
            s.Thickness = 0.001;
            s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
            form.SetModified(false);  // no "Save changes?" before the next run
            ended = false;
            ASSERT_TRUE(form.Calculate());
        };
        op.Ended = [&] { return ended && !form.Running() && painted.AllPainted(); };
        op.Cancel = [&] {
            prompt.Answers = {mrYes};
            if (form.StatusWindow())
                form.StatusWindow()->BtnCancelClick();
        };
        op.CancelLeft = [&] {
            return !form.Page()->Data().CanSave() && form.StatusWindow() == nullptr &&
                   form.DiagPhase()->MultiCorrL().GetCount() == 0 && form.DiagGroup()->MultiCorrL().GetCount() == 0;
        };
        op.Completed = [&] {
            const TDispersionData& d = form.Page()->Data();
            return d.PhaseModesA().Count() > plate.LeastModes && d.PhaseModesS().Count() > plate.LeastModes &&
                   form.DiagPhase()->MultiCorrL().Planes() == d.PhaseModesA().Count() + d.PhaseModesS().Count() &&
                   form.StatusWindow() == nullptr;
        };
        op.CancelAt = plate.CancelAt;
        // every root, step and curve queued and every event drawn: after a
        // cancel, at most the root in hand of each of the solver's threads
        // and the run's end
        op.WorkDone = [&] { return form.Run()->WorkDone(); };
        op.WorkAtCancel = [&] { return form.Run()->WorkAtCancel(); };
        op.WorkAfterCancel = 2 * QThread::idealThreadCount() + 8;
        RunLongOperation(op);
    }
}

// The export of the curves of that plate to a workbook: the cells, the
// library's close of the workbook, the rewrite of its numbers. A cancel in
// any of them ends it within the half second and leaves no file, neither in
// the export folder nor in the private temporary folder.
TEST(LongOperations, DispersionWorkbookExport)
{
    UseOwnRuntimeFolder();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("exports"));
    SetExcelExportFolder(folder);
    const TDesktopOpener opener = SetDesktopOpener([](const QUrl&) { return true; });
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrOk); });
    TScriptedPrompt prompt;
    bool ran = false;
    form.OnRunFinished = [&ran](bool) { ran = true; };
    TPlateWaveSetup& s = form.Page()->Setup();
    s.CL = 6500;
    s.CT = 300;
    s.Thickness = 0.001;
    s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
    ASSERT_TRUE(form.Calculate());
    QElapsedTimer limit;
    limit.start();
    while (!(ran && !form.Running()) && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(form.Page()->Data().CanSave());
    const QString temp = GetAppTempFolder();
    const QStringList tempBefore = FilesIn(temp);
    bool ended = true;

    TLongOperation op;
    op.Name = "workbook export of the curves";
    op.Prepare = [&] { QDir(folder).removeRecursively(); };
    op.Start = RunsToItsEnd(ended, [&] { form.ExportToExcel(); });
    op.Ended = [&] { return ended; };
    op.Cancel = [&] { CancelInWaitWindow(prompt); };
    op.CancelLeftFault = [&] {
        std::string fault;
        if (ShownWaitWindow() != nullptr)
            fault += "the wait window still shows; ";
        if (!FilesIn(folder).isEmpty())
            fault += "the export folder holds " + FilesIn(folder).join(QStringLiteral(", ")).toStdString() + "; ";
        // (a close abandoned by the cancel may show the library's scratch
        // names for a moment, and none once it has ended)
        if (const QStringList left = WithoutLibraryScratch(NewFilesIn(temp, tempBefore)); !left.isEmpty())
            fault += "the private temporary folder holds " + left.join(QStringLiteral(", ")).toStdString() +
                     " it did not hold before; ";
        TExcelWorkbook::WaitForAbandonedCloses();
        if (const QStringList left = NewFilesIn(temp, tempBefore); !left.isEmpty())
            fault += "after the abandoned close, the private temporary folder holds " +
                     left.join(QStringLiteral(", ")).toStdString();
        return fault;
    };
    op.Completed = [&] { return FilesIn(folder).size() == 1 && NewFilesIn(temp, tempBefore).isEmpty(); };
    op.Stage = WaitWindowStage;
    op.WatchStages = WatchWaitWindowStages;
    // the cells (their numbers made shortest as their rows go out: the
    // workbook is written in constant memory), the library's close (on a
    // thread of its own, which a cancel abandons), the copy
    op.Stages = {SExcelStageCells.toStdString(), SExcelStageClose.toStdString(), SExcelStageCopy.toStdString()};
    op.CanCancel = [] { return ShownWaitWindow() != nullptr; };
    op.CancelAt = {10};
    // the cells written, and their numbers rewritten: after a cancel, at
    // most the cells between two looks at it (some 16,000, each number
    // counted twice) and the row in hand
    op.WorkDone = [] { return TExcelWorkbook::CellsDone(); };
    op.WorkAfterCancel = 40000;
    RunLongOperation(op);
    SetDesktopOpener(opener);
    SetExcelExportFolder(QString());
}
