/*
 * Draws a diagram with one or two axis systems over one plot rectangle and lets the mouse zoom and
 * pan it. Painting takes the base's layout, gives it to the axes as origin, then draws background,
 * colour bands, axes and frame. A drag runs from MouseDown through MouseMove to MouseUp or
 * CancelDrag; band, pan and wheel all go through ZoomToDispRect, which turns pixels into user
 * units for ZoomToUserRect. They share one zoom history with UndoZoom. A separate draggable bar
 * keeps its reference position within a given range and reports its moves.
 */
#include "diagram/diagram2d.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "base/mathutil.h"
#include "base/ui/resimages.h"

namespace {
constexpr TColor clNavyC = RGBColor(0, 0, 128);
// The largest rectangle the resolution limit may widen a zoom to.
constexpr int64_t MaxWidenedPixels = int64_t(1) << 28;

// Equal within the tolerance single-precision comparisons use.
bool SameSingle(float a, float b)
{
    // The tolerance is a ten-thousandth of the smaller value but at least 0.0001, so a factor of
    // 1.00005 counts as 1 and 1.1 does not.
    const float eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-4f, 1e-4f);
    return std::fabs(a - b) <= eps;
}

// The normalised user rectangle of the display corners (l, t) and (r, b).
QRectF UserRectOf(const TAxis2D& axis, int64_t l, int64_t t, int64_t r, int64_t b, bool clamp)
{
    // Corners widened in 64 bits may exceed the 32 bits of a QPoint; a plain cast could wrap them
    // round to the opposite side.
    auto clampInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); };
    const QPointF a = axis.DispToUser(QPoint(clampInt(l), clampInt(t)), clamp);
    const QPointF c = axis.DispToUser(QPoint(clampInt(r), clampInt(b)), clamp);
    // Display y grows downwards while user values may grow upwards, so the corners are sorted
    // before they make a rectangle.
    return QRectF(QPointF(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                  QPointF(std::max(a.x(), c.x()), std::max(a.y(), c.y())));
}

// How much of the position's magnitude a range of width w from lo to hi
// shows, in units of 1/32768.
double ResolutionRatio(double lo, double hi)
{
    // A range from 65536 to 65537 gives 0.5, too narrow for the limit of 1 in ZoomToDispRect; 1000
    // to 1001 gives about 32.8. A range starting at 0 has no position to divide by, so its upper
    // end is used instead.
    const double w = hi - lo;
    return lo != 0 ? std::fabs(w * 32768.0 / lo) : std::fabs(hi * 32768.0);
}
}  // namespace

// ================================================================ TDiagram2D

TDiagram2D::TDiagram2D(QWidget* AOwner) : TDiagramWithHint(AOwner)
{
    FValueToColor.RegisterInstance(typeid(TDiagram2D));
    FAxis = std::make_unique<TAxis2D>(this);
    FAxis2 = std::make_unique<TAxis2D>(this);
    // The second system stays out of drawing and zooming until it is made visible.
    FAxis2->SetVisible(false);
    // The cached image always: the rubber band is an overlay over it.
    SetOffScreen(true);
    SetDoubleMap(true);
    // Needs FAxis, so it must come after the axes are created.
    Ctl3DChanged();
}

TDiagram2D::~TDiagram2D()
{
    // Qt's override cursor belongs to the application. If the diagram is destroyed during a drag,
    // the cursor would otherwise stay changed for all windows.
    RestoreScreenCursor();
    ClearZoomHistory();
}

void TDiagram2D::Ctl3DChanged()
{
    // The sunken frame stands for the axis lines.
    TAxisOptions o = FAxis->AxOptionsXLo();
    o -= axoAxis;
    FAxis->SetAxOptionsXLo(o);
    o = FAxis->AxOptionsXHi();
    o -= axoAxis;
    FAxis->SetAxOptionsXHi(o);
    o = FAxis->AxOptionsYLo();
    o -= axoAxis;
    FAxis->SetAxOptionsYLo(o);
    o = FAxis->AxOptionsYHi();
    o -= axoAxis;
    FAxis->SetAxOptionsYHi(o);
    FrameWidth300 = 3;
    TDiagramWithHint::Ctl3DChanged();
}

