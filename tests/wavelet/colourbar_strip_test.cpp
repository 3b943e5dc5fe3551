// The contour's colour bar stands in a strip of its own beside the plot and
// hides no data: the last fifth of the table (the last 2 µs of 10) is the
// top colour, the rest the lowest colour, and every row of the plot shows
// that fifth whole up to the plot's edge; a time marker dragged to the right
// edge is drawn there and names a time the plot shows, and a click at the
// edge gets its readout. Wide and narrow, on the screen at ratios 1 and 2,
// in an image and in a print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>

#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "diagram/diacom2d.h"
#include "diagram/diagbase.h"
#include "diagram/picture_checks.h"
#include "handler_access.h"
#include "scaled_rerun.h"
#include "trview/trmarker.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

// 100 rows (10 µs at 10 MHz from sample 50) x 11 columns; rows 80 .. 99
// hold the largest value.
void Prepare(TCntnWavelet& c)
{
    TWTDoubleArr2D sa(100, std::vector<double>(11, 0.0));
    for (size_t i = 80; i < sa.size(); ++i)
        std::fill(sa[i].begin(), sa[i].end(), 1.0);
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 10000);
    TWvDisplayOptions o;
    o.UseHalfTone = false;  // the cells' edges stay sharp
    c.UpdateWavelet(o);
    c.SetupDiagram(50);
}

bool Near(QRgb p, QRgb q)
{
    return std::abs(qRed(p) - qRed(q)) < 40 && std::abs(qGreen(p) - qGreen(q)) < 40 &&
           std::abs(qBlue(p) - qBlue(q)) < 40;
}

// Along the rows of Img: the run of Low followed by the run of High that
// ends it. Gives the median share of High and the number of rows that
// have both runs.
double HighShare(const QImage& Img, QRgb Low, QRgb High, int& Rows)
{
    std::vector<double> shares;
    for (int y = 0; y < Img.height(); ++y) {
        int x = 0;
        while (x < Img.width() && !Near(Img.pixel(x, y), Low))
            ++x;
        const int lowStart = x;
        while (x < Img.width() && Near(Img.pixel(x, y), Low))
            ++x;
        const int lowEnd = x;
        while (x < Img.width() && Near(Img.pixel(x, y), High))
            ++x;
        const int low = lowEnd - lowStart, high = x - lowEnd;
        if (low > 10 && high > 0)
            shares.push_back(double(high) / (low + high));
    }
    Rows = int(shares.size());
    if (shares.empty())
        return 0;
    std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
    return shares[shares.size() / 2];
}

enum TOutput { onScreen, inImage, inPrint };

