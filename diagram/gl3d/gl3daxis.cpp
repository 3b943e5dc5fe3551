/*
 * Lays out and draws the box of axes around a 3-D diagram's target node, and converts between user
 * units and screen points. A scaler per axis maps user values to display units, which are the
 * node's own coordinates; the matrices stored by the last UpdateAxis take these on to the window.
 * UpdateAxis must run first: it rebuilds the lines and texts from a render state, and the drawing
 * methods then show that stored result as walls, lines and painted texts. Window points count Y
 * upward, while text anchors count it downward, so many steps turn Y over with the viewport
 * height.
 */
#include "diagram/gl3d/gl3daxis.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/mathutil.h"
#include "base/ui/canvas.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/gl3d/glinc.h"

namespace {

constexpr double GridRelLo = 0.01, GridRelHi = 0.99;
// The gap between a title and the ends of its edge's ticks, in lines, and
// how many quarter lines it may move further out to clear the labels.
constexpr double TitleGap = 0.25;
constexpr int TitleSteps = 24;

// The walls: a node drawn in the tree, before the data.
class TAxisDrawRoot : public TGLNode {
public:
    TAxisDrawRoot(TGLAxis3d* A, TGLNode* Parent) : TGLNode(QStringLiteral("Axis_Draw_Root"), Parent), FAxis(A) {}

protected:
    void Render(const TGLRenderInfo&) override { FAxis->RenderPlanes(); }

private:
    // Points back to the axis that creates and holds this node, so the node must not delete it.
    TGLAxis3d* FAxis;
};

void GlColor(TColor c, float alpha = 1)
{
    const QColor q = ColorToQColor(c);
    glColor4f(float(q.redF()), float(q.greenF()), float(q.blueF()), alpha);
}

}  // namespace

// Hangs a text box of size e on the anchor, with Y counted downward; Rotation is left to the
// callers. With the anchor at (100, 50), a size of 40 by 10, taRightJustify and tlBottom, the box
// starts at (60, 40): it ends at the anchor and stands above it.
QRectF TLabelObject::Rect(const QSizeF& e) const
{
    double x = Anchor.x(), y = Anchor.y();
    if (Alignment == taRightJustify)
        x -= e.width();
    else if (Alignment == taCenter)
        x -= e.width() / 2;
    if (Layout == tlBottom)
        y -= e.height();
    else if (Layout == tlCenter)
        y -= e.height() / 2;
    return QRectF(x, y, e.width(), e.height());
}

