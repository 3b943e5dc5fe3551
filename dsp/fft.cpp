#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "dsp/simdvec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;


void CheckLength(int32_t n, const char* routine)
{
    if (!IsPowerOfTwo(n))
        throw EInvalidOperation(QString("%1: the length %2 is not a power of two").arg(routine).arg(n));
}

template <typename T>
void BitReverse(T* re, T* im, int32_t n)
{
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int32_t bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// Twiddles of the double FFT: stage m (1, 2, 4, ... n/2) holds m entries at
// offset m - 1, cos(theta) and sin(theta) with theta = -k pi / m (forward)
// or +k pi / m (inverse). One sine and one cosine per twiddle, as if they
// were computed in the transform itself; the cache only keeps them.
struct TTwiddleTable {
    std::vector<double> Re, Im;
    std::vector<uint32_t> SwapA, SwapB;  // the pairs of the bit-reversal permutation (below kMinTiled)
};

void FillStage(double* wr, double* wi, int32_t m, bool forward)
{
    for (int32_t k = 0; k < m; ++k) {
        const double theta = forward ? -static_cast<double>(k) * kPi / m : static_cast<double>(k) * kPi / m;
        wr[k] = std::cos(theta);
        wi[k] = std::sin(theta);
    }
}

constexpr int32_t kMaxCachedLog2 = 18;  // 2 x 4 MB for n = 2^18
// Stages of up to kBlock points run block by block (the block in cache).
constexpr int32_t kBlock = 2048;
constexpr int32_t kMinTiled = 64;  // from here on the permutation runs by tiles

std::unique_ptr<TTwiddleTable> BuildTable(int32_t n, bool forward)
{
    auto t = std::make_unique<TTwiddleTable>();
    t->Re.resize(n > 1 ? n - 1 : 0);
    t->Im.resize(t->Re.size());
    for (int32_t m = 1; m < n; m *= 2)
        FillStage(t->Re.data() + (m - 1), t->Im.data() + (m - 1), m, forward);
    int32_t j = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i < j && n < kMinTiled) {
            t->SwapA.push_back(static_cast<uint32_t>(i));
            t->SwapB.push_back(static_cast<uint32_t>(j));
        }
        if (i == n - 1)
            break;
        int32_t bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    return t;
}

const TTwiddleTable* CachedTable(int32_t log2n, bool forward)
{
    static std::array<std::atomic<const TTwiddleTable*>, 2 * (kMaxCachedLog2 + 1)> tableSlots{};
    static std::vector<std::unique_ptr<TTwiddleTable>> owned;
    static std::mutex lock;
    auto& slot = tableSlots[2 * log2n + (forward ? 1 : 0)];
    const TTwiddleTable* t = slot.load(std::memory_order_acquire);
    if (t)
        return t;
    std::lock_guard<std::mutex> g(lock);
    t = slot.load(std::memory_order_acquire);
    if (!t) {
        owned.push_back(BuildTable(int32_t(1) << log2n, forward));
        t = owned.back().get();
        slot.store(t, std::memory_order_release);
    }
    return t;
}

using simd::LoadVec;
using simd::StoreVec;
using simd::TVec;

