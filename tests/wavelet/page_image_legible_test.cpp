// Page images of the wavelet page with all four views (the automatic
// transformation's images, Print to Bitmap) are legible at the default size
// and at the smallest sizes the dialogs accept: no title overprints a plot,
// and labels cover little of the contour's data. Drawn on the recording
// device as the image export draws them; the images are written beside the
// test program too.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegion>
#include <QTemporaryDir>

#include "base/ui/recording_paint_device.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/diacntn.h"
#include "diagram/diacom2d.h"
#include "diagram/diagbase.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmoptjpg.h"
#include "diagram/grpexpbmp.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

struct TPrintedPage {
    std::vector<std::pair<QString, QRectF>> Titles;  // the lines of the views' titles
    std::vector<QRect> Plots;                       // every view's plot
    QRect Contour;                                  // the contour's plot
    std::vector<QRectF> Texts;                      // every text
};

// The page printed as an image of that size is printed (the target of
// PaintTargetBitmap), on the recording device.
TPrintedPage PrintPage(TWvltChildPage& Page, const TBitmapSizeInfo& Size)
{
    TPrintedPage out;
    const QSize px = BitmapPixelSize(Size);
    const int ppi = int(std::lround(Size.Resolution * Size.FontScale));
    // every diagram's plot of the print
    std::map<TDiagram*, QRect> plots;
    std::vector<std::pair<TDiagram*, std::function<void(const QRect&, QRect&)>>> hooks;
    for (TDiagram* d : Page.findChildren<TDiagram*>()) {
        hooks.emplace_back(d, d->OnPlotRect);
        d->OnPlotRect = [d, &plots, old = d->OnPlotRect](const QRect& Out, QRect& Plot) {
            if (old)
                old(Out, Plot);
            if (d->TargetDisplay() != tdScreen)
                plots[d] = Plot;
        };
    }
    TRecordingPaintDevice dev(px.width(), px.height(), ppi);
    {
        TCanvas canvas;
        EXPECT_TRUE(canvas.Begin(&dev));
        TTargetInfo target(tdBitmap, &canvas, ppi);
        target.SetIsMonochrome(false);
        target.SetOutRect(QRect(QPoint(0, 0), px));
        Page.Print(&target);
        canvas.End();
    }
    for (auto& [d, hook] : hooks)
        d->OnPlotRect = hook;
    for (const auto& [d, r] : plots) {
        out.Plots.push_back(r);
        if (d == Page.CntnWavelet()->Diagram())
            out.Contour = r;
    }
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Image))
        out.Plots.push_back(p.rect.toAlignedRect());
    QStringList titles;
    // the projections carry their titles in the info header
    for (TDiagramContainer* c : Page.findChildren<TDiagramContainer*>())
        for (const auto* h : {c->HeaderTop(), c->HeaderInfo()})
            if (h->isVisible())
                titles << h->Caption();
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
        const QRectF box = RecordedTextBox(p);
        out.Texts.push_back(box);
        const QString t = p.text.trimmed();
        // the titles' lines run level; a turned text is an axis's title,
        // such as the 3-D view's "WT Coefficients" inside its own plot
        if (t.size() >= 4 && !p.transform.isRotating())
            for (const QString& title : titles)
                if (title.contains(t)) {
                    out.Titles.emplace_back(t, box);
                    break;
                }
    }
    return out;
}

// The share of R that the texts inside it cover.
double CoveredShare(const QRect& R, const std::vector<QRectF>& Texts)
{
    QRegion covered;
    for (const QRectF& t : Texts) {
        const QRect r = t.toAlignedRect().intersected(R);
        if (!r.isEmpty() && R.contains(t.center().toPoint()))
            covered += r;
    }
    int64_t area = 0;
    for (const QRect& r : covered)
        area += int64_t(r.width()) * r.height();
    return R.isEmpty() ? 1.0 : double(area) / (double(R.width()) * R.height());
}

