#pragma once
// Continuous wavelet transform with a complex Morlet wavelet on a linear
// frequency grid f_i = (i + 1) x FreqStepHz, i = 0..FreqCount.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "base/exceptions.h"

class TThreadPool;

// Coefficient matrix, indexed [time sample][frequency index], both from 0:
// size() rows of ColCount() values, one row after the other in one block of
// memory. A row is a span over the block.
//
// A large block (kMappedBytes and more) is mapped from the system and asks
// for huge pages: a table of a large window then takes a few hundred page
// faults instead of tens of thousands, and its pages are zero until first
// written, so the threads that write the rows first are the ones that bring
// them in. Smaller blocks come from the heap. The blocks of freed matrices
// are kept for the next matrices of about their size (bounded; see
// ReleaseKept).
class TWTDoubleArr2D {
public:
    static constexpr size_t kMappedBytes = size_t(4) << 20;

    TWTDoubleArr2D() = default;
    // Rows x Cols zeros.
    TWTDoubleArr2D(size_t Rows, size_t Cols) { SetSize(Rows, Cols); }
    // Rows copies of Row.
    TWTDoubleArr2D(size_t Rows, const std::vector<double>& Row);
    // One row per list; the lists must have one length (else
    // std::invalid_argument).
    TWTDoubleArr2D(std::initializer_list<std::initializer_list<double>> Rows);
    TWTDoubleArr2D(const TWTDoubleArr2D& Other);
    TWTDoubleArr2D(TWTDoubleArr2D&& Other) noexcept { Swap(Other); }
    TWTDoubleArr2D& operator=(const TWTDoubleArr2D& Other);
    TWTDoubleArr2D& operator=(TWTDoubleArr2D&& Other) noexcept;
    ~TWTDoubleArr2D() { clear(); }

    size_t size() const { return FRows; }
    bool empty() const { return FRows == 0; }
    size_t ColCount() const { return FCols; }
    std::span<double> operator[](size_t Row) { return {FData + Row * FCols, FCols}; }
    std::span<const double> operator[](size_t Row) const { return {FData + Row * FCols, FCols}; }
    std::span<const double> front() const { return (*this)[0]; }
    // the rows in order, for range-for
    template <class T>
    class TRows {
    public:
        TRows(T* Data, size_t Cols, size_t Row) : FData(Data), FCols(Cols), FRow(Row) {}
        std::span<T> operator*() const { return {FData + FRow * FCols, FCols}; }
        TRows& operator++()
        {
            ++FRow;
            return *this;
        }
        bool operator==(const TRows& Other) const { return FRow == Other.FRow; }

    private:
        T* FData;
        size_t FCols, FRow;
    };
    TRows<double> begin() { return {FData, FCols, 0}; }
    TRows<double> end() { return {FData, FCols, FRows}; }
    TRows<const double> begin() const { return {FData, FCols, 0}; }
    TRows<const double> end() const { return {FData, FCols, FRows}; }
    double* data() { return FData; }
    const double* data() const { return FData; }
    // No rows; the memory is given back.
    void clear() noexcept;
    // Rows x Cols zeros in new memory (earlier values are gone). Raises
    // std::bad_alloc.
    void SetSize(size_t Rows, size_t Cols);
    // Rows x Cols for a writer that sets every value it needs: the memory is
    // kept when it is large enough, else taken over from a freed matrix,
    // with whatever values it holds. Raises std::bad_alloc.
    void SetSizeForWrite(size_t Rows, size_t Cols);
    bool operator==(const TWTDoubleArr2D& Other) const;
    // Frees the blocks of freed matrices kept for the next ones (a few
    // small ones and at most two large ones).
    static void ReleaseKept();

private:
    void Swap(TWTDoubleArr2D& Other) noexcept;
    void Allocate(size_t Rows, size_t Cols, bool Zero);

    double* FData = nullptr;
    size_t FRows = 0, FCols = 0;
    size_t FCapacity = 0;  // values the memory holds
    size_t FMapped = 0;    // bytes mapped from the system; 0: from the heap
};

// Progress in percent (0..100); the callee sets Cancel to stop the run.
using TProgressProc = std::function<void(int32_t Progress, bool& Cancel)>;