// Returns end points in pairs, two per stroke, in a glyph of radius 1 that RenderLines scales to
// pixels. The pairs are drawn as GL_LINES, so a new glyph must give an even number of points.
std::vector<QPointF> TMarker::Segments(TMarkerType Type)
{
    switch (Type) {
    case mtCross: return {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    case mtDiagCross: return {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    // Twelve chords of 30 degrees; inner points are given twice because the strokes are separate,
    // which makes 24 points.
    case mtCircle: {
        std::vector<QPointF> v;
        for (int i = 0; i < 12; ++i) {
            const double a0 = i * std::numbers::pi / 6, a1 = (i + 1) * std::numbers::pi / 6;
            v.push_back({std::cos(a0), std::sin(a0)});
            v.push_back({std::cos(a1), std::sin(a1)});
        }
        return v;
    }
    case mtNone: break;
    }
    return {};
}

// FAxOptions holds a low and a high side per axis, at axis * 2 and axis * 2 + 1. The colours are,
// in order: front edges, rear edge, ticks, texts, grid and walls. The order matters, since the
// layout picks them by number.
TGLAxis3d::TGLAxis3d(TDiagramGL3D* ADiagram) : TGLNode(QStringLiteral("Axis3D")), FDiagram(ADiagram)
{
    FAxisDrawRoot = std::make_unique<TAxisDrawRoot>(this, &FDrawRoot);
    FMarkersRoot.MoveTo(&FDrawRoot);  // after the walls
    const TAxisOptions lo = TAxisOptions::All(), hi = {axoAxis, axoTicks, axoDotLines};
    FAxOptions = {lo, hi, lo, hi, lo, hi};
    FColors = {RGBColor(255, 0, 0), RGBColor(128, 128, 128), 0, 0, RGBColor(128, 128, 128), RGBColor(192, 192, 192)};
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        SetUserUnitsAxis(a, FUsLo[a], FUsHi[a], 0.2);
}

TGLAxis3d::~TGLAxis3d() = default;

// --- user units ------------------------------------------------------------------

void TGLAxis3d::SetUserUnitsAxis(TAxis a, double Lo, double Hi, double Border)
{
    // The range is kept as given, without the border, because ScreenToUser sizes its search box by
    // it.
    FRangeLo[a] = Lo;
    FRangeHi[a] = Hi;
    if (FScale[a] == scLog) {
        // A logarithm needs positive limits, so a high end at or below zero becomes 0.001 and such
        // a low end is put three decades below the high one.
        if (Hi <= 0)
            Hi = 0.001;
        if (Lo <= 0)
            Lo = Hi * 0.001;
        // On a log scale the border is a share of the decades: 1 to 1000 with a border of 0.2
        // gives m = 0.6, so the limits become about 0.25 and 3981.
        const double h = std::log10(Hi), l = std::log10(Lo);
        const double m = Border * (h - l);
        FUsHi[a] = std::pow(10.0, h + m);
        FUsLo[a] = std::pow(10.0, l - m);
    } else {
        // An empty range is treated as 100 wide, so that the axis keeps a length: 5 to 5 with a
        // border of 0.2 becomes -15 to 25. A reversed range has a negative r and so still widens
        // outward.
        double r = Hi - Lo;
        if (r == 0)
            r = 100;
        FUsHi[a] = Hi + Border * r;
        FUsLo[a] = Lo - Border * r;
    }
    SetupScaler(a);
}

// Sets the limit without a border. The data range can grow here but not shrink, so it still covers
// whatever it covered before.
void TGLAxis3d::SetUsLo(TAxis a, double v)
{
    FUsLo[a] = v;
    FRangeLo[a] = std::min(FRangeLo[a], v);
    FRangeHi[a] = std::max(FRangeHi[a], v);
    SetupScaler(a);
}

void TGLAxis3d::SetUsHi(TAxis a, double v)
{
    FUsHi[a] = v;
    FRangeLo[a] = std::min(FRangeLo[a], v);
    FRangeHi[a] = std::max(FRangeHi[a], v);
    SetupScaler(a);
}

// The scaler is of the old kind at this point; SetupScaler notices the difference and builds a new
// one.
void TGLAxis3d::SetScale(TAxis a, TScale s)
{
    FScale[a] = s;
    SetupScaler(a);
}

void TGLAxis3d::SetLabelFormat(TAxis a, TLabelFormat f)
{
    FLabelFormat[a] = f;
    SetupScaler(a);
}

// The offset concerns the X numbers alone, so just the X scaler is set up again.
void TGLAxis3d::SetXUserOffset(double v)
{
    FXUserOffset = v;
    SetupScaler(axXAxis);
}

// No scaler is touched here; the flag takes effect when the next UpdateAxis calls ApplyIsotropy.
void TGLAxis3d::SetIsotropic(bool v)
{
    FIsotropic = v;
}

// Index is axis * 2 plus the side, so it must lie in 0 to 5. Index 3 is the high side of axis 1,
// and 3 / 2 gives that axis back for its scaler.
void TGLAxis3d::SetAxOptions(int Index, TAxisOptions o)
{
    FAxOptions[size_t(Index)] = o;
    SetupScaler(TAxis(Index / 2));
}

// Hides the walls, the lines and the axis texts. Custom labels and their markers do not depend on
// this flag.
void TGLAxis3d::SetShowAxis(bool v)
{
    FShowAxis = v;
    FAxisDrawRoot->SetVisible(v);
    FAxisTextRoot.SetVisible(v);
}

// Brings one scaler in line with the fields. Every setter that changes a scaler's input must end
// here, or the conversions go on with the old limits.
void TGLAxis3d::SetupScaler(TAxis a)
{
    auto& s = FScaler[a];
    if (!s || s->Scale() != FScale[a]) {
        // A scaler's kind is fixed when it is made, so another kind means a new object, and both
        // callbacks have to be attached again.
        s = TScaler::CreateScaler(FScale[a], a);
        s->OnScalePosition = [this](TScaler*, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi) {
            // Where the label lands at the front edges (window, top-down).
            const int H = FState.Viewport.H;
            auto at = [&](const TCubeLine* e) {
                // Until LayoutBox has chosen the front edges there is no place to report, and the
                // origin stands in.
                if (!e)
                    return QPoint();
                const TVec3 w = LocalToWindow(EdgePoint(e, Axis, UserToDisplayAxis(Axis, Value)));
                return QPoint(RoundEven32(w.X), RoundEven32(H - w.Y));
            };
            DispLo = at(FFrontLo[Axis]);
            DispHi = at(FFrontHi[Axis]);
        };
        // Sizes are rounded up, so the whole pixels handed to the scaler are not smaller than the
        // text.
        s->AxisLabels().OnGetTextExtent = [this](const QString& Text, QSize& Extent) {
            const QSizeF e = TextExtent(Text);
            Extent = QSize(int(std::ceil(e.width())), int(std::ceil(e.height())));
        };
    }
    // FAABB holds half the box's size, so the user limits land at -half and +half, right on the
    // box's faces.
    const double half = FAABB[a];
    s->SetScalingFloat(FUsLo[a], FUsHi[a], -half, half, false);
    s->SetLoAxOptions(FAxOptions[size_t(a * 2)]);
    s->SetHiAxOptions(FAxOptions[size_t(a * 2 + 1)]);
    s->SetLabelFormat(FLabelFormat[a]);
    if (a == axXAxis)
        s->SetUserOffset(FXUserOffset);
}

// A null target clears the pointer but leaves the node under its present parent.
void TGLAxis3d::SetTargetObject(TGLNode* t)
{
    FTargetObject = t;
    if (t)
        UpdateTarget();
}

// Takes over the target's size and goes under it in the tree. It has to run again when the
// target's CubeDimensions change, since FAABB and the scalers hold copies derived from them.
void TGLAxis3d::UpdateTarget()
{
    if (!FTargetObject)
        return;
    FAABB = FTargetObject->CubeDimensions * 0.5;
    if (Parent() != FTargetObject)
        MoveTo(FTargetObject);
    // This class has a SetScale of its own for the kind of axis scale, so the node's method is
    // named in full. Unit scale and zero position make display units equal to the target's local
    // units.
    TGLNode::SetScale({1, 1, 1});
    SetPosition({});
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        SetupScaler(a);
}

// --- conversions ----------------------------------------------------------------

double TGLAxis3d::UserToDisplayAxis(TAxis a, double v) const
{
    // Without a scaler the result is 0; Valid tells whether the three scalers are there.
    return FScaler[a] ? FScaler[a]->UserToDisp(v) : 0;
}

double TGLAxis3d::DisplayToUserAxis(TAxis a, double v) const
{
    return FScaler[a] ? FScaler[a]->DispToUser(v) : 0;
}

TVec3 TGLAxis3d::UserToDisplay(const TVec3& u) const
{
    return {UserToDisplayAxis(axXAxis, u.X), UserToDisplayAxis(axYAxis, u.Y), UserToDisplayAxis(axZAxis, u.Z)};
}

TVec3 TGLAxis3d::DisplayToUser(const TVec3& d) const
{
    return {DisplayToUserAxis(axXAxis, d.X), DisplayToUserAxis(axYAxis, d.Y), DisplayToUserAxis(axZAxis, d.Z)};
}

// Display units are this node's local coordinates, so its absolute matrix is all that is left to
// apply.
TVec3 TGLAxis3d::UserToWorld(const TVec3& u) const
{
    return AbsoluteMatrix().MapPoint(UserToDisplay(u));
}

// Works with the matrix and viewport of the last UpdateAxis, and fails before the first one. After
// the camera or the node moves, the answer is that of the old picture until the next update.
bool TGLAxis3d::UserToScreen(const TVec3& u, TVec3& Window) const
{
    if (!FLaidOut)
        return false;
    return Project(FLocalToClip, FState.Viewport, UserToDisplay(u), Window);
}

// Unlike UserToScreen, this does not report whether the projection succeeded.
TVec3 TGLAxis3d::LocalToWindow(const TVec3& Local) const
{
    TVec3 w;
    Project(FLocalToClip, FState.Viewport, Local, w);
    return w;
}

TVec3 TGLAxis3d::WindowToLocal(const TVec3& Window) const
{
    TVec3 l;
    UnProject(FLocalToClip, FState.Viewport, Window, l);
    return l;
}

// Measures by advance width and line height, not by the ink, so the texts of one font have equal
// heights and number boxes line up.
QSizeF TGLAxis3d::TextExtent(const QString& Text) const
{
    const QFontMetricsF fm(FState.Font);
    return {fm.horizontalAdvance(Text), fm.height()};
}

// Grows A by the gap on its four sides and looks for an overlap with B, so two boxes can count as
// crowded without touching.
bool TGLAxis3d::Crowded(const QRectF& A, const QRectF& B) const
{
    const double gx = FLabelGap.width(), gy = FLabelGap.height();
    return A.adjusted(-gx, -gy, gx, gy).intersects(B);
}

bool TGLAxis3d::Valid() const
{
    return FScaler[0] && FScaler[1] && FScaler[2];
}

// Gives the pixel without a depth test, which spares the read-back that UserToScreenEx does. With
// a height of 400, a window Y of 100.2 becomes 299.8 and rounds to 300. A failed projection gives
// the point (0, 0).
void TGLAxis3d::FastUserToDisplay(float X, float Y, float Z, QPoint& Disp) const
{
    TVec3 w;
    if (!UserToScreen({X, Y, Z}, w)) {
        Disp = QPoint();
        return;
    }
    Disp = QPoint(RoundEven32(w.X), RoundEven32(FState.Viewport.H - w.Y));
}

// IsVisible stays false when the projection fails or no depth reader is set, so false does not by
// itself mean hidden behind something.
void TGLAxis3d::UserToScreenEx(float X, float Y, float Z, QPoint& Disp, bool& IsVisible) const
{
    IsVisible = false;
    if (OnCheckActiveBuffer)
        OnCheckActiveBuffer();
    TVec3 w;
    if (!UserToScreen({X, Y, Z}, w)) {
        Disp = QPoint();
        return;
    }
    Disp = QPoint(RoundEven32(w.X), RoundEven32(FState.Viewport.H - w.Y));
    // The depth reader counts rows upward as the window point does, so Y is not turned over here;
    // floor picks the pixel that contains the point.
    if (OnReadDepth)
        IsVisible = DepthVisible(OnReadDepth(int(std::floor(w.X)), int(std::floor(w.Y))), w.Z);
}

// Turns the pixel into the 3-D point seen there by means of the depth buffer, then spreads it to a
// box from P1 to P2. Both stay unchanged when nothing is laid out yet or no depth reader is set.
void TGLAxis3d::ScreenToUser(const QPoint& Pt, int32_t PixWidth, TPoint3D& P1, TPoint3D& P2) const
{
    if (OnCheckActiveBuffer)
        OnCheckActiveBuffer();
    if (!FLaidOut || !OnReadDepth)
        return;
    const int H = FState.Viewport.H;
    // The top pixel row 0 of a picture 400 high is row 399 counted upward. The point is then taken
    // at the pixel's centre, 399.5, which H - y - 0.5 gives.
    const float d = OnReadDepth(Pt.x(), H - 1 - Pt.y());
    const TVec3 local = WindowToLocal({Pt.x() + 0.5, H - Pt.y() - 0.5, d});
    const TVec3 u = DisplayToUser(local);
    const int m = std::min(FState.Viewport.W, FState.Viewport.H);
    // The half width of the box is a share of the data range: 4 pixels in a picture of 800 by 400
    // give 0.01, so a range of 50 reaches 0.5 to either side.
    const double w = m > 0 ? double(PixWidth) / m : 0;
    TVec3 v;
    for (int a = 0; a < 3; ++a)
        v[a] = w * (FRangeHi[size_t(a)] - FRangeLo[size_t(a)]);
    P2 = {float(u.X + v.X), float(u.Y + v.Y), float(u.Z + v.Z)};
    P1 = {float(u.X - v.X), float(u.Y - v.Y), float(u.Z - v.Z)};
}

// The list owns the label, and the caller gets a plain pointer that remains good as the list
// grows, because the labels are held by pointer. The label has no place on the screen until the
// next UpdateAxis.
TCustom3dLabel* TGLAxis3d::CreateCustomLabel(const TVec3& AUserPoint, const QString& AText)
{
    auto l = std::make_unique<TCustom3dLabel>();
    l->UserCoord = AUserPoint;
    l->Text = AText;
    l->Color = FColors[3];
    FCustomLabels.push_back(std::move(l));
    return FCustomLabels.back().get();
}

// --- layout --------------------------------------------------------------------

TVec3 TGLAxis3d::EdgePoint(const TCubeLine* Edge, TAxis a, double t) const
{
    // Starts at one end of the edge and replaces the coordinate along the axis by t, in display
    // units. This is right just for an edge parallel to axis a, whose two ends agree in the other
    // coordinates. VID counts from 1.
    TVec3 p = FCubeLocal[size_t(Edge->CV1->VID - 1)];
    p[a] = t;
    return p;
}

void TGLAxis3d::AddLine(std::vector<TAxisLine>& to, std::vector<TVec3> pts, TColor c, float w)
{
    to.push_back({std::move(pts), c, w});
}

// Widens the finer axes until a display unit is worth the same on each linear one. If X has 10
// user units per display unit and Y runs from 0 to 5 at 5, the centre 2.5 stays, the half width
// becomes 2.5 * 10 / 5 = 5, and Y shows -2.5 to 7.5. The result replaces FUsLo and FUsHi.
void TGLAxis3d::ApplyIsotropy()
{
    if (!FIsotropic || !Valid())
        return;
    // a: the largest user units per display unit of the three axes
    double a = 0;
    for (auto& s : FScaler)
        a = std::max(a, std::fabs(s->DispFactor()));
    for (TAxis ax : {axXAxis, axYAxis, axZAxis}) {
        // A log axis is not stretched, though its factor did take part in the maximum above.
        if (FScale[ax] != scLin)
            continue;
        const double f = std::fabs(FScaler[ax]->DispFactor());
        // The tolerance is relative, so rounding does not widen an axis that already matches a
        // little more at each update.
        if (f <= 0 || std::fabs(f - a) <= 1e-12 * a)
            continue;
        const double c = (FUsLo[ax] + FUsHi[ax]) / 2, h = (FUsHi[ax] - FUsLo[ax]) / 2 * a / f;
        FUsLo[ax] = c - h;
        FUsHi[ax] = c + h;
        SetupScaler(ax);
    }
}

// Finds the corner farthest from the camera and sorts the edges by it. The texts, grid and walls
// all build on this choice, so it must come before LayoutAxis and be repeated when the view
// changes.
void TGLAxis3d::LayoutBox()
{
    const TVec3 e = FAABB;
    // vertex k at the corners 1 (-X, -Y, +Z) .. 8 (+X, -Y, -Z)
    static constexpr int sgn[8][3] = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1},   {1, -1, 1},
                                      {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}};
    const TMat4 abs = AbsoluteMatrix();
    double far = -1;
    FRearPoint = 1;
    for (size_t k = 0; k < 8; ++k) {
        FCubeLocal[k] = {sgn[k][0] * e.X, sgn[k][1] * e.Y, sgn[k][2] * e.Z};
        FCubeScreen[k] = LocalToWindow(FCubeLocal[k]);
        const double d = Length(abs.MapPoint(FCubeLocal[k]) - FState.CameraPosition);
        // The small margin lets the lower-numbered corner win a tie, so rounding noise does not
        // make the walls jump in a straight-on view.
        if (d > far + 1e-9) {
            far = d;
            FRearPoint = int32_t(k + 1);
        }
    }
    FFrontPoint = CubeVertices[size_t(FRearPoint - 1)].VIDOpp;
    const int32_t frontMask = CubeVertices[size_t(FFrontPoint - 1)].PMask;
    const int32_t rearMask = CubeVertices[size_t(FRearPoint - 1)].PMask;
    FFrontLo = {};
    FFrontHi = {};
    FNative = {};
    for (const TCubeLine& l : CubeLines) {
        // Edges that share a mask bit with the front corner would cross in front of the data and
        // carry nothing. Those that share one with the rear corner become the native edges, and
        // the rest compete for the front-low and front-high places.
        if (l.PMask & frontMask)
            continue;
        if (l.PMask & rearMask) {
            FNative[l.Axis] = &l;
            continue;
        }
        // The sum of the ends' heights ranks two edges of an axis. Window Y counts upward, so with
        // sums of 220 and 620 the first is lower on the screen and becomes front-low.
        const double sum = FCubeScreen[size_t(l.CV1->VID - 1)].Y + FCubeScreen[size_t(l.CV2->VID - 1)].Y;
        if (!FFrontLo[l.Axis]) {
            FFrontLo[l.Axis] = &l;
            continue;
        }
        const TCubeLine* first = FFrontLo[l.Axis];
        const double firstSum =
            FCubeScreen[size_t(first->CV1->VID - 1)].Y + FCubeScreen[size_t(first->CV2->VID - 1)].Y;
        if (sum < firstSum) {
            FFrontHi[l.Axis] = first;
            FFrontLo[l.Axis] = &l;
        } else {
            FFrontHi[l.Axis] = &l;  // equal sums: the later edge is front-hi
        }
    }
}

