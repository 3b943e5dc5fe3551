#include "dispersion/core/platewave.h"

#include <algorithm>
#include <cmath>

#include "base/mathutil.h"
#include "dsp/parallel.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Half width, in scan steps, of the window around cp = cT sqrt(2) in which
// the symmetric scan of region 2 tests the pole-free form: there a root lies
// closer than a step to the pole of tan(qh) (aluminium: within about 35 m/s).
constexpr double kLameWindow = 100;
// Upper limit of the sweep, in multiples of cL.
constexpr double kSweepTop = 1.5;
// Two roots of one frequency closer than this (m/s) are one root: ten times
// the bisection's bracket.
constexpr double kSameRoot = 1e-4;

// Residual evaluations are counted per thread and added to the solver's
// total when the outermost counting scope of the thread ends, so that the
// threads of the sweep do not contend for one counter.
thread_local int64_t tResiduals = 0;
thread_local int tScopeDepth = 0;
// Every evaluation of this thread, by every solver.
thread_local int64_t tThreadResiduals = 0;

class TCountScope {
public:
    explicit TCountScope(std::atomic<int64_t>& Total) : FTotal(Total)
    {
        if (tScopeDepth++ == 0)
            FStart = tResiduals;
    }
    ~TCountScope()
    {
        if (--tScopeDepth == 0)
            FTotal.fetch_add(tResiduals - FStart, std::memory_order_relaxed);
    }
    TCountScope(const TCountScope&) = delete;
    TCountScope& operator=(const TCountScope&) = delete;

private:
    std::atomic<int64_t>& FTotal;
    int64_t FStart = 0;
};
}  // namespace

TPlateWave::TPlateWave() { Setup(6420, 3040, 0.001, -1); }

void TPlateWave::Setup(double ACL, double ACT, double AThickness, int32_t AMode)
{
    FCL = ACL;
    FCT = ACT;
    FMode = AMode;
    FH = AThickness / 2;
    FFreqFactor = 0.001 / AThickness;
    FFreqMax = 1e7 * FFreqFactor;
    FFreqStep = 1e4 * FFreqFactor;
    FCap = 10 * ACL;
    FBranches.clear();
    FBranchesTraced = false;
}

double TPlateWave::SafeTanh(double x)
{
    if (std::fabs(x) <= 1e-16)
        return 0;
    if (x >= 14)
        return 1;
    if (x <= -14)
        return -1;
    return 1 - 2 * std::exp(-x) / (std::exp(x) + std::exp(-x));
}

// Rayleigh-Lamb: tan(qh)/tan(ph) = -4K^2 pq/(q^2-K^2)^2 (symmetric) and
// -(q^2-K^2)^2/(4K^2 pq) (antisymmetric), with real quantities per region.

int64_t TPlateWave::ThreadResidualCount() { return tThreadResiduals; }

void TPlateWave::CountResidual() const
{
    ++tThreadResiduals;
    if (tScopeDepth > 0)
        ++tResiduals;
    else
        FResidualCount.fetch_add(1, std::memory_order_relaxed);
}

bool TPlateWave::CalculateRegion1(double K, double W, double& Error) const
{
    CountResidual();
    const double wl = W / FCL, wt = W / FCT;
    const double rp = K * K - wl * wl, rq = K * K - wt * wt;
    if (!(rp > 0) || !(rq > 0))
        return false;
    const double p = std::sqrt(rp), q = std::sqrt(rq);
    const double d = K * K + q * q;
    const double g = 4 * K * K * p * q / (d * d);
    const double ratio = SafeTanh(q * FH) / SafeTanh(p * FH);
    Error = FMode == 1 ? ratio - g : ratio - 1 / g;
    return true;
}

bool TPlateWave::CalculateRegion2(double K, double W, double& Error) const
{
    CountResidual();
    const double wl = W / FCL, wt = W / FCT;
    const double rp = K * K - wl * wl, rq = wt * wt - K * K;
    if (!(rp > 0) || !(rq > 0))
        return false;
    const double p = std::sqrt(rp), q = std::sqrt(rq);
    const double d = K * K - q * q;
    const double g = 4 * K * K * p * q / (d * d);
    const double ratio = std::tan(q * FH) / SafeTanh(p * FH);
    Error = FMode == 1 ? ratio - g : ratio + 1 / g;
    return true;
}

bool TPlateWave::CalculateRegion3(double K, double W, double& Error) const
{
    CountResidual();
    const double wl = W / FCL, wt = W / FCT;
    const double rp = wl * wl - K * K;
    if (!(rp > 0))
        return false;
    const double p = std::sqrt(rp), q = std::sqrt(wt * wt - K * K);
    const double d = q * q - K * K;
    const double g = -4 * K * K * p * q / (d * d);
    const double ratio = std::tan(q * FH) / std::tan(p * FH);
    Error = FMode == 1 ? ratio - g : ratio - 1 / g;
    return true;
}

// The same relations multiplied by their denominators: no poles, so a sign
// change always brackets a root. Divided by (K^2 + (W/cT)^2)^2, which bounds
// every term, so the value is of order 1 away from a root.
bool TPlateWave::PoleFreeResidual(double CP, double W, double& Error) const
{
    CountResidual();
    const double K = W / CP, wl = W / FCL, wt = W / FCT;
    const double rp = K * K - wl * wl, rq = K * K - wt * wt;
    const double norm = (K * K + wt * wt) * (K * K + wt * wt);
    const double p = std::sqrt(std::fabs(rp)), q = std::sqrt(std::fabs(rq));
    const double a = 4 * K * K * p * q;
    if (CP <= FCT) {
        if (!(rp > 0) || !(rq > 0))
            return false;
        const double b = (K * K + q * q) * (K * K + q * q);
        const double tp = std::tanh(p * FH), tq = std::tanh(q * FH);
        Error = (FMode == 1 ? b * tq - a * tp : a * tq - b * tp) / norm;
    } else if (CP <= FCL) {
        if (!(rp > 0) || !(-rq > 0))
            return false;
        const double b = (K * K - q * q) * (K * K - q * q);
        const double tp = std::tanh(p * FH), sq = std::sin(q * FH), cq = std::cos(q * FH);
        Error = (FMode == 1 ? b * sq - a * cq * tp : a * sq + b * cq * tp) / norm;
    } else {
        if (!(-rp > 0))
            return false;
        const double b = (q * q - K * K) * (q * q - K * K);
        const double sp = std::sin(p * FH), cp = std::cos(p * FH), sq = std::sin(q * FH), cq = std::cos(q * FH);
        Error = (FMode == 1 ? b * sq * cp + a * cq * sp : a * sq * cp + b * cq * sp) / norm;
    }
    return true;
}