void TDiagram2D::SetFocusPen()
{
    TDiagramWithHint::SetFocusPen();
    ApplyClipping();
}

void TDiagram2D::RefreshTarget()
{
    TDiagramWithHint::RefreshTarget();
    ApplyClipping();
}

void TDiagram2D::EndPrint()
{
    // The base computes FPlotRect again first; the loop below hands that rectangle to the axes.
    TDiagramWithHint::EndPrint();
    // The screen's frame and ticks too: a print at a low resolution has a
    // thinner frame, which would shift the data area.
    for (TAxis2D* a : {FAxis.get(), FAxis2.get()}) {
        a->SetAxisFrame(2);
        a->SetTickLength(TickLength());
        a->SetOrigin(FPlotRect);
        // RealizeWorld comes after the frame, tick length and origin are set, the same order as in
        // DoPaint.
        a->RealizeWorld();
    }
}

// Does nothing without a target, and leaves the clip alone on a target that uses a viewport.
void TDiagram2D::ApplyClipping()
{
    TTargetInfo* ti = TargetInfo();
    if (ti && !ti->UseViewport())
        FAxis->SetClipping();
}

void TDiagram2D::SetPenColor(TColor Value)
{
    if (TCanvas* c = Canvas())
        c->Pen.Color = Value;
}

void TDiagram2D::SetPenWidth(int32_t Value)
{
    if (TCanvas* c = Canvas())
        c->Pen.Width = Value;
}

// Fills from the highest level index down, each band reaching from the end of the band before to
// its own value. With an area from 10 to 110 and levels 2 and 1 at 40 and 80, level 2 colours 10
// to 40 and level 1 colours 40 to 80; the rest keeps the background. A level whose value lies
// above the running top is skipped, so values should rise with the index.
void TDiagram2D::PaintColorBands()
{
    TScaler* ys = FAxis->YScaler();
    TCanvas* c = Canvas();
    if (!ys || !c)
        return;
    const QRect area = FAxis->Origin();
    const int32_t left = area.left(), right = area.left() + area.width();
    const int32_t bottom = area.top() + area.height();
    int32_t top = area.top();
    const TTargetInfo* ti = TargetInfo();
    const TBrush saved = c->Brush;
    c->Brush.Style = TBrushStyle::bsSolid;
    for (int32_t i = TValueToColor::LevelCount; i >= 1; --i) {
        if (!FValueToColor.Used(i))
            continue;
        const int32_t y = std::min(bottom, ys->UserToDispRound(FValueToColor.Value(i), false));
        if (y < top)
            continue;
        TColor col = ti->BkgndColor() == bcBlack ? FValueToColor.ColOnBlack(i) : FValueToColor.ColOnWhite(i);
        if (ti->IsMonochrome())
            col = ColorToGray(col);
        c->Brush.Color = col;
        c->FillRect(QRect(left, top, right - left, y - top));
        top = y;
    }
    c->Brush = saved;
}

