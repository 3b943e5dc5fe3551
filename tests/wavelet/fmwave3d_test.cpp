// The 3-D view of the wavelet program: texts, menu and scene set-up, the
// axis limits, the rebuild decision and the heights from a hand-made table;
// under Xvfb the rendered surface, and without a display the error text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <cmath>
#include <limits>

#include "base/ui/helpintf.h"
#include "diagram/gl3d/fmrot3d.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "diagram/scaler.h"
#include "diagramgl/gl_checks.h"
#include "handler_access.h"
#include "scaled_rerun.h"
#include "two_tones.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/wvlhndl.h"

namespace {

// 20 times x 10 frequencies at 10 MHz and 10 kHz steps: a floor of 1 with
// one peak of 100 at row 6, column 4.
TWTDoubleArr2D PeakTable()
{
    TWTDoubleArr2D sa(20, std::vector<double>(10));
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 10; ++k)
            sa[size_t(i)][size_t(k)] = 1 + 99 * std::exp(-((i - 6) * (i - 6) / 8.0 + (k - 4) * (k - 4) / 4.0));
    return sa;
}

struct Wave3DFixture : ::testing::Test {
    TWaveletHandler h;
    TTransformSetupRecord setup;
    Wave3DFixture()
    {
        TWaveletHandlerTestAccess::SetTable(h, PeakTable(), 10000000, 10000);
        h.CreateWaveletBitmap(1, 0, 0, scLin);
        setup.Range = 20;
        setup.Offset = -100;
        setup.MaxFreqHz = 100000;
        setup.WTFreqResHz = 10000;
    }
};

QStringList MenuTexts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace

TEST(Wave3DContainer, TextsMenuAndSceneOfANewView)
{
    TWave3DContainer c;
    EXPECT_EQ(c.HeaderTop()->Caption(), QStringLiteral("<Enter top header>"));
    EXPECT_EQ(c.HeaderLeft()->Caption(), QStringLiteral("<Enter left header>"));
    EXPECT_EQ(c.HeaderRight()->Caption(), QStringLiteral("<Enter right header>"));
    EXPECT_EQ(c.Comment()->Caption(), QStringLiteral("<Enter bottom comment>"));
    EXPECT_EQ(c.HeaderBot()->Caption(),
              QStringLiteral("Hold mouse button and move mouse to rotate. Use mouse wheel to scroll in & out. Hold "
                             "<Ctrl> key and move mouse for panning."));
    EXPECT_FALSE(c.HeaderBot()->Printable());
    EXPECT_TRUE(c.HeaderTop()->Printable());
    EXPECT_FALSE(c.HeaderTop()->isHidden());
    EXPECT_FALSE(c.HeaderBot()->isHidden());
    EXPECT_TRUE(c.HeaderLeft()->isHidden());

    TGLAxis3d* ax = c.Diagram3D()->Axis();
    EXPECT_EQ(ax->AxisText(axXAxis), QStringLiteral("Time [µs]"));
    EXPECT_EQ(ax->AxisText(axZAxis), QStringLiteral("Frequency [kHz]"));
    EXPECT_EQ(c.Diagram(), c.Diagram3D());
    EXPECT_FALSE(c.HeightField()->Visible());

    // the popup: zoom, copy, then Rotate and help with F1
    const QStringList items = MenuTexts(c.PopupMenu());
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items.mid(items.size() - 4),
              (QStringList{QStringLiteral("-"), QStringLiteral("R&otate..."), QStringLiteral("-"),
                           QStringLiteral("&Help on 3D-display")}));
    EXPECT_EQ(c.ActHelp()->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_FALSE(c.ActHelp()->icon().isNull());
    EXPECT_TRUE(c.actions().contains(c.ActHelp()));
    EXPECT_NE(c.MitZoom(), nullptr);
    EXPECT_TRUE(c.UpdateAfterClipboard());

    // time twice as long as the others; the axis cube mirrored in Z only
    EXPECT_FLOAT_EQ(c.Diagram3D()->Stretch(0), 2);
    EXPECT_FLOAT_EQ(c.Diagram3D()->Stretch(1), 1);
    const TMat4 m = c.Diagram3D()->AxisCube()->LocalMatrix();
    const TVec3 x = m.MapPoint({1, 0, 0}), z = m.MapPoint({0, 0, 1});
    EXPECT_NEAR(x.X, 1, 1e-12);
    EXPECT_NEAR(z.Z, -1, 1e-12);
    EXPECT_NEAR(x.Z, 0, 1e-12);
    EXPECT_FLOAT_EQ(c.HeightField()->MaterialEmission.R, 0.4f);
    EXPECT_FLOAT_EQ(c.Diagram3D()->LightConstantAttenuation, 1.5f);
}

