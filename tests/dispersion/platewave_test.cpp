#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include <QTemporaryDir>

#include "base/fileclas.h"
#include "dsp/parallel.h"
#include "plate_reference.h"
#include "solver_fixture.h"

using namespace platecheck;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCL = 6420, kCT = 3040;  // aluminium
constexpr double kRayleigh = 2844.898;     // from the Rayleigh equation
constexpr double kPlateVelocity = 5355.16; // 2 cT sqrt(1 - cT^2/cL^2)

// The root of the pole-free relation nearest to cp within +-0.5 m/s, or NaN.
double NearestRoot(double d, int mode, double f, double cp)
{
    double best = NAN;
    const double step = 0.01;
    double a = cp - 0.5, fa = PoleFree(kCL, kCT, d, mode, f, a);
    for (int i = 1; i <= 100; ++i) {
        double b = cp - 0.5 + i * step, fb = PoleFree(kCL, kCT, d, mode, f, b);
        if (fa == 0 || fa * fb < 0) {
            double lo = a, hi = b, flo = fa;
            for (int n = 0; n < 60; ++n) {
                const double mid = (lo + hi) / 2, fm = PoleFree(kCL, kCT, d, mode, f, mid);
                if (flo * fm <= 0)
                    hi = mid;
                else
                    lo = mid, flo = fm;
            }
            const double r = (lo + hi) / 2;
            if (std::isnan(best) || std::fabs(r - cp) < std::fabs(best - cp))
                best = r;
        }
        a = b, fa = fb;
    }
    return best;
}

// Velocity of a curve at frequency f, linearly interpolated along X.
double At(const TPointXYList& curve, double f)
{
    std::vector<TPointXY> pts = curve.Points();
    std::stable_sort(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.X < b.X; });
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i - 1].X <= f && f <= pts[i].X && pts[i].X > pts[i - 1].X)
            return pts[i - 1].Y + (pts[i].Y - pts[i - 1].Y) * (f - pts[i - 1].X) / (pts[i].X - pts[i - 1].X);
    return NAN;
}

double LowestFrequency(const TPointXYList& curve)
{
    double f = INFINITY;
    for (const TPointXY& p : curve.Points())
        f = std::min(f, p.X);
    return f;
}

// Results are computed once per material, thickness and family.
const TFamilyResult& Solved(double cl, double ct, double thickness, int mode)
{
    static std::map<std::tuple<double, double, double, int>, std::unique_ptr<TFamilyResult>> cache;
    auto& r = cache[{cl, ct, thickness, mode}];
    if (!r)
        r = SolveFamily(cl, ct, thickness, mode);
    return *r;
}

const TFamilyResult& Al(double thickness, int mode) { return Solved(kCL, kCT, thickness, mode); }

TEST(PlateWave, SetupAndHelpers)
{
    TPlateWave pw;
    EXPECT_EQ(pw.CL(), 6420);
    EXPECT_EQ(pw.Mode(), -1);
    pw.Setup(6500, 3250, 0.001, 1);
    EXPECT_DOUBLE_EQ(pw.FreqMax(), 1e7);
    EXPECT_DOUBLE_EQ(pw.FreqStep(), 1e4);
    EXPECT_DOUBLE_EQ(pw.H(), 0.0005);
    pw.Setup(6500, 3250, 0.002, 1);
    EXPECT_DOUBLE_EQ(pw.FreqMax(), 5e6);
    EXPECT_DOUBLE_EQ(pw.FreqStep(), 5e3);

    EXPECT_EQ(TPlateWave::SafeTanh(20), 1);
    EXPECT_EQ(TPlateWave::SafeTanh(0), 0);
    EXPECT_EQ(TPlateWave::SafeTanh(1e-17), 0);
    EXPECT_NEAR(TPlateWave::SafeTanh(0.5), std::tanh(0.5), 1e-15);
    EXPECT_NEAR(TPlateWave::SafeTanh(13.9), std::tanh(13.9), 1e-15);
}

TEST(PlateWave, BisectionAndGroupVelocityFailures)
{
    TPlateWave pw;
    pw.Setup(6500, 3250, 0.001, -1);
    const double w = 2 * kPi * 1e6;
    // No sign change in a bracket wider than 10 m/s: false at once.
    double err = 0, cp = 0;
    const int64_t before = pw.ResidualCount();
    EXPECT_FALSE(pw.OptimizePhaseVelocity(100, 110, 120, w, err, cp));
    EXPECT_EQ(cp, 110);
    EXPECT_EQ(pw.ResidualCount() - before, 3);

    // Around a real root (aluminium, normalised): converges to 1e-5.
    pw.Setup(6500, kCT * 6500 / kCL, 0.001, -1);
    const double root = 2297.087 * 6500 / 6420;  // A0 at 1 MHz, normalised
    ASSERT_TRUE(pw.OptimizePhaseVelocity(root - 5, root, root + 5, w * 6500 / 6420, err, cp));
    EXPECT_NEAR(cp, root, 0.01);
    EXPECT_LT(std::fabs(err), 0.01);

    double cg = 7;
    EXPECT_FALSE(pw.GetGroupVelocity(1e6, 500, cg));  // no root near 500 m/s
    EXPECT_EQ(cg, 0);
}

TEST(PlateWave, ScanReportsRootsNotPoles)
{
    // Region 3 at 5 MHz crosses tan poles as often as roots; only the roots
    // (residual below the limit after refinement) are reported.
    TPlateWave pw;
    pw.Setup(kCL, kCT, 0.001, 1);
    std::vector<double> found;
    pw.OnPointFound = [&](TPlateWave&, int32_t region, double, double c, bool&) {
        EXPECT_EQ(region, 3);
        found.push_back(c);
    };
    bool cancelled = false;
    pw.LoopRegion3(5e6, kCL + 1, 1.5 * kCL, cancelled);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0], 8277.33, 0.01);

    int signChanges = 0;
    double prev = 0;
    for (double c = kCL + 1; c < 1.5 * kCL; c += 1) {
        double e;
        if (pw.Residual(c, 2 * kPi * 5e6, e)) {
            if (e * prev < 0)
                ++signChanges;
            prev = e;
        }
    }
    EXPECT_GT(signChanges, 1);

    // A tighter limit than the residual at the refined root: not reported.
    found.clear();
    pw.SetErrorLimit(1e-300);
    pw.LoopRegion3(5e6, kCL + 1, 1.5 * kCL, cancelled);
    EXPECT_TRUE(found.empty());
}

