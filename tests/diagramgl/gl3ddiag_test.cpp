// View state, shared-viewer bookkeeping, print sizes and the mouse of the
// 3-D diagram; none of it needs an OpenGL context.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/gl3d/glbmpviewer.h"

namespace {

// rows lists the upper left 3x3 part row by row, so element (1, 2) is rows[5]. The tolerance of
// 1e-5 leaves room for expected values written with six decimals.
void ExpectMatrix(const TMat4& m, const std::array<double, 9>& rows, const char* what)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m(r, c), rows[size_t(r * 3 + c)], 1e-5) << what << " (" << r << "," << c << ")";
}

void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt names the button that caused an event apart from those still down. A move has no causing
    // button but keeps the left one held; a release names the left button and holds none.
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), w.mapToGlobal(QPointF(p)), b, held, mods);
    // sendEvent runs the handler before it returns and leaves ownership here, so the event may
    // live on the stack and the caller can check the widget's state right away.
    QApplication::sendEvent(&w, &e);
}

// The way is covered in a single move, so a result depends only on the two end points and the
// modifiers, which stay the same from press to release.
void Drag(QWidget& w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    SendMouse(w, QEvent::MouseButtonPress, from, mods);
    SendMouse(w, QEvent::MouseMove, to, mods);
    SendMouse(w, QEvent::MouseButtonRelease, to, mods);
}

// delta is Qt's vertical angle in eighths of a degree: 120 is one notch of an ordinary wheel, 60
// half a notch.
void Wheel(QWidget& w, int delta)
{
    QWheelEvent e(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

}  // namespace

TEST(SharedViewer, LivesFromTheFirstDiagramToTheLast)
{
    // Holds only while no diagram is alive, so a test that leaked one earlier in the same process
    // would show up here.
    ASSERT_EQ(T3dSharedMemViewer::Instance(), nullptr);
    auto* a = new TDiagramGL3D;
    T3dSharedMemViewer* v = T3dSharedMemViewer::Instance();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Clients(), 1);
    auto* b = new TDiagramGL3D;
    EXPECT_EQ(T3dSharedMemViewer::Instance(), v);
    EXPECT_EQ(v->Clients(), 2);
    // Both roles go to the diagram that is deleted first. The other one keeps the viewer alive, so
    // the cleared owners can still be read through v.
    v->SetCameraOwner(a);
    v->SetRenderOwner(a);
    delete a;
    // the freed diagram is neither camera nor render owner any more
    EXPECT_EQ(T3dSharedMemViewer::Instance(), v);
    EXPECT_EQ(v->Clients(), 1);
    EXPECT_EQ(v->CameraOwner(), nullptr);
    EXPECT_EQ(v->RenderOwner(), nullptr);
    delete b;
    // v dangles from here on, so only the static Instance() may be asked.
    EXPECT_EQ(T3dSharedMemViewer::Instance(), nullptr);
}

TEST(SharedViewer, StartsAtTheLargestScreen)
{
    TDiagramGL3D d;
    T3dSharedMemViewer* v = T3dSharedMemViewer::Instance();
    const QSize s = T3dSharedMemViewer::LargestScreen();
    EXPECT_EQ(v->Width(), s.width());
    EXPECT_EQ(v->Height(), s.height());
}

// The expected default matrix is Rx(25) * Ry(15): its first row is (cos 15, 0, sin 15) and its
// middle element is cos 25. The opposite order of turns would put the zero elsewhere.
TEST(DiagramGL3D, CreatedState)
{
    TDiagramGL3D d;
    EXPECT_EQ(d.FocalLengthIndex(), 2);
    EXPECT_EQ(d.Camera()->FocalLength, 300);
    EXPECT_EQ(d.LightPositionIndex(), 1);
    EXPECT_TRUE(d.Perspective());
    EXPECT_EQ(d.Camera()->Position(), (TVec3{0, 0, 15}));
    EXPECT_EQ(d.Camera()->DepthOfView, 40);
    EXPECT_EQ(d.ContainerCube()->CubeDimensions, (TVec3{5, 5, 5}));
    EXPECT_EQ(d.SceneRoot()->FindChild(QStringLiteral("Main_Cube")), d.MainCube());
    EXPECT_EQ(d.MainCube()->FindChild(QStringLiteral("Axis_Cube")), d.AxisCube());
    EXPECT_EQ(d.AxisCube()->FindChild(QStringLiteral("Container_Cube")), d.ContainerCube());
    EXPECT_EQ(d.Axis()->Parent(), d.ContainerCube());
    EXPECT_EQ(d.Axis()->Name(), QStringLiteral("Axis3D"));
    for (const char* n : {"Draw_Root", "Text_Root", "User_Draw_Root", "Axis_Draw_Root", "Markers_Root", "Axis_Text_Root"})
        EXPECT_NE(d.Axis()->FindChild(QString::fromLatin1(n)), nullptr) << n;
    // pitch 25 then turn 15 about the cube's own axes
    ExpectMatrix(d.MainCube()->Rotation(),
                 {0.965926, 0, 0.258819, 0.109382, 0.906308, -0.408218, -0.234570, 0.422618, 0.875426}, "default");
    // the light sits at the container's dimensions times (2, 2, 0)
    EXPECT_EQ(d.MainCube()->Scale(), (TVec3{1, 1, 1}));
}