bool TPlateWave::BisectPoleFree(double CPLeft, double CPRight, double W, double& PhaseVelocity) const
{
    double eL = 0, eR = 0;
    if (!PoleFreeResidual(CPLeft, W, eL) || !PoleFreeResidual(CPRight, W, eR) || eL * eR > 0)
        return false;
    for (int pass = 0; pass < 200 && std::fabs(CPRight - CPLeft) >= 1e-5; ++pass) {
        const double c = (CPLeft + CPRight) / 2;
        double e = 0;
        if (!PoleFreeResidual(c, W, e))
            return false;
        if (e * eL > 0)
            CPLeft = c, eL = e;
        else
            CPRight = c, eR = e;
    }
    PhaseVelocity = (CPLeft + CPRight) / 2;
    double e = 0;
    return PoleFreeResidual(PhaseVelocity, W, e) && std::fabs(e) < FErrorLimit;
}

bool TPlateWave::AcceptRoot(double CP, double W, double Error) const
{
    if (std::fabs(Error) < FErrorLimit)
        return true;
    // Near a pole of the quotient form (where cp crosses cT sqrt(2), or a
    // tangent's pole lies next to the root) the residual at the refined root
    // can exceed the limit: the pole-free form decides, by its value and by
    // its sign change across the final bracket.
    double e = 0, lo = 0, hi = 0;
    if (!PoleFreeResidual(CP, W, e) || !(std::fabs(e) < FErrorLimit))
        return false;
    const double d = 1e-5;
    return PoleFreeResidual(CP - d, W, lo) && PoleFreeResidual(CP + d, W, hi) && lo * hi <= 0;
}

bool TPlateWave::RegionResidual(int Region, double K, double W, double& Error) const
{
    switch (Region) {
    case 1: return CalculateRegion1(K, W, Error);
    case 2: return CalculateRegion2(K, W, Error);
    default: return CalculateRegion3(K, W, Error);
    }
}

bool TPlateWave::Residual(double CP, double W, double& Error) const
{
    const int region = CP <= FCT ? 1 : CP <= FCL ? 2 : 3;
    return RegionResidual(region, W / CP, W, Error);
}

bool TPlateWave::OptimizePhaseVelocity(double CPLeft, double CPCenter, double CPRight, double W, double& Error,
                                       double& PhaseVelocity) const
{
    TCountScope counting(FResidualCount);
    // Every end that moves takes the place of the old centre, whose residual
    // is kept: one new evaluation per narrowing, the same values as
    // evaluating all three points each pass.
    double eL = 0, eC = 0, eR = 0;
    bool okL = Residual(CPLeft, W, eL), okC = Residual(CPCenter, W, eC), okR = Residual(CPRight, W, eR);
    int n = 0;
    // Far more passes than a bisection from any scan bracket to 1e-5 needs.
    for (int pass = 0; pass < 2000; ++pass) {
        bool next = false;
        bool evalL = false, evalC = false, evalR = false;
        const double centerError = eC;
        if (okL && okC && eL * eC < 0) {
            CPRight = CPCenter, eR = eC, okR = okC;
            CPCenter = (CPLeft + CPRight) / 2, evalC = true;
            n = 0;
            next = true;
        } else if (okC && okR && eC * eR < 0) {
            CPLeft = CPCenter, eL = eC, okL = okC;
            CPCenter = (CPLeft + CPRight) / 2, evalC = true;
            n = 0;
            next = true;
        } else if (okL && okR && eL * eR > 0) {
            if (CPRight - CPLeft > 10 || n > 3) {
                PhaseVelocity = CPCenter;
                Error = centerError;
                return false;
            }
            const double d = (CPRight - CPLeft) / 4;
            CPRight += d, evalR = true;
            CPLeft -= d, evalL = true;
            ++n;
            next = true;
        }
        PhaseVelocity = CPCenter;
        Error = centerError;
        if (std::fabs(std::fabs(CPRight) - std::fabs(CPLeft)) < 1e-5)
            return true;
        if (!next)
            return false;
        if (!FBisectionMemo)
            evalL = evalC = evalR = true;
        if (evalL)
            okL = Residual(CPLeft, W, eL);
        if (evalC)
            okC = Residual(CPCenter, W, eC);
        if (evalR)
            okR = Residual(CPRight, W, eR);
    }
    return false;
}

template <int Region, class TSink>
void TPlateWave::ScanRegion(double F, double CPMin, double CPMax, bool& Cancelled, TSink&& Sink) const
{
    if (Cancelled || !std::isfinite(CPMin) || !std::isfinite(CPMax) || !(FCPStepSize > 0))
        return;
    const double W = 2 * kPi * F;
    double cp = CPMin, prevError = 0, prevCp = cp;
    // A scan takes about (CPMax - CPMin) / step points; the bound only keeps
    // a refinement that makes no progress from scanning the same place for
    // ever.
    int64_t stepsLeft = static_cast<int64_t>(std::min((CPMax - CPMin) / FCPStepSize, 1e15)) * 4 + 1000;
    // Symmetric modes cross cp = cT sqrt(2), the pole of g, next to a pole
    // of tan(qh); close to it the root and that pole fall between the same
    // two scan points, and their sign changes cancel. There a step whose
    // both ends lie in the window is tested by the pole-free form instead.
    const bool lameWindow = Region == 2 && FMode == 1;
    const double lame = FCT * std::sqrt(2.0), lameHalf = kLameWindow * FCPStepSize;
    auto inWindow = [&](double c) { return lameWindow && std::fabs(c - lame) <= lameHalf; };
    double prevPoleFree = 0, lastRoot = -1;
    while ((Region == 2 ? cp <= CPMax : cp < CPMax) && --stepsLeft > 0) {
        if ((stepsLeft & 255) == 0 && Stopped())
            return;
        double error;
        if (RegionResidual(Region, W / cp, W, error)) {
            double poleFree = 0;
            const bool windowStep = inWindow(cp) && inWindow(prevCp) && PoleFreeResidual(cp, W, poleFree);
            if (windowStep) {
                if (poleFree * prevPoleFree < 0) {
                    double root = 0;
                    if (BisectPoleFree(prevCp, cp, W, root)) {
                        lastRoot = root;
                        Sink(Region, F, root, Cancelled);
                        if (Cancelled)
                            return;
                    }
                }
                prevPoleFree = poleFree;
            } else {
                if (error * prevError < 0) {
                    double refined, refinedError;
                    const bool ok = OptimizePhaseVelocity(prevCp, (cp + prevCp) / 2, cp, W, refinedError, refined);
                    // The scan goes on from the refined velocity either way.
                    cp = refined;
                    error = refinedError;
                    // The scan goes on from the root itself, so the next step
                    // can bracket the same root again (the residual's sign at
                    // the root is noise): a root is reported once.
                    const bool accepted = ok && AcceptRoot(cp, W, error);
                    const bool again = std::fabs(cp - lastRoot) < kSameRoot;
                    if (accepted && !again) {
                        lastRoot = cp;
                        Sink(Region, F, cp, Cancelled);
                        if (Cancelled)
                            return;
                    }
                }
                prevPoleFree = 0;
                if (inWindow(cp))
                    PoleFreeResidual(cp, W, prevPoleFree);
            }
            prevError = error;
            if (Region != 2 || cp != prevCp)
                prevCp = cp;
            else
                cp += FCPStepSize;  // region 2: the second point is CPMin + 2 steps
        } else if (Region == 3)
            return;
        cp += FCPStepSize;
    }
}

