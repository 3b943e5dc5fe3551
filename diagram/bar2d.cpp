/*
 * Draws one-dimensional binned data as lines, stairs, bars, min/max ranges and symbols, and finds
 * the curve nearest to a mouse click. The data setters of a plane store values and used flags and
 * derive the used bin range; a paint narrows that range to the view, and the line, stairs and
 * min/max line styles then build a display list and draw it. The hit test reads the list left by
 * the last paint, so it depends on one having run. A multi-graph owns several planes, turns the
 * axis limits into bin numbers through its scaler and paints the planes on a temporary axis that
 * is linear in bins. Bins count from 1, and bin i spans i - 0.5 to i + 0.5.
 */
#include "diagram/bar2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "base/ui/hdctools.h"
#include "diagram/axis2d.h"
#include "diagram/diagbase.h"

namespace {

// A double holds both int32 limits exactly, so a value clamped between them can be cast without
// leaving the range.
constexpr double IntMin = double(std::numeric_limits<int32_t>::min());
constexpr double IntMax = double(std::numeric_limits<int32_t>::max());

// A bin number from a bin position, clamped to the int32 range.
int32_t ClampToInt(double v)
{
    // std::clamp hands a NaN through and casting one is undefined, so callers have to rule out NaN
    // first, as PaintPlane does.
    return int32_t(std::clamp(v, IntMin, IntMax));
}

// Squared distance from C to the segment P-Q and the nearest point N on it.
double SegmentDistance2(const QPoint& C, const QPoint& P, const QPoint& Q, QPointF& N)
{
    // The differences are taken in double because far-apart pixel coordinates could overflow an
    // int.
    const double dx = double(Q.x()) - P.x(), dy = double(Q.y()) - P.y();
    const double len2 = dx * dx + dy * dy;
    // A segment of zero length keeps t at 0, which makes N equal to P and avoids a division by
    // zero.
    double t = 0;
    // t is the projection of C as a fraction of P-Q, held to 0 .. 1 so that N stays on the
    // segment. With P (0, 0), Q (10, 0) and C (4, 3), t is 40 / 100 = 0.4, N is (4, 0) and the
    // result is 9.
    if (len2 > 0)
        t = std::clamp(((double(C.x()) - P.x()) * dx + (double(C.y()) - P.y()) * dy) / len2, 0.0, 1.0);
    N = QPointF(P.x() + t * dx, P.y() + t * dy);
    const double ex = C.x() - N.x(), ey = C.y() - N.y();
    return ex * ex + ey * ey;
}

// The display x of a bin position and the display y of a value, through
// the unturned conversion.
int32_t DispX(const TAxis2D& Axis, double u)
{
    // The 0 is a filler for the value coordinate; only the x of the result is read.
    QPoint p;
    Axis.UserToDisp(float(u), 0, p);
    return p.x();
}

int32_t DispY(const TAxis2D& Axis, double v)
{
    QPoint p;
    Axis.UserToDisp(0, float(v), p);
    return p.y();
}

}  // namespace

// --- plane data -------------------------------------------------------------

TPlaneDataBasic::TPlaneDataBasic(int32_t ADimensions) : FDimensions(std::max(ADimensions, 0)), FUsed(ADimensions) {}

TPlaneData::TPlaneData(int32_t ADimensions) : TPlaneDataBasic(ADimensions), FValues(ADimensions) {}

TPlaneDataMinMax::TPlaneDataMinMax(int32_t ADimensions) : TPlaneData(ADimensions)
{
    // The base constructor has already sized the value vector, which takes the maxima; the minima
    // get a vector of the same dimension. The builders and painters test the two flags before they
    // touch the data.
    FMin = std::make_unique<TSingleVector>(ADimensions);
    FSimple = false;
    FMinMax = true;
}

// --- display data -----------------------------------------------------------

void TPlaneDispDataItemList::AddPoint(int32_t X, int32_t Y)
{
    TPlaneDispDataItem* item = AddDefault();
    item->Kind = ddPoint;
    item->Point1 = QPoint(X, Y);
}

void TPlaneDispDataItemList::AddLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint16_t BinIndex)
{
    TPlaneDispDataItem* item = AddDefault();
    item->BinIndex = BinIndex;
    item->Kind = ddLine;
    item->Point1 = QPoint(X1, Y1);
    item->Point2 = QPoint(X2, Y2);
}

// The corners are stored as given, not sorted: on an inverted axis Left may exceed Right, and the
// hit test orders them itself.
void TPlaneDispDataItemList::AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint16_t BinIndex)
{
    TPlaneDispDataItem* item = AddDefault();
    item->BinIndex = BinIndex;
    item->Kind = ddRect;
    item->Rect = {Left, Top, Right, Bottom};
}

void TPlaneDispData::Clear()
{
    FPoints.Clear();
    FItems.Clear();
}

// Only reserves room, so the builders clear the lists before calling it.
void TPlaneDispData::Init(int32_t ADimensions, bool AIsLine)
{
    if (AIsLine) {
        // Stairs with scBoth on both sides need six points besides their steps: three on the left,
        // the closing one, and two on the right.
        FPoints.SetCapacity(ADimensions + 6);
        return;
    }
    // The count shrinks first so that the capacity is not set below the number of items held.
    if (FItems.Count() > ADimensions)
        FItems.SetCount(ADimensions);
    FItems.SetCapacity(ADimensions);
}

// --- plane ------------------------------------------------------------------

