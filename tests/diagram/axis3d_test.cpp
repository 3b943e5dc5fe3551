// The 3-D axis box: rotation matrix, projection and its guards near the eye,
// vertex and edge classes for a table of view angles, angle and limit
// repair, title angles, and the primitives of the box drawing (recorded).
//
// Every box here has the user limits 0 .. 10 on all three axes and a draw
// rectangle of 400 x 400 pixels at (0, 0), so the half extents are 100
// pixels and the eye sits 1000 display units in front of the centre.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/exceptions.h"
#include "base/ui/basctrl.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/axis3d.h"

namespace {

struct TAngles {
    float Alpha, Beta, Gamma;
};

void SetUpBox(TAxis3D& ax, TAngles a, bool perspective = true)
{
    ax.SetAxisFrame(0);
    ax.SetOrigin(QRect(0, 0, 400, 400));
    ax.SetUserUnitsX(0, 10, 0);
    ax.SetUserUnitsY(0, 10, 0);
    ax.SetUserUnitsZ(0, 10, 0);
    ax.SetAlpha(a.Alpha);
    ax.SetBeta(a.Beta);
    ax.SetGamma(a.Gamma);
    ax.SetPerspective(perspective);
}

std::vector<int> Ids(const std::vector<const TCubeLine*>& edges)
{
    std::vector<int> r;
    for (const TCubeLine* e : edges)
        r.push_back(e->LID);
    return r;
}

// Draws a box on a recording device of 300 pixels per inch: tick pens are
// 2, frame and label-tick pens 3 pixels wide, grid pens 1.
class Axis3DDrawFixture : public ::testing::Test {
protected:
    Axis3DDrawFixture() : FDev(400, 400, 300), FTarget(tdBitmap, &FCanvas, 300), FAxis(&FControl) {}
    void Draw(TAngles a)
    {
        SetUpBox(FAxis, a);
        FDev.Clear();
        ASSERT_TRUE(FCanvas.Begin(&FDev));
        FControl.BeginPrint(&FTarget);
        FAxis.RealizeWorld();
        FAxis.DrawAxis();
        FControl.EndPrint();
        FCanvas.End();
    }
    std::vector<TRecordedPrimitive> Lines() const { return FDev.OfKind(TRecordedPrimitive::Line); }
    TBasicControl FControl;
    TRecordingPaintDevice FDev;
    TCanvas FCanvas;
    TTargetInfo FTarget;
    TAxis3D FAxis;
};

QPoint P(const QPointF& p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

}  // namespace

TEST(Axis3DMath, CubeTablesAreConsistent)
{
    for (const TCubeVertex& v : CubeVertices) {
        EXPECT_EQ(CubeVertices[size_t(v.VIDOpp - 1)].VIDOpp, v.VID);
        const TCubeCorner& a = CubeCorners[size_t(v.VID - 1)];
        const TCubeCorner& b = CubeCorners[size_t(v.VIDOpp - 1)];
        EXPECT_TRUE(a.XHi != b.XHi && a.YHi != b.YHi && a.ZHi != b.ZHi) << v.VID;
    }
    const int masks[12] = {0x09, 0x03, 0x06, 0x0C, 0x90, 0x30, 0x60, 0xC0, 0x11, 0x22, 0x44, 0x88};
    for (size_t i = 0; i < 12; ++i) {
        const TCubeLine& e = CubeLines[i];
        EXPECT_EQ(e.LID, int(i + 1));
        EXPECT_EQ(e.PMask, masks[i]) << e.LID;
        // the two ends differ in the edge's axis only
        const TCubeCorner& a = CubeCorners[size_t(e.CV1->VID - 1)];
        const TCubeCorner& b = CubeCorners[size_t(e.CV2->VID - 1)];
        EXPECT_EQ(a.XHi != b.XHi, e.Axis == axXAxis) << e.LID;
        EXPECT_EQ(a.YHi != b.YHi, e.Axis == axYAxis) << e.LID;
        EXPECT_EQ(a.ZHi != b.ZHi, e.Axis == axZAxis) << e.LID;
    }
}

TEST(Axis3DMath, RotationMatrixForAngleSets)
{
    struct TCase {
        TAngles A;
        float M[9];
    };
    const TCase cases[] = {
        {{-25, 15, 0}, {0.965926f, 0, 0.258819f, -0.109382f, 0.906308f, 0.408218f, -0.234570f, -0.422618f, 0.875426f}},
        {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{90, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {{30, -45, 60},
         {0.353553f, -0.612372f, -0.707107f, 0.573223f, 0.739199f, -0.353553f, 0.739199f, -0.280330f, 0.612372f}},
        {{-25, 15, 90}, {0, -0.965926f, 0.258819f, 0.906308f, 0.109382f, 0.408218f, -0.422618f, 0.234570f, 0.875426f}},
    };
    TBasicControl ctl;
    for (const TCase& c : cases) {
        TAxis3D ax(&ctl);
        SetUpBox(ax, c.A);
        ax.RealizeWorld();
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(ax.RotMat().M[size_t(i)], c.M[i], 1e-6) << c.A.Alpha << "/" << c.A.Beta << "/" << c.A.Gamma
                                                                 << " element " << i;
    }
}

TEST(Axis3DMath, DefaultViewProjectsTheBox)
{
    TBasicControl ctl;
    TAxis3D ax(&ctl);
    EXPECT_FLOAT_EQ(ax.Alpha(), -25);
    EXPECT_FLOAT_EQ(ax.Beta(), 15);
    EXPECT_FLOAT_EQ(ax.Gamma(), 0);
    EXPECT_TRUE(ax.Perspective());
    EXPECT_EQ(ax.AxisTextX(), QStringLiteral("X-Axis"));
    EXPECT_EQ(ax.AxisTextY(), QStringLiteral("Y-Axis"));
    EXPECT_EQ(ax.AxisTextZ(), QStringLiteral("Z-Axis"));
    EXPECT_FALSE(ax.Valid());
    SetUpBox(ax, {-25, 15, 0});
    ax.RealizeWorld();
    ASSERT_TRUE(ax.Valid());
    EXPECT_FLOAT_EQ(ax.InternalScale(), 100);
    EXPECT_FLOAT_EQ(ax.ZFactor(), -1000);
    // the perspective box is moved up by 10 pixels to be centred again
    EXPECT_EQ(ax.Origin3D(), QPoint(200, 190));
    const QPoint expected[8] = {{75, 313}, {63, 122}, {284, 144}, {276, 343},
                                {139, 224}, {134, 57}, {320, 72},  {311, 245}};
    for (int v = 1; v <= 8; ++v)
        EXPECT_EQ(ax.Cube(v).Disp, expected[v - 1]) << "vertex " << v;
    EXPECT_EQ(ax.FastUserToDisplay(10, 10, 10), expected[6]);
    // the box centre
    EXPECT_EQ(ax.FastUserToDisplay(5, 5, 5), QPoint(200, 190));

    // Without perspective the box keeps the centre of the rectangle and a
    // parallel projection: opposite vertices lie symmetric about it.
    ax.SetPerspective(false);
    ax.RealizeWorld();
    EXPECT_EQ(ax.Origin3D(), QPoint(200, 200));
    for (int v = 1; v <= 8; ++v) {
        const QPoint a = ax.Cube(v).Disp, b = ax.Cube(CubeVertices[size_t(v - 1)].VIDOpp).Disp;
        EXPECT_EQ(a + b, QPoint(400, 400)) << "vertex " << v;
    }
    EXPECT_EQ(ax.Cube(1).Disp, QPoint(78, 321));  // (-100, -100, -100) turned: (-122.47, -120.51)

    TVector3DArray user{{0, 0, 0}, {10, 10, 10}, {5, 5, 5}};
    TPointArray disp(1);
    ax.FastUserToDisplayArray(user, disp);
    ASSERT_EQ(disp.size(), 3u);
    EXPECT_EQ(disp[0], ax.Cube(1).Disp);
    EXPECT_EQ(disp[1], ax.Cube(7).Disp);
    EXPECT_EQ(disp[2], QPoint(200, 200));
    bool visible = false;
    QPoint d;
    ax.UserToScreenEx(5, 5, 5, d, visible);
    EXPECT_TRUE(visible);
    EXPECT_EQ(d, QPoint(200, 200));
}

TEST(Axis3DMath, VertexAndEdgeClassesForAngleSets)
{
    struct TCase {
        TAngles A;
        int Rear, Front;
        std::vector<int> Visible;
        int NativeX, NativeY, NativeZ;
    };
    const TCase cases[] = {
        {{-25, 15, 0}, 5, 3, {1, 2, 7, 8, 10, 12}, 5, 6, 9},
        // vertices 5 .. 8 are equally far: the first of them is the rear
        {{0, 0, 0}, 5, 3, {1, 2, 7, 8, 10, 12}, 5, 6, 9},
        {{90, 0, 0}, 2, 8, {1, 4, 6, 7, 9, 11}, 3, 2, 10},
        {{30, -45, 60}, 8, 2, {1, 4, 6, 7, 9, 11}, 5, 8, 12},
        {{-25, 15, 90}, 6, 4, {2, 3, 5, 8, 9, 11}, 7, 6, 10},
        {{160, -100, -30}, 5, 3, {1, 2, 7, 8, 10, 12}, 5, 6, 9},
        {{-60, 170, 45}, 1, 7, {3, 4, 5, 6, 10, 12}, 1, 2, 9},
    };
    TBasicControl ctl;
    for (const TCase& c : cases) {
        TAxis3D ax(&ctl);
        SetUpBox(ax, c.A);
        ax.RealizeWorld();
        SCOPED_TRACE(testing::Message() << c.A.Alpha << "/" << c.A.Beta << "/" << c.A.Gamma);
        EXPECT_EQ(ax.RearPoint(), c.Rear);
        EXPECT_EQ(ax.FrontPoint(), c.Front);
        EXPECT_EQ(Ids(ax.VisibleAxis()), c.Visible);
        ASSERT_TRUE(ax.NativeX() && ax.NativeY() && ax.NativeZ());
        EXPECT_EQ(ax.NativeX()->LID, c.NativeX);
        EXPECT_EQ(ax.NativeY()->LID, c.NativeY);
        EXPECT_EQ(ax.NativeZ()->LID, c.NativeZ);
        std::vector<int> native = Ids(ax.NativeAxis());
        std::sort(native.begin(), native.end());
        std::vector<int> expectedNative{c.NativeX, c.NativeY, c.NativeZ};
        std::sort(expectedNative.begin(), expectedNative.end());
        EXPECT_EQ(native, expectedNative);
    }
}

TEST(Axis3DMath, PointsAtTheEyePlaneStayBounded)
{
    // Straight view: display z is the scaled Z, and Z = -45 lands on the
    // eye plane at -1000, where the divisor becomes -0.00001.
    TBasicControl ctl;
    TAxis3D ax(&ctl);
    SetUpBox(ax, {0, 0, 0});
    ax.RealizeWorld();
    ASSERT_EQ(ax.Origin3D(), QPoint(200, 200));
    // along X only: clamped to 214748368 pixels right of the origin
    EXPECT_EQ(ax.FastUserToDisplay(10, 5, -45), QPoint(200 + 214748368, 200));
    // X twice as far as Y: Y keeps the ratio, 107374184 pixels down
    const QPoint d = ax.FastUserToDisplay(10, 2.5f, -45);
    EXPECT_EQ(d.x(), 200 + 214748368);
    EXPECT_NEAR(d.y(), 200 + 107374184, 16);
    // Y dominant
    const QPoint e = ax.FastUserToDisplay(7.5f, 0, -45);
    EXPECT_EQ(e.y(), 200 + 214748368);
    EXPECT_NEAR(e.x(), 200 + 107374184, 16);
    // behind the eye it is the same divisor
    EXPECT_EQ(ax.FastUserToDisplay(10, 5, -100), QPoint(200 + 214748368, 200));

    // The routine without the guard still gives a pixel within 32 bits.
    TURDVector3D v{{10, 5, -45}, {}, {}};
    ax.ScaleRotateDispEx(v);
    EXPECT_EQ(v.Disp.x(), 2147483647);
    EXPECT_FLOAT_EQ(v.Rot.Z, -1000 * (-1000 / -0.00001f));

    // Display units straight in: (100, 0, 0) at depth 0 is not scaled.
    TURDVector3D r{{100, 0, 0}, {}, {}};
    ax.RotateDispOnly(r);
    EXPECT_EQ(r.Disp, QPoint(300, 200));
    // depth only, for sorting: the near face is nearer
    TURVector3D nearV{{5, 5, 0}, {}}, farV{{5, 5, 10}, {}};
    ax.ScaleRotateOnlyZ(nearV);
    ax.ScaleRotateOnlyZ(farV);
    EXPECT_LT(nearV.Rot.Z, farV.Rot.Z);
    EXPECT_NEAR(farV.Rot.Z, 90.90909f, 1e-4);  // 100 x -1000 / (-1000 - 100)
}

TEST(Axis3DMath, VerifyAnglesWrapsAndClamps)
{
    struct TCase {
        float In, Out;
    };
    const TCase angles[] = {{190, -170}, {-190, 170}, {540, 180}, {-540, -180}, {725, 5},
                            {180, 180},  {-180, -180}, {45, 45},  {-1e30f, 0 /* any */}};
    TBasicControl ctl;
    for (const TCase& c : angles) {
        TAxis3D ax(&ctl);
        ax.SetAlpha(c.In);
        ax.SetBeta(c.In);
        ax.SetGamma(c.In);
        ax.VerifyAngles();
        if (std::fabs(c.In) > 1e6f) {
            EXPECT_GE(ax.Alpha(), -180);
            EXPECT_LE(ax.Alpha(), 180);
            continue;
        }
        EXPECT_FLOAT_EQ(ax.Alpha(), c.Out) << c.In;
        EXPECT_FLOAT_EQ(ax.Beta(), c.Out) << c.In;
        EXPECT_FLOAT_EQ(ax.Gamma(), c.Out) << c.In;
    }
    TAxis3D ax(&ctl);
    ax.SetAlpha(std::nanf(""));
    ax.SetScaleFactX(0.01f);
    ax.SetScaleFactY(9);
    ax.SetScaleFactZ(2);
    ax.VerifyAngles();
    EXPECT_FLOAT_EQ(ax.Alpha(), 0);
    EXPECT_FLOAT_EQ(ax.ScaleFactX(), 0.1f);
    EXPECT_FLOAT_EQ(ax.ScaleFactY(), 8);
    EXPECT_FLOAT_EQ(ax.ScaleFactZ(), 2);
    ax.SetIsotropic(true);
    ax.SetScaleFactX(3);
    ax.VerifyAngles();
    EXPECT_FLOAT_EQ(ax.ScaleFactY(), 3);
    EXPECT_FLOAT_EQ(ax.ScaleFactZ(), 3);
    ax.SetDefaultAngle();
    EXPECT_FLOAT_EQ(ax.Alpha(), -25);
    EXPECT_FLOAT_EQ(ax.ScaleFactY(), 1);
}

TEST(Axis3DMath, ZLimitsLinearAndLogarithmic)
{
    struct TCase {
        TScale Scale;
        float Lo, Hi, Border, ExpLo, ExpHi;
    };
    const TCase cases[] = {
        {scLin, 0, 10, 0.05f, -0.5f, 10.5f},
        {scLin, 5, 5, 0.1f, -5, 15},  // an empty range counts as 100 wide
        {scLin, 2, 8, 0, 2, 8},
        {scLog, 0, 100, 0.1f, 0.0501187f, 199.5262f},  // lo 0.1: 10^-1.3 .. 10^2.3
        {scLog, -5, -1, 0, 1e-6f, 0.001f},
        {scLog, 1, 1000, 0, 1, 1000},
    };
    TBasicControl ctl;
    for (const TCase& c : cases) {
        TAxis3D ax(&ctl);
        ax.SetZScale(c.Scale);
        ax.SetUserUnitsZ(c.Lo, c.Hi, c.Border);
        EXPECT_NEAR(ax.ZUsLo(), c.ExpLo, std::fabs(c.ExpLo) * 1e-5) << c.Lo << " .. " << c.Hi;
        EXPECT_NEAR(ax.ZUsHi(), c.ExpHi, std::fabs(c.ExpHi) * 1e-5) << c.Lo << " .. " << c.Hi;
    }
    // a new box takes X's limits and scale for Z
    TAxis3D ax(&ctl);
    EXPECT_FLOAT_EQ(ax.ZUsLo(), ax.XUsLo());
    EXPECT_FLOAT_EQ(ax.ZUsHi(), ax.XUsHi());
    EXPECT_EQ(ax.ZScale(), ax.XScale());
    // setting the limits invalidates the scaling
    SetUpBox(ax, {-25, 15, 0});
    ax.RealizeWorld();
    EXPECT_TRUE(ax.Valid());
    ax.SetUserUnitsZ(0, 5, 0);
    EXPECT_FALSE(ax.Valid());
}

TEST(Axis3DMath, IsotropyCentresLinearAxesOnly)
{
    TBasicControl ctl;
    TAxis3D ax(&ctl);
    SetUpBox(ax, {-25, 15, 0});
    ax.SetUserUnitsY(0, 20, 0);
    ax.SetUserUnitsZ(0, 4, 0);
    ax.SetScaleFactX(2);
    ax.SetIsotropic(true);
    ax.RealizeWorld();
    EXPECT_TRUE(ax.Isotropic());
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserLo(), -5);
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserHi(), 15);
    EXPECT_DOUBLE_EQ(ax.YScaler()->UserLo(), 0);
    EXPECT_DOUBLE_EQ(ax.YScaler()->UserHi(), 20);
    EXPECT_DOUBLE_EQ(ax.ZScaler()->UserLo(), -8);
    EXPECT_DOUBLE_EQ(ax.ZScaler()->UserHi(), 12);
    EXPECT_FLOAT_EQ(ax.ScaleFactY(), 2);
    EXPECT_FLOAT_EQ(ax.ScaleFactZ(), 2);
    // the stored limits stay as set
    EXPECT_FLOAT_EQ(ax.ZUsLo(), 0);
    EXPECT_FLOAT_EQ(ax.ZUsHi(), 4);
    // the box's vertices are at the centred limits
    EXPECT_FLOAT_EQ(ax.Cube(7).User.Z, 12);

    // A logarithmic Z axis: nothing is re-centred (a linear centring would
    // give it a limit below zero), and isotropy is off.
    ax.SetZScale(scLog);
    ax.SetUserUnitsZ(1, 100, 0);
    ax.RealizeWorld();
    EXPECT_FALSE(ax.Isotropic());
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserLo(), 0);
    EXPECT_DOUBLE_EQ(ax.XScaler()->UserHi(), 10);
    EXPECT_NEAR(ax.ZScaler()->UserLo(), 1, 1e-6);
    EXPECT_NEAR(ax.ZScaler()->UserHi(), 100, 1e-4);
    EXPECT_GT(ax.ZScaler()->UserLo(), 0);
}