// The base runs first because it computes FPlotRect. The axes then take it as origin, and each
// must be realised on that origin before it is measured or drawn.
void TDiagram2D::DoPaint()
{
    TDiagramWithHint::DoPaint();
    const TTargetDisplay td = TargetDisplay();
    // The screen has a fixed frame of 2 pixels; an output takes the width its resolution gives,
    // but no more than 2.
    const int32_t f = td == tdScreen ? 2 : std::min(PenWidth300(FrameWidth300), 2);
    for (TAxis2D* a : {FAxis.get(), FAxis2.get()}) {
        a->SetAxisFrame(f);
        a->SetTickLength(TickLength());
        a->SetOrigin(FPlotRect);
    }
    // The axes have their frame, ticks and origin by now even when the paint is skipped; only the
    // drawing is left out.
    if (PaintSkipped())
        return;
    // An output takes the room its own labels need at once: the labels laid
    // out on the plot its margins leave, the margins widened for them and
    // the plot laid out again, all on this output's target.
    if (td != tdScreen) {
        FAxis->RealizeWorld();
        FAxis->MeasureLabels();
        FAxis2->RealizeWorld();
        if (FAxis2->Visible())
            FAxis2->MeasureLabels();
        if (GrowMarginsForLabels()) {
            // The wider margins count only once the plot rectangle is computed again. Both axes
            // are realised on the new origin further down, before they are drawn.
            CalcPlotRect();
            for (TAxis2D* a : {FAxis.get(), FAxis2.get()})
                a->SetOrigin(FPlotRect);
        }
    }
    FAxis->RealizeWorld();
    TCanvas* c = Canvas();
    if (PaintBkgnd() && c) {
        // The workspace fill is limited to screen and bitmap; the colour bands below are painted
        // on other targets too.
        if (td == tdScreen || td == tdBitmap) {
            const TBrush saved = c->Brush;
            c->Brush.Style = TBrushStyle::bsSolid;
            c->Brush.Color = colWorkSpace();
            c->FillRect(FPlotRect);
            c->Brush = saved;
        }
        PaintColorBands();
    }
    // The axes follow the background and the bands, which would otherwise paint over their grid
    // lines.
    FAxis->DrawAxis();
    FAxis2->RealizeWorld();
    if (FAxis2->Visible())
        FAxis2->DrawAxis();
    if (c) {
        c->Pen = TPen{};
        c->Pen.Color = colAxis();
        c->Brush.Style = TBrushStyle::bsClear;
        if (td == tdScreen) {
            TargetInfo()->PaintDiagFrame(FPlotRect);
        } else {
            QRect r = FPlotRect;
            // The frame is made of nested outlines: for f = 2 one on the plot's edge and one a
            // pixel further in.
            for (int32_t i = 0; i < f; ++i) {
                c->Rectangle(r);
                r.adjust(1, 1, -1, -1);
            }
        }
    }
    // Room for wide labels at the next paint of the screen; not from a plot
    // with no room at all (a print's layout pass into a sliver), whose
    // labels overhang without end and would leave the next paints no plot.
    // (An output took its room before it drew.)
    if (td == tdScreen)
        GrowMarginsForLabels();
    // A pan continues from the state just painted.
    if (FDragging && FPanMode)
        FDragStart = FDragCurrent;
    ApplyClipping();
}

bool TDiagram2D::GrowMarginsForLabels()
{
    // The character width divides below, so it must not be zero.
    const int32_t tw = std::max(1, TextWidth());
    if (FPlotRect.width() <= 0 || FPlotRect.height() <= 0)
        return false;
    bool grew = false;
    // A long X label at an end of the axis (plain times) needs room too.
    if (FAxis->Visible())
        grew |= GrowMargins(std::max(FAxis->TextWidthLo() / tw, (FAxis->OverhangLo() + tw - 1) / tw),
                            std::max(FAxis->TextWidthHi() / tw, (FAxis->OverhangHi() + tw - 1) / tw), false);
    // The last argument differs from the call above: the second system gets its room even where a
    // margin is negative, the first leaves such a margin off. Since margins only grow, both calls
    // together leave the larger need of each side.
    if (FAxis2->Visible())
        grew |= GrowMargins(FAxis2->TextWidthLo() / tw, FAxis2->TextWidthHi() / tw, true);
    return grew;
}