template <int Region>
void TPlateWave::LoopRegion(double F, double CPMin, double CPMax, bool& Cancelled)
{
    TCountScope counting(FResidualCount);
    ScanRegion<Region>(F, CPMin, CPMax, Cancelled, [this](int32_t region, double f, double cp, bool& cancelled) {
        if (!OnPointFound)
            return;
        OnPointFound(*this, region, f, cp, cancelled);
        if (cancelled)
            FCancelled = true;
    });
}

void TPlateWave::LoopRegion1(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<1>(F, CPMin, CPMax, Cancelled); }
void TPlateWave::LoopRegion2(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<2>(F, CPMin, CPMax, Cancelled); }
void TPlateWave::LoopRegion3(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<3>(F, CPMin, CPMax, Cancelled); }

void TPlateWave::CalculateAllRegions()
{
    TCountScope counting(FResidualCount);
    FCPMin = 10;
    FCPMax = kSweepTop * FCL;
    FCPStepSize = 1;
    FProgress = 0;
    if (FPool) {
        CalculateAllRegionsParallel();
        return;
    }
    bool cancelled = false;
    for (int64_t k = 1;; ++k) {
        const double f = double(k) * FFreqStep;
        if (!(f < FFreqMax) || cancelled || Stopped())
            break;
        FProgress = RoundEven32(f * 100 / FFreqMax);
        LoopRegion1(f, FCPMin, FCT, cancelled);
        LoopRegion2(f, FCT + FCPStepSize, FCL, cancelled);
        LoopRegion3(f, FCL + FCPStepSize, FCPMax, cancelled);
    }
}

// The frequencies go to the pool in batches; each is scanned into a buffer
// of its own, and the buffers are reported in frequency order on this
// thread as the serial sweep would report them.
void TPlateWave::CalculateAllRegionsParallel()
{
    std::vector<double> freqs;
    for (int64_t k = 1;; ++k) {
        const double f = double(k) * FFreqStep;
        if (!(f < FFreqMax))
            break;
        freqs.push_back(f);
    }
    const int32_t batch = std::max(8, 4 * FPool->ThreadCount());
    std::vector<std::vector<TRoot>> found(static_cast<size_t>(batch));
    bool cancelled = false;
    for (size_t first = 0; first < freqs.size() && !cancelled && !Stopped(); first += size_t(batch)) {
        const int32_t count = static_cast<int32_t>(std::min(freqs.size() - first, size_t(batch)));
        FPool->NestedFor(0, count - 1, [&](int32_t i) {
            TCountScope counting(FResidualCount);
            std::vector<TRoot>& roots = found[size_t(i)];
            roots.clear();
            const double f = freqs[first + size_t(i)];
            bool never = false;
            auto keep = [&roots](int32_t region, double fr, double cp, bool&) { roots.push_back({region, fr, cp}); };
            ScanRegion<1>(f, FCPMin, FCT, never, keep);
            ScanRegion<2>(f, FCT + FCPStepSize, FCL, never, keep);
            ScanRegion<3>(f, FCL + FCPStepSize, FCPMax, never, keep);
        }, 0);
        for (int32_t i = 0; i < count && !cancelled; ++i) {
            FProgress = RoundEven32(freqs[first + size_t(i)] * 100 / FFreqMax);
            for (const TRoot& r : found[size_t(i)]) {
                if (!OnPointFound)
                    break;
                OnPointFound(*this, r.Region, r.F, r.CP, cancelled);
                if (cancelled) {
                    FCancelled = true;
                    break;
                }
            }
        }
    }
}

double TPlateWave::TopFrequency() const
{
    double top = 0;
    for (int64_t k = 1;; ++k) {
        const double f = double(k) * FFreqStep;
        if (!(f < FFreqMax) || !(FFreqStep > 0))
            break;
        top = f;
    }
    return top;
}

// ------------------------------------------------------------------ branches

namespace {
// cos(xh), sin(xh)/x and x sin(xh) for x = sqrt(X2), all real also for an
// imaginary x (X2 < 0), where they are scaled by e^-|x|h.
void BranchTrig(double X2, double h, double& C, double& S, double& T)
{
    if (X2 >= 0) {
        const double x = std::sqrt(X2), a = x * h, sn = std::sin(a);
        C = std::cos(a);
        S = x > 0 ? sn / x : h;
        T = x * sn;
    } else {
        const double x = std::sqrt(-X2), a = x * h, m = -std::expm1(-2 * a);  // 1 - e^-2a
        C = (2 - m) / 2;
        S = x > 0 ? m / (2 * x) : h;
        T = -x * m / 2;
    }
}

// Relative steps of the wavenumber along a branch: inside the drawn window,
// and beyond the velocity cap, where only the way to it matters.
constexpr double kStepInside = 0.005, kStepBeyond = 0.03;
// Seeds of the higher modes lie at a phase velocity of this many cL, where
// every branch is still within a per cent of its cut-off frequency.
constexpr double kSeedVelocity = 100;
// Cut-off frequencies closer than this (relative) are seeded together.
constexpr double kCutOffCluster = 0.04;
constexpr int32_t kMaxBranchSteps = 200000;
}  // namespace

