#pragma once
// The 2-D diagram control: a primary axis system (left and bottom) and a
// secondary one (hidden by default) on the same plot rectangle, coloured
// bands of the value-to-colour levels behind the data, the plot frame, and
// the mouse operations of an analysis display: a zoom rectangle drawn with
// the left button, panning with Ctrl held, zooming with the wheel about the
// mouse, and a short zoom history to step back through. Derived diagrams
// paint the data layers.
//
// The diagram keeps its off-screen image; the rubber band is an overlay
// painted over that image in the paint event, so moving it repaints nothing
// of the diagram itself.
//
// TMoveControl is the small draggable handle of marker lines: a thin bar
// dragged horizontally or vertically inside a range.
#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <vector>

#include "diagram/axis2d.h"
#include "diagram/diagbase.h"
#include "diagram/valtocol.h"

class QWheelEvent;

class TDiagram2D : public TDiagramWithHint {
    Q_OBJECT
public:
    explicit TDiagram2D(QWidget* AOwner = nullptr);
    ~TDiagram2D() override;

    using TWheelZoomEvent = std::function<void(TDiagram2D* Sender, float& FactorX, float& FactorY)>;

    // Width of the plot frame in 1/300 inch off the screen.
    int32_t FrameWidth300 = 3;
    // Mouse zoom, pan and wheel zoom are allowed.
    bool MouseZoom = false;
    // May change the wheel zoom factors.
    TWheelZoomEvent OnWheelZoom;
    // Fired after every zoom.
    TNotifyEvent OnZoom;

    TValueToColor& ValueToColor() { return FValueToColor; }
    TAxis2D& Axis() { return *FAxis; }
    TAxis2D& Axis2() { return *FAxis2; }
    const TAxis2D& Axis() const { return *FAxis; }

    // The primary axis system's limits, read and written directly (no
    // border, the scaling left as it is).
    float XUsLo() const { return FAxis->XUsLo(); }
    float XUsHi() const { return FAxis->XUsHi(); }
    float YUsLo() const { return FAxis->YUsLo(); }
    float YUsHi() const { return FAxis->YUsHi(); }
    void SetXUsLo(float v) { FAxis->SetXUsLo(v); }
    void SetXUsHi(float v) { FAxis->SetXUsHi(v); }
    void SetYUsLo(float v) { FAxis->SetYUsLo(v); }
    void SetYUsHi(float v) { FAxis->SetYUsHi(v); }
    TAxisOptions AxOptionsXLo() const { return FAxis->AxOptionsXLo(); }
    TAxisOptions AxOptionsXHi() const { return FAxis->AxOptionsXHi(); }
    TAxisOptions AxOptionsYLo() const { return FAxis->AxOptionsYLo(); }
    TAxisOptions AxOptionsYHi() const { return FAxis->AxOptionsYHi(); }
    void SetAxOptionsXLo(TAxisOptions v) { FAxis->SetAxOptionsXLo(v); }
    void SetAxOptionsXHi(TAxisOptions v) { FAxis->SetAxOptionsXHi(v); }
    void SetAxOptionsYLo(TAxisOptions v) { FAxis->SetAxOptionsYLo(v); }
    void SetAxOptionsYHi(TAxisOptions v) { FAxis->SetAxOptionsYHi(v); }

    // Makes R (Left/Right: X low/high, Top/Bottom: Y low/high) the user
    // rectangle, the secondary axis system following on the same pixels.
    virtual bool ZoomToUserRect(const QRectF& R);
    // Asked before a mouse zoom starts.
    virtual void CanMouseZoom(bool& Allowed) { Allowed = true; }
    virtual void SetPenColor(TColor Value);
    virtual void SetPenWidth(int32_t Value);

    // Zooms to the user rectangle of the display rectangle R (corners clamped
    // into the axis limits with Clamp), widened so that no axis shows less
    // than 1/32768 of its values' magnitude. False when nothing was zoomed.
    bool ZoomToDispRect(const QRect& R, bool Clamp);
    // Zooms about the screen point by the factors (above 1 out, below 1 in);
    // nothing outside the data area.
    void WheelZoom(const QPoint& ScreenPoint, float FactorX, float FactorY);

