// The cached picture of a control on a screen of device pixel ratio 2 is
// pixel for pixel the picture a direct paint makes.
#include <gtest/gtest.h>

#include <QApplication>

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

TEST(OffScreenRatio, PixelSizeCoversTheControl)
{
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(120, 40), 2.0), QSize(240, 80));
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(101, 33), 1.5), QSize(152, 50));
    EXPECT_EQ(TBasicControl::OffScreenPixelSize(QSize(7, 9), 1.0), QSize(7, 9));
}
