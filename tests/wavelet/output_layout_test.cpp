// Every output of the wavelet page lays itself out on its own target alone:
// the first page image, preview or PDF taken right after the page was shown
// and transformed (before the screen ever painted it) is the same, pixel for
// pixel, as the next one, as one taken after the screen painted the page at
// another size, and the screen's picture is the same before and after the
// outputs. The contour's colour bar, the margins the diagrams widen for
// their labels, the projections and the 3-D view's titles are all laid out
// from the target being drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "base/ui/canvas.h"
#include "diagram/fmbmpclp.h"
#include "diagram/picture_checks.h"
#include "storage/trfixtures.h"
#include "long_set.h"
#include "outside_tool.h"
#include "tests/diagram/four_diagrams_page.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The page drawn on a target of Kind at Ppi into an image of Size.
QImage PrintInto(TWvltChildPage& Page, TTargetDisplay Kind, int Ppi, const QSize& Size)
{
    return PrintedImage(Kind, Ppi, Size, [&](TTargetInfo& t) { Page.Print(&t); });
}

// The page printed to a PDF file of an A4 landscape sheet, read back at
// 100 dpi by pdftoppm (poppler-utils).
QImage PrintPdf(TWvltChildPage& Page, const QString& Path)
{
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Path + QStringLiteral(".pdf"));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        TCanvas canvas;
        EXPECT_TRUE(canvas.Begin(&printer));
        TTargetInfo target(tdPrinter, &canvas, 0, &printer);
        target.SetOutRect(printer.pageLayout().paintRectPixels(printer.resolution()));
        Page.Print(&target);
        canvas.End();
    }
    EXPECT_TRUE(ToolOnPath("pdftoppm"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"),
                                                             QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                             Path + QStringLiteral(".pdf"), Path}),
              0);
    return QImage(Path + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The rectangle of the pixels that differ (empty when none does).
QRect Differing(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return QRect(QPoint(), A.size().expandedTo(B.size()));
    QRect r;
    for (int y = 0; y < A.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(A.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x)
            if ((a[x] & 0xFFFFFFu) != (b[x] & 0xFFFFFFu))
                r |= QRect(x, y, 1, 1);
    }
    return r;
}

std::string Text(const QRect& R)
{
    return QStringLiteral("%1 x %2 at (%3, %4)").arg(R.width()).arg(R.height()).arg(R.x()).arg(R.y()).toStdString();
}

struct TOutput {
    const char* Name;
    std::function<QImage(TWvltChildPage&, const QString& Path)> Take;
};

const TOutput kOutputs[] = {
    {"page image",
     [](TWvltChildPage& p, const QString&) {
         TBitmapRes bmp;
         EXPECT_TRUE(PaintTargetBitmap(PageImageSize(257, 170, 150), bmp, [&](TTargetInfo& t) { p.Print(&t); }));
         return bmp.Image().convertToFormat(QImage::Format_RGB32);
     }},
    // the preview's picture of A4 landscape paper in its coarse pixels
    {"preview", [](TWvltChildPage& p, const QString&) { return PrintInto(p, tdPreview, 90, QSize(1050, 740)); }},
    // the preview's paper, as its bar is laid out
    {"preview at 600 dpi",
     [](TWvltChildPage& p, const QString&) { return PrintInto(p, tdPreview, 600, QSize(6600, 4700)); }},
    {"PDF", [](TWvltChildPage& p, const QString& Path) { return PrintPdf(p, Path); }},
};

}  // namespace

TEST(OutputLayout, FirstOutputAfterShowIsEveryLaterOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TOutput& o : kOutputs) {
        SCOPED_TRACE(o.Name);
        trfix::TempFiles files;
        TWvltChildPage page(nullptr, nullptr);
        page.resize(1000, 760);
        TTransformSetupRecord s;
        s.Range = 4000;
        s.Offset = 0;
        page.SetSetup(s);
        page.SetFileName(WriteLongSet(files, 4000));
        page.CreateVisual2DTime(true);
        page.CreateVisual2DFreq(true);
        page.CreateVisual3D(true);
        page.show();
        int32_t start = 0;
        ASSERT_TRUE(page.RunTransformation(true, start));
        const QString path = dir.filePath(QString::fromLatin1(o.Name).replace(' ', '_'));
        // right after the transform, the screen not painted yet
        const QImage first = o.Take(page, path + "_1");
        const QImage second = o.Take(page, path + "_2");
        EXPECT_TRUE(Differing(first, second).isEmpty()) << "the second differs in " << Text(Differing(first, second));
        // the screen painted: the outputs leave its picture as it is
        Settle();
        const QImage screen = page.grab().toImage();
        const QImage third = o.Take(page, path + "_3");
        Settle();
        EXPECT_EQ(page.grab().toImage(), screen) << "the screen after the output";
        EXPECT_TRUE(Differing(first, third).isEmpty()) << "after the screen's paint: " << Text(Differing(first, third));
        // the screen painted at another size
        page.resize(760, 700);
        Settle();
        const QImage fourth = o.Take(page, path + "_4");
        EXPECT_TRUE(Differing(first, fourth).isEmpty())
            << "after a paint at another size: " << Text(Differing(first, fourth));
        const QString name = QString::fromLatin1(o.Name).replace(' ', '_');
        first.save(OutPath(QStringLiteral("output_layout_%1.png").arg(name)));
        if (::testing::Test::HasFailure())
            for (const auto& [img, n] : {std::pair{&second, 2}, {&third, 3}, {&fourth, 4}})
                img->save(OutPath(QStringLiteral("output_layout_%1_%2.png").arg(name).arg(n)));
    }
}
