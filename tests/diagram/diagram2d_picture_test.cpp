// Renders a 2-D diagram with axes, grid, labels, colour bands and every dot
// style into PNG files next to the test program (on screen and at 600
// pixels per inch), to be looked at, and checks that the frame and every
// label lie inside the picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>

#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "picture_checks.h"
#include "diagram/diagram2d.h"
#include "diagram/drawstyles.h"

namespace {

// Twelve series, one per dot style, as rows of symbols; the first two
// joined by lines and stairs.
void PaintSeries(TDiagram2D& d)
{
    TDrawStyles ds;
    ds.SetTargetInfo(d.TargetInfo());
    for (int s = 1; s <= 12; ++s) {
        TGraphStyle g;
        TColorInfo colour;
        ColorInfoFromIndex(s, colour);
        g.SetStyle(s == 2 ? TBarStyle::bsStairs : TBarStyle::bsLine, TDotStyle(s), colour, 2, 3);
        ds.SetGraphStyle(g);
        const float y = 0.5f + s * 0.75f;
        if (s <= 2) {
            d.SetPaintTool(g.Line(), true);
            for (int i = 0; i <= 16; ++i) {
                const QPoint p = d.UserToDispPoint(10 + i * 5, y + 0.3f * ((i % 3) - 1));
                if (i == 0)
                    ds.LineStart(p);
                else
                    ds.DrawLine(p);
            }
        }
        d.SetPaintTool(g.Symbol(), false);
        ds.SetTargetInfo(d.TargetInfo());
        for (int i = 0; i <= 16; ++i)
            ds.DrawDot(d.UserToDispPoint(10 + i * 5, y + 0.3f * ((i % 3) - 1)));
    }
}

void SetUpDiagram(TDiagram2D& d)
{
    d.resize(640, 420);
    d.Axis().SetUserUnitsX(0, 100, 0.02f);
    d.Axis().SetUserUnitsY(-0.25f, 10.25f, 0);
    TValueToColor& v = d.ValueToColor();
    for (int i = 1; i <= 6; ++i)
        v.SetUsed(i, false);
    const TColor bands[3] = {RGBColor(40, 40, 90), RGBColor(40, 80, 40), RGBColor(90, 40, 40)};
    for (int i = 1; i <= 3; ++i) {
        v.SetValue(i, float(i * 3));
        v.SetUsed(i, true);
        v.SetColOnBlack(i, bands[i - 1]);
        v.SetColOnWhite(i, LightenColor(bands[i - 1], 0.8f));
    }
    d.OnPaint = [&d](TBasicControl*) { PaintSeries(d); };
}

// Every text drawn lies inside (0, 0, w, h).
void ExpectTextsInside(const TRecordingPaintDevice& dev, int w, int h, const char* what)
{
    EXPECT_GT(CheckTexts(dev, w, h, QString::fromLatin1(what)), 8) << what;
}

}  // namespace

TEST(Diagram2DPicture, ScreenAndPrintInsideTheImage)
{
    TDiagram2D d;
    SetUpDiagram(d);
    d.show();
    // Settle the margins (a paint may widen them for the labels), then show
    // a hint bubble over a symbol.
    for (int i = 0; i < 3 && d.Modified(); ++i)
        (void)d.grab();
    d.ShowHintAt(d.UserToDispPoint(60, 5), QStringLiteral("Set: 12\r60.00 / 5.00"));
    const QImage screen = d.grab().toImage();
    ASSERT_TRUE(screen.save(OutPath(QStringLiteral("diagram2d_screen.png"))));
    const QRect plot = d.PlotRect();

    // A zoom band being drawn, over the same picture.
    d.MouseZoom = true;
    const QPoint from = d.UserToDispPoint(25, 8.5f), to = d.UserToDispPoint(70, 3.5f);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), d.mapToGlobal(QPointF(from)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&d, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), d.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&d, &move);
    ASSERT_TRUE(d.BandShown());
    ASSERT_TRUE(d.grab().toImage().save(OutPath(QStringLiteral("diagram2d_band.png"))));
    d.CancelDrag();
    EXPECT_TRUE(QRect(QPoint(0, 0), screen.size()).contains(plot)) << plot.x() << "," << plot.y();
    // The frame's outer ring is drawn at the plot rectangle's edges.
    EXPECT_NE(screen.pixel(plot.left(), plot.center().y()), screen.pixel(plot.left() - 3, plot.center().y()));

    // At 600 ppi on a 6 x 4 inch bitmap: into a picture and onto the
    // recording device for the text positions.
    const int W = 3600, H = 2400;
    QImage print(W, H, QImage::Format_RGB32);
    print.fill(Qt::white);
    print.setDotsPerMeterX(int(600 / 0.0254 + 0.5));
    print.setDotsPerMeterY(int(600 / 0.0254 + 0.5));
    {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&print));
        TTargetInfo target(tdBitmap, &canvas, 600);
        target.SetOutRect(QRect(0, 0, W, H));
        d.Print(&target);
        canvas.End();
    }
    ASSERT_TRUE(print.save(OutPath(QStringLiteral("diagram2d_600ppi.png"))));
    const QRect ink = InkBounds(print);
    EXPECT_TRUE(QRect(0, 0, W, H).contains(ink));
    // The frame: f = 2 pixel rectangles at the plot rectangle of the print.
    QRect printedPlot;
    TRecordingPaintDevice dev(W, H, 600);
    {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&dev));
        TTargetInfo target(tdBitmap, &canvas, 600);
        target.SetOutRect(QRect(0, 0, W, H));
        d.OnPaint = [&](TBasicControl*) { printedPlot = d.PlotRect(); };
        d.Print(&target);
        canvas.End();
    }
    EXPECT_TRUE(QRect(0, 0, W, H).contains(printedPlot));
    EXPECT_EQ(print.pixel(printedPlot.left(), printedPlot.center().y()) & 0xFFFFFF, 0u);
    EXPECT_EQ(print.pixel(printedPlot.left() + 1, printedPlot.center().y()) & 0xFFFFFF, 0u);
    ExpectTextsInside(dev, W, H, "600 ppi");
}