TEST(PlateWave, CancelInPointEventEndsTheSweep)
{
    TPlateWave pw;
    pw.Setup(6500, 3250, 0.001, -1);
    int calls = 0;
    pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double, bool& cancelled) {
        ++calls;
        EXPECT_EQ(f, 1e4);
        cancelled = true;
    };
    pw.CalculateAllRegions();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pw.Cancelled());
    EXPECT_LT(pw.ResidualCount(), 3250);  // not even one frequency's full scan
}

// S5 (cut-off 3 cL / 2d = 9.63 MHz) is still faster than the sweep's upper
// limit (1.5 cL) at the top frequency; it is found above that limit.
TEST(PlateWave, ElevenModesOfAluminiumWithTheReferenceTopRoots)
{
    const auto& a = Al(0.001, -1);
    const auto& s = Al(0.001, 1);
    ASSERT_EQ(a.Phase.Count(), 5);
    ASSERT_EQ(s.Phase.Count(), 6);
    ASSERT_EQ(a.Group.Count(), 5);
    ASSERT_EQ(s.Group.Count(), 6);
    // The top sweep frequency is 9.99 MHz x 6420/6500.
    const double top = 9.99e6 * kCL / 6500;
    const double refA[] = {2844.28, 3120.98, 3834.80, 5789.26, 8410.16};
    const double refS[] = {2845.53, 3361.77, 4721.00, 6574.63, 8184.21, 32221.12};
    auto highest = [](const TPointXYList& l) {
        TPointXY best{-1, 0};
        for (const TPointXY& p : l.Points())
            if (p.X > best.X)
                best = p;
        return best;
    };
    for (int m = 0; m < 5; ++m) {
        const TPointXY pa = highest(*a.Phase.GetList(m)), ps = highest(*s.Phase.GetList(m));
        EXPECT_NEAR(pa.X, top, 1) << "A" << m;
        EXPECT_NEAR(pa.Y, refA[m], 0.01) << "A" << m;
        EXPECT_NEAR(ps.X, top, 1) << "S" << m;
        EXPECT_NEAR(ps.Y, refS[m], 0.01) << "S" << m;
        // Thinned: a few hundred points, not the thousands found.
        EXPECT_LT(a.Phase.GetList(m)->Count(), 1000);
        EXPECT_GT(a.Phase.GetList(m)->Count(), 200);
    }
    const TPointXY s5 = highest(*s.Phase.GetList(5));
    EXPECT_NEAR(s5.X, top, 1);
    EXPECT_NEAR(s5.Y, refS[5], 0.01);
}

TEST(PlateWave, EveryPhasePointIsARootOfThePoleFreeRelation)
{
    for (int mode : {-1, 1}) {
        const auto& r = Al(0.001, mode);
        int checked = 0;
        for (int m = 0; m < r.Phase.Count(); ++m)
            for (const TPointXY& p : r.Phase.GetList(m)->Points()) {
                const double root = NearestRoot(0.001, mode, p.X, p.Y);
                ASSERT_NEAR(root, p.Y, 1e-3) << "mode " << mode << "/" << m << " at " << p.X;
                ++checked;
            }
        EXPECT_GT(checked, 1800);
    }
}

TEST(PlateWave, LimitsOfTheFundamentalModes)
{
    const TPointXYList& a0 = *Al(0.001, -1).Phase.GetList(0);
    const TPointXYList& s0 = *Al(0.001, 1).Phase.GetList(0);
    // Sorted by phase velocity, highest first: A0 ends at its top frequency,
    // S0 starts at its lowest.
    EXPECT_NEAR(a0.GetPoint(0).Y, kRayleigh, kRayleigh * 1e-3);
    EXPECT_NEAR(s0.GetPoint(s0.Count() - 1).Y, kRayleigh, kRayleigh * 1e-3);
    EXPECT_NEAR(s0.GetPoint(0).Y, kPlateVelocity, kPlateVelocity * 1e-3);
    EXPECT_LT(s0.GetPoint(0).X, 0.02e6);
    // Flexural limit: the group velocity of A0 is about twice its phase
    // velocity at low frequency.
    const double f = 0.02e6;
    const double cp = At(a0, f), cg = At(*Al(0.001, -1).Group.GetList(0), f);
    EXPECT_NEAR(cg / cp, 2, 0.05);
}

TEST(PlateWave, ReferencePhaseAndGroupVelocities)
{
    struct Ref {
        int mode, index;
        double f, cp, cg;
    };
    const Ref refs[] = {
        {-1, 0, 0.1e6, 949.643, 1771.3}, {-1, 0, 1e6, 2297.087, 3069.8}, {1, 0, 1e6, 5247.609, 5010.9},
        {1, 0, 2e6, 4567.752, 2708.9},   {-1, 0, 5e6, 2821.292, 2908.0}, {-1, 1, 2e6, 8413.85, NAN},
        {1, 0, 3e6, 3179.59, NAN},       {-1, 1, 3e6, 5767.05, NAN},     {1, 2, 5e6, 8277.33, NAN},
        {-1, 2, 5e6, 7845.49, NAN},      {1, 1, 5e6, 5409.76, NAN},
    };
    for (const Ref& r : refs) {
        const auto& fam = Al(0.001, r.mode);
        const double cp = At(*fam.Phase.GetList(r.index), r.f);
        EXPECT_NEAR(cp, r.cp, r.cp * 2e-3) << r.mode << "/" << r.index << " at " << r.f;
        if (!std::isnan(r.cg)) {
            EXPECT_NEAR(At(*fam.Group.GetList(r.index), r.f), r.cg, r.cg * 1e-2) << r.mode << " cg at " << r.f;
        }
    }
}

// Frequency of a curve's fastest point: the end nearest to the cut-off.
double CutOff(const TPointXYList& curve)
{
    TPointXY best{0, -1};
    for (const TPointXY& p : curve.Points())
        if (p.Y > best.Y)
            best = p;
    return best.X;
}

