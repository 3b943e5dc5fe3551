/*
 * Turns user limits, scale kinds and a target rectangle into X and Y scalers, then uses those
 * scalers to convert coordinates and to draw axis lines, ticks, grid lines and labels. Data flows
 * from the limits through RealizeWorld, which repairs them and builds the scalers, to the
 * conversions and drawing methods. The origin and limits must be set before RealizeWorld, and
 * drawing does nothing until it has run. The scalers call back into ScalePosition for label
 * positions, and drawing and measuring share the same record of the room labels take, cleared at
 * the start of each pass.
 */
#include "diagram/axis2d.h"

#include <algorithm>
#include <cmath>

#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "base/ui/hdctools.h"

namespace {

// Passed by both DrawAxis and MeasureLabels; if the two asked for different counts, the measured
// room would not match the labels drawn.
constexpr int32_t RequestedLabels = 17;

// Equal within the tolerance of double comparisons: only limits that are
// really the same count as equal, so a narrow range survives to be widened
// relatively below.
bool SameLimit(double a, double b)
{
    // The tolerance is relative to the smaller magnitude, with an absolute floor near zero:
    // 1000000 and 1000000.0000001 count as equal (eps is 1e-6), while 0 and 1e-14 do not (eps is
    // 1e-15).
    const double eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-15);
    return std::fabs(a - b) <= eps;
}

}  // namespace

void VerifyRange(double& lo, double& hi, TScale Scale, double MinRel)
{
    // After this step lo is below hi, which the width test below and the later clamping in
    // DispToUser rely on.
    if (SameLimit(lo, hi))
        hi = lo + 10;
    else if (lo > hi)
        std::swap(lo, hi);
    const double m = (lo + hi) / 2;
    const double c = std::fabs(m) * MinRel;
    // The new range reaches c to both sides of the centre, so it ends up 2 * c wide. With MinRel
    // 1e-7, 1000000 .. 1000000.05 has c of about 0.1 and becomes about 999999.925 .. 1000000.125.
    // It also catches equal large limits: 1e9 twice becomes 1e9 .. 1e9 + 10 first, then about 100
    // to each side of its centre.
    if (c > std::fabs(lo - hi)) {
        lo = m - c;
        hi = m + c;
    }
    if (Scale == scLog) {
        // hi is repaired first because lo is derived from it: -5 .. -1 becomes 1 .. 1000, and 0 ..
        // 50 becomes 0.05 .. 50.
        if (hi <= 0)
            hi = 1000;
        if (lo <= 0)
            lo = hi * 0.001;
    }
}

void AddBorder(double& lo, double& hi, bool IsLog, double Border)
{
    // A negligible border leaves the limits exactly as given, even non-positive ones on a
    // logarithmic axis; VerifyRange repairs those when the world is realized.
    if (std::fabs(Border) <= 0.0001)
        return;
    if (!IsLog) {
        // With Border 0.05, 0 .. 10 becomes -0.5 .. 10.5. Equal limits have no width to scale, so
        // 100 stands in: 5 .. 5 becomes 0 .. 10. A negative border narrows the range.
        double d = hi - lo;
        if (d == 0)
            d = 100;
        lo = lo - d * Border;
        hi = hi + d * Border;
        return;
    }
    // The logarithms below need positive limits, and hi comes first because lo may be taken from
    // it.
    if (hi <= 0)
        hi = 0.001;
    if (lo <= 0)
        lo = hi * 0.001;
    // The border is added to the exponents so that it looks equally wide at both ends: 1 .. 1000
    // with Border 0.1 spans 3 decades, goes to exponents -0.3 .. 3.3 and gives about 0.5 .. 1995.
    double l = std::log10(lo), h = std::log10(hi);
    double d = h - l;
    if (d == 0)
        d = 100;
    l -= d * Border;
    h += d * Border;
    lo = std::pow(10.0, l);
    hi = std::pow(10.0, h);
}

// Axis must not be null here; test the function object with its bool operator first. It holds a
// plain pointer, so the axis system has to outlive it.
void TUserToDispFunction::operator()(double XUser, double YUser, QPoint& Disp) const
{
    if (Exchanged)
        Axis->UserToDispInv(XUser, YUser, Disp);
    else
        Axis->UserToDisp(XUser, YUser, Disp);
}

