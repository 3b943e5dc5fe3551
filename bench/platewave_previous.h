// The plate-wave solver as it was before the modes were traced along the
// wavenumber (its stages 2 to 5 grouped the roots of the sweep geometrically
// and followed the modes by scans of the phase velocity), kept for the
// benchmark only: bench_platewave measures the solver against it in one run.
// Included by bench_platewave.cpp inside a namespace of its own, after the
// headers it needs.
class TPlateWavePrevious;

using TOnPointFound = std::function<void(TPlateWavePrevious& Sender, int32_t Region, double Frequency, double CP, bool& Cancelled)>;
using TOnModeCompleted =
    std::function<void(TPlateWavePrevious& Sender, int32_t Mode, int32_t ModeIndex, TPointXYListList& PhaseModes, bool& Cancelled)>;

class TPlateWavePrevious {
public:
    TPlateWavePrevious();
    TPlateWavePrevious(const TPlateWavePrevious&) = delete;
    TPlateWavePrevious& operator=(const TPlateWavePrevious&) = delete;

    void Setup(double ACL, double ACT, double AThickness, int32_t AMode);

    // Residuals at wavenumber K and angular frequency W; false when the
    // region's radicands are not positive.
    bool CalculateRegion1(double K, double W, double& Error) const;
    bool CalculateRegion2(double K, double W, double& Error) const;
    bool CalculateRegion3(double K, double W, double& Error) const;
    // Residual at phase velocity CP (K = W / CP) in the region of CP.
    bool Residual(double CP, double W, double& Error) const;
    // The same relation without poles (multiplied by the denominators and
    // made dimensionless); false where Residual is false.
    bool PoleFreeResidual(double CP, double W, double& Error) const;
    // Whether a refined root with residual Error is accepted: |Error| below
    // the limit, or the pole-free residual below the limit and changing sign
    // within 1e-5 m/s of CP (a root beside a pole of the quotient form).
    bool AcceptRoot(double CP, double W, double Error) const;
    // Bisection of the pole-free residual over a bracket with a sign change
    // to 1e-5 m/s; false without a sign change or above the limit.
    bool BisectPoleFree(double CPLeft, double CPRight, double W, double& PhaseVelocity) const;
    // Bracketed bisection to 1e-5 m/s; the outputs are written in every case.
    bool OptimizePhaseVelocity(double CPLeft, double CPCenter, double CPRight, double W, double& Error,
                               double& PhaseVelocity) const;
    void LoopRegion1(double F, double CPMin, double CPMax, bool& Cancelled);
    void LoopRegion2(double F, double CPMin, double CPMax, bool& Cancelled);
    void LoopRegion3(double F, double CPMin, double CPMax, bool& Cancelled);

    void CalculateAllRegions();
    void DetectModes(TPointXYList& AList, TPointXYListList& PhaseModes);
    // Stage 3 first opens a mode for every root at the sweep's top frequency
    // above the sweep's upper limit (a mode whose cut-off lies just below the
    // top), then follows every higher mode toward its cut-off.
    void OptimizeCutOffFrequencies(TPointXYListList& PhaseModes, double MaxVelocity);
    void Oversample(TPointXYListList& PhaseModes);
    bool GetGroupVelocity(double F, double CP, double& CG) const;
    void CalculateGroupVelocities(TPointXYListList& PhaseModes, TPointXYListList& GroupModes);

    static double SafeTanh(double x);

    double CL() const { return FCL; }
    double CT() const { return FCT; }
    double CPMin() const { return FCPMin; }
    double CPMax() const { return FCPMax; }
    double H() const { return FH; }
    int32_t Mode() const { return FMode; }
    double FreqStep() const { return FFreqStep; }
    double FreqFactor() const { return FFreqFactor; }
    double DetectLimit() const { return FDetectLimit; }
    double FreqMax() const { return FFreqMax; }
    double CPStepSize() const { return FCPStepSize; }
    double ErrorLimit() const { return FErrorLimit; }
    void SetErrorLimit(double Value) { FErrorLimit = Value; }
    int32_t Progress() const { return FProgress; }
    // Set once an event handler has cancelled or the stop flag was seen; the
    // caller skips later stages.
    bool Cancelled() const { return FCancelled || Stopped(); }
    // A flag of the caller's, read inside every long loop of the stages (every
    // few hundred residuals), so that a stop takes effect at once whatever
    // the values: a stage that sees it returns with what it has.
    void SetStopFlag(const std::atomic<bool>* Flag) { FStop = Flag; }
    bool Stopped() const { return FStop && FStop->load(std::memory_order_relaxed); }
    // Residuals evaluated so far (for measurements).
    int64_t ResidualCount() const { return FResidualCount.load(std::memory_order_relaxed); }