QImage Render(TCntnWavelet& c, TOutput Out, double& Ratio)
{
    Ratio = 1;
    if (Out == onScreen) {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QImage img = c.Diagram()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        Ratio = img.devicePixelRatio();
        return img;
    }
    QImage img(c.size() * 2, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas canvas;
    EXPECT_TRUE(canvas.Begin(&img));
    TTargetInfo target(tdBitmap, &canvas, 192);
    target.SetIsMonochrome(false);
    target.SetForceBkgndColor(Out == inImage);
    target.SetOutRect(img.rect());
    c.Print(&target);
    canvas.End();
    return img;
}

void CheckStrip(const char* Ratio)
{
    const struct {
        const char* name;
        QSize size;
    } layouts[] = {{"wide", {640, 320}}, {"narrow", {240, 320}}};
    for (const auto& l : layouts) {
        TCntnWavelet c;
        c.resize(l.size);
        Prepare(c);
        c.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)c.grab();
        }
        const QRgb low = ColorToQColor(c.WvlHandler().RainBow().front()).rgb();
        const QRgb high = ColorToQColor(c.WvlHandler().RainBow().back()).rgb();
        for (const TOutput out : {onScreen, inImage, inPrint}) {
            const std::string what = std::string(Ratio) + ", " + l.name + ", " +
                                     (out == onScreen ? "screen" : out == inImage ? "image" : "print");
            SCOPED_TRACE(what);
            double r = 1;
            const QImage img = Render(c, out, r);
            const QRect bar = c.ColorBarRect();
            ASSERT_FALSE(bar.isEmpty());
            if (out == onScreen) {
                // the strip: the bar right of the plot's frame
                const QRect plot = c.Diagram()->PlotRect();
                EXPECT_GT(bar.left(), plot.right()) << "the bar stands in the plot";
            }
            // every row shows the last fifth of the data whole
            int rows = 0;
            const double share = HighShare(img, low, high, rows);
            EXPECT_GT(rows, img.height() / 3) << "rows through the plot";
            EXPECT_NEAR(share, 0.2, 0.02) << "the last fifth of the data in the rows of the plot";
            if (::testing::Test::HasFailure()) {
                img.save(OutPath(QStringLiteral("colourbar_strip_failed_%1_%2_%3.png")
                                     .arg(QLatin1String(Ratio).left(3), QLatin1String(l.name))
                                     .arg(int(out))));
                return;
            }
            img.save(OutPath(QStringLiteral("colourbar_strip_%1_%2_%3.png")
                                 .arg(QLatin1String(Ratio).left(3), QLatin1String(l.name))
                                 .arg(int(out))));
        }

        // a time marker dragged past the right edge
        TDiagLineMarker* m = c.TimeMarker();
        m->SetVisible(true);
        QCoreApplication::processEvents();
        (void)c.grab();
        const TAxis2D& a = c.Diagram()->Axis();
        m->SetPosition(a.XUsHi() + 5);
        double r = 1;
        const QImage img = Render(c, onScreen, r);
        const QRect plot = c.Diagram()->PlotRect();
        const QRect bar = c.ColorBarRect();
        ASSERT_TRUE(m->LinePainted()) << Ratio << ", " << l.name;
        // the time it names lies in the plot, off the bar, in the table
        const int x = a.UserToDisp(QPointF(m->Position(), a.YUsLo())).x();
        EXPECT_GE(x, plot.left()) << Ratio << ", " << l.name;
        EXPECT_LE(x, plot.left() + plot.width()) << Ratio << ", " << l.name;
        EXPECT_LT(x, bar.left()) << Ratio << ", " << l.name;
        EXPECT_EQ(c.TimeRow(m->Position(), 100), 99) << Ratio << ", " << l.name;
        EXPECT_GT(m->Position(), c.BinTime(98)) << "at the right edge: " << Ratio << ", " << l.name;
        // its line is drawn down the plot: black and white, not the data
        const int dx = int(std::floor(m->LineAt() * r));
        int line = 0, all = 0;
        for (int y = int((plot.top() + 4) * r); y < int((plot.top() + plot.height() - 4) * r); ++y) {
            ++all;
            int ink = 0;
            for (int k = int(-r); k <= int(r); ++k) {
                const QRgb p = img.pixel(dx + k, y);
                ink += qGray(p) < 60 || qGray(p) > 200;
            }
            line += ink > 0 && !Near(img.pixel(dx, y), high);
        }
        EXPECT_GT(line * 10, all * 8) << "the marker's line in " << line << " of " << all << " rows, " << Ratio << ", "
                                      << l.name;
        EXPECT_TRUE(plot.contains(m->LabelRect())) << Ratio << ", " << l.name;
        // a click at the edge gets its readout
        TMouseClickInfo info;
        ASSERT_TRUE(c.ClickAt(c.BinTime(99), c.BinFreq(5), false, info)) << Ratio << ", " << l.name;
        EXPECT_TRUE(plot.contains(info.DispPoint)) << Ratio << ", " << l.name;
        EXPECT_LT(info.DispPoint.x(), bar.left()) << Ratio << ", " << l.name;
        img.save(OutPath(QStringLiteral("colourbar_strip_marker_%1_%2%3.png")
                             .arg(QLatin1String(Ratio).left(3), QLatin1String(l.name),
                                  ::testing::Test::HasFailure() ? QStringLiteral("_failed") : QString())));
    }
}

}  // namespace

TEST(ColourBarStrip, DataMarkerAndReadoutVisibleAtTheRightEdge)
{
    CheckStrip("100 %");
}

TEST(ColourBarStrip, DataMarkerAndReadoutVisibleAtTheRightEdgeAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckStrip("200 %");
}

TEST(ColourBarStrip, DataMarkerAndReadoutVisibleAtTheRightEdgeAtRatio2)
{
    RunScaled(QStringLiteral("ColourBarStrip.DataMarkerAndReadoutVisibleAtTheRightEdgeAtRatio2Child"), 1);
}