// The butterfly of every stage, on one value (V = double) or on W lanes:
// t = w x[b]; x[b] = x[a] - t; x[a] = x[a] + t.
template <class V>
[[gnu::always_inline]] inline void Butterfly(V& ar, V& ai, V& br, V& bi, const V& wr, const V& wi)
{
    const V tr = wr * br - wi * bi;
    const V ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

template <int W>
struct TIdx;
template <>
struct TIdx<4> {
    typedef long long T __attribute__((vector_size(32)));
};
template <>
struct TIdx<8> {
    typedef long long T __attribute__((vector_size(64)));
};

// Lane l of a stage m < W within a chunk of 2W values: its butterfly is
// (a, a + m) with a = (l div m) 2m + l mod m and twiddle w[l mod m].
template <int W, int M>
struct TSmallStage {
    using VI = typename TIdx<W>::T;
    static constexpr long long A(int l) { return (l / M) * 2 * M + l % M; }
    // position p of the chunk: which lane of the a (0..W-1) or b (W..2W-1)
    // vector holds it
    static constexpr long long Back(int p)
    {
        const int q = p / (2 * M), r = p % (2 * M);
        return r < M ? q * M + r : W + q * M + (r - M);
    }
    template <size_t... I>
    static consteval VI Make(long long (*f)(int), int add, std::index_sequence<I...>)
    {
        return VI{(f(static_cast<int>(I + add)))...};
    }
};

// Stage m < W on one chunk of 2W values held in two vectors, W butterflies
// at a time: the pairs are gathered by shuffles and put back the same way.
template <int W, int M>
[[gnu::always_inline]] inline void SmallStageReg(typename TVec<W>::T& r0, typename TVec<W>::T& r1,
                                                 typename TVec<W>::T& i0, typename TVec<W>::T& i1,
                                                 const typename TVec<W>::T& twr, const typename TVec<W>::T& twi)
{
    using V = typename TVec<W>::T;
    using S = TSmallStage<W, M>;
    using VI = typename S::VI;
    constexpr auto seq = std::make_index_sequence<W>();
    constexpr VI maskA = S::Make([](int l) { return S::A(l); }, 0, seq);
    constexpr VI maskB = S::Make([](int l) { return S::A(l) + M; }, 0, seq);
    constexpr VI backLo = S::Make([](int p) { return S::Back(p); }, 0, seq);
    constexpr VI backHi = S::Make([](int p) { return S::Back(p); }, W, seq);
    const V ar = __builtin_shuffle(r0, r1, maskA), br = __builtin_shuffle(r0, r1, maskB);
    const V ai = __builtin_shuffle(i0, i1, maskA), bi = __builtin_shuffle(i0, i1, maskB);
    const V tr = twr * br - twi * bi;
    const V ti = twr * bi + twi * br;
    const V nbr = ar - tr, nbi = ai - ti, nar = ar + tr, nai = ai + ti;
    r0 = __builtin_shuffle(nar, nbr, backLo);
    r1 = __builtin_shuffle(nar, nbr, backHi);
    i0 = __builtin_shuffle(nai, nbi, backLo);
    i1 = __builtin_shuffle(nai, nbi, backHi);
}

template <int W>
[[gnu::always_inline]] inline void LaneTwiddles(const double* wr, const double* wi, int m, typename TVec<W>::T& twr,
                                                typename TVec<W>::T& twi)
{
    for (int l = 0; l < W; ++l) {
        twr[l] = wr[l % m];
        twi[l] = wi[l % m];
    }
}

// All stages m < W (m = 1, 2 and, for W = 8, 4) in one pass over the data:
// each chunk of 2W values is loaded once, run through those stages in
// registers and stored.
template <int W>
[[gnu::always_inline]] inline void SmallStages(double* __restrict xr, double* __restrict xi,
                                               const double* __restrict twr, const double* __restrict twi, int32_t n)
{
    using V = typename TVec<W>::T;
    V w1r = {}, w1i = {}, w2r = {}, w2i = {}, w4r = {}, w4i = {};
    LaneTwiddles<W>(twr + 0, twi + 0, 1, w1r, w1i);
    LaneTwiddles<W>(twr + 1, twi + 1, 2, w2r, w2i);
    if constexpr (W == 8)
        LaneTwiddles<W>(twr + 3, twi + 3, 4, w4r, w4i);
    for (int32_t j = 0; j < n; j += 2 * W) {
        V r0, r1, i0, i1;
        std::memcpy(&r0, xr + j, sizeof r0);
        std::memcpy(&r1, xr + j + W, sizeof r1);
        std::memcpy(&i0, xi + j, sizeof i0);
        std::memcpy(&i1, xi + j + W, sizeof i1);
        SmallStageReg<W, 1>(r0, r1, i0, i1, w1r, w1i);
        SmallStageReg<W, 2>(r0, r1, i0, i1, w2r, w2i);
        if constexpr (W == 8)
            SmallStageReg<W, 4>(r0, r1, i0, i1, w4r, w4i);
        std::memcpy(xr + j, &r0, sizeof r0);
        std::memcpy(xr + j + W, &r1, sizeof r1);
        std::memcpy(xi + j, &i0, sizeof i0);
        std::memcpy(xi + j + W, &i1, sizeof i1);
    }
}

// Stages m, 2m, .. 2^(S-1) m (m >= W) in one sweep over each group of
// 2^S m values, W butterflies at a time: the 2^S vectors a + c m of the
// group are loaded once; stage 2^s m pairs c with c + 2^s (bit s of c
// clear) with the twiddle of index k + (c mod 2^s) m. The same operations
// as S sweeps.
template <int W, int S>
[[gnu::always_inline]] inline void VectorStages(double* __restrict xr, double* __restrict xi,
                                                const double* __restrict twr, const double* __restrict twi,
                                                int32_t n, int32_t m)
{
    using V = typename TVec<W>::T;
    constexpr int C = 1 << S;
    for (int32_t j0 = 0; j0 < n; j0 += C * m) {
        for (int32_t k = 0; k < m; k += W) {
            const int32_t a = j0 + k;
            V r[C], i[C];
            #pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                r[c] = LoadVec<V>(xr + a + c * m);
                i[c] = LoadVec<V>(xi + a + c * m);
            }
            #pragma GCC unroll 3
            for (int st = 0; st < S; ++st) {
                const int h = 1 << st;
                const double* wr = twr + (int64_t(m) * h - 1) + k;  // stage h m
                const double* wi = twi + (int64_t(m) * h - 1) + k;
                #pragma GCC unroll 4
                for (int d = 0; d < h; ++d) {
                    const V tr = LoadVec<V>(wr + d * m), ti = LoadVec<V>(wi + d * m);
                    #pragma GCC unroll 4
                    for (int c = d; c < C; c += 2 * h)
                        Butterfly(r[c], i[c], r[c + h], i[c + h], tr, ti);
                }
            }
            #pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                StoreVec(xr + a + c * m, r[c]);
                StoreVec(xi + a + c * m, i[c]);
            }
        }
    }
}