// The Rayleigh-Lamb relations as entire functions of K^2 and W^2, with no
// poles and no zero lines at cp = cT or cp = cL:
//   symmetric      (K^2 - q^2)^2 cos(ph) sin(qh)/q + 4 K^2 p sin(ph) cos(qh)
//   antisymmetric  (K^2 - q^2)^2 sin(ph)/p cos(qh) + 4 K^2 q sin(qh) cos(ph)
// with p^2 = (W/cL)^2 - K^2 and q^2 = (W/cT)^2 - K^2; made dimensionless by
// h (K^2 + (W/cT)^2)^2. Along the frequency at a fixed wavenumber the modes
// are its simple roots, in the order of the modes (the branches of one
// family never cross), and the sign of its slope there alternates from one
// mode to the next.
double TPlateWave::BranchResidual(double K, double F) const
{
    CountResidual();
    const double W = 2 * kPi * F, k2 = K * K, wl = W / FCL, wt = W / FCT;
    double cp, sp, tp, cq, sq, tq;
    BranchTrig(wl * wl - k2, FH, cp, sp, tp);
    BranchTrig(wt * wt - k2, FH, cq, sq, tq);
    const double b = (2 * k2 - wt * wt) * (2 * k2 - wt * wt);  // (K^2 - q^2)^2
    const double v = FMode == 1 ? b * cp * sq + 4 * k2 * tp * cq : b * sp * cq + 4 * k2 * tq * cp;
    const double norm = k2 + wt * wt;
    return v / (norm * norm * FH);
}

// Illinois steps on a bracket of the branch residual along the frequency,
// to the last bits of the frequency.
double TPlateWave::RefineInFrequency(double K, double Lo, double Hi, double ELo, double EHi) const
{
    for (int pass = 0; pass < 100 && std::fabs(Hi - Lo) > 1e-14 * std::fabs(Hi); ++pass) {
        double f = Hi - EHi * (Hi - Lo) / (EHi - ELo);
        if (!(f > std::min(Lo, Hi) && f < std::max(Lo, Hi)))
            f = (Lo + Hi) / 2;
        const double e = BranchResidual(K, f);
        if (e == 0)
            return f;
        if (e * EHi < 0)
            Lo = Hi, ELo = EHi;
        else
            ELo /= 2;
        Hi = f, EHi = e;
    }
    return (Lo + Hi) / 2;
}

bool TPlateWave::BranchRootNear(double K, double FGuess, double Window, double& F, int& Slope, double First) const
{
    const double e0 = BranchResidual(K, FGuess);
    double fL = FGuess, eL = e0, fR = FGuess, eR = e0;
    // Two roots on one side of the first step hide each other's sign change:
    // the first step is no wider than the caller expects the root to lie.
    const double d0 = First > 0 ? std::min(First, Window / 32) : Window / 32;
    for (double d = d0; d <= Window * 1.0001; d *= 2) {
        const double nR = FGuess + d, nL = FGuess - d;
        const double enR = BranchResidual(K, nR);
        const double enL = nL > 0 ? BranchResidual(K, nL) : eL;
        const bool right = enR * eR <= 0, left = nL > 0 && enL * eL <= 0;
        if (right || left) {
            // the nearer of the two brackets (both found in the same widening)
            double fr = 0, fl = 0;
            if (right)
                fr = RefineInFrequency(K, fR, nR, eR, enR);
            if (left)
                fl = RefineInFrequency(K, nL, fL, enL, eL);
            const bool takeRight = right && (!left || std::fabs(fr - FGuess) <= std::fabs(fl - FGuess));
            F = takeRight ? fr : fl;
            Slope = takeRight ? (enR > eR ? 1 : -1) : (eL > enL ? 1 : -1);
            return true;
        }
        fR = nR, eR = enR;
        if (nL > 0)
            fL = nL, eL = enL;
    }
    return false;
}

// dF/dK along a branch at one of its points: -(dE/dK) / (dE/dF).
double TPlateWave::BranchSlope(double K, double F) const
{
    const double dk = 1e-6 * K, df = 1e-6 * F;
    const double ek = BranchResidual(K + dk, F) - BranchResidual(K - dk, F);
    const double ef = BranchResidual(K, F + df) - BranchResidual(K, F - df);
    if (ef == 0)
        return 0;
    return -(ek / (2 * dk)) / (ef / (2 * df));
}

// Follows one branch up the wavenumber from (K, F), where the residual's
// slope along the frequency has the sign Slope, until it has risen beyond
// FEnd. Each step predicts the next point along the last chord and takes
// the root nearest to the prediction at the new wavenumber; a root farther
// than the tolerance or with the other sign of the slope (the neighbouring
// mode, where two modes come close) halves the step.
bool TPlateWave::TraceBranch(double K, double F, int Slope, double FEnd, std::vector<TBranchPoint>& Out) const
{
    Out.clear();
    Out.push_back({K, F});
    double slope = BranchSlope(K, F), dk = kStepInside * K;
    // How far the last prediction missed its root, and the step it took:
    // the next root is looked for first within a few times that (scaled
    // with the square of the step), so that a mode just beside this one (two
    // modes from one cut-off, apart by a few hertz near it) cannot hide it.
    double miss = 0, missStep = 0;
    const double fStepMax = 0.01 * XUnit();
    for (int32_t step = 0; step < kMaxBranchSteps; ++step) {
        if (Stopped())
            return false;
        const TBranchPoint last = Out.back();
        const double cp = 2 * kPi * last.F / last.K;
        double dkMax = (cp > 1.05 * FCap ? kStepBeyond : kStepInside) * last.K;
        if (slope != 0)
            dkMax = std::min(dkMax, fStepMax / std::fabs(slope));
        dk = std::min(dk, dkMax);
        if (!(dk > 1e-10 * last.K))
            return true;  // lost: the branch as far as it was followed
        const double k1 = last.K + dk, guess = last.F + slope * dk;
        const double tol = std::min(1e-3 * XUnit(), 1e-2 * last.F);
        double f1 = 0;
        int s1 = 0;
        const double expected = missStep > 0 ? 4 * miss * (dk / missStep) * (dk / missStep) : 0;
        const double first = std::max(expected, 1e-9 * guess);
        if (!(guess > 0) || !BranchRootNear(k1, guess, 2 * tol, f1, s1, first) || s1 != Slope ||
            std::fabs(f1 - guess) > tol) {
            dk /= 2;
            continue;
        }
        miss = std::fabs(f1 - guess), missStep = dk;
        slope = (f1 - last.F) / dk;
        Out.push_back({k1, f1});
        if (std::fabs(f1 - guess) < tol / 8)
            dk *= 1.5;
        if (f1 > FEnd && slope > 0)
            return true;
    }
    return true;
}

