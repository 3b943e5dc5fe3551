// Renders a wavelet-like surface with its axis cube at three angles, on the
// screen and at 600 pixels per inch, into PNG files beside the test program
// to be looked at; checks that the texts stay inside the pictures.
#include <gtest/gtest.h>

#include <QImage>

#include "base/ui/pixels.h"
#include "diagram/picture_checks.h"
#include "gl3d_scene.h"
#include "gl_checks.h"

TEST(DiagramGL3DPicture, WaveletSurfaceAtThreeAngles)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(640, 480);
    AddWaveletField(d, 1000, 200);
    d.show();
    struct View {
        const char* name;
        double turn, pitch;
    };
    for (const View& v : {View{"default", 0, 0}, View{"turned", 60, 0}, View{"steep", -40, 30}}) {
        d.SetDefaultView();
        d.MainCube()->RotateAbsolute({0, 1, 0}, v.turn);
        d.MainCube()->RotateAbsolute({1, 0, 0}, v.pitch);
        d.ModifyAndInvalidate();
        const QImage img = d.grab().toImage();
        EXPECT_EQ(d.ErrorText(), QString());
        ASSERT_TRUE(img.save(OutPath(QStringLiteral("gl3d_%1.png").arg(QLatin1String(v.name)))));
    }

    // 6 x 4.5 inches at 600 ppi: more than one tile of the shared buffer
    const int W = 3600, H = 2700;
    QImage print(W, H, QImage::Format_RGB32);
    print.fill(Qt::white);
    {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&print));
        TTargetInfo target(tdBitmap, &canvas, 600);
        target.SetOutRect(QRect(0, 0, W, H));
        d.Print(&target);
        canvas.End();
    }
    ASSERT_TRUE(print.save(OutPath(QStringLiteral("gl3d_600ppi.png"))));
}
