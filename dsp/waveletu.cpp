#include "dsp/waveletu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/mathutil.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "dsp/simdvec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFreqBlock = 4;  // frequencies per pass over the rows
constexpr int32_t kRowUnit = 16;   // rows handed out per atomic step
constexpr auto kProgressInterval = std::chrono::milliseconds(250);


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
// Rough single-thread times in nanoseconds on a current x86 core. They only
// choose between the two ways of computing the same sums and size the passes
// and the number of workers; they never depend on the pool or the vector
// instructions, so the choice (and with it every bit of the result) is the
// same for any worker count.
constexpr double kDirectNsPerTerm = 0.1;   // one complex term (two multiply-adds)
constexpr double kFFTNsPerPoint = 0.3;     // one point of one radix-2 stage
constexpr double kBlockNsPerPoint = 1.5;   // product and copy-out per point
constexpr double kWaveletNsPerSample = 25;  // exp, cos, sin
constexpr double kPassNs = 3e6;            // least work of one pass
constexpr double kWorkerNs = 60e3;         // least work that pays for one more worker
constexpr int32_t kMinFFTWavelet = 16;     // shorter wavelets always sum directly
constexpr int32_t kMaxFFTLog2 = 12;        // kFFTCols transforms stay in the core's cache
constexpr int32_t kLongestFFTLog2 = 20;    // longer wavelets always sum directly
constexpr int32_t kFFTCols = 8;            // columns of one piece of the FFT path
constexpr int32_t kFFTPassCols = 16;       // least columns of a pass of the FFT path
constexpr size_t kKeptScratch = size_t(1) << 16;  // doubles a worker keeps between pieces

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
    std::vector<double> DataRe, DataIm;  // [block * L + k]
    std::vector<double> WavRe, WavIm;    // [frequency in pass * L + k]: conj(Q) dt / L
};

void DataSpectrum(TFFTWork& w, int32_t b)
{
    const int32_t L = w.Plan.L;
    double* re = w.DataRe.data() + size_t(b) * L;
    double* im = w.DataIm.data() + size_t(b) * L;
    const size_t j0 = size_t(b) * w.Plan.U;
    const size_t avail = j0 < w.PaddedLen ? std::min<size_t>(L, w.PaddedLen - j0) : 0;
    std::copy(w.Padded + j0, w.Padded + j0 + avail, re);
    std::fill(re + avail, re + L, 0.0);
    std::fill(im, im + L, 0.0);
    ComplexFFT(re, im, 1, L);
}