TAxis2D::TAxis2D(TBasicControl* ADiagram) : FDiagram(ADiagram) {}

TAxis2D::~TAxis2D() = default;

TTargetInfo* TAxis2D::TargetInfo() const
{
    return FDiagram ? FDiagram->TargetInfo() : nullptr;
}

// Writes the repaired values back into the limits, so after RealizeWorld the limit getters may
// return other values than were set. Z is repaired too, although RealizeWorld makes no scaler for
// it.
void TAxis2D::VerifyUserUnits()
{
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        VerifyRange(FUsLo[a], FUsHi[a], FScale[a], 1e-7);
}

bool TAxis2D::Valid() const
{
    return FScalingValid && FScaler[axXAxis] && FScaler[axYAxis];
}

// Scalers are not copied. The target keeps its own until the next RealizeWorld, and since the
// conversions test only that scalers exist, they go on using the former scaling while Valid() is
// false. Visibility, the incremental flag and the minimum scale ranges also stay as they were.
void TAxis2D::Assign(const TAxis2D* Source, bool AssignDiagram)
{
    if (!Source)
        return;
    FAxisOrigin = Source->FAxisOrigin;
    FDrawOrigin = Source->FDrawOrigin;
    FTickLength = Source->FTickLength;
    FAxisFrame = Source->FAxisFrame;
    FXUserOffset = Source->FXUserOffset;
    if (AssignDiagram)
        FDiagram = Source->FDiagram;
    FTextWidthLo = Source->FTextWidthLo;
    FTextWidthHi = Source->FTextWidthHi;
    FOverhangLo = Source->FOverhangLo;
    FOverhangHi = Source->FOverhangHi;
    FUsLo = Source->FUsLo;
    FUsHi = Source->FUsHi;
    FScale = Source->FScale;
    FXInvert = Source->FXInvert;
    FYInvert = Source->FYInvert;
    FIsoTropic = Source->FIsoTropic;
    FAxOptionsXLo = Source->FAxOptionsXLo;
    FAxOptionsXHi = Source->FAxOptionsXHi;
    FAxOptionsYLo = Source->FAxOptionsYLo;
    FAxOptionsYHi = Source->FAxOptionsYHi;
    FXLabelFormat = Source->FXLabelFormat;
    FYLabelFormat = Source->FYLabelFormat;
    FScalingValid = false;
}

// Keeps the data area in step with the axis rectangle: with a frame of 3, a 100 by 100 rectangle
// at (0, 0) gives a data area of 94 by 94 at (3, 3). The scalers keep their old display range
// until RealizeWorld.
void TAxis2D::SetOrigin(const QRect& AOrigin)
{
    FAxisOrigin = AOrigin;
    FDrawOrigin = AOrigin.adjusted(FAxisFrame, FAxisFrame, -FAxisFrame, -FAxisFrame);
}

void TAxis2D::SetAxisFrame(int32_t v)
{
    FAxisFrame = v;
    // The data area depends on the frame, so it is derived again from the unchanged axis
    // rectangle.
    SetOrigin(FAxisOrigin);
}

void TAxis2D::SetXInvert(bool v)
{
    FXInvert = v;
}

void TAxis2D::SetYInvert(bool v)
{
    FYInvert = v;
}

void TAxis2D::SetXUserOffset(double v)
{
    FXUserOffset = v;
}

void TAxis2D::SetIsotropic(bool v)
{
    FIsoTropic = v;
}

void TAxis2D::SetScaleKind(TAxis Axis, TScale v)
{
    FScale[Axis] = v;
}

void TAxis2D::SetClipping()
{
    TTargetInfo* ti = TargetInfo();
    if (!ti || !ti->Canvas())
        return;
    // The scalers are set up to end at DrawRight() and DrawBottom(), one pixel past the last
    // column and row of the data area; the extra pixel keeps points on that edge from being cut
    // off.
    ti->Canvas()->SetClipRect(QRect(FDrawOrigin.left(), FDrawOrigin.top(), FDrawOrigin.width() + 1,
                                    FDrawOrigin.height() + 1));
}

// The border is applied by the scale kind in force now, so set the kind before the limits;
// changing it afterwards does not recompute a border already added.
void TAxis2D::SetUserUnitsOf(TAxis Axis, double LoValue, double HiValue, double Border)
{
    AddBorder(LoValue, HiValue, FScale[Axis] == scLog, Border);
    FUsLo[Axis] = LoValue;
    FUsHi[Axis] = HiValue;
    FScalingValid = false;
}