// Draws the rubber band over the finished image, so moving the band needs no new drawing of the
// diagram. Pen and brush are put back because later drawing shares the canvas.
void TDiagram2D::DoPaintDoubleMap()
{
    TDiagramWithHint::DoPaintDoubleMap();
    TCanvas* c = Canvas();
    if (!FDragging || !FBandShown || !c || TargetDisplay() != tdScreen)
        return;
    const TPen savedPen = c->Pen;
    const TBrush savedBrush = c->Brush;
    // The clip that ApplyClipping may have set for the axis must not cut the band.
    c->ClearClip();
    c->Pen = TPen{};
    c->Pen.Width = 2;
    // Navy as a not-xor pen would show it over the workspace (navy on
    // white, light yellow on black), drawn as a plain colour.
    const TColor ws = IsSystemColor(colWorkSpace()) ? QColorToColor(c->Resolve(colWorkSpace())) : colWorkSpace();
    // The xor works on real colour bits, which is why a system colour is resolved first.
    c->Pen.Color = ~(clNavyC ^ ws) & 0xFFFFFF;
    c->Brush.Style = TBrushStyle::bsClear;
    if (FPanMode) {
        c->MoveTo(FDragStart.x(), FDragStart.y());
        c->LineTo(FDragCurrent.x(), FDragCurrent.y());
    } else {
        c->Rectangle(FDragStart.x(), FDragStart.y(), FDragCurrent.x(), FDragCurrent.y());
    }
    c->Pen = savedPen;
    c->Brush = savedBrush;
}

// ---------------------------------------------------------------- zooming

void TDiagram2D::PushHistory(const QRectF& R)
{
    // The unzoomed extent stays first, with up to four later views.
    if (FZoomHistory.size() > 4)
        FZoomHistory.resize(1);
    // With five entries the four later views are dropped together, so the list then holds the
    // first extent and R.
    FZoomHistory.push_back(R);
}

bool TDiagram2D::ZoomToUserRect(const QRectF& R)
{
    // The second system is mapped through the display pixels of R, which works only while the
    // first still has its old units. Its step therefore has to come before FAxis takes R.
    if (FAxis2->Visible()) {
        const QPoint a = FAxis->UserToDisp(QPointF(R.left(), R.top()));
        const QPoint b = FAxis->UserToDisp(QPointF(R.right(), R.bottom()));
        FAxis2->SetUserUnits(UserRectOf(*FAxis2, a.x(), a.y(), b.x(), b.y(), false), 0);
    }
    FAxis->SetUserUnits(R, 0);
    HideHint();
    ModifyAndInvalidate();
    if (OnZoom)
        OnZoom(this);
    return true;
}

