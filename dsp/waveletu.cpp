#include "dsp/waveletu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/mathutil.h"
#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "dsp/simdvec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFreqBlock = 4;  // frequencies per pass over the rows
constexpr int32_t kRowUnit = 16;   // rows handed out per atomic step
constexpr double kPassMacs = 16e6;  // least work of one pass over the rows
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

// Wavelet of frequency f into column c of the block tables. The samples
// left of the centre mirror those right of it (tau -> -tau: same envelope
// and cosine, sine negated).
void BuildWavelet(double f, int32_t M, int32_t H, double dt, double* wre, double* wim, int32_t c)
{
    const double amp = std::pow(kPi, -0.25) * std::sqrt(2.0 * kPi * f / MorletOmega0);
    const double omega = 2.0 * kPi * f;
    const double denom = 2.0 * MorletOmega0 * MorletOmega0;
    auto sample = [&](int32_t k) {
        const double tau = (k - H) * dt;
        const double x = omega * tau;
        const double ag = amp * std::exp(-(x * x) / denom);
        wre[k * kFreqBlock + c] = ag * std::cos(x);
        wim[k * kFreqBlock + c] = ag * std::sin(x);
    };
    for (int32_t k = H; k < M; ++k)
        sample(k);
    for (int32_t k = 0; k < H; ++k) {
        const int32_t m = 2 * H - k;
        if (m < M) {
            wre[k * kFreqBlock + c] = wre[m * kFreqBlock + c];
            wim[k * kFreqBlock + c] = -wim[m * kFreqBlock + c];
        } else {
            sample(k);
        }
    }
}

}  // namespace

void MorletTransform(std::span<const double> Data, TWTDoubleArr2D& Re, TWTDoubleArr2D& Im,
                     const TProgressProc& Progress, uint32_t WaveletSize, int32_t FreqCount, int32_t FreqStepHz,
                     double dt, TThreadPool* Pool)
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

    // Blocks of four frequencies below the last one; the last one alone, so
    // that its report (100 %) comes right before it. Consecutive blocks are
    // computed in one pass over the rows when a block alone is cheap, so
    // that the workers are not woken for tiny pieces of work.
    struct TFreqBlock {
        int32_t I0, Cols;
    };
    const double blockMacs = 2.0 * kFreqBlock * std::max(N, 1) * std::max(M, 1);
    const int32_t perPass = static_cast<int32_t>(std::clamp(std::ceil(kPassMacs / blockMacs), 1.0, 64.0));

    std::vector<double> wre, wim;
    std::vector<TFreqBlock> blocks;
    using Clock = std::chrono::steady_clock;
    auto timerStart = Clock::now();
    auto timeout = std::chrono::milliseconds(0);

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
                    FreqCount == 0 ? 100 : static_cast<int32_t>(RoundEven(static_cast<double>(i) * 100.0 / FreqCount));
                Progress(percent, cancel);
                if (cancel)
                    break;
                timerStart = Clock::now();
                timeout = kProgressInterval;
            }
        }
        if (N > 0) {
            const int32_t nb = static_cast<int32_t>(blocks.size());
            const size_t table = static_cast<size_t>(M) * kFreqBlock;
            wre.assign(table * nb, 0.0);
            wim.assign(table * nb, 0.0);
            // wavelets of the pass, one frequency per work index
            std::vector<std::pair<int32_t, int32_t>> freqs;  // (block in pass, column)
            for (int32_t g = 0; g < nb; ++g)
                for (int32_t c = 0; c < blocks[g].Cols; ++c)
                    freqs.emplace_back(g, c);
            auto build = [&](int32_t q) {
                const auto [g, c] = freqs[q];
                BuildWavelet(static_cast<double>(blocks[g].I0 + c + 1) * FreqStepHz, M, H, dt,
                             wre.data() + g * table, wim.data() + g * table, c);
            };
            std::vector<TBlock> pass;
            for (int32_t g = 0; g < nb; ++g)
                pass.push_back({padded.data(), N, M, dt, blocks[g].I0, blocks[g].Cols, wre.data() + g * table,
                                wim.data() + g * table, &Re, &Im});
            const int32_t units = (N + kRowUnit - 1) / kRowUnit;
            auto rowUnit = [&](int32_t u) {
                for (const TBlock& blk : pass)
                    Rows(blk, u * kRowUnit, std::min(N, (u + 1) * kRowUnit));
            };
            const int32_t nf = static_cast<int32_t>(freqs.size());
            if (P < 2) {
                for (int32_t q = 0; q < nf; ++q)
                    build(q);
                for (int32_t u = 0; u < units; ++u)
                    rowUnit(u);
            } else {
                // One loop per pass. Each body takes the next index from a
                // shared counter: first the wavelets, then the row units.
                // A body that gets a row unit waits until every wavelet is
                // built; those were all handed out before, to bodies that
                // are building them.
                const int32_t total = nf + units;
                std::atomic<int32_t> taken{0}, built{0};
                pool.NestedFor(0, std::min(P, total) - 1, [&](int32_t) {
                    for (;;) {
                        const int32_t q = taken.fetch_add(1, std::memory_order_relaxed);
                        if (q >= total)
                            break;
                        if (q < nf) {
                            try {
                                build(q);
                            } catch (...) {
                                built.fetch_add(1, std::memory_order_release);  // never leave the others waiting
                                throw;
                            }
                            built.fetch_add(1, std::memory_order_release);
                            continue;
                        }
                        while (built.load(std::memory_order_acquire) < nf)
                            std::this_thread::yield();
                        rowUnit(q - nf);
                    }
                }, 0);
            }
        }
    }
}
