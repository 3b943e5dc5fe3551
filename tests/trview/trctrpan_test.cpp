// The navigation panel and the fixed-scale bar over a waveform diagram of a
// synthetic set: arrangement, enabling, the mode box, set steps, the scroll
// bar, the logarithmic fixed-scale bar, and pictures of both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>

#include "base/ui/btntmspd.h"
#include "diagram/picture_checks.h"
#include "diagram/scaler.h"
#include "trview/trctrpan.h"
#include "panel_wave.h"

namespace {

// The panel keeps using the diagram handed to SetTRDiagram, so the diagram is declared first:
// members are destroyed in reverse order, and the panel goes before it. The OnChange handler
// captures this, so a Rig must stay where it was built and not be copied or moved.
struct Rig {
    TPanelWave diagram;
    TTRDiaControlPanel panel;
    int changes = 0;
    Rig(int32_t Samples = 1000)
    {
        // The samples are in place before the panel is attached, so the panel starts from a
        // diagram with data. A count of 0 gives the case without data.
        diagram.SetSet(Samples);
        panel.resize(600, panel.sizeHint().height());
        panel.OnChange = [this] { ++changes; };
        panel.SetTRDiagram(&diagram);
    }
};

}  // namespace

TEST(TRDiaControlPanel, ArrangementOfAFullAndOfAClientPanel)
{
    TTRDiaControlPanel full;
    full.show();  // a hidden widget gets its resize events only when shown
    // The requested height of 30 does not last: the panel is expected to set its own height, the
    // combo box height h plus 2 pixels above and below. Later positions are built from h because
    // it depends on the style and font.
    full.resize(600, 30);
    const int h = full.ComboMode()->sizeHint().height();
    EXPECT_EQ(full.height(), h + 4);
    EXPECT_EQ(full.BtnPrevSet()->geometry(), QRect(2, 2, h, h));
    EXPECT_EQ(full.BtnNextSet()->geometry(), QRect(h + 2, 2, h, h));
    // Groups are 4 pixels apart: the two set buttons end at 2h + 2, so zooming starts at 2h + 6.
    // With h = 24 the four buttons begin at 2, 26, 54 and 78.
    EXPECT_EQ(full.BtnZoomIn()->geometry(), QRect(2 * h + 6, 2, h, h));
    EXPECT_EQ(full.BtnZoomOut()->geometry(), QRect(3 * h + 6, 2, h, h));
    EXPECT_TRUE(full.BtnPlayWave()->isHidden());
    EXPECT_EQ(full.ComboMode()->geometry(), QRect(4 * h + 10, 2, 184, h));
    // The combo box ends at 4h + 10 + 184, and the scroll bar starts 4 pixels after that. It takes
    // the remaining width less 3 pixels and is centred at a height of 20; with h = 24 its top is
    // (28 - 20) / 2 = 4.
    const int b = 4 * h + 6 + 184 + 8;
    EXPECT_EQ(full.ScrollHorz()->geometry(), QRect(b, (h + 4 - 20) / 2, 600 - b - 3, 20));
    full.resize(800, full.height());
    EXPECT_EQ(full.ScrollHorz()->geometry().width(), 800 - b - 3);

    full.SetCanPlayWave(true);
    EXPECT_FALSE(full.BtnPlayWave()->isHidden());
    // The play button takes the place after the zoom buttons, and what follows moves right by its
    // width h, so the combo box goes from 4h + 10 to 5h + 10.
    EXPECT_EQ(full.BtnPlayWave()->geometry(), QRect(4 * h + 6, 2, h, h));
    EXPECT_EQ(full.ComboMode()->x(), 5 * h + 10);

    TTRDiaControlPanel client;
    client.show();
    client.resize(600, 30);
    client.SetCanChangeSet(false);
    EXPECT_TRUE(client.BtnPrevSet()->isHidden());
    EXPECT_TRUE(client.BtnNextSet()->isHidden());
    // Hidden buttons leave no gap: the zoom buttons move to the left margin.
    EXPECT_EQ(client.BtnZoomIn()->geometry(), QRect(2, 2, h, h));
    EXPECT_EQ(client.BtnZoomOut()->geometry(), QRect(h + 2, 2, h, h));
    client.SetCanChangeMode(false);
    EXPECT_TRUE(client.ComboMode()->isHidden());
    // With the combo box gone too, the scroll bar follows the zoom buttons, which end at 2h + 2,
    // after the usual gap of 4.
    EXPECT_EQ(client.ScrollHorz()->x(), 2 * h + 2 + 4);
}

