#pragma once
// The X/Y axis system of a 2-D diagram.
//
// TAxis2D keeps the user limits, scale kinds, inversion and options of both
// axes and the rectangle it is drawn on, makes one scaler per axis whenever
// the world is realized, converts user coordinates to display points and
// back, clips the canvas to the data area, and draws the axis lines, ticks,
// dotted grid lines and labels on the diagram's current target.
//
// Setting limits, scales or options through the property setters does not
// rebuild the scalers (nor mark them invalid; SetUserUnits* do): the owner
// calls RealizeWorld after SetOrigin and before any conversion or drawing
// (a diagram does so at every paint). The scalers are made anew each time,
// so no reference to them may be kept across paints.
//
// Rectangles are QRects in the drawing code's convention: a rectangle covers
// left() .. left() + width() - 1; its exclusive right edge is
// left() + width() (the "right" of the comments below), likewise bottom.
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "diagram/diadefs.h"
#include "diagram/scaler.h"

class TBasicControl;
class TTargetInfo;
class TCanvas;
class TAxis2D;

// The axis interface through which point clouds and graphs paint and
// hit-test on 2-D and 3-D axis systems alike. No ownership passes through
// it.
class IAxis2D {
public:
    virtual void UserToDisp(double XUser, double YUser, QPoint& Disp) const = 0;
    virtual void DispToUser(int32_t XDisp, int32_t YDisp, double& XUser, double& YUser) const = 0;
    virtual bool Valid() const = 0;
    virtual bool GetIsXIncremental() const = 0;

protected:
    ~IAxis2D() = default;
};

// A bound user-to-display conversion of one axis system: straight, or with X
// and Y exchanged (for graphs turned by 90 degrees).
struct TUserToDispFunction {
    const TAxis2D* Axis = nullptr;
    bool Exchanged = false;
    void operator()(double XUser, double YUser, QPoint& Disp) const;
    explicit operator bool() const { return Axis != nullptr; }
};

// Makes a range usable: equal limits become lo .. lo + 10, reversed limits
// are exchanged, a range below MinRel of its centre is widened to that, and
// a logarithmic range gets positive limits (hi 1000, lo hi / 1000).
void VerifyRange(double& lo, double& hi, TScale Scale, double MinRel);
// Widens a range by Border times its width (in decades on a logarithmic
// axis).
void AddBorder(double& lo, double& hi, bool IsLog, double Border);

class TAxis2D : public IAxis2D {
public:
    // The diagram whose current target and colours are used (not owned).
    explicit TAxis2D(TBasicControl* ADiagram);
    virtual ~TAxis2D();
    TAxis2D(const TAxis2D&) = delete;
    TAxis2D& operator=(const TAxis2D&) = delete;

    // Repairs the limits of all three axes (VerifyRange, 1e-7 relative).
    virtual void VerifyUserUnits();
    // The scalers exist and match the limits.
    bool Valid() const override;
    virtual void DrawAxis();
    // Makes the X and Y scalers from the limits and the data area.
    virtual void RealizeWorld();

    // Copies origins, tick length, frame, X user offset, text widths, limits,
    // scale kinds, inversions, isotropy, options and label formats (the
    // diagram only with AssignDiagram); nothing for nullptr.
    void Assign(const TAxis2D* Source, bool AssignDiagram);

    void SetOrigin(const QRect& AOrigin);
    int32_t TickLength() const { return FTickLength; }
    void SetTickLength(int32_t v) { FTickLength = v; }
    int32_t AxisFrame() const { return FAxisFrame; }
    void SetAxisFrame(int32_t v);
    // Clips the target canvas to the data area, one pixel larger to the right
    // and bottom.
    void SetClipping();

    // Store the limits widened by Border and mark the scaling invalid.
    void SetUserUnitsX(double LoValue, double HiValue, double Border);
    void SetUserUnitsY(double LoValue, double HiValue, double Border);
    // Left/Right: X low/high, Top/Bottom: Y low/high.
    void SetUserUnits(const QRectF& UserRect, double Border);

