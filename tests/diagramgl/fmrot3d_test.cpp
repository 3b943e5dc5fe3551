// The "Rotate" dialog on a 3-D diagram (no OpenGL needed: the diagram is
// never painted).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "base/ui/btntmspd.h"
#include "diagram/gl3d/fmrot3d.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/picture_checks.h"

namespace {

// Compares the upper left 3 x 3 part with nine numbers given row by row. The tolerance of 1e-6
// covers constants written with six decimals, such as 0.707107.
void ExpectRotation(const TMat4& m, const std::array<double, 9>& rows, const char* what)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m(r, c), rows[size_t(r * 3 + c)], 1e-6) << what << " (" << r << "," << c << ")";
}

struct RotateFixture : ::testing::Test {
    RotateFixture()
    {
        // The mark and the increment are static and outlive a dialog, so each test has to start by
        // resetting them.
        TfmRotate3D::ForgetMark();
        TfmRotate3D::SetIncrement(5);
        d.MainCube()->ResetRotation();
    }
    // Runs pending events, so that queued updates have arrived before labels, menu items or
    // counters are checked.
    void Settle() { QApplication::processEvents(); }
    TDiagramGL3D d;
    int changes = 0;
};

}  // namespace

TEST_F(RotateFixture, ScreenButtonsTurnAboutTheScreenAxes)
{
    TfmRotate3D dlg(&d, [this](TDiagramWithHint* D) {
        EXPECT_EQ(D, &d);
        ++changes;
    });
    dlg.show();
    // Set after the dialog exists: the buttons use the increment in force at the time of the
    // click.
    TfmRotate3D::SetIncrement(45);
    const double h = 0.707107;
    struct Case {
        int tag;
        std::array<double, 9> rot;
    };
    for (const Case& c : {Case{1, {1, 0, 0, 0, h, -h, 0, h, h}},     // BtmXHi: +45 about X
                          Case{0, {1, 0, 0, 0, h, h, 0, -h, h}},     // BtmXLo: -45
                          Case{2, {h, 0, h, 0, 1, 0, -h, 0, h}},     // BtmYLo: +45 about Y
                          Case{3, {h, 0, -h, 0, 1, 0, h, 0, h}},     // BtmYHi: -45
                          Case{4, {h, h, 0, -h, h, 0, 0, 0, 1}},     // BtmZLo: -45 about Z
                          Case{5, {h, -h, 0, h, h, 0, 0, 0, 1}}}) {  // BtmZHi: +45
        // Each case starts from the unrotated cube, otherwise the turns would add up.
        d.MainCube()->ResetRotation();
        dlg.ScreenButtons[size_t(c.tag)]->click();
        ExpectRotation(d.MainCube()->Rotation(), c.rot, "button");
    }
    // about the screen axis, not the cube's own: after a turn about Y, X
    // still means the screen's X
    d.MainCube()->ResetRotation();
    d.MainCube()->Turn(90);
    dlg.ScreenButtons[1]->click();
    dlg.ScreenButtons[1]->click();  // 90 about the screen's X
    // The screen turn is applied after the cube's own turn. The other order, about the cube's own
    // X, would give 0, 1, 0 as the first row.
    ExpectRotation(d.MainCube()->Rotation(), {0, 0, 1, 1, 0, 0, 0, 1, 0}, "screen axis");
    Settle();
    // Six clicks in the loop and two after it; turning or resetting the cube directly is not
    // reported.
    EXPECT_EQ(changes, 8);
    // the buttons repeat while held
    EXPECT_TRUE(dlg.ScreenButtons[0]->TimeBtnState() & tbAllowTimer);
}

TEST_F(RotateFixture, UpDownsTurnTheCubeAboutItsOwnAxesAndStepTheIncrement)
{
    // A null callback is allowed; the dialog then changes the diagram without reporting it.
    TfmRotate3D dlg(&d, nullptr);
    dlg.show();
    // "up" is s = -1: -5 degrees of pitch
    dlg.UdRotX.Up->click();
    const double c5 = 0.996195, s5 = 0.087156;
    ExpectRotation(d.MainCube()->Rotation(), {1, 0, 0, 0, c5, s5, 0, -s5, c5}, "pitch");
    // Takes back the 5 degrees of pitch, so the next check sees the turn about Y alone.
    dlg.UdRotX.Down->click();
    dlg.UdRotY.Down->click();  // +5 turn
    ExpectRotation(d.MainCube()->Rotation(), {c5, 0, s5, 0, 1, 0, -s5, 0, c5}, "turn");
    // More clicks than the range has room for, to run into the limits of 45 and, further down, 1.
    for (int i = 0; i < 50; ++i)
        dlg.UdRotInc.Up->click();
    EXPECT_EQ(TfmRotate3D::Increment(), 45);
    for (int i = 0; i < 50; ++i)
        dlg.UdRotInc.Down->click();
    EXPECT_EQ(TfmRotate3D::Increment(), 1);
    dlg.UdRotInc.Up->click();
    Settle();
    // One step up from the lower limit of 1.
    EXPECT_EQ(dlg.LbRotInc->text(), QStringLiteral("2\u00B0"));
}