TPlane::TPlane(int32_t ADimensions)
    : FChain(std::make_unique<TPlaneData>(ADimensions)), FDimensions(std::max(ADimensions, 0))
{
}

TPlane::~TPlane() = default;

// Setting the same type again keeps the chain and clears only its used flags; otherwise a new
// chain replaces it and pointers into the old one become invalid. In both cases the plane counts
// as having no data until a data setter runs.
void TPlane::SetGraphType(TGraphType AGraphType)
{
    if (AGraphType == FGraphType && FChain) {
        FChain->Used().Clear();
    } else {
        FChain.reset();
        if (AGraphType == gtMinMax)
            FChain = std::make_unique<TPlaneDataMinMax>(FDimensions);
        else
            FChain = std::make_unique<TPlaneData>(FDimensions);
    }
    FGraphType = AGraphType;
    FDispData.Clear();
    FDataValid = false;
}

void TPlane::SetDataSimple(const TSingleVector* AValues, const TBooleanVector* AUsed)
{
    if (!FChain)
        return;
    // A null source and a failed copy are handled alike: the values are cleared. For the used
    // flags below, the same two cases mark the bins as used instead.
    if (!AValues || !FChain->Values().CopyFrom(*AValues))
        FChain->Values().Clear();
    if (!AUsed || !FChain->Used().CopyFrom(*AUsed))
        FChain->Used().Fill();
    // The display list belongs to the old values; dropping it keeps the hit test from finding a
    // curve that is no longer current.
    FDispData.Clear();
    FindUsedBins();
}

// There are no used flags to take over, so the bins are marked as used whatever ACount is.
void TPlane::SetDataSimple(const float* AValues, int32_t ACount)
{
    if (!FChain)
        return;
    FChain->Values().SetData(AValues, 1, ACount);
    FChain->Used().Fill();
    FDispData.Clear();
    FindUsedBins();
}

void TPlane::SetDataMinMax(const TSingleVector* AMin, const TSingleVector* AMax, const TBooleanVector* AUsed)
{
    // The maxima travel as the ordinary values, and the used flags and bin range come with them. A
    // plane without a minimum vector stops after this step and keeps AMax as its simple values.
    SetDataSimple(AMax, AUsed);
    if (!FChain || !FChain->Min())
        return;
    if (!AMin || !FChain->Min()->CopyFrom(*AMin))
        FChain->Min()->Clear();
    FDispData.Clear();
}

// The range runs from the first to the last used flag and may contain gaps: flags at 3, 4 and 7
// give 3 .. 7. With no flag set it spans the whole plane, but FDataValid is false.
void TPlane::FindUsedBins()
{
    int32_t lo = 0, hi = 0;
    FDataValid = FChain && FChain->Used().GetMinMaxTrueIndices(lo, hi);
    if (FDataValid) {
        FUsBinLo = lo;
        FUsBinHi = hi;
    } else {
        FUsBinLo = 1;
        FUsBinHi = FDimensions;
    }
    // FUsedLo and FUsedHi keep the full range, because PaintPlane narrows FUsBinLo and FUsBinHi to
    // the view and starts again from these on the next paint.
    FUsedLo = FUsBinLo;
    FUsedHi = FUsBinHi;
}

// Guards the 1-based element access of the builders and painters; a view beside the data gives a
// low bin above the high one and fails here.
bool TPlane::DrawRangeValid() const
{
    return FChain && FUsBinLo >= 1 && FUsBinLo <= FUsBinHi && FUsBinHi <= FChain->Dimensions();
}

// --- builders ---------------------------------------------------------------

void TPlane::BuildLinePoints(const TAxis2D& Axis)
{
    FDispData.Clear();
    if (!DrawRangeValid() || !FChain->Simple())
        return;
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& v = FChain->Values();
    const TBooleanVector& used = FChain->Used();
    // The function is picked once for the rotation, so the loop can pass (bin, value) whichever
    // way the axes lie.
    const TUserToDispFunction F = Axis.GetUserToDispFunction(Turned());
    FDispData.Init(hi - lo + 1, true);
    QPoint p;
    // The first point whether or not its bin is used, so the curve starts at
    // the left edge of the draw range.
    F(float(lo), v.GetAt(lo), p);
    FDispData.FPoints.Add(p);
    // Unused bins add no point, so the line runs straight across them.
    for (int32_t i = lo + 1; i <= hi; ++i)
        if (used.GetAt(i)) {
            F(float(i), v.GetAt(i), p);
            FDispData.FPoints.Add(p);
        }
}

