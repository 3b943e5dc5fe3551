#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <mutex>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "dsp/parallel.h"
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

// Objects built on first use and kept for the life of the process, one per
// slot; threads that ask at the same time get the same one.
template <class T, size_t N>
struct TBuiltOnce {
    template <class Make>
    const T* Get(size_t i, Make make)
    {
        const T* t = cells[i].load(std::memory_order_acquire);
        if (t)
            return t;
        std::lock_guard<std::mutex> g(lock);
        t = cells[i].load(std::memory_order_acquire);
        if (!t) {
            owned.push_back(make());
            t = owned.back().get();
            cells[i].store(t, std::memory_order_release);
        }
        return t;
    }
    std::array<std::atomic<const T*>, N> cells{};
    std::vector<std::unique_ptr<T>> owned;
    std::mutex lock;
};

const TTwiddleTable* CachedTable(int32_t log2n, bool forward)
{
    static TBuiltOnce<TTwiddleTable, 2 * (kMaxCachedLog2 + 1)> tables;
    return tables.Get(2 * log2n + (forward ? 1 : 0), [&] { return BuildTable(int32_t(1) << log2n, forward); });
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

// W x W vectors transposed in place: lane l of a[j] goes to lane j of a[l].
template <int W>
[[gnu::always_inline]] inline void Transpose(typename TVec<W>::T* a);

template <>
[[gnu::always_inline]] inline void Transpose<4>(TVec<4>::T* a)
{
    using I4 = TIdx<4>::T;
    const auto b0 = __builtin_shuffle(a[0], a[1], I4{0, 4, 2, 6});
    const auto b1 = __builtin_shuffle(a[0], a[1], I4{1, 5, 3, 7});
    const auto b2 = __builtin_shuffle(a[2], a[3], I4{0, 4, 2, 6});
    const auto b3 = __builtin_shuffle(a[2], a[3], I4{1, 5, 3, 7});
    a[0] = __builtin_shuffle(b0, b2, I4{0, 1, 4, 5});
    a[1] = __builtin_shuffle(b1, b3, I4{0, 1, 4, 5});
    a[2] = __builtin_shuffle(b0, b2, I4{2, 3, 6, 7});
    a[3] = __builtin_shuffle(b1, b3, I4{2, 3, 6, 7});
}

template <>
[[gnu::always_inline]] inline void Transpose<8>(TVec<8>::T* a)
{
    using V8 = TVec<8>::T;
    using I8 = TIdx<8>::T;
    V8 b[8], c[8];
    #pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2) {
        b[j] = __builtin_shuffle(a[j], a[j + 1], I8{0, 8, 2, 10, 4, 12, 6, 14});
        b[j + 1] = __builtin_shuffle(a[j], a[j + 1], I8{1, 9, 3, 11, 5, 13, 7, 15});
    }
    #pragma GCC unroll 4
    for (int j : {0, 1, 4, 5}) {
        c[j] = __builtin_shuffle(b[j], b[j + 2], I8{0, 1, 8, 9, 4, 5, 12, 13});
        c[j + 2] = __builtin_shuffle(b[j], b[j + 2], I8{2, 3, 10, 11, 6, 7, 14, 15});
    }
    #pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        a[j] = __builtin_shuffle(c[j], c[j + 4], I8{0, 1, 2, 3, 8, 9, 10, 11});
        a[j + 4] = __builtin_shuffle(c[j], c[j + 4], I8{4, 5, 6, 7, 12, 13, 14, 15});
    }
}

