/*
 * Geometry, thinning and binary storage for velocity-over-frequency curves. The fitting tests
 * share LineAngle for the direction of a run of points and ScaledDistance for lengths; they
 * compare directions modulo 180 degrees, because a line has no sense of travel. CheckConnect sorts
 * the points it works on, so calls that rely on point order must come before it or sort again. A
 * set of curves owns its members and writes a header followed by one self-contained block for each
 * curve, which Load reads back in the same order.
 */
#include "dsp/platewave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/unicodes.h"

namespace {
using le::GetF64;
using le::GetI32;
using le::GetU16;
using le::PutF64;
using le::PutI32;
using le::PutU16;

constexpr double kYUnit = 1e3;  // m/s per scaled Y unit (km/s)
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Folds an angle in degrees into [-90, 90].
double Fold(double a)
{
    // Adding or removing 180 degrees leaves a line's direction unchanged, so 100 becomes -80. Both
    // 90 and -90 stay as they are, although they name the same vertical line.
    while (a > 90)
        a -= 180;
    while (a < -90)
        a += 180;
    return a;
}

// Compares two line directions folded into [-90, 90], allowing less than 40 degrees between them.
// The second test covers the wrap at the vertical: 85 and -85 differ by 170 but the lines are only
// 10 degrees apart.
bool AnglesAgree(double a1, double a2)
{
    const double d = std::fabs(a1 - a2);
    return d < 40 || d > 140;
}

}  // namespace

// --- TPointXYList ---------------------------------------------------------------------

void TPointXYList::Assign(const TPointXYList& Source)
{
    if (&Source == this)
        return;
    FItems = Source.FItems;
    FModeID = Source.FModeID;
    FDistToLast = Source.FDistToLast;
    FFitsToEnd = Source.FFitsToEnd;
    FVisible = Source.FVisible;
    FXUnit = Source.FXUnit;
}

// Scales frequency and velocity alike; the stored results of an earlier CheckFitToEnd are not
// rescaled.
void TPointXYList::Multiply(double AFactor)
{
    for (TPointXY& p : FItems) {
        p.X *= AFactor;
        p.Y *= AFactor;
    }
}

// An index outside the list is clamped: a negative one inserts at the front, one above Count()
// appends.
void TPointXYList::InsertPointXY(int32_t Index, const TPointXY& Point)
{
    Index = std::clamp(Index, 0, Count());
    FItems.insert(FItems.begin() + Index, Point);
}

// With the default X unit, two points 3e6 Hz and 4000 m/s apart are 3 and 4 units apart on the
// axes, which gives a distance of 5.
double TPointXYList::ScaledDistance(const TPointXY& A, const TPointXY& B) const
{
    const double dx = (A.X - B.X) / FXUnit, dy = (A.Y - B.Y) / kYUnit;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {
// Least-squares direction over points lo..hi in scaled units: 90 degrees for
// a vertical line, else folded into [-90, 90].
double LineAngle(const std::vector<TPointXY>& pts, int32_t lo, int32_t hi, double xUnit)
{
    double sx = 0;
    for (int32_t i = lo; i <= hi; ++i)
        sx += pts[size_t(i)].X;
    const double meanX = sx / (hi - lo + 1);
    // Only X is centred. The deviations d sum to zero, so subtracting the mean of Y as well would
    // not change sxy.
    double sxx = 0, sxy = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        const double d = pts[size_t(i)].X - meanX;
        sxx += d * d;
        sxy += d * pts[size_t(i)].Y;
    }
    // The sums are scaled here once instead of scaling every point. A slope of 1 km/s per MHz then
    // gives 45 degrees.
    sxy /= xUnit * kYUnit;
    sxx /= xUnit * xUnit;
    // All points share one X, so the slope has no finite value; this test also prevents the
    // division by zero.
    if (sxx == 0)
        return 90;
    return Fold(std::atan(sxy / sxx) * kRadToDeg);
}
}  // namespace