TEST(Wave3DContainer, RotateOpensTheDialogOnThisDiagramAndHelpItsPage)
{
    TWave3DContainer c;
    const TMat4 before = c.Diagram3D()->MainCube()->Rotation();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TfmRotate3D*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        dlg->ScreenButtonClick(2);
        dlg->reject();
    });
    c.ActRotate()->trigger();
    EXPECT_TRUE(seen);
    EXPECT_NE(c.Diagram3D()->MainCube()->Rotation(), before);

    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("index.html"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("Diag3D.html"))).open(QIODevice::WriteOnly);
    SetHelpFile(dir.path());
    std::vector<QUrl> opened;
    const TDesktopOpener former = SetDesktopOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    c.ActHelp()->trigger();
    SetDesktopOpener(former);
    SetHelpFile(QString());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), dir.filePath(QStringLiteral("Diag3D.html")));
}

TEST_F(Wave3DFixture, AxisLimitsTitlesAndLogFloor)
{
    TWave3DContainer c;
    c.Setup(&h, setup, true, false);
    TGLAxis3d* ax = c.Diagram3D()->Axis();
    // X (-100 - 0.5) .. (-100.5 + 20) samples at 0.1 us; Z 5 .. 105 kHz
    EXPECT_NEAR(ax->RangeLo(axXAxis), -10.05, 1e-5);
    EXPECT_NEAR(ax->RangeHi(axXAxis), -8.05, 1e-5);
    EXPECT_NEAR(ax->UsLo(axXAxis), -10.15, 1e-5);  // border 5 % of 2 us
    EXPECT_NEAR(ax->RangeLo(axZAxis), 5, 1e-5);
    EXPECT_NEAR(ax->RangeHi(axZAxis), 105, 1e-5);
    EXPECT_NEAR(ax->UsHi(axZAxis), 110, 1e-4);
    EXPECT_EQ(ax->Scale(axYAxis), scLin);
    EXPECT_NEAR(ax->RangeLo(axYAxis), 0, 1e-9);
    EXPECT_NEAR(ax->RangeHi(axYAxis), 100, 1e-4);
    EXPECT_EQ(ax->AxisText(axYAxis), QStringLiteral("WT Coefficients"));
    EXPECT_EQ(c.HeaderTop()->Caption(), QStringLiteral("3D Representation of WT Coefficients"));
    EXPECT_TRUE(c.HeightField()->Visible());
    EXPECT_EQ(c.HeightField()->WorkHi.X, 19);
    EXPECT_EQ(c.HeightField()->WorkHi.Z, 9);

    // a logarithmic colour scale: the magnitude axis from Max3D / 100 000
    h.CreateWaveletBitmap(1, 0, 0, scLog);
    TWaveletHandlerTestAccess::SetTransform(h, TTransformType::tft_CW);
    c.Setup(&h, setup, false, false);
    EXPECT_EQ(ax->Scale(axYAxis), scLog);
    EXPECT_NEAR(ax->RangeLo(axYAxis), 0.001, 1e-9);
    EXPECT_NEAR(ax->RangeHi(axYAxis), 100, 1e-4);
    EXPECT_EQ(c.HeightField()->ColorScaler()->Scale(), scLog);
    EXPECT_EQ(ax->AxisText(axYAxis), QStringLiteral("ChWT Coefficients"));
    EXPECT_EQ(c.HeaderTop()->Caption(), QStringLiteral("3D Representation of ChWT Coefficients"));
    // the distribution's columns stand for 0 .. 90 kHz: the axis from 0 Hz
    // to half a step above the last
    EXPECT_NEAR(ax->RangeLo(axZAxis), 0, 1e-5);
    EXPECT_NEAR(ax->RangeHi(axZAxis), 95, 1e-5);

    // no sample rate: X and Z stay as they were
    TWaveletHandler none;
    c.Setup(&none, setup, true, false);
    EXPECT_NEAR(ax->RangeLo(axXAxis), -10.05, 1e-5);
    EXPECT_NEAR(ax->RangeHi(axZAxis), 95, 1e-5);
    EXPECT_FALSE(c.HeightField()->Visible());
}