void WaveletSpectrum(TFFTWork& w, double f, int32_t slot)
{
    const int32_t L = w.Plan.L, M = w.M;
    double* re = w.WavRe.data() + size_t(slot) * L;
    double* im = w.WavIm.data() + size_t(slot) * L;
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

// Rows of data block b for the columns col0 .. col0 + cols - 1 (cols at
// most kFFTCols), whose wavelet spectra lie in the slots slot0 ..
// slot0 + cols - 1. The rows are written after all columns are transformed,
// so each row is visited once; the next rows are fetched ahead, as they lie
// in separate allocations no prefetcher can guess.
void FFTBlockRows(const TFFTWork& w, int32_t b, int32_t slot0, int32_t col0, int32_t cols, TWTDoubleArr2D& Re,
                  TWTDoubleArr2D& Im)
{
    const int32_t L = w.Plan.L;
    const int32_t j0 = b * w.Plan.U;
    const int32_t rows = std::min(w.Plan.U, w.N - j0);
    // kept by the worker between pieces while small
    thread_local std::vector<double> kept;
    std::vector<double> local;
    const size_t need = 2 * size_t(kFFTCols) * L;
    std::vector<double>& buf = need <= kKeptScratch ? kept : local;
    if (buf.size() < need)
        buf.resize(need);
    double* zr = buf.data();
    double* zi = zr + size_t(kFFTCols) * L;
    const double* xr = w.DataRe.data() + size_t(b) * L;
    const double* xi = w.DataIm.data() + size_t(b) * L;
    for (int32_t c = 0; c < cols; ++c) {
        const double* qr = w.WavRe.data() + size_t(slot0 + c) * L;
        const double* qi = w.WavIm.data() + size_t(slot0 + c) * L;
        double* r = zr + size_t(c) * L;
        double* i = zi + size_t(c) * L;
        // conj(X) x conj(Q) dt / L
        for (int32_t k = 0; k < L; ++k) {
            r[k] = xr[k] * qr[k] + xi[k] * qi[k];
            i[k] = xr[k] * qi[k] - xi[k] * qr[k];
        }
        ComplexFFT(r, i, 1, L);
    }
    constexpr int32_t ahead = 8;
    for (int32_t t = 0; t < rows; ++t) {
        if (t + ahead < rows) {
            __builtin_prefetch(Re[j0 + t + ahead].data() + col0, 1);
            __builtin_prefetch(Im[j0 + t + ahead].data() + col0, 1);
            __builtin_prefetch(Re[j0 + t + ahead].data() + col0 + cols - 1, 1);
            __builtin_prefetch(Im[j0 + t + ahead].data() + col0 + cols - 1, 1);
        }
        double* re = Re[j0 + t].data() + col0;
        double* im = Im[j0 + t].data() + col0;
        for (int32_t c = 0; c < cols; ++c) {
            re[c] = zr[size_t(c) * L + t];
            im[c] = -zi[size_t(c) * L + t];
        }
    }
}

// One pass: Prep preparatory pieces (wavelets, spectra), then Items pieces
// that read what the preparatory ones wrote, each spread over at most
// Workers bodies. Each body takes the next index from a shared counter. The
// end of the first loop is the barrier between the two: no body waits for
// another (a waiting body would take processor time from the others when
// the machine is busy).
template <class TPrep, class TItem>
void RunPass(TThreadPool& pool, int32_t workers, int32_t prep, int32_t items, const TPrep& doPrep,
             const TItem& doItem)
{
    auto spread = [&](int32_t count, const auto& piece) {
        if (workers < 2 || count < 2) {
            for (int32_t q = 0; q < count; ++q)
                piece(q);
            return;
        }
        std::atomic<int32_t> taken{0};
        pool.NestedFor(0, std::min(workers, count) - 1, [&](int32_t) {
            for (int32_t q; (q = taken.fetch_add(1, std::memory_order_relaxed)) < count;)
                piece(q);
        }, 0);
    };
    spread(prep, doPrep);
    spread(items, doItem);
}

// Bodies for a pass of the given estimated single-thread time and number of
// pieces: one per kWorkerNs of work, at most P and at most the pieces.
int32_t WorkersFor(double passNs, int32_t pieces, int32_t P)
{
    const double byWork = std::floor(passNs / kWorkerNs);
    return static_cast<int32_t>(std::clamp<double>(std::min<double>(byWork, pieces), 1.0, std::max(P, 1)));
}

}  // namespace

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
    if (FreqCount >= 0 && N > 0) {
        bool ok = Re.size() >= static_cast<size_t>(N) && Im.size() >= static_cast<size_t>(N);
        for (int32_t j = 0; ok && j < N; ++j)
            ok = Re[j].size() > static_cast<size_t>(FreqCount) && Im[j].size() > static_cast<size_t>(FreqCount);
        if (!ok)
            throw ETransformError(QStringLiteral("The coefficient matrices are smaller than the transform."));
    }
    const int32_t M = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(N), WaveletSize));
    const int32_t H = M / 2;

    TThreadPool& pool = Pool ? *Pool : GlobalThreadPool();
    const int32_t P = pool.ProcessorCount();
    std::vector<double> padded;
    if (N > 0) {
        padded.assign(static_cast<size_t>(N) + M + kRowUnit + 8, 0.0);
        std::copy(Data.begin(), Data.end(), padded.begin() + H);
    }

    TFFTWork fw;
    fw.Plan = ChoosePlan(N, M, Method);
    const bool useFFT = fw.Plan.L > 0;
    const double nsPerFreq =
        M * kWaveletNsPerSample + (useFFT ? fw.Plan.NsPerFreq : DirectNsPerFreq(N, M));
    if (useFFT) {
        fw.Padded = padded.data();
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
    // least kFFTPassCols of them at once.
    const double minBlocks = useFFT ? double(kFFTPassCols / kFreqBlock) : 1.0;
    const int32_t perPass = static_cast<int32_t>(
        std::clamp(std::max(minBlocks, std::ceil(kPassNs / (kFreqBlock * nsPerFreq))), 1.0, 64.0));

    std::vector<double> wre, wim;
    std::vector<TFreqBlock> blocks;
    using Clock = std::chrono::steady_clock;
    auto timerStart = Clock::now();
    auto timeout = std::chrono::milliseconds(0);
    bool dataDone = false;  // spectra of the data blocks (FFT path)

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
        if (Progress) {
            if (i == 0 || i == FreqCount || Clock::now() - timerStart >= timeout) {
                bool cancel = false;
                const int32_t percent =
                    FreqCount == 0 ? 100 : RoundEven32(static_cast<double>(i) * 100.0 / FreqCount);
                Progress(percent, cancel);
                if (cancel)
                    break;
                timerStart = Clock::now();
                timeout = kProgressInterval;
            }
        }
        if (N == 0)
            continue;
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
            const int32_t dataPieces = dataDone ? 0 : db;
            if (!dataDone) {
                fw.DataRe.resize(size_t(db) * L);
                fw.DataIm.resize(size_t(db) * L);
            }
            fw.WavRe.resize(size_t(nf) * L);
            fw.WavIm.resize(size_t(nf) * L);
            // the columns of the pass are contiguous: pieces of kFFTCols
            // columns by data block
            const int32_t chunks = (nf + kFFTCols - 1) / kFFTCols;
            const int32_t items = chunks * db;
            RunPass(pool, WorkersFor(passNs, items, P), dataPieces + nf, items,
                    [&](int32_t q) {
                        if (q < dataPieces)
                            DataSpectrum(fw, q);
                        else
                            WaveletSpectrum(fw, freqHz(q - dataPieces), q - dataPieces);
                    },
                    [&](int32_t u) {
                        // the column pieces of one data block one after the
                        // other: their rows are still in cache
                        const int32_t b = u / chunks, g = u % chunks;
                        const int32_t s0 = g * kFFTCols;
                        FFTBlockRows(fw, b, s0, i + s0, std::min(kFFTCols, nf - s0), Re, Im);
                    });
            dataDone = true;
        } else {
            const size_t table = static_cast<size_t>(M) * kFreqBlock;
            wre.assign(table * nb, 0.0);
            wim.assign(table * nb, 0.0);
            std::vector<TBlock> pass;
            for (int32_t g = 0; g < nb; ++g)
                pass.push_back({padded.data(), N, M, dt, blocks[g].I0, blocks[g].Cols, wre.data() + g * table,
                                wim.data() + g * table, &Re, &Im});
            const int32_t units = (N + kRowUnit - 1) / kRowUnit;
            RunPass(pool, WorkersFor(passNs, units, P), nf, units,
                    [&](int32_t q) {
                        const auto [g, c] = freqs[q];
                        BuildWavelet(freqHz(q), M, H, dt, wre.data() + g * table + c, wim.data() + g * table + c,
                                     kFreqBlock);
                    },
                    [&](int32_t u) {
                        for (const TBlock& blk : pass)
                            Rows(blk, u * kRowUnit, std::min(N, (u + 1) * kRowUnit));
                    });
        }
    }
}
