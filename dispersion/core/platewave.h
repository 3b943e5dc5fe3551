#pragma once
// TPlateWave: dispersion curves of the Lamb modes of a free isotropic plate,
// one family at a time (antisymmetric -1, symmetric 1), in five stages:
//   1. CalculateAllRegions: a sweep of frequency x phase velocity (1 m/s) for
//      sign changes of the Rayleigh-Lamb residual, refined by bisection;
//   2. DetectModes: every mode traced along the wavenumber from its cut-off
//      (the branches of one family never cross, so continuity keeps the
//      modes apart), and each root of the sweep put on its mode;
//   3. OptimizeCutOffFrequencies: the higher modes completed above the
//      sweep's limit up to the velocity cap (10 cL), backward branches too;
//   4. Oversample: the gaps filled from the branches, a turn of zero group
//      velocity marked by its exact point;
//   5. CalculateGroupVelocities: dw/dk along the branch, then thinning.
// Velocities in m/s, frequencies in Hz, the thickness in m. The caller
// passes a normalised setup (cL raised to 6500 m/s), so the fixed steps act
// on normalised velocities. Roots and finished modes are reported through
// events, which can cancel.
//
// Distances along a branch are measured in frequency x thickness / 1 mm
// (MHz at 1 mm), so every thickness is traced like the 1 mm plate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/platewave.h"

class TPlateWave;
class TThreadPool;

using TOnPointFound = std::function<void(TPlateWave& Sender, int32_t Region, double Frequency, double CP, bool& Cancelled)>;
using TOnModeCompleted =
    std::function<void(TPlateWave& Sender, int32_t Mode, int32_t ModeIndex, TPointXYListList& PhaseModes, bool& Cancelled)>;

class TPlateWave {
public:
    TPlateWave();
    TPlateWave(const TPlateWave&) = delete;
    TPlateWave& operator=(const TPlateWave&) = delete;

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
    // Stages 2 to 4 share the modes traced in stage 2 (traced again when a
    // later stage is called alone). Curve m is mode m of the family, in the
    // order of the branch, from its fastest end; a mode whose cut-off lies
    // above the top frequency is a curve only when its backward branch dips
    // into the band.
    void DetectModes(TPointXYList& AList, TPointXYListList& PhaseModes);
    // Modes other than the fundamental one up to the cap min(MaxVelocity,
    // 10 cL).
    void OptimizeCutOffFrequencies(TPointXYListList& PhaseModes, double MaxVelocity);
    void Oversample(TPointXYListList& PhaseModes);
    // dw/dk by refining the root at F and at F + df (a finite difference).
    // No stage and no program uses it (stage 5 takes dw/dk along the branch,
    // BranchGroupVelocity, exact also beside a turn); only the tests call it.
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
    // the values: a stage that sees it returns with what it has. The query
    // form is asked instead of a flag (from the threads of the sweep too).
    void SetStopFlag(const std::atomic<bool>* Flag)
    {
        FStop = Flag ? TStopQuery([Flag] { return Flag->load(std::memory_order_relaxed); }) : TStopQuery();
    }
    using TStopQuery = std::function<bool()>;
    void SetStopQuery(TStopQuery Query) { FStop = std::move(Query); }
    bool Stopped() const { return FStop && FStop(); }
    // Residuals evaluated so far (for measurements).
    int64_t ResidualCount() const { return FResidualCount.load(std::memory_order_relaxed); }
    // Residuals evaluated so far on the calling thread by every solver, at
    // once (for measuring the work done after a stop).
    static int64_t ThreadResidualCount();
    // dw/dk along the mode through (F, CP); false for a backward wave.
    bool BranchGroupVelocity(double F, double CP, double& CG) const;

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
    void CountResidual() const;

    // A mode as a branch of the wavenumber: (K, F) points, K rising.
    struct TBranchPoint {
        double K, F;
    };
    // The relation without poles along a branch (F in Hz).
    double BranchResidual(double K, double F) const;
    double RefineInFrequency(double K, double Lo, double Hi, double ELo, double EHi) const;
    // The root in frequency at wavenumber K nearest to FGuess within
    // Window, with the sign of the residual's slope there; the search widens
    // from First (0: Window / 32).
    bool BranchRootNear(double K, double FGuess, double Window, double& F, int& Slope, double First = 0) const;
    double BranchSlope(double K, double F) const;
    bool TraceBranch(double K, double F, int Slope, double FEnd, std::vector<TBranchPoint>& Out) const;
    void TraceBranches();
    void EnsureBranches(int32_t Count);
    bool CrossingOnBranch(const TBranchPoint& A, const TBranchPoint& B, double Velocity, double Frequency,
                          TPointXY& P) const;
    bool RootOnBranch(const TBranchPoint& A, const TBranchPoint& B, int Slope, const TPointXY& P) const;
    bool EdgeOnBranch(int32_t Index, TBranchPoint A, TBranchPoint B, double Velocity, double Frequency,
                      TPointXY& P) const;
    bool RefineTurn(const TBranchPoint& A, const TBranchPoint& B, const TBranchPoint& C, TBranchPoint& Turn) const;
    // The points of branch Index inside the drawn window (the sweep's
    // frequencies, phase velocities up to the cap), its edges and turns
    // exactly.
    void BranchCurve(int32_t Index, std::vector<TPointXY>& Curve) const;
    static void OrderAlongBranch(TPointXYList& Mode);
    // The index of the lowest frequency when it lies inside the curve, else -1.
    static int32_t TurnIndex(const TPointXYList& Mode);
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
    double FFreqMax = 0;
    double FCPStepSize = 1;
    double FErrorLimit = 0.01;
    TPointXYList FList;
    int32_t FProgress = 0;
    bool FCancelled = false;
    bool FBisectionMemo = true;
    TThreadPool* FPool = nullptr;
    TStopQuery FStop;
    // Velocity cap of the curves and the traced branches of the family.
    double FCap = 0;
    std::vector<std::vector<TBranchPoint>> FBranches;
    std::vector<int> FBranchSlopes;  // the residual's slope sign along each
    bool FBranchesTraced = false;
    mutable std::atomic<int64_t> FResidualCount{0};
};