// Builds the outline as one continuous path. The cumulative styles return early with a running
// sum; the plain style steps between bin values and shapes its two ends by the stairs end
// settings.
void TPlane::BuildStairsPoints(const TAxis2D& Axis, TBarStyle AStyle)
{
    FDispData.Clear();
    if (!DrawRangeValid() || !FChain->Simple())
        return;
    if (AStyle != TBarStyle::bsStairs && AStyle != TBarStyle::bsStairsCumUp && AStyle != TBarStyle::bsStairsCumDown)
        return;
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& v = FChain->Values();
    const TBooleanVector& used = FChain->Used();
    const TUserToDispFunction F = Axis.GetUserToDispFunction(Turned());
    // the limits of the axis that carries the bins
    const double L = Turned() ? Axis.YUsLo() : Axis.XUsLo();
    const double H = Turned() ? Axis.YUsHi() : Axis.XUsHi();
    FDispData.Init(hi - lo + 1, true);
    auto add = [&](double bin, double value) {
        QPoint p;
        F(float(bin), float(value), p);
        FDispData.FPoints.Add(p);
    };
    // Bins 2 to 4 therefore span 1.5 to 4.5.
    const double left = lo - 0.5, right = hi + 0.5;

    if (AStyle == TBarStyle::bsStairsCumUp) {
        double r = 0;
        // The sum starts at bin 1 and not at the first visible bin, so zooming in does not change
        // the heights. With values 2, 3, 4 and lo = 2, the outline rises to 5 at 1.5 and from 5 to
        // 9 at 2.5.
        for (int32_t i = 1; i <= lo; ++i)
            if (used.GetAt(i))
                r += v.GetAt(i);
        add(L, 0);
        add(left, 0);
        add(left, r);
        for (int32_t i = lo + 1; i <= hi; ++i) {
            const double prev = r;
            r += v.GetAt(i);
            add(i - 0.5, prev);
            add(i - 0.5, r);
        }
        add(right, r);
        // The final sum is carried on to the axis limit, since it no longer changes past the last
        // bin.
        add(H, r);
        return;
    }
    // The mirror image of the upward sum: the path is built from right to left, and the sum begins
    // with the bins from hi to the end of the plane. With values 2, 3, 4 all in view it is 4 at
    // 3.5, rises to 7 at 2.5 and to 9 at 1.5, then runs on to the low limit.
    if (AStyle == TBarStyle::bsStairsCumDown) {
        double r = 0;
        for (int32_t i = hi; i <= FChain->Dimensions(); ++i)
            if (used.GetAt(i))
                r += v.GetAt(i);
        add(H, 0);
        add(right, 0);
        add(right, r);
        for (int32_t k = hi - 1; k >= lo; --k) {
            const double prev = r;
            r += v.GetAt(k);
            add(k + 0.5, prev);
            add(k + 0.5, r);
        }
        add(L, r);
        return;
    }

    float r = v.GetAt(lo);
    // scNone starts the path at the value, scVertical rises to it from 0, scHorizontal leads in
    // from the axis limit at the height of the value, and scBoth follows the zero line from the
    // limit and then rises.
    switch (FStairsEndLeft) {
    case scNone:
        add(left, r);
        break;
    case scVertical:
        add(left, 0);
        add(left, r);
        break;
    case scHorizontal:
        add(L, r);
        add(left, r);
        break;
    case scBoth:
        add(L, 0);
        add(left, 0);
        add(left, r);
        break;
    }
    for (int32_t i = lo + 1; i <= hi; ++i) {
        const float value = v.GetAt(i);
        // Equal neighbours add no points, so a flat run is a single line: values 5, 5, 8 in bins 1
        // to 3 produce one step, at 2.5.
        if (value != r) {
            add(i - 0.5, r);
            add(i - 0.5, value);
            r = value;
        }
    }
    // This closes the last bin at its right edge; the end styles below continue the path from
    // here, so it has to come first.
    add(right, r);
    switch (FStairsEndRight) {
    case scNone:
        break;
    case scVertical:
        add(right, 0);
        break;
    case scHorizontal:
        add(H, r);
        break;
    case scBoth:
        add(right, 0);
        add(H, 0);
        break;
    }
}