// How often the transforms report their progress. A report is where the
// calling thread (the GUI's) serves its event loop, so it comes often
// enough for the window to stay alive and a Cancel to be seen at once.
constexpr int32_t kProgressIntervalMs = 40;

// The pieces of work the transforms of this process have finished so far:
// a Morlet pass (a few frequencies over the whole window) counts one, as
// does a Choi-Williams tile of rows. Each is a step between two looks at a
// cancel, so a test can tell that a cancel stopped a run: nothing is
// finished after it beyond the pieces in hand (a pass, or a tile on each
// worker).
int64_t TransformWorkDone();
void CountTransformWork(int64_t Pieces);

// Invalid arguments of a transform run (sample interval, grid, matrix sizes).
class ETransformError : public Exception {
public:
    using Exception::Exception;
};

// The Morlet centre, pi sqrt(2 / ln 2) rounded.
constexpr double MorletOmega0 = 5.336;

// How the sums are taken. Both give the same coefficients up to rounding
// (within 1e-12 of the largest magnitude of the table); mmAuto takes the one
// the cost model finds faster for the sizes alone, so the choice never
// depends on the pool or the processor. Callers keep mmAuto; the others are
// for tests and benchmarks.
enum class TMorletMethod : uint8_t {
    mmAuto = 0,
    mmDirect = 1,  // the sums term by term
    mmFFT = 2      // overlap-save fast convolution (direct beyond 2^19 wavelet samples)
};

// The cost model's single-thread estimate for one frequency of a window of
// N samples and a wavelet of M (at most N) samples, in nanoseconds: the
// direct sums, and the cheapest overlap-save plan (its FFT length and number
// of data blocks; length 0 when there is none). For the benchmark that
// measures the model's constants.
struct TMorletCostEstimate {
    double DirectNs = 0, FFTNs = 0;
    int32_t FFTLength = 0, FFTBlocks = 0;
};
TMorletCostEstimate MorletCostEstimate(int32_t N, int32_t M);

// Fills Re[j][i] and Im[j][i] for j = 0..N-1 (N = Data.size()) and
// i = 0..FreqCount:
//   sum over k = 0..M-1 of Data[j + k - h] x wavelet[k], times dt,
// with M = min(N, WaveletSize), h = M div 2, terms outside the data left out,
// and the wavelet A g(tau) (cos + i sin)(2 pi f tau), tau = (k - h) dt,
// A = pi^(-1/4) sqrt(2 pi f / omega0), g = exp(-(2 pi f tau)^2 / (2 omega0^2)).
// Every coefficient is computed by the same operations whichever worker
// takes it, so the result does not depend on the number of workers; the
// pool uses no more workers than the work of a pass keeps busy.
//
// Progress (may be empty) is called on the calling thread at the first and
// the last frequency and at most every kProgressIntervalMs in between; a cancel leaves
// the columns not yet reached as the caller set them. With Progress the
// frequencies are computed in passes of about 20 ms of single-thread work
// (blocks of four frequencies; the last frequency has a pass of its own),
// without it in passes of up to 256 frequencies. With Progress the calling
// thread computes no piece of a pass spread over the pool: it calls
// Progress again (the pass's percentage) every kProgressIntervalMs while
// the workers compute it, so it serves its event loop; a cancel there stops
// the pass at once when the call sized the matrices (its columns are
// zeroed), else the pass is finished and the run ends before the next. The work of a pass is
// spread over Pool (null: the global pool), which keeps the call's work
// arrays in its scratch slots for the next call (TThreadPool::ReleaseScratch
// frees them).
//
// Re and Im both empty: the call sizes them to N x (FreqCount + 1) itself,
// zero where it writes nothing (a cancel), in the memory of freed matrices
// where there is some (see TWTDoubleArr2D); that is faster for a large
// table than any sizing by the caller, which has to zero it.
//
// Raises ETransformError when dt is not a positive finite number or the
// matrices (other than both empty) are smaller than N x (FreqCount + 1); an
// exception of a worker or of Progress passes to the caller.
void MorletTransform(std::span<const double> Data, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im,
                     const TProgressProc& Progress, uint32_t WaveletSize, int32_t FreqCount, int32_t FreqStepHz,
                     double dt, TThreadPool* Pool = nullptr,
                     TMorletMethod Method = TMorletMethod::mmAuto);
