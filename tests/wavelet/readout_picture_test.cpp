// The double-click readout of the contour, in pixels at ratios 1 and 2: the
// bubble shows every line of its text, stays inside the view near each of
// its edges and stands above the markers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "diagram/diacom2d.h"
#include "diagram/diagbase.h"
#include "diagram/picture_checks.h"
#include "handler_access.h"
#include "scaled_rerun.h"
#include "trview/trmarker.h"
#include "wavelet/pnwavelet.h"

namespace {

// 100 rows (10 µs at 10 MHz) x 11 columns (10 kHz steps) of slowly rising
// magnitudes, so that every cell reads a long number.
void Prepare(TCntnWavelet& c)
{
    TWTDoubleArr2D sa(100, std::vector<double>(11));
    for (size_t i = 0; i < sa.size(); ++i)
        for (size_t j = 0; j < sa[i].size(); ++j)
            sa[i][j] = 0.001234567 * double(1 + i + 7 * j);
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 10000);
    c.UpdateWavelet({});
    c.SetupDiagram(50);
}

void DoubleClick(QWidget* w, QPoint p)
{
    const QPointF at(p), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    QApplication::sendEvent(w, &dbl);
    QApplication::sendEvent(w, &release);
}

// The bands of rows inside Box (device pixels of Img) that hold light
// pixels: white text on the blue bubble. A handle drawn over the bubble is
// light in every row and makes one band of them all.
std::vector<std::pair<int, int>> LightBands(const QImage& Img, const QRect& Box)
{
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = Box.top(); y <= Box.bottom() + 1; ++y) {
        bool light = false;
        for (int x = Box.left(); y <= Box.bottom() && x <= Box.right() && !light; ++x)
            light = qRed(Img.pixel(x, y)) > 128;
        if (light && start < 0)
            start = y;
        if (!light && start >= 0) {
            bands.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return bands;
}

void CheckReadouts(const char* Ratio)
{
    // a narrow view, as a tiled window shows it
    TCntnWavelet c;
    c.resize(340, 280);
    Prepare(c);
    c.TimeMarker()->SetKeepVisible(false);
    c.TimeMarker()->SetVisible(true);
    c.show();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        (void)c.grab();
    }
    TCombiDiagram2D* d = c.Diagram();
    const QRect plot = d->PlotRect();
    ASSERT_GT(plot.width(), 100);
    // the centres of the table's edge cells, each near an edge of the plot
    TAxis2D& a = d->Axis();
    const float left = c.BinTime(0), right = c.BinTime(99), low = c.BinFreq(0), high = c.BinFreq(10);
    const float midT = c.BinTime(50), midF = c.BinFreq(5);
    const struct {
        const char* where;
        QPoint at;
    } cases[] = {
        {"left edge", a.UserToDisp(QPointF(left, midF))},
        {"right edge", a.UserToDisp(QPointF(right, midF))},
        {"top edge", a.UserToDisp(QPointF(midT, high))},
        {"bottom edge", a.UserToDisp(QPointF(midT, low))},
        {"bottom left corner", a.UserToDisp(QPointF(left, low))},
        {"top right corner", a.UserToDisp(QPointF(right, high))},
        {"centre", a.UserToDisp(QPointF(midT, midF))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(Ratio) + ", " + k.where);
        // the time marker's handle runs through the point
        double t = 0, f = 0;
        d->Axis().DispToUser(k.at.x(), k.at.y(), t, f);
        c.TimeMarker()->SetPosition(t);
        DoubleClick(d, k.at);
        THintInfo* h = d->HintInfo();
        ASSERT_TRUE(h && h->isVisible());
        ASSERT_EQ(h->Lines().size(), 3) << h->Caption().toStdString();
        // inside the diagram and so inside the view
        EXPECT_TRUE(d->rect().contains(h->geometry()))
            << h->x() << "," << h->y() << " " << h->width() << "x" << h->height();
        EXPECT_TRUE(c.rect().contains(QRect(h->mapTo(&c, QPoint(0, 0)), h->size())));

        const QImage img = d->grab().toImage();
        const double r = img.devicePixelRatio();
        // the text box without its rounded white outline
        QRect box = h->TextBox().translated(h->pos());
        if (!h->IsUp())
            box.moveBottom(h->geometry().bottom());
        const QRect inner = box.adjusted(6, 3, -6, -3);
        const QRect dev(QPoint(int(inner.left() * r), int(inner.top() * r)),
                        QPoint(int((inner.right() + 1) * r) - 1, int((inner.bottom() + 1) * r) - 1));
        const auto bands = LightBands(img, dev);
        EXPECT_EQ(bands.size(), 3u) << "rows of text in the bubble";
        // the last line ends above the bubble's bottom
        if (!bands.empty()) {
            EXPECT_LT(bands.back().second, dev.bottom());
        }
        if (::testing::Test::HasFailure())
            img.save(OutPath(QStringLiteral("readout_failed_%1.png").arg(QLatin1String(Ratio))));
        else if (&k == &cases[0])
            img.save(OutPath(QStringLiteral("readout_%1.png").arg(QLatin1String(Ratio).left(3))));
    }
}

}  // namespace

TEST(ContourReadout, AllLinesInsideItsBubbleInsideTheView)
{
    CheckReadouts("100 %");
}

TEST(ContourReadout, AllLinesInsideItsBubbleInsideTheViewAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckReadouts("200 %");
}

TEST(ContourReadout, AllLinesInsideItsBubbleInsideTheViewAtRatio2)
{
    RunScaled(QStringLiteral("ContourReadout.AllLinesInsideItsBubbleInsideTheViewAtRatio2Child"), 1);
}