void TPlateWave::TraceBranches()
{
    FBranches.clear();
    FBranchSlopes.clear();
    const double fTop = TopFrequency(), fLow = FFreqStep, fHigh = 1.25 * fTop, d = 2 * FH;
    if (!(fTop > 0) || !(FCT > 0) || !(FCL > FCT))
        return;
    std::vector<TBranchPoint> trace;
    auto freqAt = [](const std::vector<TBranchPoint>& b, double K) -> double {
        auto it = std::lower_bound(b.begin(), b.end(), K, [](const TBranchPoint& p, double v) { return p.K < v; });
        if (it == b.end())
            return NAN;
        if (it == b.begin())
            return it->K == K ? it->F : NAN;
        return (it - 1)->F + (it->F - (it - 1)->F) * (K - (it - 1)->K) / (it->K - (it - 1)->K);
    };
    auto keep = [&](int slope) {
        if (trace.empty())
            return;
        // a branch traced already (seeded twice where a group was split)
        for (size_t m = 0; m < FBranches.size(); ++m) {
            const double k = std::max(trace.front().K, FBranches[m].front().K);
            const double f = freqAt(trace, k), g = freqAt(FBranches[m], k);
            if (FBranchSlopes[m] == slope && std::fabs(f - g) <= 1e-6 * f)
                return;
        }
        // only a branch with a point inside the drawn window is a mode
        for (const TBranchPoint& p : trace)
            if (p.F >= fLow && p.F <= fTop && 2 * kPi * p.F / p.K <= FCap) {
                FBranches.push_back(trace);
                FBranchSlopes.push_back(slope);
                return;
            }
    };
    // The fundamental mode from its slowest root at half the first sweep
    // frequency (the only mode there).
    {
        const double f0 = fLow / 2, w0 = 2 * kPi * f0;
        double best = 0, prevC = 0, prevE = 0;
        for (int32_t i = 0; i <= 4000; ++i) {
            if ((i & 255) == 0 && Stopped())
                return;
            const double c = 1.2 * FCL * std::pow(1.0 / (1.2 * FCL), i / 4000.0);  // down to 1 m/s
            const double e = BranchResidual(w0 / c, f0);
            if (i > 0 && e * prevE <= 0) {
                // the slowest root: in wavenumber along the bracket
                double lo = w0 / prevC, hi = w0 / c, elo = prevE;
                for (int pass = 0; pass < 100 && hi - lo > 1e-14 * hi; ++pass) {
                    const double mid = (lo + hi) / 2, em = BranchResidual(mid, f0);
                    if (em * elo > 0)
                        lo = mid, elo = em;
                    else
                        hi = mid;
                }
                best = (lo + hi) / 2;
            }
            prevC = c, prevE = e;
        }
        double f = 0;
        int slope = 0;
        if (best > 0 && BranchRootNear(best, f0, 1e-3 * f0, f, slope) && TraceBranch(best, f, slope, fTop, trace))
            keep(slope);
    }
    // The higher modes from their cut-offs: symmetric n cT/d and
    // (2n - 1) cL/2d, antisymmetric (2n - 1) cT/2d and n cL/d; the first one
    // above the listed ones bounds the window of the last group.
    std::vector<double> cuts;
    double nextCut = INFINITY;
    for (int32_t n = 1; n < 1000000; ++n) {
        const double a = FMode == 1 ? n * FCT / d : (2 * n - 1) * FCT / (2 * d);
        const double b = FMode == 1 ? (2 * n - 1) * FCL / (2 * d) : n * FCL / d;
        for (double c : {a, b})
            if (c <= fHigh)
                cuts.push_back(c);
            else
                nextCut = std::min(nextCut, c);
        if (a > fHigh && b > fHigh)
            break;
    }
    std::sort(cuts.begin(), cuts.end());
    // The roots along the frequency in [Lo, Hi] at the wavenumber K, in
    // order, sampled more finely until Want are seen; false when stopped.
    std::vector<std::pair<double, int>> roots;
    auto rootsAt = [&](double K, double Lo, double Hi, size_t Want) {
        for (int32_t samples = int32_t(64 * Want); samples <= int32_t(64 * 64 * Want); samples *= 8) {
            if (Stopped())
                return false;
            roots.clear();
            double fp = Lo, ep = BranchResidual(K, Lo);
            for (int32_t j = 1; j <= samples; ++j) {
                if ((j & 255) == 0 && Stopped())
                    return false;
                const double f = Lo + (Hi - Lo) * j / samples, e = BranchResidual(K, f);
                if (e * ep < 0)
                    roots.push_back({RefineInFrequency(K, fp, f, ep, e), e > ep ? 1 : -1});
                fp = f, ep = e;
            }
            if (roots.size() == Want)
                break;
        }
        return true;
    };
    // A group of cut-offs (indices I0..I1, window Lo..Hi) is seeded at a
    // phase velocity of kSeedVelocity cL, where each of its modes has one
    // root in the window. Where the count differs (a root of a mode outside
    // the group in the window, or two roots that the samples cannot part),
    // the seed moves closer to the cut-offs (the roots' distance to them
    // shrinks with the square of the wavenumber), then the group is split at
    // its widest gap, down to a single cut-off, which takes the root nearest
    // to it: no listed cut-off is left without its mode.
    auto seedGroup = [&](auto& self, size_t I0, size_t I1, double Lo, double Hi) -> bool {
        const size_t size = I1 - I0 + 1;
        for (double v = kSeedVelocity; v <= 100 * kSeedVelocity; v *= 10) {
            const double ks = 2 * kPi * cuts[I0] / (v * FCL);
            if (!rootsAt(ks, Lo, Hi, size))
                return false;

            if (roots.size() == size || (size == 1 && v == 100 * kSeedVelocity && !roots.empty())) {
                if (roots.size() != size) {
                    // one cut-off: its own root is the one nearest to it
                    auto nearest = std::min_element(roots.begin(), roots.end(), [&](const auto& x, const auto& y) {
                        return std::fabs(x.first - cuts[I0]) < std::fabs(y.first - cuts[I0]);
                    });
                    roots = {*nearest};
                }
                const std::vector<std::pair<double, int>> seeds = roots;
                for (const auto& [f, slope] : seeds)
                    if (TraceBranch(ks, f, slope, fTop, trace))
                        keep(slope);
                return true;
            }
        }
        if (size == 1)
            return true;
        size_t gap = I0;
        for (size_t j = I0; j < I1; ++j)
            if (cuts[j + 1] - cuts[j] > cuts[gap + 1] - cuts[gap])
                gap = j;
        const double mid = (cuts[gap] + cuts[gap + 1]) / 2;
        return self(self, I0, gap, Lo, mid) && self(self, gap + 1, I1, mid, Hi);
    };
    for (size_t i0 = 0; i0 < cuts.size();) {
        size_t i1 = i0;
        while (i1 + 1 < cuts.size() && cuts[i1 + 1] - cuts[i1] < kCutOffCluster * cuts[i1 + 1])
            ++i1;
        const double next = i1 + 1 < cuts.size() ? cuts[i1 + 1] : nextCut;
        const double lo = std::max(i0 > 0 ? (cuts[i0 - 1] + cuts[i0]) / 2 : 0.5 * cuts[i0],
                                   cuts[i0] * (1 - kCutOffCluster / 2));
        const double hi = std::min(std::isfinite(next) ? (cuts[i1] + next) / 2 : 1.5 * cuts[i1],
                                   cuts[i1] * (1 + kCutOffCluster / 2));
        if (!seedGroup(seedGroup, i0, i1, lo, hi))
            return;
        i0 = i1 + 1;
    }
}