TEST_F(RotateFixture, StretchStepsByATenthWithinTheLimits)
{
    TfmRotate3D dlg(&d, nullptr);
    dlg.show();
    // One step below the upper limit, so the first click reaches 10 and the second has to be held
    // there.
    d.SetStretch(0, 9.9f);
    dlg.UdScaleX.Up->click();
    EXPECT_FLOAT_EQ(d.Stretch(0), 10.0f);
    dlg.UdScaleX.Up->click();
    EXPECT_FLOAT_EQ(d.Stretch(0), 10.0f);  // clamped
    dlg.UdScaleY.Down->click();
    EXPECT_FLOAT_EQ(d.Stretch(1), 0.9f);
    // Twelve more steps from 0.9 would end at -0.3; the lower limit of 0.1 stops them.
    for (int i = 0; i < 12; ++i)
        dlg.UdScaleY.Down->click();
    EXPECT_FLOAT_EQ(d.Stretch(1), 0.1f);
    Settle();
    EXPECT_EQ(dlg.LbScaleX->text(), QStringLiteral("10.0"));
    EXPECT_EQ(dlg.LbScaleY->text(), QStringLiteral("0.1"));
}

TEST_F(RotateFixture, YAndZStretchAreOffOnAnIsotropicAxis)
{
    d.Axis()->SetIsotropic(true);
    // A new dialog is built after each change of the axis, so its controls are checked as they
    // were set up for that state.
    TfmRotate3D iso(&d, nullptr);
    EXPECT_TRUE(iso.UdScaleX.Up->isEnabled());
    EXPECT_FALSE(iso.UdScaleY.Up->isEnabled());
    EXPECT_FALSE(iso.UdScaleZ.Down->isEnabled());
    d.Axis()->SetIsotropic(false);
    TfmRotate3D plain(&d, nullptr);
    EXPECT_TRUE(plain.UdScaleY.Up->isEnabled());
}

TEST_F(RotateFixture, MarkRestoreAndReset)
{
    TfmRotate3D dlg(&d, nullptr);
    dlg.show();
    EXPECT_FALSE(dlg.MiRestore->isEnabled());
    // Rotation, stretch, perspective and axis all differ from their reset state, so each one shows
    // whether it was marked and restored.
    d.MainCube()->Turn(30);
    d.SetStretch(2, 3);
    d.SetPerspective(false);
    d.SetShowAxis(false);
    dlg.MiMark->trigger();
    Settle();
    EXPECT_TRUE(dlg.MiRestore->isEnabled());
    const TMat4 marked = d.MainCube()->Rotation();

    dlg.MiReset->trigger();
    EXPECT_TRUE(d.Perspective());
    EXPECT_TRUE(d.ShowAxis());
    // The check boxes have to follow a change made through the menu.
    EXPECT_TRUE(dlg.CbPerspective->isChecked());
    EXPECT_EQ(d.MainCube()->Scale(), (TVec3{1, 1, 1}));

    // Reset has not discarded the mark, so it can still be restored.
    dlg.MiRestore->trigger();
    // Exact equality holds because the marked matrix is put back, not built again from angles.
    EXPECT_EQ(d.MainCube()->Rotation(), marked);
    EXPECT_EQ(d.MainCube()->Scale(), (TVec3{1, 1, 3}));
    EXPECT_FALSE(d.Perspective());
    EXPECT_FALSE(d.ShowAxis());
    EXPECT_FALSE(dlg.CbPerspective->isChecked());
    EXPECT_FALSE(dlg.CbAxis->isChecked());
    // the mark outlives the dialog
    TfmRotate3D second(&d, nullptr);
    EXPECT_TRUE(second.MiRestore->isEnabled());
}

TEST_F(RotateFixture, ChangesNotifyOnlyWhileShowing)
{
    TfmRotate3D dlg(&d, [this](TDiagramWithHint*) { ++changes; });
    // Clicked before the dialog is shown: the callback must stay silent, even after pending events
    // have run.
    dlg.ScreenButtons[0]->click();
    Settle();
    EXPECT_EQ(changes, 0);
    dlg.show();
    // Negating the current state makes sure the box really toggles, since Qt emits no toggled
    // signal for an unchanged state.
    dlg.CbAxis->setChecked(!dlg.CbAxis->isChecked());
    Settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(d.ShowAxis(), dlg.CbAxis->isChecked());
}

TEST_F(RotateFixture, Picture)
{
    TfmRotate3D dlg(&d, nullptr);
    // Takes the size from the layout before the dialog is shown and drawn.
    dlg.adjustSize();
    dlg.show();
    Settle();
    const QImage img = dlg.grab().toImage();
    ASSERT_TRUE(img.save(OutPath(QStringLiteral("fmrot3d.png"))));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(dlg.ScreenButtons[size_t(i)]->icon().isNull());
    // every control inside the dialog
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        // Hidden widgets take no part in the picture, and child windows such as menus lie outside
        // the dialog by nature.
        if (w->isVisible() && !w->isWindow()) {
            // mapTo turns the widget's corner into dialog coordinates, however deeply it is
            // nested.
            EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size())))
                << w->objectName().toStdString();
        }
    }
}