TEST(Axis3DMath, TitleAnglesAreNeverUpsideDown)
{
    struct TCase {
        int X1, Y1, X2, Y2;
        double Angle;
    };
    // an edge and its reverse read the same way
    const TCase cases[] = {
        {0, 0, 100, 0, 0},      {100, 0, 0, 0, 0},      {0, 0, 100, 100, -45}, {100, 100, 0, 0, -45},
        {0, 100, 100, 0, 45},   {100, 0, 0, 100, 45},   {0, 0, 0, 100, -90},   {0, 100, 0, 0, 90},
        {0, 0, 100, 20, -11.309932}, {100, 20, 0, 0, -11.309932},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(TAxis3D::AxisTitleAngle(c.X1, c.Y1, c.X2, c.Y2), c.Angle, 1e-6)
            << c.X1 << "," << c.Y1 << " - " << c.X2 << "," << c.Y2;

    struct TShift {
        double Angle;
        TAxTickOrientation Or;
        bool Shifted;
    };
    const TShift shifts[] = {
        {10, axtVerTickTopText, true},      {10, axtHorTickLeftText, true},      {10, axtHorTickRightText, false},
        {10, axtVerTickBottomText, false},  {-10, axtVerTickTopText, true},      {-10, axtHorTickRightText, true},
        {-10, axtHorTickLeftText, false},   {-10, axtVerTickBottomText, false},  {0, axtHorTickLeftText, true},
        {0, axtHorTickRightText, true},     {0, axtVerTickBottomText, false},
    };
    for (const TShift& s : shifts)
        EXPECT_EQ(TAxis3D::AxisTitleShifted(s.Angle, s.Or), s.Shifted) << s.Angle << " " << int(s.Or);
}

TEST(Axis3DMath, ScreenToUserIsNotAvailable)
{
    TBasicControl ctl;
    TAxis3D ax(&ctl);
    TPoint3D a, b;
    try {
        ax.ScreenToUser(QPoint(1, 1), 1, a, b);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TAxis3D.ScreenToUser not implemented!"));
    }
}

TEST(Axis3DMath, AssignCopiesTheViewButNotIsotropy)
{
    TBasicControl ctl;
    TAxis3D src(&ctl), dst(&ctl);
    SetUpBox(src, {30, -45, 60}, false);
    src.SetScaleFactZ(2);
    src.SetAxisTextY(QStringLiteral("Depth"));
    src.SetAxOptionsZHi({axoAxis, axoLabels});
    src.SetZLabelFormat(lfInteger);
    src.RealizeWorld();
    src.SetIsotropic(true);
    dst.Assign(&src);
    dst.Assign(nullptr);
    EXPECT_FLOAT_EQ(dst.Alpha(), 30);
    EXPECT_FLOAT_EQ(dst.Beta(), -45);
    EXPECT_FLOAT_EQ(dst.Gamma(), 60);
    EXPECT_FLOAT_EQ(dst.ScaleFactZ(), 2);
    EXPECT_FALSE(dst.Perspective());
    EXPECT_EQ(dst.AxisTextY(), QStringLiteral("Depth"));
    EXPECT_EQ(dst.AxOptionsZHi(), (TAxisOptions{axoAxis, axoLabels}));
    EXPECT_EQ(dst.ZLabelFormat(), lfInteger);
    EXPECT_EQ(dst.Origin3D(), src.Origin3D());
    EXPECT_FLOAT_EQ(dst.ZFactor(), src.ZFactor());
    EXPECT_FLOAT_EQ(dst.RotMat().M[2], src.RotMat().M[2]);
    EXPECT_FALSE(dst.Isotropic());
    dst.RealizeWorld();
    EXPECT_EQ(dst.Cube(3).Disp, src.Cube(3).Disp);
}

TEST_F(Axis3DDrawFixture, FrameShowsOuterAndRearEdgesOnly)
{
    Draw({-25, 15, 0});
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 9u);
    // The frame is drawn last: the six outer edges, then the three rear ones.
    const QPoint v[9] = {{}, {75, 313}, {63, 122}, {284, 144}, {276, 343}, {139, 224}, {134, 57}, {320, 72}, {311, 245}};
    const int expected[9][2] = {{1, 4}, {1, 2}, {6, 7}, {8, 7}, {2, 6}, {4, 8}, {5, 8}, {5, 6}, {1, 5}};
    for (size_t i = 0; i < 9; ++i) {
        const TRecordedPrimitive& l = lines[lines.size() - 9 + i];
        EXPECT_EQ(l.pen.width(), 3) << i;
        EXPECT_EQ(P(l.points[0]), v[expected[i][0]]) << i;
        EXPECT_EQ(P(l.points[1]), v[expected[i][1]]) << i;
    }
    // nothing ends at the front vertex 3, and nothing strays outside the box
    // and its ticks and labels
    for (const TRecordedPrimitive& l : lines)
        for (const QPointF& p : l.points) {
            EXPECT_NE(P(p), v[3]);
            EXPECT_TRUE(QRect(30, 30, 340, 340).contains(P(p))) << p.x() << "," << p.y();
        }
    // without the axis line of X's low side there is no frame
    FAxis.SetAxOptionsXLo({axoTicks, axoLabels, axoDotLines});
    Draw({-25, 15, 0});
    const auto noFrame = Lines();
    EXPECT_EQ(std::count_if(noFrame.begin(), noFrame.end(),
                            [&](const TRecordedPrimitive& l) { return P(l.points[0]) == v[5] && P(l.points[1]) == v[6]; }),
              0);
}