// Every mode whose cut-off lies below the top frequency is found, in the
// order of the cut-offs, and followed up to its cut-off. The cut-offs of a
// plate of thickness d: symmetric n cT/d and (2n+1) cL/(2d), antisymmetric
// n cL/d and (2n+1) cT/(2d); below in MHz for 1 mm. The top frequency is
// 9.99 MHz x cL/6500 (9.867 MHz for aluminium, 9.129 MHz for steel).
// Each mode is followed up to 10 cL, also on a backward branch (S1, steel
// A2, aluminium S4); that limit stops the modes that bend sharply toward
// their cut-off (S2) up to 1.7 % from it.
TEST(PlateWave, CutOffFrequenciesOfEveryModeInTheBand)
{
    struct Family {
        const char* name;
        double cl, ct;
        int mode;
        std::vector<double> cutOffs;
    };
    const Family families[] = {
        // A1 cT/2d, A2 3cT/2d, A3 cL/d, A4 5cT/2d (7cT/2d = 10.64 lies above)
        {"aluminium A", kCL, kCT, -1, {1.52, 4.56, 6.42, 7.60}},
        // S1 cT/d, S2 cL/2d, S3 2cT/d, S4 3cT/d, S5 3cL/2d
        {"aluminium S", kCL, kCT, 1, {3.04, 3.21, 6.08, 9.12, 9.63}},
        // A1 cT/2d, A2 3cT/2d, A3 cL/d, A4 5cT/2d
        {"steel A", 5940, 3220, -1, {1.61, 4.83, 5.94, 8.05}},
        // S1 cL/2d, S2 cT/d, S3 2cT/d, S4 3cL/2d (3cT/d = 9.66 lies above)
        {"steel S", 5940, 3220, 1, {2.97, 3.22, 6.44, 8.91}},
    };
    for (const Family& fam : families) {
        for (double d : {0.001, 0.005}) {
            const TFamilyResult& r = Solved(fam.cl, fam.ct, d, fam.mode);
            const std::string what = std::string(fam.name) + (d == 0.001 ? " 1 mm" : " 5 mm");
            ASSERT_EQ(r.Phase.Count(), int(fam.cutOffs.size()) + 1) << what;
            for (size_t m = 1; m <= fam.cutOffs.size(); ++m) {
                const double expected = fam.cutOffs[m - 1] * 0.001 / d * 1e6;
                const TPointXYList& curve = *r.Phase.GetList(int(m));
                EXPECT_NEAR(CutOff(curve), expected, expected * 0.02) << what << " mode " << m;
                double fastest = 0;
                for (const TPointXY& p : curve.Points())
                    fastest = std::max(fastest, p.Y);
                EXPECT_GT(fastest, 9 * fam.cl) << what << " mode " << m;
            }
        }
    }
    // The antisymmetric modes of aluminium start at their cut-offs; S1 has
    // its cut-off at the shear frequency cT/d = 3.04 MHz (below cL/2d here,
    // as cL > 2 cT) and runs backward from it to its zero-group-velocity
    // frequency near 2.85 MHz, its lowest frequency.
    const double cutA[] = {1.52e6, 4.56e6, 6.42e6, 7.60e6};
    const auto& a = Al(0.001, -1);
    for (int m = 1; m < 5; ++m) {
        const double f = LowestFrequency(*a.Phase.GetList(m));
        EXPECT_GE(f, cutA[m - 1] * 0.999) << "A" << m;
        EXPECT_LE(f, cutA[m - 1] * 1.01) << "A" << m;
    }
    const double s1 = LowestFrequency(*Al(0.001, 1).Phase.GetList(1));
    EXPECT_GT(s1, 2.83e6);
    EXPECT_LT(s1, 2.90e6);
}

TEST(PlateWave, NoGapInS0NearTheLamePoint)
{
    std::vector<TPointXY> pts = Al(0.001, 1).Phase.GetList(0)->Points();
    std::stable_sort(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.X < b.X; });
    bool seen = false;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].X < 1.9e6 || pts[i - 1].X > 2.4e6)
            continue;
        EXPECT_LT(pts[i].X - pts[i - 1].X, 0.03e6) << "gap at " << pts[i].X;  // thinned: about 20 kHz
        if (std::fabs(pts[i].Y - std::sqrt(2.0) * kCT) < 100)
            seen = true;
    }
    EXPECT_TRUE(seen);
}

// Distance from a point to the polyline of a 1 mm curve, in frequency x
// thickness (MHz mm) and slowness (s/km); slowness keeps the steep ends near
// the cut-offs, where the phase velocity runs off to tens of km/s, small.
double DistanceToCurve(const TPointXYList& curve, double fd, double cp)
{
    double best = INFINITY;
    const auto& pts = curve.Points();
    const double px = fd, py = 1e3 / cp;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double ax = pts[i].X / 1e6, ay = 1e3 / pts[i].Y;
        if (i + 1 == pts.size()) {
            best = std::min(best, std::hypot(px - ax, py - ay));
            break;
        }
        const double bx = pts[i + 1].X / 1e6, by = 1e3 / pts[i + 1].Y;
        const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
        const double t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(px - ax - t * vx, py - ay - t * vy));
    }
    return best;
}

// A plate of another thickness gives the 1 mm curves at frequencies scaled
// by 1 mm / thickness: the same modes, each point on the same 1 mm curve.
// (Tracing in fixed MHz units let A0 of a 0.1 mm plate run into A1.)
TEST(PlateWave, ThicknessOnlyScalesTheFrequencies)
{
    for (double d : {0.002, 0.0001}) {
        for (int mode : {-1, 1}) {
            const auto& ref = Al(0.001, mode);
            const auto& r = Al(d, mode);
            ASSERT_EQ(r.Phase.Count(), ref.Phase.Count()) << d << " " << mode;
            for (int m = 0; m < r.Phase.Count(); ++m) {
                double worst = 0;
                for (const TPointXY& p : r.Phase.GetList(m)->Points())
                    worst = std::max(worst, DistanceToCurve(*ref.Phase.GetList(m), p.X * d * 1e3 / 1e6, p.Y));
                EXPECT_LT(worst, 1e-3) << "thickness " << d << " mode " << mode << "/" << m;
                const double lo = LowestFrequency(*r.Phase.GetList(m)) * d / 0.001;
                EXPECT_NEAR(lo, LowestFrequency(*ref.Phase.GetList(m)), 2e3) << d << " " << mode << "/" << m;
            }
        }
    }
}

TEST(PlateWave, NormalisedMaterialKeepsThePhysics)
{
    // cL 3000, cT 1500 runs as 6500/3250 and is scaled back.
    auto r = SolveFamily(3000, 1500, 0.001, 1);
    const TPointXYList& s0 = *r->Phase.GetList(0);
    const double plate = 2 * 1500 * std::sqrt(1 - 0.25);
    EXPECT_NEAR(s0.GetPoint(0).Y, plate, plate * 1e-3);
    EXPECT_LT(s0.GetPoint(s0.Count() - 1).X, 10e6 * 3000 / 6500);
    EXPECT_GT(s0.GetPoint(s0.Count() - 1).X, 9.9e6 * 3000 / 6500);
}