TEST(DiagramGL3D, FocalLengthAndLightIndices)
{
    TDiagramGL3D d;
    struct Case {
        int index;
        double focal;
    };
    // Index 2 is left out because a new diagram already has it. The loop ends at 5, and the checks
    // below start from that index.
    for (const Case c : {Case{0, 1000}, Case{1, 500}, Case{3, 200}, Case{4, 150}, Case{5, 100}}) {
        d.SetFocalLengthIndex(c.index);
        EXPECT_EQ(d.Camera()->FocalLength, c.focal) << c.index;
    }
    // a repeated index changes nothing, not even the modified mark
    d.SetModified(false);
    d.SetFocalLengthIndex(5);
    EXPECT_FALSE(d.Modified());
    // Valid indices run from 0 to 5. One beyond either end is ignored rather than clamped, or -1
    // would have left the index at 0.
    d.SetFocalLengthIndex(6);
    d.SetFocalLengthIndex(-1);
    EXPECT_EQ(d.FocalLengthIndex(), 5);

    struct Light {
        int index;
        TVec3 pos;
    };
    // X is negative for even indices and Y for 2 and 3. The amounts are the container's dimensions
    // of 5, and Z stays 0.
    for (const Light l : {Light{0, {-5, 5, 0}}, Light{1, {5, 5, 0}}, Light{2, {-5, -5, 0}}, Light{3, {5, -5, 0}}}) {
        d.SetLightPositionIndex(l.index);
        EXPECT_EQ(d.LightPositionIndex(), l.index);
        const TGLNode* light = d.Camera()->FindChild(QStringLiteral("Light"));
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->Position(), l.pos) << l.index;
    }
}

TEST(DiagramGL3D, VerifyViewAndWheelClampTheStretch)
{
    TDiagramGL3D d;
    struct Case {
        TVec3 in;
        bool iso;
        TVec3 out;
    };
    // Each axis is held within 0.1 to 10. With an isotropic axis X sets all three: {20, 0.01, 5}
    // gives 10 everywhere, and {2, 0.5, 3} gives 2.
    for (const Case c : {Case{{20, 0.01, 5}, false, {10, 0.1, 5}}, Case{{0.05, 11, 0.1}, false, {0.1, 10, 0.1}},
                         Case{{20, 0.01, 5}, true, {10, 10, 10}}, Case{{2, 0.5, 3}, true, {2, 2, 2}}}) {
        d.Axis()->SetIsotropic(c.iso);
        d.MainCube()->SetScale(c.in);
        d.VerifyView();
        EXPECT_EQ(d.MainCube()->Scale(), c.out) << c.in.X << " " << c.iso;
    }
    // The last case left the axis isotropic, so the wheel part starts again from a free axis at
    // scale 1.
    d.Axis()->SetIsotropic(false);
    d.MainCube()->SetScale({1, 1, 1});
    Wheel(d, 120);
    EXPECT_NEAR(d.Stretch(0), 1.05, 1e-6);
    // half notches of a touch pad add up to one
    Wheel(d, -60);
    EXPECT_NEAR(d.Stretch(0), 1.05, 1e-6);
    Wheel(d, -60);
    EXPECT_NEAR(d.Stretch(0), 1.0, 1e-6);
    // Steps of a fixed 0.05 would only reach 4 after 60 notches. With a factor of 1.05 per notch
    // the 48th passes 10, and the rest must stay at the limit.
    for (int i = 0; i < 60; ++i)
        Wheel(d, 120);
    EXPECT_EQ(d.Stretch(0), 10.0f);
    EXPECT_EQ(d.Stretch(2), 10.0f);
    // From 10 down to 0.1 is a factor of 100, which takes 95 notches; the remaining ones test the
    // lower limit.
    for (int i = 0; i < 120; ++i)
        Wheel(d, -120);
    // The literal has to be a float, because 0.1f and the double 0.1 are different values.
    EXPECT_EQ(d.Stretch(1), 0.1f);
}