TEST(TRDiaControlPanel, UpdateItemsFollowsTheDiagram)
{
    struct Case {
        const char* what;
        int32_t samples, offset, range, sets, setNo;
        bool combo, prev, next, zoomIn, zoomOut, scroll;
    };
    // The last six columns are the expected states in the order of the fields above. A range equal
    // to the sample count leaves nothing to zoom out to or scroll, and a range of 16 cannot be
    // narrowed further. Set 2 of 3 has neighbours on both sides, set 3 of 3 only a previous one.
    const Case cases[] = {
        {"no data", 0, 0, 0, 1, 1, false, false, false, false, false, false},
        {"whole set", 1000, 0, 1000, 1, 1, true, false, false, true, false, false},
        {"minimum range", 1000, 100, 16, 1, 1, true, false, false, false, true, true},
        {"zoomed, middle set", 1000, 100, 200, 3, 2, true, true, true, true, true, true},
        {"last set", 1000, 0, 1000, 3, 3, true, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        Rig r(c.samples);
        r.diagram.Sets = c.sets;
        r.diagram.SetNo = c.setNo;
        r.diagram.SetView(c.offset, c.range);
        // Sets and SetNo are plain assignments that the panel does not hear of, so it is told to
        // look again.
        r.panel.UpdateItems();
        EXPECT_EQ(r.panel.ComboMode()->isEnabled(), c.combo) << c.what;
        EXPECT_EQ(r.panel.BtnPrevSet()->isEnabled(), c.prev) << c.what;
        EXPECT_EQ(r.panel.BtnNextSet()->isEnabled(), c.next) << c.what;
        EXPECT_EQ(r.panel.BtnZoomIn()->isEnabled(), c.zoomIn) << c.what;
        EXPECT_EQ(r.panel.BtnZoomOut()->isEnabled(), c.zoomOut) << c.what;
        // The rig's panel is never shown, so isVisible would be false for its children whatever
        // their state; isHidden tells whether the scroll bar itself was hidden.
        EXPECT_EQ(!r.panel.ScrollHorz()->isHidden(), c.scroll) << c.what;
        EXPECT_FALSE(r.panel.BtnPlayWave()->isEnabled()) << c.what;  // hidden play button
    }
    // A forced-invalid diagram disables everything.
    Rig r;
    // This view alone would enable zooming out and show the scroll bar, so the false results below
    // come from the forced-invalid flag.
    r.diagram.SetView(100, 200);
    r.diagram.SetForceInvalid(true);
    r.panel.UpdateItems();
    EXPECT_FALSE(r.panel.ComboMode()->isEnabled());
    EXPECT_FALSE(r.panel.BtnZoomOut()->isEnabled());
    EXPECT_TRUE(r.panel.ScrollHorz()->isHidden());
    // A client panel offers no set steps even when the diagram has them.
    Rig client;
    client.diagram.Sets = 3;
    client.panel.SetCanChangeSet(false);
    EXPECT_FALSE(client.panel.IsNextSet());
    // A handler's answer takes precedence over the panel's own rule, even with set changes
    // switched off.
    client.panel.OnIsNextSet = [](TCustomWaveDiagram*) { return true; };
    EXPECT_TRUE(client.panel.IsNextSet());
}

TEST(TRDiaControlPanel, DBModeTurnsAutoScaleOnAndForgetsTheZoomHistory)
{
    Rig r(4096);
    // Auto scale is switched off first, so that finding it on later proves that the mode change
    // did it.
    r.diagram.SetAutoScale(false);
    r.diagram.resize(400, 300);
    // The diagram is not shown here, so its plot rectangle is calculated by hand before a
    // rectangle in pixels is used for zooming.
    r.diagram.CalcPlotRect();
    r.diagram.ZoomToDispRect(QRect(150, 100, 100, 100), true);
    ASSERT_TRUE(r.diagram.HasZoomHistory());
    // Setting the index from code does not make a QComboBox emit activated, which stands for a
    // user's choice. The test therefore emits it itself to reach the panel's handler.
    r.panel.ComboMode()->setCurrentIndex(2);
    emit r.panel.ComboMode()->activated(2);
    EXPECT_EQ(r.diagram.DisplayMode(), tmFFTdB);
    EXPECT_EQ(r.panel.DisplayMode(), tmFFTdB);
    EXPECT_TRUE(r.diagram.AutoScale());
    EXPECT_FALSE(r.diagram.HasZoomHistory());
    EXPECT_EQ(r.changes, 1);
    // The other direction: a mode set from code must also show in the combo box.
    r.panel.SetDisplayMode(tmFFTLin);
    EXPECT_EQ(r.panel.ComboMode()->currentText(), "Lin. Freq. Spect.");
}

TEST(TRDiaControlPanel, ZoomSetStepsAndTheScrollBar)
{
    Rig r(1000);
    r.diagram.Sets = 3;
    int setChanges = 0;
    r.panel.OnSetChange = [&] { ++setChanges; };
    r.panel.BtnZoomIn()->click();
    // Zooming in halves the range about its centre: 1000 becomes 500, starting at (1000 - 500) / 2
    // = 250.
    EXPECT_EQ(r.diagram.ViewRange(), 500);
    EXPECT_EQ(r.diagram.ViewOffset(), 250);
    EXPECT_EQ(r.changes, 1);
    // The scroll bar: first views 0 .. 500, the page being the view.
    EXPECT_FALSE(r.panel.ScrollHorz()->isHidden());
    EXPECT_EQ(r.panel.ScrollHorz()->maximum(), 500);
    EXPECT_EQ(r.panel.ScrollHorz()->pageStep(), 500);
    EXPECT_EQ(r.panel.ScrollHorz()->value(), 250);
    // Moving the bar moves the view and counts as one change, so the count goes from 1 to 2.
    r.panel.ScrollHorz()->setValue(400);
    EXPECT_EQ(r.diagram.ViewOffset(), 400);
    EXPECT_EQ(r.changes, 2);
    r.panel.BtnZoomOut()->click();
    // Twice 500 is the whole set again, so the bar has nothing left to scroll and is hidden.
    EXPECT_EQ(r.diagram.ViewRange(), 1000);
    EXPECT_TRUE(r.panel.ScrollHorz()->isHidden());

    r.panel.BtnNextSet()->click();
    EXPECT_EQ(r.diagram.SetNo, 2);
    EXPECT_EQ(setChanges, 1);
    r.panel.BtnNextSet()->click();
    r.panel.BtnNextSet()->click();  // disabled on the last set: no click
    EXPECT_EQ(r.diagram.SetNo, 3);
    // A direct call gets round the disabled button, so the method needs its own check for the last
    // set.
    r.panel.BtnNextSetClick();      // and no step past it
    EXPECT_EQ(r.diagram.SetNo, 3);
    // Four attempts, but only the two real steps were reported.
    EXPECT_EQ(setChanges, 2);
    int own = 0;
    // An OnPrevSet handler replaces the panel's own step: it is called once and the set number
    // stays 3.
    r.panel.OnPrevSet = [&] { ++own; };
    r.panel.BtnPrevSet()->click();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(r.diagram.SetNo, 3);
    EXPECT_TRUE(r.panel.BtnNextSet()->TimeBtnState().testFlag(tbAllowTimer));
    EXPECT_FALSE(r.panel.BtnZoomIn()->TimeBtnState().testFlag(tbAllowTimer));
}

TEST(TRDiaFixScalePanel, AutoScaleGrowsTheRangeAndTheBarShowsTheMaximum)
{
    TPanelWave d;
    d.SetSet(1000);
    TTRDiaFixScalePanel bar;
    bar.SetTRDiagram(&d);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 249);
    // The lower end comes from a float, and 0.02f widened to double is not the double 0.02, so the
    // expected value is widened in the same way.
    EXPECT_DOUBLE_EQ(bar.VertScaler().UserLo(), double(0.02f));
    EXPECT_DOUBLE_EQ(bar.VertScaler().UserHi(), 110.0);
    d.SetAutoScale(true);
    // The upper end goes from 110 to 160, twice this maximum, while the lower end stays.
    d.SetFixMax(80);
    bar.UpdateScroller();
    EXPECT_DOUBLE_EQ(bar.VertScaler().UserLo(), double(0.02f));
    EXPECT_DOUBLE_EQ(bar.VertScaler().UserHi(), 160.0);
    // 249 x (1 - log(80 / 0.02) / log(160 / 0.02)) = 19.2
    EXPECT_EQ(bar.value(), 19);
    EXPECT_EQ(d.FixMax(), 80.0f);  // following the diagram sets nothing back

    // With a fixed scale, moving the bar sets the maximum: the top is 160.
    d.SetAutoScale(false);
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    // Position 0 is the top of the bar and 249 the bottom, so the value falls as the position
    // rises: the fraction 1 - 0 / 249 = 1 gives 160, and 1 - 249 / 249 = 0 gives 0.02. The
    // comparisons allow a tolerance because the value passes through logarithms.
    bar.setValue(0);
    EXPECT_NEAR(d.FixMax(), 160.0f, 1e-3);
    bar.setValue(249);
    EXPECT_NEAR(d.FixMax(), 0.02f, 1e-6);
    EXPECT_EQ(changes, 2);
}

