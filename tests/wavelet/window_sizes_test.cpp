// Window sizes: the smallest frame and cascaded file windows show their
// pages and the display options unclipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "base/ui/scripted_prompt.h"
#include "diagram/axis2d.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"
#include "wavelet/childwin.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"

namespace {

// The count of passes is fixed because handling one event, such as a resize, can post others that
// only a later pass picks up.
void Settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Nothing of a file window is cut: every title along an axis is as long
// as its panel allows, the waveform's plot is high enough to read, and the
// display options show at their own width (no sideways scrolling).
void ExpectNothingClipped(TMDIChild& Child, const QString& What)
{
    // A failed ASSERT leaves only this function, so the calling test carries on; the trace adds
    // What to each failure to tell which window it came from.
    SCOPED_TRACE(What.toStdString());
    int titles = 0;
    for (TLabelLegend* l : Child.findChildren<TLabelLegend*>()) {
        if (!l->isVisible() || l->Caption().isEmpty())
            continue;
        // Text turned by a quarter runs along the label's height, which is why its horizontal
        // advance is compared with height() below. Upright labels are passed over.
        if (l->Orientation() != toRot_90 && l->Orientation() != toRot_270)
            continue;
        ++titles;
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->Caption()), l->height())
            << l->Caption().toStdString() << " is cut";
    }
    // Without this count, a window showing no turned titles would pass the loop above with nothing
    // measured.
    EXPECT_GE(titles, 2);
    TWvltChildPage* page = nullptr;
    for (TWvltChildPage* p : Child.findChildren<TWvltChildPage*>())
        if (p->isVisible())
            page = p;
    ASSERT_NE(page, nullptr);
    EXPECT_GE(page->TRContainer()->TRDiagram()->Axis().Origin().height(), 60) << "the signal plot";
    TfmWaveletOptions* options = Child.fmTransformOptions();
    // QScrollArea puts its widget inside a viewport, so the scroll area is two parents up from the
    // options. The cast gives null if that nesting changes.
    auto* scroller = qobject_cast<QScrollArea*>(options->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    if (Child.OptionsVisible()) {
        EXPECT_GE(scroller->viewport()->width(), options->sizeHint().width()) << "the display options are cut";
    }
}

}  // namespace

TEST(WindowSizes, SmallestFrameShowsEveryViewUnclipped)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString file = dir.filePath("burst.tradb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TMainForm form;
    form.show();
    ASSERT_TRUE(form.OpenFile(file));
    // Maximized, the file window follows the frame's size, so shrinking the frame below shrinks
    // the page too.
    form.MdiArea()->activeSubWindow()->showMaximized();
    TWvltChildPage* page = form.GetActivePage();
    int32_t start = 0;
    ASSERT_TRUE(page->RunTransformation(true, start));
    page->CreateVisual2DTime(true);
    page->CreateVisual2DFreq(true);
    page->CreateVisual3D(true);
    form.resize(form.minimumSize());
    Settle();
    // The minimum is read afresh once events have run, so the frame must match the minimum that
    // holds with all the views in place.
    EXPECT_EQ(form.size(), form.minimumSize());
    ExpectNothingClipped(*form.GetActiveChild(), QStringLiteral("the smallest frame"));
    EXPECT_TRUE(form.grab().save(OutPath(QStringLiteral("wavelet_smallest_frame.png"))));
}

TEST(WindowSizes, CascadedWindowsAreLargeAndUnclipped)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString file = dir.filePath("burst.tradb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TMainForm form;
    form.resize(1920, 1200);
    form.show();
    // Opening the same file three times has to give three separate windows, which the size check
    // on the list confirms.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(form.OpenFile(file));
    Settle();
    form.ActWindowCascade->trigger();
    Settle();
    // Subwindows are children of the viewport, so its rect and their geometry share one coordinate
    // system.
    const QRect area = form.MdiArea()->viewport()->rect();
    const QList<QMdiSubWindow*> windows = form.MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 3);
    QList<QPoint> corners;
    for (QMdiSubWindow* w : windows) {
        const QRect g = w->geometry();
        EXPECT_TRUE(area.contains(g)) << "inside the area";
        // Multiplying first keeps the integer arithmetic meaningful: a width of 1001 gives 3003 /
        // 4 = 750, while 3 / 4 alone would be 0.
        EXPECT_GE(g.width(), area.width() * 3 / 4);
        EXPECT_GE(g.height(), area.height() * 3 / 4);
        EXPECT_FALSE(corners.contains(g.topLeft())) << "each one a step below the other";
        corners << g.topLeft();
        ExpectNothingClipped(*qobject_cast<TMDIChild*>(w->widget()), w->windowTitle());
    }
    // The list comes in creation order by default, so back() is the window opened last, and
    // cascading must leave it active.
    EXPECT_EQ(form.MdiArea()->activeSubWindow(), windows.back());
    EXPECT_TRUE(form.grab().save(OutPath(QStringLiteral("wavelet_cascaded.png"))));
}