    // Stage 1 spreads its frequencies over this pool (null: all on the
    // calling thread). The roots are still reported on the calling thread,
    // in the same order, and a cancel drops the frequencies not yet
    // reported, so the results are those of the serial sweep.
    void SetThreadPool(TThreadPool* APool) { FPool = APool; }
    // The bisection keeps the residual of the old centre when it becomes an
    // end of the bracket (the same values, a third of the evaluations).
    // Off: every pass evaluates all three points (for measurements).
    void SetBisectionMemo(bool Value) { FBisectionMemo = Value; }

    TOnPointFound OnPointFound;
    TOnModeCompleted OnModeCompleted;

private:
    struct TRoot {
        int32_t Region;
        double F, CP;
    };
    // A scan that hands each accepted root to Sink(region, F, cp, Cancelled).
    template <int Region, class TSink>
    void ScanRegion(double F, double CPMin, double CPMax, bool& Cancelled, TSink&& Sink) const;
    template <int Region>
    void LoopRegion(double F, double CPMin, double CPMax, bool& Cancelled);
    void CalculateAllRegionsParallel();
    // The last frequency of the sweep.
    double TopFrequency() const;
    void AddModesAboveTheSweep(TPointXYListList& PhaseModes, double MaxVelocity);
    // Follows a mode up in frequency from (F, C) while its phase velocity
    // rises below CLimit, in a window of ten times the last rise (Jump),
    // widened after a miss. With Probe the first root is searched anywhere
    // between C and CLimit.
    void FollowUpward(TPointXYList& Mode, double F, double C, double Jump, double CLimit, bool Probe,
                      bool& Cancelled);
    // The accepted roots of region 3 at F from CPFrom up to CPTo, scanned in
    // steps of slowness as fine as the scan step at CPFrom.
    void ScanSlowness(double F, double CPFrom, double CPTo, std::vector<double>& Roots) const;
    void CountResidual() const;
    // The index of the lowest frequency when it lies inside the curve (the
    // curve sorted by phase velocity), else -1.
    static int32_t TurnIndex(const TPointXYList& Mode);
    // The root in frequency of the pole-free residual at wavenumber K nearest
    // to FGuess, searched within HalfWidth (widened when none is there).
    bool RootAtWavenumber(double K, double FGuess, double HalfWidth, double& F) const;
    void CloseTurn(TPointXYList& Mode);
    // Removes points that repeat a root (within the bisection's tolerance).
    void RemoveDuplicates(TPointXYList& Mode) const;
    bool RegionResidual(int Region, double K, double W, double& Error) const;
    // Hz per scaled X unit of the tracing tests for this thickness.
    double XUnit() const { return 1e6 * FFreqFactor; }
    void UseInternalCollector();
    bool FireModeCompleted(int32_t m, int32_t count, TPointXYListList& PhaseModes);

    double FCL = 0;
    double FCT = 0;
    double FCPMin = 10;
    double FCPMax = 0;
    double FH = 0;
    int32_t FMode = -1;
    double FFreqStep = 0;
    double FFreqFactor = 1;
    double FDetectLimit = 0;
    double FFreqMax = 0;
    double FCPStepSize = 1;
    double FErrorLimit = 0.01;
    TPointXYList FList;
    int32_t FProgress = 0;
    bool FCancelled = false;
    bool FBisectionMemo = true;
    TThreadPool* FPool = nullptr;
    const std::atomic<bool>* FStop = nullptr;
    mutable std::atomic<int64_t> FResidualCount{0};
};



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

TPlateWavePrevious::TPlateWavePrevious() { Setup(6420, 3040, 0.001, -1); }

void TPlateWavePrevious::Setup(double ACL, double ACT, double AThickness, int32_t AMode)
{
    FCL = ACL;
    FCT = ACT;
    FMode = AMode;
    FH = AThickness / 2;
    FFreqFactor = 0.001 / AThickness;
    FFreqMax = 1e7 * FFreqFactor;
    FFreqStep = 1e4 * FFreqFactor;
    FDetectLimit = 10 * FFreqStep;
}

