// The cached picture of a control on a screen of device pixel ratio 2 is
// pixel for pixel the picture a direct paint makes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <cmath>

#include "base/ui/basctrl.h"

namespace {

// Text, a slanted line and an ellipse: everything that shows blur when a
// picture of half the pixels is stretched.
class TSharpProbe : public TBasicControl {
public:
    using TBasicControl::TBasicControl;

protected:
    void DoPaint() override
    {
        TBasicControl::DoPaint();
        TCanvas* c = Canvas();
        c->Brush.Style = TBrushStyle::bsClear;
        c->Font.Color = RGBColor(0, 0, 128);
        c->TextOut(6, 4, QStringLiteral("Amplitude 10 mV"));
        c->Pen.Color = RGBColor(200, 0, 0);
        c->MoveTo(4, 36);
        c->LineTo(110, 22);
        c->Pen.Color = RGBColor(0, 120, 0);
        c->Ellipse(70, 6, 100, 20);
    }
};

QImage Grab(TBasicControl& c)
{
    return c.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

TEST(OffScreenRatio, CachedPictureEqualsDirectPaint)
{
    TSharpProbe direct, cached;
    for (TSharpProbe* p : {&direct, &cached}) {
        p->resize(120, 40);
        p->SetBkgndColor(bcWhite);
    }
    ASSERT_EQ(direct.devicePixelRatioF(), 2.0);
    cached.SetOffScreen(true);

    const QImage want = Grab(direct);
    ASSERT_EQ(want.size(), QSize(240, 80));
    const QImage got = Grab(cached);
    EXPECT_EQ(cached.OffScreenImage().size(), QSize(240, 80));
    EXPECT_EQ(cached.OffScreenImage().devicePixelRatio(), 2.0);
    EXPECT_EQ(DifferentPixels(got, want), 0);
    // The second paint copies the cache; the copy is just as sharp.
    const QImage copied = Grab(cached);
    EXPECT_TRUE(cached.PaintSkipped());
    EXPECT_EQ(DifferentPixels(copied, want), 0);
}

TEST(OffScreenRatio, DoubleMapOverlayOnTheSharpCopy)
{
    TSharpProbe direct, cached;
    for (TSharpProbe* p : {&direct, &cached}) {
        p->resize(120, 40);
        p->SetBkgndColor(bcWhite);
        p->OnPaintDoubleMap = [](TBasicControl* s) {
            s->Canvas()->Pen.Color = RGBColor(255, 0, 255);
            s->Canvas()->MoveTo(30, 0);
            s->Canvas()->LineTo(50, 40);
        };
        p->SetDoubleMap(true);
    }
    cached.SetOffScreen(true);
    const QImage want = Grab(direct);
    EXPECT_EQ(DifferentPixels(Grab(cached), want), 0);
    EXPECT_EQ(DifferentPixels(Grab(cached), want), 0);
    EXPECT_TRUE(cached.PaintSkipped());
}

// A curve of width-1 lines, a point every logical pixel column as a
// waveform draws it.
class TCurveProbe : public TBasicControl {
public:
    using TBasicControl::TBasicControl;
    static std::vector<QPoint> Curve()
    {
        std::vector<QPoint> pts;
        for (int x = 2; x < 118; ++x)
            pts.emplace_back(x, 30 + int(std::lround(22 * std::sin(x / 9.0))));
        return pts;
    }

protected:
    void DoPaint() override
    {
        TBasicControl::DoPaint();
        TCanvas* c = Canvas();
        c->Pen.Color = RGBColor(0, 0, 128);
        const std::vector<QPoint> pts = Curve();
        c->MoveTo(pts[0].x(), pts[0].y());
        c->PolylineTo(pts.data() + 1, pts.size() - 1);
    }
};

// At ratio 2 a width-1 curve is a logical pixel wide and solid, as the
// painter draws it there, never a dotted hairline of device pixels; on the
// screen and from the cached picture alike.
TEST(OffScreenRatio, CurvesAreSolidLikeThePainter)
{
    QImage want(240, 120, QImage::Format_RGB32);
    want.setDevicePixelRatio(2);
    want.fill(Qt::white);
    {
        QPainter p(&want);
        QPen pen(QColor(0, 0, 128));
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        const std::vector<QPoint> pts = TCurveProbe::Curve();
        p.drawPolyline(pts.data(), int(pts.size()));
    }
    auto ink = [](const QImage& img, int x, int y) {
        const QRgb c = img.pixel(x, y);
        return qRed(c) < 100 && qGreen(c) < 100;
    };
    for (const bool offScreen : {false, true}) {
        TCurveProbe probe;
        probe.resize(120, 60);
        probe.SetBkgndColor(bcWhite);
        probe.SetBorderStyle(bsNone);
        probe.SetOffScreen(offScreen);
        const QImage got = Grab(probe);
        ASSERT_EQ(got.size(), QSize(240, 120));
        int inked = 0, missing = 0, extra = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                inked += ink(want, x, y);
                missing += ink(want, x, y) && !ink(got, x, y);
                extra += !ink(want, x, y) && ink(got, x, y);
            }
        // the joins of the canvas's separate lines may differ a little
        EXPECT_LT(missing, inked / 10) << (offScreen ? "cached" : "direct") << ": " << missing << " of " << inked;
        EXPECT_LT(extra, inked / 10) << (offScreen ? "cached" : "direct") << ": " << extra << " of " << inked;
        if (HasFailure())
            got.save(QStringLiteral("/tmp/wvl_curve_%1.png").arg(offScreen));
    }
}

TEST(OffScreenRatio, PixelSizeCoversTheControl)
{
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(120, 40), 2.0), QSize(240, 80));
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(101, 33), 1.5), QSize(152, 50));
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(7, 9), 1.0), QSize(7, 9));
}
