#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <stdexcept>

#include "base/ui/recording_paint_device.h"
#include "base/ui/scripted_prompt.h"
#include "dsp/mtrxclas.h"
#include "diagram/diacom2d.h"

namespace {

// Logs the layers it paints; the left graph layer can be made to fail.
class TLoggingCombi : public TCombiDiagram2D {
public:
    QStringList Log;
    bool FailLeftGraph = false;
    std::vector<int32_t> CloudPoints;  // points to draw of each cloud layer paint

protected:
    void PaintGraphLayer(TMultiGraph& g, TAxis2D& a) override
    {
        Log << (&g == &MultiGraphL() ? "graphL" : "graphR");
        if (FailLeftGraph && &g == &MultiGraphL())
            throw std::runtime_error("out of handles");
        TCombiDiagram2D::PaintGraphLayer(g, a);
    }
    void PaintCloudLayer(TMultiCorr& c, const TCorrPaintInfo& info) override
    {
        Log << (&c == &MultiCorrL() ? "cloudL" : "cloudR");
        CloudPoints.push_back(c.GetPointsToDraw(info.AllPoints));
        TCombiDiagram2D::PaintCloudLayer(c, info);
    }
};

// A shown 400 x 300 diagram: X 0 .. 10, left Y 0 .. 10, right Y 0 .. 100;
// a line graph of ten bins on each side and one cloud point on each side.
class CombiDiagram : public ::testing::Test {
protected:
    TLoggingCombi d;
    TSingleVector values{int32_t(10)};

    void SetUp() override
    {
        d.resize(400, 300);
        d.Axis().SetUserUnitsX(0, 10, 0);
        d.Axis().SetUserUnitsY(0, 10, 0);
        d.Axis2().SetUserUnitsX(0, 10, 0);
        d.Axis2().SetUserUnitsY(0, 100, 0);
        for (int i = 1; i <= 10; ++i)
            values.SetAt(i, float(i) / 2);
        for (TMultiGraph* g : {&d.MultiGraphL(), &d.MultiGraphR()}) {
            g->Reset(10);
            g->SetBinRangeX(1, 10, 0.5f, 9.5f);
            TPlane* plane = g->AddPlane();
            plane->SetDataSimple(&values, nullptr);
            plane->GraphStyle().SetBarStyle(TBarStyle::bsLine);
            g->FindUsedBins();
        }
        d.MultiCorrL().AddPlane()->StoreDataXY(2, 2);
        d.MultiCorrR().AddPlane()->StoreDataXY(8, 80);
        d.OnBeforeLayers = [this](TBasicControl*) { d.Log << "before"; };
        d.OnAfterLayers = [this](TBasicControl*) { d.Log << "after"; };
        d.show();
    }
    void Paint()
    {
        for (int i = 0; i < 3; ++i) {
            (void)d.grab();
            if (!d.Modified())
                break;
        }
    }
};

}  // namespace

TEST_F(CombiDiagram, PaintsTheLayersBetweenTheHooksInOrder)
{
    d.Log.clear();
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_EQ(d.Log, QStringList({"before", "graphL", "graphR", "cloudL", "cloudR", "after"}));
}

TEST_F(CombiDiagram, LayerPrimitivesFollowTheAxesOnTheRecordingDevice)
{
    TRecordingPaintDevice dev(400, 300);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&dev));
    TTargetInfo target(tdBitmap, &canvas, 96);
    target.SetOutRect(QRect(0, 0, 400, 300));
    d.OnBeforeLayers = [](TBasicControl* s) { s->Canvas()->TextOut(0, 0, "before"); };
    d.OnAfterLayers = [](TBasicControl* s) { s->Canvas()->TextOut(0, 0, "after"); };
    d.Print(&target);
    canvas.End();
    // From the "before" text on: the nine segments of the left graph and of
    // the right one (0, lines), the stamps of the two clouds (8, images), the
    // background of the "after" text (1, a rectangle) and the text.
    QStringList kinds;
    bool on = false;
    for (const TRecordedPrimitive& p : dev.Primitives()) {
        if (p.kind == TRecordedPrimitive::Text && p.text == "before")
            on = true;
        if (!on)
            continue;
        kinds << (p.kind == TRecordedPrimitive::Text ? p.text : QString::number(int(p.kind)));
    }
    EXPECT_EQ(kinds.join(","), "before,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,8,8,1,after");
}

