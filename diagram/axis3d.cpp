/*
 * Projects points of a three-axis diagram onto the screen and draws the surrounding box with its
 * ticks, labels, dotted grid and titles. RealizeWorld turns the user ranges, angles and drawing
 * area into scalers, a rotation matrix, a screen origin and eight projected corners; a change of
 * range needs it to run again. A user point then passes through its scaler, the rotation with
 * optional perspective, and rounding to a pixel. DrawAxis chooses the outer edges that carry the
 * numbers, and the scalers ask for tick positions on those edges through ScalePosition. Ticks,
 * labels and titles follow in that order, because each step reads what the one before it left
 * behind.
 */
#include "diagram/axis3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "base/ui/hdctools.h"

namespace {

constexpr int32_t RequestedLabels = 17;
// The eye plane: a point at or behind it is projected as if it lay this
// far in front of it.
constexpr float MinEyeDistance = -0.00001f;
// Projected coordinates near the eye are kept within this many pixels.
constexpr float MaxNearEye = 214748368.0f;
constexpr double MaxPixel = 2147483647.0;

// Rounded to the nearest pixel (halves to even), within the 32-bit range.
int32_t Pixel(double v)
{
    // NaN would pass through std::clamp unchanged, since both of its comparisons are false, so it
    // is caught here and becomes 0.
    if (std::isnan(v))
        return 0;
    return RoundEven32(std::clamp(v, -MaxPixel, MaxPixel));
}

// The offset is rounded before the origin is added, so a point keeps the same pixel distance from
// the origin wherever that lies: origin 100 with offset 2.5 gives 102. The sum is formed in double
// and saturates at the 32-bit limit instead of wrapping.
int32_t PixelAdd(int32_t origin, double offset)
{
    return Pixel(double(origin) + double(Pixel(offset)));
}

// Returns a reference so that EdgePoint can overwrite one coordinate in place. Anything other than
// the X or Y axis selects Z.
float& Coord(TPoint3D& p, TAxis a)
{
    return a == axXAxis ? p.X : (a == axYAxis ? p.Y : p.Z);
}

float WrapAngle(float a)
{
    if (!std::isfinite(a))
        return 0;
    // the same result as adding or subtracting 360 until the angle lies in
    // -180 .. 180, without a loop that a huge angle would never end
    double r = std::fmod(double(a), 360.0);
    // fmod keeps the sign of its argument and stays within one turn, so a single correction is
    // enough: 270 becomes -90, -190 becomes 170, and 540 becomes 180, which is kept.
    if (r > 180)
        r -= 360;
    else if (r < -180)
        r += 360;
    return float(r);
}

float ClampFactor(float f)
{
    // NaN falls back to the neutral factor 1, while an infinity is clamped to the nearer limit
    // like any other number.
    if (std::isnan(f))
        return 1;
    return std::clamp(f, 0.1f, 8.0f);
}

}  // namespace

TAxis3D::TAxis3D(TBasicControl* ADiagram) : TAxis2D(ADiagram)
{
    FAxisText = {QStringLiteral("X-Axis"), QStringLiteral("Y-Axis"), QStringLiteral("Z-Axis")};
    // The Z axis starts with the range and scale type that the base class set for X.
    FUsLo[axZAxis] = FUsLo[axXAxis];
    FUsHi[axZAxis] = FUsHi[axXAxis];
    FScale[axZAxis] = FScale[axXAxis];
    SetDefaultAngle();
}

TAxis3D::~TAxis3D() = default;

void TAxis3D::Assign(const TAxis3D* Source)
{
    if (!Source)
        return;
    // The isotropy setting belongs to this object: it is put back after the base class copy, which
    // could replace it.
    const bool iso = FIsoTropic;
    TAxis2D::Assign(Source, true);
    FIsoTropic = iso;
    FAxOptionsZLo = Source->FAxOptionsZLo;
    FAxOptionsZHi = Source->FAxOptionsZHi;
    FZLabelFormat = Source->FZLabelFormat;
    FAlpha = Source->FAlpha;
    FBeta = Source->FBeta;
    FGamma = Source->FGamma;
    FScaleFactX = Source->FScaleFactX;
    FScaleFactY = Source->FScaleFactY;
    FScaleFactZ = Source->FScaleFactZ;
    FOrigin3D = Source->FOrigin3D;
    FPerspective = Source->FPerspective;
    FZFactor = Source->FZFactor;
    FRotMat = Source->FRotMat;
    FAxisText = Source->FAxisText;
}