double TPlateWavePrevious::SafeTanh(double x)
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

void TPlateWavePrevious::CountResidual() const
{
    if (tScopeDepth > 0)
        ++tResiduals;
    else
        FResidualCount.fetch_add(1, std::memory_order_relaxed);
}

bool TPlateWavePrevious::CalculateRegion1(double K, double W, double& Error) const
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

bool TPlateWavePrevious::CalculateRegion2(double K, double W, double& Error) const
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

bool TPlateWavePrevious::CalculateRegion3(double K, double W, double& Error) const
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
bool TPlateWavePrevious::PoleFreeResidual(double CP, double W, double& Error) const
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

bool TPlateWavePrevious::BisectPoleFree(double CPLeft, double CPRight, double W, double& PhaseVelocity) const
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

bool TPlateWavePrevious::AcceptRoot(double CP, double W, double Error) const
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

bool TPlateWavePrevious::RegionResidual(int Region, double K, double W, double& Error) const
{
    switch (Region) {
    case 1: return CalculateRegion1(K, W, Error);
    case 2: return CalculateRegion2(K, W, Error);
    default: return CalculateRegion3(K, W, Error);
    }
}

bool TPlateWavePrevious::Residual(double CP, double W, double& Error) const
{
    const int region = CP <= FCT ? 1 : CP <= FCL ? 2 : 3;
    return RegionResidual(region, W / CP, W, Error);
}