[[gnu::always_inline]] inline void ScalarStage(double* xr, double* xi, const double* wr, const double* wi, int32_t n,
                                               int32_t m)
{
    for (int32_t j0 = 0; j0 < n; j0 += 2 * m)
        for (int32_t k = 0; k < m; ++k)
            Butterfly(xr[j0 + k], xi[j0 + k], xr[j0 + k + m], xi[j0 + k + m], wr[k], wi[k]);
}

// All stages m = 1 .. n/2 with the twiddle table of stage m at offset m - 1
// (or a stage filler when the table is not cached). Butterflies within a
// stage are independent, so the order in which they run changes no bit:
// the stages below kBlock run block by block while the block is in cache.

template <int W>
[[gnu::always_inline]] inline void StagesBody(double* xr, double* xi, const double* twr, const double* twi,
                                              int32_t n, int32_t mFrom, int32_t mTo)
{
    int32_t m = mFrom;
    if (m == 1 && n >= 2 * W && mTo >= W) {
        SmallStages<W>(xr, xi, twr, twi, n);
        m = W;
    }
    for (; m < mTo; m *= 2) {
        if (m >= W && 4 * m < mTo) {
            VectorStages<W, 3>(xr, xi, twr, twi, n, m);
            m *= 4;
        } else if (m >= W && 2 * m < mTo) {
            VectorStages<W, 2>(xr, xi, twr, twi, n, m);
            m *= 2;
        } else if (m >= W) {
            VectorStages<W, 1>(xr, xi, twr, twi, n, m);
        } else {
            ScalarStage(xr, xi, twr + (m - 1), twi + (m - 1), n, m);
        }
    }
}