void TAxis2D::SetUserUnitsX(double LoValue, double HiValue, double Border)
{
    SetUserUnitsOf(axXAxis, LoValue, HiValue, Border);
}

void TAxis2D::SetUserUnitsY(double LoValue, double HiValue, double Border)
{
    SetUserUnitsOf(axYAxis, LoValue, HiValue, Border);
}

void TAxis2D::SetUserUnits(const QRectF& UserRect, double Border)
{
    SetUserUnitsX(UserRect.left(), UserRect.right(), Border);
    SetUserUnitsY(UserRect.top(), UserRect.bottom(), Border);
}

QRectF TAxis2D::UserRect() const
{
    return QRectF(QPointF(FUsLo[axXAxis], FUsLo[axYAxis]), QPointF(FUsHi[axXAxis], FUsHi[axYAxis]));
}

// Old scalers go first, then the limits are repaired, because the new scalers must get ordered
// and, on logarithmic axes, positive limits. FScalingValid is set last, once both scalers are
// complete.
void TAxis2D::RealizeWorld()
{
    FScaler[axXAxis].reset();
    FScaler[axYAxis].reset();
    VerifyUserUnits();
    auto bind = [this](TScaler& s) {
        // Capturing this is sound because the scalers belong to this object and it cannot be
        // copied. ScalePosition is virtual, so a derived axis system can place the labels
        // elsewhere.
        s.OnScalePosition = [this](TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi) {
            ScalePosition(Sender, Axis, Value, DispLo, DispHi);
        };
    };
    FScaler[axXAxis] = TScaler::CreateScaler(FScale[axXAxis], axXAxis);
    FScaler[axYAxis] = TScaler::CreateScaler(FScale[axYAxis], axYAxis);
    bind(*FScaler[axXAxis]);
    bind(*FScaler[axYAxis]);

    // Local copies: the isotropic widening below reaches the scalers only, while UserRect and the
    // limit getters keep the range that was asked for.
    double xlo = FUsLo[axXAxis], xhi = FUsHi[axXAxis];
    double ylo = FUsLo[axYAxis], yhi = FUsHi[axYAxis];
    const int32_t left = FDrawOrigin.left(), right = DrawRight();
    const int32_t top = FDrawOrigin.top(), bottom = DrawBottom();

    // One user unit has no constant length on a non-linear axis. The flag itself is cleared, so it
    // stays off after a return to linear scales until SetIsotropic is called again.
    if (FScale[axXAxis] != scLin || FScale[axYAxis] != scLin)
        FIsoTropic = false;
    if (FIsoTropic) {
        // Width over height of the data area; the two fallbacks to 1 keep an area without width or
        // height from causing a division by zero.
        double a = bottom - top == 0 ? 1 : double(right - left) / double(bottom - top);
        if (a == 0)
            a = 1;
        const double dx = xhi - xlo, dy = yhi - ylo;
        // Only the axis with room to spare is widened, about its centre, so no requested range is
        // cut. On a 200 by 100 area (a = 2), X and Y of 0 .. 10 give w = 20 and X becomes -5 ..
        // 15; with X 0 .. 40, h = 20 and Y becomes -5 .. 15 instead.
        if (dx <= dy * a) {
            const double c = (xlo + xhi) / 2, w = dy * a;
            xlo = c - w / 2;
            xhi = c + w / 2;
        } else {
            const double c = (ylo + yhi) / 2, h = dx / a;
            ylo = c - h / 2;
            yhi = c + h / 2;
        }
    }

    TScaler& xs = *FScaler[axXAxis];
    TScaler& ys = *FScaler[axYAxis];
    xs.SetUserOffset(FXUserOffset);
    xs.SetScaling(xlo, xhi, left, right, FXInvert);
    ys.SetScaling(ylo, yhi, top, bottom, FYInvert);
    xs.SetLoAxOptions(FAxOptionsXLo);
    xs.SetHiAxOptions(FAxOptionsXHi);
    xs.SetLabelFormat(FXLabelFormat);
    ys.SetLoAxOptions(FAxOptionsYLo);
    ys.SetHiAxOptions(FAxOptionsYHi);
    ys.SetLabelFormat(FYLabelFormat);
    FScalingValid = true;
}