// Eight vectors of eight values written transposed: value k of a[j] goes
// to dst[k][j]. Only moves values.
[[gnu::always_inline]] inline void StoreTransposed(const TVec<8>::T* a, double* const* dst)
{
    TVec<8>::T t[8];
    for (int j = 0; j < 8; ++j)
        t[j] = a[j];
    Transpose<8>(t);
    for (int j = 0; j < 8; ++j)
        StoreVec(dst[j], t[j]);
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

// ---- Four-step transform (kMinFourStep <= n <= 2^kMaxFourStepLog2) ----
//
// n = n1 n2 points, x[j1 n2 + j2] read as the n1 x n2 matrix A[j1][j2]:
//  1. the n2 columns of A are transformed (length n1), W columns at a time,
//     each vector lane one column, so every butterfly is a plain vector
//     operation with a twiddle common to all lanes;
//  2. the result Y[k1][j2] is multiplied by w_n^(j2 k1) and stored
//     transposed into the scratch T[j2][k1];
//  3. the n1 columns of T are transformed (length n2) and stored row by row
//     into x, which is then X[k1 + n1 k2] in natural order.
// Each step reads and writes the data once; the column transforms run on a
// small buffer in the first-level cache. Nothing depends on W but the
// grouping of columns into lanes, so every instruction set gives the same
// bits.

constexpr int32_t kMinFourStep = 1024;
constexpr int32_t kMaxFourStepLog2 = 18;

// e^(-2 pi i m / N) with the angle reduced to the first octant, so that the
// root is as exact as one cosine and one sine of a small angle.
void Root(int64_t m, int64_t N, double& c, double& s)
{
    m %= N;
    if (m < 0)
        m += N;
    if (N % 4 != 0) {  // N = 1 or 2
        c = m == 0 ? 1.0 : -1.0;
        s = 0.0;
        return;
    }
    const int64_t quarter = N / 4;
    const int64_t q = m / quarter, r = m % quarter;
    double ca, sa;  // cos, sin of 2 pi r / N (positive angle), r < N/4
    if (2 * r <= quarter) {
        const double a = 2.0 * kPi * static_cast<double>(r) / static_cast<double>(N);
        ca = std::cos(a);
        sa = std::sin(a);
    } else {
        const double a = 2.0 * kPi * static_cast<double>(quarter - r) / static_cast<double>(N);
        ca = std::sin(a);
        sa = std::cos(a);
    }
    // times i^q
    double pc = ca, ps = sa;
    for (int64_t t = 0; t < q; ++t) {
        const double u = pc;
        pc = -ps;
        ps = u;
    }
    c = pc;
    s = -ps;  // the negative exponent
}

// The twiddles of a column transform of length L: for every radix-4 stage
// (after the first stage of radix 8 or 4, see ColumnFFT) that joins four
// transforms of length q into one of 4q, and every k < q, w^k, w^2k, w^3k
// (w = e^(-2 pi i / 4q)) as re, im pairs.
// The first stage of a column transform of length L: radix 8 when log2 L
// is odd, radix 4 when it is even; radix-4 stages follow.
constexpr int32_t FirstRadix(int32_t L) { return (L & 0x55555555) ? 4 : 8; }

std::vector<double> ColumnTwiddles(int32_t L)
{
    std::vector<double> t;
    for (int32_t q = FirstRadix(L); q < L; q *= 4) {
        for (int32_t k = 0; k < q; ++k)
            for (int r = 1; r <= 3; ++r) {
                double c, s;
                Root(int64_t(r) * k, 4 * int64_t(q), c, s);
                t.push_back(c);
                t.push_back(s);
            }
    }
    return t;
}

std::vector<uint32_t> BitReversal(int32_t L)
{
    std::vector<uint32_t> rev(L);
    int32_t lg = 0;
    while ((int32_t(1) << lg) < L)
        ++lg;
    for (int32_t i = 0; i < L; ++i) {
        uint32_t r = 0;
        for (int32_t b = 0; b < lg; ++b)
            r |= ((i >> b) & 1u) << (lg - 1 - b);
        rev[i] = r;
    }
    return rev;
}

struct TFourStepPlan {
    int32_t n1 = 0, n2 = 0;
    // the twist w_n^(j2 k1) = w_n^(8b k1) w_n^(l k1) for column j2 = 8b + l:
    // w_n^(l k1) at [k1][l] (8 n1 values), then w_n^(8b k1) at 8 n1 + [b][k1]
    std::vector<double> twr, twi;
    std::vector<double> col1, col2;  // ColumnTwiddles(n1), ColumnTwiddles(n2)
    std::vector<uint32_t> rev1, rev2;
};

std::unique_ptr<TFourStepPlan> BuildFourStep(int32_t log2n)
{
    auto p = std::make_unique<TFourStepPlan>();
    const int32_t n = int32_t(1) << log2n;
    p->n1 = int32_t(1) << (log2n / 2);
    p->n2 = n / p->n1;
    p->twr.resize(8 * p->n1 + n / 8);
    p->twi.resize(8 * p->n1 + n / 8);
    for (int32_t k1 = 0; k1 < p->n1; ++k1)
        for (int32_t l = 0; l < 8; ++l)
            Root(int64_t(l) * k1, n, p->twr[8 * k1 + l], p->twi[8 * k1 + l]);
    for (int32_t b = 0; b < p->n2 / 8; ++b)
        for (int32_t k1 = 0; k1 < p->n1; ++k1) {
            const size_t at = 8 * size_t(p->n1) + size_t(b) * p->n1 + k1;
            Root(int64_t(8 * b) * k1, n, p->twr[at], p->twi[at]);
        }
    p->col1 = ColumnTwiddles(p->n1);
    p->col2 = ColumnTwiddles(p->n2);
    p->rev1 = BitReversal(p->n1);
    p->rev2 = BitReversal(p->n2);
    return p;
}

const TFourStepPlan* CachedFourStep(int32_t log2n)
{
    static TBuiltOnce<TFourStepPlan, kMaxFourStepLog2 + 1> plans;
    return plans.Get(log2n, [&] { return BuildFourStep(log2n); });
}

template <class V>
[[gnu::always_inline]] inline void Twiddle(V& r, V& i, double wr, double wi)
{
    const V cr = V{} + wr, ci = V{} + wi;
    const V t = cr * r - ci * i;
    i = cr * i + ci * r;
    r = t;
}

// The 4-point transform of (a0, a1, a2, a3) in place.
template <class V>
[[gnu::always_inline]] inline void Dft4(V& a0r, V& a0i, V& a1r, V& a1i, V& a2r, V& a2i, V& a3r, V& a3i)
{
    const V t0r = a0r + a2r, t0i = a0i + a2i;
    const V t1r = a0r - a2r, t1i = a0i - a2i;
    const V t2r = a1r + a3r, t2i = a1i + a3i;
    const V t3r = a1r - a3r, t3i = a1i - a3i;
    a0r = t0r + t2r;
    a0i = t0i + t2i;
    a2r = t0r - t2r;
    a2i = t0i - t2i;
    a1r = t1r + t3i;  // t1 - i t3
    a1i = t1i - t3r;
    a3r = t1r - t3i;  // t1 + i t3
    a3i = t1i + t3r;
}

// The first stage of W column transforms of length L, lane by lane: the
// R-point transforms (R = FirstRadix(L)) of the L/R interleaved
// subsequences of the columns, gathered from rows rev[..] of x (stride C)
// and stored in natural order into groups of R rows of br, bi.
template <int W, int L>
[[gnu::always_inline]] inline void FirstStage(const double* xr, const double* xi, int32_t C, int32_t c0,
                                              const uint32_t* rev, typename TVec<W>::T* __restrict br,
                                              typename TVec<W>::T* __restrict bi)
{
    using V = typename TVec<W>::T;
    constexpr int R = FirstRadix(L);
    // element s of the group at g (a multiple of R) sits at row
    // rev[g + rev_R(s)] = rev[g] + s L/R
    const size_t step = size_t(L / R) * C;
    for (int32_t g = 0; g < L; g += R) {
        V r[R], i[R];
        const size_t at = size_t(rev[g]) * C + c0;
        #pragma GCC unroll 8
        for (int s = 0; s < R; ++s) {
            r[s] = LoadVec<V>(xr + at + s * step);
            i[s] = LoadVec<V>(xi + at + s * step);
        }
        if constexpr (R == 4) {
            Dft4(r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
        } else {
            // even and odd halves, then X[k] = E[k] + w8^k O[k], X[k + 4] = E[k] - w8^k O[k]
            Dft4(r[0], i[0], r[2], i[2], r[4], i[4], r[6], i[6]);
            Dft4(r[1], i[1], r[3], i[3], r[5], i[5], r[7], i[7]);
            constexpr double h = 0.70710678118654752440;  // sqrt(1/2)
            V er[4], ei[4], orr[4], oi[4];  // E[k] and w8^k O[k]
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                er[k] = r[2 * k];
                ei[k] = i[2 * k];
            }
            orr[0] = r[1];
            oi[0] = i[1];
            orr[1] = (r[3] + i[3]) * h;  // e^(-i pi/4) O1
            oi[1] = (i[3] - r[3]) * h;
            orr[2] = i[5];  // -i O2
            oi[2] = -r[5];
            orr[3] = (i[7] - r[7]) * h;  // e^(-3i pi/4) O3
            oi[3] = -(r[7] + i[7]) * h;
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                r[k] = er[k] + orr[k];
                i[k] = ei[k] + oi[k];
                r[k + 4] = er[k] - orr[k];
                i[k + 4] = ei[k] - oi[k];
            }
        }
        #pragma GCC unroll 8
        for (int s = 0; s < R; ++s) {
            br[g + s] = r[s];
            bi[g + s] = i[s];
        }
    }
}

