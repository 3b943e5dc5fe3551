// Renders the transient-record diagram on samples/burst.tradb in each mode,
// with the bracket and a line marker, into PNG files next to the test
// program (on screen and printed at 300 pixels per inch), to be looked at;
// checks that every text lies inside its picture and that the curve is
// drawn.
#include <gtest/gtest.h>

#include <QImage>

#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/picture_checks.h"
#include "storage/trfixtures.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"

namespace {

// Paints until nothing changes any more and grabs the screen picture.
QImage Settle(TBasicControl& d)
{
    for (int i = 0; i < 4; ++i) {
        (void)d.grab();
        if (!d.Modified())
            break;
    }
    return d.grab().toImage();
}

}  // namespace

TEST(WavePicture, EachModeOnScreenAndAt300ppi)
{
    trfix::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        TTRDisplayMode Mode;
        const char* Name;
    } modes[] = {{tmSampledSignal, "signal"}, {tmFFTLin, "fftlin"}, {tmFFTdB, "fftdb"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Name);
        TTRDiagram d;
        SetFont9(d.Font());
        d.FontChanged();
        d.SetBkgndColor(bcWhite);
        d.resize(820, 420);
        d.SetFileName(trfix::TestData(QStringLiteral("../../samples/burst.tradb")));
        ASSERT_GT(d.GetSetsOnFile(), 0);
        d.SetDisplayMode(m.Mode);
        d.Marker().SetPosition(d.Samples(), d.PreTrigger(), d.Samples() / 4);
        d.Marker().SetVisible(true);
        // Line markers as the wavelet page sets them: a time and a level.
        TDiagLineMarker time(&d, 0.5f, false);
        TDiagLineMarker level(&d, 1.0f, true);
        time.SetText(QStringLiteral("t = 80 µs"));
        level.SetText(QStringLiteral("10 mV"));
        if (m.Mode == tmSampledSignal) {
            d.OnPaintDoubleMap = [&](TBasicControl*) {
                time.Paint();
                level.Paint();
            };
        } else {
            time.SetVisible(false);
            level.SetVisible(false);
        }
        d.show();
        Settle(d);
        if (m.Mode == tmSampledSignal) {
            time.SetPosition(80);
            level.SetPosition(10);
        }
        QImage screen = Settle(d);
        ASSERT_TRUE(d.HasData());
        ASSERT_TRUE(screen.save(OutPath(QStringLiteral("wave_%1_screen.png").arg(QLatin1String(m.Name)))));
        // The curve: pixels of the signal's colour inside the plot.
        const QRect plot = d.PlotRect();
        int curve = 0;
        const QColor want = QColor::fromRgb(0, 0, 0);
        for (int y = plot.top() + 3; y < plot.bottom() - 3; ++y)
            for (int x = plot.left() + 3; x < plot.right() - 3; ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c != QColor(Qt::white) && c != want)
                    ++curve;
            }
        EXPECT_GT(curve, 200);

        const int W = d.width() * 300 / 96, H = d.height() * 300 / 96;
        QImage print = WhiteImage(W, H, 300);
        PrintWhole(d, print, 300);
        ASSERT_TRUE(print.save(OutPath(QStringLiteral("wave_%1_300ppi.png").arg(QLatin1String(m.Name)))));
        TRecordingPaintDevice dev(W, H, 300);
        PrintWhole(d, dev, 300);
        EXPECT_GT(CheckTexts(dev, W, H, QString::fromLatin1(m.Name)), 5);
        d.StopPlaying();
    }
}

// A printed curve depends on the picture's own size, never on what was
// painted before it: after a preview and after a print many times as wide,
// a small page image (also one too low for a plot) gets the bins of its own
// width, a min/max band where the samples are more than its pixels.
TEST(WavePicture, APrintDoesNotDependOnThePaintBeforeIt)
{
    TTRDiagram d;
    SetFont9(d.Font());
    d.FontChanged();
    d.SetBkgndColor(bcWhite);
    d.resize(820, 420);
    d.SetFileName(trfix::TestData(QStringLiteral("../../samples/burst.tradb")));
    d.show();
    Settle(d);
    ASSERT_TRUE(d.HasData());
    for (const QSize size : {QSize(300, 160), QSize(300, 30)}) {
        SCOPED_TRACE(size.height());
        auto print = [&](QSize s) {
            QImage img = WhiteImage(s.width(), s.height(), 96);
            PrintWhole(d, img, 96);
            return img;
        };
        (void)print(QSize(450, 300));  // as a preview
        const QImage afterScreen = print(size);
        (void)print(QSize(4000, 600));  // as a printer's layout pass
        const QImage afterWide = print(size);
        afterWide.save(OutPath(QStringLiteral("wave_small_print_%1.png").arg(size.height())));
        afterScreen.save(OutPath(QStringLiteral("wave_small_print_%1_first.png").arg(size.height())));
        // the curve's pixels (its green): as many after either paint
        auto curve = [](const QImage& img) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += c.green() > 120 && c.red() < 100 && c.blue() < 100;
                }
            return n;
        };
        if (size.height() > 100) {
            EXPECT_GT(curve(afterScreen), 100);
        }
        EXPECT_NEAR(curve(afterWide), curve(afterScreen), curve(afterScreen) / 20)
            << curve(afterWide) << " " << curve(afterScreen);
    }
}