// Stages 3 to 5 report each finished mode with the progress, and stop at
// the mode whose event cancels.
TEST(PlateWave, ModeEventsAndCancelOfTheLaterStages)
{
    TPlateWaveSetup setup = NormalizedSetup(kCL, kCT, 0.001);
    TPointXYListList phase, group;
    phase.Assign(Al(0.001, -1).Phase);
    phase.Multiply(1 / setup.Scale);
    struct Event {
        int32_t mode, index, progress;
    };
    std::vector<Event> events;
    int32_t cancelAt = -1;
    TPlateWave pw;
    pw.Setup(setup.CL, setup.CT, setup.Thickness, -1);
    pw.OnModeCompleted = [&](TPlateWave& sender, int32_t mode, int32_t index, TPointXYListList& modes, bool& cancelled) {
        EXPECT_EQ(&modes, &phase);
        events.push_back({mode, index, sender.Progress()});
        cancelled = index == cancelAt;
    };
    cancelAt = 2;
    pw.OptimizeCutOffFrequencies(phase, 100 * setup.CL);
    ASSERT_EQ(events.size(), 2u);  // modes 1 and 2; mode 0 stays as it is
    EXPECT_EQ(events[0].index, 1);
    EXPECT_EQ(events[0].progress, 40);
    EXPECT_EQ(events[1].mode, -1);
    EXPECT_EQ(events[1].progress, 60);
    EXPECT_TRUE(pw.Cancelled());

    events.clear();
    cancelAt = 0;
    pw.Oversample(phase);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].progress, 20);

    events.clear();
    cancelAt = 1;
    pw.CalculateGroupVelocities(phase, group);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(group.Count(), 2);
    EXPECT_GT(group.GetList(1)->Count(), 100);
}

struct TRootEvent {
    int32_t region;
    double f, cp;
    int32_t progress;
    friend bool operator==(const TRootEvent&, const TRootEvent&) = default;
};

// Stage 1 with the given pool and bisection memo; cancels at event cancelAt.
std::vector<TRootEvent> Sweep(TThreadPool* pool, bool memo, size_t cancelAt, int64_t* residuals = nullptr)
{
    TPlateWave pw;
    pw.Setup(6500, kCT * 6500 / kCL, 0.001, 1);
    pw.SetThreadPool(pool);
    pw.SetBisectionMemo(memo);
    std::vector<TRootEvent> events;
    pw.OnPointFound = [&](TPlateWave& sender, int32_t region, double f, double cp, bool& cancelled) {
        events.push_back({region, f, cp, sender.Progress()});
        cancelled = events.size() == cancelAt;
    };
    pw.CalculateAllRegions();
    EXPECT_EQ(pw.Cancelled(), events.size() == cancelAt);
    if (residuals)
        *residuals = pw.ResidualCount();
    return events;
}

// The speed-ups change nothing: the pool reports the serial sweep's roots
// in the same order (also up to a cancel), and so does the bisection that
// evaluates every point again.
TEST(PlateWave, ParallelSweepAndBisectionMemoKeepTheResults)
{
    TThreadPool pool(2);
    int64_t withMemo = 0, withoutMemo = 0;
    const std::vector<TRootEvent> serial = Sweep(nullptr, true, 0, &withMemo);
    ASSERT_GT(serial.size(), 2500u);
    EXPECT_EQ(Sweep(&pool, true, 0), serial);
    EXPECT_EQ(Sweep(nullptr, false, 0, &withoutMemo), serial);
    EXPECT_GT(withoutMemo, withMemo);

    const std::vector<TRootEvent> cut = Sweep(nullptr, true, 1234);
    ASSERT_EQ(cut.size(), 1234u);
    EXPECT_EQ(Sweep(&pool, true, 1234), cut);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), serial.begin()));
}

// S0 (near 2.15 MHz) and S1 (near 6.44 MHz) cross cp = cT sqrt(2), where g
// has its pole and tan(qh) one right beside the root. The sweep finds the
// mode at every frequency there, each time a root of the pole-free relation,
// and the group velocity there is dw/dk of that relation's roots.
TEST(PlateWave, SweepFindsTheModesWhereTheyCrossTheLamePoint)
{
    const std::vector<TRootEvent> events = Sweep(nullptr, true, 0);
    TPlateWave pw;
    pw.Setup(6500, kCT * 6500 / kCL, 0.001, 1);
    const double s = kCL / 6500;               // normalised -> real velocities and frequencies
    const double lame = 4299.21;               // cT sqrt(2), real
    const int ranges[][2] = {{214, 221}, {648, 663}};  // sweep steps of 10 kHz (normalised)
    for (const auto& range : ranges)
        for (int k = range[0]; k <= range[1]; ++k) {
            const double f = k * 1e4;
            int near = 0;
            for (const TRootEvent& e : events) {
                if (e.f != f || std::fabs(e.cp * s - lame) > 80)
                    continue;
                ++near;
                const double r1 = NearestRoot(0.001, 1, f * s, e.cp * s);
                EXPECT_NEAR(r1, e.cp * s, 1e-3) << f * s;
                // 100 Hz on, S0 and S1 are about 0.2 m/s slower here.
                const double df = 100, r2 = NearestRoot(0.001, 1, f * s + df, r1);
                const double cg = df / ((f * s + df) / r2 - f * s / r1);
                double solved = 0;
                EXPECT_TRUE(pw.GetGroupVelocity(e.f, e.cp, solved)) << f * s;
                EXPECT_NEAR(solved * s, cg, cg * 0.01) << f * s;
            }
            EXPECT_EQ(near, 1) << "at " << f * s << " Hz";
        }
}

// A computed set goes through the ".tdc" file unchanged, point order kept.
TEST(PlateWave, ResultRoundTripsThroughTheCurveFile)
{
    TDispersionCurves c;
    TPlateWaveSetup setup;
    setup.Name = QStringLiteral("Aluminum");
    setup.CL = kCL;
    setup.CT = kCT;
    setup.Thickness = 0.001;
    setup.Scale = 1;
    c.SetSetup(setup);
    c.PhaseModesA().Assign(Al(0.001, -1).Phase);
    c.GroupModesA().Assign(Al(0.001, -1).Group);
    c.PhaseModesS().Assign(Al(0.001, 1).Phase);
    c.GroupModesS().Assign(Al(0.001, 1).Group);
    QTemporaryDir dir;
    const QString path = dir.filePath("al.tdc");
    {
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(c.Save(f));
        int64_t expected = 1024 + 577;
        for (auto* l : {&c.PhaseModesA(), &c.PhaseModesS(), &c.GroupModesA(), &c.GroupModesS()})
            expected += l->TotalSize();
        EXPECT_EQ(f.Size(), expected);
    }
    TDispersionCurves back;
    TFile f(path);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(back.Load(f));
    auto same = [](const TPointXYListList& a, const TPointXYListList& b) {
        ASSERT_EQ(a.Count(), b.Count());
        for (int m = 0; m < a.Count(); ++m)
            EXPECT_EQ(a.GetList(m)->Points(), b.GetList(m)->Points()) << m;
    };
    same(back.PhaseModesA(), c.PhaseModesA());
    same(back.GroupModesA(), c.GroupModesA());
    same(back.PhaseModesS(), c.PhaseModesS());
    same(back.GroupModesS(), c.GroupModesS());
}

}  // namespace