// Works in a fixed order: tick directions, then the numbers, then grid and ticks, and the title
// last, because its distance depends on the boxes of the numbers. It needs the corners and edges
// from LayoutBox.
void TGLAxis3d::LayoutAxis(TAxis a)
{
    TScaler& s = *FScaler[a];
    const TAxisOptions opt[2] = {FAxOptions[size_t(a * 2)], FAxOptions[size_t(a * 2 + 1)]};
    const TCubeLine* edge[2] = {FFrontLo[a], FFrontHi[a]};
    if (!edge[0] || !edge[1] || !FNative[a])
        return;
    const double H = FState.Viewport.H;
    const float tick = float(TickSize * FDPIScale);
    const TColor tickColor = FColors[2], textColor = FColors[3], gridColor = FColors[4];

    // tick vectors and text placement per side
    auto screenOf = [&](const TCubeLine* e, int end) {
        const TVec3 w = FCubeScreen[size_t((end == 0 ? e->CV1 : e->CV2)->VID - 1)];
        return QPointF(w.X, w.Y);
    };
    TTextAlignment align[2];
    TTextLayout layout[2];
    QPointF tv[2];
    for (int side = 0; side < 2; ++side) {
        const QPointF p1 = screenOf(edge[side], 0), p2 = screenOf(edge[side], 1);
        const QPointF o1 = screenOf(edge[1 - side], 0), o2 = screenOf(edge[1 - side], 1);
        const QPointF d = p2 - p1, m = (p1 + p2) / 2 - (o1 + o2) / 2;
        // The normal is turned to point away from the axis' other front edge. For an edge from
        // (100, 100) to (300, 100) with the other one above it, n starts as (0, 200), m points
        // down, and n flips to (0, -200), so the ticks hang below.
        QPointF n(-d.y(), d.x());
        if (n.x() * m.x() + n.y() * m.y() < 0)
            n = -n;
        double len = std::hypot(n.x(), n.y());
        // An edge seen end-on has no direction on the screen; the line between the two edges'
        // middles serves instead, and if that vanishes too, the tick points straight down.
        if (len < 1e-9) {
            n = m;
            len = std::hypot(n.x(), n.y());
        }
        tv[side] = len > 1e-9 ? n * (tick / len) : QPointF(0, -tick);
        FTickVector[size_t(a * 2 + side)] = tv[side];
        // Beside a steep edge the numbers stand left or right of it, beside a flat one above or
        // below. Y counts upward here, so a negative tick Y means the text hangs by its top.
        if (std::fabs(d.y()) > std::fabs(d.x())) {
            layout[side] = tlCenter;
            align[side] = tv[side].x() > 0 ? taLeftJustify : taRightJustify;
        } else {
            align[side] = taCenter;
            layout[side] = tv[side].y() < 0 ? tlTop : tlBottom;
        }
    }

    // A number of user value v on a side: its 3-D point, window point and
    // the text hung from the tick's end in the side's alignment.
    struct TPlaced {
        TVec3 Local, Window, Anchor;
    };
    auto place = [&](int side, double v) {
        TPlaced p;
        // X numbers carry the user offset but the scaler works without it: with an offset of 1000
        // the number 1005 sits at user value 5.
        p.Local = EdgePoint(edge[side], a, s.UserToDisp(v - (a == axXAxis ? FXUserOffset : 0)));
        p.Window = LocalToWindow(p.Local);
        p.Anchor = {p.Window.X + tv[side].x(), p.Window.Y + tv[side].y(), p.Window.Z};
        return p;
    };
    auto labelAt = [&](int side, const TPlaced& p, const QString& Text) {
        TLabelObject lo;
        lo.Text = Text;
        lo.Anchor = QPointF(p.Anchor.X, H - p.Anchor.Y);
        lo.Depth = p.Window.Z;
        lo.Alignment = align[side];
        lo.Layout = layout[side];
        return lo;
    };
    // The scaler lowers its label count until no number crowds another one
    // before it, measured by the boxes as they will be drawn, on each side
    // that shows its numbers (on the low side when none does: the ticks
    // keep their spacing).
    const bool anyLabels = opt[0].Contains(axoLabels) || opt[1].Contains(axoLabels);
    s.AxisLabels().OnCrowded = [&](const TAxisLabels& Labels) {
        // Just the last number is compared with the earlier ones.
        const int last = Labels.Count() - 1;
        const TAxisLabel* nl = Labels.GetItem(last);
        for (int side = 0; side < 2; ++side) {
            if (anyLabels ? !opt[side].Contains(axoLabels) : side != 0)
                continue;
            const QRectF r = labelAt(side, place(side, nl->Value()), nl->Text()).Rect(TextExtent(nl->Text()));
            for (int i = 0; i < last; ++i) {
                const TAxisLabel* ol = Labels.GetItem(i);
                if (Crowded(r, labelAt(side, place(side, ol->Value()), ol->Text()).Rect(TextExtent(ol->Text())))) {
                    return true;
                }
            }
        }
        return false;
    };
    s.PrepareTicksAndLabels(nullptr, RequestedLabels);
    // The callback refers to locals of this method and must not outlive the call.
    s.AxisLabels().OnCrowded = nullptr;
    const int n = s.AxisLabels().Count();
    auto& labels = FLabels[a];
    // Entry 0 is the title, then come n numbers of the low side and n of the high side. With n = 5
    // there are 11 entries, and the third number of the high side is at 1 + 5 + 2 = 8. Other
    // methods rely on this order.
    labels.assign(size_t(2 * n + 1), TLabelObject{});
    auto& grid = FGrid[a];
    grid.clear();
    const double dispLo = s.DispLo(), dispHi = s.DispHi();
    const double span = std::fabs(dispHi - dispLo);

    for (int i = 0; i < n; ++i) {
        // GetLabel counts from 1, unlike GetItem above, which counts from 0.
        const TAxisLabel* L = s.AxisLabels().GetLabel(i + 1);
        const double t = s.UserToDisp(L->Value() - (a == axXAxis ? FXUserOffset : 0));
        const double rel = span > 0 ? std::fabs(t - dispLo) / span : 0;
        // grid on the rear walls
        if (rel >= GridRelLo && rel <= GridRelHi && (opt[0].Contains(axoDotLines) || opt[1].Contains(axoDotLines))) {
            std::vector<TVec3> pts;
            // The line runs from the low front edge over the rear edge to the high front edge,
            // across two walls. With the option on one side alone it covers that side's wall.
            if (opt[0].Contains(axoDotLines))
                pts.push_back(EdgePoint(edge[0], a, t));
            pts.push_back(EdgePoint(FNative[a], a, t));
            if (opt[1].Contains(axoDotLines))
                pts.push_back(EdgePoint(edge[1], a, t));
            AddLine(grid, std::move(pts), gridColor, float(FDPIScale));
        }
        for (int side = 0; side < 2; ++side) {
            const TPlaced p = place(side, L->Value());
            TLabelObject& lo = labels[size_t(1 + side * n + i)];
            lo = labelAt(side, p, L->Text());
            lo.Visible = opt[side].Contains(axoLabels);
            lo.Color = textColor;
            // The tick's end is chosen in the window and taken back to local units, so ticks keep
            // their length in pixels at any zoom yet are drawn with the same matrix as the grid.
            if (opt[side].Contains(axoTicks))
                AddLine(grid, {p.Local, WindowToLocal(p.Anchor)}, tickColor, float(2 * FDPIScale));
        }
    }

    // minor ticks
    if (opt[0].Contains(axoTicks) || opt[1].Contains(axoTicks)) {
        s.ForEachTick([&](double pos, bool) {
            const double t = s.UserToDisp(pos);
            for (int side = 0; side < 2; ++side) {
                if (!opt[side].Contains(axoTicks))
                    continue;
                const TVec3 local = EdgePoint(edge[side], a, t);
                const TVec3 w = LocalToWindow(local);
                // Ticks without numbers get half the length and half the line width of the
                // numbered ones.
                const TVec3 end{w.X + tv[side].x() / 2, w.Y + tv[side].y() / 2, w.Z};
                AddLine(grid, {local, WindowToLocal(end)}, tickColor, float(FDPIScale));
            }
        });
    }

    // The title stands along the edge that carries the axis' numbers (the
    // low side's when it shows them, else the high side's), at its middle,
    // beyond the ticks and the numbers: next to the values it names, never
    // on an edge where another axis' numbers stand.
    const int titleSide = opt[0].Contains(axoLabels) ? 0 : 1;
    TLabelObject& title = labels[0];
    title.Text = OnGetAxisText ? OnGetAxisText(a) : FAxisText[a];
    const QPointF p1 = screenOf(edge[titleSide], 0), p2 = screenOf(edge[titleSide], 1);
    // The angle is folded into -90 to 90 degrees so that the title is not upside down: an edge at
    // 135 degrees gives a title at -45.
    double angle = std::atan2(p2.y() - p1.y(), p2.x() - p1.x()) * 180 / std::numbers::pi;
    if (angle > 90)
        angle -= 180;
    else if (angle < -90)
        angle += 180;
    const QPointF tvt = tv[titleSide];
    const double tvLen = std::hypot(tvt.x(), tvt.y());
    const QPointF out = tvLen > 1e-9 ? tvt / tvLen : QPointF(0, -1);
    // Title anchors count Y downward, so the outward direction is turned over before PlaceTitle
    // adds it to them.
    FTitleOut[a] = QPointF(out.x(), -out.y());
    // how far the side's numbers reach out from the edge's line
    double reach = tvLen;
    for (int i = 0; i < n; ++i) {
        const TLabelObject& l = labels[size_t(1 + titleSide * n + i)];
        if (!l.Visible || l.Text.isEmpty())
            continue;
        const QRectF r = l.Rect(TextExtent(l.Text));
        for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            // Measures how far a corner of the number's box lies from the edge along the outward
            // direction. With out = (0, -1), the edge at height 100 and a corner at 80, the reach
            // is 20.
            const QPointF v(c.x() - p1.x(), (H - c.y()) - p1.y());
            reach = std::max(reach, v.x() * out.x() + v.y() * out.y());
        }
    }
    const QPointF mid = (p1 + p2) / 2 + out * (reach + TitleGap * FCharSize.height());
    // This point supplies just the depth for the title's visibility test; the place comes from the
    // middle on the screen, which perspective can separate from the projected 3-D middle.
    const TVec3 wm = LocalToWindow((FCubeLocal[size_t(edge[titleSide]->CV1->VID - 1)] +
                                    FCubeLocal[size_t(edge[titleSide]->CV2->VID - 1)]) * 0.5);
    title.Visible = !title.Text.isEmpty();
    title.Anchor = QPointF(mid.x(), H - mid.y());
    title.Depth = wm.Z;
    title.Rotation = angle;
    title.Alignment = taCenter;
    // the text stands on the side the tick vector points to, in its own frame
    const double ra = angle * std::numbers::pi / 180;
    // Turns the tick vector into the title's own frame. For a flat edge with the tick (0, -5) this
    // gives -5, so the title hangs by its top and grows away from the box.
    const double up = -std::sin(ra) * tvt.x() + std::cos(ra) * tvt.y();
    title.Layout = up >= 0 ? tlBottom : tlTop;
    title.Color = textColor;

    // edges
    auto edgeLine = [&](const TCubeLine* e, TColor c) {
        AddLine(FLinesOut, {FCubeLocal[size_t(e->CV1->VID - 1)], FCubeLocal[size_t(e->CV2->VID - 1)]}, c,
                float(2 * FDPIScale));
    };
    if (opt[0].Contains(axoAxis))
        edgeLine(edge[0], FColors[0]);
    if (opt[1].Contains(axoAxis))
        edgeLine(edge[1], FColors[0]);
    // The rear edge is drawn whatever the options of the two sides say.
    edgeLine(FNative[a], FColors[1]);
}