TBitmapSizeInfo Least(int32_t Resolution, float FontScale)
{
    TBitmapSizeInfo s = PageImageSizeInfo();
    s.Resolution = Resolution;
    s.FontScale = FontScale;
    s.Resolution = std::max(Resolution, LeastPageImageResolution(s));
    const QSizeF least = LeastPageImageSize(s);
    s.Width = float(least.width());
    s.Height = float(least.height());
    return s;
}

// The size turned upright (a portrait page's image).
TBitmapSizeInfo Upright(TBitmapSizeInfo s)
{
    std::swap(s.Width, s.Height);
    return s;
}

}  // namespace

TEST(PageImageLegible, DefaultAndSmallestAcceptedSizes)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TMainForm form;
    form.resize(1280, 960);
    form.show();
    const QString file = dir.filePath(QStringLiteral("burst.tradb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    ASSERT_TRUE(form.OpenFile(file));
    TWvltChildPage* page = form.GetActivePage();
    int32_t start = 0;
    ASSERT_TRUE(page->RunTransformation(true, start));
    page->CreateVisual2DTime(true);
    page->CreateVisual2DFreq(true);
    page->CreateVisual3D(true);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const struct {
        const char* name;
        TBitmapSizeInfo size;
    } cases[] = {
        {"default", PageImageSizeInfo()},
        {"smallest at the default resolution", Least(120, 1.0f)},
        {"smallest at the least resolution", Least(10, 1.0f)},
        {"smallest at font scale 2", Least(120, 2.0f)},
        {"smallest at font scale 0.5", Least(120, 0.5f)},
        {"smallest upright", Upright(Least(120, 1.0f))},
    };
    // titles over plots, and the share of the contour under labels
    const auto faults = [&](const TBitmapSizeInfo& Size, double& Covered) {
        const TPrintedPage p = PrintPage(*page, Size);
        EXPECT_GE(p.Titles.size(), 3u) << "the views' titles";
        QStringList over;
        for (const auto& [text, box] : p.Titles)
            for (const QRect& plot : p.Plots)
                if (box.intersects(QRectF(plot)))
                    over << text;
        // no contour drawn at all is none to be read
        Covered = p.Contour.isEmpty() ? 1.0 : CoveredShare(p.Contour, p.Texts);
        return over;
    };
    // the former default, 300 x 200 pixels at 120 dpi, is found illegible
    {
        TBitmapSizeInfo former = PageImageSizeInfo();
        former.Width = 300;
        former.Height = 200;
        double covered = 0;
        const QStringList over = faults(former, covered);
        EXPECT_TRUE(!over.isEmpty() || covered > 0.25) << "300 x 200 pixels: " << covered;
        EXPECT_FALSE(PageImageIllegible(former).isEmpty());
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // accepted by the dialogs
        EXPECT_TRUE(PageImageIllegible(k.size).isEmpty()) << PageImageIllegible(k.size).toStdString();
        double covered = 0;
        const QStringList over = faults(k.size, covered);
        EXPECT_TRUE(over.isEmpty()) << "over a plot: " << over.join(QStringLiteral(" | ")).toStdString();
        EXPECT_LE(covered, 0.25) << "labels over the contour";
        // the image itself, to look at
        TBitmapRes bmp;
        ASSERT_TRUE(PaintTargetBitmap(k.size, bmp, [&](TTargetInfo& t) { page->Print(&t); }));
        bmp.Image().save(OutPath(QStringLiteral("page_image_%1.png").arg(&k - cases)));
    }
    // a size below the smallest is refused with the smallest named
    TBitmapSizeInfo small = PageImageSizeInfo();
    small.Width = 300;
    small.Height = 200;
    const QString why = PageImageIllegible(small, QLocale::c());
    EXPECT_TRUE(why.contains(QStringLiteral("960 x 720 pixels"))) << why.toStdString();
    small.Width = 1280;
    small.Height = 960;
    small.Resolution = 60;
    EXPECT_TRUE(PageImageIllegible(small, QLocale::c()).contains(QStringLiteral("72 dpi")));
}