namespace {

// The frequency of the symmetric branch through (kGuess-side) wavenumber k
// nearest above fFrom: the first sign change of the pole-free relation along
// the frequency at that wavenumber, refined by bisection. The branches of a
// mode are simple roots there, also where the mode turns.
double BranchFrequency(double cl, double ct, double d, double k, double fFrom, double fTo)
{
    auto D = [&](double f) { return PoleFree(cl, ct, d, 1, f, 2 * kPi * f / k); };
    const int n = 2000;
    double a = fFrom, da = D(a);
    for (int i = 1; i <= n; ++i) {
        const double b = fFrom + (fTo - fFrom) * i / n, db = D(b);
        if (da * db <= 0) {
            double lo = a, hi = b, flo = da;
            for (int j = 0; j < 80; ++j) {
                const double mid = (lo + hi) / 2, fm = D(mid);
                if (flo * fm <= 0)
                    hi = mid;
                else
                    lo = mid, flo = fm;
            }
            return (lo + hi) / 2;
        }
        a = b, da = db;
    }
    return NAN;
}

// The zero-group-velocity frequency of S1: the minimum over the wavenumber
// of the branch frequency, by a golden-section search between the given
// phase velocities at the frequency fNear.
double ZeroGroupVelocityFrequency(double cl, double ct, double d, double fNear, double cpHigh, double cpLow)
{
    double lo = 2 * kPi * fNear / cpHigh, hi = 2 * kPi * fNear / cpLow;
    auto f = [&](double k) { return BranchFrequency(cl, ct, d, k, 0.9 * fNear, 1.05 * fNear); };
    const double g = (std::sqrt(5.0) - 1) / 2;
    double k1 = hi - g * (hi - lo), k2 = lo + g * (hi - lo), f1 = f(k1), f2 = f(k2);
    for (int i = 0; i < 60; ++i) {
        if (f1 < f2)
            hi = k2, k2 = k1, f2 = f1, k1 = hi - g * (hi - lo), f1 = f(k1);
        else
            lo = k1, k1 = k2, f1 = f2, k2 = lo + g * (hi - lo), f2 = f(k2);
    }
    return std::min(f1, f2);
}

}  // namespace

// S1 turns at its zero-group-velocity point: its lowest frequency is that
// of the turn (computed here from the relation alone), and the curve runs
// through it with no jump between its backward and forward branch.
TEST(PlateWave, FirstSymmetricModeTurnsAtItsZeroGroupVelocityFrequency)
{
    const struct {
        double cl, ct, d, near;  // near: the published value, MHz at d
    } plates[] = {{5940, 3220, 0.001, 2.770}, {kCL, kCT, 0.001, 2.839}, {kCL, kCT, 0.005, 0.568}};
    for (const auto& p : plates) {
        const double zgv = ZeroGroupVelocityFrequency(p.cl, p.ct, p.d, p.near * 1e6, 4 * p.cl, 1.2 * p.cl);
        EXPECT_NEAR(zgv / 1e6, p.near, 1e-3) << p.cl << " " << p.d;
        const double lowest = LowestFrequency(*Solved(p.cl, p.ct, p.d, 1).Phase.GetList(1));
        EXPECT_NEAR(lowest, zgv, 1e-4 * zgv) << p.cl << " " << p.d;
    }
}

// Every curve of both families is one line: neighbouring points (in the
// order the curve is drawn) lie close together in frequency x thickness and
// phase velocity, or, near a cut-off where the velocity runs off, in
// slowness; and no point repeats another.
TEST(PlateWave, CurvesHaveNoJumpsAndNoRepeatedPoints)
{
    for (const auto& [cl, ct] : {std::pair{5940.0, 3220.0}, {kCL, kCT}})
        for (int mode : {-1, 1}) {
            const auto& r = Solved(cl, ct, 0.001, mode);
            for (int m = 0; m < r.Phase.Count(); ++m) {
                const auto& pts = r.Phase.GetList(m)->Points();
                for (size_t i = 1; i < pts.size(); ++i) {
                    const TPointXY a = pts[i - 1], b = pts[i];
                    // MHz mm and km/s; MHz mm and s/km. A jump between the
                    // branches of a turn (4.7 km/s at 9 to 13 km/s) is 3.7
                    // and 0.04; the steepest ends of the curves have 0.003
                    // in slowness.
                    const double df = (b.X - a.X) / 1e6;
                    const double near = std::hypot(df, (b.Y - a.Y) / 1000), slow = std::hypot(df, 1e3 / b.Y - 1e3 / a.Y);
                    EXPECT_TRUE(near < 0.5 || slow < 0.004) << cl << " " << mode << "/" << m << " from " << a.X
                                                            << " " << a.Y << " to " << b.X << " " << b.Y;
                    EXPECT_FALSE(std::fabs(b.X - a.X) < 1e-3 && std::fabs(b.Y - a.Y) < 1e-4)
                        << cl << " " << mode << "/" << m << " repeats " << a.X << " " << a.Y;
                }
            }
        }
}

// A stop flag ends every stage at once, whatever the values: here
// longitudinal velocities no plate has, whose sweep would take years.
TEST(PlateWave, StopFlagEndsAnEndlessSweep)
{
    for (double cl : {1e12, 1e9}) {
        std::atomic<bool> stop{false};
        std::promise<void> rootSeen, ended;
        bool first = true;
        TPlateWave pw;
        pw.Setup(cl, 3040, 0.001, 1);
        pw.SetStopFlag(&stop);
        pw.OnPointFound = [&](TPlateWave&, int32_t, double, double, bool&) {
            if (std::exchange(first, false))
                rootSeen.set_value();
        };
        std::thread worker([&] {
            pw.CalculateAllRegions();
            TPointXYListList phase, group;
            TPointXYList roots;
            roots.AddXY(1e4, 3000);
            pw.DetectModes(roots, phase);
            pw.OptimizeCutOffFrequencies(phase, 100 * cl);
            pw.Oversample(phase);
            pw.CalculateGroupVelocities(phase, group);
            ended.set_value();
        });
        // a root of the first frequency: the scans above it have begun, and
        // the sweep has years to go when the flag is set
        EXPECT_EQ(rootSeen.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << cl;
        auto done = ended.get_future();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << cl;
        stop = true;
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the stop flag did not end the stages, cL " << cl;
            std::abort();  // the worker would run on for ever
        }
        worker.join();
        EXPECT_TRUE(pw.Cancelled());
    }
}

