// A picture of the main window after a run, for a look by eye: the
// waveform, the contour with a dispersion overlay, both projections, the
// 3-D view and the display options. The checks keep the frame sound.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QPainter>
#include <QScreen>

#include "base/ui/btntmspd.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "scaled_rerun.h"
#include "dsp/dispcurve.h"
#include "trview/trctrpan.h"
#include "trview/trmarker.h"
#include "diagram/arrange.h"
#include "diagram/contain.h"
#include "diagram/diacntn.h"
#include "diagram/fmprevw.h"
#include "wavelet/childwin.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

// The main window after a run with every view open and a dispersion
// overlay on the contour.
void ShowEveryView(TMainForm& form, const QString& file)
{
    form.resize(1280, 960);
    form.show();
    ASSERT_TRUE(form.OpenFile(file));
    TMDIChild* child = form.GetActiveChild();
    TWvltChildPage* page = form.GetActivePage();
    ASSERT_NE(page, nullptr);
    int32_t start = 0;
    ASSERT_TRUE(page->RunTransformation(true, start));
    child->fmTransformOptions()->ShowNow(page->CntnWavelet());
    page->CreateVisual2DTime(true);
    page->CreateVisual2DFreq(true);
    page->CreateVisual3D(true);
    TDispersionCurves curves;
    curves.Setup().Name = QStringLiteral("Steel");
    curves.Setup().CL = 5960;
    curves.Setup().CT = 3235;
    curves.Setup().Thickness = 0.0025;
    TPointXYList* a0 = curves.GroupModesA().AddList();
    for (int f = 50; f <= 1000; f += 50)
        a0->AddXY(f * 1000.0, 800 + 2.4 * f);
    TWvDisplayOptions o = child->fmTransformOptions()->DisplayOptions();
    o.Disp_DistMM = 100;
    o.Disp_TimeOffset = float(page->CntnWavelet()->OffsetUS());
    // the maximum of the burst's band marked
    o.FreqMax[0].Enabled = true;
    o.FreqMax[0].FrequencyHz = 150000;
    child->fmTransformOptions()->SetupDispersionCurves(&curves, o);
    form.UpdateActions();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The print preview of the page as the screen shows it.
void PreviewPicture(TMainForm& form, const QString& name)
{
    bool shown = false;
    const TfmPrintPreview::TPreviewRunner old = TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.resize(900, 700);
        w.show();
        w.RedrawPreview();
        QCoreApplication::processEvents();
        shown = w.grab().toImage().save(OutPath(name));
        w.BtnClose()->click();
    });
    form.FilePrint();
    TfmPrintPreview::SetPreviewRunner(old);
    EXPECT_TRUE(shown);
}

}  // namespace

TEST(MainFormPicture, AfterARunWithEveryView)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString file = dir.filePath("burst.tradb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TMainForm form;
    ShowEveryView(form, file);
    TMDIChild* child = form.GetActiveChild();
    TWvltChildPage* page = form.GetActivePage();

    EXPECT_TRUE(child->OptionsVisible());
    EXPECT_TRUE(page->Visual2DTime() && page->Visual2DFreq() && page->Visual3D());
    // the panel's close button heads it, above its first group
    TfmWaveletOptions* options = child->fmTransformOptions();
    auto* close = options->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    for (QGroupBox* g : options->findChildren<QGroupBox*>())
        EXPECT_LE(close->geometry().bottom(), g->geometry().top()) << g->title().toStdString();
    EXPECT_GT(child->fmTransformOptions()->width(), 150);
    EXPECT_GT(page->CntnWavelet()->width(), 200);
    // the views take input: the set navigation (8 sets, the first shown)
    // and the markers' handles
    auto* nav = page->TRContainer()->findChild<TTRDiaControlPanel*>();
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->ComboMode()->isEnabled());
    EXPECT_TRUE(nav->BtnNextSet()->isEnabled());
    EXPECT_TRUE(page->CntnWavelet()->FreqMarker()->Mover()->isEnabled());
    EXPECT_TRUE(page->TRWaveContainer()->TimeMarker()->Mover()->isEnabled());
    // every page draws (no drawing lock left behind)
    EXPECT_TRUE(page->updatesEnabled());
    QImage shot(form.size(), QImage::Format_RGB32);
    form.render(&shot);
    EXPECT_TRUE(shot.save(OutPath(QStringLiteral("wavelet_mainform.png"))));
    PreviewPicture(form, QStringLiteral("wavelet_preview.png"));
}

// The same window on a screen of ratio 2, in the screen's pixels.
TEST(MainFormPicture, EveryViewAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString file = dir.filePath("burst.tradb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TMainForm form;
    ShowEveryView(form, file);
    ASSERT_EQ(form.devicePixelRatioF(), 2.0);
    const QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.size(), form.size() * 2);
    EXPECT_TRUE(shot.save(OutPath(QStringLiteral("wavelet_mainform_200.png"))));
    // Every pixel of the page is painted by some widget: drawn over a
    // picture filled with a colour no widget uses, none of it shows through
    // (an opaque widget that paints no background would leave the screen's
    // earlier content there: parts of other panels, the colour bar).
    const QRgb poison = qRgb(0x12, 0x34, 0x56);
    TWvltChildPage* page = form.GetActivePage();
    QImage over(page->size() * 2, QImage::Format_RGB32);
    over.setDevicePixelRatio(2);
    over.fill(poison);
    page->render(&over, QPoint(), QRegion(), QWidget::DrawChildren);
    int shown = 0;
    QPoint first;
    for (int y = 0; y < over.height(); ++y)
        for (int x = 0; x < over.width(); ++x)
            if (over.pixel(x, y) == poison && shown++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(shown, 0) << "first at " << first.x() << "," << first.y();
    if (shown)
        over.save(OutPath(QStringLiteral("wavelet_page_200_unpainted.png")));
    PreviewPicture(form, QStringLiteral("wavelet_preview_200.png"));
}

TEST(MainFormPicture, EveryViewAtRatio2)
{
    RunScaled(QStringLiteral("MainFormPicture.EveryViewAtRatio2Child"), 1);
}