TEST(DiagramGL3D, DefaultStretchFollowsOnlyAnUntouchedAxis)
{
    TDiagramGL3D d;
    // Moves Y away from its default of 1, which marks it as changed by the user.
    d.SetStretch(1, 3);
    d.SetDefaultStretch(0, 2);  // X still at the old default: follows
    d.SetDefaultStretch(1, 4);  // Y was changed by the user: stays
    EXPECT_EQ(d.Stretch(0), 2);
    EXPECT_EQ(d.Stretch(1), 3);
    // Going back to the default view drops the user's 3 for the new default 4. Z never got another
    // default and stays 1.
    d.SetDefaultView();
    EXPECT_EQ(d.MainCube()->Scale(), (TVec3{2, 4, 1}));
}

// Sizes below 10 are raised at 96 ppi only; at 120 and 144 ppi even 8 and 9 points stay as they
// are.
TEST(DiagramGL3D, SmallScreenFontsBecomeTenPoints)
{
    TDiagramGL3D d;
    struct Case {
        int ppi, size, expected;
    };
    for (const Case c : {Case{96, 8, 10}, Case{96, 9, 10}, Case{96, 12, 12}, Case{120, 8, 8}, Case{144, 9, 9}}) {
        d.Font().PixelsPerInch = c.ppi;
        d.Font().SetSize(c.size);
        d.FontChanged();
        EXPECT_EQ(d.Font().Size(), c.expected) << c.ppi << " ppi, " << c.size << " pt";
    }
}

TEST(DiagramGL3D, PrintBitmapSize)
{
    struct Case {
        int ppi;
        QSize out;
        int renderPpi;
    };
    // Resolution is capped at 600 ppi and the bitmap shrinks in proportion: 1000 ppi gives 1000 *
    // 600 / 1000 = 600 by 480. At or below the cap the size is kept, and 0 ppi is reported as 1.
    for (const Case c : {Case{1200, {500, 400}, 600}, Case{600, {1000, 800}, 600}, Case{300, {1000, 800}, 300},
                         Case{1000, {600, 480}, 600}, Case{0, {1000, 800}, 1}}) {
        // Starts at 0, which no case expects, so a call that fails to write its result is noticed.
        int ppi = 0;
        EXPECT_EQ(TDiagramGL3D::PrintBitmapSize(QSize(1000, 800), c.ppi, ppi), c.out) << c.ppi;
        EXPECT_EQ(ppi, c.renderPpi) << c.ppi;
    }
}

TEST(DiagramGL3D, RefitKeepsTheBoxInsideTheViewAtAnyTurn)
{
    TDiagramGL3D d;
    for (bool perspective : {true, false})
        for (int focal : {0, 2, 5})
            for (QSize s : {QSize(400, 300), QSize(200, 600)}) {
                d.SetPerspective(perspective);
                d.SetFocalLengthIndex(focal);
                d.Refit(s.width(), s.height());
                const double k = d.ContainerCube()->Scale().X;
                // With a scale of 0 the box would shrink to a point and pass every check below.
                ASSERT_GT(k, 0);
                // Turning the cube moves neither camera nor projection, so one matrix serves all
                // turns. Refit isn't called again either: a single scale has to fit every
                // orientation.
                const TMat4 vp = d.Camera()->ProjectionMatrix(s.width(), s.height()) * d.Camera()->ViewMatrix();
                for (int turn = 0; turn < 360; turn += 30) {
                    // Starts each turn from the default orientation, so the angles don't add up
                    // from one round to the next.
                    d.SetDefaultView();
                    d.MainCube()->RotateAbsolute({0, 1, 0}, turn);
                    d.MainCube()->RotateAbsolute({1, 0, 0}, turn / 3.0);
                    const TMat4 m = d.ContainerCube()->AbsoluteMatrix();
                    for (int c = 0; c < 8; ++c) {
                        // The bits of c choose the corner at half the container's dimension of 5:
                        // c = 5 is (2.5, -2.5, 2.5).
                        const TVec3 p{c & 1 ? 2.5 : -2.5, c & 2 ? 2.5 : -2.5, c & 4 ? 2.5 : -2.5};
                        TVec3 w;
                        ASSERT_TRUE(Project(vp, {0, 0, s.width(), s.height()}, m.MapPoint(p), w));
                        EXPECT_GE(w.X, 0);
                        EXPECT_LE(w.X, s.width());
                        EXPECT_GE(w.Y, 0);
                        EXPECT_LE(w.Y, s.height());
                    }
                }
            }
    // a view without pixels leaves the scale alone
    const TVec3 before = d.ContainerCube()->Scale();
    d.Refit(0, 300);
    d.Refit(300, 0);
    EXPECT_EQ(d.ContainerCube()->Scale(), before);
}