void TAxis3D::SetDefaultAngle()
{
    FAlpha = -25;
    FBeta = 15;
    FGamma = 0;
    FScaleFactX = FScaleFactY = FScaleFactZ = 1;
}

void TAxis3D::VerifyAngles()
{
    FAlpha = WrapAngle(FAlpha);
    FBeta = WrapAngle(FBeta);
    FGamma = WrapAngle(FGamma);
    FScaleFactX = ClampFactor(FScaleFactX);
    FScaleFactY = ClampFactor(FScaleFactY);
    FScaleFactZ = ClampFactor(FScaleFactZ);
    // Must come after X has been clamped, so that the shared factor is already within its limits.
    if (FIsoTropic)
        FScaleFactY = FScaleFactZ = FScaleFactX;
    FZFactor = std::isnan(FZFactor) ? 1 : std::clamp(FZFactor, 1.0f, 1e10f);
}

// RealizeWorld is what fills the Z scaler, so this is false until it has run; DrawAxis then draws
// nothing.
bool TAxis3D::Valid() const
{
    return TAxis2D::Valid() && FScaler[axZAxis];
}

// Sets the Z range, widened at both ends by Border as a fraction of the range. The new limits
// reach the projection at the next RealizeWorld, which is why the scaling is marked invalid.
void TAxis3D::SetUserUnitsZ(float LoValue, float HiValue, float Border)
{
    if (FScale[axZAxis] == scLog) {
        // The high limit is repaired first because a missing low limit is derived from it, three
        // decades below: 0 and 0 become 0.001 and 0.000001. Without this the logarithms would not
        // be finite.
        if (HiValue <= 0)
            HiValue = 0.001f;
        if (LoValue <= 0)
            LoValue = HiValue * 0.001f;
        const double a = std::log10(double(HiValue)), b = std::log10(double(LoValue));
        // On a logarithmic axis the border is a share of the decades, not of the difference: 1 to
        // 100 with Border 0.1 spans 2 decades, so each end moves by 0.2, giving about 0.63 to 158.
        const double m = double(Border) * (a - b);
        FUsHi[axZAxis] = float(std::pow(10.0, a + m));
        FUsLo[axZAxis] = float(std::pow(10.0, b - m));
    } else {
        double r = double(HiValue) - double(LoValue);
        // With equal limits the border would have no width to work on, so 100 is assumed: 5 to 5
        // with Border 0.1 becomes -5 to 15. A reversed range gives a negative r and is still
        // widened outwards.
        if (r == 0)
            r = 100;
        FUsHi[axZAxis] = float(HiValue + Border * r);
        FUsLo[axZAxis] = float(LoValue - Border * r);
    }
    FScalingValid = false;
}

// --- world -------------------------------------------------------------------------

