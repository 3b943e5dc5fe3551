// The axis cube's layout, computed on the CPU from the camera's matrices
// (no OpenGL needed).
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <set>

#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "gl3d_scene.h"

namespace {

constexpr int W = 400, H = 300;

TAxisRenderState StateOf(TDiagramGL3D& d)
{
    TAxisRenderState st;
    st.ViewProjection = d.Camera()->ProjectionMatrix(W, H) * d.Camera()->ViewMatrix();
    st.Viewport = {0, 0, W, H};
    st.CameraPosition = d.Camera()->Position();
    st.DpiScale = 1;
    st.Font = QFont(QStringLiteral("DejaVu Sans"));
    st.Font.setPixelSize(13);
    return st;
}

void Layout(TDiagramGL3D& d)
{
    d.Refit(W, H);
    d.Axis()->UpdateAxis(StateOf(d));
}

// Lays the axis out for every turn (in steps of TurnStep degrees) at each
// pitch and calls Check(turn, pitch) after each layout.
template <class F>
void ForEachView(TDiagramGL3D& d, int TurnStep, std::initializer_list<int> Pitches, F Check)
{
    for (int turn = 0; turn < 360; turn += TurnStep)
        for (int pitch : Pitches) {
            d.MainCube()->ResetRotation();
            d.MainCube()->Pitch(pitch);
            d.MainCube()->Turn(turn);
            Layout(d);
            Check(turn, pitch);
        }
}

int LabelCount(const TGLAxis3d& ax, TAxis a)
{
    return int(ax.Labels(a).size() - 1) / 2;
}

}  // namespace

TEST(GLAxis3D, Placeholders)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    struct Case {
        TAxis a;
        double lo, hi, range_lo, range_hi;
        const char* title;
    };
    for (const Case c : {Case{axXAxis, 0.8, 2.2, 1, 2, "X Axis"}, Case{axYAxis, 2.8, 4.2, 3, 4, "Y Axis"},
                         Case{axZAxis, 4.8, 6.2, 5, 6, "Z Axis"}}) {
        EXPECT_NEAR(ax.UsLo(c.a), c.lo, 1e-6);
        EXPECT_NEAR(ax.UsHi(c.a), c.hi, 1e-6);
        EXPECT_EQ(ax.RangeLo(c.a), c.range_lo);
        EXPECT_EQ(ax.RangeHi(c.a), c.range_hi);
        EXPECT_EQ(ax.AxisText(c.a), QString::fromLatin1(c.title));
        // the user range spans the target's box
        EXPECT_NEAR(ax.UserToDisplayAxis(c.a, c.lo), -2.5, 1e-6);
        EXPECT_NEAR(ax.UserToDisplayAxis(c.a, c.hi), 2.5, 1e-6);
    }
    EXPECT_EQ(ax.HalfExtents(), (TVec3{2.5, 2.5, 2.5}));
    EXPECT_EQ(ax.TickSize, 8);
}

TEST(GLAxis3D, UserUnitsBorderRules)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    ax.SetScale(axZAxis, scLog);
    ax.SetUserUnitsZ(0, 0, 0.1f);  // limits <= 0: hi 0.001, lo hi / 1000; the border in decades
    EXPECT_NEAR(std::log10(ax.UsHi(axZAxis)), -2.7, 1e-6);
    EXPECT_NEAR(std::log10(ax.UsLo(axZAxis)), -6.3, 1e-6);
    ax.SetUserUnitsY(5, 5, 0.1f);  // a linear zero range counts as 100
    EXPECT_NEAR(ax.UsLo(axYAxis), -5, 1e-5);
    EXPECT_NEAR(ax.UsHi(axYAxis), 15, 1e-5);
    ax.SetUsHi(axXAxis, 7);  // a direct limit widens the range as given
    EXPECT_EQ(ax.RangeHi(axXAxis), 7);
}

