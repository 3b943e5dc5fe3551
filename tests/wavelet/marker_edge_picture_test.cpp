// The labels inside the contour's plot (the markers' and the maxima's) in
// pixels: each shows its frame and its text on its backdrop, with the
// marker at each edge of the plot, on a dark and on a white workspace, on
// the screen at ratios 1 and 2, in an image with the screen's colours and
// in a print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QtMath>
#include <cstdlib>
#include <map>

#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "diagram/diacom2d.h"
#include "diagram/picture_checks.h"
#include "handler_access.h"
#include "scaled_rerun.h"
#include "trview/trmarker.h"
#include "wavelet/pnwavelet.h"

namespace {

// 100 rows (10 µs at 10 MHz) x 11 columns (10 kHz steps), as in the
// readout's test, but with the largest values over time in the middle.
void Prepare(TCntnWavelet& c, const TWvDisplayOptions& Options)
{
    TWTDoubleArr2D sa(100, std::vector<double>(11));
    for (size_t i = 0; i < sa.size(); ++i)
        for (size_t j = 0; j < sa[i].size(); ++j)
            sa[i][j] = 0.001234567 * double(51 - std::abs(int(i) - 50) + 7 * int(j));
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 10000);
    c.UpdateWavelet(Options);
    c.SetupDiagram(50);
}

enum TOutput { onScreen, inImage, inPrint };

// A label's box (in the units of Img's painter) holds the backdrop (its
// most frequent colour), a frame of ink around it and a text of ink in it:
// ink is a pixel far from the backdrop's grey.
void CheckLabel(const QImage& Img, const QRect& Box, double Ratio, const std::string& What)
{
    SCOPED_TRACE(What);
    ASSERT_FALSE(Box.isEmpty());
    const QRect dev = QRect(QPoint(qFloor(Box.left() * Ratio), qFloor(Box.top() * Ratio)),
                            QPoint(qCeil((Box.right() + 1) * Ratio) - 1, qCeil((Box.bottom() + 1) * Ratio) - 1))
                          .intersected(Img.rect());
    std::map<QRgb, int> counts;
    for (int y = dev.top(); y <= dev.bottom(); ++y)
        for (int x = dev.left(); x <= dev.right(); ++x)
            ++counts[Img.pixel(x, y) & 0xFFFFFF];
    const QRgb backdrop =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    auto ink = [&](int x, int y) { return std::abs(qGray(Img.pixel(x, y)) - qGray(backdrop)) > 96; };
    // the frame: the outermost two device pixels of each side
    const int edge = 2;
    int frame = 0, frameInk = 0, text = 0;
    const QRect inner = dev.adjusted(edge, edge, -edge, -edge);
    for (int y = dev.top(); y <= dev.bottom(); ++y)
        for (int x = dev.left(); x <= dev.right(); ++x) {
            if (inner.contains(x, y)) {
                text += ink(x, y);
                continue;
            }
            ++frame;
            frameInk += ink(x, y);
        }
    // a one-pixel frame fills at least a third of a two-pixel band
    EXPECT_GT(frameInk * 3, frame) << "the frame: " << frameInk << " of " << frame;
    EXPECT_GT(text * 20, inner.width() * inner.height()) << "the text: " << text << " pixels";
}

void CheckLabelsAtEdges(const char* Ratio)
{
    TWvDisplayOptions options;
    // the largest value over time at 50 kHz is marked and labelled
    options.FreqMax[0] = {50000, true};
    for (const TBkgndColorType background : {bcBlack, bcWhite}) {
        const char* bg = background == bcBlack ? "dark workspace" : "white workspace";
        TCntnWavelet c;
        c.resize(340, 280);
        c.Diagram()->SetBkgndColor(background);
        Prepare(c, options);
        c.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)c.grab();
        }
        // the colour bar on the plot's other side (a label has no place
        // beside a line that runs along the bar)
        const struct {
            const char* where;
            TDiagLineMarker* marker;
            float at;
            TWvColorPos bar;
        } cases[] = {
            {"time marker at the left edge", c.TimeMarker(), float(c.BinTime(0)), rbpRightFull},
            {"time marker at the right edge", c.TimeMarker(), float(c.BinTime(99)), rbpLeftFull},
            {"frequency marker at the bottom edge", c.FreqMarker(), float(c.BinFreq(0)), rbpRightFull},
            {"frequency marker at the top edge", c.FreqMarker(), float(c.BinFreq(10)), rbpRightFull},
        };
        for (const auto& k : cases) {
            options.ColorPos = k.bar;
            c.FastUpdate(options);
            for (TDiagLineMarker* m : {c.TimeMarker(), c.FreqMarker()}) {
                m->SetKeepVisible(false);
                m->SetVisible(m == k.marker);
            }
            k.marker->SetPosition(k.at);
            for (const TOutput out : {onScreen, inImage, inPrint}) {
                const std::string what = std::string(Ratio) + ", " + bg + ", " + k.where + ", " +
                                         (out == onScreen ? "screen" : out == inImage ? "image" : "print");
                QImage img;
                double r = 1;
                if (out == onScreen) {
                    QCoreApplication::processEvents();
                    img = c.Diagram()->grab().toImage().convertToFormat(QImage::Format_RGB32);
                    r = img.devicePixelRatio();
                } else {
                    // the image keeps the screen's colours, the print is on paper
                    img = QImage(c.size() * 2, QImage::Format_RGB32);
                    img.fill(Qt::white);
                    TCanvas canvas;
                    ASSERT_TRUE(canvas.Begin(&img));
                    TTargetInfo target(tdBitmap, &canvas, 192);
                    target.SetIsMonochrome(false);
                    target.SetForceBkgndColor(out == inImage);
                    target.SetOutRect(img.rect());
                    c.Print(&target);
                    canvas.End();
                }
                ASSERT_TRUE(k.marker->LinePainted()) << what;
                CheckLabel(img, k.marker->LabelRect(), r, what + ", marker's label");
                const std::vector<QRect>& off = c.KeepOffRects();
                ASSERT_GE(off.size(), 2u) << what << ": the maximum's label and the colour bar";
                CheckLabel(img, off.front(), r, what + ", maximum's label");
                if (::testing::Test::HasFailure()) {
                    img.save(OutPath(QStringLiteral("marker_edge_failed_%1.png").arg(QLatin1String(Ratio).left(3))));
                    return;
                }
                if (background == bcBlack)
                    img.save(OutPath(QStringLiteral("marker_edge_%1_%2_%3.png")
                                         .arg(QLatin1String(Ratio).left(3))
                                         .arg(&k - cases)
                                         .arg(int(out))));
            }
        }
    }
}

}  // namespace

TEST(ContourLabels, FrameAndTextOnTheirBackdropAtEveryEdge)
{
    CheckLabelsAtEdges("100 %");
}

TEST(ContourLabels, FrameAndTextOnTheirBackdropAtEveryEdgeAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckLabelsAtEdges("200 %");
}

TEST(ContourLabels, FrameAndTextOnTheirBackdropAtEveryEdgeAtRatio2)
{
    RunScaled(QStringLiteral("ContourLabels.FrameAndTextOnTheirBackdropAtEveryEdgeAtRatio2Child"), 1);
}