bool TPlateWavePrevious::OptimizePhaseVelocity(double CPLeft, double CPCenter, double CPRight, double W, double& Error,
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
void TPlateWavePrevious::ScanRegion(double F, double CPMin, double CPMax, bool& Cancelled, TSink&& Sink) const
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
void TPlateWavePrevious::LoopRegion(double F, double CPMin, double CPMax, bool& Cancelled)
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

void TPlateWavePrevious::LoopRegion1(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<1>(F, CPMin, CPMax, Cancelled); }
void TPlateWavePrevious::LoopRegion2(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<2>(F, CPMin, CPMax, Cancelled); }
void TPlateWavePrevious::LoopRegion3(double F, double CPMin, double CPMax, bool& Cancelled) { LoopRegion<3>(F, CPMin, CPMax, Cancelled); }

void TPlateWavePrevious::CalculateAllRegions()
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
void TPlateWavePrevious::CalculateAllRegionsParallel()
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

void TPlateWavePrevious::DetectModes(TPointXYList& AList, TPointXYListList& PhaseModes)
{
    PhaseModes.Clear();
    AList.SortByX();
    for (const TPointXY& pt : AList.Points()) {
        if (Stopped())
            return;
        TPointXYList* best = nullptr;
        for (int32_t m = 0; m < PhaseModes.Count(); ++m) {
            TPointXYList* mode = PhaseModes.GetList(m);
            if (mode->CheckFitToEnd(pt.X, pt.Y, FDetectLimit) && (!best || mode->DistToLast() < best->DistToLast()))
                best = mode;
        }
        if (!best) {
            best = PhaseModes.AddList();
            best->SetXUnit(XUnit());
        }
        best->AddPointXY(pt);
    }
    for (int32_t i = 0; i < PhaseModes.Count(); ++i)
        for (int32_t j = i + 1; j < PhaseModes.Count(); ++j)
            if (PhaseModes.GetList(i)->CheckConnect(*PhaseModes.GetList(j), FDetectLimit))
                PhaseModes.GetList(i)->GrabPointsFrom(*PhaseModes.GetList(j));
    for (int32_t i = PhaseModes.Count() - 1; i >= 0; --i)
        if (PhaseModes.GetList(i)->Count() == 0)
            PhaseModes.Delete(i);
    for (int32_t i = 0; i < PhaseModes.Count(); ++i) {
        PhaseModes.GetList(i)->SortByY();
        RemoveDuplicates(*PhaseModes.GetList(i));
    }
}

void TPlateWavePrevious::UseInternalCollector()
{
    OnPointFound = [](TPlateWavePrevious& Sender, int32_t, double F, double CP, bool&) { Sender.FList.AddXY(F, CP); };
}

bool TPlateWavePrevious::FireModeCompleted(int32_t m, int32_t count, TPointXYListList& PhaseModes)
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

double TPlateWavePrevious::TopFrequency() const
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

void TPlateWavePrevious::ScanSlowness(double F, double CPFrom, double CPTo, std::vector<double>& Roots) const
{
    Roots.clear();
    CPFrom = std::max(CPFrom, FCL + FCPStepSize);
    if (!(CPTo > CPFrom) || !(F > 0))
        return;
    const double W = 2 * kPi * F, ds = FCPStepSize / (CPFrom * CPFrom), sEnd = 1 / CPTo;
    double prevCp = CPFrom, prevError = 0;
    for (int64_t i = 0;; ++i) {
        if ((i & 255) == 255 && Stopped())
            return;
        const double slowness = 1 / CPFrom - double(i) * ds;
        if (!(slowness > sEnd))
            break;
        const double cp = 1 / slowness;
        double error;
        if (!CalculateRegion3(W / cp, W, error))
            continue;
        if (error * prevError < 0) {
            double refined, refinedError;
            if (OptimizePhaseVelocity(prevCp, (prevCp + cp) / 2, cp, W, refinedError, refined) &&
                AcceptRoot(refined, W, refinedError))
                Roots.push_back(refined);
        }
        prevError = error;
        prevCp = cp;
    }
}

// A mode whose cut-off lies just below the top frequency is still faster
// than the sweep's upper limit there, so the sweep never sees it. Its root
// at the top frequency is searched above that limit, in steps of slowness
// as fine as the sweep's step at its limit (the roots crowd toward the
// limit and thin out toward infinity), and opens a mode of its own.
void TPlateWavePrevious::AddModesAboveTheSweep(TPointXYListList& PhaseModes, double MaxVelocity)
{
    const double f = TopFrequency(), sweepTop = kSweepTop * FCL;
    if (!(f > 0) || !(MaxVelocity > sweepTop) || PhaseModes.Count() == 0)
        return;
    std::vector<double> seeds;
    ScanSlowness(f, sweepTop, MaxVelocity, seeds);
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [sweepTop](double c) { return !(c > sweepTop); }),
                seeds.end());
    std::sort(seeds.begin(), seeds.end());  // slowest first: lowest cut-off first
    for (double c : seeds) {
        bool known = false;
        for (int32_t m = 0; m < PhaseModes.Count() && !known; ++m)
            for (const TPointXY& p : PhaseModes.GetList(m)->Points())
                if (std::fabs(p.X - f) < FFreqStep / 2 && std::fabs(p.Y - c) < 1) {
                    known = true;
                    break;
                }
        if (known)
            continue;
        TPointXYList* mode = PhaseModes.AddList();
        mode->SetXUnit(XUnit());
        mode->AddXY(f, c);
    }
}

void TPlateWavePrevious::FollowUpward(TPointXYList& Mode, double F, double C, double Jump, double CLimit, bool Probe,
                              bool& Cancelled)
{
    double dc = std::max(100.0, 10 * Jump);
    int misses = 0;
    std::vector<double> roots;
    while (CLimit > C && !Cancelled && !Stopped()) {
        double top = C;
        int32_t found = 0;
        if (Probe) {
            // Beyond a zero-group-velocity point the backward branch starts
            // far above the last root: the first root above it, anywhere
            // below the limit.
            ScanSlowness(F, C - 10, CLimit, roots);
            if (!roots.empty()) {
                top = std::max(C, *std::min_element(roots.begin(), roots.end()));
                Mode.AddXY(F, top);
                found = 1;
            }
        } else {
            FList.Clear();
            LoopRegion3(F, C - 10, std::min(C + dc, CLimit), Cancelled);
            for (const TPointXY& r : FList.Points()) {
                Mode.AddPointXY(r);
                top = std::max(top, r.Y);
            }
            found = FList.Count();
        }
        if (found == 0) {
            if (++misses >= 4)
                break;
            dc *= 4;
        } else {
            misses = 0;
            Probe = false;
            dc = std::max(100.0, 10 * (top - C));
            C = top;
        }
        F += FFreqFactor * 100;
    }
}