// Both points lie one pixel outside the axis rectangle, where ticks and text start outwards: with
// left 50 and width 200, a Y label gets x = 49 at the low side and x = 250 at the high side.
void TAxis2D::ScalePosition(TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi)
{
    const int32_t p = Sender->UserToDispRound(Value, false);
    if (Axis == axXAxis) {
        DispLo = QPoint(p, AxisBottom());
        DispHi = QPoint(p, FAxisOrigin.top() - 1);
    } else {
        DispLo = QPoint(FAxisOrigin.left() - 1, p);
        DispHi = QPoint(AxisRight(), p);
    }
}

// --- conversions ------------------------------------------------------------------

void TAxis2D::UserToDisp(double XUser, double YUser, QPoint& Disp) const
{
    const TScaler* xs = FScaler[axXAxis].get();
    const TScaler* ys = FScaler[axYAxis].get();
    if (!xs || !ys) {
        Disp = QPoint(0, 0);
        return;
    }
    Disp = QPoint(xs->UserToDispRound(XUser, false), ys->UserToDispRound(YUser, false));
}

QPoint TAxis2D::UserToDisp(const QPointF& PUser) const
{
    QPoint p;
    UserToDisp(PUser.x(), PUser.y(), p);
    return p;
}

// The first value goes to the Y scaler and the second to the X scaler, so a turned graph can pass
// its points in their usual order.
void TAxis2D::UserToDispInv(double XUser, double YUser, QPoint& Disp) const
{
    UserToDisp(YUser, XUser, Disp);
}

void TAxis2D::UserToDispArray(std::span<const QPointF> AUser, std::vector<QPoint>& ADisp) const
{
    // Entry i of the result belongs to point i of the input; former contents are overwritten, so a
    // caller can reuse one vector.
    ADisp.resize(AUser.size());
    for (size_t i = 0; i < AUser.size(); ++i)
        UserToDisp(AUser[i].x(), AUser[i].y(), ADisp[i]);
}

void TAxis2D::DispToUser(int32_t XDisp, int32_t YDisp, double& XUser, double& YUser) const
{
    const TScaler* xs = FScaler[axXAxis].get();
    const TScaler* ys = FScaler[axYAxis].get();
    if (!xs || !ys) {
        XUser = YUser = 0;
        return;
    }
    XUser = xs->DispToUser(XDisp);
    YUser = ys->DispToUser(YDisp);
}

QPointF TAxis2D::DispToUser(const QPoint& Disp, bool KeepInRange) const
{
    double x = 0, y = 0;
    DispToUser(Disp.x(), Disp.y(), x, y);
    // Clamping needs ordered limits, which only a valid scaling provides; without one the value is
    // returned as converted. The range is the scaler's, so on an isotropic axis it may be wider
    // than the limits that were set.
    if (KeepInRange && Valid()) {
        const TScaler& xs = *FScaler[axXAxis];
        const TScaler& ys = *FScaler[axYAxis];
        x = std::clamp(x, xs.UserLo(), xs.UserHi());
        y = std::clamp(y, ys.UserLo(), ys.UserHi());
    }
    return QPointF(x, y);
}

bool TAxis2D::IsDispPointInOrigin(const QPoint& Point) const
{
    // QRect::contains ends at the last pixel inside, so a point at DrawRight() or DrawBottom() is
    // outside here although SetClipping lets it be painted.
    return FDrawOrigin.contains(Point);
}

bool TAxis2D::IsPointVisible(double X, double Y) const
{
    const TScaler* xs = FScaler[axXAxis].get();
    const TScaler* ys = FScaler[axYAxis].get();
    return xs && ys && xs->IsPointVisible(X) && ys->IsPointVisible(Y);
}

// --- drawing ----------------------------------------------------------------------

TCanvas* TAxis2D::BeginLabelRoom()
{
    // NoteLabelRoom only raises these values, so without the reset the widest label of an earlier
    // pass would stick. They are cleared even when null is returned, so a pass that draws nothing
    // reports no room.
    FTextWidthLo = FTextWidthHi = 0;
    FOverhangLo = FOverhangHi = 0;
    TTargetInfo* ti = TargetInfo();
    return Valid() && ti ? ti->Canvas() : nullptr;
}

