// Renders a legend, two labels and a rainbow colour bar into PNG files next
// to the test program (on screen and at 600 pixels per inch), to be looked
// at, and checks that every text lies inside its picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>

#include "base/grstyles.h"
#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "picture_checks.h"
#include "diagram/fieldev.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/legrnbw.h"

namespace {

// The control on screen, printed at 600 ppi and recorded for its texts.
void SaveControl(TBasicControl& c, const QString& name)
{
    c.show();
    const QImage screen = c.grab().toImage();
    ASSERT_TRUE(screen.save(OutPath(name + QStringLiteral("_screen.png"))));
    // The widget's size counts as 96 ppi pixels. Multiplying before dividing keeps the scale
    // exact: a width of 460 gives 460 * 600 / 96 = 2875, while 600 / 96 taken first would be cut
    // to 6 and give 2760.
    const int W = c.width() * 600 / 96, H = c.height() * 600 / 96;
    QImage print = WhiteImage(W, H, 600);
    PrintWhole(c, print, 600);
    ASSERT_TRUE(print.save(OutPath(name + QStringLiteral("_600ppi.png"))));
    // The recordings use the same sizes as the two pictures; at 96 ppi the factor is 1 and w is
    // the widget's own width.
    for (int ppi : {96, 600}) {
        const int w = c.width() * ppi / 96, h = c.height() * ppi / 96;
        TRecordingPaintDevice dev(w, h, ppi);
        PrintWhole(c, dev, ppi);
        // Zero fails too, so a control that draws no text cannot pass. The resolution is appended
        // to the name, as in "legend600", to tell the two runs apart.
        EXPECT_GT(CheckTexts(dev, w, h, name + QString::number(ppi)), 0);
    }
}

}  // namespace

TEST(LegendPicture, LegendOnScreenAndAt600ppi)
{
    TLegendControl lg;
    SetFont9(lg.Font());
    // The font was changed in place through the reference from Font(), so the control is told of
    // it here, before anything is measured.
    lg.FontChanged();
    lg.SetBkgndColor(bcWhite);
    lg.SetHeader(QStringLiteral("Channels"));
    lg.SetFrameTopLines(0.25f);
    lg.SetFrameBotLines(0.25f);
    const struct {
        const char* Text;
        bool Right;
        TBarStyle Bar;
        TDotStyle Dot;
    } lines[] = {
        {"Channel 1 (line)", false, TBarStyle::bsLine, TDotStyle::dsNone},
        {"Channel 2 (bars)", false, TBarStyle::bsBars, TDotStyle::dsNone},
        {"Maxima", true, TBarStyle::bsNone, TDotStyle::dsCircle},
        {"Channel 3 (line and symbols)", false, TBarStyle::bsLine, TDotStyle::dsTriUp},
        {"Threshold", true, TBarStyle::bsLine, TDotStyle::dsSquare},
    };
    // Entries are numbered from 1 in the order they are added, left and right ones together:
    // "Maxima" is the first right entry but has number 3.
    int n = 0;
    for (const auto& l : lines) {
        ++n;
        if (l.Right)
            lg.AddRight(QString::fromLatin1(l.Text), nullptr);
        else
            lg.AddLeft(QString::fromLatin1(l.Text), nullptr);
        TGraphStyle style;
        TColorInfo info;
        ColorInfoFromIndex(n, info);
        style.SetStyle(l.Bar, l.Dot, info, 3, 5);
        lg.SetGraphStyle(n, &style);
    }
    // The height of 10 is only a start value. The width has to be final before measuring, because
    // the row layout depends on it.
    lg.resize(460, 10);
    QSize size;
    lg.show();
    ASSERT_TRUE(lg.GetAlignExtents(size));
    lg.resize(460, size.height());
    SaveControl(lg, QStringLiteral("legend"));
}

TEST(LegendPicture, LabelsOnScreenAndAt600ppi)
{
    // Declared before the label that gets its address, so it is destroyed after it.
    TFieldEvaluator ev;
    ev.AddField(QStringLiteral("=[TabName]"), QString(), QStringLiteral("Wavelet 1"));
    TLabelLegend l;
    SetFont9(l.Font());
    l.FontChanged();
    l.SetBkgndColor(bcWhite);
    l.SetBorderStyle(bsSingle);
    l.SetFieldEvaluator(&ev);
    l.SetAlignment(taCenter);
    l.SetCaption(QStringLiteral("Page =[TabName]: continuous wavelet transform of channel 1 with the complex kernel"));
    l.SetAddOnTextLeft(QStringLiteral("left"));
    l.SetAddOnTextRight(QStringLiteral("right"));
    l.SetFrameTopLines(0.25f);
    l.SetFrameBotLines(0.25f);
    l.resize(300, 10);
    l.show();
    QSize size;
    ASSERT_TRUE(l.GetAlignExtents(size));
    l.resize(300, size.height());
    SaveControl(l, QStringLiteral("label"));

    TLabelLegend t;
    SetFont9(t.Font());
    t.FontChanged();
    t.SetBkgndColor(bcWhite);
    t.SetBorderStyle(bsSingle);
    t.SetCaption(QStringLiteral("Amplitude [mV]"));
    t.SetOrientation(toRot_90);
    t.SetAlignment(taCenter);
    // For the turned label the fixed side is the height, along which the text runs; the width of
    // 10 is replaced by the measured one.
    t.resize(10, 200);
    t.show();
    ASSERT_TRUE(t.GetAlignExtents(size));
    t.resize(size.width(), 200);
    SaveControl(t, QStringLiteral("label_turned"));
}

TEST(LegendPicture, RainbowBarOnScreenAndAt600ppi)
{
    for (int ppi : {96, 600}) {
        SCOPED_TRACE(ppi);
        const int W = 200 * ppi / 96, H = 360 * ppi / 96;
        TRainbowLegend rl;
        rl.SetColorRange(-40, 20);
        rl.SetDesiredLabels(8);
        rl.SetHeaders({QStringLiteral("Level")});
        rl.SetFooters({QStringLiteral("Amplitude"), QStringLiteral("[dB]")});
        TFont font;
        SetFont9(font);
        // The image and the recording go through the same steps, so the texts checked are laid out
        // as in the saved picture. A failed ASSERT in here leaves only the lambda.
        auto paint = [&](QPaintDevice& dev) {
            TCanvas canvas;
            ASSERT_TRUE(canvas.Begin(&dev));
            TTargetInfo target(tdBitmap, &canvas, ppi);
            target.SetIsMonochrome(false);
            target.AdaptFont(&font);
            // The margin scales with the resolution: 10 pixels at 96 ppi, 62 at 600 (62.5 cut),
            // which leaves 2250 - 124 = 2126 for the legend's height.
            const int m = 10 * ppi / 96;
            rl.Paint(&target, m, m, H - 2 * m);
            canvas.End();
        };
        QImage img = WhiteImage(W, H, ppi);
        paint(img);
        ASSERT_TRUE(img.save(OutPath(ppi == 96 ? QStringLiteral("rainbow_screen.png") : QStringLiteral("rainbow_600ppi.png"))));
        TRecordingPaintDevice dev(W, H, ppi);
        paint(dev);
        // Header and footers make up only three texts, so a result above 5 needs labels of the
        // scale as well.
        EXPECT_GT(CheckTexts(dev, W, H, QStringLiteral("rainbow")), 5);
    }
}
