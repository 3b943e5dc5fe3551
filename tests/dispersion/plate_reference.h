#pragma once
// An independent check of the plate-wave solver: the Rayleigh-Lamb
// relations of a free plate in their pole-free form, written apart from the
// solver with complex arithmetic, and plain sampling and bisection on them.
// Shared by the solver's tests and the plate sweep of bench/.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/platewave.h"

namespace platecheck {

constexpr double Pi = 3.14159265358979323846;

struct TPlate {
    const char* name;
    double cl, ct, d;  // m/s, m/s, m
};

// The relation at frequency f and phase velocity cp: real for real or
// imaginary p and q, zero on the modes of the family (mode -1 A, 1 S).
// Each term holds one sine or cosine of ph and one of qh; for an imaginary
// argument they grow as e^|Im|, so both are taken scaled by that (the sign
// of the relation stays, and no product overflows).
inline double PoleFree(double cl, double ct, double d, int mode, double f, double cp)
{
    using C = std::complex<double>;
    const double w = 2 * Pi * f, k = w / cp, h = d / 2;
    const C p = std::sqrt(C(w * w / (cl * cl) - k * k)), q = std::sqrt(C(w * w / (ct * ct) - k * k));
    // cos(z) e^-|Im z| and sin(z) e^-|Im z|
    auto cosS = [](C z) {
        const double y = std::fabs(z.imag()), e = std::exp(-2 * y);
        return C(std::cos(z.real()) * (1 + e) / 2, -std::sin(z.real()) * std::copysign((1 - e) / 2, z.imag()));
    };
    auto sinS = [](C z) {
        const double y = std::fabs(z.imag()), e = std::exp(-2 * y);
        return C(std::sin(z.real()) * (1 + e) / 2, std::cos(z.real()) * std::copysign((1 - e) / 2, z.imag()));
    };
    auto sinOver = [h, &sinS](C a) { return std::abs(a) < 1e-300 ? C(h) : sinS(a * h) / a; };
    const C kq = k * k - q * q;
    const C v = mode == 1 ? kq * kq * cosS(p * h) * sinOver(q) + 4 * k * k * p * sinS(p * h) * cosS(q * h)
                          : kq * kq * sinOver(p) * cosS(q * h) + 4 * k * k * q * sinS(q * h) * cosS(p * h);
    return v.real();
}

// The relation of a plate along the frequency at wavenumber k.
inline double RelationAt(const TPlate& p, int mode, double k, double f)
{
    return PoleFree(p.cl, p.ct, p.d, mode, f, 2 * Pi * f / k);
}

// The root in frequency at wavenumber k nearest to fGuess within +-window
// (sampled in 64 steps, then bisected), or NaN.
inline double RootInFrequency(const TPlate& p, int mode, double k, double fGuess, double window)
{
    double best = NAN;
    const int n = 64;
    double a = fGuess - window, ea = RelationAt(p, mode, k, a);
    for (int i = 1; i <= n; ++i) {
        const double b = fGuess - window + 2 * window * i / n, eb = RelationAt(p, mode, k, b);
        if (ea * eb <= 0) {
            double lo = a, hi = b, elo = ea;
            for (int j = 0; j < 100 && hi - lo > 1e-15 * hi; ++j) {
                const double mid = (lo + hi) / 2, em = RelationAt(p, mode, k, mid);
                if (em * elo > 0)
                    lo = mid, elo = em;
                else
                    hi = mid;
            }
            const double r = (lo + hi) / 2;
            if (std::isnan(best) || std::fabs(r - fGuess) < std::fabs(best - fGuess))
                best = r;
        }
        a = b, ea = eb;
    }
    return best;
}

// Which mode of the family the root (k, f) belongs to: the number of roots
// below it along the frequency at that wavenumber (the modes of one family
// never cross there), counted from 1e-4 f, or from a fifth of the flexural
// wave's frequency where that is lower (the fundamental mode of a soft plate
// near a cut-off lies at a few hertz; far below it the relation is lost in
// rounding, with a trivial root at 0): sampled geometrically up to 1e-2 f,
// then evenly in at least n samples and at least 64 per expected gap
// between cut-offs (the shear velocity over twice the thickness). The
// count runs up to the root nearest to f (within 1e-5 f): a point refined
// to 1e-5 m/s in phase velocity lies up to 6e-7 of its frequency beside
// its root at 30 m/s, where counting up to f itself would count its own
// root.
inline int ModeIndexAt(const TPlate& p, int mode, double k, double f, int n = 6000)
{
    if (const double own = RootInFrequency(p, mode, k, f, 1e-5 * f); !std::isnan(own))
        f = own;
    n = int(std::max<double>(n, std::min(4e6, 64 * f / (p.ct / (2 * p.d)))));
    const double plate = 2 * p.ct * std::sqrt(1 - p.ct * p.ct / (p.cl * p.cl));
    const double flexural = k * k * plate * p.d / std::sqrt(12.0) / (2 * Pi);
    double from = std::min(1e-4 * f, 0.2 * flexural), lo = 1e-2 * f;
    const double hi = f * (1 - 1e-7);
    const int geometric = 200;
    int count = 0;
    // Where the fundamental mode lies far below the first cut-off (it is
    // slower than cT, S0 than the plate velocity), it is counted as such,
    // and the roots from half the first cut-off up: near k = 0 the
    // relation at its few hertz is lost in rounding.
    const double first = mode == 1 ? std::min(p.ct / p.d, p.cl / (2 * p.d)) : p.ct / (2 * p.d);
    if ((mode == 1 ? plate : p.ct) * k / (2 * Pi) < 0.25 * first && f > first / 2) {
        count = 1;
        from = lo = first / 2;
    }
    double prev = RelationAt(p, mode, k, from);
    for (int i = 1; i <= geometric + n; ++i) {
        const double x = i <= geometric ? from * std::pow(lo / from, double(i) / geometric)
                                        : lo + (hi - lo) * (i - geometric) / n;
        const double e = RelationAt(p, mode, k, x);
        if (e * prev < 0)
            ++count;
        prev = e;
    }
    return count;
}

// The extremum of the frequency along a branch between the wavenumbers lo
// and hi, by a golden-section search; at each wavenumber the branch's root
// nearest to fNear.
inline double BranchExtremum(const TPlate& p, int mode, double lo, double hi, double fNear, bool minimum)
{
    const double window = 0.02 * fNear;
    auto f = [&](double k) { return RootInFrequency(p, mode, k, fNear, window); };
    const double g = (std::sqrt(5.0) - 1) / 2;
    double k1 = hi - g * (hi - lo), k2 = lo + g * (hi - lo), f1 = f(k1), f2 = f(k2);
    for (int i = 0; i < 80 && hi - lo > 1e-13 * hi; ++i) {
        if ((f1 < f2) == minimum)
            hi = k2, k2 = k1, f2 = f1, k1 = hi - g * (hi - lo), f1 = f(k1);
        else
            lo = k1, k1 = k2, f1 = f2, k2 = lo + g * (hi - lo), f2 = f(k2);
    }
    return minimum ? std::min(f1, f2) : std::max(f1, f2);
}

// Where a curve (the points of one mode in the order drawn) changes the
// direction of its frequency at point i, a turn of zero group velocity: the
// extremum of its branch between the points three before and after, found
// by BranchExtremum. NaN where the curve does not turn at i.
inline double BranchTurnAt(const TPlate& p, int mode, const std::vector<TPointXY>& pts, size_t i, bool& minimum)
{
    if (i < 1 || i + 1 >= pts.size())
        return NAN;
    const double a = pts[i].X - pts[i - 1].X, b = pts[i + 1].X - pts[i].X;
    if (!(a * b < 0))
        return NAN;
    minimum = a < 0;
    const size_t i0 = i >= 3 ? i - 3 : 0, i1 = std::min(i + 3, pts.size() - 1);
    const double k0 = 2 * Pi * pts[i0].X / pts[i0].Y, k1 = 2 * Pi * pts[i1].X / pts[i1].Y;
    return BranchExtremum(p, mode, std::min(k0, k1), std::max(k0, k1), pts[i].X, minimum);
}

// The number of modes of a family in the drawn window (frequencies up to
// fTop, phase velocities up to cap): counted at wavenumbers from the
// window's corner (fTop at cap) upward as the roots along the frequency up
// to fTop; the most seen at any wavenumber.
inline int ModeCount(const TPlate& p, int mode, double fTop, double cap)
{
    const double kCorner = 2 * Pi * fTop / cap, kEnd = 2 * Pi * fTop / (0.9 * p.ct);
    // at least 16 samples per gap between cut-offs
    const int even = std::max(6000, int(std::min(4e6, 16 * fTop / (p.ct / (2 * p.d)))));
    int count = 0;
    for (int i = 0; i <= 120; ++i) {
        const double k = kCorner * std::pow(kEnd / kCorner, i / 120.0);
        // the fundamental modes alone below a hundredth of the top (sampled
        // geometrically), then evenly up to the top
        int roots = 0;
        double prev = RelationAt(p, mode, k, 1e-6 * fTop);
        for (int j = 1; j <= 200 + even; ++j) {
            const double f =
                j <= 200 ? 1e-6 * fTop * std::pow(1e4, j / 200.0) : 0.01 * fTop + 0.99 * fTop * (j - 200) / even;
            const double e = RelationAt(p, mode, k, f);
            roots += e * prev < 0;
            prev = e;
        }
        count = std::max(count, roots);
    }
    return count;
}

}  // namespace platecheck