// The radix-4 stage that joins four transforms of length Q into one of 4Q,
// in every group of 4Q rows of br, bi. The group holds the transforms of
// its residues 0, 2, 1, 3 (mod 4) in its quarters, as bit reversal leaves
// them. Out(k, r, i) takes row k of the results when given (the last
// stage); otherwise they go back to br, bi.
template <int W, int L, int Q, class Out>
[[gnu::always_inline]] inline void Radix4Stage(typename TVec<W>::T* __restrict br, typename TVec<W>::T* __restrict bi,
                                               const double* __restrict tw, Out out)
{
    using V = typename TVec<W>::T;
    for (int32_t j0 = 0; j0 < L; j0 += 4 * Q) {
        V* r = br + j0;
        V* i = bi + j0;
        #pragma GCC unroll 4
        for (int32_t k = 0; k < Q; ++k) {
            V a0r = r[k], a0i = i[k];
            V a2r = r[k + Q], a2i = i[k + Q];
            V a1r = r[k + 2 * Q], a1i = i[k + 2 * Q];
            V a3r = r[k + 3 * Q], a3i = i[k + 3 * Q];
            if (k > 0) {
                const double* w = tw + 6 * k;
                Twiddle(a1r, a1i, w[0], w[1]);
                Twiddle(a2r, a2i, w[2], w[3]);
                Twiddle(a3r, a3i, w[4], w[5]);
            }
            Dft4(a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i);
            if constexpr (std::is_same_v<Out, std::nullptr_t>) {
                r[k] = a0r;
                i[k] = a0i;
                r[k + Q] = a1r;
                i[k + Q] = a1i;
                r[k + 2 * Q] = a2r;
                i[k + 2 * Q] = a2i;
                r[k + 3 * Q] = a3r;
                i[k + 3 * Q] = a3i;
            } else {
                out(k, a0r, a0i);
                out(k + Q, a1r, a1i);
                out(k + 2 * Q, a2r, a2i);
                out(k + 3 * Q, a3r, a3i);
            }
        }
    }
}