void TAxis2D::DrawAxis()
{
    TCanvas* canvas = BeginLabelRoom();
    if (!canvas)
        return;
    TTargetInfo* ti = TargetInfo();
    TCanvas& c = *canvas;
    TScaler& xs = *FScaler[axXAxis];
    TScaler& ys = *FScaler[axYAxis];
    xs.PrepareTicksAndLabels(&c, RequestedLabels);
    ys.PrepareTicksAndLabels(&c, RequestedLabels);
    // DrawLabel takes the direction of its ticks and the text position from these orientations, so
    // they must be set before the labels are drawn.
    xs.AxisLabels().SetTickOrLo(axtVerTickBottomText);
    xs.AxisLabels().SetTickOrHi(axtVerTickTopText);
    ys.AxisLabels().SetTickOrLo(axtHorTickLeftText);
    ys.AxisLabels().SetTickOrHi(axtHorTickRightText);

    const int32_t left = FAxisOrigin.left(), top = FAxisOrigin.top();
    const int32_t right = AxisRight(), bottom = AxisBottom();
    const TColor col = FDiagram->colAxisTicks();

    // A result from BeginLabelRoom implies a diagram and a target, which is why neither is tested
    // here. right and bottom are exclusive edges, hence the lines at bottom - 1 and right - 1.
    ResetCanvasPen(c, col, ti->PenWidth300(3));
    if (FAxOptionsXLo.Contains(axoAxis)) {
        c.MoveTo(left, bottom - 1);
        c.LineTo(right, bottom - 1);
    }
    if (FAxOptionsXHi.Contains(axoAxis)) {
        c.MoveTo(left, top);
        c.LineTo(right, top);
    }
    DrawXTicks();
    DrawXLabels();

    // Drawing the X ticks and labels has changed the pen, so it is set again for the Y axis lines.
    ResetCanvasPen(c, col, ti->PenWidth300(3));
    if (FAxOptionsYLo.Contains(axoAxis)) {
        c.MoveTo(left, bottom - 1);
        c.LineTo(left, top - 1);
    }
    if (FAxOptionsYHi.Contains(axoAxis)) {
        c.MoveTo(right - 1, bottom - 1);
        c.LineTo(right - 1, top - 1);
    }
    DrawYTicks();
    DrawYLabels();
}

void TAxis2D::MeasureLabels()
{
    TCanvas* c = BeginLabelRoom();
    if (!c)
        return;
    const struct {
        TScaler* scaler;
        TAxisOptions lo, hi;
        bool isX;
    } axes[] = {{FScaler[axXAxis].get(), FAxOptionsXLo, FAxOptionsXHi, true},
                {FScaler[axYAxis].get(), FAxOptionsYLo, FAxOptionsYHi, false}};
    for (const auto& a : axes) {
        const bool lo = a.lo.Contains(axoLabels), hi = a.hi.Contains(axoLabels);
        if (!a.scaler || (!lo && !hi))
            continue;
        // Labels are laid out with the same canvas and count as in DrawAxis, and noted through the
        // same NoteLabelRoom, so both give the same room for the same state.
        a.scaler->PrepareTicksAndLabels(c, RequestedLabels);
        for (const TAxisLabel* L : a.scaler->AxisLabels())
            NoteLabelRoom(*L, lo, hi, a.isX);
    }
}

void TAxis2D::DrawXTicks()
{
    if (FScaler[axXAxis])
        DrawTicks(*FScaler[axXAxis], FAxOptionsXLo, FAxOptionsXHi, true);
}

void TAxis2D::DrawYTicks()
{
    if (FScaler[axYAxis])
        DrawTicks(*FScaler[axYAxis], FAxOptionsYLo, FAxOptionsYHi, false);
}

void TAxis2D::DrawXLabels()
{
    if (FScaler[axXAxis])
        DrawLabels(*FScaler[axXAxis], FAxOptionsXLo, FAxOptionsXHi, true);
}

void TAxis2D::DrawYLabels()
{
    if (FScaler[axYAxis])
        DrawLabels(*FScaler[axYAxis], FAxOptionsYLo, FAxOptionsYHi, false);
}

