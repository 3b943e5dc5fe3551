#pragma once
// Markers over 2-D diagrams, moved with the mouse through TMoveControl
// handles:
//  - TTRMarker: the offset/range bracket of a waveform diagram that marks a
//    window of samples; dragging a handle moves the bracket, Shift-dragging
//    resizes it within its resize limits (0 .. 0 until SetMinMaxRange, so
//    only a bracket whose owner set limits can be resized);
//  - TDiagLineMarker: a horizontal or vertical line with a label whose
//    position snaps to a resolution and stays inside the visible range.
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;
class TDiagram2D;
class TMoveControl;
class TWaveDiagram;

// The first and the last multiple of Res inside Lo .. Hi (Res > 0), from
// the quotients in double precision: Last lies below First when the range
// holds none. Nothing is stepped towards a limit (a step added to a large
// value may change nothing), so this ends for any finite input.
struct TStepRange {
    double First, Last;
};
TStepRange StepsInside(double Lo, double Hi, double Res);

class TMarkerBasic {
public:
    using TNotifyEvent = std::function<void(TMarkerBasic* Sender)>;

    explicit TMarkerBasic(QWidget* AParent) : FParent(AParent) {}
    virtual ~TMarkerBasic() = default;
    TMarkerBasic(const TMarkerBasic&) = delete;
    TMarkerBasic& operator=(const TMarkerBasic&) = delete;

    virtual void SetEnabled(bool Value) { FEnabled = Value; }
    virtual void SetVisible(bool Value) { FVisible = Value; }
    bool Enabled() const { return FEnabled; }
    bool Visible() const { return FVisible; }
    // Fired when the user moved the marker.
    TNotifyEvent OnChanged;

protected:
    QPointer<QWidget> FParent;
    bool FVisible = false;
    bool FEnabled = false;
};

class TDiagram2dMarker : public TMarkerBasic {
public:
    explicit TDiagram2dMarker(TDiagram2D* ADiagram);
    TDiagram2D* Diagram() const { return FDiagram; }

protected:
    // A display point in user values of the primary axis system.
    void DispToUser(const QPoint& P, double& X, double& Y) const;

    TDiagram2D* FDiagram;
};

class TTRMarker : public TDiagram2dMarker {
public:
    explicit TTRMarker(TWaveDiagram* ADiagram);
    ~TTRMarker() override;

    // Stores the values and repaints, only when one of them changed.
    void SetPosition(int32_t ASamples, int32_t AOffset, int32_t ARange);
    void SetMinMaxRange(int32_t AMinRange, int32_t AMaxRange);
    // Draws the bracket on the diagram's current target (signal mode).
    void Paint();
    void SetVisible(bool Value) override;
    void SetEnabled(bool Value) override;
    // The handles are shown while the bracket is visible and the diagram
    // shows the signal (the bracket is drawn only there).
    void UpdateHandles();

    int32_t Range() const { return FRange; }
    int32_t Offset() const { return FOffset; }
    int32_t Samples() const { return FSamples; }
    int32_t MinRange() const { return FMinRange; }
    int32_t MaxRange() const { return FMaxRange; }
    TMoveControl* Mover1() const { return FMover1; }
    TMoveControl* Mover2() const { return FMover2; }

    // The bracket after a handle was dragged to Sample (the sample at the
    // handle's time): the left or the right handle, moved or, with Shift,
    // resized.
    struct TDrag {
        int32_t Offset, Range;
    };
    static TDrag Dragged(bool RightHandle, int32_t Sample, bool Shift, int32_t Samples, int32_t Offset, int32_t Range,
                         int32_t MinRange, int32_t MaxRange);
    // Applies a drag: stores the new bracket and fires OnChanged (or
    // repaints the diagram) when it changed.
    void HandleMoved(bool RightHandle, int32_t Sample, bool Shift);

private:
    void MoverChanged(TMoveControl* Sender);

    int32_t FRange = 100;
    int32_t FOffset = 0;
    int32_t FSamples = 100;
    TMoveControl* FMover1;
    TMoveControl* FMover2;
    TWaveDiagram* FWaveDiagram;
    int32_t FMinRange = 0;
    int32_t FMaxRange = 0;
};

class TDiagLineMarker : public TDiagram2dMarker {
public:
    TDiagLineMarker(TDiagram2D* ADiagram, double AResolution, bool IsHorizontal);
    ~TDiagLineMarker() override;

    // Draws the line, then the label.
    void Paint();
    // The line alone; a diagram with two markers draws both lines before
    // either label, so that no line crosses a label.
    void PaintLine();
    // The label on a backdrop of the diagram's colour, beside the line
    // painted last; it keeps off the line and the label of Other (a marker
    // of the same diagram whose line was painted) where it can.
    void PaintLabel(const TDiagLineMarker* Other = nullptr);
    // Where the last paint put the line (display X of a vertical marker,
    // Y of a horizontal one) and the label's backdrop; an empty rectangle
    // and no line when nothing was painted.
    bool LinePainted() const { return FLinePainted; }
    int32_t LineAt() const { return FLineAt; }
    const QRect& LabelRect() const { return FLabelRect; }
    void SetEnabled(bool Value) override;
    void SetVisible(bool Value) override;

    double Position() const { return FPosition; }
    // Snaps, keeps inside the visible range (with KeepVisible) and notifies
    // when the position changed.
    void SetPosition(double Value);
    double Resolution() const { return FRes; }
    void SetResolution(double v)
    {
        FLimitsSet = FLimitsSet && v == FRes;  // limits on the new steps at the next paint
        FRes = v;
    }
    const QString& Text() const { return FText; }
    void SetText(const QString& v) { FText = v; }
    // The label used where the text does not fit along the plot.
    const QString& ShortText() const { return FShortText; }
    void SetShortText(const QString& v) { FShortText = v; }
    // Rectangles of the diagram (a colour bar, other labels) the line and
    // the handle leave out and the label keeps off (a label with no place
    // off them is left out).
    void SetKeepOff(std::vector<QRect> Rects) { FKeepOff = std::move(Rects); }
    bool KeepVisible() const { return FKeepVisible; }
    void SetKeepVisible(bool v) { FKeepVisible = v; }
    bool IsHoriz() const { return FIsHoriz; }
    double VMin() const { return FVMin; }
    double VMax() const { return FVMax; }
    TMoveControl* Mover() const { return FMover; }

    // The allowed positions from the axis limits and the plot rectangle
    // (screen target only): the first and the last multiple of the
    // resolution inside the axis range (StepsInside).
    void UpdateLimits();
    // Whether the limits changed since the last update (then they are
    // updated and the handle placed); also clamps a position outside them.
    bool CheckLimits();
    void PlaceHandle();

private:
    void MoverChanged(TMoveControl* Sender);
    void MaskHandle();

    TMoveControl* FMover;
    double FPosition;
    double FOldPos;
    double FRes;
    QString FText;
    QString FShortText;
    std::vector<QRect> FKeepOff;
    bool FIsHoriz;
    QRect FLastRect;
    double FVMin = 0, FVMax = 0;
    bool FLimitsSet = false;  // FVMin and FVMax belong to the FLast* axis and rectangle
    double FLastXLo = 0, FLastXHi = 0, FLastYLo = 0, FLastYHi = 0;
    bool FKeepVisible = true;
    bool FLinePainted = false;
    int32_t FLineAt = 0;
    QRect FLabelRect;
};