void TAxis3D::RealizeWorld()
{
    // Dropping the old scalers first makes Valid() false if a later step throws, rather than
    // leaving old scalers in use with new units.
    for (auto& s : FScaler)
        s.reset();
    VerifyUserUnits();
    for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
        FScaler[a] = TScaler::CreateScaler(FScale[a], a);
        // The callback holds this pointer, so a scaler must not be used after its axis object is
        // gone.
        FScaler[a]->OnScalePosition = [this](TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo,
                                             QPoint& DispHi) { ScalePosition(Sender, Axis, Value, DispLo, DispHi); };
    }

    std::array<double, 3> lo{FUsLo[0], FUsLo[1], FUsLo[2]}, hi{FUsHi[0], FUsHi[1], FUsHi[2]};
    // Equal extents only make sense when every axis is linear: with a
    // logarithmic axis isotropy is off before anything is re-centred (a
    // linear re-centring could give a logarithmic axis a limit <= 0).
    if (FScale[axXAxis] != scLin || FScale[axYAxis] != scLin || FScale[axZAxis] != scLin)
        FIsoTropic = false;
    // All axes get the widest extent around their own centres: 0..10, 0..4 and 0..2 become 0..10,
    // -3..7 and -4..6. The local copies change, while the user's limits in FUsLo and FUsHi stay as
    // set.
    if (FIsoTropic) {
        const double half = std::max({std::fabs(hi[0] - lo[0]), std::fabs(hi[1] - lo[1]), std::fabs(hi[2] - lo[2])}) / 2;
        for (size_t a = 0; a < 3; ++a) {
            const double c = (lo[a] + hi[a]) / 2;
            lo[a] = c - half;
            hi[a] = c + half;
        }
        FScaleFactY = FScaleFactZ = FScaleFactX;
    }

    const int32_t left = FDrawOrigin.left(), right = DrawRight();
    const int32_t top = FDrawOrigin.top(), bottom = DrawBottom();
    // Half the box side is a quarter of the shorter side of the drawing area: 400 by 300 gives 75.
    // With factors of 1 and no perspective, a corner lies about 130 from the centre, within the
    // 150 available, however the box is turned.
    FInternalScale = float(std::min((right - left) / 4, (bottom - top) / 4));

    const int32_t d[3] = {Pixel(double(FInternalScale) * FScaleFactX), Pixel(double(FInternalScale) * FScaleFactY),
                          Pixel(double(FInternalScale) * FScaleFactZ)};
    // The eye lies on the negative Z side, ten half-sides from the centre: -750 for a scale of 75.
    // Rotate relies on this sign.
    FZFactor = -(10 * FInternalScale);

    const TAxisOptions loOpt[3] = {FAxOptionsXLo, FAxOptionsYLo, FAxOptionsZLo};
    const TAxisOptions hiOpt[3] = {FAxOptionsXHi, FAxOptionsYHi, FAxOptionsZHi};
    const TLabelFormat fmt[3] = {FXLabelFormat, FYLabelFormat, FZLabelFormat};
    for (size_t a = 0; a < 3; ++a) {
        TScaler& s = *FScaler[a];
        // The range is laid symmetrically around 0, so the rotation turns the box about its own
        // centre.
        s.SetScaling(lo[a], hi[a], -d[a], d[a], false);
        s.SetLoAxOptions(loOpt[a]);
        s.SetHiAxOptions(hiOpt[a]);
        s.SetLabelFormat(fmt[a]);
    }

    const double ra = FAlpha * std::numbers::pi / 180, rb = FBeta * std::numbers::pi / 180,
                 rg = FGamma * std::numbers::pi / 180;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb), sg = std::sin(rg),
                 cg = std::cos(rg);
    // Stored row by row, as Rotate reads it. The product turns a point about Z by FGamma first,
    // then about Y by FBeta, then about X by FAlpha; changing the order changes the picture for
    // the same angles.
    FRotMat.M = {float(cb * cg),
                 float(-cb * sg),
                 float(sb),
                 float(ca * sg + sa * sb * cg),
                 float(ca * cg - sa * sb * sg),
                 float(-sa * cb),
                 float(sa * sg - ca * sb * cg),
                 float(sa * cg + ca * sb * sg),
                 float(ca * cb)};

    FOrigin3D = QPoint((left + right) / 2, (top + bottom) / 2);
    for (size_t v = 0; v < 8; ++v) {
        const TCubeCorner& k = CubeCorners[v];
        FCube[v].User = {float(k.XHi ? hi[0] : lo[0]), float(k.YHi ? hi[1] : lo[1]), float(k.ZHi ? hi[2] : lo[2])};
    }
    // Needs the scalers, the matrix, FZFactor and FOrigin3D, so it must follow all of them.
    ProjectCube();
    if (FPerspective && !FAxOptionsZLo.Empty() && !FAxOptionsZHi.Empty()) {
        // perspective shifts the box: centre it vertically again
        int32_t ymin = FCube[0].Disp.y(), ymax = ymin;
        for (const TURDVector3D& c : FCube) {
            ymin = std::min(ymin, c.Disp.y());
            ymax = std::max(ymax, c.Disp.y());
        }
        // With the area from 0 to 300 and the box from 20 to 240, the origin moves down by (300 -
        // 260) / 2 = 20 and the box then spans 40 to 260. The corners must be projected again
        // because their pixels contain the origin.
        FOrigin3D.ry() += Pixel((double(top) + bottom - (double(ymin) + ymax)) / 2);
        ProjectCube();
    }
    ClassifyEdges();
    // The old choice of edges is dropped with the old projection. Until DrawAxis calls
    // FindFrontEdges, ScalePosition leaves the positions it is handed unchanged.
    FFrontAxisLo = {};
    FFrontAxisHi = {};
    FScalingValid = true;
}

void TAxis3D::ProjectCube()
{
    for (TURDVector3D& c : FCube)
        ScaleRotateDispEx(c);
}