// Turns the title's box about its anchor just as DrawTexts turns the painted text, so the overlap
// tests see what will be drawn. Rotation counts counterclockwise, while Qt turns clockwise with Y
// downward, hence the minus sign.
QPolygonF TGLAxis3d::TitleBox(TAxis a) const
{
    if (FLabels[a].empty())
        return {};
    const TLabelObject& t = FLabels[a].front();
    TLabelObject at = t;
    at.Anchor = QPointF(0, 0);
    QTransform m;
    m.translate(t.Anchor.x(), t.Anchor.y());
    m.rotate(-t.Rotation);
    return m.map(QPolygonF(at.Rect(TextExtent(t.Text))));
}

// Looks at the numbers of the three axes, not just its own. Counting starts at 1 to pass over the
// titles.
bool TGLAxis3d::TitleOnLabel(TAxis a) const
{
    const QPolygonF box = TitleBox(a);
    for (const auto& list : FLabels)
        for (size_t i = 1; i < list.size(); ++i) {
            const TLabelObject& l = list[i];
            if (l.Visible && !l.Text.isEmpty() && box.intersects(QPolygonF(l.Rect(TextExtent(l.Text)))))
                return true;
        }
    return false;
}

// Compares with lower axes alone, so the titles have to be placed in the order X, Y, Z.
bool TGLAxis3d::TitleOnTitle(TAxis a) const
{
    const QPolygonF box = TitleBox(a);
    for (int b = 0; b < int(a); ++b) {
        const auto& other = FLabels[size_t(b)];
        if (!other.empty() && other.front().Visible && !other.front().Text.isEmpty() &&
            box.intersects(TitleBox(TAxis(b))))
            return true;
    }
    return false;
}