// Chooses between two pictures by pixel density: rectangles joined by lines where bins are wider
// than a pixel, otherwise one continuous path through the extremes that share a pixel column or
// row.
void TPlane::BuildMinMaxLines(const TAxis2D& Axis)
{
    FDispData.Clear();
    if (!DrawRangeValid() || !FChain->MinMax() || !FChain->Min())
        return;
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& vmin = *FChain->Min();
    const TSingleVector& vmax = FChain->Max();
    const TBooleanVector& used = FChain->Used();
    const bool turned = Turned();
    const TUserToDispFunction F = Axis.GetUserToDispFunction(turned);
    // On a turned plane the bins run along y and the values along x; these two helpers pick the
    // matching pixel coordinate.
    auto binCoord = [turned](const QPoint& p) { return turned ? p.y() : p.x(); };
    auto valueCoord = [turned](const QPoint& p) { return turned ? p.x() : p.y(); };
    TPlaneDispDataItemList& items = FDispData.FItems;
    FDispData.Init(hi - lo + 1, false);

    QPoint p0, p1;
    F(float(lo), 0, p0);
    F(float(hi), 0, p1);
    const int64_t S = std::abs(int64_t(binCoord(p1)) - binCoord(p0));

    // S is the pixel distance between the first and last bin centres, so 101 bins need at least
    // 101 pixels to get rectangles. A single bin has S = 0 and takes the point path below.
    if (int64_t(hi) - lo < S) {
        // More than one pixel per bin: a rectangle per bin from its minimum
        // to its maximum, joined to the previous one across the gap.
        const int32_t sx = Axis.XInvert() ? -1 : 1;
        const int32_t sy = Axis.YInvert() ? 1 : -1;
        bool first = true;
        QPoint pA, pB;
        int32_t pc = 0;
        for (int32_t i = lo; i <= hi; ++i) {
            if (!used.GetAt(i))
                continue;
            QPoint A, B;
            F(float(i - 0.5), vmin.GetAt(i), A);
            F(float(i + 0.5), vmax.GetAt(i), B);
            const uint16_t bin = uint16_t(i);
            if (!turned)
                items.AddRect(A.x(), B.y(), B.x() + sx, A.y() + sy, bin);
            else
                items.AddRect(std::min(A.x(), B.x()), std::min(A.y(), B.y()), std::max(A.x(), B.x()),
                              std::max(A.y(), B.y()), bin);
            // The middle of the rectangle in pixels decides how it is joined to the previous one;
            // the sum is formed in 64 bits so that it cannot overflow.
            const int32_t c = int32_t((int64_t(valueCoord(A)) + valueCoord(B)) / 2);
            if (!first) {
                // Smaller pixel values lie higher on the screen. With a value axis running
                // upwards, a rectangle above the previous one is joined from the old maximum to
                // the new minimum, one below from the old minimum to the new maximum. If the
                // previous spans pixels 80 to 60 and this one 40 to 20, the line goes from 60 to
                // 40.
                if (!turned) {
                    if (c < pc)
                        items.AddLine(pB.x() - sx, pB.y(), A.x(), A.y(), bin);
                    else if (c > pc)
                        items.AddLine(pB.x() - sx, pA.y(), A.x(), B.y(), bin);
                    else
                        items.AddLine(pB.x() - sx, pc, A.x(), c, bin);
                } else {
                    // Bins along y: from the previous rectangle's side that
                    // faces this one to this one's side facing back, at the
                    // bin edge the two share, whichever way the value axis runs.
                    const int32_t pLo = std::min(pA.x(), pB.x()), pHi = std::max(pA.x(), pB.x());
                    const int32_t lo = std::min(A.x(), B.x()), hi = std::max(A.x(), B.x());
                    if (c < pc)
                        items.AddLine(pLo, pB.y(), hi, A.y(), bin);
                    else if (c > pc)
                        items.AddLine(pHi, pB.y(), lo, A.y(), bin);
                    else
                        items.AddLine(pc, pB.y(), c, A.y(), bin);
                }
            }
            // Only used bins get this far, so the next connecting line starts at the last
            // rectangle drawn, even across a gap of unused bins.
            pA = A;
            pB = B;
            pc = c;
            first = false;
        }
        return;
    }

    // At most one pixel per bin: at most three points per bin, ordered so
    // the path continues from the previous bin's extremes.
    int32_t mp = 32000, Mp = -32000;
    // With pixels inside +-32000, the start values of mp and Mp send a first bin with two
    // different extremes into the fourth case below, M before m, which agrees with the pen being
    // placed on pM.
    bool first = true;
    for (int32_t i = lo; i <= hi; ++i) {
        if (!used.GetAt(i))
            continue;
        QPoint pm, pM;
        F(float(i), vmin.GetAt(i), pm);
        F(float(i), vmax.GetAt(i), pM);
        const int32_t m = valueCoord(pm), M = valueCoord(pM), b = binCoord(pm);
        auto point = [&](int32_t value) {
            if (turned)
                items.AddPoint(value, b);
            else
                items.AddPoint(b, value);
        };
        if (first) {
            // This line of zero length sets the pen position from which the run of points
            // continues, and gives the hit test a start for its first segment.
            items.AddLine(pM.x(), pM.y(), pM.x(), pM.y(), uint16_t(i));
            first = false;
        }
        // Both extremes on one pixel need only one point.
        if (m == M) {
            point(M);
        } else if (!(m < mp) && !(M < mp)) {
            // On an upward axis this bin lies wholly at or below the previous one, so the path
            // enters at its maximum and leaves at its minimum. After mp = 50 and Mp = 30, a bin
            // with M = 60 and m = 80 is drawn from 60 to 80.
            point(M);
            point(m);
        } else if (!(Mp < m) && !(Mp < M)) {
            // The opposite case: the bin lies at or above the previous one and is entered at its
            // minimum. After Mp = 30, m = 25 and M = 10 are drawn from 25 to 10.
            point(m);
            point(M);
        } else if ((m > mp && M < Mp) || (m < mp && M > Mp)) {
            // One bin encloses the other, so neither extreme is the natural entry; the maximum
            // goes first.
            point(M);
            point(m);
        } else {
            // The ranges overlap in part. The third point returns the path to the middle, so the
            // step to the next bin starts there: after mp = 50 and Mp = 30, m = 60 and M = 40 end
            // at 50.
            point(m);
            point(M);
            point(int32_t((int64_t(m) + M) / 2));
        }
        mp = m;
        Mp = M;
    }
}

// --- painting ---------------------------------------------------------------

void TPlane::DrawPointList(TCanvas& Canvas)
{
    if (FDispData.FPoints.Count() == 0)
        return;
    FPolyline.assign(FDispData.FPoints.begin(), FDispData.FPoints.end());
    Canvas.Polyline(FPolyline);
}

void TPlane::DrawItemList(TCanvas& Canvas)
{
    const TPlaneDispDataItemList& items = FDispData.FItems;
    for (int32_t k = 0; k < items.Count(); ++k) {
        const TPlaneDispDataItem& item = items[k];
        switch (item.Kind) {
        // The rectangle is filled with the current brush, which PaintPlane has set to the pen
        // colour.
        case ddRect:
            Canvas.Rectangle(item.Rect.Left, item.Rect.Top, item.Rect.Right, item.Rect.Bottom);
            break;
        case ddLine:
            Canvas.MoveTo(item.Point1.x(), item.Point1.y());
            Canvas.LineTo(item.Point2.x(), item.Point2.y());
            break;
        case ddPoint:
            // A run of points is one path continued from the pen position.
            FPolyline.clear();
            for (; k < items.Count() && items[k].Kind == ddPoint; ++k)
                FPolyline.push_back(items[k].Point1);
            // k stands on the first item after the run; stepping back lets the outer loop's
            // increment land on that item instead of skipping it.
            --k;
            Canvas.PolylineTo(FPolyline.data(), FPolyline.size());
            break;
        }
    }
}