// Sorts the box edges by the corner farthest from the eye, which has the largest rotated Z, and
// the corner opposite it. Edges matching the front corner's mask are left out, those matching the
// rear corner's become the native edges, and the rest are the outer edges that may carry numbers.
// Corner numbers run from 1 to 8, hence the - 1 at each array access.
void TAxis3D::ClassifyEdges()
{
    FRearPoint = 1;
    // The strict comparison keeps the lowest-numbered corner on a tie. When a face is seen
    // head-on, four corners share the greatest depth, and still one rear corner is chosen.
    for (int32_t v = 2; v <= 8; ++v)
        if (FCube[size_t(v - 1)].Rot.Z > FCube[size_t(FRearPoint - 1)].Rot.Z)
            FRearPoint = v;
    // Taken as the opposite corner rather than searched for, so that ties cannot yield a front and
    // rear corner on the same face.
    FFrontPoint = CubeVertices[size_t(FRearPoint - 1)].VIDOpp;
    const int32_t rearMask = CubeVertices[size_t(FRearPoint - 1)].PMask;
    const int32_t frontMask = CubeVertices[size_t(FFrontPoint - 1)].PMask;
    FVisibleAxis.clear();
    FNativeAxis.clear();
    FNative = {};
    for (const TCubeLine& e : CubeLines) {
        if (e.PMask & frontMask)
            continue;
        if (e.PMask & rearMask) {
            FNativeAxis.push_back(&e);
            FNative[e.Axis] = &e;
        } else
            FVisibleAxis.push_back(&e);
    }
}

// Of the outer edges of an axis, the one lower on the screen becomes the low side. The sum of the
// end points' Y stands for the edge's middle, and a larger sum is lower: with sums 300 and then
// 500, the second edge takes over as low and the first becomes high.
void TAxis3D::FindFrontEdges()
{
    FFrontAxisLo = {};
    FFrontAxisHi = {};
    for (const TCubeLine* e : FVisibleAxis) {
        const int32_t sum = Cube(e->CV1->VID).Disp.y() + Cube(e->CV2->VID).Disp.y();
        const TCubeLine*& lo = FFrontAxisLo[e->Axis];
        const TCubeLine*& hi = FFrontAxisHi[e->Axis];
        if (!lo) {
            lo = e;
            continue;
        }
        const int32_t first = Cube(lo->CV1->VID).Disp.y() + Cube(lo->CV2->VID).Disp.y();
        if (sum > first) {
            hi = lo;
            lo = e;
        } else
            hi = e;  // equal sums: the later edge is the high one
    }
}

// --- projection --------------------------------------------------------------------

TPoint3D TAxis3D::Scale(const TPoint3D& User) const
{
    const TScaler* s[3] = {FScaler[axXAxis].get(), FScaler[axYAxis].get(), FScaler[axZAxis].get()};
    // Without scalers each point maps to the box centre, so it is displayed at FOrigin3D.
    if (!s[0] || !s[1] || !s[2])
        return {};
    return {float(s[0]->UserToDisp(User.X)), float(s[1]->UserToDisp(User.Y)), float(s[2]->UserToDisp(User.Z))};
}

TPoint3D TAxis3D::Rotate(const TPoint3D& p) const
{
    const auto& m = FRotMat.M;
    float rx = m[0] * p.X + m[1] * p.Y + m[2] * p.Z;
    float ry = m[3] * p.X + m[4] * p.Y + m[5] * p.Z;
    float rz = m[6] * p.X + m[7] * p.Y + m[8] * p.Z;
    if (FPerspective) {
        // The distance from the eye, negative for points in front of it. With FZFactor -750, a
        // point at Z 75 gives -825 and shrinks by 0.91, while one at Z -75 gives -675 and grows by
        // 1.11.
        float d = FZFactor - rz;
        if (d > MinEyeDistance)
            d = MinEyeDistance;
        const float f = FZFactor / d;
        rx *= f;
        ry *= f;
        // Z is scaled too; for points in front of the eye this keeps their depth order, which
        // ClassifyEdges depends on.
        rz *= f;
    }
    return {rx, ry, rz};
}

void TAxis3D::ScaleRotateOnly(TURVector3D& URVec) const
{
    URVec.Rot = Rotate(Scale(URVec.User));
}