// Eight vectors of eight values written transposed: value k of a[j] goes
// to dst[k][j]. Only moves values.
[[gnu::always_inline]] inline void StoreTransposed(const TVec<8>::T* a, double* const* dst)
{
    using V8 = TVec<8>::T;
    using I8 = TIdx<8>::T;
    V8 b[8], c[8];
    for (int j = 0; j < 8; j += 2) {
        b[j] = __builtin_shuffle(a[j], a[j + 1], I8{0, 8, 2, 10, 4, 12, 6, 14});
        b[j + 1] = __builtin_shuffle(a[j], a[j + 1], I8{1, 9, 3, 11, 5, 13, 7, 15});
    }
    for (int j : {0, 1, 4, 5}) {
        c[j] = __builtin_shuffle(b[j], b[j + 2], I8{0, 1, 8, 9, 4, 5, 12, 13});
        c[j + 2] = __builtin_shuffle(b[j], b[j + 2], I8{2, 3, 10, 11, 6, 7, 14, 15});
    }
    for (int j = 0; j < 4; ++j) {
        StoreVec(dst[j], V8(__builtin_shuffle(c[j], c[j + 4], I8{0, 1, 2, 3, 8, 9, 10, 11})));
        StoreVec(dst[j + 4], V8(__builtin_shuffle(c[j], c[j + 4], I8{4, 5, 6, 7, 12, 13, 14, 15})));
    }
}