TEST(GLAxis3D, FrontEdgesOfAFaceOnBox)
{
    // Looking straight down -Z with the orthogonal camera: the four far
    // corners are equally far (vertex 5 wins), and the two visible Y edges
    // have equal sums of screen Y: the later one (8) is front-hi.
    TDiagramGL3D d;
    d.SetPerspective(false);
    d.MainCube()->ResetRotation();
    Layout(d);
    const TGLAxis3d& ax = *d.Axis();
    EXPECT_EQ(ax.RearPoint(), 5);
    EXPECT_EQ(ax.FrontPoint(), 3);
    EXPECT_EQ(ax.FrontLo(axYAxis)->LID, 2);
    EXPECT_EQ(ax.FrontHi(axYAxis)->LID, 8);
    EXPECT_EQ(ax.FrontLo(axXAxis)->LID, 1);
    EXPECT_EQ(ax.FrontHi(axXAxis)->LID, 7);
    EXPECT_EQ(ax.Native(axXAxis)->LID, 5);
    EXPECT_EQ(ax.Native(axYAxis)->LID, 6);
    EXPECT_EQ(ax.Native(axZAxis)->LID, 9);
    // the low X edge's tick points down, the labels hang below it, centred
    const QPointF tv = ax.TickVector(axXAxis, false);
    EXPECT_NEAR(tv.x(), 0, 1e-9);
    EXPECT_NEAR(tv.y(), -8, 1e-9);
    const TLabelObject& first = ax.Labels(axXAxis)[1];
    EXPECT_EQ(first.Alignment, taCenter);
    EXPECT_EQ(first.Layout, tlTop);
    // the vertical Y edge at the left: labels to the left, right-aligned
    EXPECT_EQ(ax.Labels(axYAxis)[1].Alignment, taRightJustify);
    EXPECT_EQ(ax.Labels(axYAxis)[1].Layout, tlCenter);
}

TEST(GLAxis3D, GridLeavesOutTheAxisEndsButNotTheirLabels)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    ax.SetUserUnitsX(0, 10, 0);
    ax.SetAxisColor(4, RGBColor(1, 2, 3));  // grid
    Layout(d);
    const int n = LabelCount(ax, axXAxis);
    ASSERT_GE(n, 3);
    std::set<QString> texts;
    for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(ax.Labels(axXAxis)[size_t(i)].Visible);
        texts.insert(ax.Labels(axXAxis)[size_t(i)].Text);
    }
    EXPECT_TRUE(texts.count(QStringLiteral("0")));
    EXPECT_TRUE(texts.count(QStringLiteral("10")));
    int grid = 0;
    for (const TAxisLine& l : ax.GridLines(axXAxis)) {
        if (l.Color != RGBColor(1, 2, 3))
            continue;
        ++grid;
        // lo front edge, native edge, hi front edge: three points, inside
        ASSERT_EQ(l.Points.size(), 3u);
        EXPECT_GT(std::fabs(2.5 - std::fabs(l.Points[1].X)), 0.01);
    }
    EXPECT_EQ(grid, n - 2);
}

TEST(GLAxis3D, CornerLabelsOfYAndZGiveWayToX)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    ax.SetUserUnitsX(0, 100, 0);
    ax.SetUserUnitsY(0, 100, 0);
    ax.SetUserUnitsZ(0, 100, 0);
    // labels on both sides of every axis
    for (int i = 0; i < 6; ++i)
        ax.SetAxOptions(i, TAxisOptions::All());
    const QFontMetricsF fm(StateOf(d).Font);
    const double mw = 0.15 * fm.horizontalAdvance(QLatin1Char('W')), mh = 0.15 * fm.height();
    int hidden = 0;
    ForEachView(d, 15, {-60, -20, 25, 70}, [&](int turn, int pitch) {
        for (const TLabelObject& l : ax.Labels(axXAxis))
            EXPECT_TRUE(l.Visible || l.Text.isEmpty());
        auto corners = [&](TAxis a) {
            std::vector<const TLabelObject*> v;
            const int n = LabelCount(ax, a);
            // an axis seen end-on may have no labels at all: no corners
            // then (entry 0 is its title)
            if (n == 0)
                return v;
            for (int side = 0; side < 2; ++side)
                for (int i : {0, n - 1})
                    v.push_back(&ax.Labels(a)[size_t(1 + side * n + i)]);
            return v;
        };
        for (TAxis a : {axYAxis, axZAxis}) {
            const int n = LabelCount(ax, a);
            for (int i = 1; i <= 2 * n; ++i) {
                const TLabelObject& l = ax.Labels(a)[size_t(i)];
                const bool corner = i == 1 || i == n || i == n + 1 || i == 2 * n;
                // an inner number goes only with its whole side (the one
                // left is no scale)
                const int first = i <= n ? 1 : n + 1;
                bool sideShown = false;
                for (int k = first; k < first + n; ++k)
                    sideShown = sideShown || ax.Labels(a)[size_t(k)].Visible;
                if (!l.Visible) {
                    EXPECT_TRUE(corner || !sideShown) << "inner label hidden";
                    ++hidden;
                }
            }
            for (const TLabelObject* l : corners(a)) {
                if (!l->Visible)
                    continue;
                for (int lower = 0; lower < int(a); ++lower)
                    for (const TLabelObject* o : corners(TAxis(lower))) {
                        if (!o->Visible)
                            continue;
                        const QRectF x = l->Rect(ax.TextExtent(l->Text)).intersected(o->Rect(ax.TextExtent(o->Text)));
                        EXPECT_FALSE(x.width() > mw && x.height() > mh) << turn << "/" << pitch;
                    }
            }
        }
    });
    EXPECT_GT(hidden, 0);
}