void TGLAxis3d::PlaceTitle(TAxis a)
{
    // The title moves away from the box, in steps of a quarter line, until
    // it clears every visible label (its own side's labels and those of the
    // other axes at the corners) and the titles placed before it; without
    // room within a few lines it stays.
    auto& labels = FLabels[a];
    if (labels.empty() || !labels.front().Visible)
        return;
    TLabelObject& title = labels.front();
    // With a line height of 16 a step is 4 pixels, and the 24 steps reach at most 96 pixels, or
    // six lines.
    const QPointF start = title.Anchor, step = FTitleOut[a] * (0.25 * FCharSize.height());
    for (int i = 0; i < TitleSteps && TitleOnLabel(a); ++i)
        title.Anchor += step;
    if (TitleOnLabel(a))
        title.Anchor = start;
    // further out where it runs into an earlier title
    const QPointF clear = title.Anchor;
    for (int i = 0; i < TitleSteps && TitleOnTitle(a); ++i)
        title.Anchor += step;
    if (TitleOnTitle(a) || TitleOnLabel(a))
        title.Anchor = clear;
}

QRectF TGLAxis3d::TextBounds() const
{
    QRectF b;
    for (const auto& list : FLabels)
        for (size_t i = 0; i < list.size(); ++i) {
            const TLabelObject& l = list[i];
            if (!l.Visible || l.Text.isEmpty())
                continue;
            // The first entry of a list is the title and needs its turned box; the list's position
            // in FLabels tells its axis.
            b |= i == 0 ? TitleBox(TAxis(&list - FLabels.data())).boundingRect() : l.Rect(TextExtent(l.Text));
        }
    return b;
}