// Draws straight to the canvas without a display list, which is why the hit test turns bars away.
// The pixels per bin, measured against the pen width, select lines, overlapping bars or separated
// bars.
void TPlane::PaintBars(const TAxis2D& Axis, TCanvas& Canvas)
{
    if (!FChain->Simple())
        return;
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& v = FChain->Values();
    const TBooleanVector& used = FChain->Used();
    // Bars grow from zero, or from the lower axis limit where that is above zero: limits 5 .. 20
    // give a base of 5, limits -5 .. 20 a base of 0.
    const double base = std::max(0.0, Axis.YUsLo());
    const int32_t yBase = DispY(Axis, base);
    const int64_t W = int64_t(DispX(Axis, hi)) - DispX(Axis, lo);
    // A pen width of 0 counts as one pixel, which keeps the thresholds below from collapsing to
    // zero.
    const int64_t pw = std::max(1, FPenWidth);
    const int64_t n = int64_t(hi) - lo;
    const QRect out = Axis.TargetInfo()->OutRect();

    if (W < 2 * pw * n) {
        // narrow: one line per bin in the fill colour
        Canvas.Pen.Color = Canvas.Brush.Color;
        for (int32_t i = lo; i <= hi; ++i)
            if (used.GetAt(i)) {
                const int32_t x = DispX(Axis, i);
                Canvas.MoveTo(x, DispY(Axis, v.GetAt(i)));
                // The extra pixel keeps the line from having zero length when a value falls on the
                // baseline.
                Canvas.LineTo(x, yBase + 1);
            }
        return;
    }
    // With pen width 1 and 11 bins, n is 10: below 20 pixels lines are drawn, from 20 to 39 each
    // bar reaches one pixel into its neighbour, and from 40 on the left edge moves in by the pen
    // width less one. A single bin has W = 0 and n = 0 and takes the wide form.
    const bool wide = W >= 4 * pw * n;
    for (int32_t i = lo; i <= hi; ++i) {
        if (!used.GetAt(i))
            continue;
        int32_t left = DispX(Axis, i - 0.5), right = DispX(Axis, i + 0.5);
        if (wide)
            left += int32_t(pw) - 1;
        else
            right += 1;
        int32_t top = DispY(Axis, v.GetAt(i)), bottom = yBase;
        // A value on the baseline still gets a bar one pixel high, so a used bin of value zero
        // stays visible.
        if (top == bottom)
            --top;
        // Inverted axes and values below the base produce reversed edges, which must be ordered
        // before the rectangle's width and height are taken.
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        // Clipping to the output rectangle cuts off bars that reach past it, and a bar wholly
        // outside becomes empty and is skipped.
        const QRect r = QRect(left, top, right - left, bottom - top).intersected(out);
        if (!r.isEmpty())
            Canvas.FillRect(r);
    }
}

void TPlane::PaintMinMaxBars(const TAxis2D& Axis, TCanvas& Canvas)
{
    if (!FChain->MinMax() || !FChain->Min())
        return;
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& vmin = *FChain->Min();
    const TSingleVector& vmax = FChain->Max();
    const TBooleanVector& used = FChain->Used();
    // the width of the range in pixels whichever way the axis runs
    const int64_t S = std::abs(int64_t(DispX(Axis, hi)) - DispX(Axis, lo));
    const int64_t n = int64_t(hi) - lo;
    for (int32_t i = lo; i <= hi; ++i) {
        if (!used.GetAt(i))
            continue;
        const int32_t ym = DispY(Axis, vmin.GetAt(i)), yM = DispY(Axis, vmax.GetAt(i));
        // For 11 bins n is 10: up to 19 pixels give lines, 20 to 39 rectangles that start one
        // pixel before the bin edge, and 40 or more rectangles that start a pen width after it,
        // which leaves a gap. A single bin takes the last form.
        if (S < 2 * n) {
            const int32_t x = DispX(Axis, i);
            Canvas.MoveTo(x, ym);
            Canvas.LineTo(x, yM + 1);
        } else if (S < 4 * n) {
            Canvas.Rectangle(DispX(Axis, i - 0.5) - 1, yM, DispX(Axis, i + 0.5), ym + 1);
        } else {
            Canvas.Rectangle(DispX(Axis, i - 0.5) + FPenWidth, yM, DispX(Axis, i + 0.5), ym + 1);
        }
    }
}

