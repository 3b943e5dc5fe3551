#include "dsp/waveletu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <sys/mman.h>

#include "base/mathutil.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "dsp/simdvec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFreqBlock = 4;  // frequencies per pass over the rows
constexpr int32_t kRowUnit = 16;   // rows handed out per atomic step
constexpr auto kProgressInterval = std::chrono::milliseconds(kProgressIntervalMs);


struct TBlock {
    // The data with h zeros in front and enough zeros behind: Padded[j + k]
    // is Data[j + k - h], or 0 outside the data. A zero term changes no sum
    // (an accumulator that starts at +0 never becomes -0), so summing it is
    // the same, bit for bit, as leaving it out.
    const double* Padded;
    int32_t N, M;
    double Dt;
    int32_t Col0, Cols;  // first column and number of columns of the block
    const double* WRe;   // [k * kFreqBlock + c]
    const double* WIm;
    TWTDoubleArr2D* Re;
    TWTDoubleArr2D* Im;
};

using simd::LoadVec;
using simd::TVec;

// Rows j..j+W-1, one lane per row: acc = 0; acc = acc + x[j+k-h] w[k] for
// k = 0..M-1 in rising order; result acc x dt. Lanes at or beyond N are not
// stored.
template <int W>
[[gnu::always_inline]] inline void VectorRows(const TBlock& b, int32_t j)
{
    using V = typename TVec<W>::T;
    V ar[kFreqBlock] = {}, ai[kFreqBlock] = {};
    const double* d = b.Padded + j;
    for (int32_t k = 0; k < b.M; ++k) {
        const V x = LoadVec<V>(d + k);
        const double* wr = b.WRe + k * kFreqBlock;
        const double* wi = b.WIm + k * kFreqBlock;
        #pragma GCC unroll 4
        for (int32_t c = 0; c < kFreqBlock; ++c) {
            ar[c] = ar[c] + x * wr[c];
            ai[c] = ai[c] + x * wi[c];
        }
    }
    const int32_t lanes = std::min(W, b.N - j);
    for (int32_t l = 0; l < lanes; ++l) {
        double* re = (*b.Re)[j + l].data() + b.Col0;
        double* im = (*b.Im)[j + l].data() + b.Col0;
        for (int32_t c = 0; c < b.Cols; ++c) {
            re[c] = ar[c][l] * b.Dt;
            im[c] = ai[c][l] * b.Dt;
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void RowsBody(const TBlock& b, int32_t from, int32_t to)
{
    for (int32_t j = from; j < to; j += W)
        VectorRows<W>(b, j);
}

// The same sums compiled for three instruction sets, picked once per
// process; every lane adds the same terms in the same order, so the bits
// agree.
__attribute__((target("avx512f"))) void RowsAvx512(const TBlock& b, int32_t from, int32_t to)
{
    RowsBody<8>(b, from, to);
}

__attribute__((target("avx2"))) void RowsAvx2(const TBlock& b, int32_t from, int32_t to) { RowsBody<4>(b, from, to); }

void RowsGeneric(const TBlock& b, int32_t from, int32_t to) { RowsBody<4>(b, from, to); }

void Rows(const TBlock& b, int32_t from, int32_t to)
{
    const TSimdLevel level = SimdLevel();
    if (level == TSimdLevel::slAvx512)
        RowsAvx512(b, from, to);
    else if (level == TSimdLevel::slAvx2)
        RowsAvx2(b, from, to);
    else
        RowsGeneric(b, from, to);
}

// Wavelet of frequency f: sample k at wre[k * stride], wim[k * stride]. The
// samples left of the centre mirror those right of it (tau -> -tau: same
// envelope and cosine, sine negated).
void BuildWavelet(double f, int32_t M, int32_t H, double dt, double* wre, double* wim, int32_t stride)
{
    const double amp = std::pow(kPi, -0.25) * std::sqrt(2.0 * kPi * f / MorletOmega0);
    const double omega = 2.0 * kPi * f;
    const double denom = 2.0 * MorletOmega0 * MorletOmega0;
    auto sample = [&](int32_t k) {
        const double tau = (k - H) * dt;
        const double x = omega * tau;
        const double ag = amp * std::exp(-(x * x) / denom);
        wre[k * stride] = ag * std::cos(x);
        wim[k * stride] = ag * std::sin(x);
    };
    for (int32_t k = H; k < M; ++k)
        sample(k);
    for (int32_t k = 0; k < H; ++k) {
        const int32_t m = 2 * H - k;
        if (m < M) {
            wre[k * stride] = wre[m * stride];
            wim[k * stride] = -wim[m * stride];
        } else {
            sample(k);
        }
    }
}

// ---------------------------------------------------------------- cost model
//
// Single-thread times in nanoseconds. They only choose between the two ways
// of computing the same sums and size the passes and the number of workers;
// they never depend on the pool or the vector instructions, so the choice
// (and with it every bit of the result) is the same for any worker count.
//
// Measured with bench/bench_dsp on the development machine (8-core x86-64
// with AVX-512, one worker): kDirectNsPerTerm is the median of the direct
// sums' time per term (BM_MorletMethod/<N>/<M>/0 over N x M x 20), and
// kFFTNsPerPoint that of BM_ComplexFFT/1024..4096 over n log2 n. The
// program prints both, with what the FFT path spends per point of a block
// beyond its transforms (0.95 to 5 ns, growing with the table that the rows
// are written to); kBlockNsPerPoint = 2.5 lies where the model picks the
// faster way at every size BM_MorletMethod measures, which the program also
// prints. kWorkerNs, from BM_Morlet/0/<workers> on the same machine under a
// load of 20 to 30: with 60 us of work per worker, 8 workers took 1.2 to 1.6
// times as long as one at the default set-up (waking a worker and the
// meeting at the end of a pass cost tens of microseconds each, and more on
// a busy machine); with 200 and 400 us they were 1.1 to 1.45 times as fast;
// 400 us keeps the default set-up on three workers.
constexpr double kDirectNsPerTerm = 0.075;  // one complex term (two multiply-adds)
constexpr double kFFTNsPerPoint = 0.18;     // one point of one radix-2 stage
constexpr double kBlockNsPerPoint = 2.5;    // product and copy-out per point
constexpr double kWaveletNsPerSample = 25;  // exp, cos, sin
constexpr double kPassNs = 20e6;           // least work of one pass with progress
constexpr double kWorkerNs = 400e3;        // least work that pays for one more worker
constexpr int32_t kMinFFTWavelet = 16;     // shorter wavelets always sum directly
constexpr int32_t kMaxFFTLog2 = 12;        // kFFTCols transforms stay in the core's cache
constexpr int32_t kLongestFFTLog2 = 20;    // longer wavelets always sum directly
constexpr int32_t kFFTCols = 8;            // columns of one piece of the FFT path
constexpr int32_t kFFTPassCols = 16;       // least columns of a pass of the FFT path
constexpr int32_t kRangeBlocks = 8;        // least data blocks of a piece that shares its columns
// the buffers of the pool's scratch slots (kept between calls)
enum : int32_t {
    kPaddedBuffer,
    kDataReBuffer,
    kDataImBuffer,
    kTableReBuffer,
    kTableImBuffer,
    kPieceBuffer,        // a piece of the FFT path, on the thread that runs it
    kPieceSpectraBuffer  // the wavelet spectra of such a piece
};

double DirectNsPerFreq(int32_t N, int32_t M) { return kDirectNsPerTerm * std::max(N, 1) * double(std::max(M, 1)); }

struct TFFTPlan {
    int32_t L = 0;       // FFT length (0: sum directly)
    int32_t Log2L = 0;
    int32_t U = 0;       // rows per data block, L - M + 1
    int32_t Blocks = 0;  // data blocks
    double NsPerFreq = 0;
};

double FFTNs(int32_t L, int32_t log2L) { return kFFTNsPerPoint * double(L) * log2L; }

// The overlap-save plan of least estimated cost, or L = 0 when summing
// directly is cheaper.
TFFTPlan ChoosePlan(int32_t N, int32_t M, TMorletMethod method)
{
    TFFTPlan best;
    if (method == TMorletMethod::mmDirect || N < 1 || (method == TMorletMethod::mmAuto && M < kMinFFTWavelet))
        return best;
    int32_t p0 = 1;
    while ((int64_t(1) << p0) < 2 * int64_t(M))
        ++p0;
    if (p0 > kLongestFFTLog2)
        return best;
    int32_t p1 = p0;
    while (p1 < kMaxFFTLog2 && (int64_t(1) << p1) < int64_t(N) + M - 1)
        ++p1;
    p1 = std::max(p0, p1);
    for (int32_t p = p0; p <= p1; ++p) {
        const int32_t L = int32_t(1) << p;
        const int32_t U = L - M + 1;
        const int32_t blocks = static_cast<int32_t>((int64_t(N) + U - 1) / U);
        const double ns = blocks * (FFTNs(L, p) + kBlockNsPerPoint * L) + FFTNs(L, p);
        if (best.L == 0 || ns < best.NsPerFreq)
            best = {L, p, U, blocks, ns};
    }
    if (method == TMorletMethod::mmAuto && best.NsPerFreq >= DirectNsPerFreq(N, M))
        return TFFTPlan();
    return best;
}

// ------------------------------------------------------------- FFT path
//
// y[j] = sum over k of P[j + k] w[k], with P the zero-padded data, is a
// correlation; over a block of L padded samples starting at row j0 it is the
// circular convolution of the block with q[n] = w[-n mod L], exact for the
// first U = L - M + 1 rows (no term wraps around). The spectra of the data
// blocks are computed once per call, that of the wavelet once per
// frequency. The inverse transform runs as a forward one on the conjugate:
// conj(FFT(conj(Z))) = L x IFFT(Z); the factor dt / L and the conjugate are
// taken into the wavelet's spectrum.

struct TFFTWork {
    TFFTPlan Plan;
    const double* Padded;
    size_t PaddedLen;
    int32_t N, M, H;
    double Dt;
    double* DataRe;  // [block * L + k]
    double* DataIm;
};

void DataSpectrum(const TFFTWork& w, int32_t b)
{
    const int32_t L = w.Plan.L;
    double* re = w.DataRe + size_t(b) * L;
    double* im = w.DataIm + size_t(b) * L;
    const size_t j0 = size_t(b) * w.Plan.U;
    const size_t avail = j0 < w.PaddedLen ? std::min<size_t>(L, w.PaddedLen - j0) : 0;
    std::copy(w.Padded + j0, w.Padded + j0 + avail, re);
    std::fill(re + avail, re + L, 0.0);
    std::fill(im, im + L, 0.0);
    ComplexFFT(re, im, 1, L);
}

// conj(Q) dt / L of the wavelet of frequency f into re, im (L values each).
void WaveletSpectrum(const TFFTWork& w, double f, double* re, double* im)
{
    const int32_t L = w.Plan.L, M = w.M;
    // w[k] at k, then q[n] = w[-n mod L]: 0 stays, the rest reversed
    BuildWavelet(f, M, w.H, w.Dt, re, im, 1);
    std::fill(re + M, re + L, 0.0);
    std::fill(im + M, im + L, 0.0);
    std::reverse(re + 1, re + L);
    std::reverse(im + 1, im + L);
    ComplexFFT(re, im, 1, L);
    const double s = w.Dt / L;
    for (int32_t k = 0; k < L; ++k) {
        re[k] = re[k] * s;
        im[k] = -(im[k] * s);
    }
}

// conj(X) x conj(Q) dt / L for k = 0..L-1: r = xr qr + xi qi,
// i = xr qi - xi qr, the same operations in every lane and in the tail.
template <int W>
[[gnu::always_inline]] inline void SpectrumProduct(const double* __restrict xr, const double* __restrict xi,
                                                   const double* __restrict qr, const double* __restrict qi,
                                                   double* __restrict r, double* __restrict i, int32_t L)
{
    using V = typename TVec<W>::T;
    int32_t k = 0;
    for (; k + W <= L; k += W) {
        const V a = LoadVec<V>(xr + k), b = LoadVec<V>(xi + k);
        const V c = LoadVec<V>(qr + k), d = LoadVec<V>(qi + k);
        const V vr = a * c + b * d;
        const V vi = a * d - b * c;
        simd::StoreVec(r + k, vr);
        simd::StoreVec(i + k, vi);
    }
    for (; k < L; ++k) {
        r[k] = xr[k] * qr[k] + xi[k] * qi[k];
        i[k] = xr[k] * qi[k] - xi[k] * qr[k];
    }
}

// Rows t..t+3 of the columns c..c+3 of z ([column * L + t]) into the rows
// of the table, transposed in registers; Negate for the imaginary part.
using V4 = TVec<4>::T;
typedef long long V4i __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void Transpose4(V4& r0, V4& r1, V4& r2, V4& r3)
{
    const V4 t0 = __builtin_shuffle(r0, r1, V4i{0, 4, 2, 6});
    const V4 t1 = __builtin_shuffle(r0, r1, V4i{1, 5, 3, 7});
    const V4 t2 = __builtin_shuffle(r2, r3, V4i{0, 4, 2, 6});
    const V4 t3 = __builtin_shuffle(r2, r3, V4i{1, 5, 3, 7});
    r0 = __builtin_shuffle(t0, t2, V4i{0, 1, 4, 5});
    r1 = __builtin_shuffle(t1, t3, V4i{0, 1, 4, 5});
    r2 = __builtin_shuffle(t0, t2, V4i{2, 3, 6, 7});
    r3 = __builtin_shuffle(t1, t3, V4i{2, 3, 6, 7});
}

struct TRowsOut {
    const TFFTWork* W;
    int32_t B, Col0, Cols;
    const double* WavRe;  // the columns' wavelet spectra, [column * L + k]
    const double* WavIm;
    double* Zr;  // kFFTCols x L
    double* Zi;
    TWTDoubleArr2D* Re;
    TWTDoubleArr2D* Im;
};

// The rows of data block b for the columns col0 .. col0 + cols - 1 (cols at
// most kFFTCols), whose wavelet spectra are WavRe and WavIm. The rows are
// written after all columns are transformed, so each row is visited once,
// four rows at a time with their columns transposed in registers; the next
// rows are fetched ahead (a row's piece is a few cache lines, a whole row
// apart from the next one's).
template <int W>
[[gnu::always_inline]] inline void BlockRowsBody(const TRowsOut& o)
{
    const TFFTWork& w = *o.W;
    const int32_t L = w.Plan.L;
    const int32_t j0 = o.B * w.Plan.U;
    const int32_t rows = std::min(w.Plan.U, w.N - j0);
    const int32_t cols = o.Cols, col0 = o.Col0;
    double* zr = o.Zr;
    double* zi = o.Zi;
    const double* xr = w.DataRe + size_t(o.B) * L;
    const double* xi = w.DataIm + size_t(o.B) * L;
    for (int32_t c = 0; c < cols; ++c) {
        double* r = zr + size_t(c) * L;
        double* i = zi + size_t(c) * L;
        SpectrumProduct<W>(xr, xi, o.WavRe + size_t(c) * L, o.WavIm + size_t(c) * L, r, i, L);
        ComplexFFT(r, i, 1, L);
    }
    TWTDoubleArr2D& Re = *o.Re;
    TWTDoubleArr2D& Im = *o.Im;
    constexpr int32_t ahead = 8;
    auto prefetch = [&](int32_t t) {
        if (t < rows) {
            const double* a = Re[j0 + t].data() + col0;
            const double* b = Im[j0 + t].data() + col0;
            __builtin_prefetch(a, 1);
            __builtin_prefetch(b, 1);
            __builtin_prefetch(a + cols - 1, 1);
            __builtin_prefetch(b + cols - 1, 1);
        }
    };
    const int32_t c4 = cols & ~3;
    int32_t t = 0;
    for (; t + 4 <= rows; t += 4) {
        for (int32_t a = 0; a < 4; ++a)
            prefetch(t + ahead + a);
        double* re[4];
        double* im[4];
        for (int32_t a = 0; a < 4; ++a) {
            re[a] = Re[j0 + t + a].data() + col0;
            im[a] = Im[j0 + t + a].data() + col0;
        }
        for (int32_t c = 0; c < c4; c += 4) {
            V4 r0 = LoadVec<V4>(zr + size_t(c) * L + t), r1 = LoadVec<V4>(zr + size_t(c + 1) * L + t);
            V4 r2 = LoadVec<V4>(zr + size_t(c + 2) * L + t), r3 = LoadVec<V4>(zr + size_t(c + 3) * L + t);
            Transpose4(r0, r1, r2, r3);
            simd::StoreVec(re[0] + c, r0);
            simd::StoreVec(re[1] + c, r1);
            simd::StoreVec(re[2] + c, r2);
            simd::StoreVec(re[3] + c, r3);
            V4 i0 = LoadVec<V4>(zi + size_t(c) * L + t), i1 = LoadVec<V4>(zi + size_t(c + 1) * L + t);
            V4 i2 = LoadVec<V4>(zi + size_t(c + 2) * L + t), i3 = LoadVec<V4>(zi + size_t(c + 3) * L + t);
            Transpose4(i0, i1, i2, i3);
            simd::StoreVec(im[0] + c, -i0);
            simd::StoreVec(im[1] + c, -i1);
            simd::StoreVec(im[2] + c, -i2);
            simd::StoreVec(im[3] + c, -i3);
        }
        for (int32_t c = c4; c < cols; ++c)
            for (int32_t a = 0; a < 4; ++a) {
                re[a][c] = zr[size_t(c) * L + t + a];
                im[a][c] = -zi[size_t(c) * L + t + a];
            }
    }
    for (; t < rows; ++t) {
        double* re = Re[j0 + t].data() + col0;
        double* im = Im[j0 + t].data() + col0;
        for (int32_t c = 0; c < cols; ++c) {
            re[c] = zr[size_t(c) * L + t];
            im[c] = -zi[size_t(c) * L + t];
        }
    }
}

__attribute__((target("avx512f"))) void BlockRowsAvx512(const TRowsOut& o) { BlockRowsBody<8>(o); }
__attribute__((target("avx2"))) void BlockRowsAvx2(const TRowsOut& o) { BlockRowsBody<4>(o); }
void BlockRowsGeneric(const TRowsOut& o) { BlockRowsBody<4>(o); }

void BlockRows(const TRowsOut& o)
{
    const TSimdLevel level = SimdLevel();
    if (level == TSimdLevel::slAvx512)
        BlockRowsAvx512(o);
    else if (level == TSimdLevel::slAvx2)
        BlockRowsAvx2(o);
    else
        BlockRowsGeneric(o);
}

// One piece of the FFT path: the columns col0 .. col0 + cols - 1 (at most
// kFFTCols; frequencies freqHz(0 .. cols - 1)) for the data blocks b0 ..
// b1 - 1. The piece builds its columns' wavelet spectra itself, so a pass
// needs no meeting of the workers between the spectra and their use; it
// starts at block start (b0 <= start < b1) and wraps around, so pieces of
// neighbouring columns taken at the same time write different rows (their
// columns meet in cache lines of the same rows).
template <class TFreq>
void FFTPiece(const TFFTWork& w, TThreadPool& pool, int32_t col0, int32_t cols, const TFreq& freqHz, int32_t b0,
              int32_t b1, int32_t start, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im)
{
    TScratch scratch(pool);
    const size_t half = size_t(kFFTCols) * w.Plan.L;
    double* z = scratch.Doubles(kPieceBuffer, 2 * half);
    double* q = scratch.Doubles(kPieceSpectraBuffer, 2 * half);
    for (int32_t c = 0; c < cols; ++c)
        WaveletSpectrum(w, freqHz(c), q + size_t(c) * w.Plan.L, q + half + size_t(c) * w.Plan.L);
    for (int32_t k = 0; k < b1 - b0; ++k) {
        const int32_t b = b0 + (start - b0 + k) % (b1 - b0);
        BlockRows({&w, b, col0, cols, q, q + half, z, z + half, &Re, &Im});
    }
}

// One pass: Prep preparatory pieces (wavelets, spectra), then Items pieces
// that read what the preparatory ones wrote, each spread over at most
// Workers bodies. Each body takes the next index from a shared counter. The
// end of the first loop is the barrier between the two: no body waits for
// another (a waiting body would take processor time from the others when
// the machine is busy).
//
// With Serve the calling thread (the GUI's, which must serve its event
// loop) takes no piece of a loop spread over the pool: the workers compute
// it while the caller calls Serve every kProgressIntervalMs. Serve returns
// true to stop the pass; the pieces not yet taken are left out and the pass
// returns true. A loop of one body (a small pass) runs on the caller.
template <class TPrep, class TItem>
bool RunPass(TThreadPool& pool, int32_t workers, int32_t prep, int32_t items, const TPrep& doPrep,
             const TItem& doItem, const std::function<bool()>& Serve = {})
{
    bool stopped = false;
    auto spread = [&](int32_t count, const auto& piece) {
        if (stopped)
            return;
        if (workers < 2 || count < 2) {
            for (int32_t q = 0; q < count; ++q)
                piece(q);
            return;
        }
        std::atomic<int32_t> taken{0};
        std::atomic<bool> stop{false};
        const auto body = [&](int32_t) {
            for (int32_t q; !stop.load(std::memory_order_relaxed) &&
                            (q = taken.fetch_add(1, std::memory_order_relaxed)) < count;)
                piece(q);
        };
        if (!Serve) {
            pool.NestedFor(0, std::min(workers, count) - 1, body, 0);
            return;
        }
        const std::shared_ptr<ITask> task = pool.StartNestedFor(0, std::min(workers, count) - 1, body);
        try {
            while (!task->WaitFor(kProgressIntervalMs))
                if (!stop.load(std::memory_order_relaxed) && Serve())
                    stop.store(true, std::memory_order_relaxed);
        } catch (...) {
            stop.store(true, std::memory_order_relaxed);
            task->Wait();
            throw;
        }
        task->Wait();
        stopped = stop.load(std::memory_order_relaxed);
    };
    spread(prep, doPrep);
    spread(items, doItem);
    return stopped;
}

// Bodies for a pass of the given estimated single-thread time and number of
// pieces: one per kWorkerNs of work, at most P and at most the pieces.
int32_t WorkersFor(double passNs, int32_t pieces, int32_t P)
{
    const double byWork = std::floor(passNs / kWorkerNs);
    return static_cast<int32_t>(std::clamp<double>(std::min<double>(byWork, pieces), 1.0, std::max(P, 1)));
}

}  // namespace

// ------------------------------------------------------ coefficient matrix

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Blocks of freed matrices, kept for the next matrix of about the same
// size: the C library gives the top of its heap back to the system when a
// block there is freed, and a mapped block goes back at once; bringing the
// memory in again costs a page fault per 4 KiB (per 2 MiB in huge pages),
// far more than reusing it. At most kHeapBlocks heap blocks (each below
// kMappedBytes) and kMappedBlocks mapped ones; TWTDoubleArr2D::ReleaseKept
// frees them. The keeper itself is never destroyed, so matrices that live
// to the end of the program can still give their blocks back.
class TKeptBlocks {
public:
    static constexpr size_t kHeapBlocks = 4;
    static constexpr size_t kMappedBlocks = 2;

    struct TBlock {
        double* Data = nullptr;
        size_t Capacity = 0;  // values
        size_t Mapped = 0;    // bytes mapped; 0: from the heap
    };

    static TKeptBlocks& Instance()
    {
        static TKeptBlocks* kept = new TKeptBlocks;
        return *kept;
    }
    // A kept block of Count to 2 x Count values, mapped or from the heap as
    // asked; Data is null when there is none.
    TBlock Take(size_t Count, bool Mapped)
    {
        std::lock_guard<std::mutex> g(FLock);
        TBlock* best = nullptr;
        for (TBlock& b : FBlocks)
            if (b.Data && (b.Mapped != 0) == Mapped && b.Capacity >= Count && b.Capacity / 2 <= Count &&
                (!best || b.Capacity < best->Capacity))
                best = &b;
        if (!best)
            return {};
        const TBlock taken = *best;
        *best = TBlock();
        return taken;
    }
    // Keeps the block in a free place of its kind, else in place of the
    // kept block of its kind given longest ago (the sizes freed last are the
    // likeliest next), which is freed.
    void Give(const TBlock& Block)
    {
        TBlock freed = Block;
        {
            std::lock_guard<std::mutex> g(FLock);
            const size_t first = Block.Mapped ? kHeapBlocks : 0;
            const size_t last = Block.Mapped ? kHeapBlocks + kMappedBlocks : kHeapBlocks;
            size_t place = first;
            for (size_t k = first; k < last; ++k)
                if (!FBlocks[k].Data || (FBlocks[place].Data && FGiven[k] < FGiven[place]))
                    place = k;
            std::swap(FBlocks[place], freed);
            FGiven[place] = ++FClock;
        }
        Free(freed);
    }
    void ReleaseAll()
    {
        std::array<TBlock, kHeapBlocks + kMappedBlocks> all;
        {
            std::lock_guard<std::mutex> g(FLock);
            std::swap(all, FBlocks);
        }
        for (const TBlock& b : all)
            Free(b);
    }
    static void Free(const TBlock& b)
    {
        if (!b.Data)
            return;
        if (b.Mapped)
            munmap(b.Data, b.Mapped);
        else
            std::free(b.Data);
    }

private:
    std::mutex FLock;
    std::array<TBlock, kHeapBlocks + kMappedBlocks> FBlocks;  // heap ones first
    std::array<uint64_t, kHeapBlocks + kMappedBlocks> FGiven{};  // when each was kept
    uint64_t FClock = 0;
};

}  // namespace

TWTDoubleArr2D::TWTDoubleArr2D(size_t Rows, const std::vector<double>& Row)
{
    SetSizeForWrite(Rows, Row.size());
    for (size_t j = 0; j < Rows; ++j)
        std::copy(Row.begin(), Row.end(), (*this)[j].begin());
}

TWTDoubleArr2D::TWTDoubleArr2D(std::initializer_list<std::initializer_list<double>> Rows)
{
    const size_t cols = Rows.size() ? Rows.begin()->size() : 0;
    for (const auto& r : Rows)
        if (r.size() != cols)
            throw std::invalid_argument("rows of different lengths");
    SetSizeForWrite(Rows.size(), cols);
    size_t j = 0;
    for (const auto& r : Rows)
        std::copy(r.begin(), r.end(), (*this)[j++].begin());
}

TWTDoubleArr2D::TWTDoubleArr2D(const TWTDoubleArr2D& Other)
{
    SetSizeForWrite(Other.FRows, Other.FCols);
    if (FRows && FCols)
        std::memcpy(FData, Other.FData, FRows * FCols * sizeof(double));
}

TWTDoubleArr2D& TWTDoubleArr2D::operator=(const TWTDoubleArr2D& Other)
{
    if (this != &Other) {
        TWTDoubleArr2D copy(Other);
        Swap(copy);
    }
    return *this;
}

TWTDoubleArr2D& TWTDoubleArr2D::operator=(TWTDoubleArr2D&& Other) noexcept
{
    if (this != &Other) {
        clear();
        Swap(Other);
    }
    return *this;
}

void TWTDoubleArr2D::Swap(TWTDoubleArr2D& Other) noexcept
{
    std::swap(FData, Other.FData);
    std::swap(FRows, Other.FRows);
    std::swap(FCols, Other.FCols);
    std::swap(FCapacity, Other.FCapacity);
    std::swap(FMapped, Other.FMapped);
}

void TWTDoubleArr2D::clear() noexcept
{
    if (FData)
        TKeptBlocks::Instance().Give({FData, FCapacity, FMapped});
    FData = nullptr;
    FRows = FCols = FCapacity = FMapped = 0;
}

void TWTDoubleArr2D::ReleaseKept() { TKeptBlocks::Instance().ReleaseAll(); }

// Memory for Rows x Cols values: a kept block of the size, zeroed when
// Zero asks for it, except that a large zeroed matrix is always new mapped
// memory, whose pages the system zeroes as they are first written, on the
// threads that write them; else new memory, mapped in whole huge pages from
// an address at a huge-page boundary (the system backs only aligned 2 MiB
// extents with huge pages), or from the heap when small.
void TWTDoubleArr2D::Allocate(size_t Rows, size_t Cols, bool Zero)
{
    size_t count = 0, bytes = 0;
    if (__builtin_mul_overflow(Rows, Cols, &count) || __builtin_mul_overflow(count, sizeof(double), &bytes) ||
        bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    clear();
    if (count == 0) {
        FRows = Rows;
        FCols = Cols;
        return;
    }
    const bool mapped = bytes >= kMappedBytes;
    TKeptBlocks::TBlock block;
    if (!mapped || !Zero)
        block = TKeptBlocks::Instance().Take(count, mapped);
    if (block.Data) {
        if (Zero)
            std::fill(block.Data, block.Data + count, 0.0);
    } else if (!mapped) {
        block = {static_cast<double*>(std::calloc(count, sizeof(double))), count, 0};
        if (!block.Data)
            throw std::bad_alloc();
    } else {
        const size_t len = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void* raw = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start)
            munmap(raw, aligned - start);
        if (const size_t tail = start + len + kHugePage - (aligned + len))
            munmap(reinterpret_cast<void*>(aligned + len), tail);
        block = {reinterpret_cast<double*>(aligned), len / sizeof(double), len};
        // only advice: without huge pages the memory works the same
        madvise(block.Data, len, MADV_HUGEPAGE);
    }
    FData = block.Data;
    FCapacity = block.Capacity;
    FMapped = block.Mapped;
    FRows = Rows;
    FCols = Cols;
}

void TWTDoubleArr2D::SetSize(size_t Rows, size_t Cols) { Allocate(Rows, Cols, true); }

void TWTDoubleArr2D::SetSizeForWrite(size_t Rows, size_t Cols)
{
    size_t count = 0;
    if (!__builtin_mul_overflow(Rows, Cols, &count) && FData && count <= FCapacity) {
        FRows = Rows;
        FCols = Cols;
        return;
    }
    Allocate(Rows, Cols, false);
}

bool TWTDoubleArr2D::operator==(const TWTDoubleArr2D& Other) const
{
    if (FRows != Other.FRows || FCols != Other.FCols)
        return false;
    return FRows == 0 || FCols == 0 || std::equal(FData, FData + FRows * FCols, Other.FData);
}

namespace {
std::atomic<int64_t> gTransformWork{0};
}

int64_t TransformWorkDone() { return gTransformWork.load(std::memory_order_relaxed); }

void CountTransformWork(int64_t Pieces) { gTransformWork.fetch_add(Pieces, std::memory_order_relaxed); }

TMorletCostEstimate MorletCostEstimate(int32_t N, int32_t M)
{
    TMorletCostEstimate e;
    e.DirectNs = DirectNsPerFreq(N, M);
    const TFFTPlan plan = ChoosePlan(N, M, TMorletMethod::mmFFT);
    e.FFTNs = plan.NsPerFreq;
    e.FFTLength = plan.L;
    e.FFTBlocks = plan.Blocks;
    return e;
}

void MorletTransform(std::span<const double> Data, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im,
                     const TProgressProc& Progress, uint32_t WaveletSize, int32_t FreqCount, int32_t FreqStepHz,
                     double dt, TThreadPool* Pool, TMorletMethod Method)
{
    if (!(dt > 0.0) || !std::isfinite(dt))
        throw ETransformError(QStringLiteral("The sample rate of the waveform is invalid."));
    if (FreqStepHz < 1 && FreqCount >= 0)
        throw ETransformError(QStringLiteral("The frequency step must be at least 1 Hz."));
    if (Data.size() > static_cast<size_t>(INT32_MAX))
        throw ETransformError(QStringLiteral("The waveform window is too long."));
    const int32_t N = static_cast<int32_t>(Data.size());
    // empty matrices: sized below, on the pool
    const bool sizeHere = Re.empty() && Im.empty();
    if (FreqCount >= 0 && N > 0 && !sizeHere) {
        const bool ok = Re.size() >= static_cast<size_t>(N) && Im.size() >= static_cast<size_t>(N) &&
                        Re.ColCount() > static_cast<size_t>(FreqCount) &&
                        Im.ColCount() > static_cast<size_t>(FreqCount);
        if (!ok)
            throw ETransformError(QStringLiteral("The coefficient matrices are smaller than the transform."));
    }
    const int32_t M = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(N), WaveletSize));
    const int32_t H = M / 2;

    TThreadPool& pool = Pool ? *Pool : GlobalThreadPool();
    const int32_t P = pool.ProcessorCount();
    if (sizeHere && FreqCount >= 0 && N > 0) {
        // Every value is written below (a cancel zeroes the columns it
        // leaves), so the memory of freed matrices serves as it is; new
        // memory is brought in by the workers as they write.
        Re.SetSizeForWrite(static_cast<size_t>(N), static_cast<size_t>(FreqCount) + 1);
        Im.SetSizeForWrite(static_cast<size_t>(N), static_cast<size_t>(FreqCount) + 1);
    }
    // the work arrays, kept by the pool for the next call
    TScratch scratch(pool);
    double* padded = nullptr;
    if (N > 0) {
        const size_t len = static_cast<size_t>(N) + M + kRowUnit + 8;
        padded = scratch.Doubles(kPaddedBuffer, len);
        std::fill(padded, padded + H, 0.0);
        std::copy(Data.begin(), Data.end(), padded + H);
        std::fill(padded + H + N, padded + len, 0.0);
    }

    TFFTWork fw;
    fw.Plan = ChoosePlan(N, M, Method);
    const bool useFFT = fw.Plan.L > 0;
    const double nsPerFreq =
        M * kWaveletNsPerSample + (useFFT ? fw.Plan.NsPerFreq : DirectNsPerFreq(N, M));
    if (useFFT) {
        fw.Padded = padded;
        fw.PaddedLen = static_cast<size_t>(N) + M - 1;  // beyond: zeros
        fw.N = N;
        fw.M = M;
        fw.H = H;
        fw.Dt = dt;
    }

    // Blocks of four frequencies below the last one; the last one alone, so
    // that its report (100 %) comes right before it. Consecutive blocks are
    // computed in one pass when a block alone is cheap, so that the workers
    // are not woken for tiny pieces of work.
    struct TFreqBlock {
        int32_t I0, Cols;
    };
    // The FFT path writes the columns of a pass row by row, so it takes at
    // least kFFTPassCols of them at once. Without a callback nothing needs
    // short passes: one pass takes up to 256 frequencies (every pass ends
    // with the workers meeting).
    const double minBlocks = useFFT ? double(kFFTPassCols / kFreqBlock) : 1.0;
    constexpr double maxBlocks = 64.0;
    const double wanted = Progress ? std::ceil(kPassNs / (kFreqBlock * nsPerFreq)) : maxBlocks;
    const int32_t perPass = static_cast<int32_t>(std::clamp(std::max(minBlocks, wanted), 1.0, maxBlocks));

    std::vector<TFreqBlock> blocks;
    using Clock = std::chrono::steady_clock;
    auto timerStart = Clock::now();
    auto timeout = std::chrono::milliseconds(0);
    bool dataDone = false;  // spectra of the data blocks (FFT path)
    bool cancelAsked = false;  // answered while a pass ran

    int64_t next = 0;  // first frequency of the next pass
    while (next <= FreqCount) {
        const int32_t i = static_cast<int32_t>(next);
        blocks.clear();
        // Without a callback nothing is reported, and the last frequency
        // needs no pass of its own.
        const int64_t end = Progress ? int64_t(FreqCount) : int64_t(FreqCount) + 1;
        if (i == end) {
            blocks.push_back({i, 1});
        } else {
            for (int64_t k = i; k < end && static_cast<int32_t>(blocks.size()) < perPass;) {
                const int32_t cols = static_cast<int32_t>(std::min<int64_t>(kFreqBlock, end - k));
                blocks.push_back({static_cast<int32_t>(k), cols});
                k += cols;
            }
        }
        next = int64_t(blocks.back().I0) + blocks.back().Cols;
        const int32_t percent = FreqCount == 0 ? 100 : RoundEven32(static_cast<double>(i) * 100.0 / FreqCount);
        // the columns from the pass's first on: zero after a cancel when
        // the call sized the matrices
        const auto leaveRest = [&] {
            if (sizeHere)
                for (int32_t j = 0; j < N; ++j) {
                    std::fill(Re[j].begin() + i, Re[j].end(), 0.0);
                    std::fill(Im[j].begin() + i, Im[j].end(), 0.0);
                }
        };
        if (Progress) {
            if (cancelAsked || i == 0 || i == FreqCount || Clock::now() - timerStart >= timeout) {
                bool cancel = cancelAsked;
                if (!cancel)
                    Progress(percent, cancel);
                if (cancel) {
                    leaveRest();
                    break;
                }
                timerStart = Clock::now();
                timeout = kProgressInterval;
            }
        }
        if (N == 0)
            continue;
        // While the workers compute a pass the caller reports again (the
        // same percentage), so its event loop is served. A cancel then
        // stops the pass where the call sized the matrices (its columns
        // are zeroed); matrices of the caller get the whole pass, so that
        // every column is computed or left as it was, and the run ends
        // before the next one.
        std::function<bool()> serve;
        if (Progress)
            serve = [&] {
                bool cancel = false;
                Progress(percent, cancel);
                timerStart = Clock::now();
                cancelAsked = cancelAsked || cancel;
                return cancel && sizeHere;
            };
        const int32_t nb = static_cast<int32_t>(blocks.size());
        // frequencies of the pass, one per preparatory piece: (block, column)
        std::vector<std::pair<int32_t, int32_t>> freqs;
        for (int32_t g = 0; g < nb; ++g)
            for (int32_t c = 0; c < blocks[g].Cols; ++c)
                freqs.emplace_back(g, c);
        const int32_t nf = static_cast<int32_t>(freqs.size());
        auto freqHz = [&](int32_t q) {
            const auto [g, c] = freqs[q];
            return static_cast<double>(blocks[g].I0 + c + 1) * FreqStepHz;
        };
        const double passNs = nf * nsPerFreq;

        if (useFFT) {
            const int32_t L = fw.Plan.L, db = fw.Plan.Blocks;
            if (!dataDone) {
                fw.DataRe = scratch.Doubles(kDataReBuffer, size_t(db) * L);
                fw.DataIm = scratch.Doubles(kDataImBuffer, size_t(db) * L);
                const double dataNs = db * (FFTNs(L, fw.Plan.Log2L) + kBlockNsPerPoint * L);
                if (RunPass(pool, WorkersFor(dataNs, db, P), db, 0, [&](int32_t b) { DataSpectrum(fw, b); },
                            [](int32_t) {}, serve)) {
                    leaveRest();
                    break;
                }
            }
            // Pieces: a chunk of kFFTCols columns over all data blocks, or
            // over a range of at least kRangeBlocks of them when there are
            // too few chunks to keep the workers busy (each range builds
            // the chunk's wavelet spectra again). Which worker computes a
            // column changes no bit of it.
            const int32_t chunks = (nf + kFFTCols - 1) / kFFTCols;
            const int32_t workers = WorkersFor(passNs, chunks * db, P);
            const int32_t ranges =
                std::clamp((4 * workers + chunks - 1) / chunks, 1, std::max(1, db / kRangeBlocks));
            const int32_t items = chunks * ranges;
            dataDone = true;
            if (RunPass(pool, std::min(workers, items), 0, items, [](int32_t) {},
                        [&](int32_t u) {
                            const int32_t k = u / ranges, r = u % ranges;
                            const int32_t b0 = r * db / ranges, b1 = (r + 1) * db / ranges;
                            const int32_t s0 = k * kFFTCols;
                            FFTPiece(fw, pool, i + s0, std::min(kFFTCols, nf - s0),
                                     [&](int32_t c) { return freqHz(s0 + c); }, b0, b1, b0 + k % (b1 - b0), Re, Im);
                        },
                        serve)) {
                leaveRest();
                break;
            }
            CountTransformWork(1);
        } else {
            // a block of fewer than kFreqBlock columns sums zeros in its
            // other lanes
            const size_t table = static_cast<size_t>(M) * kFreqBlock;
            double* wre = scratch.Doubles(kTableReBuffer, table * nb);
            double* wim = scratch.Doubles(kTableImBuffer, table * nb);
            std::fill(wre, wre + table * nb, 0.0);
            std::fill(wim, wim + table * nb, 0.0);
            std::vector<TBlock> pass;
            for (int32_t g = 0; g < nb; ++g)
                pass.push_back({padded, N, M, dt, blocks[g].I0, blocks[g].Cols, wre + g * table, wim + g * table,
                                &Re, &Im});
            const int32_t units = (N + kRowUnit - 1) / kRowUnit;
            if (RunPass(pool, WorkersFor(passNs, units, P), nf, units,
                        [&](int32_t q) {
                            const auto [g, c] = freqs[q];
                            BuildWavelet(freqHz(q), M, H, dt, wre + g * table + c, wim + g * table + c, kFreqBlock);
                        },
                        [&](int32_t u) {
                            for (const TBlock& blk : pass)
                                Rows(blk, u * kRowUnit, std::min(N, (u + 1) * kRowUnit));
                        },
                        serve)) {
                leaveRest();
                break;
            }
            CountTransformWork(1);
        }
    }
}
