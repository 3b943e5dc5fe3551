#pragma once
// Choi-Williams time-frequency distribution of the analytic signal.
#include <cstdint>
#include <span>

#include "dsp/waveletu.h"

class TThreadPool;

// The grid of a run: F = 2^round(log2(SampleRate div (2 FreqResHz))) lags
// and frequency bins, one step SampleRate / 2F apart (not a whole number of
// Hz in general: the step in use), and FreqResHz, that step rounded to whole
// Hz for the setup's display. Raises ETransformError when the sample rate is
// 0, FreqResHz is 0 or above half the sample rate, or F would exceed 2^24.
struct TCWGrid {
    int32_t F;
    uint32_t FreqResHz;
};
TCWGrid ChoiWilliamsGrid(uint32_t SampleRate, uint32_t FreqResHz);

// Fills Re and Im, sized here to (N + 1) x (F + 1) (row N stays 0): row t
// is sample t, column j (0 .. F - 1) the frequency j x SampleRate / 2F, so
// the columns run from 0 Hz to one step below half the sample rate. The lag
// products z(t + tau) conj z(t - tau) of the analytic signal z turn at twice
// a tone's frequency, so the F lags -F/2 .. F/2 - 1 give bins 0 .. F - 1
// that span 0 .. SampleRate / 2 (z has no negative frequencies to fold onto
// them); column F, half the sample rate, would be bin 0 again and stays 0.
// The values are twice the distribution's (the level of the one-sided
// spectrum of the real waveform). Sets FreqResHz to the rounded step (see
// TCWGrid) and FreqCount to the number of valid columns, F.
//
// The rows are handed out in tiles of a few rows from a shared counter to
// at most P workers of Pool (null: the global pool, P its processor count),
// no more than the work keeps busy; every row is computed alone, so the
// result does not depend on the workers. With OnProgress the calling thread
// calls OnProgress once (0 %) before the workers start, then polls the
// progress and calls OnProgress at most every kProgressIntervalMs; without it
// the calling thread works as one of the workers. A cancel stops the
// workers before their next tile: the rows not reached stay 0, and the call
// still returns normally. Infinite results become 1e51, NaN 0, and values
// beyond +-1e51 are clipped.
//
// Raises ETransformError for an invalid grid (see ChoiWilliamsGrid) or a
// CWNumDamp below 0 or CWDampPar below 1; an exception of a worker or of
// OnProgress passes to the caller after the workers have stopped.
void ChoiWilliamsTransform(std::span<const double> Data, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im,
                           uint32_t SampleRate, uint32_t& FreqResHz, int32_t& FreqCount, int32_t CWNumDamp,
                           int32_t CWDampPar, const TProgressProc& OnProgress, TThreadPool* Pool = nullptr);

// Memory of the run's matrices and kernel in MB:
// ((2N + 2)(F + 1) + (F + 1)(CWNumDamp + 1)) doubles / 2^17. Raises
// ETransformError as ChoiWilliamsGrid does.
float ChoiWilliamsMemoryEstimate(std::span<const double> Data, uint32_t SampleRate, uint32_t FreqResHz,
                                 int32_t CWNumDamp);

// The clamp of the results: +-infinity gives 1e51, NaN 0, and values beyond
// +-1e51 are clipped to it.
double ChoiWilliamsClamp(double v) noexcept;