bool TPlateWave::CrossingOnBranch(const TBranchPoint& A, const TBranchPoint& B, double Velocity, double Frequency,
                                  TPointXY& P) const
{
    // Along the wavenumber from A to B: on the line cp = Velocity when it is
    // positive, else at the frequency Frequency.
    auto e = [&](double k) {
        const double f = Velocity > 0 ? Velocity * k / (2 * kPi) : Frequency;
        return BranchResidual(k, f);
    };
    double lo = A.K, hi = B.K, elo = e(lo), ehi = e(hi);
    if (elo * ehi > 0)
        return false;
    for (int pass = 0; pass < 100 && hi - lo > 1e-14 * hi; ++pass) {
        const double mid = (lo + hi) / 2, em = e(mid);
        if (em * elo > 0)
            lo = mid, elo = em;
        else
            hi = mid;
    }
    const double k = (lo + hi) / 2, f = Velocity > 0 ? Velocity * k / (2 * kPi) : Frequency;
    P = {f, 2 * kPi * f / k};
    return true;
}

// Whether P, a root on the segment A-B of the branch with the residual's
// slope sign Slope, is this branch's own root: at its wavenumber the root
// nearest to the branch (interpolated between A and B) with that sign is P
// itself. A root of another mode on the same line fails: the modes beside
// it have the other sign, the next ones lie farther than the branch.
bool TPlateWave::RootOnBranch(const TBranchPoint& A, const TBranchPoint& B, int Slope, const TPointXY& P) const
{
    if (!(P.X > 0) || !(P.Y > 0))
        return false;
    const double k = 2 * kPi * P.X / P.Y;
    if (!(k >= std::min(A.K, B.K)) || !(k <= std::max(A.K, B.K)) || A.K == B.K)
        return false;
    const double guess = A.F + (B.F - A.F) * (k - A.K) / (B.K - A.K);
    const double window = std::max(2 * std::fabs(B.F - A.F), 1e-4 * guess);
    double f = 0;
    int slope = 0;
    return BranchRootNear(k, guess, window, f, slope) && slope == Slope &&
           std::fabs(f - P.X) <= 1e-9 * P.X;
}

// Where branch Index crosses an edge of the drawn window between its points
// A and B (Velocity > 0: the line cp = Velocity, else the frequency
// Frequency): only when the branch itself passes the line there (A and B on
// either side of it), and only at a root of this branch. Where the line
// also meets another mode between A and B (its root is the one found, or
// two roots hide each other's sign change), the segment is halved along the
// branch until the crossing is the branch's own.
bool TPlateWave::EdgeOnBranch(int32_t Index, TBranchPoint A, TBranchPoint B, double Velocity, double Frequency,
                              TPointXY& P) const
{
    auto above = [&](const TBranchPoint& q) {
        return Velocity > 0 ? 2 * kPi * q.F > Velocity * q.K : q.F > Frequency;
    };
    if (Index < 0 || size_t(Index) >= FBranchSlopes.size() || above(A) == above(B))
        return false;
    const int slope = FBranchSlopes[size_t(Index)];
    for (int depth = 0; depth < 60; ++depth) {
        if (Stopped())
            return false;
        if (CrossingOnBranch(A, B, Velocity, Frequency, P) && RootOnBranch(A, B, slope, P))
            return true;
        const double k = (A.K + B.K) / 2, guess = (A.F + B.F) / 2;
        const double window = std::max(2 * std::fabs(B.F - A.F), 1e-4 * guess);
        double f = 0;
        int s = 0;
        if (!BranchRootNear(k, guess, window, f, s) || s != slope)
            return false;
        const TBranchPoint M{k, f};
        (above(M) == above(A) ? A : B) = M;
    }
    return false;
}