void TPlane::PaintSymbols(const TAxis2D& Axis)
{
    TTargetInfo* ti = Axis.TargetInfo();
    // This replaces the paint tool of the line or bars, so the symbols have to be painted after
    // them.
    Axis.Diagram()->SetPaintTool(*FGraphStyle.Symbol(), true);
    FDrawStyle.SetGraphStyle(FGraphStyle);
    FDrawStyle.SetTargetInfo(ti);
    const int32_t lo = FUsBinLo, hi = FUsBinHi;
    const TSingleVector& v = FChain->Values();
    const TBooleanVector& used = FChain->Used();
    const int32_t s = FGraphStyle.Sections();
    QPoint p;
    // Without sections each used bin gets a dot, but only for simple data; min/max data gets
    // symbols only as section markers.
    if (s <= 0) {
        if (FChain->Simple())
            for (int32_t i = lo; i <= hi; ++i)
                if (used.GetAt(i)) {
                    Axis.UserToDisp(float(i), v.GetAt(i), p);
                    FDrawStyle.DrawDot(p);
                }
    } else {
        // Section markers: s + 2 evenly spaced positions, shifted by the
        // section scale; the ends of the draw range are never marked.
        const double step = double(hi - lo) / (double(s) + 1);
        // For bins 1 to 11 with 4 sections the step is 10 / 5 = 2. A section scale of 0.5 gives
        // positions -1, 1, 3, 5, 7, 9, that is bins 0, 2, 4, 6, 8, 10; bin 0 is outside the range
        // and skipped, the other five get a dot if used. Starting at -1 lets a scale above 1 still
        // fill the left end.
        for (int64_t b = -1; b <= s; ++b) {
            const double pos = (double(b) + FGraphStyle.SecScale()) * step;
            if (!std::isfinite(pos))
                break;
            const int64_t k = RoundEven(std::clamp(pos, IntMin, IntMax)) + lo;
            // Positions never decrease with b, so once the high end is reached nothing further can
            // fit. A single-bin range stops here at the latest and gets no marker.
            if (k >= hi)
                break;
            if (k <= lo || !used.GetAt(int32_t(k)))
                continue;
            const int32_t bin = int32_t(k);
            // A min/max plane is marked halfway between the two extremes of the bin.
            const float value =
                FChain->MinMax() && FChain->Min() ? (FChain->Min()->GetAt(bin) + v.GetAt(bin)) / 2 : v.GetAt(bin);
            Axis.UserToDisp(float(bin), value, p);
            FDrawStyle.DrawDot(p);
        }
    }
    // The draw style is a member and outlives this paint, so it must not hold on to the target.
    FDrawStyle.SetTargetInfo(nullptr);
}

void TPlane::PaintPlane(const TAxis2D& Axis)
{
    if (!FChain)
        return;
    TBasicControl* diagram = Axis.Diagram();
    TTargetInfo* ti = Axis.TargetInfo();
    if (!diagram || !ti || !ti->Canvas())
        return;
    // The screen obeys the visible flag, while other targets obey the printable flag.
    if (ti->TargetDisplay() == tdScreen ? !FVisible : !FPrintable)
        return;
    // The list is emptied before the view is examined, so a curve that has scrolled out of sight
    // cannot be hit any more.
    FDispData.Clear();
    // Every paint narrows the used bins to its own view afresh: a paint into
    // a narrow or empty rectangle (a print's layout pass) must not narrow the
    // next one.
    FUsBinLo = std::max(FUsedLo, 1);
    FUsBinHi = std::min(FUsedHi, FChain->Dimensions());

    // Narrow the draw range to the bins in view.
    const QRect o = Axis.Origin();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The bottom left and top right corners give the low and high limits on axes that are not
    // inverted.
    Axis.DispToUser(o.left(), o.top() + o.height(), x1, y1);
    Axis.DispToUser(o.left() + o.width(), o.top(), x2, y2);
    // An inverted axis has its high limit at the left or bottom edge, so the
    // smaller of the two edge values is the low end of the view either way.
    const double lo = Turned() ? std::min(y1, y2) : std::min(x1, x2);
    const double hi = Turned() ? std::max(y1, y2) : std::max(x1, x2);
    // The low edge is truncated and the high edge rounded: a view from 2.7 to 8.4 over bins 1 to
    // 20 keeps 2 to 8, so a line enters from a bin before the left edge. A NaN edge leaves its
    // side of the range as it was.
    if (!std::isnan(lo))
        FUsBinLo = ClampToInt(std::trunc(std::max(lo, double(FUsBinLo))));
    if (!std::isnan(hi))
        FUsBinHi = ClampToInt(RoundEvenF(std::min(hi, double(FUsBinHi))));
    // A view beside the data leaves an empty range: nothing to draw.
    if (!DrawRangeValid())
        return;

    TCanvas& canvas = *ti->Canvas();
    const TBarStyle bs = FGraphStyle.BarStyle();
    if (bs != TBarStyle::bsNone) {
        diagram->SetPaintTool(*FGraphStyle.Line(), bs != TBarStyle::bsBars);
        // Read after the paint tool is set, because the bar painters use the resulting width for
        // their gaps, and PaintBars also for its thresholds.
        FPenWidth = canvas.Pen.Width;
        switch (bs) {
        case TBarStyle::bsNone:
            break;
        case TBarStyle::bsLine:
            BuildLinePoints(Axis);
            DrawPointList(canvas);
            break;
        case TBarStyle::bsBars:
            PaintBars(Axis, canvas);
            break;
        case TBarStyle::bsStairs:
        case TBarStyle::bsStairsCumUp:
        case TBarStyle::bsStairsCumDown:
            SetPenEndCap(canvas, false);
            BuildStairsPoints(Axis, bs);
            DrawPointList(canvas);
            break;
        case TBarStyle::bsMinMaxLines:
            // The rectangles of this style should look like thick lines, so their filling takes
            // the pen colour.
            canvas.Brush.Color = canvas.Pen.Color;
            BuildMinMaxLines(Axis);
            DrawItemList(canvas);
            break;
        case TBarStyle::bsMinMaxBars:
            canvas.Brush.Color = canvas.Pen.Color;
            SetPenEndCap(canvas, false);
            PaintMinMaxBars(Axis, canvas);
            break;
        }
    }
    // Symbols go on top of the line or bars, and are also drawn when the bar style is bsNone.
    if (FGraphStyle.DotStyle() != TDotStyle::dsNone)
        PaintSymbols(Axis);
}

// --- hit test ---------------------------------------------------------------