void TPlateWavePrevious::OptimizeCutOffFrequencies(TPointXYListList& PhaseModes, double MaxVelocity)
{
    TCountScope counting(FResidualCount);
    UseInternalCollector();
    AddModesAboveTheSweep(PhaseModes, MaxVelocity);
    const int32_t count = PhaseModes.Count();
    const double top = TopFrequency();
    bool cancelled = false;
    for (int32_t m = 1; m < count; ++m) {
        TPointXYList& mode = *PhaseModes.GetList(m);
        mode.SortByY();
        if (mode.Count() > 0) {
            const TPointXY p0 = mode.GetPoint(0);
            const bool firstSym = m == 1 && FMode == 1;
            const double fstepDown = FFreqFactor * (firstSym ? 100 : 450);
            double f = p0.X + 10, c = p0.Y, dc = firstSym ? 10000 : 100;
            // A mode opened at the top frequency starts one step below it,
            // inside the band.
            if (f > top)
                f = p0.X - fstepDown;
            int misses = 0;
            double fastestF = p0.X;
            // Down in frequency toward the cut-off (a frequency of 0 or
            // below has no mode to follow).
            while (MaxVelocity > c && f > 0 && !Stopped()) {
                FList.Clear();
                LoopRegion3(f, c - 10, std::min(c + dc, 10 * FCL), cancelled);
                if (FList.Count() == 0) {
                    if (++misses >= 4)
                        break;
                } else {
                    misses = 0;
                    for (const TPointXY& r : FList.Points()) {
                        mode.AddPointXY(r);
                        if (r.Y > c) {
                            dc = std::max(dc, (r.Y - c) * 10);
                            c = r.Y;
                            fastestF = r.X;
                        }
                    }
                }
                f -= fstepDown;
            }
            // A mode can also reach its cut-off from below, on a backward
            // branch beyond its zero-group-velocity point (steel A2,
            // aluminium S4): from its fastest point it is followed up in
            // frequency while its phase velocity rises. A mode that is
            // already at its cut-off finds nothing there.
            if (!firstSym)
                FollowUpward(mode, fastestF + FFreqFactor * 100, c, 0, std::min(MaxVelocity, 10 * FCL), true, cancelled);
            if (firstSym) {
                // The first higher symmetric mode also rises from below its
                // cut-off: a second pass up in frequency.
                f = p0.X - 15;
                c = p0.Y - 10;
                misses = 0;
                const double upper = 3 * FCL, fstep = FFreqFactor * 100;
                double lastF = f, jump = 0;
                while (MaxVelocity > c && !Stopped()) {
                    FList.Clear();
                    LoopRegion3(f, c - 50, upper, cancelled);
                    if (FList.Count() == 0) {
                        if (++misses >= 4)
                            break;
                    } else {
                        misses = 0;
                        lastF = f;
                        for (const TPointXY& r : FList.Points()) {
                            mode.AddPointXY(r);
                            if (r.Y > c) {
                                jump = r.Y - c;
                                c = r.Y;
                            }
                        }
                    }
                    f += fstep;
                }
                // That branch runs backward to its cut-off, where its phase
                // velocity goes to infinity: beyond 3 cL it is followed
                // like the other modes, up to 10 cL, in a window of ten
                // times the last rise (widened after a miss).
                FollowUpward(mode, lastF + fstep, c, jump, std::min(MaxVelocity, 10 * FCL), false, cancelled);
            }
        }
        mode.SortByY();
        RemoveDuplicates(mode);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

void TPlateWavePrevious::Oversample(TPointXYListList& PhaseModes)
{
    TCountScope counting(FResidualCount);
    UseInternalCollector();
    const int32_t count = PhaseModes.Count();
    const double fstep = 100 * FFreqFactor;
    bool cancelled = false;
    for (int32_t m = 0; m < count; ++m) {
        TPointXYList& mode = *PhaseModes.GetList(m);
        mode.SortByY();
        // The pairs of the sorted curve; new roots go to its end.
        const int32_t n = mode.Count();
        for (int32_t j = 1; j < n; ++j) {
            const TPointXY a = mode.GetPoint(j - 1), b = mode.GetPoint(j);
            const double lower = a.X + fstep, upper = b.X - fstep;
            if (!(upper - lower > 5 * FFreqStep))
                continue;
            const double cmin = std::min(a.Y, b.Y), cmax = std::max(a.Y, b.Y);
            for (int64_t k = 0;; ++k) {
                const double f = lower + double(k) * fstep;
                if (!(f < upper) || Stopped())
                    break;
                FList.Clear();
                if (FCT > cmin)
                    LoopRegion1(f, cmin, std::min(cmax, FCT), cancelled);
                const double c2min = std::max(cmin, FCT), c2max = std::min(cmax, FCL);
                if (FCL > c2min && c2max > FCT)
                    LoopRegion2(f, c2min, c2max, cancelled);
                const double c3min = std::max(cmin, FCL);
                if (cmax > c3min)
                    LoopRegion3(f, c3min, cmax, cancelled);
                for (const TPointXY& r : FList.Points())
                    mode.AddPointXY(r);
            }
        }
        mode.SortByY();
        CloseTurn(mode);
        RemoveDuplicates(mode);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

bool TPlateWavePrevious::GetGroupVelocity(double F, double CP, double& CG) const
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

void TPlateWavePrevious::CalculateGroupVelocities(TPointXYListList& PhaseModes, TPointXYListList& GroupModes)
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
            if (GetGroupVelocity(p.X, p.Y, cg))
                group.AddXY(p.X, cg);
        }
        // The thinning keeps the turn: the point of the lowest frequency
        // inside the curve (a zero-group-velocity point) is put back.
        const int32_t turn = TurnIndex(phase);
        const TPointXY lowest = turn > 0 ? phase.GetPoint(turn) : TPointXY{};
        phase.ReduceSamples(500);
        if (turn > 0 && std::find(phase.Points().begin(), phase.Points().end(), lowest) == phase.Points().end()) {
            phase.AddPointXY(lowest);
            phase.SortByY();
        }
        group.ReduceSamples(500);
        if (Stopped() || FireModeCompleted(m, count, PhaseModes))
            return;
    }
}

// ------------------------------------------------------------------ turns

int32_t TPlateWavePrevious::TurnIndex(const TPointXYList& Mode)
{
    const int32_t n = Mode.Count();
    int32_t lowest = -1;
    for (int32_t i = 0; i < n; ++i)
        if (lowest < 0 || Mode.GetPoint(i).X < Mode.GetPoint(lowest).X)
            lowest = i;
    return lowest > 0 && lowest < n - 1 ? lowest : -1;
}

bool TPlateWavePrevious::RootAtWavenumber(double K, double FGuess, double HalfWidth, double& F) const
{
    // The pole-free residual along the frequency at a fixed wavenumber: the
    // branches of a mode are simple roots there, also at its turn.
    auto residual = [this, K](double f, double& e) {
        const double w = 2 * kPi * f;
        return f > 0 && PoleFreeResidual(w / K, w, e);
    };
    constexpr int kSamples = 8;
    for (int widen = 0; widen < 7; ++widen, HalfWidth *= 4) {
        double bestLo = 0, bestHi = 0, eBestLo = 0, bestDist = INFINITY;
        double fPrev = FGuess - HalfWidth, ePrev = 0;
        bool okPrev = residual(fPrev, ePrev);
        for (int i = 1; i <= 2 * kSamples; ++i) {
            const double f = FGuess - HalfWidth + HalfWidth * i / kSamples;
            double e = 0;
            const bool ok = residual(f, e);
            if (ok && okPrev && ePrev * e <= 0) {
                const double dist = std::fabs((f + fPrev) / 2 - FGuess);
                if (dist < bestDist)
                    bestDist = dist, bestLo = fPrev, bestHi = f, eBestLo = ePrev;
            }
            fPrev = f, ePrev = e, okPrev = ok;
        }
        if (!std::isfinite(bestDist))
            continue;
        for (int pass = 0; pass < 200 && bestHi - bestLo > 1e-13 * bestHi; ++pass) {
            const double mid = (bestLo + bestHi) / 2;
            double e = 0;
            if (!residual(mid, e))
                return false;
            if (e * eBestLo > 0)
                bestLo = mid, eBestLo = e;
            else
                bestHi = mid;
        }
        F = (bestLo + bestHi) / 2;
        return true;
    }
    return false;
}

// A mode whose frequency has a minimum inside the curve turns there (zero
// group velocity): a backward branch runs from the cut-off down to the
// turn and the forward branch up from it. The scans in phase velocity see
// the two branches only where they lie a scan step apart, so the turn
// itself is missed. Here the mode is followed through the turn along the
// wavenumber, from the neighbour above the lowest point to the one below
// it, where each branch is a simple root in frequency; the lowest
// frequency is then found by a golden-section search, and the turn is
// marked by two roots just beside it (the turn itself is a double root).
void TPlateWavePrevious::CloseTurn(TPointXYList& Mode)
{
    const int32_t i = TurnIndex(Mode);
    if (i < 0)
        return;
    const TPointXY a = Mode.GetPoint(i - 1), b = Mode.GetPoint(i + 1);
    const double kA = 2 * kPi * a.X / a.Y, kB = 2 * kPi * b.X / b.Y;
    if (!(kB > kA))
        return;
    const int32_t steps = int32_t(std::clamp(std::ceil((a.Y - b.Y) / 20), 8.0, 4000.0));
    std::vector<double> ks{kA}, fs{a.X};
    for (int32_t j = 1; j <= steps; ++j) {
        if (Stopped())
            return;
        const double k = kA + (kB - kA) * j / steps;
        const size_t n = fs.size();
        const double slope = n > 1 ? fs[n - 1] - fs[n - 2] : 0;
        const double guess = fs[n - 1] + slope;
        double f = 0;
        if (!RootAtWavenumber(k, guess, std::max(4 * std::fabs(slope), 1e-5 * guess), f))
            return;
        ks.push_back(k);
        fs.push_back(f);
    }
    // The walk must end on the neighbour below: else it left the mode.
    if (!(std::fabs(fs.back() - b.X) < 1e-6 * b.X))
        return;
    const size_t low = size_t(std::min_element(fs.begin(), fs.end()) - fs.begin());
    std::vector<TPointXY> added;
    for (size_t j = 1; j + 1 < fs.size(); ++j)
        added.push_back({fs[j], 2 * kPi * fs[j] / ks[j]});
    if (low > 0 && low + 1 < fs.size()) {
        // golden section over the wavenumber around the lowest sample
        double lo = ks[low - 1], hi = ks[low + 1];
        const double width = 2 * std::max(fs[low - 1] - fs[low], fs[low + 1] - fs[low]) + 1e-6 * fs[low];
        auto freq = [&](double k, double& f) { return RootAtWavenumber(k, fs[low], width, f); };
        const double g = (std::sqrt(5.0) - 1) / 2;
        double k1 = hi - g * (hi - lo), k2 = lo + g * (hi - lo), f1 = 0, f2 = 0;
        bool ok = freq(k1, f1) && freq(k2, f2);
        for (int pass = 0; ok && pass < 80 && hi - lo > 1e-12 * hi; ++pass) {
            if (f1 < f2) {
                hi = k2, k2 = k1, f2 = f1;
                k1 = hi - g * (hi - lo);
                ok = freq(k1, f1);
            } else {
                lo = k1, k1 = k2, f1 = f2;
                k2 = lo + g * (hi - lo);
                ok = freq(k2, f2);
            }
        }
        if (ok) {
            // beside the double root, far enough apart to be two roots
            const double k0 = (lo + hi) / 2, dk = 1e-3 * k0;
            for (double k : {k0 - dk, k0 + dk}) {
                double f = 0;
                if (freq(k, f))
                    added.push_back({f, 2 * kPi * f / k});
            }
        }
    }
    for (const TPointXY& p : added)
        Mode.AddPointXY(p);
    Mode.SortByY();
}

void TPlateWavePrevious::RemoveDuplicates(TPointXYList& Mode) const
{
    // Sorted by phase velocity: a point that repeats one of the kept points
    // just before it (the same frequency, the same root) goes.
    std::vector<TPointXY> kept;
    kept.reserve(size_t(Mode.Count()));
    for (const TPointXY& p : Mode.Points()) {
        bool same = false;
        for (size_t j = kept.size(); j-- > 0 && kept[j].Y - p.Y < kSameRoot;)
            if (std::fabs(kept[j].X - p.X) <= 1e-9 * std::max(1.0, std::fabs(p.X))) {
                same = true;
                break;
            }
        if (!same)
            kept.push_back(p);
    }
    if (kept.size() == size_t(Mode.Count()))
        return;
    Mode.Clear();
    for (const TPointXY& p : kept)
        Mode.AddPointXY(p);
}
