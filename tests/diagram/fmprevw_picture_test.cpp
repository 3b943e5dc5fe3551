// A page of four 2-D diagrams printed through the preview to a PDF file and
// to a 300-dpi PNG page image beside the test program, to be looked at and
// compared with the screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include "diagram/fmbmpclp.h"
#include "four_diagrams_page.h"
#include "picture_checks.h"

TEST(PrintPreviewPicture, FourDiagramsToPdfAndPng)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());

    TFourDiagramsPage page;
    const TOnPrintEvent onPrint = page.Callback();

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    TPreviewDialog preview;
    preview.Printer = &printer;
    const QString pdf = OutPath(QStringLiteral("print_four_diagrams.pdf"));
    QFile::remove(pdf);
    ASSERT_TRUE(preview.Execute(onPrint, false, apmPDFHide, pdf));
    EXPECT_GT(QFile(pdf).size(), 1000);

    ASSERT_TRUE(StorePngPageImageSize(257, 170, 300));
    const QString png = OutPath(QStringLiteral("print_four_diagrams.png"));
    QFile::remove(png);
    ASSERT_TRUE(preview.Execute(onPrint, false, apmJPGHide, png));
    const QImage img(png);
    EXPECT_EQ(img.size(), QSize(3035, 2008));
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// The page image, painted partly straight into its memory (lines and
// rectangles), is the picture the painter alone paints of the same page
// (in an RGB888 image, where everything goes through the painter).
TEST(PrintPreviewPicture, PageImageIsThePaintersPicture)
{
    TFourDiagramsPage page(2000);
    const TBitmapSizeInfo size = PageImageSize(257, 170, 300);
    TBitmapRes bmp;
    ASSERT_TRUE(PaintTargetBitmap(size, bmp, [&](TTargetInfo& t) { page.Callback()(nullptr, t); }));
    ASSERT_EQ(bmp.Image().format(), QImage::Format_BGR888);

    QImage want(bmp.Image().size(), QImage::Format_RGB888);
    want.fill(Qt::white);
    {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&want));
        TTargetInfo target(tdBitmap, &canvas, 300);
        target.SetIsMonochrome(false);
        target.SetOutRect(QRect(QPoint(0, 0), want.size()));
        page.Callback()(nullptr, target);
        canvas.End();
    }
    EXPECT_TRUE(bmp.Image().convertToFormat(QImage::Format_RGB32) == want.convertToFormat(QImage::Format_RGB32));
}
