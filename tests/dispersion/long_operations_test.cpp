// The long operations of the dispersion program in the table of
// tests/long_operations.h: a computation of a plate with many modes,
// drawing of its curves included.
#include <gtest/gtest.h>

#include "base/ui/dialog_scopes.h"
#include "base/ui/fmdialog.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "dsp/parallel.h"
#include "long_operations.h"

namespace {

TThreadPool& Pool()
{
    static TThreadPool pool;
    return pool;
}

}  // namespace

// CL 6.5 / CT 0.3 m/ms, 1 mm: some 35 modes of each family, a solver done in
// half a second and thousands of curve updates to draw. The status window's
// Cancel with Yes ends the run at any stage, drawing included, and leaves
// no curves.
TEST(LongOperations, DispersionRunWithManyModes)
{
    TMainForm form;
    form.Run()->SetThreadPool(&Pool());
    form.show();
    TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrOk); });
    TScriptedPrompt prompt;
    bool ended = true;
    form.OnRunFinished = [&ended](bool) { ended = true; };
    TLongOperation op;
    op.Name = "dispersion run (cl 6.5, ct 0.3 m/ms, 1 mm, both families)";
    op.Start = [&] {
        TPlateWaveSetup& s = form.Page()->Setup();
        s.CL = 6500;
        s.CT = 300;
        s.Thickness = 0.001;
        s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
        form.SetModified(false);  // no "Save changes?" before the next run
        ended = false;
        ASSERT_TRUE(form.Calculate());
    };
    op.Ended = [&] { return ended && !form.Running(); };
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
        return form.Page()->Data().PhaseModesA().Count() > 30 && form.Page()->Data().PhaseModesS().Count() > 30 &&
               form.StatusWindow() == nullptr;
    };
    op.CancelAt = {150, 500, 1000, 2000};
    RunLongOperation(op);
}