TEST(GLAxis3D, IsotropyWidensOnlyLinearAxes)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    ax.SetUserUnitsX(0, 10, 0);
    ax.SetScale(axYAxis, scLog);
    ax.SetUserUnitsY(1, 1000, 0);
    ax.SetUserUnitsZ(0, 100, 0);
    ax.SetIsotropic(true);
    Layout(d);
    // 20 user units per display unit on Z is the largest: X widens about 5
    EXPECT_NEAR(ax.UsLo(axXAxis), -45, 1e-9);
    EXPECT_NEAR(ax.UsHi(axXAxis), 55, 1e-9);
    EXPECT_NEAR(ax.UsLo(axYAxis), 1, 1e-9);
    EXPECT_NEAR(ax.UsHi(axYAxis), 1000, 1e-9);
    EXPECT_NEAR(ax.UsLo(axZAxis), 0, 1e-9);
    EXPECT_NEAR(ax.UsHi(axZAxis), 100, 1e-9);
}

TEST(GLAxis3D, CustomLabelStandsAwayFromItsReferencePoint)
{
    TDiagramGL3D d;
    d.MainCube()->ResetRotation();
    TGLAxis3d& ax = *d.Axis();
    ax.SetUserUnitsX(0, 10, 0);
    ax.SetUserUnitsY(0, 10, 0);
    ax.SetUserUnitsZ(0, 10, 0);
    TCustom3dLabel* l = ax.CreateCustomLabel({5, 5, 5}, QStringLiteral("peak"));
    EXPECT_EQ(l->Layout, tlBottom);
    EXPECT_EQ(l->Alignment, taLeftJustify);
    l->AutoAlign = true;
    struct Case {
        TVec3 ref;
        TTextAlignment align;
        TTextLayout layout;
    };
    // reference lower left: text above and to the right; upper right: below and left
    for (const Case c : {Case{{1, 1, 5}, taLeftJustify, tlBottom}, Case{{9, 9, 5}, taRightJustify, tlTop},
                         Case{{9, 1, 5}, taRightJustify, tlBottom}}) {
        l->UserRefPoint = c.ref;
        Layout(d);
        EXPECT_EQ(l->LabelObject.Alignment, c.align) << c.ref.X << "," << c.ref.Y;
        EXPECT_EQ(l->LabelObject.Layout, c.layout) << c.ref.X << "," << c.ref.Y;
        EXPECT_EQ(l->LabelObject.Text, QStringLiteral("peak"));
        // the anchor is the point's pixel: the box's centre
        EXPECT_NEAR(l->LabelObject.Anchor.x(), W / 2.0, 1e-6);
        EXPECT_NEAR(l->LabelObject.Anchor.y(), H / 2.0, 1e-6);
    }
    // without AutoAlign the stored placement holds
    l->AutoAlign = false;
    l->Alignment = taCenter;
    Layout(d);
    EXPECT_EQ(l->LabelObject.Alignment, taCenter);
}