void TGLAxis3d::KeepTextsInPicture()
{
    // A text that would still stick out of the picture is moved into it: a
    // title where it then covers no label and no title, a tick label next
    // to its tick.
    const QRectF inPicture(FState.Viewport.X, -FState.Viewport.Y, FState.Viewport.W, FState.Viewport.H);
    if (inPicture.isEmpty())
        return;
    // Gives the smallest move that brings a box inside: in a picture 400 wide, a box from 380 to
    // 420 moves by -20. A text larger than the picture is not moved, as one end would stick out
    // anyway.
    auto shiftInto = [&inPicture](const QRectF& r) {
        QPointF shift(0, 0);
        if (r.width() > inPicture.width() || r.height() > inPicture.height())
            return shift;
        if (r.left() < inPicture.left())
            shift.rx() = inPicture.left() - r.left();
        else if (r.right() > inPicture.right())
            shift.rx() = inPicture.right() - r.right();
        if (r.top() < inPicture.top())
            shift.ry() = inPicture.top() - r.top();
        else if (r.bottom() > inPicture.bottom())
            shift.ry() = inPicture.bottom() - r.bottom();
        return shift;
    };
    for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
        auto& labels = FLabels[a];
        if (labels.empty() || !labels.front().Visible || labels.front().Text.isEmpty())
            continue;
        TLabelObject& title = labels.front();
        const QPointF placed = title.Anchor;
        title.Anchor += shiftInto(TitleBox(a).boundingRect());
        // Unlike a number, a title without a free place goes back and stays visible.
        if (TitleOnLabel(a) || TitleOnTitle(a))
            title.Anchor = placed;
    }
    // A number moved onto another one (crowding one of its own axis) is
    // left out: numbers never overlap.
    auto onAnother = [this](size_t Axis, size_t Index) {
        const TLabelObject& l = FLabels[Axis][Index];
        const QRectF r = l.Rect(TextExtent(l.Text));
        for (size_t b = 0; b < FLabels.size(); ++b)
            for (size_t i = 1; i < FLabels[b].size(); ++i) {
                const TLabelObject& o = FLabels[b][i];
                if ((b == Axis && i == Index) || !o.Visible || o.Text.isEmpty())
                    continue;
                const QRectF ro = o.Rect(TextExtent(o.Text));
                // Numbers of the same axis must keep the full gap, while those of different axes
                // just must not overlap.
                if (b == Axis ? Crowded(r, ro) : r.intersects(ro))
                    return true;
            }
        return false;
    };
    for (size_t a = 0; a < FLabels.size(); ++a)
        for (size_t i = 1; i < FLabels[a].size(); ++i) {
            TLabelObject& l = FLabels[a][i];
            if (!l.Visible || l.Text.isEmpty())
                continue;
            const QPointF shift = shiftInto(l.Rect(TextExtent(l.Text)));
            // A number that was not moved is not tested again, so this pass hides moved numbers
            // alone.
            if (shift.isNull())
                continue;
            l.Anchor += shift;
            if (onAnother(a, i))
                l.Visible = false;
        }
}

