// The 3-D view's axis titles in pixels: each stands by its own axis' ticks
// and numbers at every orientation (the default, a turn about the line of
// sight, a turn about the vertical), and none is cut at the picture's edge
// when printed, at the resolution of a PDF and of a small page image.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <vector>

#include "diagram/gl3d/gl3daxis.h"
#include "diagram/picture_checks.h"
#include "diagramgl/gl_checks.h"
#include "scaled_rerun.h"
#include "two_tones.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/wvlhndl.h"

namespace {

// The orientations: the default, turned about the line of sight, turned
// about the vertical and tipped.
struct TTurn {
    const char* Name;
    TVec3 Axis;
    double Degrees;
    TVec3 Axis2;
    double Degrees2;
};
const TTurn Turns[] = {{"default", {0, 1, 0}, 0, {1, 0, 0}, 0},
                       {"about_z", {0, 0, 1}, 30, {1, 0, 0}, 0},
                       {"about_y", {0, 1, 0}, -120, {1, 0, 0}, 20}};

void Orient(TWave3DContainer& c, const TTurn& t)
{
    TDiagramGL3D* d = c.Diagram3D();
    d->SetDefaultView();
    if (t.Degrees != 0)
        d->MainCube()->RotateAbsolute(t.Axis, t.Degrees);
    if (t.Degrees2 != 0)
        d->MainCube()->RotateAbsolute(t.Axis2, t.Degrees2);
}

struct TTwoTones {
    TTransformSetupRecord Setup;
    TWaveletHandler Handler;
    TTwoTones()
    {
        Setup.Transform = TTransformType::tft_CW;
        Setup.Range = 2000;
        Setup.MaxFreqHz = 500000;
        EXPECT_TRUE(Handler.Transform(TwoToneBursts(), 10000000, Setup));
        Handler.CreateWaveletBitmap(1, 0, 0, scLin);
    }
};

using TMask = std::vector<QPoint>;

int Luma(QRgb p) { return (qRed(p) * 30 + qGreen(p) * 59 + qBlue(p) * 11) / 100; }

// The pixels that are clearly darker in With than in Without: what With
// draws in addition.
TMask Added(const QImage& With, const QImage& Without)
{
    TMask m;
    const QImage a = With.convertToFormat(QImage::Format_RGB32), b = Without.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return m;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Luma(b.pixel(x, y)) - Luma(a.pixel(x, y)) > 60)
                m.push_back({x, y});
    return m;
}

QPointF Centre(const TMask& m)
{
    QPointF c;
    for (const QPoint& p : m)
        c += QPointF(p);
    return m.empty() ? c : c / double(m.size());
}

double Nearest(const QPointF& c, const TMask& m)
{
    double d = 1e9;
    for (const QPoint& p : m)
        d = std::min(d, std::hypot(p.x() - c.x(), p.y() - c.y()));
    return d;
}

// Pixels, not layout: the picture with no titles, then with the titles
// added one at a time (each title's pixels are what it adds), and the
// picture without one axis' numbered ticks (the ticks and numbers of its
// low side, which are what it loses). The middle of each title is nearer
// to its own axis' numbered ticks than to those of any other axis.
void EachTitleStandsByItsOwnTicks(const QString& Suffix)
{
    TTwoTones tones;
    TWave3DContainer c;
    c.resize(900, 700);
    c.show();
    c.Setup(&tones.Handler, tones.Setup, true, false);
    TDiagramGL3D* d = c.Diagram3D();
    TGLAxis3d* ax = d->Axis();
    const QString titles[3] = {ax->AxisText(axXAxis), ax->AxisText(axYAxis), ax->AxisText(axZAxis)};
    EXPECT_EQ(titles[0], QStringLiteral("Time [µs]"));
    EXPECT_EQ(titles[2], QStringLiteral("Frequency [kHz]"));
    TAxisOptions options[6];
    for (int i = 0; i < 6; ++i)
        options[i] = ax->AxOptions(i);
    auto picture = [&] {
        d->ModifyAndInvalidate();
        QCoreApplication::processEvents();
        const QImage img = c.grab().toImage();
        // the same framing in every picture
        EXPECT_EQ(d->LastFitZoom(), 1.0);
        return img;
    };
    for (const TTurn& turn : Turns) {
        Orient(c, turn);
        const QImage full = picture();
        ASSERT_TRUE(full.save(
            OutPath(QStringLiteral("wavelet_3d_titles_%1%2.png").arg(QLatin1String(turn.Name), Suffix))));
        for (TAxis a : {axXAxis, axYAxis, axZAxis})
            ax->SetAxisText(a, QString());
        const QImage none = picture();
        // the titles in the order they are placed (a later one gives way to
        // an earlier one, never the reverse)
        TMask title[3];
        QImage before = none;
        for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
            ax->SetAxisText(a, titles[a]);
            const QImage with = picture();
            title[a] = Added(with, before);
            before = with;
        }
        EXPECT_EQ(Added(before, full).size(), 0u) << turn.Name;
        for (TAxis a : {axXAxis, axYAxis, axZAxis})
            ax->SetAxisText(a, QString());
        TMask ticks[3];
        for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
            // the numbered side: its ticks and numbers
            TAxisOptions o = options[a * 2];
            ASSERT_TRUE(o.Contains(axoLabels));
            o -= axoTicks;
            o -= axoLabels;
            ax->SetAxOptions(a * 2, o);
            ticks[a] = Added(none, picture());
            ax->SetAxOptions(a * 2, options[a * 2]);
        }
        for (TAxis a : {axXAxis, axYAxis, axZAxis})
            ax->SetAxisText(a, titles[a]);
        for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
            ASSERT_GT(title[a].size(), 50u) << turn.Name << " axis " << int(a);
            ASSERT_GT(ticks[a].size(), 50u) << turn.Name << " axis " << int(a);
            const QPointF centre = Centre(title[a]);
            const double own = Nearest(centre, ticks[a]);
            for (TAxis b : {axXAxis, axYAxis, axZAxis})
                if (b != a) {
                    EXPECT_LT(own, Nearest(centre, ticks[b]))
                        << turn.Name << ": \"" << titles[a].toStdString() << "\" at " << centre.x() << ","
                        << centre.y() << " is nearer to the ticks of axis " << int(b);
                }
        }
    }
}

}  // namespace