// The radix-4 stages from Q on; the last one hands its rows to out (or
// keeps them in br, bi when out is nullptr).
template <int W, int L, int Q, class Out>
[[gnu::always_inline]] inline void Radix4Stages(typename TVec<W>::T* br, typename TVec<W>::T* bi, const double* tw,
                                                Out out)
{
    if constexpr (Q < L) {
        if constexpr (4 * Q == L) {
            Radix4Stage<W, L, Q>(br, bi, tw, out);
        } else {
            Radix4Stage<W, L, Q>(br, bi, tw, nullptr);
            Radix4Stages<W, L, 4 * Q>(br, bi, tw + 6 * Q, out);
        }
    }
}

// Transforms the C columns (length L, row stride C) of xr, xi, W at a time.
// Twisted: each result is multiplied by w_n^(column row), from the plan's
// twr, twi (see TFourStepPlan), and the columns are stored as rows of the
// L-wide matrix yr, yi (step 2). Otherwise they are stored in place of the
// rows of yr, yi.
template <int W, int L, bool Twisted>
[[gnu::always_inline]] inline void ColumnPass(const double* xr, const double* xi, double* yr, double* yi, int32_t C,
                                              const uint32_t* rev, const double* tw, const double* twr,
                                              const double* twi, typename TVec<W>::T* br, typename TVec<W>::T* bi)
{
    using V = typename TVec<W>::T;
    for (int32_t c0 = 0; c0 < C; c0 += W) {
        FirstStage<W, L>(xr, xi, C, c0, rev, br, bi);
        if constexpr (!Twisted) {
            Radix4Stages<W, L, FirstRadix(L)>(br, bi, tw, [&](int32_t k, const V& r, const V& i) {
                StoreVec(yr + size_t(k) * C + c0, r);
                StoreVec(yi + size_t(k) * C + c0, i);
            });
        } else {
            Radix4Stages<W, L, FirstRadix(L)>(br, bi, tw, nullptr);
            const double* wr = twr + c0 % 8;
            const double* wi = twi + c0 % 8;
            const double* vr = twr + 8 * L + size_t(c0 / 8) * L;
            const double* vi = twi + 8 * L + size_t(c0 / 8) * L;
            for (int32_t k0 = 0; k0 < L; k0 += W) {
                V ar[W], ai[W];
                #pragma GCC unroll 8
                for (int l = 0; l < W; ++l) {
                    const int32_t k = k0 + l;
                    const V lr = LoadVec<V>(wr + size_t(k) * 8), li = LoadVec<V>(wi + size_t(k) * 8);
                    const V sr = V{} + vr[k], si = V{} + vi[k];
                    const V cr = lr * sr - li * si, ci = lr * si + li * sr;
                    ar[l] = cr * br[k] - ci * bi[k];
                    ai[l] = cr * bi[k] + ci * br[k];
                }
                Transpose<W>(ar);
                Transpose<W>(ai);
                #pragma GCC unroll 8
                for (int l = 0; l < W; ++l) {
                    StoreVec(yr + size_t(c0 + l) * L + k0, ar[l]);
                    StoreVec(yi + size_t(c0 + l) * L + k0, ai[l]);
                }
            }
        }
    }
}