// Hidden numbers do not push others away, so Y must be settled before Z: a Y number that gave way
// to X no longer costs a Z number its place.
void TGLAxis3d::GiveWayToLowerAxes(TAxis a)
{
    // A number of Y or Z gives way to a visible number of a lower axis it
    // touches (where two axes meet at a corner, or pass each other on the
    // screen); X keeps all of its numbers.
    for (size_t i = 1; i < FLabels[a].size(); ++i) {
        TLabelObject& l = FLabels[a][i];
        if (!l.Visible || l.Text.isEmpty())
            continue;
        const QRectF r = l.Rect(TextExtent(l.Text));
        for (int lower = 0; lower < int(a) && l.Visible; ++lower)
            for (size_t k = 1; k < FLabels[size_t(lower)].size(); ++k) {
                const TLabelObject& o = FLabels[size_t(lower)][k];
                if (o.Visible && !o.Text.isEmpty() && r.intersects(o.Rect(TextExtent(o.Text)))) {
                    l.Visible = false;
                    break;
                }
            }
    }
}

void TGLAxis3d::HideLoneNumbers()
{
    // A side left with one number (the others gave way) shows none: a lone
    // number reads as a scale that is not there.
    for (auto& labels : FLabels) {
        const size_t n = (labels.size() - 1) / 2;
        for (size_t side = 0; side < 2 && n > 0; ++side) {
            TLabelObject* lone = nullptr;
            int shown = 0;
            for (size_t i = 0; i < n; ++i) {
                TLabelObject& l = labels[1 + side * n + i];
                if (l.Visible && !l.Text.isEmpty()) {
                    lone = &l;
                    ++shown;
                }
            }
            // The title and the ticks stay; two or more numbers are left alone, and so is a side
            // that shows none.
            if (shown == 1)
                lone->Visible = false;
        }
    }
}

// Custom labels are projected from world coordinates, apart from the axis' own edges, so they are
// placed even while the axis is hidden.
void TGLAxis3d::LayoutCustomLabels()
{
    const double H = FState.Viewport.H;
    for (auto& cl : FCustomLabels) {
        const TVec3 world = UserToWorld(cl->UserCoord);
        cl->MarkerObject.WorldPosition = world;
        TVec3 w;
        TLabelObject& lo = cl->LabelObject;
        lo.Text = cl->Text;
        // An empty text hides the label but not its marker, which RenderLines projects for itself.
        lo.Visible = Project(FState.ViewProjection, FState.Viewport, world, w) && !cl->Text.isEmpty();
        lo.Anchor = QPointF(w.X, H - w.Y);
        lo.Depth = w.Z;
        lo.Color = cl->Color;
        lo.Alignment = cl->Alignment;
        lo.Layout = cl->Layout;
        if (cl->AutoAlign) {
            TVec3 r;
            if (Project(FState.ViewProjection, FState.Viewport, UserToWorld(cl->UserRefPoint), r)) {
                // The text runs away from the reference point: right of it the text starts at the
                // label's point, otherwise it ends there. A reference point higher on the screen
                // makes the text hang below.
                lo.Alignment = w.X > r.X ? taLeftJustify : taRightJustify;
                lo.Layout = r.Y > w.Y ? tlTop : tlBottom;
            }
        }
    }
}

// Rebuilds the whole layout, and must be called again after a change to the camera, viewport,
// font, options or limits. The state and matrix are stored first because the projections below
// read them.
void TGLAxis3d::UpdateAxis(const TAxisRenderState& State)
{
    FState = State;
    FDPIScale = State.DpiScale;
    FLocalToClip = State.ViewProjection * AbsoluteMatrix();
    const QFontMetricsF fm(State.Font);
    FCharSize = QSizeF(fm.horizontalAdvance(QLatin1Char('W')), fm.height());
    FLabelGap = QSizeF(fm.horizontalAdvance(QStringLiteral("000")), 0.5 * fm.height());
    FLaidOut = true;
    FTextBounds = QRectF();
    // The old lines and labels go before the early return below, so a hidden axis leaves nothing
    // of the former layout behind.
    FLinesOut.clear();
    for (auto& g : FGrid)
        g.clear();
    for (auto& l : FLabels)
        l.clear();
    // Isotropy changes the limits, so it comes before anything that places a user value.
    ApplyIsotropy();
    LayoutBox();
    LayoutCustomLabels();
    // user units under User_Draw_Root
    if (Valid()) {
        // The user origin's place and the scalers' factors make this node's children live in user
        // units, so they follow when the limits change.
        FUserDrawRoot.SetPosition(UserToDisplay({0, 0, 0}));
        FUserDrawRoot.SetScale({FScaler[0]->UserFactor(), FScaler[1]->UserFactor(), FScaler[2]->UserFactor()});
    }
    if (!FShowAxis || !Valid())
        return;
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        LayoutAxis(a);
    GiveWayToLowerAxes(axYAxis);
    GiveWayToLowerAxes(axZAxis);
    // Runs before the titles are placed, so they need not step around numbers that will not be
    // shown.
    HideLoneNumbers();
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        PlaceTitle(a);
    // Taken before the texts are pushed inward, so the bounds tell how much room the texts want,
    // even beyond the picture.
    FTextBounds = TextBounds();
    KeepTextsInPicture();
    // Moving texts into the picture may have hidden more numbers, which can leave a side with one.
    HideLoneNumbers();
}