    // Conversions; display points are rounded halves to even. Without
    // scalers (before RealizeWorld) they give the point (0, 0) and the user
    // value 0.
    void UserToDisp(double XUser, double YUser, QPoint& Disp) const override;
    QPoint UserToDisp(const QPointF& PUser) const;
    void UserToDispInv(double XUser, double YUser, QPoint& Disp) const;
    TUserToDispFunction GetUserToDispFunction(bool ARotation) const { return {this, ARotation}; }
    void UserToDispArray(std::span<const QPointF> AUser, std::vector<QPoint>& ADisp) const;
    void DispToUser(int32_t XDisp, int32_t YDisp, double& XUser, double& YUser) const override;
    // With KeepInRange each value is clamped into its axis's user limits.
    QPointF DispToUser(const QPoint& Disp, bool KeepInRange) const;
    // Inside the data area.
    bool IsDispPointInOrigin(const QPoint& Point) const;
    // Inside both scalers' user ranges.
    bool IsPointVisible(double X, double Y) const;
    bool GetIsXIncremental() const override { return FXIncremental; }

    void DrawXTicks();
    void DrawYTicks();
    void DrawXLabels();
    void DrawYLabels();

    TBasicControl* Diagram() const { return FDiagram; }
    TTargetInfo* TargetInfo() const;
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    // The data area (the axis rectangle inset by the frame).
    QRect Origin() const { return FDrawOrigin; }
    QRect AxisOrigin() const { return FAxisOrigin; }
    QRectF UserRect() const;
    // Lays the labels out as DrawAxis would on the current target and notes
    // the room they take (TextWidthLo .. OverhangHi), drawing nothing.
    void MeasureLabels();
    // The widest Y label of the last drawing at each side.
    int32_t TextWidthLo() const { return FTextWidthLo; }
    int32_t TextWidthHi() const { return FTextWidthHi; }
    // How far the last drawing's X labels reach beyond the left and the
    // right end of the axis (0 when they do not).
    int32_t OverhangLo() const { return FOverhangLo; }
    int32_t OverhangHi() const { return FOverhangHi; }