TEST_F(Axis3DDrawFixture, LabelsStandOnTheLowerOuterEdgeAndGridOnTheRearFaces)
{
    Draw({-25, 15, 0});
    // X: outer edges 1 (lower on the screen) and 7; Y: 2 and 8; Z: 12 and 10
    ASSERT_TRUE(FAxis.FrontAxisLo(axXAxis) && FAxis.FrontAxisHi(axXAxis));
    EXPECT_EQ(FAxis.FrontAxisLo(axXAxis)->LID, 1);
    EXPECT_EQ(FAxis.FrontAxisHi(axXAxis)->LID, 7);
    EXPECT_EQ(FAxis.FrontAxisLo(axYAxis)->LID, 2);
    EXPECT_EQ(FAxis.FrontAxisHi(axYAxis)->LID, 8);
    EXPECT_EQ(FAxis.FrontAxisLo(axZAxis)->LID, 12);
    EXPECT_EQ(FAxis.FrontAxisHi(axZAxis)->LID, 10);

    // X labels from 0 at vertex 1 to 10 at vertex 4, their high-side place
    // on edge 7 (vertex 6 to 7)
    const TAxisLabels& xl = FAxis.XScaler()->AxisLabels();
    ASSERT_GE(xl.Count(), 3);
    EXPECT_DOUBLE_EQ(xl.GetLabel(1)->Value(), 0);
    EXPECT_EQ(xl.GetLabel(1)->DispLo(), QPoint(75, 313));
    EXPECT_EQ(xl.GetLabel(1)->DispHi(), QPoint(134, 57));
    EXPECT_DOUBLE_EQ(xl.Last()->Value(), 10);
    EXPECT_EQ(xl.Last()->DispLo(), QPoint(276, 343));
    EXPECT_EQ(xl.Last()->DispHi(), QPoint(320, 72));
    // the lower X edge lies below the centre: labels under it
    EXPECT_EQ(xl.TickOrLo(), axtVerTickBottomText);
    // the Y edge 2 (x 75 .. 63) lies left of the centre
    EXPECT_EQ(FAxis.YScaler()->AxisLabels().TickOrLo(), axtHorTickLeftText);

    // Grid: two dotted lines per label (lower and upper outer edge to the
    // rear edge); X at 0 runs from vertex 1 and from vertex 6 to vertex 5.
    std::vector<TRecordedPrimitive> grid;
    for (const auto& l : Lines())
        if (l.pen.style() != Qt::SolidLine)
            grid.push_back(l);
    const int labels = xl.Count() + FAxis.YScaler()->AxisLabels().Count() + FAxis.ZScaler()->AxisLabels().Count();
    EXPECT_EQ(int(grid.size()), 2 * labels);
    ASSERT_GE(grid.size(), 2u);
    // (a line leaves out its end pixel: the recorded end is one short)
    auto near = [](const QPointF& p, QPoint q) { return std::abs(P(p).x() - q.x()) <= 1 && std::abs(P(p).y() - q.y()) <= 1; };
    EXPECT_EQ(P(grid[0].points[0]), QPoint(75, 313));
    EXPECT_TRUE(near(grid[0].points[1], QPoint(139, 224)));
    EXPECT_EQ(P(grid[1].points[0]), QPoint(134, 57));
    EXPECT_TRUE(near(grid[1].points[1], QPoint(139, 224)));
    EXPECT_EQ(grid[0].pen.width(), 1);

    // one text per label and a title per axis
    const auto texts = FDev.OfKind(TRecordedPrimitive::Text);
    EXPECT_EQ(int(texts.size()), labels + 3);

    // Labels without ticks still stand beside their edge: Z's lower edge 12
    // (x 276 .. 311) lies right of the centre.
    FAxis.SetAxOptionsZLo({axoLabels});
    FAxis.SetAxOptionsZHi({});
    Draw({-25, 15, 0});
    EXPECT_EQ(FAxis.ZScaler()->AxisLabels().TickOrLo(), axtHorTickRightText);
    EXPECT_EQ(FAxis.ZScaler()->AxisLabels().TickOrHi(), axtHorTickLeftText);
}