bool TPlane::FindClosestPoint2D(const TAxis2D& Axis, TMouseClickInfo& MouseClickInfo) const
{
    if (!FChain || !FVisible || Turned())
        return false;
    const TBarStyle bs = FGraphStyle.BarStyle();
    // These styles leave no display list behind, so there is nothing to measure against.
    if (bs == TBarStyle::bsNone || bs == TBarStyle::bsBars || bs == TBarStyle::bsMinMaxBars)
        return false;
    const int32_t R = MouseClickInfo.CatchRadius;
    const QPoint C(MouseClickInfo.X, MouseClickInfo.Y);
    float distance = 0;
    QPoint hitPoint;

    if (bs == TBarStyle::bsMinMaxLines) {
        // Distances are compared squared and the test is strict, so an item exactly CatchRadius
        // away is not hit.
        float best = float(R) * float(R);
        bool hit = false;
        QPoint prevEnd;
        QPointF n;
        for (int32_t k = 0; k < FDispData.FItems.Count(); ++k) {
            const TPlaneDispDataItem& item = FDispData.FItems[k];
            double d = 0;
            switch (item.Kind) {
            case ddRect: {
                const TDispRect& r = item.Rect;
                const int32_t l = std::min(r.Left, r.Right), rr = std::max(r.Left, r.Right);
                const int32_t t = std::min(r.Top, r.Bottom), b = std::max(r.Top, r.Bottom);
                // The right and bottom edges are exclusive: Left 10 and Right 14 cover pixels 10
                // to 13. The inner maximum keeps the clamp bounds in order for a rectangle without
                // width.
                const double cx = std::clamp(C.x(), l, std::max(l, rr - 1));
                const double cy = std::clamp(C.y(), t, std::max(t, b - 1));
                d = (C.x() - cx) * (C.x() - cx) + (C.y() - cy) * (C.y() - cy);
                prevEnd = QPoint(rr, b);
                break;
            }
            case ddLine:
                d = SegmentDistance2(C, item.Point1, item.Point2, n);
                prevEnd = item.Point2;
                break;
            case ddPoint:
                // A point stands for the segment from the end of the previous item. The first item
                // has no predecessor, so it gets a distance that cannot win.
                d = k == 0 ? double(FLT_MAX) : SegmentDistance2(C, item.Point1, prevEnd, n);
                prevEnd = item.Point1;
                break;
            }
            if (float(d) < best) {
                best = float(d);
                hit = true;
            }
        }
        if (!hit)
            return false;
        distance = std::sqrt(best);
        // For min/max lines the click position itself is reported, not the nearest position on the
        // item as for curves.
        hitPoint = C;
    } else {
        const int32_t count = FDispData.FPoints.Count();
        if (count < 2)
            return false;
        double best = double(R) * R;
        bool hit = false;
        for (int32_t k = 0; k + 1 < count; ++k) {
            const QPoint& P = FDispData.FPoints[k];
            const QPoint& Q = FDispData.FPoints[k + 1];
            // Segments whose bounding box, widened by the catch radius, does not contain the click
            // are passed over before the costlier projection.
            if (C.x() < std::min(P.x(), Q.x()) - R || C.x() > std::max(P.x(), Q.x()) + R ||
                C.y() < std::min(P.y(), Q.y()) - R || C.y() > std::max(P.y(), Q.y()) + R)
                continue;
            QPointF n;
            const double d = SegmentDistance2(C, P, Q, n);
            if (d < best) {
                best = d;
                hit = true;
                hitPoint = QPoint(RoundEven32(n.x()), RoundEven32(n.y()));
            }
        }
        if (!hit)
            return false;
        distance = float(std::sqrt(best));
    }
    // The caller's record is written only from here on, so a miss leaves it unchanged.
    MouseClickInfo.Distance = distance;
    MouseClickInfo.DispPoint = hitPoint;
    Axis.DispToUser(hitPoint.x(), hitPoint.y(), MouseClickInfo.UserX, MouseClickInfo.UserY);
    MouseClickInfo.Index = -1;
    MouseClickInfo.DSetNo = 0;
    MouseClickInfo.IsGraph = true;
    MouseClickInfo.Found = true;
    return true;
}

// --- multi-graph ------------------------------------------------------------

TMultiGraph::TMultiGraph()
    : FXScaler(TBinScaler::CreateScaler(scLin, 0, 1)), FZScaler(TBinScaler::CreateScaler(scLin, 0, 1))
{
}

TMultiGraph::~TMultiGraph() = default;

// Destroys the planes, so pointers obtained from AddPlane become invalid; the new dimension
// applies to planes added afterwards.
void TMultiGraph::Reset(int32_t ADimensions)
{
    FPlaneList.Clear();
    FDimensions = ADimensions;
}

void TMultiGraph::SetPlanes(int32_t ACount)
{
    FPlaneList.Clear();
    for (int32_t i = 0; i < ACount; ++i)
        AddPlane();
}

// The list owns the plane. The returned pointer stays usable until Reset or SetPlanes empties the
// list.
TPlane* TMultiGraph::AddPlane()
{
    auto plane = std::make_unique<TPlane>(FDimensions);
    plane->GraphStyle().SetDotStyle(TDotStyle::dsNone);
    plane->GraphStyle().SetBarStyle(TBarStyle::bsBars);
    plane->FRotation = FRotation;
    TPlane* p = plane.get();
    FPlaneList.Add(std::move(plane));
    return p;
}