void TPlateWave::BranchCurve(int32_t Index, std::vector<TPointXY>& Curve) const
{
    Curve.clear();
    if (Index < 0 || size_t(Index) >= FBranches.size())
        return;
    const std::vector<TBranchPoint>& b = FBranches[size_t(Index)];
    const double fLow = FFreqStep, fTop = TopFrequency();
    auto inside = [&](const TBranchPoint& p) {
        return p.F >= fLow && p.F <= fTop && 2 * kPi * p.F / p.K <= FCap;
    };
    for (size_t i = 0; i < b.size(); ++i) {
        if (Stopped())
            return;
        if (i > 0 && inside(b[i]) != inside(b[i - 1])) {
            // where the branch enters or leaves the window: its edge exactly
            TPointXY p;
            for (int edge = 0; edge < 3; ++edge) {
                const bool ok = edge == 0   ? EdgeOnBranch(Index, b[i - 1], b[i], FCap, 0, p)
                                : edge == 1 ? EdgeOnBranch(Index, b[i - 1], b[i], 0, fTop, p)
                                            : EdgeOnBranch(Index, b[i - 1], b[i], 0, fLow, p);
                if (ok && p.X >= fLow * (1 - 1e-12) && p.X <= fTop * (1 + 1e-12) && p.Y <= FCap * (1 + 1e-12))
                    Curve.push_back(p);
            }
        }
        if (inside(b[i]))
            Curve.push_back({b[i].F, 2 * kPi * b[i].F / b[i].K});
        // A turn (zero group velocity) between i - 1 and i + 1 is found
        // exactly and marked by the two roots just beside it (the turn
        // itself is a double root), 1e-4 of its wavenumber apart: their
        // frequencies differ from the turn's by about 1e-8.
        if (i > 0 && i + 1 < b.size() && inside(b[i]) &&
            (b[i].F - b[i - 1].F) * (b[i + 1].F - b[i].F) < 0) {
            TBranchPoint t;
            if (RefineTurn(b[i - 1], b[i], b[i + 1], t) && t.F >= fLow && t.F <= fTop) {
                const double window = 1e-6 * t.F;
                int slope0 = 0, slope = 0;
                double f0 = 0, f = 0;
                if (BranchRootNear(b[i].K, b[i].F, 4 * std::fabs(b[i].F - t.F) + window, f0, slope0))
                    for (double k : {t.K * (1 - 1e-4), t.K * (1 + 1e-4)})
                        if (BranchRootNear(k, t.F, window, f, slope) && slope == slope0)
                            Curve.push_back({f, 2 * kPi * f / k});
            }
        }
    }
}

// The extremum of the frequency along the branch between A and C (B the
// sample nearest to it), by a golden-section search over the wavenumber;
// the frequency at each wavenumber is the branch's root nearest to B.
bool TPlateWave::RefineTurn(const TBranchPoint& A, const TBranchPoint& B, const TBranchPoint& C,
                            TBranchPoint& Turn) const
{
    const bool minimum = B.F < A.F;
    const double window = 4 * std::max(std::fabs(A.F - B.F), std::fabs(C.F - B.F)) + 1e-9 * B.F;
    int slope0 = 0;
    double f0 = 0;
    if (!BranchRootNear(B.K, B.F, window, f0, slope0))
        return false;
    auto freq = [&](double k, double& f) {
        int s = 0;
        return BranchRootNear(k, B.F, window, f, s) && s == slope0;
    };
    const double g = (std::sqrt(5.0) - 1) / 2;
    double lo = A.K, hi = C.K, k1 = hi - g * (hi - lo), k2 = lo + g * (hi - lo), f1 = 0, f2 = 0;
    if (!freq(k1, f1) || !freq(k2, f2))
        return false;
    for (int pass = 0; pass < 100 && hi - lo > 1e-12 * hi; ++pass) {
        if (Stopped())
            return false;
        if ((f1 < f2) == minimum) {
            hi = k2, k2 = k1, f2 = f1;
            k1 = hi - g * (hi - lo);
            if (!freq(k1, f1))
                return false;
        } else {
            lo = k1, k1 = k2, f1 = f2;
            k2 = lo + g * (hi - lo);
            if (!freq(k2, f2))
                return false;
        }
    }
    Turn = {(lo + hi) / 2, 0};
    return freq(Turn.K, Turn.F);
}

// A curve in the order of its branch (the wavenumber rising), then turned
// so that it starts at its fastest end, as the curves are stored; points
// that repeat one another go.
void TPlateWave::OrderAlongBranch(TPointXYList& Mode)
{
    std::vector<TPointXY> pts = Mode.Points();
    std::stable_sort(pts.begin(), pts.end(),
                     [](const TPointXY& a, const TPointXY& b) { return a.X / a.Y < b.X / b.Y; });
    std::vector<TPointXY> kept;
    kept.reserve(pts.size());
    for (const TPointXY& p : pts)
        if (kept.empty() || !(std::fabs(kept.back().X - p.X) <= 1e-9 * p.X &&
                              std::fabs(kept.back().Y - p.Y) <= kSameRoot))
            kept.push_back(p);
    if (kept.size() > 1 && kept.front().Y < kept.back().Y)
        std::reverse(kept.begin(), kept.end());
    Mode.Clear();
    for (const TPointXY& p : kept)
        Mode.AddPointXY(p);
}

void TPlateWave::EnsureBranches(int32_t Count)
{
    if (!FBranchesTraced || int32_t(FBranches.size()) < Count) {
        TCountScope counting(FResidualCount);
        TraceBranches();
        FBranchesTraced = true;
    }
}

// Stage 2. Every mode is traced along the wavenumber from its cut-off (or,
// for the fundamental mode, from the lowest frequency): the branches of one
// family never cross, so a mode is kept apart from its neighbours by
// continuity also where they come close. Each root of the sweep goes to the
// mode whose branch passes through it.
void TPlateWave::DetectModes(TPointXYList& AList, TPointXYListList& PhaseModes)
{
    PhaseModes.Clear();
    if (Stopped())
        return;
    FBranchesTraced = false;
    EnsureBranches(0);
    if (Stopped())
        return;
    for (size_t m = 0; m < FBranches.size(); ++m)
        PhaseModes.AddList()->SetXUnit(XUnit());
    for (const TPointXY& pt : AList.Points()) {
        if (!(pt.Y > 0) || !(pt.X > 0))
            continue;
        if (Stopped())
            return;
        const double k = 2 * kPi * pt.X / pt.Y;
        int32_t best = -1;
        double bestDist = 1e-3 * XUnit();  // at most 1 kHz at 1 mm from its branch
        for (size_t m = 0; m < FBranches.size(); ++m) {
            const std::vector<TBranchPoint>& b = FBranches[m];
            auto it = std::lower_bound(b.begin(), b.end(), k,
                                       [](const TBranchPoint& p, double v) { return p.K < v; });
            if (it == b.begin() || it == b.end())
                continue;
            const TBranchPoint& hi = *it;
            const TBranchPoint& lo = *(it - 1);
            const double f = lo.F + (hi.F - lo.F) * (k - lo.K) / (hi.K - lo.K);
            const double dist = std::fabs(f - pt.X);
            if (dist < bestDist)
                bestDist = dist, best = int32_t(m);
        }
        if (best >= 0)
            PhaseModes.GetList(best)->AddPointXY(pt);
    }
    for (int32_t i = 0; i < PhaseModes.Count(); ++i)
        OrderAlongBranch(*PhaseModes.GetList(i));
}