TEST(DiagramGL3DMouse, DragTurnsMainCubeByAFifthDegreePerPixel)
{
    TDiagramGL3D d;
    d.resize(300, 200);
    struct Case {
        QPoint to;
        Qt::KeyboardModifiers mods;
        std::array<double, 9> rot;
    };
    // (dx, dy) = start - current; -dy/5 degrees about X, -dx/5 about Y (Z
    // with Shift): the near face follows the mouse
    const double c5 = 0.996195, s5 = 0.087156;
    // Upwards from 100 to 75 gives dy = 25, thus -5 degrees about X. To the right from 100 to 125
    // gives dx = -25, thus +5 about Y, or about Z with Shift.
    for (const Case& c : {Case{{100, 75}, Qt::NoModifier, {1, 0, 0, 0, c5, s5, 0, -s5, c5}},
                          Case{{125, 100}, Qt::NoModifier, {c5, 0, s5, 0, 1, 0, -s5, 0, c5}},
                          Case{{125, 100}, Qt::ShiftModifier, {c5, -s5, 0, s5, c5, 0, 0, 0, 1}}}) {
        d.MainCube()->ResetRotation();
        // An uneven scale would show up if the turn were mixed with the stretch.
        d.MainCube()->SetScale({2, 1, 1});
        Drag(d, {100, 100}, c.to, c.mods);
        ExpectMatrix(d.MainCube()->Rotation(), c.rot, "drag");
        EXPECT_EQ(d.MainCube()->Scale(), (TVec3{2, 1, 1}));
        EXPECT_EQ(d.MainCube()->Position(), TVec3{});
    }
    // back at the start point the saved orientation returns
    d.MainCube()->ResetRotation();
    SendMouse(d, QEvent::MouseButtonPress, {50, 50});
    SendMouse(d, QEvent::MouseMove, {60, 70});
    EXPECT_EQ(d.cursor().shape(), Qt::SizeAllCursor);
    // The turn is worked out from the press point, not summed move by move. Turns of 2 and 4
    // degrees about two axes, added in steps, needn't cancel out exactly.
    SendMouse(d, QEvent::MouseMove, {50, 50});
    ExpectMatrix(d.MainCube()->Rotation(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "back");
    SendMouse(d, QEvent::MouseButtonRelease, {50, 50});
    EXPECT_EQ(d.cursor().shape(), Qt::ArrowCursor);
    // without rotation allowed nothing turns
    d.MouseRotationAllowed = false;
    // These 50 pixels would otherwise turn the cube by 10 degrees.
    Drag(d, {100, 100}, {100, 50});
    ExpectMatrix(d.MainCube()->Rotation(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "not allowed");
}

TEST(DiagramGL3DMouse, CtrlDragMovesTheCube)
{
    TDiagramGL3D d;
    d.resize(300, 200);
    d.show();
    (void)d.grab();  // a paint settles the render size
    // Drops the default turn, so the identity check after the drag shows that panning leaves the
    // orientation alone.
    d.MainCube()->ResetRotation();
    Drag(d, {100, 100}, {140, 100}, Qt::ControlModifier);
    const TVec3 p = d.MainCube()->Position();
    EXPECT_GT(p.X, 0);
    EXPECT_NEAR(p.Y, 0, 1e-9);
    EXPECT_NEAR(p.Z, 0, 1e-9);
    ExpectMatrix(d.MainCube()->Rotation(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "pan");
    // the cube's origin moved by half the mouse's way on the screen
    const TMat4 vp = d.Camera()->ProjectionMatrix(d.RenderSize().width(), d.RenderSize().height()) *
                     d.Camera()->ViewMatrix();
    TVec3 w;
    ASSERT_TRUE(Project(vp, {0, 0, d.RenderSize().width(), d.RenderSize().height()}, p, w));
    // The origin started in the middle of the view, and 40 pixels of mouse travel bring it 20 to
    // the right.
    EXPECT_NEAR(w.X - d.RenderSize().width() / 2.0, 20, 1e-6);
}