// Gives the same Z as ScaleRotateOnly without the work for X and Y, which keep their old values in
// Rot. Any change to the perspective in Rotate must be repeated here, or depths from the two would
// not compare.
void TAxis3D::ScaleRotateOnlyZ(TURVector3D& URVec) const
{
    const TPoint3D p = Scale(URVec.User);
    const auto& m = FRotMat.M;
    float rz = m[6] * p.X + m[7] * p.Y + m[8] * p.Z;
    if (FPerspective) {
        float d = FZFactor - rz;
        if (d > MinEyeDistance)
            d = MinEyeDistance;
        rz *= FZFactor / d;
    }
    URVec.Rot.Z = rz;
}

void TAxis3D::ScaleRotateDisp(TURVector3D& URVec, QPoint& Disp) const
{
    ScaleRotateOnly(URVec);
    float rx = URVec.Rot.X, ry = URVec.Rot.Y;
    if (FPerspective) {
        // a point near the eye: keep the direction, bound the distance
        const float ax = std::fabs(rx), ay = std::fabs(ry);
        // The larger coordinate is cut to the limit and the other shrinks in proportion: X
        // 429496736 with Y 100 becomes 214748368 with 50. Clamping each separately would bend a
        // line drawn towards the point. URVec.Rot keeps the unbounded values.
        if (ay < ax && ax > MaxNearEye) {
            ry *= MaxNearEye / ax;
            rx = rx < 0 ? -MaxNearEye : MaxNearEye;
        } else if (ax < ay && ay > MaxNearEye) {
            rx *= MaxNearEye / ay;
            ry = ry < 0 ? -MaxNearEye : MaxNearEye;
        }
        // Equal magnitudes take neither branch above; here both are cut alike, so the direction
        // still holds.
        rx = std::clamp(rx, -MaxNearEye, MaxNearEye);
        ry = std::clamp(ry, -MaxNearEye, MaxNearEye);
    }
    // Y is negated because it grows upwards in the diagram and downwards on the screen.
    Disp = QPoint(PixelAdd(FOrigin3D.x(), rx), PixelAdd(FOrigin3D.y(), -double(ry)));
}

void TAxis3D::ScaleRotateDispEx(TURDVector3D& URDVec) const
{
    URDVec.Rot = Rotate(Scale(URDVec.User));
    DispOnly(URDVec);
}

// Here User must already hold scaled coordinates, as returned by Scale; user units would be
// rotated as if they were pixels.
void TAxis3D::RotateDispOnly(TURDVector3D& URDVec) const
{
    URDVec.Rot = Rotate(URDVec.User);
    DispOnly(URDVec);
}

// Has no near-eye bound of the kind in ScaleRotateDisp: coordinates that are too large saturate
// one by one in PixelAdd.
void TAxis3D::DispOnly(TURDVector3D& URDVec) const
{
    URDVec.Disp = QPoint(PixelAdd(FOrigin3D.x(), URDVec.Rot.X), PixelAdd(FOrigin3D.y(), -double(URDVec.Rot.Y)));
}

void TAxis3D::FastUserToDisplay(float XUser, float YUser, float ZUser, QPoint& Disp) const
{
    TURVector3D v{{XUser, YUser, ZUser}, {}};
    ScaleRotateDisp(v, Disp);
}

QPoint TAxis3D::FastUserToDisplay(float XUser, float YUser, float ZUser) const
{
    QPoint p;
    FastUserToDisplay(XUser, YUser, ZUser, p);
    return p;
}

void TAxis3D::FastUserToDisplayArray(const TVector3DArray& User, TPointArray& Disp) const
{
    Disp.resize(User.size());
    for (size_t i = 0; i < User.size(); ++i)
        FastUserToDisplay(User[i].X, User[i].Y, User[i].Z, Disp[i]);
}

void TAxis3D::UserToScreenEx(float XUser, float YUser, float ZUser, QPoint& Disp, bool& IsVisible) const
{
    FastUserToDisplay(XUser, YUser, ZUser, Disp);
    IsVisible = true;
}

void TAxis3D::ScreenToUser(const QPoint&, int32_t, TPoint3D&, TPoint3D&) const
{
    throw Exception(QStringLiteral("TAxis3D.ScreenToUser not implemented!"));
}

// Both ends of an edge share the two coordinates across its axis, so one corner with the third
// replaced by Value gives the point. Edge must therefore run along Axis.
QPoint TAxis3D::EdgePoint(const TCubeLine* Edge, TAxis Axis, double Value) const
{
    TPoint3D p = Cube(Edge->CV1->VID).User;
    Coord(p, Axis) = float(Value);
    return FastUserToDisplay(p.X, p.Y, p.Z);
}