void TAxis2D::DrawTicks(const TScaler& Scaler, TAxisOptions Lo, TAxisOptions Hi, bool IsX)
{
    const bool lo = Lo.Contains(axoTicks), hi = Hi.Contains(axoTicks);
    TTargetInfo* ti = TargetInfo();
    if ((!lo && !hi) || !ti || !ti->Canvas())
        return;
    TCanvas& c = *ti->Canvas();
    ResetCanvasPen(c, FDiagram->colAxisTicks(), ti->PenWidth300(2));
    // Plain ticks are two thirds as long as those DrawLabel draws at labels, in integer division:
    // a tick length of 5 gives 3.
    const int32_t s = (2 * FTickLength) / 3;
    const bool hasLabels = Lo.Contains(axoLabels) || Hi.Contains(axoLabels);
    const int32_t left = FAxisOrigin.left(), top = FAxisOrigin.top();
    const int32_t right = AxisRight(), bottom = AxisBottom();
    Scaler.ForEachTick([&](double pos, bool canSkip) {
        // Labels on either side suppress the skippable ticks on both sides, since hasLabels covers
        // the low and high options together.
        if (canSkip && hasLabels)
            return;
        const int32_t p = Scaler.UserToDispRound(pos, false);
        if (IsX) {
            if (lo) {
                c.MoveTo(p, bottom);
                c.LineTo(p, bottom + s);
            }
            if (hi) {
                c.MoveTo(p, top - s);
                c.LineTo(p, top);
            }
        } else {
            if (lo) {
                c.MoveTo(left - s, p);
                c.LineTo(left, p);
            }
            if (hi) {
                c.MoveTo(right, p);
                c.LineTo(right + s, p);
            }
        }
    });
}

void TAxis2D::DrawLabels(TScaler& Scaler, TAxisOptions Lo, TAxisOptions Hi, bool IsX)
{
    TTargetInfo* ti = TargetInfo();
    if (!ti || !ti->Canvas())
        return;
    const bool loLabels = Lo.Contains(axoLabels), hiLabels = Hi.Contains(axoLabels);
    // Only the low side's options switch grid lines on, and they can be drawn without any labels.
    const bool dots = Lo.Contains(axoDotLines);
    if (!loLabels && !hiLabels && !dots)
        return;
    TCanvas& c = *ti->Canvas();
    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Color = FDiagram->colAxisText();
    const int32_t dl = FDrawOrigin.left(), dt = FDrawOrigin.top();
    const int32_t dr = DrawRight(), db = DrawBottom();
    // A grid line: dots of a width-1 pen; a wider pen (a printer's) draws
    // no dashes, so its dots are drawn one by one, three pen widths long
    // with gaps as long, the screen's pattern at the target's resolution.
    const int32_t dotWidth = ti->PenWidth300(1);
    auto gridLine = [&](QPoint a, QPoint b) {
        ResetCanvasPen(c, FDiagram->colDotLine(), dotWidth, dotWidth > 1 ? TPenStyle::psSolid : TPenStyle::psDot);
        if (dotWidth <= 1) {
            c.MoveTo(a.x(), a.y());
            c.LineTo(b.x(), b.y());
            return;
        }
        // Grid lines run parallel to an axis, so one of sx and sy is 0 and the larger difference
        // is the length. With dotWidth 4 and a length of 100, dash is 12 and the pieces are 0-12,
        // 24-36, 48-60, 72-84 and 96-100, the last one cut by min.
        const int32_t len = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        const int32_t sx = b.x() > a.x() ? 1 : b.x() < a.x() ? -1 : 0, sy = b.y() > a.y() ? 1 : b.y() < a.y() ? -1 : 0;
        const int32_t dash = 3 * dotWidth;
        for (int32_t t = 0; t < len; t += 2 * dash) {
            const int32_t e = std::min(len, t + dash);
            c.MoveTo(a.x() + sx * t, a.y() + sy * t);
            c.LineTo(a.x() + sx * e, a.y() + sy * e);
        }
    };
    for (const TAxisLabel* L : Scaler.AxisLabels()) {
        if (dots && L->ShowDots()) {
            const QPoint lo = L->DispLo(), hi = L->DispHi();
            // Lines on or right beside the edge of the data area are left out: with dl = 53 and dr
            // = 247, only x from 55 to 245 gets one.
            if (IsX && dl + 1 < lo.x() && lo.x() < dr - 1)
                gridLine(hi, QPoint(lo.x(), lo.y() - 1));
            else if (!IsX && dt + 1 < lo.y() && lo.y() < db - 1)
                gridLine(lo, QPoint(hi.x() - 1, hi.y()));
        }
        if (loLabels)
            DrawLabel(c, Scaler, *L, true, Hi.Contains(axoTicks));
        if (hiLabels)
            DrawLabel(c, Scaler, *L, false, Lo.Contains(axoTicks));
        NoteLabelRoom(*L, loLabels, hiLabels, IsX);
    }
}