TEST(TRDiaControlPanel, PictureOfPanelAndScaleBar)
{
    // The panel over a zoomed diagram with its scale bar at the right, as a
    // container shows them.
    QWidget frame;
    frame.resize(640, 260);
    TPanelWave d;
    // The children are local objects with a parent, so they must be declared after the frame. They
    // are then destroyed first and leave its child list; otherwise the frame would try to delete
    // objects on the stack.
    d.setParent(&frame);
    TTRDiaControlPanel panel(&frame);
    panel.SetCanPlayWave(true);
    // The panel gets its geometry first because the bar and the diagram are placed by its height.
    panel.setGeometry(0, 0, 640, panel.sizeHint().height());
    TTRDiaFixScalePanel bar(&frame);
    bar.setGeometry(640 - 18, panel.height(), 18, 260 - panel.height());
    d.setGeometry(0, panel.height(), 640 - 18, 260 - panel.height());
    d.SetSet(2000, 10000000);
    d.SetView(300, 600);
    d.RememberView();
    d.Sets = 5;
    d.SetNo = 2;
    panel.SetTRDiagram(&d);
    bar.SetTRDiagram(&d);
    d.SetAutoScale(true);
    d.SetFixMax(1.0f);
    bar.UpdateScroller();
    frame.show();
    QApplication::processEvents();
    QImage img(frame.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before anything is rendered into it.
    img.fill(Qt::white);
    frame.render(&img);
    EXPECT_TRUE(img.save(OutPath("trview_panel.png")));
    // The casts give the list one element type. Each geometry is relative to the panel, so it can
    // be compared with the panel's own rectangle to find a control that is cut off.
    for (QWidget* w : {static_cast<QWidget*>(panel.BtnPrevSet()), static_cast<QWidget*>(panel.BtnPlayWave()),
                       static_cast<QWidget*>(panel.ComboMode()), static_cast<QWidget*>(panel.ScrollHorz())})
        EXPECT_TRUE(panel.rect().contains(w->geometry())) << w->metaObject()->className();

    // The disabled state: no data.
    TPanelWave empty;
    TTRDiaControlPanel idle;
    idle.SetCanPlayWave(true);
    idle.resize(640, idle.sizeHint().height());
    idle.SetTRDiagram(&empty);
    QImage img2(idle.size(), QImage::Format_ARGB32);
    img2.fill(Qt::white);
    idle.render(&img2);
    EXPECT_TRUE(img2.save(OutPath("trview_panel_idle.png")));
}