TEST(GLAxis3D, LabelBoxAndDepthTest)
{
    TLabelObject l;
    l.Anchor = QPointF(100, 50);
    struct Case {
        TTextAlignment a;
        TTextLayout y;
        QRectF r;
    };
    for (const Case c : {Case{taLeftJustify, tlTop, {100, 50, 40, 10}}, Case{taRightJustify, tlBottom, {60, 40, 40, 10}},
                         Case{taCenter, tlCenter, {80, 45, 40, 10}}}) {
        l.Alignment = c.a;
        l.Layout = c.y;
        EXPECT_EQ(l.Rect(QSizeF(40, 10)), c.r);
    }
    struct Depth {
        float d;
        double z;
        bool visible;
    };
    for (const Depth c : {Depth{1.0f, 0.95, true}, Depth{0.95f, 0.95, true}, Depth{0.9499f, 0.95, true},
                          Depth{0.9497f, 0.95, false}, Depth{0.5f, 0.9, false}}) {
        EXPECT_EQ(TGLAxis3d::DepthVisible(c.d, c.z), c.visible) << c.d << " " << c.z;
    }
}

namespace {

// The axis cube of the tests below: the wavelet view's ranges and titles.
void TitledAxes(TGLAxis3d& ax)
{
    ax.SetUserUnitsX(0, 1000, 0);
    ax.SetUserUnitsY(0, 0.18f, 0);
    ax.SetUserUnitsZ(0, 1000, 0);
    ax.SetAxisText(axXAxis, QStringLiteral("Time [µs]"));
    ax.SetAxisText(axYAxis, QStringLiteral("WT Coefficients"));
    ax.SetAxisText(axZAxis, QStringLiteral("Frequency [kHz]"));
}

// The edge whose numbers a title names: the low side's when it shows them.
const TCubeLine* LabelledEdge(const TGLAxis3d& ax, TAxis a, bool LoLabels)
{
    return LoLabels ? ax.FrontLo(a) : ax.FrontHi(a);
}

}  // namespace

TEST(GLAxis3D, TitlesStandBeyondTicksAndLabels)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    TitledAxes(ax);
    for (int labelled : {0, 1, 2}) {
        // labels on the low sides only (the default), on both sides, on the
        // high sides only
        for (int i = 0; i < 6; ++i) {
            const bool on = labelled == 1 || i % 2 == (labelled == 0 ? 0 : 1);
            ax.SetAxOptions(i, on ? TAxisOptions::All() : TAxisOptions{axoAxis, axoTicks, axoDotLines});
        }
        ForEachView(d, 30, {-50, -15, 20, 60}, [&](int turn, int pitch) {
            for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
                const TCubeLine* e = LabelledEdge(ax, a, labelled != 2);
                ASSERT_NE(e, nullptr);
                const QPolygonF box = ax.TitleBox(a);
                // every corner lies beyond the tick ends of the edge
                const TVec3 p1 = ax.CubeScreen(e->CV1->VID), p2 = ax.CubeScreen(e->CV2->VID);
                const QPointF mid((p1.X + p2.X) / 2, H - (p1.Y + p2.Y) / 2);
                const QPointF tv = ax.TickVector(a, labelled == 2);
                const double len = std::hypot(tv.x(), tv.y());
                const QPointF out(tv.x() / len, -tv.y() / len);
                for (const QPointF& c : box) {
                    EXPECT_GT((c - mid).x() * out.x() + (c - mid).y() * out.y(), len + 1)
                        << labelled << " " << turn << "/" << pitch << " axis " << int(a);
                }
                // and it covers no visible label
                for (TAxis b : {axXAxis, axYAxis, axZAxis})
                    for (size_t i = 1; i < ax.Labels(b).size(); ++i) {
                        const TLabelObject& l = ax.Labels(b)[i];
                        if (l.Visible) {
                            EXPECT_FALSE(box.intersects(QPolygonF(l.Rect(ax.TextExtent(l.Text)))))
                                << labelled << " " << turn << "/" << pitch << " title " << int(a) << " label "
                                << l.Text.toStdString() << " of " << int(b);
                        }
                    }
            }
        });
    }
}