TEST_F(Wave3DFixture, RebuildOnlyForNewDataOrOtherColours)
{
    TWave3DContainer c;
    TWavelet3dField* f = c.HeightField();
    c.Setup(&h, setup, true, false);
    const TScaler* built = f->ColorScaler();
    ASSERT_NE(built, nullptr);
    EXPECT_DOUBLE_EQ(built->UserHi(), 100);

    c.Setup(&h, setup, false, false);  // same colours: kept
    EXPECT_EQ(f->ColorScaler(), built);

    c.Setup(&h, setup, true, false);  // new data
    EXPECT_NE(f->ColorScaler(), built);
    built = f->ColorScaler();

    h.CreateWaveletBitmap(0.5f, 0, 0, scLin);  // other limits
    c.Setup(&h, setup, false, false);
    EXPECT_NE(f->ColorScaler(), built);
    EXPECT_DOUBLE_EQ(f->ColorScaler()->UserHi(), 50);
    built = f->ColorScaler();

    h.CreateWaveletBitmap(0.5f, 0, 0, scLog);  // other kind, same upper limit
    c.Setup(&h, setup, false, false);
    EXPECT_NE(f->ColorScaler(), built);
    EXPECT_EQ(f->ColorScaler()->Scale(), scLog);
    built = f->ColorScaler();

    h.BuildColorTable(true, false, false);  // grey: the surface follows
    c.Setup(&h, setup, false, false);
    EXPECT_NE(f->ColorScaler(), built);
    EXPECT_EQ(f->ColorTable(), h.RainBow());
    built = f->ColorScaler();

    // ignored data: hidden, titles and axes still set; visible again it is built
    TWaveletHandlerTestAccess::SetTransform(h, TTransformType::tft_CW);
    c.Setup(&h, setup, false, true);
    EXPECT_FALSE(f->Visible());
    EXPECT_EQ(c.Diagram3D()->Axis()->AxisText(axYAxis), QStringLiteral("ChWT Coefficients"));
    EXPECT_NEAR(c.Diagram3D()->Axis()->RangeLo(axXAxis), -10.05, 1e-5);
    c.Setup(&h, setup, false, false);
    EXPECT_TRUE(f->Visible());
    EXPECT_NE(f->ColorScaler(), built);
    built = f->ColorScaler();

    c.Clear();
    EXPECT_FALSE(f->Visible());
    c.Setup(&h, setup, false, false);
    EXPECT_TRUE(f->Visible());
    EXPECT_NE(f->ColorScaler(), built);

    // an invalid image hides the surface
    h.ClearBitmap();
    c.Setup(&h, setup, true, false);
    EXPECT_FALSE(f->Visible());
}

TEST_F(Wave3DFixture, HeightsFromTheTableAndPointCount)
{
    TWave3DContainer c;
    c.Setup(&h, setup, true, false);
    TWavelet3dField* f = c.HeightField();
    EXPECT_EQ(f->Table(), &h.SA());
    struct Case {
        float x, z, h;
    };
    TColorVector color;
    for (const Case k : {Case{6, 4, 100}, Case{0, 0, 1.0201434f}, Case{19, 9, 1},
                         Case{20, 0, 0}, Case{0, 10, 0}, Case{-1, 0, 0}}) {
        bool skip = true;
        float height = -7;
        f->GetHeight(k.x, k.z, skip, color, height);
        EXPECT_FALSE(skip);
        EXPECT_NEAR(height, k.h, 1e-4) << k.x << "," << k.z;
    }
    // a value below the floor of a logarithmic axis, and NaN, sit on it
    f->SetFloor(0.001);
    TWTDoubleArr2D odd{{0.0, std::numeric_limits<double>::quiet_NaN(), 5.0}};
    f->SetTable(&odd);
    for (const Case k : {Case{0, 0, 0.001f}, Case{0, 1, 0.001f}, Case{0, 2, 5}}) {
        bool skip = true;
        float height = -7;
        f->GetHeight(k.x, k.z, skip, color, height);
        EXPECT_FLOAT_EQ(height, k.h) << k.z;
    }

    EXPECT_EQ(TWave3DContainer::DataPoints(h), 200);
    EXPECT_EQ(TWave3DContainer::MaxPointsWithoutWarning, 500000);
    TWaveletHandler empty;
    EXPECT_EQ(TWave3DContainer::DataPoints(empty), 0);
    h.ClearBitmap();
    EXPECT_EQ(TWave3DContainer::DataPoints(h), 0);
}

