// A page of four 2-D diagrams printed through the preview to a PDF file and
// to a 300-dpi PNG page image beside the test program, to be looked at and
// compared with the screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <cmath>

#include "base/ui/basctrl.h"
#include "diagram/diagram2d.h"
#include "diagram/fmprevw.h"
#include "picture_checks.h"

namespace {

void SetUpQuarter(TDiagram2D& d, int n)
{
    d.resize(320, 220);
    d.SetBkgndColor(bcWhite);
    d.Axis().SetUserUnitsX(0, 100, 0);
    d.Axis().SetUserUnitsY(-1.2f, 1.2f, 0);
    d.OnPaint = [&d, n](TBasicControl*) {
        TPaintTool tool;
        ColorInfoFromIndex(n + 1, tool.Color);
        tool.PenWidth = 5;
        d.SetPaintTool(tool, true);
        TCanvas* c = d.Canvas();
        for (int i = 0; i <= 200; ++i) {
            const float x = i * 0.5f;
            const QPoint p = d.UserToDispPoint(x, std::sin(x * 0.1f * (n + 1)));
            if (i == 0)
                c->MoveTo(p.x(), p.y());
            else
                c->LineTo(p.x(), p.y());
        }
    };
}

}  // namespace

TEST(PrintPreviewPicture, FourDiagramsToPdfAndPng)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());

    TDiagram2D diagrams[4];
    for (int i = 0; i < 4; ++i)
        SetUpQuarter(diagrams[i], i);
    auto onPrint = [&](TPreviewDialog*, TTargetInfo& T) {
        const QRect r = T.OutRect();
        const int w = r.width() / 2, h = r.height() / 2;
        for (int i = 0; i < 4; ++i) {
            T.SetOutRect(QRect(r.left() + (i % 2) * w, r.top() + (i / 2) * h, w, h));
            diagrams[i].Print(&T);
        }
        T.SetOutRect(r);
    };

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

    TBitmapSizeInfo size;
    size.DimUnits = TDimensionUnits::dimMM;
    size.Resolution = 300;
    size.Width = 257;
    size.Height = 170;
    size.PixelFormat = 4;
    ASSERT_TRUE(SaveBitmapSizeInfo(size));
    TSaveOptionsImage options;
    options.SelectedType = TValidImageFormat::vifPNG;
    ASSERT_TRUE(SaveImageSaveOptions(options));
    const QString png = OutPath(QStringLiteral("print_four_diagrams.png"));
    ASSERT_TRUE(preview.Execute(onPrint, false, apmJPGHide, png));
    const QImage img(png);
    EXPECT_EQ(img.size(), QSize(3035, 2008));
    qputenv("XDG_CONFIG_HOME", oldConfig);
}
