/*
 * Paints graphs and point clouds over the frame and axes of a 2-D diagram and finds the point
 * under a click. A full paint goes through DoPaint: base class, hook, graphs, clouds, hook, with
 * each graph or cloud step run by Trapped so that a failure does not stop the next one.
 * RefreshTarget takes the same order but draws into the cached image and asks the clouds for new
 * records only. FFailed and FReported carry failures from one step and one paint to the next.
 */
#include "diagram/diacom2d.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "base/exceptions.h"
#include "base/ui/prompt.h"

namespace {

// Sets the wait cursor for its lifetime (when asked to), whatever way the
// paint ends.
class TWaitCursor {
public:
    explicit TWaitCursor(bool AOn) : FOn(AOn)
    {
        if (FOn)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor()
    {
        if (FOn)
            QGuiApplication::restoreOverrideCursor();
    }
    // Override cursors form a stack and each set needs exactly one restore; a copy would restore a
    // second time.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FOn;
};

}  // namespace

TCombiDiagram2D::TCombiDiagram2D(QWidget* AOwner)
    : TDiagram2D(AOwner),
      FMultiGraphL(std::make_unique<TMultiGraph>()),
      FMultiGraphR(std::make_unique<TMultiGraph>()),
      FMultiCorrL(std::make_unique<TMultiCorr>(cor2D)),
      FMultiCorrR(std::make_unique<TMultiCorr>(cor2D))
{
}

TCombiDiagram2D::~TCombiDiagram2D() = default;

QString TCombiDiagram2D::PaintErrorText(const QString& AFailure)
{
    return QStringLiteral("An unexpected error occurred while painting (") + AFailure + QStringLiteral(").") +
           QStringLiteral("\rMaybe system resources extremely low. ") +
           QStringLiteral("Please close all other programs and/or decrease complexity of your setup!");
}

void TCombiDiagram2D::Assign(TCombiDiagram2D* Source)
{
    if (!Source)
        return;
    // Both axis systems and cloud sets are copied before RealizeWorld runs on either axis system.
    // A null source changes nothing.
    Axis().Assign(&Source->Axis(), false);
    Axis2().Assign(&Source->Axis2(), false);
    FMultiCorrL->Assign(*Source->FMultiCorrL);
    FMultiCorrR->Assign(*Source->FMultiCorrR);
    Axis().RealizeWorld();
    Axis2().RealizeWorld();
    ModifyAndInvalidate();
}

bool TCombiDiagram2D::ZoomToUserRect(const QRectF& R)
{
    const bool zoomed = TDiagram2D::ZoomToUserRect(R);
    if (zoomed) {
        // The last paint narrowed the planes' draw ranges to its view.
        FMultiGraphL->FindUsedBins();
        FMultiGraphR->FindUsedBins();
    }
    return zoomed;
}

void TCombiDiagram2D::PaintBeforeLayers()
{
    if (OnBeforeLayers)
        OnBeforeLayers(this);
}

void TCombiDiagram2D::PaintAfterLayers()
{
    if (OnAfterLayers)
        OnAfterLayers(this);
}

void TCombiDiagram2D::PaintGraphLayer(TMultiGraph& AGraph, TAxis2D& AAxis)
{
    AGraph.Paint2D(AAxis);
}

void TCombiDiagram2D::PaintCloudLayer(TMultiCorr& AClouds, const TCorrPaintInfo& AInfo)
{
    AClouds.Paint2D(AInfo);
}

template <class F>
void TCombiDiagram2D::Trapped(const char* AFailure, F Step)
{
    // A caught failure falls through to the reporting below; success returns at once. Anything
    // that is neither an Exception nor a std::exception passes on to the caller.
    try {
        Step();
        return;
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    // Set even when the text was reported before, so that DoPaint keeps FReported and a layer
    // failing at every repaint shows one box, not one per paint.
    FFailed = true;
    const QString text = PaintErrorText(QString::fromLatin1(AFailure));
    if (FReported.contains(text))
        return;
    // The timer is bound to this diagram, so a message still waiting when the diagram is destroyed
    // is dropped.
    FReported.insert(text);
    // A modal box inside a paint would run a nested event loop with the
    // painter still active: the message is shown once the paint is over.
    QTimer::singleShot(0, this, [text] { MessageDlg(text, TMsgDlgType::mtError, mbOK); });
}

// AUpdate changes only the failure text; the graphs are drawn the same way in both cases. The
// right graph comes second and lies over the left one.
void TCombiDiagram2D::PaintGraphs(bool AUpdate)
{
    if (FMultiGraphL->DataValid())
        Trapped(AUpdate ? "diacom2d: FMultiGraphL.PaintUpdate" : "diacom2d: FMultiGraphL.Paint",
                [this] { PaintGraphLayer(*FMultiGraphL, Axis()); });
    if (FMultiGraphR->DataValid())
        Trapped(AUpdate ? "diacom2d: FMultiGraphR.PaintUpdate" : "diacom2d: FMultiGraphR.Paint",
                [this] { PaintGraphLayer(*FMultiGraphR, Axis2()); });
}

void TCombiDiagram2D::DoPaint()
{
    const int32_t nL = FMultiCorrL->GetPointsToDraw(true);
    const int32_t nR = FMultiCorrR->GetPointsToDraw(true);
    // Built before the base paint so that the cursor covers the whole job, early return included.
    // The sum is taken in 64 bits because two large 32-bit counts could overflow. 12000 + 8000
    // points leave the cursor alone, 12000 + 8001 change it.
    const TWaitCursor wait(HourglassOnPaint && int64_t(nL) + nR > 20000);
    TDiagram2D::DoPaint();
    if (PaintSkipped())
        return;
    FFailed = false;
    PaintBeforeLayers();
    PaintGraphs(false);
    TCorrPaintInfo info = CloudPaintInfo(true);
    if (nL > 0) {
        info.Axis2D = &Axis();
        Trapped("diacom2d: FMultiCorrL.Paint", [&] { PaintCloudLayer(*FMultiCorrL, info); });
    }
    if (nR > 0) {
        info.Axis2D = &Axis2();
        Trapped("diacom2d: FMultiCorrR.Paint", [&] { PaintCloudLayer(*FMultiCorrR, info); });
    }
    PaintAfterLayers();
    // A paint without a trapped failure forgets the reported texts, so the same failure is
    // announced again if it returns later.
    if (!FFailed)
        FReported.clear();
}

// Axis2D is left to the caller, who sets it before each cloud layer because left and right use
// different axes.
TCorrPaintInfo TCombiDiagram2D::CloudPaintInfo(bool AllPoints)
{
    TCorrPaintInfo info;
    info.TargetInfo = TargetInfo();
    info.colWorkSpace = colWorkSpace();
    info.AllPoints = AllPoints;
    return info;
}

void TCombiDiagram2D::RefreshTarget()
{
    // Returning here leaves Modified set, so a hidden diagram keeps its pending update for a later
    // call.
    if (!Modified() || !isVisible() || !window()->isVisible() || !Axis().Valid())
        return;
    // Nothing is drawn outside a paint event: without a cached image to
    // draw into, the next paint draws everything.
    if (!OffScreen() || OffScreenImage().isNull()) {
        update();
        return;
    }
    TDiagram2D::RefreshTarget();
    TCanvas* c = Canvas();
    // Modified is asked again because the base refresh may have dealt with the change. A canvas
    // that already has a device is in use and must not be begun a second time.
    if (Modified() && c && c->Device() == nullptr) {
        // The cached image is the control's own; it is drawn into here and
        // shown by the next paint event, which copies it unchanged.
        QImage* image = const_cast<QImage*>(&OffScreenImage());
        if (c->Begin(image)) {
            ApplyClipping();
            PaintBeforeLayers();
            PaintGraphs(true);
            TCorrPaintInfo info = CloudPaintInfo(false);
            info.Axis2D = &Axis();
            PaintCloudLayer(*FMultiCorrL, info);
            info.Axis2D = &Axis2();
            PaintCloudLayer(*FMultiCorrR, info);
            PaintAfterLayers();
            // The clip set by ApplyClipping is removed before the canvas is closed.
            c->ClearClip();
            c->End();
            update();
        }
    }
    SetModified(false);
}

bool TCombiDiagram2D::HitTest(const QPoint& Point, TMouseClickInfo& Info)
{
    const QRect area = Axis().Origin();
    // The right and bottom limits are exclusive: with left 50 and width 400, x from 50 to 449
    // counts as inside.
    if (Point.x() < area.left() || Point.x() >= area.left() + area.width() || Point.y() < area.top() ||
        Point.y() >= area.top() + area.height())
        return false;
    // Scales the radius to the target's resolution: 5 stays 5 at 96 pixels per inch and becomes 10
    // at 192.
    Info.CatchRadius = TargetInfo()->PixelsPerInch() * CatchRadius / 96;
    Info.X = Point.x();
    Info.Y = Point.y();
    Info.RightAxes = false;
    // Ctrl skips the layers only when an OnHitTest handler is there to answer instead.
    if (!(OnHitTest && (Info.Shift & ssCtrl))) {
        // Clouds go before graphs and left before right: the first cloud hit ends the search, even
        // if a graph point lies nearer, and does not raise OnGraphHit.
        if (FMultiCorrL->FindClosestPoint2D(Axis(), Info))
            return true;
        Info.RightAxes = true;
        if (FMultiCorrR->FindClosestPoint2D(Axis2(), Info))
            return true;
        Info.RightAxes = false;
        // Both graphs are searched, each with its own copy of the click, so that the distances can
        // be compared.
        TMouseClickInfo right = Info;
        right.RightAxes = true;
        const bool foundL = FMultiGraphL->FindClosestPoint2D(Axis(), Info);
        const bool foundR = FMultiGraphR->FindClosestPoint2D(Axis2(), right);
        // The nearer point wins and a tie goes to the right graph: 3 against 3 takes right, 2
        // against 3 keeps left.
        if (foundR && (!foundL || Info.Distance >= right.Distance))
            Info = right;
        if (foundL || foundR) {
            if (OnGraphHit)
                OnGraphHit(this, Info);
            return true;
        }
    }
    return OnHitTest ? OnHitTest(this, Info) : false;
}
