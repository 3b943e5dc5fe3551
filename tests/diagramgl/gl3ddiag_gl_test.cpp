// The 3-D diagram rendered through the shared off-screen viewer (under
// Xvfb).
#include <gtest/gtest.h>

#include <QImage>

#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/picture_checks.h"
#include "gl_checks.h"

TEST(DiagramGL3DRender, Smoke)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.resize(400, 300);
    d.show();
    const QImage img = d.grab().toImage();
    ASSERT_TRUE(img.save(OutPath(QStringLiteral("gl3d_smoke.png"))));
    EXPECT_EQ(d.ErrorText(), QString());
}