// Grows a window around Index by one point on each side in turn, and fits a line through it. The
// first neighbour farther than ALimit is still included and ends the growth on both sides, so the
// fit has at least two points. With X values 0, 1, 2, 3, Index 1 and ALimit 0.5, the line runs
// through points 1 and 2. Angle is not written when the result is false.
bool TPointXYList::GetAngleAroundIndex(int32_t Index, double ALimit, float& Angle) const
{
    const int32_t n = Count();
    if (n < 2 || Index < 0 || Index >= n)
        return false;
    const double px = FItems[size_t(Index)].X;
    int32_t lo = Index, hi = Index;
    for (int32_t k = 0; k < n - 1; ++k) {
        if (hi + 1 < n) {
            ++hi;
            if (std::fabs(FItems[size_t(hi)].X - px) > ALimit)
                break;
        }
        if (lo - 1 >= 0) {
            --lo;
            if (std::fabs(FItems[size_t(lo)].X - px) > ALimit)
                break;
        }
        if (hi == n - 1 && lo == 0)
            break;
    }
    Angle = static_cast<float>(LineAngle(FItems, lo, hi, FXUnit));
    return true;
}

// Compares the direction of the curve's tail with the direction from the probe to the tail's mean
// point. ALimit is in unscaled X units, while the distance limits below are in scaled units. The
// points must already be in curve order, since the tail is taken from the end of the list.
bool TPointXYList::CheckFitToEnd(double X, double Y, double ALimit)
{
    FFitsToEnd = false;
    FDistToLast = 1e200;
    const int32_t n = Count();
    if (n == 0)
        return false;
    const TPointXY probe{X, Y};
    // A single point has no direction, so any probe fits, however far away; the caller can still
    // judge by DistToLast.
    if (n == 1) {
        FDistToLast = ScaledDistance(probe, FItems[0]);
        FFitsToEnd = true;
        return true;
    }
    // The trailing points, up to and including the first beyond ALimit.
    const TPointXY& last = FItems[size_t(n - 1)];
    int32_t lo = n - 1;
    while (lo > 0) {
        --lo;
        if (std::fabs(FItems[size_t(lo)].X - last.X) > ALimit)
            break;
    }
    double sx = 0, sy = 0;
    for (int32_t i = lo; i < n; ++i) {
        sx += FItems[size_t(i)].X;
        sy += FItems[size_t(i)].Y;
    }
    const double meanX = sx / (n - lo), meanY = sy / (n - lo);
    const double lineAngle = LineAngle(FItems, lo, n - 1, FXUnit);
    const double dx = (meanX - X) / FXUnit, dy = (meanY - Y) / kYUnit;
    const double dirAngle = Fold(std::atan2(dy, dx) * kRadToDeg);
    // The first distance is measured to the mean of the tail, not to its last point. If the
    // directions disagree, this value stays in DistToLast.
    FDistToLast = std::sqrt(dx * dx + dy * dy);
    const bool agree = AnglesAgree(lineAngle, dirAngle);
    FFitsToEnd = agree && FDistToLast < 2;
    // A long tail puts its mean far from the probe even when the probe is near the end. The
    // distance is therefore taken again from the last point, with the tighter limit of 1.
    if (agree && FDistToLast >= 2) {
        FDistToLast = ScaledDistance(probe, last);
        FFitsToEnd = FDistToLast < 1;
    }
    return FFitsToEnd;
}