bool TMultiGraph::DataValid() const
{
    for (const TPlane* p : FPlaneList)
        if (p->DataValid())
            return true;
    return false;
}

// The value is stored for planes added later and passed to the existing ones; their display lists
// follow at the next paint.
void TMultiGraph::SetRotation(TDiagRotation v)
{
    FRotation = v;
    for (TPlane* p : FPlaneList)
        p->FRotation = v;
}

void TMultiGraph::SetXScaler(const TBinScaler& AScaler)
{
    // A scaler of another scale kind is created anew, so that Assign copies between scalers of the
    // same kind; the limits 0 and 1 are only a start.
    if (!FXScaler || FXScaler->Scale() != AScaler.Scale())
        FXScaler = TBinScaler::CreateScaler(AScaler.Scale(), 0, 1);
    FXScaler->Assign(AScaler);
}

void TMultiGraph::SetZScaler(const TBinScaler& AScaler)
{
    if (!FZScaler || FZScaler->Scale() != AScaler.Scale())
        FZScaler = TBinScaler::CreateScaler(AScaler.Scale(), 0, 1);
    FZScaler->Assign(AScaler);
}

void TMultiGraph::MoveXScaleTo(double AUsHi)
{
    FXScaler->MoveScale(AUsHi);
}

// Takes the outer edges of the first and last bin, whereas SetBinRangeCenterX takes their centres
// and widens them.
void TMultiGraph::SetBinRangeX(int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi)
{
    FXScaler->SetBinRange(ABinLo, ABinHi);
    FXScaler->SetIndexRange(AUsLo, AUsHi);
}

void TMultiGraph::SetBinRangeCenterX(int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi)
{
    // half a bin width; a single bin has none (and no division by zero)
    double a = 0;
    // Bins 1 to 5 with centres 10 to 50 give 40 / (10 - 2) = 5, so the scaler spans 5 to 55.
    if (ABinHi != ABinLo)
        a = std::fabs((AUsHi - AUsLo) / (2.0 * ABinHi - 2.0 * ABinLo));
    double lo = AUsLo - a, hi = AUsHi + a;
    // Near the limits of double the widening can overflow; the centres are then used unwidened.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = AUsLo;
        hi = AUsHi;
    }
    FXScaler->SetBinRange(ABinLo, ABinHi);
    FXScaler->SetIndexRange(lo, hi);
}

void TMultiGraph::FindUsedBins()
{
    // The ranges start from their far ends, so the minimum and maximum below can close in on the
    // planes that have valid data.
    FUsedBinZLo = Planes();
    FUsedBinZHi = 1;
    FUsedBinXLo = FXScaler->IndexHi();
    FUsedBinXHi = FXScaler->IndexLo();
    int32_t number = 0;
    for (TPlane* p : FPlaneList) {
        ++number;
        // This also undoes the narrowing that a paint left in the plane, so the combined range
        // does not depend on the last view.
        p->FindUsedBins();
        if (!p->DataValid())
            continue;
        FUsedBinZLo = std::min(FUsedBinZLo, number);
        FUsedBinZHi = std::max(FUsedBinZHi, number);
        FUsedBinXLo = std::min(FUsedBinXLo, p->UsBinLo());
        FUsedBinXHi = std::max(FUsedBinXHi, p->UsBinHi());
    }
}

void TMultiGraph::Paint2D(const TAxis2D& Axis)
{
    if (!DataValid())
        return;
    const bool turned = Turned();
    const double usLo = turned ? Axis.YUsLo() : Axis.XUsLo();
    const double usHi = turned ? Axis.YUsHi() : Axis.XUsHi();
    // bin numbers at the axis limits; bin i is centred on i
    const double lo = FXScaler->UserToBin(usLo) - 0.5;
    const double hi = FXScaler->UserToBin(usHi) - 0.5;
    // Limits without a finite bin position cannot span an axis, so nothing is painted.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    TAxis2D binAxis(nullptr);
    // Working on a copy leaves the caller's axis in its own units.
    binAxis.Assign(&Axis, true);
    if (turned) {
        // The X scaler has already applied its scale kind in UserToBin, and bins are equally wide,
        // so the axis carrying them must be linear.
        binAxis.SetYScale(scLin);
        binAxis.SetUserUnitsY(lo, hi, 0);
    } else {
        binAxis.SetXScale(scLin);
        binAxis.SetUserUnitsX(lo, hi, 0);
    }
    // The new limits take effect in the conversions only after this call, so it has to precede the
    // painting.
    binAxis.RealizeWorld();
    for (TPlane* p : FPlaneList)
        p->PaintPlane(binAxis);
}

bool TMultiGraph::FindClosestPoint2D(const TAxis2D& Axis, TMouseClickInfo& MouseClickInfo) const
{
    if (!DataValid())
        return false;
    bool found = false;
    TMouseClickInfo best;
    int32_t number = 0;
    for (const TPlane* p : FPlaneList) {
        ++number;
        // Each plane works on a fresh copy of the query, so an earlier hit does not influence the
        // next plane.
        TMouseClickInfo info = MouseClickInfo;
        // Axis is the caller's, not the temporary bin axis of Paint2D, so the user coordinates of
        // a hit come out in the caller's units.
        if (!p->FindClosestPoint2D(Axis, info))
            continue;
        // ties go to the later plane
        if (!found || best.Distance >= info.Distance) {
            best = info;
            // Plane numbers count from 1, as in FindUsedBins.
            best.PlaneIndex = number;
            found = true;
        }
    }
    if (found)
        MouseClickInfo = best;
    return found;
}