// ------------------------------------------------ plates of every Poisson's ratio

namespace {

// Poisson's ratio from -0.9 to 0.49; cT = cL sqrt((1 - 2 nu) / (2 (1 - nu))).
const TPlate kPlates[] = {
    {"nu -0.9", 6000, 5150.4, 0.001},  {"nu -0.39", 6000, 4800, 0.001},   {"nu 0", 6000, 4242.64, 0.001},
    {"nu 0.2", 6000, 3674.23, 0.001},  {"nu 0.40", 6000, 2449.49, 0.001}, {"gold", 3240, 1200, 0.001},
    {"lead", 2160, 700, 0.002},        {"nu 0.45", 6000, 1809.05, 0.001}, {"nu 0.48", 6000, 1176.72, 0.001},
    {"nu 0.49", 6000, 840.168, 0.001},
    // A root of another mode on an edge line of the window between two points
    // of a branch: A1 ended with A0's root at the lowest frequency, and A0
    // held A1's root on the 10 cL line (cT/cL 0.5924 to 0.5952).
    {"glass", 5640, 3350, 0.001},
    // Cut-offs 200 kHz apart from 4.9 MHz up, seeded as one group whose
    // window reached past the listed ones: 25 A and 26 S curves of 52 each
    // (below 9.99 MHz: S at 0.2 n MHz, n <= 49, and 3.25, 9.75 MHz; A at
    // 0.1 (2n - 1) MHz, n <= 50, and 6.5 MHz; 51 cut-offs and the
    // fundamental mode).
    {"nu 0.4993", 6500, 200, 0.001},
};

const TFamilyResult& SolvedPlate(const TPlate& p, int mode) { return Solved(p.cl, p.ct, p.d, mode); }

double Wavenumber(const TPointXY& pt) { return 2 * kPi * pt.X / pt.Y; }

// The cut-off frequencies of a family up to fTop in closed form: symmetric
// n cT/d and (2n - 1) cL/2d, antisymmetric (2n - 1) cT/2d and n cL/d.
int CutOffsUpTo(const TPlate& p, int mode, double fTop)
{
    int count = 0;
    for (int n = 1;; ++n) {
        const double a = mode == 1 ? n * p.ct / p.d : (2 * n - 1) * p.ct / (2 * p.d);
        const double b = mode == 1 ? (2 * n - 1) * p.cl / (2 * p.d) : n * p.cl / p.d;
        if (a > fTop && b > fTop)
            return count;
        count += (a <= fTop) + (b <= fTop);
    }
}

}  // namespace

// Every mode is traced through its turns of zero group velocity for plates
// of any Poisson's ratio: the frequency along a curve (drawn from its
// fastest end) changes direction only at a turn of the branch, found here
// by a minimisation of its own; its lowest point is that of its branch
// (1e-4), a curve that turns there runs on to the velocity cap of 10 cL,
// and no point lies far from the one before it.
TEST(PlateWave, EveryModeTurnsAtItsZeroGroupVelocityPointForAnyPoissonsRatio)
{
    int turnsSeen = 0;
    for (const TPlate& p : kPlates)
        for (int mode : {-1, 1}) {
            const TFamilyResult& r = SolvedPlate(p, mode);
            ASSERT_GT(r.Phase.Count(), 2) << p.name << " " << mode;
            for (int m = 0; m < r.Phase.Count(); ++m) {
                const std::string what = std::string(p.name) + (mode == 1 ? " S" : " A") + std::to_string(m);
                const auto& pts = r.Phase.GetList(m)->Points();
                ASSERT_GT(pts.size(), 20u) << what;
                size_t lowest = 0;
                double fastest = 0;
                for (size_t i = 0; i < pts.size(); ++i) {
                    if (pts[i].X < pts[lowest].X)
                        lowest = i;
                    fastest = std::max(fastest, pts[i].Y);
                }
                // Neighbouring points: closer than 0.5 in MHz x mm and km/s
                // of the plate normalised to cL 6500 m/s (the vertical
                // segments of a missed turn were 2 to 9 km/s long).
                for (size_t i = 1; i < pts.size(); ++i) {
                    const double df = (pts[i].X - pts[i - 1].X) * p.d * 1e3 / 1e6;
                    const double dc = (pts[i].Y - pts[i - 1].Y) / p.cl * 6.5;
                    EXPECT_LT(std::hypot(df, dc), 0.5) << what << " between " << pts[i - 1].X << " " << pts[i - 1].Y
                                                       << " and " << pts[i].X << " " << pts[i].Y;
                }
                // Direction changes of the frequency are turns of the branch.
                for (size_t i = 1; i + 1 < pts.size(); ++i) {
                    if (!((pts[i].X - pts[i - 1].X) * (pts[i + 1].X - pts[i].X) < 0))
                        continue;
                    bool minimum = false;
                    const double turn = BranchTurnAt(p, mode, pts, i, minimum);
                    EXPECT_NEAR(pts[i].X, turn, 1e-4 * turn) << what << " turns at " << pts[i].X << " " << pts[i].Y;
                    if (!minimum)
                        continue;
                    ++turnsSeen;
                    EXPECT_EQ(i, lowest) << what;
                    EXPECT_GT(fastest, 0.999 * 10 * p.cl) << what << ": its backward branch stops short of the cap";
                }
                // No dip of the branch below the curve's lowest point.
                double kMin = INFINITY, kMax = 0;
                for (const TPointXY& pt : pts)
                    kMin = std::min(kMin, Wavenumber(pt)), kMax = std::max(kMax, Wavenumber(pt));
                std::vector<TPointXY> byK = pts;
                std::sort(byK.begin(), byK.end(), [](auto& a, auto& b) { return Wavenumber(a) < Wavenumber(b); });
                for (int j = 1; j < 48; ++j) {
                    const double k = kMin + (kMax - kMin) * j / 48;
                    auto it = std::lower_bound(byK.begin(), byK.end(), k,
                                               [](const TPointXY& a, double v) { return Wavenumber(a) < v; });
                    if (it == byK.begin() || it == byK.end())
                        continue;
                    const double t = (k - Wavenumber(*(it - 1))) / (Wavenumber(*it) - Wavenumber(*(it - 1)));
                    const double guess = (it - 1)->X + t * (it->X - (it - 1)->X);
                    const double f = RootInFrequency(p, mode, k, guess, 1e-3 * guess);
                    if (!std::isnan(f)) {
                        EXPECT_GT(f, pts[lowest].X * (1 - 1e-4)) << what << " dips below its lowest point at k " << k;
                    }
                }
            }
        }
    EXPECT_GE(turnsSeen, 12);
}