    void ClearZoomHistory() { FZoomHistory.clear(); }
    bool HasZoomHistory() const { return !FZoomHistory.empty(); }
    const std::vector<QRectF>& ZoomHistory() const { return FZoomHistory; }
    // Shows the last earlier view (with ToFirst the unzoomed extent, and the
    // history is emptied).
    void UndoZoom(bool ToFirst);

    // Clips the canvas to the primary data area (not on viewport targets).
    void ApplyClipping();
    void UserToDispXY(double XUser, double YUser, int32_t& X, int32_t& Y) const;
    QPoint UserToDispPoint(double XUser, double YUser) const;
    QPoint UserPointToDisp(const QPointF& PUser) const;
    void DispToUserXY(int32_t XDisp, int32_t YDisp, double& XUser, double& YUser) const;
    void MoveToUser(double XUser, double YUser);
    void LineToUser(double XUser, double YUser);

    // The drag state.
    bool DragWaiting() const { return FDragWaiting; }
    bool Dragging() const { return FDragging; }
    bool BandShown() const { return FBandShown; }
    bool PanMode() const { return FPanMode; }
    QPoint DragStart() const { return FDragStart; }
    QPoint DragCurrent() const { return FDragCurrent; }
    // Ends a drag without zooming (Escape, lost mouse grab).
    void CancelDrag();

    void RefreshTarget() override;
    void EndPrint() override;

protected:
    void Ctl3DChanged() override;
    void SetFocusPen() override;
    void DoPaint() override;
    void DoPaintDoubleMap() override;
    // Widens the margins of the current target for the labels the axes
    // last laid out (not from a plot of no size); true when one grew.
    bool GrowMarginsForLabels();
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void PaintColorBands();
    void PushHistory(const QRectF& R);
    void SetScreenCursor(int id);
    void RestoreScreenCursor();

    bool FDragWaiting = false;
    bool FDragging = false;
    bool FBandShown = false;
    QRectF FDragStartRect;
    bool FPanMode = false;
    QPoint FDragStart, FDragCurrent;
    bool FDragRestart = false;
    bool FCursorSet = false;
    int FWheelDelta = 0;
    std::vector<QRectF> FZoomHistory;
    TValueToColor FValueToColor;
    std::unique_ptr<TAxis2D> FAxis;
    std::unique_ptr<TAxis2D> FAxis2;
};

class TMoveControl : public QWidget {
    Q_OBJECT
public:
    explicit TMoveControl(QWidget* AOwner = nullptr);

    using TChangedEvent = std::function<void(TMoveControl* Sender)>;
    TChangedEvent OnChanged;

    // A horizontal bar moves up and down, a vertical one left and right.
    bool Horizontal() const { return FHorizontal; }
    void SetHorizontal(bool v) { FHorizontal = v; }
    // The range in parent coordinates (left() + width() is its right edge).
    QRect MoveRange() const { return FMoveRange; }
    void SetMoveRange(const QRect& r) { FMoveRange = r; }
    int32_t FixedSize() const { return FFixedSize; }
    void SetFixedSize(int32_t v) { FFixedSize = v; }
    QPoint ReferencePos() const { return FRefPos; }
    // Places the bar at the point's moving coordinate, clamped into the
    // range; only that coordinate of the reference position changes.
    void SetReferencePos(const QPoint& p);
    bool Moving() const { return FMoving; }
    bool IsShift() const { return FShift; }
    // Brings the handle to the front with its sizing cursor.
    void SetToTop();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool FMoving = false;
    bool FShift = false;
    bool FHorizontal = false;
    bool FMouseMove = false;
    QPoint FLastPos, FMoveRef, FRefPos;
    QRect FMoveRange{0, 0, 1000, 1000};
    int32_t FFixedSize = 5;
};