// The bit-reversal permutation of n = 2^p values (64 <= n), in place, by
// tiles of 8 x 8: index x n/8 + 8y + z (x, z of three bits) goes to
// rev(z) n/8 + 8 rev(y) + rev(x), so the tile of y, read row by row in the
// order rev(x), lands transposed on the tile of rev(y). Tiles y and rev(y)
// trade places; every line is read and written whole.
[[gnu::always_inline]] inline void TileReverse(double* x, int32_t n)
{
    static constexpr uint32_t rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int32_t rowStep = n / 8;
    int32_t q = 0;  // bits of y
    while ((int32_t(64) << q) < n)
        ++q;
    uint32_t rows[8];
    double* dst[8];
    for (int j = 0; j < 8; ++j)
        rows[j] = rev3[j] * rowStep;
    for (int32_t y = 0; y < (int32_t(1) << q); ++y) {
        int32_t ry = 0;
        for (int32_t b = 0; b < q; ++b)
            ry |= ((y >> b) & 1) << (q - 1 - b);
        if (ry < y)
            continue;
        using V8 = TVec<8>::T;
        V8 a[8], c[8];
        for (int j = 0; j < 8; ++j)
            a[j] = LoadVec<V8>(x + rows[j] + 8 * y);
        if (ry != y)
            for (int j = 0; j < 8; ++j)
                c[j] = LoadVec<V8>(x + rows[j] + 8 * ry);
        for (int z = 0; z < 8; ++z)
            dst[z] = x + rows[z] + 8 * ry;
        StoreTransposed(a, dst);
        if (ry != y) {
            for (int z = 0; z < 8; ++z)
                dst[z] = x + rows[z] + 8 * y;
            StoreTransposed(c, dst);
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void AllStages(double* xr, double* xi, const double* twr, const double* twi, int32_t n)
{
    if (n >= kMinTiled) {
        TileReverse(xr, n);
        TileReverse(xi, n);
    }
    if (n <= kBlock) {
        StagesBody<W>(xr, xi, twr, twi, n, 1, n);
        return;
    }
    for (int32_t b = 0; b < n; b += kBlock)
        StagesBody<W>(xr + b, xi + b, twr, twi, kBlock, 1, kBlock);
    StagesBody<W>(xr, xi, twr, twi, n, kBlock, n);
}

__attribute__((target("avx512f"))) void StagesAvx512(double* xr, double* xi, const double* twr, const double* twi,
                                                     int32_t n)
{
    AllStages<8>(xr, xi, twr, twi, n);
}

__attribute__((target("avx2"))) void StagesAvx2(double* xr, double* xi, const double* twr, const double* twi,
                                                int32_t n)
{
    AllStages<4>(xr, xi, twr, twi, n);
}

void StagesGeneric(double* xr, double* xi, const double* twr, const double* twi, int32_t n)
{
    AllStages<4>(xr, xi, twr, twi, n);
}

// The same butterflies compiled for three instruction sets, picked once per
// process; element-wise IEEE arithmetic without contraction gives the same
// bits on each.
void Stages(double* xr, double* xi, const double* twr, const double* twi, int32_t n)
{
    const TSimdLevel level = SimdLevel();
    if (level == TSimdLevel::slAvx512)
        StagesAvx512(xr, xi, twr, twi, n);
    else if (level == TSimdLevel::slAvx2)
        StagesAvx2(xr, xi, twr, twi, n);
    else
        StagesGeneric(xr, xi, twr, twi, n);
}

}  // namespace

namespace {
std::atomic<int> gSimdLevel{-1};
}

TSimdLevel MaxSimdLevel() noexcept
{
    static const TSimdLevel max = __builtin_cpu_supports("avx512f") ? TSimdLevel::slAvx512
                                  : __builtin_cpu_supports("avx2")  ? TSimdLevel::slAvx2
                                                                    : TSimdLevel::slGeneric;
    return max;
}

TSimdLevel SimdLevel() noexcept
{
    const int l = gSimdLevel.load(std::memory_order_relaxed);
    return l < 0 ? MaxSimdLevel() : static_cast<TSimdLevel>(l);
}

void SetSimdLevel(TSimdLevel ALevel) noexcept
{
    gSimdLevel.store(static_cast<int>(std::min(ALevel, MaxSimdLevel())), std::memory_order_relaxed);
}

bool IsPowerOfTwo(int64_t n) noexcept { return n >= 1 && n <= (int64_t(1) << 30) && (n & (n - 1)) == 0; }

void ComplexFFT(double* re, double* im, int32_t dir, int32_t n)
{
    CheckLength(n, "ComplexFFT");
    const bool forward = dir >= 1;
    int32_t log2n = 0;
    while ((int32_t(1) << log2n) < n)
        ++log2n;
    std::unique_ptr<TTwiddleTable> large;  // too large to keep
    const TTwiddleTable* t = log2n <= kMaxCachedLog2 ? CachedTable(log2n, forward) : (large = BuildTable(n, forward)).get();
    if (n < kMinTiled) {
        const uint32_t* sa = t->SwapA.data();
        const uint32_t* sb = t->SwapB.data();
        for (size_t p = 0, count = t->SwapA.size(); p < count; ++p) {
            std::swap(re[sa[p]], re[sb[p]]);
            std::swap(im[sa[p]], im[sb[p]]);
        }
    }
    Stages(re, im, t->Re.data(), t->Im.data(), n);  // from kMinTiled on, permutes by tiles first
    if (dir != 1) {
        const double dn = n;
        for (int32_t i = 0; i < n; ++i) {
            re[i] = re[i] / dn;
            im[i] = im[i] / dn;
        }
    }
}

void ComplexFFTSingle(float* re, float* im, int32_t dir, int32_t n)
{
    CheckLength(n, "ComplexFFTSingle");
    if (dir == 0)
        dir = -1;
    BitReverse(re, im, n);
    // The stage rotation by the half-angle recurrence, and the running
    // twiddle, in double; the twiddles of one stage are laid out first so
    // that the butterflies can run in memory order.
    std::vector<double> wr(n > 1 ? n / 2 : 1), wi(wr.size());
    double c = -1.0, s = 0.0;
    for (int32_t m = 1; m < n; m *= 2) {
        double tr = 1.0, ti = 0.0;
        for (int32_t k = 0; k < m; ++k) {
            wr[k] = tr;
            wi[k] = ti;
            const double t = tr * c - ti * s;
            ti = tr * s + ti * c;
            tr = t;
        }
        for (int32_t j0 = 0; j0 < n; j0 += 2 * m) {
            for (int32_t k = 0; k < m; ++k) {
                const int32_t a = j0 + k, b = a + m;
                const double br = re[b], bi = im[b];
                const double xr = wr[k] * br - wi[k] * bi;
                const double xi = wr[k] * bi + wi[k] * br;
                const double ar = re[a], ai = im[a];
                re[b] = static_cast<float>(ar - xr);
                im[b] = static_cast<float>(ai - xi);
                re[a] = static_cast<float>(ar + xr);
                im[a] = static_cast<float>(ai + xi);
            }
        }
        s = dir * std::sqrt((1.0 - c) / 2.0);
        c = std::sqrt((1.0 + c) / 2.0);
    }
    if (dir <= 0) {
        const float fn = static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] = re[i] / fn;
            im[i] = im[i] / fn;
        }
    }
}