namespace {

double DistanceToRect(const QPointF& p, const QRectF& r)
{
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

}  // namespace

// Each title stands by its own axis' numbers: the middle of its box is
// nearer to a number of its own axis than to any of another axis, however
// the box is turned (about the vertical, the screen's horizontal and the
// line of sight).
TEST(GLAxis3D, TitlesStandByTheirOwnNumbers)
{
    TDiagramGL3D d;
    TGLAxis3d& ax = *d.Axis();
    TitledAxes(ax);
    int views = 0, checked = 0;
    for (int roll = 0; roll < 360; roll += 45)
        ForEachView(d, 30, {-40, 25}, [&](int turn, int pitch) {
            d.MainCube()->RotateAbsolute({0, 0, 1}, roll);
            Layout(d);
            ++views;
            for (TAxis a : {axXAxis, axYAxis, axZAxis}) {
                // an axis seen end on shows at most one number: no scale
                // to stand by
                const auto& mine = ax.Labels(a);
                if (std::count_if(mine.begin() + 1, mine.end(), [](const TLabelObject& l) { return l.Visible; }) < 2)
                    continue;
                ++checked;
                const QPointF c = ax.TitleBox(a).boundingRect().center();
                double own = 1e9, other = 1e9;
                for (TAxis b : {axXAxis, axYAxis, axZAxis})
                    for (size_t i = 1; i < ax.Labels(b).size(); ++i) {
                        const TLabelObject& l = ax.Labels(b)[i];
                        if (!l.Visible)
                            continue;
                        const double dist = DistanceToRect(c, l.Rect(ax.TextExtent(l.Text)));
                        (b == a ? own : other) = std::min(b == a ? own : other, dist);
                    }
                EXPECT_LT(own, other) << "roll " << roll << " turn " << turn << " pitch " << pitch << " axis "
                                      << int(a);
            }
        });
    EXPECT_EQ(views, 8 * 12 * 2);
    EXPECT_GT(checked, views * 2);
}


namespace {

void LayoutFor(TDiagramGL3D& d, const TOutputCase& o)
{
    d.Refit(o.W, o.H);
    TAxisRenderState st;
    st.ViewProjection = d.Camera()->ProjectionMatrix(o.W, o.H) * d.Camera()->ViewMatrix();
    st.Viewport = {0, 0, o.W, o.H};
    st.CameraPosition = d.Camera()->Position();
    st.DpiScale = o.Dpi / 96.0;
    st.Font = QFont(QStringLiteral("DejaVu Sans"));
    st.Font.setPixelSize(std::max(1, o.Dpi * 13 / 96));
    d.Axis()->UpdateAxis(st);
}

}  // namespace

// The numbers of the three axes never overlap, on any output at any angle,
// as the axis lays them out (texts that stick out of a small picture moved
// into it included): two numbers of one axis keep the room of the flat
// axes across and half a line between rows (a shorter axis labels a coarser step), numbers of
// two axes never touch, and no side is left with one number alone.
TEST(GLAxis3D, NumbersNeverOverlapOnAnyOutputOrView)
{
    for (auto setup : {WaveletAxes, NumbersOnBothSides}) {
        TDiagramGL3D d;
        setup(d);
        for (const TOutputCase& o : kOutputs)
            for (int turn = 0; turn < 360; turn += 30)
                for (int pitch : {-80, -50, -20, 0, 25, 50, 80})
                    for (int roll : {0, 30, 90}) {
                        d.MainCube()->ResetRotation();
                        d.MainCube()->Pitch(pitch);
                        d.MainCube()->Turn(turn);
                        d.MainCube()->Roll(roll);
                        LayoutFor(d, o);
                        const std::string bad = NumbersOverlap(*d.Axis());
                        ASSERT_EQ(bad, "") << o.Name << " turn " << turn << " pitch " << pitch << " roll " << roll;
                        ASSERT_EQ(LoneNumber(*d.Axis()), "")
                            << o.Name << " turn " << turn << " pitch " << pitch << " roll " << roll;
                    }
    }
}
