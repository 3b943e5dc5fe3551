// Renders the 3-D axis box at three view angles into PNG files next to the
// test program (on screen and at 600 pixels per inch), to be looked at, and
// checks that every text lies inside the picture and that no title reads
// upside down.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>

#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "picture_checks.h"
#include "diagram/axis3d.h"
#include "diagram/diagbase.h"

namespace {

// A diagram that shows nothing but the box.
class TBoxDiagram : public TDiagram {
public:
    TBoxDiagram() : FAxis(this)
    {
        SetBkgndColor(bcWhite);
        FAxis.SetUserUnitsX(0, 100, 0);
        FAxis.SetUserUnitsY(-1, 1, 0);
        FAxis.SetZScale(scLog);
        FAxis.SetUserUnitsZ(1, 10000, 0);
        FAxis.SetAxisTextX(QStringLiteral("Time [s]"));
        FAxis.SetAxisTextY(QStringLiteral("Amplitude [V]"));
        FAxis.SetAxisTextZ(QStringLiteral("Frequency [Hz]"));
    }
    TAxis3D& Axis() { return FAxis; }

protected:
    void DoPaint() override
    {
        TDiagram::DoPaint();
        if (PaintSkipped())
            return;
        FAxis.SetAxisFrame(0);
        FAxis.SetTickLength(TickLength());
        FAxis.SetOrigin(FPlotRect);
        FAxis.VerifyAngles();
        FAxis.RealizeWorld();
        FAxis.DrawAxis();
    }

private:
    TAxis3D FAxis;
};

// Every text drawn lies inside (0, 0, w, h) and reads left to right (or
// straight up or down); returns the number of texts.
// Every text inside (0, 0, w, h), and none upside down; gives the number of
// texts.
int CheckTextsUpright(const TRecordingPaintDevice& dev, int w, int h, const QString& what)
{
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text))
        EXPECT_GE(p.transform.m11(), -1e-9) << what.toStdString() << ": \"" << p.text.toStdString() << "\" upside down";
    return CheckTexts(dev, w, h, what);
}

// Prints the diagram as a bitmap target on the whole of Device.
bool PrintOn(TBasicControl& d, QPaintDevice& Device, int Ppi)
{
    TCanvas canvas;
    if (!canvas.Begin(&Device))
        return false;
    TTargetInfo target(tdBitmap, &canvas, Ppi);
    target.SetOutRect(QRect(0, 0, Device.width(), Device.height()));
    d.Print(&target);
    canvas.End();
    return true;
}

}  // namespace

TEST(Axis3DPicture, ThreeViewsOnScreenAndAt600ppi)
{
    struct TView {
        const char* Name;
        float Alpha, Beta, Gamma;
    };
    const TView views[] = {{"default", -25, 15, 0}, {"top", -70, 10, 30}, {"turned", 20, -130, 0}};
    for (const TView& v : views) {
        SCOPED_TRACE(v.Name);
        TBoxDiagram d;
        d.resize(560, 460);
        d.Axis().SetAlpha(v.Alpha);
        d.Axis().SetBeta(v.Beta);
        d.Axis().SetGamma(v.Gamma);
        d.show();
        const QImage screen = d.grab().toImage();
        ASSERT_TRUE(screen.save(OutPath(QStringLiteral("axis3d_%1_screen.png").arg(QLatin1String(v.Name)))));

        const int W = 3600, H = 3000;
        QImage print = WhiteImage(W, H, 600);
        ASSERT_TRUE(PrintOn(d, print, 600));
        ASSERT_TRUE(print.save(OutPath(QStringLiteral("axis3d_%1_600ppi.png").arg(QLatin1String(v.Name)))));
        EXPECT_TRUE(QRect(0, 0, W, H).contains(InkBounds(print)));

        // the same print on the recording device, for the texts
        TRecordingPaintDevice dev(W, H, 600);
        ASSERT_TRUE(PrintOn(d, dev, 600));
        EXPECT_GT(CheckTextsUpright(dev, W, H, QStringLiteral("600 ppi")), 10);

        TRecordingPaintDevice sdev(d.width(), d.height(), 96);
        ASSERT_TRUE(PrintOn(d, sdev, 96));
        EXPECT_GT(CheckTextsUpright(sdev, d.width(), d.height(), QStringLiteral("96 ppi")), 10);
    }
}

// Each title stands by its own axis' numbers: the middle of the title is
// nearer to the middle of the edge that carries its axis' labels than to
// that of another axis, at views turned about X, Y and the line of sight.
TEST(Axis3DPicture, TitlesStandByTheirOwnNumbers)
{
    TBoxDiagram d;
    d.resize(560, 460);
    d.show();
    const QString titles[3] = {QStringLiteral("Time [s]"), QStringLiteral("Amplitude [V]"),
                               QStringLiteral("Frequency [Hz]")};
    int checked = 0;
    for (float alpha : {-60.f, -25.f, 20.f})
        for (float beta : {-130.f, 15.f, 60.f})
            for (float gamma : {0.f, 30.f, -45.f}) {
                d.Axis().SetAlpha(alpha);
                d.Axis().SetBeta(beta);
                d.Axis().SetGamma(gamma);
                TRecordingPaintDevice dev(d.width(), d.height(), 96);
                ASSERT_TRUE(PrintOn(d, dev, 96));
                QPointF mid[3];
                for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
                    const TCubeLine* e = d.Axis().FrontAxisLo(a);
                    ASSERT_NE(e, nullptr);
                    mid[a] = (QPointF(d.Axis().Cube(e->CV1->VID).Disp) + QPointF(d.Axis().Cube(e->CV2->VID).Disp)) / 2;
                }
                for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text))
                    for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
                        if (p.text != titles[a])
                            continue;
                        ++checked;
                        const QPointF c = p.transform.map(p.rect.center());
                        const double own = QLineF(c, mid[a]).length();
                        for (TAxis b : {axXAxis, axYAxis, axZAxis})
                            if (b != a) {
                                EXPECT_LT(own, QLineF(c, mid[b]).length())
                                    << p.text.toStdString() << " at " << alpha << "/" << beta << "/" << gamma;
                            }
                    }
            }
    EXPECT_GT(checked, 27 * 2);
}