template <int W, bool Twisted>
[[gnu::always_inline]] inline void ColumnPassOfLength(int32_t L, const double* xr, const double* xi, double* yr,
                                                      double* yi, int32_t C, const uint32_t* rev, const double* tw,
                                                      const double* twr, const double* twi, typename TVec<W>::T* br,
                                                      typename TVec<W>::T* bi)
{
    switch (L) {
    case 32: ColumnPass<W, 32, Twisted>(xr, xi, yr, yi, C, rev, tw, twr, twi, br, bi); break;
    case 64: ColumnPass<W, 64, Twisted>(xr, xi, yr, yi, C, rev, tw, twr, twi, br, bi); break;
    case 128: ColumnPass<W, 128, Twisted>(xr, xi, yr, yi, C, rev, tw, twr, twi, br, bi); break;
    case 256: ColumnPass<W, 256, Twisted>(xr, xi, yr, yi, C, rev, tw, twr, twi, br, bi); break;
    case 512: ColumnPass<W, 512, Twisted>(xr, xi, yr, yi, C, rev, tw, twr, twi, br, bi); break;
    default: break;
    }
}

struct TFree {
    void operator()(double* p) const { std::free(p); }
};
using TOwnScratch = std::unique_ptr<double, TFree>;

TOwnScratch AllocScratch(size_t count)
{
    TOwnScratch p(static_cast<double*>(std::aligned_alloc(64, (count * sizeof(double) + 63) / 64 * 64)));
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The scratch of one transform (2 n values for T, then the column buffer).
// Each thread keeps the one of up to 65536 points between calls, mapped
// from the system so that it never splits the heap; a larger one lives in
// own for the call.
constexpr size_t kKeptScratch = 2 * 65536 + 2 * 8 * 256;

double* Scratch(size_t count, TOwnScratch& own)
{
    if (count > kKeptScratch) {
        own = AllocScratch(count);
        return own.get();
    }
    thread_local TScratchMemory kept;
    if (kept.Bytes() < count * sizeof(double))
        kept.Allocate(count);
    return kept.Data();
}

template <int W>
[[gnu::always_inline]] inline void FourStepBody(double* xr, double* xi, const TFourStepPlan& p, double* scratch)
{
    using V = typename TVec<W>::T;
    const int32_t n = p.n1 * p.n2;
    double* tr = scratch;
    double* ti = scratch + n;
    V* br = reinterpret_cast<V*>(scratch + 2 * size_t(n));
    V* bi = br + std::max(p.n1, p.n2);
    ColumnPassOfLength<W, true>(p.n1, xr, xi, tr, ti, p.n2, p.rev1.data(), p.col1.data(), p.twr.data(), p.twi.data(),
                                br, bi);
    ColumnPassOfLength<W, false>(p.n2, tr, ti, xr, xi, p.n1, p.rev2.data(), p.col2.data(), nullptr, nullptr, br, bi);
}

__attribute__((target("avx512f"))) void FourStepAvx512(double* xr, double* xi, const TFourStepPlan& p, double* s)
{
    FourStepBody<8>(xr, xi, p, s);
}

__attribute__((target("avx2"))) void FourStepAvx2(double* xr, double* xi, const TFourStepPlan& p, double* s)
{
    FourStepBody<4>(xr, xi, p, s);
}

void FourStepGeneric(double* xr, double* xi, const TFourStepPlan& p, double* s) { FourStepBody<4>(xr, xi, p, s); }

void FourStep(double* xr, double* xi, int32_t log2n)
{
    const TFourStepPlan& p = *CachedFourStep(log2n);
    const size_t n = size_t(p.n1) * p.n2;
    TOwnScratch own;
    double* s = Scratch(2 * n + 2 * 8 * size_t(std::max(p.n1, p.n2)), own);
    const TSimdLevel level = SimdLevel();
    if (level == TSimdLevel::slAvx512)
        FourStepAvx512(xr, xi, p, s);
    else if (level == TSimdLevel::slAvx2)
        FourStepAvx2(xr, xi, p, s);
    else
        FourStepGeneric(xr, xi, p, s);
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

// Bit reversal, then radix-2 stages with one cosine and sine per twiddle.
void RadixTwo(double* re, double* im, int32_t log2n, bool forward)
{
    const int32_t n = int32_t(1) << log2n;
    std::unique_ptr<TTwiddleTable> large;  // too large to keep
    const TTwiddleTable* t =
        log2n <= kMaxCachedLog2 ? CachedTable(log2n, forward) : (large = BuildTable(n, forward)).get();
    if (n < kMinTiled) {
        const uint32_t* sa = t->SwapA.data();
        const uint32_t* sb = t->SwapB.data();
        for (size_t p = 0, count = t->SwapA.size(); p < count; ++p) {
            std::swap(re[sa[p]], re[sb[p]]);
            std::swap(im[sa[p]], im[sb[p]]);
        }
    }
    Stages(re, im, t->Re.data(), t->Im.data(), n);  // from kMinTiled on, permutes by tiles first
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
    if (n >= kMinFourStep && log2n <= kMaxFourStepLog2) {
        // the positive exponent by the negative one on swapped parts
        if (forward)
            FourStep(re, im, log2n);
        else
            FourStep(im, re, log2n);
    } else {
        RadixTwo(re, im, log2n, forward);
    }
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