void TAxis3D::ScalePosition(TScaler*, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi)
{
    if (const TCubeLine* lo = FFrontAxisLo[Axis])
        DispLo = EdgePoint(lo, Axis, Value);
    // The high side's ticks and labels stand on the upper outer edge.
    if (const TCubeLine* hi = FFrontAxisHi[Axis])
        DispHi = EdgePoint(hi, Axis, Value);
}

// --- drawing -----------------------------------------------------------------------

double TAxis3D::AxisTitleAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    // Negated because screen Y points down, so positive angles turn counter-clockwise. Folding
    // into -90..90 keeps the text from standing on its head: from (100,100) to (0,50) gives 153.4,
    // which becomes -26.6.
    double a = -std::atan2(double(Y2) - Y1, double(X2) - X1) * 180 / std::numbers::pi;
    if (a > 90)
        a -= 180;
    else if (a < -90)
        a += 180;
    return a;
}

bool TAxis3D::AxisTitleShifted(double Angle, TAxTickOrientation HiOrientation)
{
    return (Angle >= 0 && (HiOrientation == axtVerTickTopText || HiOrientation == axtHorTickLeftText)) ||
           (Angle <= 0 && (HiOrientation == axtVerTickTopText || HiOrientation == axtHorTickRightText));
}

TAxisOptions TAxis3D::LoOptions(TAxis A) const
{
    return A == axXAxis ? FAxOptionsXLo : (A == axYAxis ? FAxOptionsYLo : FAxOptionsZLo);
}

TAxisOptions TAxis3D::HiOptions(TAxis A) const
{
    return A == axXAxis ? FAxOptionsXHi : (A == axYAxis ? FAxOptionsYHi : FAxOptionsZHi);
}

void TAxis3D::DrawAxis()
{
    FTextWidthLo = FTextWidthHi = 0;
    TTargetInfo* ti = TargetInfo();
    if (!Valid() || !ti || !ti->Canvas())
        return;
    TCanvas& c = *ti->Canvas();
    // Must precede the preparation of ticks and labels, whose positions come from the edges chosen
    // here.
    FindFrontEdges();
    for (auto& s : FScaler)
        s->PrepareTicksAndLabels(&c, RequestedLabels);
    // Must run before the labels, even for an axis without ticks, since it sets the sides on which
    // LabelRect places the text.
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        DrawAxisTicks(a, LoOptions(a), HiOptions(a));

    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Color = FDiagram->colAxisText();
    std::vector<QRect> drawn;
    for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
        // Marks where this axis's rectangles begin, so that its title clears its own numbers while
        // the full list still guards later axes against overlaps.
        const size_t before = drawn.size();
        if (DrawAxisLabels(a, LoOptions(a), HiOptions(a), drawn))
            DrawAxisTitle(a, std::vector<QRect>(drawn.begin() + std::ptrdiff_t(before), drawn.end()));
    }

    // The low X options decide for the whole box, not for the X edges alone.
    if (FAxOptionsXLo.Contains(axoAxis)) {
        auto drawEdges = [&](const std::vector<const TCubeLine*>& edges, TColor colour) {
            ResetCanvasPen(c, colour, ti->PenWidth300(3));
            for (const TCubeLine* e : edges) {
                const QPoint p1 = Cube(e->CV1->VID).Disp, p2 = Cube(e->CV2->VID).Disp;
                c.MoveTo(p1.x(), p1.y());
                c.LineTo(p2.x(), p2.y());
            }
        };
        drawEdges(FVisibleAxis, FDiagram->colAxis3DFront());
        drawEdges(FNativeAxis, FDiagram->colAxis3DRear());
    }
}