    double XUsLo() const { return FUsLo[axXAxis]; }
    double XUsHi() const { return FUsHi[axXAxis]; }
    double YUsLo() const { return FUsLo[axYAxis]; }
    double YUsHi() const { return FUsHi[axYAxis]; }
    double ZUsLo() const { return FUsLo[axZAxis]; }
    double ZUsHi() const { return FUsHi[axZAxis]; }
    void SetXUsLo(double v) { SetLimit(FUsLo, axXAxis, v); }
    void SetXUsHi(double v) { SetLimit(FUsHi, axXAxis, v); }
    void SetYUsLo(double v) { SetLimit(FUsLo, axYAxis, v); }
    void SetYUsHi(double v) { SetLimit(FUsHi, axYAxis, v); }
    void SetZUsLo(double v) { SetLimit(FUsLo, axZAxis, v); }
    void SetZUsHi(double v) { SetLimit(FUsHi, axZAxis, v); }
    TScale XScale() const { return FScale[axXAxis]; }
    TScale YScale() const { return FScale[axYAxis]; }
    TScale ZScale() const { return FScale[axZAxis]; }
    void SetXScale(TScale v) { SetScaleKind(axXAxis, v); }
    void SetYScale(TScale v) { SetScaleKind(axYAxis, v); }
    void SetZScale(TScale v) { SetScaleKind(axZAxis, v); }
    bool XInvert() const { return FXInvert; }
    bool YInvert() const { return FYInvert; }
    void SetXInvert(bool v);
    void SetYInvert(bool v);
    float MinScaleRangeX() const { return FMinScaleRangeX; }
    float MinScaleRangeY() const { return FMinScaleRangeY; }
    void SetMinScaleRangeX(float v) { FMinScaleRangeX = v; }
    void SetMinScaleRangeY(float v) { FMinScaleRangeY = v; }
    double XUserOffset() const { return FXUserOffset; }
    void SetXUserOffset(double v);
    TScaler* XScaler() const { return FScaler[axXAxis].get(); }
    TScaler* YScaler() const { return FScaler[axYAxis].get(); }
    TScaler* ZScaler() const { return FScaler[axZAxis].get(); }
    bool Isotropic() const { return FIsoTropic; }
    void SetIsotropic(bool v);
    TAxisOptions AxOptionsXLo() const { return FAxOptionsXLo; }
    TAxisOptions AxOptionsXHi() const { return FAxOptionsXHi; }
    TAxisOptions AxOptionsYLo() const { return FAxOptionsYLo; }
    TAxisOptions AxOptionsYHi() const { return FAxOptionsYHi; }
    void SetAxOptionsXLo(TAxisOptions v) { FAxOptionsXLo = v; }
    void SetAxOptionsXHi(TAxisOptions v) { FAxOptionsXHi = v; }
    void SetAxOptionsYLo(TAxisOptions v) { FAxOptionsYLo = v; }
    void SetAxOptionsYHi(TAxisOptions v) { FAxOptionsYHi = v; }
    TLabelFormat XLabelFormat() const { return FXLabelFormat; }
    TLabelFormat YLabelFormat() const { return FYLabelFormat; }
    void SetXLabelFormat(TLabelFormat v) { FXLabelFormat = v; }
    void SetYLabelFormat(TLabelFormat v) { FYLabelFormat = v; }
    bool IsXIncremental() const { return FXIncremental; }
    void SetIsXIncremental(bool v) { FXIncremental = v; }

protected:
    // Where a label of Value lands at the low and the high axis.
    virtual void ScalePosition(TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi);
    void DrawLabel(TCanvas& Canvas, const TScaler& Scaler, const TAxisLabel& Label, bool AtLo, bool DrawOtherTick);
    void DrawTicks(const TScaler& Scaler, TAxisOptions Lo, TAxisOptions Hi, bool IsX);
    void DrawLabels(TScaler& Scaler, TAxisOptions Lo, TAxisOptions Hi, bool IsX);
    // Clears the room noted for labels; the canvas to lay them out on, or
    // null when there is nothing to lay out.
    TCanvas* BeginLabelRoom();
    // Notes the room a label takes beside the plot (TextWidthLo ..
    // OverhangHi).
    void NoteLabelRoom(const TAxisLabel& Label, bool LoLabels, bool HiLabels, bool IsX);
    void SetLimit(std::array<double, 3>& Limits, TAxis Axis, double v) { Limits[Axis] = v; }
    void SetScaleKind(TAxis Axis, TScale v);
    void SetUserUnitsOf(TAxis Axis, double LoValue, double HiValue, double Border);
    // The axis rectangle's exclusive right and bottom edges.
    int32_t AxisRight() const { return FAxisOrigin.left() + FAxisOrigin.width(); }
    int32_t AxisBottom() const { return FAxisOrigin.top() + FAxisOrigin.height(); }
    int32_t DrawRight() const { return FDrawOrigin.left() + FDrawOrigin.width(); }
    int32_t DrawBottom() const { return FDrawOrigin.top() + FDrawOrigin.height(); }

    bool FVisible = true;
    QRect FAxisOrigin;
    QRect FDrawOrigin;
    int32_t FTickLength = 5;
    int32_t FAxisFrame = 3;
    TBasicControl* FDiagram;
    std::array<std::unique_ptr<TScaler>, 3> FScaler;
    int32_t FTextWidthLo = 0;
    int32_t FTextWidthHi = 0;
    int32_t FOverhangLo = 0;
    int32_t FOverhangHi = 0;
    bool FIsoTropic = false;
    bool FScalingValid = false;
    std::array<double, 3> FUsLo{0, 0, 0};
    std::array<double, 3> FUsHi{10, 10, 10};
    std::array<TScale, 3> FScale{scLin, scLin, scLin};
    bool FXInvert = false;
    bool FYInvert = true;
    bool FXIncremental = false;
    double FXUserOffset = 0;
    float FMinScaleRangeX = 0.0001f;
    float FMinScaleRangeY = 0.0001f;
    TAxisOptions FAxOptionsXLo = TAxisOptions::All();
    TAxisOptions FAxOptionsXHi = {axoAxis, axoTicks};
    TAxisOptions FAxOptionsYLo = TAxisOptions::All();
    TAxisOptions FAxOptionsYHi = {axoAxis, axoTicks};
    TLabelFormat FXLabelFormat = lfFloat;
    TLabelFormat FYLabelFormat = lfFloat;
};