// --- with OpenGL (xvfb-run) ------------------------------------------------------

namespace {

// The pixels of r in img that pass Pred.
template <class Pred>
int CountPixels(const QImage& img, const QRect& r, Pred pred)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool NotWhite(const QColor& q) { return q != QColor(Qt::white); }
bool Red(const QColor& q) { return q.red() > 180 && q.green() < 90 && q.blue() < 90; }
bool Blue(const QColor& q) { return q.blue() > 150 && q.red() < 90 && q.green() < 120; }

}  // namespace

TEST_F(Wave3DFixture, RendersTheSurfaceAndReplaysIt)
{
    REQUIRE_GL_OR_SKIP();
    TWave3DContainer c;
    c.resize(640, 480);
    c.show();
    c.Setup(&h, setup, true, false);
    QCoreApplication::processEvents();
    const QImage img = c.grab().toImage();
    EXPECT_EQ(c.Diagram3D()->ErrorText(), QString());
    ASSERT_TRUE(img.save(OutPath(QStringLiteral("wavelet_3d_view.png"))));

    // the plot is white around a coloured surface: the peak's red and the
    // floor's blue are both there
    const QRect plot(c.Diagram3D()->mapTo(&c, QPoint(0, 0)), c.Diagram3D()->size());
    EXPECT_EQ(img.pixel(plot.left() + 4, plot.top() + 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(CountPixels(img, plot, NotWhite), plot.width() * plot.height() / 20);
    EXPECT_GT(CountPixels(img, plot, Red), 20);
    EXPECT_GT(CountPixels(img, plot, Blue), 200);

    // built once; the same colours replay it, new data build it again
    EXPECT_FALSE(c.HeightField()->StructureChanged());
    c.Setup(&h, setup, false, false);
    EXPECT_FALSE(c.HeightField()->StructureChanged());
    (void)c.grab();
    c.Setup(&h, setup, true, false);
    EXPECT_TRUE(c.HeightField()->StructureChanged());

    // a cancelled build leaves the axes and builds again at the next paint
    int calls = 0;
    c.SetOnBuildProgress([&](int32_t, bool& Cancel) {
        ++calls;
        Cancel = true;
    });
    (void)c.grab();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(c.HeightField()->StructureChanged());
    c.SetOnBuildProgress(nullptr);
    c.Diagram3D()->ModifyAndInvalidate();
    (void)c.grab();
    EXPECT_FALSE(c.HeightField()->StructureChanged());

    // cleared: only the axes remain, no surface colours
    c.Clear();
    const QImage axes = c.grab().toImage();
    EXPECT_EQ(CountPixels(axes, plot, Red), 0);
    EXPECT_GT(CountPixels(axes, plot, NotWhite), 500);
}

// The transform of two bursts as a user sees it, on the screen and printed
// at 300 pixels per inch (without the mouse hint), for a look by eye.
TEST(Wave3DPictures, TwoToneBurstsOnScreenAndPrinted)
{
    REQUIRE_GL_OR_SKIP();
    TTransformSetupRecord s;
    s.Range = 2000;
    TWaveletHandler h;
    ASSERT_TRUE(h.Transform(TwoToneBursts(), 10000000, s));
    for (const TScale kind : {scLin, scLog}) {
        h.CreateWaveletBitmap(1, 0, 0, kind);
        TWave3DContainer c;
        c.resize(800, 600);
        c.show();
        c.Setup(&h, s, true, false);
        QCoreApplication::processEvents();
        const QImage img = c.grab().toImage();
        EXPECT_EQ(c.Diagram3D()->ErrorText(), QString());
        const QString name = kind == scLin ? QStringLiteral("lin") : QStringLiteral("log");
        ASSERT_TRUE(img.save(OutPath(QStringLiteral("wavelet_3d_%1.png").arg(name))));
        if (kind == scLog)
            continue;
        QImage print(2400, 1800, QImage::Format_RGB32);
        print.fill(Qt::white);
        print.setDotsPerMeterX(int(300 / 0.0254 + 0.5));
        print.setDotsPerMeterY(int(300 / 0.0254 + 0.5));
        PrintWhole(c, print, 300);
        ASSERT_TRUE(print.save(OutPath(QStringLiteral("wavelet_3d_300ppi.png"))));
    }
}

namespace {

// The two-tone bursts' view of both transforms in the default view and
// turned to two more angles, grabbed as the screen shows them (Suffix tells
// the screen's ratio), and the default view printed at 300 ppi.
void ThreeAngles(const QString& Suffix)
{
    for (const TTransformType type : {TTransformType::tft_WT, TTransformType::tft_CW}) {
        TTransformSetupRecord s;
        s.Transform = type;
        s.Range = 2000;
        s.MaxFreqHz = 500000;
        TWaveletHandler h;
        ASSERT_TRUE(h.Transform(TwoToneBursts(), 10000000, s));
        h.CreateWaveletBitmap(1, 0, 0, scLin);
        TWave3DContainer c;
        c.resize(640, 480);
        c.show();
        c.Setup(&h, s, true, false);
        const QString name = type == TTransformType::tft_WT ? QStringLiteral("wt") : QStringLiteral("cw");
        // the default view, then turned about the vertical and the screen's
        // horizontal axis
        const std::pair<TVec3, double> turns[3] = {{{0, 1, 0}, 0}, {{0, 1, 0}, -70}, {{1, 0, 0}, 50}};
        for (int i = 0; i < 3; ++i) {
            if (turns[i].second != 0)
                c.Diagram3D()->MainCube()->RotateAbsolute(turns[i].first, turns[i].second);
            c.Diagram3D()->ModifyAndInvalidate();
            QCoreApplication::processEvents();
            const QImage img = c.grab().toImage();
            EXPECT_EQ(c.Diagram3D()->ErrorText(), QString());
            ASSERT_TRUE(img.save(OutPath(QStringLiteral("wavelet_3d_%1_angle%2%3.png").arg(name).arg(i + 1).arg(Suffix))));
        }
    }
}

}  // namespace

TEST(Wave3DPictures, ThreeAnglesOfBothTransforms)
{
    REQUIRE_GL_OR_SKIP();
    ThreeAngles(QString());
}

TEST(Wave3DPictures, ThreeAnglesAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    REQUIRE_GL_OR_SKIP();
    ThreeAngles(QStringLiteral("_200"));
}

TEST(Wave3DPictures, ThreeAnglesAtRatio2)
{
    REQUIRE_GL_OR_SKIP();
    RunScaled(QStringLiteral("Wave3DPictures.ThreeAnglesAtRatio2Child"), 1);
}

// Run in a child process without DISPLAY (below): the view shows the error
// text instead of a surface and keeps working.
TEST_F(Wave3DFixture, NoDisplayChild)
{
    if (qgetenv("TORVIK_WV3D_NO_DISPLAY_CHILD") != "1")
        GTEST_SKIP() << "runs in the child process of ShowsTheErrorTextWithoutOpenGL";
    ASSERT_TRUE(qgetenv("DISPLAY").isEmpty());
    TWave3DContainer c;
    c.resize(400, 300);
    c.show();
    c.Setup(&h, setup, true, false);
    const QImage img = c.grab().toImage();
    EXPECT_TRUE(c.Diagram3D()->ErrorText().startsWith(QStringLiteral("3D Diagram error: "))) << c.Diagram3D()->ErrorText().toStdString();
    const QRect plot(c.Diagram3D()->mapTo(&c, QPoint(0, 0)), c.Diagram3D()->size());
    EXPECT_GT(CountPixels(img, plot, [](const QColor& q) { return q.red() > 150 && q.green() < 90; }), 20);
    // the rest of the view goes on: set-up again, cleared, painted again
    c.Setup(&h, setup, false, false);
    c.Clear();
    (void)c.grab();
    EXPECT_TRUE(c.Diagram3D()->ErrorText().startsWith(QStringLiteral("3D Diagram error: ")));
}

TEST(Wave3DContainerNoDisplay, ShowsTheErrorTextWithoutOpenGL)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVIK_WV3D_NO_DISPLAY_CHILD"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Wave3DFixture.NoDisplayChild")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}