bool TPointXYList::CheckConnect(TPointXYList& AList, double ALimit)
{
    if (Count() < 2 || AList.Count() < 2)
        return false;
    // Sorting by X puts the frequency limits at the front and back. It also reorders the caller's
    // points: they stay in X order if the overlap test rejects the pair, and in Y order otherwise.
    SortByX();
    AList.SortByX();
    // The length of the shared frequency range, negative for a gap. Ranges of 1 to 3 MHz and 2.5
    // to 5 MHz overlap by 0.5 MHz.
    const double overlap = std::min(FItems.back().X, AList.FItems.back().X) - std::max(FItems.front().X, AList.FItems.front().X);
    if (overlap > ALimit)
        return false;
    SortByY();
    AList.SortByY();
    auto joins = [&](int32_t mine, int32_t theirs) {
        float a1, a2;
        if (!GetAngleAroundIndex(mine, ALimit, a1) || !AList.GetAngleAroundIndex(theirs, ALimit, a2))
            return false;
        const double d = ScaledDistance(FItems[size_t(mine)], AList.FItems[size_t(theirs)]);
        if (AnglesAgree(a1, a2) && d <= 2)
            return true;
        // A two-point vertical curve may join at any angle, but only when the ends nearly touch.
        return d < 0.2 && ((a1 == 90 && Count() == 2) || (a2 == 90 && AList.Count() == 2));
    };
    // This curve's low end against the other's high end, then the reverse.
    return joins(Count() - 1, 0) || joins(0, AList.Count() - 1);
}

void TPointXYList::GrabPointsFrom(TPointXYList& AList)
{
    // Without this test the list would be appended to itself and then cleared, losing all points.
    if (&AList == this)
        return;
    FItems.insert(FItems.end(), AList.FItems.begin(), AList.FItems.end());
    AList.Clear();
}

void TPointXYList::Smooth()
{
    const int32_t n = Count();
    if (n < 3)
        return;
    // The averages read from a copy, so that a point already smoothed does not feed into its
    // successor. Y values 0, 3, 0 become 0, 1, 0.
    const std::vector<TPointXY> old = FItems;
    for (int32_t i = 1; i < n - 1; ++i) {
        FItems[size_t(i)].X = (old[size_t(i - 1)].X + old[size_t(i)].X + old[size_t(i + 1)].X) / 3;
        FItems[size_t(i)].Y = (old[size_t(i - 1)].Y + old[size_t(i)].Y + old[size_t(i + 1)].Y) / 3;
    }
}

void TPointXYList::SortByX()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const TPointXY& a, const TPointXY& b) { return a.X < b.X; });
}

void TPointXYList::SortByY()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const TPointXY& a, const TPointXY& b) { return a.Y > b.Y; });
}

// ANo sets the spacing, not the exact number of points left. Collinear points at scaled positions
// 0 to 10 with ANo 3 give a step of 5 and leave 0, 4, 8 and 10: point 4 survives because its
// successor is no longer closer than the step. If both ends coincide, the step is 0 and nothing is
// dropped.
void TPointXYList::ReduceSamples(int32_t ANo)
{
    const size_t n = FItems.size();
    if (n < 3 || ANo < 2)
        return;
    const double step = ScaledDistance(FItems.front(), FItems.back()) / (ANo - 1);
    // One pass: the survivor at the back plays "point i"; a point is dropped
    // when it and the one after it both lie closer than step to point i,
    // after which point i is tested again against the following ones.
    std::vector<TPointXY> out(n);
    size_t k = 0;
    out[k++] = FItems[0];
    size_t r = 1;
    while (r + 1 < n) {
        if (ScaledDistance(out[k - 1], FItems[r]) < step && ScaledDistance(out[k - 1], FItems[r + 1]) < step)
            ++r;
        else
            out[k++] = FItems[r++];
    }
    // The loop above stops at the last point, which is added here without a distance test.
    while (r < n)
        out[k++] = FItems[r++];
    out.resize(k);
    FItems.swap(out);
}

// Builds the whole block in memory and writes it in one call; three points take 64 + 3 x 16 = 112
// bytes. Header bytes not set below stay zero. The mode label and the X unit are not stored.
bool TPointXYList::Save(TFile& AFile) const
{
    const int64_t start = AFile.FilePos();
    const int32_t n = Count();
    std::vector<uint8_t> buf(size_t(TotalSize()), 0);
    std::memcpy(buf.data(), "Mode", 4);
    PutU16(&buf[8], 256);
    PutU16(&buf[10], HeaderSize);
    PutI32(&buf[12], TotalSize());
    PutI32(&buf[16], n);
    buf[20] = FVisible ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        PutF64(&buf[size_t(HeaderSize + PointSize * i)], FItems[size_t(i)].X);
        PutF64(&buf[size_t(HeaderSize + PointSize * i + 8)], FItems[size_t(i)].Y);
    }
    // a short write is the false result: the caller names the file and
    // the system's reason in its own message
    const bool ok = AFile.Write(buf.data(), static_cast<int32_t>(buf.size()));
    return ok && AFile.FilePos() - start == TotalSize();
}