void TAxis3D::DrawAxisTicks(TAxis A, TAxisOptions Lo, TAxisOptions Hi)
{
    const TCubeLine* loEdge = FFrontAxisLo[A];
    const TCubeLine* hiEdge = FFrontAxisHi[A];
    TTargetInfo* ti = TargetInfo();
    if (!loEdge || !hiEdge || !ti || !ti->Canvas())
        return;
    TCanvas& c = *ti->Canvas();
    TScaler& s = *FScaler[A];
    const QPoint p1 = Cube(loEdge->CV1->VID).Disp, p2 = Cube(loEdge->CV2->VID).Disp;
    const int32_t left = FDrawOrigin.left(), right = DrawRight();
    const int32_t top = FDrawOrigin.top(), bottom = DrawBottom();
    int dx = 0, dy = 0;
    TAxisLabels& labels = s.AxisLabels();
    // The labels' sides follow the edge whether or not ticks are drawn.
    if (std::abs(p2.x() - p1.x()) > std::abs(p2.y() - p1.y())) {
        // Compares the middle of the edge with the middle of the area without halving either.
        // Ticks of the low edge point outwards, away from that middle, and those of the high edge
        // the opposite way.
        const bool above = p1.y() + p2.y() < top + bottom;
        dy = above ? -1 : 1;
        labels.SetTickOrLo(above ? axtVerTickTopText : axtVerTickBottomText);
        labels.SetTickOrHi(above ? axtVerTickBottomText : axtVerTickTopText);
    } else {
        const bool leftSide = p1.x() + p2.x() < left + right;
        dx = leftSide ? -1 : 1;
        labels.SetTickOrLo(leftSide ? axtHorTickLeftText : axtHorTickRightText);
        labels.SetTickOrHi(leftSide ? axtHorTickRightText : axtHorTickLeftText);
    }
    const bool lo = Lo.Contains(axoTicks), hi = Hi.Contains(axoTicks);
    if (!lo && !hi)
        return;
    ResetCanvasPen(c, FDiagram->colAxisTicks(), ti->PenWidth300(2));
    c.MoveTo(p1.x(), p1.y());
    c.LineTo(p2.x(), p2.y());
    // Ticks take two thirds of the length that LabelRect reserves, which leaves a gap before the
    // text: 6 of 9 pixels.
    const int32_t len = (2 * FTickLength) / 3;
    const bool hasLabels = Lo.Contains(axoLabels) || Hi.Contains(axoLabels);
    s.ForEachTick([&](double pos, bool canSkip) {
        if (canSkip && hasLabels)
            return;
        if (lo) {
            const QPoint p = EdgePoint(loEdge, A, pos);
            c.MoveTo(p.x(), p.y());
            c.LineTo(p.x() + len * dx, p.y() + len * dy);
        }
        if (hi) {
            const QPoint p = EdgePoint(hiEdge, A, pos);
            c.MoveTo(p.x(), p.y());
            c.LineTo(p.x() - len * dx, p.y() - len * dy);
        }
    });
}

QRect TAxis3D::LabelRect(const TAxisLabel& Label, bool AtLo, TAxTickOrientation Orientation) const
{
    // where DrawLabel puts the text: beside the tick, centred on it
    const TTargetInfo* ti = TargetInfo();
    const QPoint P = AtLo ? Label.DispLo() : Label.DispHi();
    const int32_t w = Label.Width(), h = Label.Height(), th = ti ? ti->TextHeight() : h;
    int x = P.x(), y = P.y();
    switch (Orientation) {
    case axtVerTickBottomText:
        x -= w / 2;
        y += FTickLength;
        break;
    case axtVerTickTopText:
        x -= w / 2;
        y -= FTickLength + th + 2;
        break;
    case axtHorTickLeftText:
        x -= FTickLength + w + 2;
        y -= th / 2;
        break;
    case axtHorTickRightText:
        x += FTickLength + 2;
        y -= th / 2;
        break;
    }
    // a power of ten is taller than a line and raised above it
    return QRect(x, y + th - h, w, h);
}

bool TAxis3D::DrawAxisLabels(TAxis A, TAxisOptions Lo, TAxisOptions Hi, std::vector<QRect>& Drawn)
{
    TTargetInfo* ti = TargetInfo();
    const bool loLabels = Lo.Contains(axoLabels), hiLabels = Hi.Contains(axoLabels);
    const bool dots = Lo.Contains(axoDotLines);
    if (!ti || !ti->Canvas() || (!loLabels && !hiLabels && !dots))
        return false;
    TCanvas& c = *ti->Canvas();
    const TScaler& s = *FScaler[A];
    const TCubeLine* loEdge = FFrontAxisLo[A];
    const TCubeLine* hiEdge = FFrontAxisHi[A];
    const TCubeLine* native = FNative[A];
    // A text height of 0 means the font has not been measured; LabelRect needs it below.
    if (ti->TextHeight() == 0)
        ti->MeasureFont();
    // Kept as a count rather than an iterator, because push_back may move the storage. Labels of
    // this axis are added behind it, so they are not tested against each other.
    const auto earlier = std::ptrdiff_t(Drawn.size());
    for (const TAxisLabel* L : s.AxisLabels()) {
        if (dots && L->ShowDots() && native && loEdge && hiEdge) {
            // the grid on the two rear faces that meet in the native edge
            ResetCanvasPen(c, FDiagram->colDotLine(), 1, TPenStyle::psDot);
            const QPoint n = EdgePoint(native, A, L->Value());
            for (const TCubeLine* e : {loEdge, hiEdge}) {
                const QPoint p = EdgePoint(e, A, L->Value());
                c.MoveTo(p.x(), p.y());
                c.LineTo(n.x(), n.y());
            }
        }
        // Two axes meet at a vertex of the box: a label that would cover
        // one of an earlier axis is left out.
        for (const bool atLo : {true, false}) {
            if (!(atLo ? loLabels : hiLabels))
                continue;
            const QRect r = LabelRect(*L, atLo, atLo ? s.AxisLabels().TickOrLo() : s.AxisLabels().TickOrHi());
            if (std::any_of(Drawn.begin(), Drawn.begin() + earlier, [&](const QRect& d) { return d.intersects(r); }))
                continue;
            DrawLabel(c, s, *L, atLo, (atLo ? Hi : Lo).Contains(axoTicks));
            // Recorded after drawing, so a label that was left out neither blocks others nor
            // pushes the title outwards.
            Drawn.push_back(r);
        }
    }
    // Also true when no number was drawn, for instance with dotted lines alone, so the axis still
    // gets its title.
    return true;
}