void TPlateWave::UseInternalCollector()
{
    OnPointFound = [](TPlateWave& Sender, int32_t, double F, double CP, bool&) { Sender.FList.AddXY(F, CP); };
}

bool TPlateWave::FireModeCompleted(int32_t m, int32_t count, TPointXYListList& PhaseModes)
{
    if (!OnModeCompleted)
        return false;
    FProgress = RoundEven32(double(m + 1) * 100 / count);
    bool cancelled = false;
    OnModeCompleted(*this, FMode, m, PhaseModes, cancelled);
    if (cancelled)
        FCancelled = true;
    return cancelled;
}

// Stage 3: every higher mode is completed toward its cut-off: its branch
// above the sweep's upper limit up to the velocity cap (10 cL, or
// MaxVelocity when lower), the backward branch of a mode with a turn
// included, so each reaches the cap.
void TPlateWave::OptimizeCutOffFrequencies(TPointXYListList& PhaseModes, double MaxVelocity)
{
    TCountScope counting(FResidualCount);
    UseInternalCollector();
    const double cap = std::min(MaxVelocity, 10 * FCL);
    if (cap != FCap) {
        FCap = cap;
        FBranchesTraced = false;
    }
    const int32_t count = PhaseModes.Count();
    EnsureBranches(count);
    std::vector<TPointXY> curve;
    for (int32_t m = 1; m < count; ++m) {
        if (Stopped())
            return;
        TPointXYList& mode = *PhaseModes.GetList(m);
        BranchCurve(m, curve);
        for (const TPointXY& p : curve)
            if (p.Y > FCPMax)
                mode.AddPointXY(p);
        OrderAlongBranch(mode);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

// Stage 4: the gaps between the roots of every mode are filled with the
// points of its branch, and a turn of zero group velocity is marked by its
// exact point.
void TPlateWave::Oversample(TPointXYListList& PhaseModes)
{
    TCountScope counting(FResidualCount);
    UseInternalCollector();
    const int32_t count = PhaseModes.Count();
    EnsureBranches(count);
    std::vector<TPointXY> curve;
    for (int32_t m = 0; m < count; ++m) {
        if (Stopped())
            return;
        TPointXYList& mode = *PhaseModes.GetList(m);
        BranchCurve(m, curve);
        for (const TPointXY& p : curve)
            mode.AddPointXY(p);
        OrderAlongBranch(mode);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

bool TPlateWave::GetGroupVelocity(double F, double CP, double& CG) const
{
    TCountScope counting(FResidualCount);
    double df, dc;
    if (CP <= FCT)
        df = FFreqStep / 100, dc = 10;
    else
        df = FFreqStep / 1000, dc = 1;
    // Where the bracket holds the root and a pole of the quotient form
    // (near cp = cT sqrt(2)), the pole-free form is bisected instead.
    auto refine = [this, CP](double half, double W, double& cp) {
        double e = 0;
        return (OptimizePhaseVelocity(CP - half, CP, CP + half, W, e, cp) && AcceptRoot(cp, W, e)) ||
               BisectPoleFree(CP - half, CP + half, W, cp);
    };
    double cp1 = 0, cp2 = 0;
    if (!refine(dc, 2 * kPi * F, cp1) || !refine(5 * dc, 2 * kPi * (F + df), cp2)) {
        CG = 0;
        return false;
    }
    CG = df / ((F + df) / cp2 - F / cp1);
    if (CG < 0) {
        CG = 0;
        return false;
    }
    return true;
}

// dw/dk along the branch through (F, CP); a backward wave (negative) is
// refused, a turn (zero within the derivative's noise) gives 0.
bool TPlateWave::BranchGroupVelocity(double F, double CP, double& CG) const
{
    CG = 0;
    if (!(F > 0) || !(CP > 0))
        return false;
    const double cg = 2 * kPi * BranchSlope(2 * kPi * F / CP, F);
    if (!std::isfinite(cg) || cg < -1e-6 * FCT)
        return false;
    CG = std::max(cg, 0.0);
    return true;
}

void TPlateWave::CalculateGroupVelocities(TPointXYListList& PhaseModes, TPointXYListList& GroupModes)
{
    TCountScope counting(FResidualCount);
    GroupModes.Clear();
    const int32_t count = PhaseModes.Count();
    for (int32_t m = 0; m < count; ++m) {
        TPointXYList& phase = *PhaseModes.GetList(m);
        TPointXYList& group = *GroupModes.AddList();
        phase.SetXUnit(XUnit());
        group.SetXUnit(XUnit());
        for (const TPointXY& p : phase.Points()) {
            if (Stopped())
                return;
            double cg;
            if (BranchGroupVelocity(p.X, p.Y, cg))
                group.AddXY(p.X, cg);
        }
        // The thinning keeps the turn: the point of the lowest frequency
        // inside the curve (a zero-group-velocity point) is put back.
        const int32_t turn = TurnIndex(phase);
        const TPointXY lowest = turn > 0 ? phase.GetPoint(turn) : TPointXY{};
        phase.ReduceSamples(500);
        if (turn > 0 && std::find(phase.Points().begin(), phase.Points().end(), lowest) == phase.Points().end()) {
            phase.AddPointXY(lowest);
            OrderAlongBranch(phase);
        }
        group.ReduceSamples(500);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

// ------------------------------------------------------------------ turns

int32_t TPlateWave::TurnIndex(const TPointXYList& Mode)
{
    const int32_t n = Mode.Count();
    int32_t lowest = -1;
    for (int32_t i = 0; i < n; ++i)
        if (lowest < 0 || Mode.GetPoint(i).X < Mode.GetPoint(lowest).X)
            lowest = i;
    return lowest > 0 && lowest < n - 1 ? lowest : -1;
}