void SpectrumFFT(float* re, float* im, int32_t n)
{
    ComplexFFTSingle(re, im, 1, n);
    const float edge = 1.0f / static_cast<float>(n);
    const float inner = 2.0f / static_cast<float>(n);
    re[0] *= edge;
    im[0] *= edge;
    if (n >= 2) {
        re[n / 2] *= edge;
        im[n / 2] *= edge;
    }
    for (int32_t b = 1; b < n / 2; ++b) {
        re[b] *= inner;
        im[b] *= inner;
    }
}

void SincKernel(float* table, int32_t length, int32_t factor)
{
    if (factor < 1)
        throw EInvalidOperation(QString("SincKernel: invalid factor %1").arg(factor));
    if (length < 1)
        return;
    table[0] = 1.0f;
    const double step = kPi / factor;
    for (int32_t b = 1; b < length; ++b) {
        if (b % factor == 0) {
            table[b] = 0.0f;
        } else {
            const double x = step * b;
            table[b] = static_cast<float>(std::sin(x) / x);
        }
    }
}

void SincInterpolate(const float* input, float* output, int32_t count, int32_t halfWidth, int32_t factor)
{
    if (factor < 1 || count < 0)
        throw EInvalidOperation(QString("SincInterpolate: invalid count %1 or factor %2").arg(count).arg(factor));
    const int64_t outCount = int64_t(count) * factor;
    const int64_t k64 = int64_t(std::max(0, std::min(halfWidth, count))) * factor;
    if (outCount > INT32_MAX || k64 > INT32_MAX)
        throw EInvalidOperation(QString("SincInterpolate: %1 x %2 samples exceed the limit").arg(count).arg(factor));
    const int32_t K = static_cast<int32_t>(k64);
    const int32_t total = static_cast<int32_t>(outCount);
    std::vector<float> kernel(K > 0 ? K : 1);
    SincKernel(kernel.data(), K, factor);
    // Gathered per output sample, adding the inputs in rising i: the same
    // sums in the same order as spreading each input over its neighbours.
    for (int32_t o = 0; o < total; ++o) {
        float acc = 0.0f;
        if (K > 0) {
            // inputs i with |o - i factor| <= K - 1
            const int64_t x = int64_t(o) - (K - 1);
            const int64_t iLo = x <= 0 ? 0 : (x + factor - 1) / factor;
            int64_t iHi = (int64_t(o) + (K - 1)) / factor;
            if (iHi > count - 1)
                iHi = count - 1;
            for (int64_t i = iLo; i <= iHi; ++i) {
                const int64_t d = o - i * factor;
                acc += kernel[d < 0 ? -d : d] * input[i];
            }
        }
        output[o] = acc;
    }
}