// --- drawing ----------------------------------------------------------------------

void TGLAxis3d::RenderPlanes()
{
    // Draws the three faces that meet at the rear corner, in local units with the matrices already
    // loaded.
    if (!ShowPlanes || !FLaidOut || !FRearPoint)
        return;
    const TVec3 rear = FCubeLocal[size_t(FRearPoint - 1)];
    const QColor c = ColorToQColor(FColors[5]);
    const float col[4] = {float(c.redF()), float(c.greenF()), float(c.blueF()), 1};
    const float amb[4] = {0.25f, 0.25f, 0.25f, 1};
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
    glEnable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    // Pushes the walls slightly back in depth, so the grid lines lying in the same planes are not
    // broken up by them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, amb);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, col);
    // The wall colour is also emitted, so the walls keep at least their full colour when turned
    // away from the light.
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, col);
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glBegin(GL_QUADS);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        TVec3 nrm;
        nrm[i] = rear[i] > 0 ? -1 : 1;  // toward the box
        glNormal3d(nrm.X, nrm.Y, nrm.Z);
        // The four corners go round the face in the same order for low and high walls, so some
        // faces are seen from behind; that is why culling is off.
        const double sj[4] = {-1, 1, 1, -1}, sk[4] = {-1, -1, 1, 1};
        for (int q = 0; q < 4; ++q) {
            TVec3 p;
            p[i] = rear[i];
            p[j] = sj[q] * FAABB[j];
            p[k] = sk[q] * FAABB[k];
            glVertex3d(p.X, p.Y, p.Z);
        }
    }
    glEnd();
    glPopAttrib();
}

// Draws with the stored layout but the view passed in Info. The attributes are restored at the
// end, while the modelview matrix is overwritten, so later drawing has to load its own.
void TGLAxis3d::RenderLines(const TGLRenderInfo& Info)
{
    if (!FLaidOut)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Lines are tested against the depth buffer but do not write to it, so depths read for picking
    // and for text visibility are those of the solid parts.
    glDepthMask(GL_FALSE);
    if (AntiAliasedLines) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glMatrixMode(GL_MODELVIEW);
    const auto mv = (Info.View * AbsoluteMatrix()).ToFloat();
    glLoadMatrixf(mv.data());
    auto draw = [](const std::vector<TAxisLine>& lines) {
        for (const TAxisLine& l : lines) {
            glLineWidth(std::max(1.0f, l.Width));
            GlColor(l.Color);
            glBegin(GL_LINE_STRIP);
            for (const TVec3& p : l.Points)
                glVertex3d(p.X, p.Y, p.Z);
            glEnd();
        }
    };
    if (FShowAxis && FAxisDrawRoot->Visible()) {
        for (const auto& g : FGrid)
            draw(g);
        draw(FLinesOut);
    }
    // markers: glyphs in window units at their points' depth
    if (!FCustomLabels.empty()) {
        const TViewport& vp = Info.Viewport;
        // One unit is one pixel here, so markers keep their size at any zoom; the tile matrix
        // comes in front so that a picture drawn in tiles gets its part of them.
        const auto proj = (Info.Tile * TMat4::Ortho(0, vp.W, 0, vp.H, 0, 1)).ToFloat();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadMatrixf(proj.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDepthFunc(GL_LEQUAL);
        for (const auto& cl : FCustomLabels) {
            const TMarker& m = cl->MarkerObject;
            TVec3 w;
            if (m.MarkerType == mtNone || !Project(FState.ViewProjection, vp, m.WorldPosition, w))
                continue;
            // Length counts in lines of text: a length of 1 with a line height of 16 gives a
            // radius of 8 pixels.
            const double r = m.Length * 0.5 * FCharSize.height();
            glLineWidth(std::max(1.0f, float(m.LineWidth * FDPIScale)));
            GlColor(cl->Color);
            glBegin(GL_LINES);
            // With near 0 and far 1 a point at depth d needs z = -d; the 1e-4 brings the glyph
            // slightly forward, so the surface it marks does not swallow it.
            for (const QPointF& p : TMarker::Segments(m.MarkerType))
                glVertex3d(w.X + p.x() * r, w.Y + p.y() * r, -(w.Z - 1e-4));
            glEnd();
        }
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopAttrib();
}

// Paints the texts with QPainter in the picture's own pixels. Without a Depth function nothing is
// hidden behind the data.
void TGLAxis3d::DrawTexts(QPainter& p, const std::function<float(int, int)>& Depth) const
{
    if (!FLaidOut)
        return;
    const int H = FState.Viewport.H;
    p.save();
    p.setFont(FState.Font);
    auto draw = [&](const TLabelObject& l) {
        if (!l.Visible || l.Text.isEmpty())
            return;
        // Turns the anchor back to rows counted upward for the depth reader. One pixel decides for
        // the whole text, so a label is shown complete or not at all.
        const int px = int(std::floor(l.Anchor.x())), py = int(std::floor(H - l.Anchor.y()));
        if (Depth && !DepthVisible(Depth(px, py), l.Depth))
            return;
        p.save();
        p.translate(l.Anchor);
        p.rotate(-l.Rotation);
        TLabelObject at = l;
        at.Anchor = QPointF(0, 0);
        const QRectF r = at.Rect(TextExtent(l.Text));
        p.setPen(ColorToQColor(l.Color));
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, l.Text);
        p.restore();
    };
    if (FShowAxis)
        for (const auto& labels : FLabels)
            for (const TLabelObject& l : labels)
                draw(l);
    // Custom labels are drawn even when the axis is switched off.
    for (const auto& cl : FCustomLabels)
        draw(cl->LabelObject);
    p.restore();
}