bool TDiagram2D::ZoomToDispRect(const QRect& R, bool Clamp)
{
    // Records the view before the first zoom, so UndoZoom has something to return to. Further
    // wheel steps find the list filled and add nothing, so a run of them can be undone in one go.
    if (FZoomHistory.empty())
        FZoomHistory.push_back(FAxis->UserRect());
    int64_t l = R.left(), t = R.top(), r = R.left() + R.width(), b = R.top() + R.height();
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    // Widen until no axis shows less than 1/32768 of its position. With
    // Clamp the user rectangle cannot grow beyond the axis limits: once
    // widening no longer grows it, the clamped rectangle is taken.
    QRectF U;
    bool growX = true, growY = true;
    // -1 stands for no earlier size, so the first pass cannot conclude that widening has stopped
    // helping.
    double lastW = -1, lastH = -1;
    for (;;) {
        U = UserRectOf(*FAxis, l, t, r, b, Clamp);
        const double qx = ResolutionRatio(U.left(), U.right());
        const double qy = ResolutionRatio(U.top(), U.bottom());
        // A rectangle with no width or height gives a ratio of 0. It is refused here, before 1 /
        // qx or 1 / qy would turn into a huge or infinite widening.
        if (qx <= 1e-12 || qy <= 1e-12)
            return false;
        if (growX && lastW >= 0 && !(U.width() > lastW))
            growX = false;
        if (growY && lastH >= 0 && !(U.height() > lastH))
            growY = false;
        bool widened = false;
        if (growX && qx < 1 && r - l < MaxWidenedPixels) {
            // Half of the missing width goes to each side. At 100 pixels and a ratio of 0.25, n =
            // 100 * 0.5 * (4 - 1) = 150, which makes 400 pixels, four times the width. Widening
            // also moves the lower end that the ratio is measured against, so the loop tests
            // again.
            const int64_t n = int64_t(std::ceil(double(r - l) * 0.5 * (1.0 / qx - 1.0)));
            if (n > 0) {
                l -= n;
                r += n;
                widened = true;
            }
        }
        if (growY && qy < 1 && b - t < MaxWidenedPixels) {
            const int64_t n = int64_t(std::ceil(double(b - t) * 0.5 * (1.0 / qy - 1.0)));
            if (n > 0) {
                t -= n;
                b += n;
                widened = true;
            }
        }
        if (!widened)
            break;
        // Only an axis still being widened leaves a size for the next pass to compare; the other
        // gets -1 and is not judged.
        lastW = growX && qx < 1 ? U.width() : -1;
        lastH = growY && qy < 1 ? U.height() : -1;
    }
    if (!std::isfinite(U.width()) || !std::isfinite(U.height()))
        return false;
    QRectF U2;
    const bool second = FAxis2->Visible();
    if (second) {
        // Taken from the same widened pixels as U, and before any units change, so both systems
        // show the same part of the plot.
        U2 = UserRectOf(*FAxis2, l, t, r, b, Clamp);
        if (!std::isfinite(U2.width()) || !std::isfinite(U2.height()))
            return false;
    }
    // The secondary system takes U2 itself, not a mapping through the
    // primary one.
    FAxis2->SetVisible(false);
    const bool ok = ZoomToUserRect(U);
    if (ok && second)
        FAxis2->SetUserUnits(U2, 0);
    FAxis2->SetVisible(second);
    return ok;
}

// Scales the plot's edges about the mouse, so the value under it stays in place. With edges 100
// and 300, the mouse at 150 and a factor of 0.9, the new edges are 105 and 285; the mouse is a
// quarter of the way across before and after.
void TDiagram2D::WheelZoom(const QPoint& ScreenPoint, float FactorX, float FactorY)
{
    const QPoint p = mapFromGlobal(ScreenPoint);
    if (!FAxis->IsDispPointInOrigin(p))
        return;
    // Called before the factors are tested, so factors of 1 after the handler mean no zoom.
    if (OnWheelZoom)
        OnWheelZoom(this, FactorX, FactorY);
    if (SameSingle(FactorX, 1) && SameSingle(FactorY, 1))
        return;
    // Factors from OnWheelZoom may be anything: moves stay within a range
    // that converts safely.
    if (!std::isfinite(FactorX) || !std::isfinite(FactorY))
        return;
    // The limit applies before the conversion, as a large double does not fit the 32-bit result.
    auto shift = [](double v) { return RoundEven32(std::clamp(v, -1e8, 1e8)); };
    const QRect area = FAxis->Origin();
    int32_t left = area.left(), top = area.top();
    int32_t right = area.left() + area.width(), bottom = area.top() + area.height();
    if (!SameSingle(FactorX, 1)) {
        left += shift((p.x() - left) * (1.0 - double(FactorX)));
        right = p.x() + shift(double(FactorX) * (right - p.x()));
    }
    if (!SameSingle(FactorY, 1)) {
        top += shift((p.y() - top) * (1.0 - double(FactorY)));
        bottom = p.y() + shift(double(FactorY) * (bottom - p.y()));
    }
    // Without clamping, a factor above 1 can reach past the present axis limits and so zoom out.
    ZoomToDispRect(QRect(left, top, right - left, bottom - top), false);
}