// Y labels are noted separately for each side, as bare text width: the tick and the gap that
// DrawLabel adds are not included. X labels count the same at either side because they share one x
// position.
void TAxis2D::NoteLabelRoom(const TAxisLabel& Label, bool LoLabels, bool HiLabels, bool IsX)
{
    if (!IsX) {
        if (LoLabels)
            FTextWidthLo = std::max(FTextWidthLo, Label.Width());
        if (HiLabels)
            FTextWidthHi = std::max(FTextWidthHi, Label.Width());
    } else if (LoLabels || HiLabels) {
        // A label centred near an end of the X axis reaches beyond it by
        // half its width less its distance from the end: room the diagram
        // keeps beside the plot, so that long labels (plain times) show whole.
        const int32_t x = Label.DispLo().x(), half = (Label.Width() + 1) / 2;
        // With the data area starting at 53, a label 41 wide centred at 60 has half = 21, starts
        // at 39 and needs 14 pixels. Labels that stay inside give negative values, which the
        // maximum with 0 drops.
        FOverhangLo = std::max(FOverhangLo, FDrawOrigin.left() - (x - half));
        FOverhangHi = std::max(FOverhangHi, x + half - DrawRight());
    }
}

// P is the label's own end and Q the opposite one. The orientation yields a unit step pointing
// away from the plot, which sets the direction of both ticks. A target must be present, as
// DrawLabels ensures.
void TAxis2D::DrawLabel(TCanvas& Canvas, const TScaler& Scaler, const TAxisLabel& Label, bool AtLo, bool DrawOtherTick)
{
    TTargetInfo* ti = TargetInfo();
    ResetCanvasPen(Canvas, FDiagram->colAxisTicks(), ti->PenWidth300(3));
    const QPoint P = AtLo ? Label.DispLo() : Label.DispHi();
    const QPoint Q = AtLo ? Label.DispHi() : Label.DispLo();
    const TAxisLabels& labels = Scaler.AxisLabels();
    const TAxTickOrientation o = AtLo ? labels.TickOrLo() : labels.TickOrHi();
    int dx = 0, dy = 0;
    switch (o) {
    case axtVerTickBottomText: dy = 1; break;
    case axtVerTickTopText: dy = -1; break;
    case axtHorTickLeftText: dx = -1; break;
    case axtHorTickRightText: dx = 1; break;
    }
    Canvas.MoveTo(P.x(), P.y());
    Canvas.LineTo(P.x() + FTickLength * dx, P.y() + FTickLength * dy);
    // The step is reversed because outwards at the opposite side is the other way: a bottom
    // label's tick runs down from P, its partner up from Q.
    if (DrawOtherTick) {
        Canvas.MoveTo(Q.x(), Q.y());
        Canvas.LineTo(Q.x() - FTickLength * dx, Q.y() - FTickLength * dy);
    }
    // The height is needed to place the text; zero means the font has not been measured yet.
    if (ti->TextHeight() == 0)
        ti->MeasureFont();
    const int32_t w = Label.Width(), th = ti->TextHeight();
    int x = P.x(), y = P.y();
    // Works out the text's start so that it clears the tick: a left label at P.x = 49, with tick
    // length 5 and width 30, starts at 49 - 5 - 30 - 2 = 12 and ends two pixels before the tick.
    switch (o) {
    case axtVerTickBottomText:
        x += -w / 2;
        y += FTickLength;
        break;
    case axtVerTickTopText:
        x += -w / 2;
        y += -FTickLength - th - 2;
        break;
    case axtHorTickLeftText:
        x += -FTickLength - w - 2;
        y += -th / 2;
        break;
    case axtHorTickRightText:
        x += FTickLength + 2;
        y += -th / 2;
        break;
    }
    // Either the scaler or the single label can ask for the power-of-ten form, so both formats are
    // tested.
    if (Scaler.LabelFormat() == lfExp10 || Label.Format() == lfExp10)
        DrawPowerOfTen(Canvas, x, y, Label.Text());
    else
        Canvas.TextOut(x, y, Label.Text());
}
