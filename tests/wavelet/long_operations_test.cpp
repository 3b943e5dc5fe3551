// The long operations of the wavelet program in the table of
// tests/long_operations.h: the transform and the 3-D view's surface of a
// large field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <memory>

#include "base/ui/dialog_script.h"
#include "base/ui/fmwait.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "long_operations.h"
#include "storage/trfixtures.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

QString WriteLongSet(trfix::TempFiles& Files, uint32_t Samples)
{
    trfix::Zelk4Spec s;
    s.SamplesPerSet = Samples;
    s.BytesPerSet = int32_t(2 * Samples);
    trfix::Zelk4Set set;
    set.TRIndex = 1;
    set.AbsTime = 1000;
    set.PreTriggerSamples = 0;
    set.Threshold = 100;
    set.Samples = trfix::Burst(int(Samples), 1);
    s.Sets.push_back(set);
    return Files.Write(QStringLiteral("long.tra"), trfix::MakeZelk4(s).Bytes);
}

// The wait window that shows, if any.
TfmWait* WaitWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<TfmWait*>(w); wait && wait->isVisible())
            return wait;
    return nullptr;
}

}  // namespace

TEST(LongOperations, WaveletTransformAnd3DSurface)
{
    trfix::TempFiles files;
    TWvltChildPage page(nullptr, nullptr);
    page.resize(1000, 760);
    TTransformSetupRecord s;
    s.Range = 60000;  // x 100 frequencies: 6 M cells, a surface of 6 M points (within the memory limit)
    s.Offset = 0;
    page.SetSetup(s);
    page.SetFileName(WriteLongSet(files, 60000));
    page.show();
    TScriptedPrompt prompt;  // the cancel's question: Yes
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });  // "Do you want to continue anyway?"
    bool ended = true, result = false;
    // the user's Cancel in the wait window, answered Yes
    auto cancel = [&] {
        prompt.Answers = {mrYes};
        if (TfmWait* w = WaitWindow())
            w->BtnCancel()->click();
    };

    TLongOperation transform;
    transform.Name = "wavelet transform (60000 samples x 100 frequencies)";
    transform.Start = [&] {
        ended = false;
        int32_t start = 0;
        result = page.RunTransformation(false, start);
        ended = true;
    };
    transform.Ended = [&] { return ended; };
    transform.Cancel = cancel;
    // what it computed stays, marked as cancelled where the transform was
    transform.CancelLeft = [&] { return !result && !page.Running() && WaitWindow() == nullptr; };
    transform.Completed = [&] { return result && !page.CntnWavelet()->TransformCancelled(); };
    transform.CancelAt = {20, 50, 100};
    RunLongOperation(transform);

    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    TLongOperation surface;
    surface.Name = "3-D surface of 6 M points";
    surface.Start = [&] {
        ended = false;
        if (page.Visual3D())
            page.CreateVisual3D(true);  // off
        page.CreateVisual3D(true);
        ended = true;
    };
    surface.Ended = [&] { return ended; };
    surface.Cancel = cancel;
    surface.CancelLeft = [&] { return !page.CntnWave3D()->HeightField()->Visible(); };
    surface.Completed = [&] { return page.CntnWave3D()->HeightField()->Visible(); };
    // Cancelled while the surface is built, the wait window's Cancel ends
    // the build within the half second and the view shows no surface. On
    // the test X server's software renderer every paint of the OpenGL view
    // (its empty box too) keeps the GUI thread longer than 100 ms, and the
    // finished surface's one drawing call for seconds (a driver's work no
    // build can share): this row is held to the cancel, not to the gaps,
    // and is not run to its end.
    surface.CancelAt = {30, 100, 200};
    surface.RunToEnd = false;
    surface.GapsChecked = false;
    RunLongOperation(surface);
}