TEST_F(CombiDiagram, AFailingLayerIsReportedOnceAfterThePaintAndTheOthersStillPaint)
{
    TScriptedPrompt prompt;
    d.FailLeftGraph = true;
    d.Log.clear();
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_EQ(d.Log, QStringList({"before", "graphL", "graphR", "cloudL", "cloudR", "after"}));
    // No box from inside the paint.
    EXPECT_TRUE(prompt.Requests.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              "An unexpected error occurred while painting (diacom2d: FMultiGraphL.Paint).\rMaybe system resources "
              "extremely low. Please close all other programs and/or decrease complexity of your setup!");
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbOK));
    // The same failure again: not shown again.
    d.ModifyAndInvalidate();
    (void)d.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.Requests.size(), 1u);
    // A good paint in between: the next failure is shown again.
    d.FailLeftGraph = false;
    d.ModifyAndInvalidate();
    (void)d.grab();
    d.FailLeftGraph = true;
    d.ModifyAndInvalidate();
    (void)d.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.Requests.size(), 2u);
}

TEST_F(CombiDiagram, IncrementalUpdateDrawsOnlyTheNewRecordsIntoTheCachedImage)
{
    d.SetOffScreen(true);
    Paint();
    const int paints = d.PaintCount();
    TSingleCorr* c = d.MultiCorrL().GetPlane(1);
    c->StoreDataXY(5, 5);
    c->StoreDataXY(6, 6);
    d.Log.clear();
    d.CloudPoints.clear();
    d.SetModified(true);
    d.RefreshTarget();
    EXPECT_EQ(d.Log, QStringList({"before", "graphL", "graphR", "cloudL", "cloudR", "after"}));
    EXPECT_EQ(d.CloudPoints, (std::vector<int32_t>{2, 0}));
    EXPECT_FALSE(d.Modified());
    // Painted into the image, not through a paint: no full paint ran.
    EXPECT_EQ(d.PaintCount(), paints);
    const QPoint p = d.UserToDispPoint(5, 5);
    const QImage& img = d.OffScreenImage();
    EXPECT_NE(img.pixel(p * img.devicePixelRatio()), img.pixel((p + QPoint(20, 0)) * img.devicePixelRatio()));
}

TEST_F(CombiDiagram, HourglassAboveTwentyThousandCloudPoints)
{
    d.HourglassOnPaint = true;
    bool waiting = false;
    d.OnAfterLayers = [&](TBasicControl*) {
        waiting = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    TSingleCorr* c = d.MultiCorrR().GetPlane(1);
    for (int i = 1; i < 19999; ++i)
        c->StoreDataXY(float(i % 10), float(i % 100));
    ASSERT_EQ(d.MultiCorrL().GetPointsToDraw(true) + d.MultiCorrR().GetPointsToDraw(true), 20000);
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_FALSE(waiting);
    c->StoreDataXY(1, 1);
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CombiDiagram, HitTestOrderAndRadius)
{
    Paint();
    int events = 0;
    d.OnHitTest = [&](TCombiDiagram2D*, TMouseClickInfo&) {
        ++events;
        return true;
    };
    TMouseClickInfo info;
    const QRect area = d.Axis().Origin();
    EXPECT_FALSE(d.HitTest(QPoint(area.left() + area.width(), area.top() + 5), info));
    EXPECT_FALSE(d.HitTest(QPoint(area.left() - 1, area.top() + 5), info));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(info.CatchRadius, 0);

    // The left cloud point at (2, 2) wins over the graph point (bin 4, 2.0)
    // it nearly covers; the hit radius is 5 pixels at 96 ppi.
    TMouseClickInfo cloud;
    EXPECT_TRUE(d.HitTest(d.UserToDispPoint(2, 2), cloud));
    EXPECT_FALSE(cloud.IsGraph);
    EXPECT_FALSE(cloud.RightAxes);
    EXPECT_EQ(cloud.CatchRadius, 5);
    EXPECT_EQ(events, 0);

    // Both graphs have a point at the same pixel: the right one is reported.
    TMouseClickInfo graph;
    int graphHits = 0;
    d.OnGraphHit = [&](TCombiDiagram2D*, TMouseClickInfo&) { ++graphHits; };
    d.Axis2().SetUserUnitsY(0, 10, 0);
    d.ModifyAndInvalidate();
    Paint();
    EXPECT_TRUE(d.HitTest(d.UserToDispPoint(5.5f, 3), graph));
    EXPECT_TRUE(graph.RightAxes);
    EXPECT_EQ(graphHits, 1);

    // Ctrl with an own hit test: only the event.
    TMouseClickInfo ctrl;
    ctrl.Shift = ssCtrl;
    EXPECT_TRUE(d.HitTest(d.UserToDispPoint(2, 2), ctrl));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(graphHits, 1);

    // 192 ppi: ten pixels.
    TRecordingPaintDevice dev(400, 300, 192);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&dev));
    TTargetInfo target(tdBitmap, &canvas, 192);
    target.SetOutRect(QRect(0, 0, 400, 300));
    d.BeginPrint(&target);
    TMouseClickInfo hi;
    d.HitTest(d.UserToDispPoint(2, 2), hi);
    d.EndPrint();
    canvas.End();
    EXPECT_EQ(hi.CatchRadius, 10);
}