// At every turn each side of an axis shows two numbers or more, or none
// where its edge is too short for two: never its "0" alone, which reads as
// a scale that is not there.
TEST(Wave3DTitles, NoAxisKeepsALoneNumberAtAnyTurn)
{
    REQUIRE_GL_OR_SKIP();
    TTwoTones tones;
    TWave3DContainer c;
    c.resize(700, 520);
    c.show();
    c.Setup(&tones.Handler, tones.Setup, true, false);
    TDiagramGL3D* d = c.Diagram3D();
    TGLAxis3d* ax = d->Axis();
    for (const TVec3 about : {TVec3{0, 1, 0}, TVec3{1, 0, 0}, TVec3{0, 0, 1}})
        for (int step = 0; step < 24; ++step) {
            d->SetDefaultView();
            d->MainCube()->RotateAbsolute(about, 15.0 * step);
            d->ModifyAndInvalidate();
            QCoreApplication::processEvents();
            (void)c.grab();
            for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
                const std::vector<TLabelObject>& labels = ax->Labels(a);
                const int n = int(labels.size() - 1) / 2;
                for (int side = 0; side < 2; ++side) {
                    int shown = 0;
                    for (int i = 0; i < n; ++i) {
                        const TLabelObject& l = labels[size_t(1 + side * n + i)];
                        shown += l.Visible && !l.Text.isEmpty();
                    }
                    EXPECT_NE(shown, 1) << "turn " << 15 * step << " about " << about.X << about.Y << about.Z
                                        << ", axis " << int(a) << ", side " << side;
                }
            }
        }
}

TEST(Wave3DTitles, EachTitleStandsByItsOwnTicks)
{
    REQUIRE_GL_OR_SKIP();
    EachTitleStandsByItsOwnTicks(QString());
}

TEST(Wave3DTitles, EachTitleStandsByItsOwnTicksAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    REQUIRE_GL_OR_SKIP();
    EachTitleStandsByItsOwnTicks(QStringLiteral("_200"));
}

TEST(Wave3DTitles, EachTitleStandsByItsOwnTicksAtRatio2)
{
    REQUIRE_GL_OR_SKIP();
    RunScaled(QStringLiteral("Wave3DTitles.EachTitleStandsByItsOwnTicksAtRatio2Child"), 1);
}

// The view printed as the PDF and the page image print it: the picture at
// the print's resolution with the print's texts, which are larger against
// the picture than on the screen. No text reaches the picture's edge, where
// the print cuts it; the picture zooms out no more than it must.
TEST(Wave3DTitles, NoTitleCutInPrints)
{
    REQUIRE_GL_OR_SKIP();
    TTwoTones tones;
    TWave3DContainer c;
    c.resize(560, 420);
    c.show();
    c.Setup(&tones.Handler, tones.Setup, true, false);
    TDiagramGL3D* d = c.Diagram3D();
    struct TPrint {
        const char* Name;
        int W, H, Ppi;
    };
    // the 3-D quarter of a PDF page (about 8.5 x 8 cm, rendered at the
    // 600 ppi limit), and of a page image of 600 x 500 pixels at 96 ppi
    for (const TPrint& pr : {TPrint{"pdf", 2000, 1880, 600}, TPrint{"image", 300, 250, 96}})
        for (const TTurn& turn : Turns) {
            Orient(c, turn);
            d->ModifyAndInvalidate();
            QCoreApplication::processEvents();
            (void)c.grab();
            QImage print(pr.W, pr.H, QImage::Format_RGB32);
            print.fill(Qt::white);
            PrintWhole(*d, print, pr.Ppi);
            EXPECT_EQ(d->ErrorText(), QString());
            ASSERT_TRUE(print.save(
                OutPath(QStringLiteral("wavelet_3d_print_%1_%2.png").arg(QLatin1String(pr.Name), turn.Name))));
            EXPECT_GE(d->LastFitZoom(), 0.5) << pr.Name << " " << turn.Name;
            // no dark pixel in the outermost band of the picture
            const int band = std::max(2, pr.Ppi / 100);
            int dark = 0;
            for (int y = 0; y < pr.H; ++y)
                for (int x = 0; x < pr.W; ++x)
                    if ((x < band || y < band || x >= pr.W - band || y >= pr.H - band) &&
                        Luma(print.pixel(x, y)) < 128)
                        ++dark;
            EXPECT_EQ(dark, 0) << pr.Name << " " << turn.Name;
        }
}