// Modes are kept apart: every point (a sample of each curve) is a root of
// the branch of its own mode, counted along the frequency at its
// wavenumber. And no mode of the band is missing: the modes of a family are
// counted here at wavenumbers from the corner of the drawn window (the top
// frequency at 10 cL) upward, as the roots along the frequency up to the
// top; the most seen at any wavenumber is the number of curves. For these
// plates that is the fundamental mode and one mode per cut-off below the
// top (no backward branch from above the top dips into the band). Every
// curve runs to the top frequency, and every higher mode to the velocity
// cap.
TEST(PlateWave, EveryPointLiesOnTheBranchOfItsModeForAnyPoissonsRatio)
{
    for (const TPlate& p : kPlates)
        for (int mode : {-1, 1}) {
            const TFamilyResult& r = SolvedPlate(p, mode);
            const std::string what = std::string(p.name) + (mode == 1 ? " S" : " A");
            // the top frequency: the sweep's last step below 10 MHz mm, for
            // the plate normalised to cL 6500 m/s
            const double step = 1e4 * 0.001 / p.d, scale = std::min(1.0, p.cl / PlateWaveReferenceVelocity);
            const double fTop = scale * step * std::ceil(1e7 * 0.001 / p.d / step - 1);
            const double cap = 10 * p.cl;
            const int count = ModeCount(p, mode, fTop, cap);
            EXPECT_EQ(count, 1 + CutOffsUpTo(p, mode, fTop)) << what;
            EXPECT_EQ(r.Phase.Count(), count) << what;
            for (int m = 0; m < r.Phase.Count(); ++m) {
                double fMax = 0, cpMax = 0;
                for (const TPointXY& pt : r.Phase.GetList(m)->Points())
                    fMax = std::max(fMax, pt.X), cpMax = std::max(cpMax, pt.Y);
                EXPECT_NEAR(fMax, fTop, 1e-9 * fTop) << what << m;
                if (m > 0) {
                    EXPECT_NEAR(cpMax, cap, 1e-6 * cap) << what << m;
                }
            }
            for (int m = 0; m < r.Phase.Count(); ++m) {
                const auto& pts = r.Phase.GetList(m)->Points();
                for (size_t i = 0; i < pts.size(); i += std::max<size_t>(1, pts.size() / 12)) {
                    const double k = Wavenumber(pts[i]);
                    const double root = RootInFrequency(p, mode, k, pts[i].X, 1e-6 * pts[i].X);
                    // the sweep refines its roots to 1e-5 m/s: 4e-8 of A0's slowest
                    ASSERT_NEAR(root, pts[i].X, 1e-7 * pts[i].X)
                        << p.name << " " << mode << "/" << m << " at " << pts[i].X << " " << pts[i].Y;
                    EXPECT_EQ(ModeIndexAt(p, mode, k, pts[i].X), m)
                        << p.name << " " << mode << "/" << m << " at " << pts[i].X << " " << pts[i].Y;
                }
            }
        }
}

// The slowest accepted plate (cL 20000, cT 100 m/s) has A0 and S0 at about
// 95.5 m/s at the sweep's top frequency, 9.99 MHz, where the 1e-5 m/s to
// which the solver refines a root are 1e-7 of the frequency. The solver's
// sweep there finds the fundamental mode and nothing else below cT, on its
// branch to that precision; the check's mode index puts the solver's root,
// and a point that far on either side of it, on mode 0, not above a mode of
// its own root.
TEST(PlateWave, SweepRootAtTheTopOfTheSlowestPlateIsOnModeZero)
{
    const TPlate p{"cT/cL 0.005", 20000, 100, 0.001};
    for (int mode : {-1, 1}) {
        TPlateWaveSetup setup = NormalizedSetup(p.cl, p.ct, p.d);
        ASSERT_EQ(setup.Scale, 1);  // cL above the reference velocity: as it is
        TPlateWave pw;
        pw.Setup(setup.CL, setup.CT, setup.Thickness, mode);
        std::vector<TPointXY> roots;
        pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.push_back({f, cp}); };
        const double f = 999 * pw.FreqStep();
        ASSERT_NEAR(f, 9.99e6, 1e-3);
        bool cancelled = false;
        pw.LoopRegion1(f, 10, p.ct, cancelled);
        ASSERT_EQ(roots.size(), 1u) << mode;
        EXPECT_EQ(roots[0].X, f) << mode;
        const double cp = roots[0].Y;
        EXPECT_NEAR(cp, 95.5, 0.05) << mode;
        // the branch is flat there: its root at the point's wavenumber lies
        // within the refinement in phase velocity too
        const double k = 2 * kPi * f / cp;
        const double root = RootInFrequency(p, mode, k, f, 1e-5 * f);
        ASSERT_FALSE(std::isnan(root)) << mode;
        EXPECT_NEAR(2 * kPi * root / k, cp, 1e-5) << mode;
        for (double dc : {0.0, -1.5e-5, 1.5e-5})
            EXPECT_EQ(ModeIndexAt(p, mode, 2 * kPi * f / (cp + dc), f), 0) << mode << " " << dc;
    }
}

// A group curve starts where its phase curve starts: at the turn of zero
// group velocity (with 0) or at the velocity cap near the cut-off, with the
// slope dw/dk of the branch there.
TEST(PlateWave, GroupCurvesStartWhereTheirPhaseCurvesStart)
{
    for (const TPlate& p : {kPlates[5], kPlates[6], TPlate{"aluminium", kCL, kCT, 0.001}})
        for (int mode : {-1, 1}) {
            const TFamilyResult& r = SolvedPlate(p, mode);
            ASSERT_EQ(r.Group.Count(), r.Phase.Count());
            for (int m = 0; m < r.Phase.Count(); ++m) {
                const std::string what = std::string(p.name) + (mode == 1 ? " S" : " A") + std::to_string(m);
                const TPointXYList& phase = *r.Phase.GetList(m);
                const TPointXYList& group = *r.Group.GetList(m);
                ASSERT_GT(group.Count(), 20) << what;
                TPointXY start{INFINITY, 0}, gstart{INFINITY, 0};
                for (const TPointXY& pt : phase.Points())
                    if (pt.X < start.X)
                        start = pt;
                for (const TPointXY& pt : group.Points())
                    if (pt.X < gstart.X)
                        gstart = pt;
                EXPECT_NEAR(gstart.X, start.X, 1e-6 * start.X) << what;
                // dw/dk from two roots of the branch 1e-5 apart in k
                const double k = Wavenumber(start), dk = 1e-5 * k;
                const double f1 = RootInFrequency(p, mode, k - dk, start.X, 1e-4 * start.X);
                const double f2 = RootInFrequency(p, mode, k + dk, start.X, 1e-4 * start.X);
                const double cg = std::max(0.0, 2 * kPi * (f2 - f1) / (2 * dk));
                EXPECT_NEAR(gstart.Y, cg, 1e-3 * p.ct + 1e-3 * cg) << what;
            }
        }
}