TEST_F(Axis3DDrawFixture, DrawnTitlesNeverReadUpsideDownAndLabelsNeverMeet)
{
    const TAngles views[] = {{-25, 15, 0},  {0, 0, 0},        {90, 0, 0},     {30, -45, 60},  {-25, 15, 90},
                             {160, -100, -30}, {-60, 170, 45}, {-25, 15, 180}, {-70, 10, 30}, {20, -130, 0}};
    FAxis.OnGetAxisText = [](TAxis a) { return QStringLiteral("Title %1").arg(int(a)); };
    for (const TAngles& a : views) {
        Draw(a);
        SCOPED_TRACE(testing::Message() << a.Alpha << "/" << a.Beta << "/" << a.Gamma);
        int titles = 0;
        for (const TRecordedPrimitive& t : FDev.OfKind(TRecordedPrimitive::Text)) {
            if (!t.text.startsWith(QStringLiteral("Title ")))
                continue;
            ++titles;
            // the text's reading direction points right (or straight up or down)
            EXPECT_GE(t.transform.m11(), -1e-9) << t.text.toStdString();
        }
        EXPECT_EQ(titles, 3);
        // Where two axes meet at a vertex, their labels do not cover each
        // other.
        std::vector<std::pair<QString, QRectF>> labels;
        for (const TRecordedPrimitive& t : FDev.OfKind(TRecordedPrimitive::Text)) {
            if (t.text.startsWith(QStringLiteral("Title ")))
                continue;
            const QFontMetricsF fm(t.font);
            const QPointF b = t.points.front();
            labels.push_back({t.text, QRectF(b.x(), b.y() - fm.ascent(), fm.horizontalAdvance(t.text), fm.height())});
        }
        EXPECT_GT(labels.size(), 10u);
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].second.intersects(labels[j].second))
                    << labels[i].first.toStdString() << " / " << labels[j].first.toStdString();
    }
    // the default view: X's title along the edge that carries its labels
    // (the lower one, front-lo), in tenths of a degree
    Draw({-25, 15, 0});
    const TCubeLine* lo = FAxis.FrontAxisLo(axXAxis);
    ASSERT_NE(lo, nullptr);
    const QPoint p1 = FAxis.Cube(lo->CV1->VID).Disp, p2 = FAxis.Cube(lo->CV2->VID).Disp;
    const double along = TAxis3D::AxisTitleAngle(p1.x(), p1.y(), p2.x(), p2.y());
    int seen = 0;
    for (const TRecordedPrimitive& t : FDev.OfKind(TRecordedPrimitive::Text))
        if (t.text == QStringLiteral("Title 0")) {
            ++seen;
            EXPECT_NEAR(std::atan2(t.transform.m12(), t.transform.m11()) * 180 / M_PI, -std::round(along * 10) / 10,
                        1e-9);
        }
    EXPECT_EQ(seen, 1);
}
