#pragma once
// TPlateWave: dispersion curves of the Lamb modes of a free isotropic plate,
// one family at a time (antisymmetric -1, symmetric 1), in five stages:
//   1. CalculateAllRegions: a sweep of frequency x phase velocity (1 m/s) for
//      sign changes of the Rayleigh-Lamb residual, refined by bisection;
//   2. DetectModes: the roots traced into mode curves;
//   3. OptimizeCutOffFrequencies: modes still faster than the sweep's limit
//      at its top frequency added, and the higher modes followed toward
//      their cut-offs;
//   4. Oversample: frequency gaps re-scanned;
//   5. CalculateGroupVelocities: dw/dk by a finite difference, then thinning.
// Velocities in m/s, frequencies in Hz, the thickness in m. The caller
// passes a normalised setup (cL raised to 6500 m/s), so the fixed steps act
// on normalised velocities. Roots and finished modes are reported through
// events, which can cancel.
//
// The geometric tracing tests measure frequency as f x thickness / 1 mm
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