// The old points go first, so a failed load leaves the curve without points. The mode label and
// the X unit keep their values, as the block does not hold them.
bool TPointXYList::Load(TFile& AFile)
{
    Clear();
    uint8_t head[HeaderSize];
    if (!AFile.Read(head, HeaderSize))
        return false;
    if (CompareIdentField(head, 8, "Mode") != 0 || GetU16(&head[8]) != 256 || GetU16(&head[10]) != HeaderSize)
        return false;
    FVisible = head[20] != 0;
    const int32_t n = GetI32(&head[16]);
    // A damaged count must not ask for more than the file holds.
    if (n < 0 || int64_t(n) * PointSize > AFile.Size() - AFile.FilePos())
        return false;
    std::vector<uint8_t> pts(size_t(n) * PointSize);
    if (n > 0 && !AFile.Read(pts.data(), static_cast<int32_t>(pts.size())))
        return false;
    FItems.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        FItems.push_back({GetF64(&pts[size_t(PointSize * i)]), GetF64(&pts[size_t(PointSize * i + 8)])});
    return true;
}

// --- TPointXYListList -----------------------------------------------------------------

TPointXYList* TPointXYListList::AddList()
{
    FLists.push_back(std::make_unique<TPointXYList>());
    return FLists.back().get();
}

void TPointXYListList::Assign(const TPointXYListList& Source)
{
    if (&Source == this)
        return;
    // Makes new curves and copies into them, so the two sets share nothing and pointers to this
    // set's former curves become invalid.
    Clear();
    for (const auto& l : Source.FLists)
        AddList()->Assign(*l);
}

void TPointXYListList::Multiply(double AFactor)
{
    for (auto& l : FLists)
        l->Multiply(AFactor);
}

int32_t TPointXYListList::GetMaxEntries() const
{
    int32_t m = 0;
    for (const auto& l : FLists)
        m = std::max(m, l->Count());
    return m;
}

int32_t TPointXYListList::VisibleCount() const
{
    return static_cast<int32_t>(std::count_if(FLists.begin(), FLists.end(), [](const auto& l) { return l->Visible(); }));
}

int32_t TPointXYListList::TotalSize() const
{
    int32_t total = HeaderSize;
    for (const auto& l : FLists)
        total += l->TotalSize();
    return total;
}

bool TPointXYListList::Save(TFile& AFile) const
{
    const int64_t start = AFile.FilePos();
    uint8_t head[HeaderSize] = {};
    std::memcpy(head, "Modes", 5);
    PutU16(&head[8], 256);
    PutU16(&head[10], HeaderSize);
    PutI32(&head[12], TotalSize());
    PutI32(&head[16], Count());
    bool ok = AFile.Write(head, HeaderSize);
    // Stops at the first curve that fails, so the position check in the return is reached only
    // after every curve reported success.
    for (size_t i = 0; ok && i < FLists.size(); ++i)
        ok = FLists[i]->Save(AFile);
    return ok && AFile.FilePos() - start == TotalSize();
}

bool TPointXYListList::Load(TFile& AFile)
{
    Clear();
    uint8_t head[HeaderSize];
    if (!AFile.Read(head, HeaderSize))
        return false;
    if (CompareIdentField(head, 8, "Modes") != 0 || GetU16(&head[8]) != 256 || GetU16(&head[10]) != HeaderSize)
        return false;
    const int32_t n = GetI32(&head[16]);
    if (n < 0)
        return false;
    // On failure the curves read so far stay in the set, followed by the one that failed, which
    // has no points.
    for (int32_t i = 0; i < n; ++i)
        if (!AddList()->Load(AFile))
            return false;
    return true;
}