void TAxis3D::DrawAxisTitle(TAxis A, const std::vector<QRect>& Labels)
{
    // The title names the numbers: it stands along the edge that carries
    // them (the low side's when it shows labels, else the high side's), at
    // its middle, beyond its ticks and numbers.
    const bool loLabels = LoOptions(A).Contains(axoLabels);
    const TCubeLine* edge = loLabels ? FFrontAxisLo[A] : FFrontAxisHi[A];
    const TCubeLine* other = loLabels ? FFrontAxisHi[A] : FFrontAxisLo[A];
    TTargetInfo* ti = TargetInfo();
    if (!edge || !ti || !ti->Canvas())
        return;
    TCanvas& c = *ti->Canvas();
    const QString text = OnGetAxisText ? OnGetAxisText(A) : FAxisText[A];
    if (text.isEmpty())
        return;
    const QPointF p1 = Cube(edge->CV1->VID).Disp, p2 = Cube(edge->CV2->VID).Disp;
    const double angle = AxisTitleAngle(int32_t(p1.x()), int32_t(p1.y()), int32_t(p2.x()), int32_t(p2.y()));
    const double rad = angle * std::numbers::pi / 180;
    // along the text, and from its top to its bottom (Y down)
    const QPointF u(std::cos(rad), -std::sin(rad)), d(std::sin(rad), std::cos(rad));
    // away from the box: from the other outer edge of the axis across this one
    QPointF away = (p1 + p2) / 2 - (other ? (QPointF(Cube(other->CV1->VID).Disp) + QPointF(Cube(other->CV2->VID).Disp)) / 2
                                          : QPointF(FOrigin3D));
    const double side = away.x() * d.x() + away.y() * d.y();
    // The text stays upright, so the outward direction is either its bottom side or its top side.
    const QPointF out = side >= 0 ? d : -d;
    if (ti->TextHeight() == 0)
        ti->MeasureFont();
    const double th = ti->TextHeight(), w = c.TextExtent(text).width();
    // The farthest corner of the numbers, measured at right angles to the edge, and at least the
    // tick length. With a level edge at 200 and numbers ending at 221 the reach is 21; a line
    // height of 12 adds 3, and the text starts at 224.
    double reach = FTickLength;
    // QRect's right and bottom are the last pixels inside it, so 1 is added to reach the true
    // outer corners.
    for (const QRect& r : Labels)
        for (const QPointF q : {QPointF(r.topLeft()), QPointF(r.topRight()) + QPointF(1, 0),
                                QPointF(r.bottomLeft()) + QPointF(0, 1), QPointF(r.bottomRight()) + QPointF(1, 1)}) {
            const QPointF v = q - p1;
            reach = std::max(reach, v.x() * out.x() + v.y() * out.y());
        }
    // the near side of the text a quarter line beyond the numbers
    QPointF at = (p1 + p2) / 2 + out * (reach + 0.25 * th) - u * (w / 2);
    // The text is placed by its top, but on this side its bottom faces the numbers, so it moves up
    // by one more line.
    if (side < 0)
        at -= d * th;
    RotatedTextOutAt(c, Pixel(at.x()), Pixel(at.y()), angle, text);
}