// Each entry is removed as it is shown: with the full extent and view A stored, one undo shows A
// and leaves the full extent. ToFirst drops all but the first entry and then uses that one up, so
// the next zoom records a new first view. It goes to ZoomToUserRect directly because
// ZoomToDispRect would store the view being left.
void TDiagram2D::UndoZoom(bool ToFirst)
{
    if (FZoomHistory.empty())
        return;
    if (ToFirst)
        FZoomHistory.resize(1);
    const QRectF r = FZoomHistory.back();
    FZoomHistory.pop_back();
    ZoomToUserRect(r);
}

// ---------------------------------------------------------------- conversions

void TDiagram2D::UserToDispXY(double XUser, double YUser, int32_t& X, int32_t& Y) const
{
    QPoint p;
    FAxis->UserToDisp(XUser, YUser, p);
    X = p.x();
    Y = p.y();
}

QPoint TDiagram2D::UserToDispPoint(double XUser, double YUser) const
{
    QPoint p;
    FAxis->UserToDisp(XUser, YUser, p);
    return p;
}

QPoint TDiagram2D::UserPointToDisp(const QPointF& PUser) const
{
    return FAxis->UserToDisp(PUser);
}

void TDiagram2D::DispToUserXY(int32_t XDisp, int32_t YDisp, double& XUser, double& YUser) const
{
    FAxis->DispToUser(XDisp, YDisp, XUser, YUser);
}

void TDiagram2D::MoveToUser(double XUser, double YUser)
{
    if (TCanvas* c = Canvas()) {
        const QPoint p = UserToDispPoint(XUser, YUser);
        c->MoveTo(p.x(), p.y());
    }
}

void TDiagram2D::LineToUser(double XUser, double YUser)
{
    if (TCanvas* c = Canvas()) {
        const QPoint p = UserToDispPoint(XUser, YUser);
        c->LineTo(p.x(), p.y());
    }
}

// ---------------------------------------------------------------- mouse

void TDiagram2D::SetScreenCursor(int id)
{
    // Qt keeps override cursors on a stack. Changing the top one instead of pushing another keeps
    // this diagram at one entry, which the single restore removes.
    if (FCursorSet)
        QGuiApplication::changeOverrideCursor(ProgramCursor(id));
    else
        QGuiApplication::setOverrideCursor(ProgramCursor(id));
    FCursorSet = true;
}

void TDiagram2D::RestoreScreenCursor()
{
    if (FCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
}

// Ends the drag without a band zoom and without an entry in the history. Does nothing when no drag
// runs, so the focus and window events can call it freely.
void TDiagram2D::CancelDrag()
{
    if (!FDragging)
        return;
    FBandShown = false;
    FDragging = false;
    FDragWaiting = true;
    RestoreScreenCursor();
    update();
}

void TDiagram2D::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDiagramWithHint::MouseDown(Button, Shift, X, Y);
    // A second press during a drag cancels it and does not start a new one.
    if (FDragging) {
        CancelDrag();
        return;
    }
    if (!MouseZoom || !FPlotRect.contains(QPoint(X, Y)))
        return;
    bool allowed = true;
    CanMouseZoom(allowed);
    // Only the left button starts a drag. With the right button held too nothing starts, and a
    // double click is left to the hint gesture handled by the base.
    if (!allowed || !(Shift & ssLeft) || (Shift & ssRight) || (Shift & ssDouble))
        return;
    FPanMode = (Shift & ssCtrl) != 0;
    FDragStart = FDragCurrent = QPoint(X, Y);
    // The view before the drag is kept here, but MouseUp stores it in the history only if the
    // mouse really moved.
    FDragStartRect = FAxis->UserRect();
    FDragWaiting = true;
    FDragging = true;
    FBandShown = false;
    FDragRestart = false;
}