// A stop ends every stage within a few thousand residuals (well below a
// millisecond), wherever inside the stage it comes: gold 1 mm. The solver
// reads the stop query at least every 3000 residuals in every stage, and a
// stop half-way through each stage in turn (counted in those readings)
// ends the run with less than that.
TEST(PlateWave, StopEndsEveryStageAtOnce)
{
    TPlateWaveSetup setup = NormalizedSetup(3240, 1200, 0.001);
    struct TRun {
        int64_t polls = 0, stopAt = -1, residualsAtStop = -1;
        std::vector<int64_t> stageEnds;  // polls at the end of each stage
        int64_t residualsAfterStop = 0;
        int64_t lastPoll = -1, longestWithoutPoll = 0;  // residuals between two readings
    };
    auto run = [&](TRun& r) {
        TPlateWave pw;
        pw.Setup(setup.CL, setup.CT, setup.Thickness, 1);
        pw.SetStopQuery([&r] {
            ++r.polls;
            const int64_t now = TPlateWave::ThreadResidualCount();
            if (r.lastPoll >= 0)
                r.longestWithoutPoll = std::max(r.longestWithoutPoll, now - r.lastPoll);
            r.lastPoll = now;
            if (r.stopAt < 0 || r.polls < r.stopAt)
                return false;
            if (r.residualsAtStop < 0)
                r.residualsAtStop = TPlateWave::ThreadResidualCount();
            return true;
        });
        TPointXYList roots;
        TPointXYListList phase, group;
        pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
        r.lastPoll = TPlateWave::ThreadResidualCount();
        pw.CalculateAllRegions();
        r.stageEnds.push_back(r.polls);
        pw.DetectModes(roots, phase);
        r.stageEnds.push_back(r.polls);
        pw.OptimizeCutOffFrequencies(phase, 100 * setup.CL);
        r.stageEnds.push_back(r.polls);
        pw.Oversample(phase);
        r.stageEnds.push_back(r.polls);
        pw.CalculateGroupVelocities(phase, group);
        r.stageEnds.push_back(r.polls);
        if (r.residualsAtStop >= 0) {
            r.residualsAfterStop = TPlateWave::ThreadResidualCount() - r.residualsAtStop;
            EXPECT_TRUE(pw.Cancelled());
        }
    };
    TRun full;
    run(full);
    ASSERT_EQ(full.stageEnds.size(), 5u);
    // the longest stretch of work without a reading of the stop query
    EXPECT_LT(full.longestWithoutPoll, 3000);
    for (size_t stage = 0; stage < 5; ++stage) {
        const int64_t begin = stage == 0 ? 0 : full.stageEnds[stage - 1], end = full.stageEnds[stage];
        ASSERT_GT(end - begin, 20) << "stage " << stage + 1 << " reads the stop query inside its loops";
        TRun r;
        r.stopAt = (begin + end) / 2;
        run(r);
        ASSERT_GE(r.residualsAtStop, 0) << "stage " << stage + 1;
        EXPECT_LT(r.residualsAfterStop, 3000) << "stage " << stage + 1;
    }
}

// Lead 2 mm: A5 and A6 come within a few m/s of each other near 3236 m/s
// between 1.45 and 1.63 MHz. Already the modes of stage 2 (the sweep's
// roots grouped) keep them apart there: each root lies on its own branch.
TEST(PlateWave, RootsOfModesThatComeCloseStayOnTheirOwnModes)
{
    const TPlate lead = kPlates[6];
    TPlateWaveSetup setup = NormalizedSetup(lead.cl, lead.ct, lead.d);
    TPlateWave pw;
    TPointXYList roots;
    TPointXYListList phase;
    pw.OnPointFound = [&](TPlateWave&, int32_t, double f, double cp, bool&) { roots.AddXY(f, cp); };
    pw.Setup(setup.CL, setup.CT, setup.Thickness, -1);
    pw.CalculateAllRegions();
    pw.DetectModes(roots, phase);
    ASSERT_GE(phase.Count(), 7);
    int checked = 0;
    for (int m = 4; m <= 6; ++m)
        for (const TPointXY& p : phase.GetList(m)->Points()) {
            const double f = p.X * setup.Scale, cp = p.Y * setup.Scale;
            if (f < 1.40e6 || f > 1.66e6 || cp < 3100 || cp > 3400)
                continue;
            ++checked;
            EXPECT_EQ(ModeIndexAt(lead, -1, 2 * kPi * f / cp, f), m) << "A" << m << " at " << f << " " << cp;
        }
    EXPECT_GT(checked, 30);
}


// Two modes from one cut-off (cL/cT = 2n/(2m - 1) in the symmetric family):
// near it they lie a few hertz apart, and the tracing of each must not lose
// its own root between the two (cT/cL 0.02 lost S76, whose roots of 9.75
// MHz it took for the other's). Every mode of the window has its curve, and
// the curves from the shared cut-offs are the two modes above them.
TEST(PlateWave, ModesThatShareACutOffAreBothTraced)
{
    for (const TPlate& p : {TPlate{"cT/cL 0.02", 6500, 130, 0.001}, TPlate{"cT/cL 0.5", 6500, 3250, 0.001}}) {
        const TFamilyResult& r = SolvedPlate(p, 1);
        const double fTop = 9.99e6;
        EXPECT_EQ(r.Phase.Count(), ModeCount(p, 1, fTop, 10 * p.cl)) << p.name;
        for (int m = 1; m < r.Phase.Count(); ++m) {
            const TPointXYList& c = *r.Phase.GetList(m);
            ASSERT_GT(c.Count(), 0) << p.name << " S" << m;
            // the fastest point: at the cap, beside the cut-off
            const TPointXY& top = c.GetPoint(0);
            EXPECT_EQ(ModeIndexAt(p, 1, Wavenumber(top), top.X), m) << p.name << " S" << m;
        }
    }
}