void TDiagram2D::MouseMove(TShiftState Shift, int X, int Y)
{
    if (!FDragging) {
        TDiagramWithHint::MouseMove(Shift, X, Y);
        return;
    }
    const QPoint p(X, Y);
    if (FDragRestart) {
        // Resized during the drag: it starts again here.
        FDragRestart = false;
        FDragStart = FDragCurrent = p;
        FDragStartRect = FAxis->UserRect();
        FDragWaiting = true;
        FBandShown = false;
        update();
        return;
    }
    if (p == FDragCurrent)
        return;
    if (FDragWaiting) {
        // A band starts once either direction passes 10 pixels: from (50, 50), (60, 60) still
        // waits and (61, 50) starts it. This keeps a shaky click from zooming. A pan starts with
        // the first movement.
        if (!FPanMode && std::abs(X - FDragStart.x()) <= 10 && std::abs(Y - FDragStart.y()) <= 10)
            return;
        SetScreenCursor(FPanMode ? crHandMove : crMagnify);
        FDragWaiting = false;
    }
    FDragCurrent = p;
    if (FPanMode) {
        // Moving the mouse 20 pixels to the right shifts the shown window 20 to the left, so the
        // data follow the mouse. FDragStart advances only when DoPaint has drawn the new view;
        // moves before that paint are measured from the same start.
        ZoomToDispRect(FAxis->Origin().translated(FDragStart - FDragCurrent), false);
        return;
    }
    FBandShown = true;
    update();
}

void TDiagram2D::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FDragging) {
        // A drag still waiting was just a click and changes neither view nor history.
        if (!FDragWaiting) {
            const QRect band(QPoint(std::min(FDragStart.x(), FDragCurrent.x()), std::min(FDragStart.y(), FDragCurrent.y())),
                             QSize(std::abs(FDragCurrent.x() - FDragStart.x()), std::abs(FDragCurrent.y() - FDragStart.y())));
            // A band zoom needs this entry first, because ZoomToDispRect would add one of its own
            // to an empty list. A pan has already changed the view in MouseMove and needs only the
            // entry.
            PushHistory(FDragStartRect);
            if (!FPanMode)
                ZoomToDispRect(band, true);
        }
        RestoreScreenCursor();
        FDragging = false;
        FDragWaiting = true;
        if (FBandShown) {
            FBandShown = false;
            update();
        }
    }
    TDiagramWithHint::MouseUp(Button, Shift, X, Y);
}

void TDiagram2D::KeyDown(int& Key, TShiftState Shift)
{
    if (Key == Qt::Key_Escape && FDragging) {
        CancelDrag();
        // A zero key tells keyPressEvent to accept the event, so Escape does not travel on to the
        // parent.
        Key = 0;
        return;
    }
    TDiagramWithHint::KeyDown(Key, Shift);
}

void TDiagram2D::wheelEvent(QWheelEvent* e)
{
    bool allowed = MouseZoom;
    if (allowed)
        CanMouseZoom(allowed);
    if (!allowed) {
        // Qt offers an ignored wheel event to the parent, which may scroll with it.
        e->ignore();
        return;
    }
    // 120 units make a notch; touch pads send smaller steps, summed here.
    FWheelDelta += e->angleDelta().y();
    const QPoint screen = e->globalPosition().toPoint();
    // A sum of 300 makes two steps and keeps 60 for the next event; negative sums work alike.
    // Turning up narrows the view to 0.9 and turning down widens it to 1.1, so one step each way
    // gives 0.99 of the width, not quite the start.
    while (std::abs(FWheelDelta) >= 120) {
        const bool down = FWheelDelta < 0;
        FWheelDelta += down ? 120 : -120;
        const float f = down ? 1.1f : 0.9f;
        WheelZoom(screen, f, f);
    }
    e->accept();
}

void TDiagram2D::focusOutEvent(QFocusEvent* e)
{
    // Without the focus, Escape would no longer reach the diagram to end the drag.
    CancelDrag();
    TDiagramWithHint::focusOutEvent(e);
}

bool TDiagram2D::event(QEvent* e)
{
    // The window losing activation ends a drag like a cancel of the mode.
    if (e->type() == QEvent::WindowDeactivate)
        CancelDrag();
    return TDiagramWithHint::event(e);
}

void TDiagram2D::resizeEvent(QResizeEvent* e)
{
    // The stored pixel positions no longer fit the resized plot, so the next MouseMove starts the
    // drag afresh.
    if (FDragging)
        FDragRestart = true;
    TDiagramWithHint::resizeEvent(e);
}

// ================================================================ TMoveControl

TMoveControl::TMoveControl(QWidget* AOwner) : QWidget(AOwner)
{
    // Qt then does not clear the background, so paintEvent has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Moves the bar across its short direction only and stretches it over the whole range in the
// other. The range may have a negative width or height: the bounds are ordered first, as
// std::clamp requires.
void TMoveControl::SetReferencePos(const QPoint& p)
{
    const int32_t l = FMoveRange.left(), t = FMoveRange.top();
    const int32_t r = l + FMoveRange.width(), b = t + FMoveRange.height();
    if (FHorizontal) {
        const int32_t y = std::clamp(p.y(), std::min(t, b), std::max(t, b));
        setGeometry(l, y - FFixedSize / 2, r - l, FFixedSize);
        // Set after setGeometry, which may run resizeEvent and replace the reference by the
        // centre. For y = 100 and a size of 4 the bar covers rows 98 to 101 with centre 99, and
        // this line restores 100.
        FRefPos.setY(y);
    } else {
        const int32_t x = std::clamp(p.x(), std::min(l, r), std::max(l, r));
        setGeometry(x - FFixedSize / 2, t, FFixedSize, b - t);
        FRefPos.setX(x);
    }
}

void TMoveControl::SetToTop()
{
    raise();
    setCursor(FHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void TMoveControl::paintEvent(QPaintEvent*)
{
    // A button-coloured bar with dark long edges, so the handle reads as a
    // line on a white plot as well as on a coloured one.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Shadow));
    const QRect r = rect();
    if (FHorizontal) {
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    } else {
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
}

void TMoveControl::mousePressEvent(QMouseEvent* e)
{
    const TShiftState s = ShiftStateOf(e->modifiers(), e->buttons() | e->button());
    FShift = (s & ssShift) != 0;
    if (e->button() == Qt::LeftButton && (s == ssLeft || s == (ssShift | ssLeft))) {
        FMoving = true;
        // Positions are kept in the parent's coordinates, because the bar moves under the mouse
        // and its own coordinates would shift with it.
        FLastPos = mapToParent(e->position().toPoint());
        FMoveRef = FRefPos;
    }
}

void TMoveControl::mouseMoveEvent(QMouseEvent* e)
{
    // FMouseMove blocks a nested call, which moving the bar or running OnChanged could bring
    // about.
    if (!FMoving || FMouseMove)
        return;
    FMouseMove = true;
    const QPoint p = mapToParent(e->position().toPoint());
    if (p != FLastPos) {
        FLastPos = p;
        QPoint ref = FRefPos;
        // As long as only this drag moves the bar, FRefPos equals FMoveRef and the reference goes
        // straight to the mouse position.
        if (FHorizontal)
            ref.setY(p.y() + FRefPos.y() - FMoveRef.y());
        else
            ref.setX(p.x() + FRefPos.x() - FMoveRef.x());
        // Updated before OnChanged, so the handler finds the Shift key as it is for this move.
        FShift = (e->modifiers() & Qt::ShiftModifier) != 0;
        SetReferencePos(ref);
        if (OnChanged)
            OnChanged(this);
        // Read after OnChanged, so a correction made by the handler does not count as an offset at
        // the next move.
        FMoveRef = FRefPos;
    }
    FMouseMove = false;
}

void TMoveControl::mouseReleaseEvent(QMouseEvent*)
{
    FMoving = false;
}

void TMoveControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FRefPos = geometry().center();
}
