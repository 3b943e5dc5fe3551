/*
 * Builds, multiplies and inverts the 4 x 4 matrices of the diagrams' views and maps points between
 * object and window coordinates. In a product the right-hand factor acts on a point first. Project
 * and UnProject take the combined view and projection matrix; UnProject runs the steps of Project
 * backwards through Inverted. Nothing is shared between calls.
 */
#include "diagram/gl3d/glmath.h"

#include <numbers>

TMat4 TMat4::operator*(const TMat4& o) const
{
    TMat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += (*this)(row, k) * o(k, c);
            r(row, c) = s;
        }
    return r;
}

TMat4 TMat4::Translation(const TVec3& t)
{
    TMat4 r;
    r(0, 3) = t.X;
    r(1, 3) = t.Y;
    r(2, 3) = t.Z;
    return r;
}

TMat4 TMat4::Scaling(const TVec3& s)
{
    TMat4 r;
    r(0, 0) = s.X;
    r(1, 1) = s.Y;
    r(2, 2) = s.Z;
    return r;
}

TMat4 TMat4::Rotation(const TVec3& Axis, double Degrees)
{
    // The axis may have any length except zero: a zero axis stays zero here and would leave a
    // matrix with only the cosine on its diagonal, which is no rotation.
    const TVec3 a = Normalized(Axis);
    const double rad = Degrees * std::numbers::pi / 180;
    const double c = std::cos(rad), s = std::sin(rad), t = 1 - c;
    TMat4 r;
    r(0, 0) = t * a.X * a.X + c;
    r(0, 1) = t * a.X * a.Y - s * a.Z;
    r(0, 2) = t * a.X * a.Z + s * a.Y;
    r(1, 0) = t * a.X * a.Y + s * a.Z;
    r(1, 1) = t * a.Y * a.Y + c;
    r(1, 2) = t * a.Y * a.Z - s * a.X;
    r(2, 0) = t * a.X * a.Z - s * a.Y;
    r(2, 1) = t * a.Y * a.Z + s * a.X;
    r(2, 2) = t * a.Z * a.Z + c;
    return r;
}

TMat4 TMat4::Frustum(double l, double r, double b, double t, double n, double f)
{
    TMat4 m;
    m(0, 0) = 2 * n / (r - l);
    m(1, 1) = 2 * n / (t - b);
    m(0, 2) = (r + l) / (r - l);
    m(1, 2) = (t + b) / (t - b);
    m(2, 2) = -(f + n) / (f - n);
    m(2, 3) = -2 * f * n / (f - n);
    // Makes the clip w equal to -z of the eye point, so that the later division by w shrinks what
    // is far away. With n = 1 and f = 3, a point at z = -1 gets the depth (2 - 3) / 1 = -1 and one
    // at z = -3 gets (6 - 3) / 3 = 1.
    m(3, 2) = -1;
    m(3, 3) = 0;
    return m;
}

TMat4 TMat4::Ortho(double l, double r, double b, double t, double n, double f)
{
    TMat4 m;
    m(0, 0) = 2 / (r - l);
    m(1, 1) = 2 / (t - b);
    m(2, 2) = -2 / (f - n);
    m(0, 3) = -(r + l) / (r - l);
    m(1, 3) = -(t + b) / (t - b);
    m(2, 3) = -(f + n) / (f - n);
    return m;
}

TVec3 TMat4::MapPoint(const TVec3& p) const
{
    // The bottom row is left out, so the result holds only for matrices without perspective;
    // Project is the one that divides by w.
    const TMat4& a = *this;
    return {a(0, 0) * p.X + a(0, 1) * p.Y + a(0, 2) * p.Z + a(0, 3),
            a(1, 0) * p.X + a(1, 1) * p.Y + a(1, 2) * p.Z + a(1, 3),
            a(2, 0) * p.X + a(2, 1) * p.Y + a(2, 2) * p.Z + a(2, 3)};
}

TVec3 TMat4::MapVector(const TVec3& v) const
{
    const TMat4& a = *this;
    return {a(0, 0) * v.X + a(0, 1) * v.Y + a(0, 2) * v.Z, a(1, 0) * v.X + a(1, 1) * v.Y + a(1, 2) * v.Z,
            a(2, 0) * v.X + a(2, 1) * v.Y + a(2, 2) * v.Z};
}

TMat4 TMat4::Inverted() const
{
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = (*this)(r, c);
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (std::fabs(a[p][c]) < 1e-300)
            return Identity();
        if (p != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[p][k], a[c][k]);
        // Copied first, because the loop turns a[c][c] itself into 1 on its way; f below is a copy
        // for the same reason.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                if (f != 0)
                    for (int k = 0; k < 8; ++k)
                        a[r][k] -= f * a[c][k];
            }
    }
    // The left half has become the identity by now, which makes the right half the inverse.
    TMat4 inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inv(r, c) = a[r][c + 4];
    return inv;
}

std::array<float, 16> TMat4::ToFloat() const
{
    std::array<float, 16> f{};
    for (size_t i = 0; i < 16; ++i)
        f[i] = float(m[i]);
    return f;
}

bool Project(const TMat4& VP, const TViewport& V, const TVec3& o, TVec3& w)
{
    const double x = VP(0, 0) * o.X + VP(0, 1) * o.Y + VP(0, 2) * o.Z + VP(0, 3);
    const double y = VP(1, 0) * o.X + VP(1, 1) * o.Y + VP(1, 2) * o.Z + VP(1, 3);
    const double z = VP(2, 0) * o.X + VP(2, 1) * o.Y + VP(2, 2) * o.Z + VP(2, 3);
    const double ww = VP(3, 0) * o.X + VP(3, 1) * o.Y + VP(3, 2) * o.Z + VP(3, 3);
    // At or behind the eye the division would fail or mirror the point; w is then left as the
    // caller had it.
    if (ww <= 0)
        return false;
    // Takes -1..1 to pixels: with V.X = 0 and V.W = 200, x / ww = 0.5 gives 150.
    w.X = V.X + (x / ww + 1) * 0.5 * V.W;
    w.Y = V.Y + (y / ww + 1) * 0.5 * V.H;
    w.Z = (z / ww + 1) * 0.5;
    return true;
}

bool UnProject(const TMat4& VP, const TViewport& V, const TVec3& w, TVec3& o)
{
    if (V.W <= 0 || V.H <= 0)
        return false;
    const TMat4 inv = VP.Inverted();
    // Back from pixels to -1..1: 150 in a viewport 200 wide gives 0.5 again.
    const double nx = (w.X - V.X) / V.W * 2 - 1, ny = (w.Y - V.Y) / V.H * 2 - 1, nz = w.Z * 2 - 1;
    const double x = inv(0, 0) * nx + inv(0, 1) * ny + inv(0, 2) * nz + inv(0, 3);
    const double y = inv(1, 0) * nx + inv(1, 1) * ny + inv(1, 2) * nz + inv(1, 3);
    const double z = inv(2, 0) * nx + inv(2, 1) * ny + inv(2, 2) * nz + inv(2, 3);
    const double ww = inv(3, 0) * nx + inv(3, 1) * ny + inv(3, 2) * nz + inv(3, 3);
    if (ww == 0)
        return false;
    o = {x / ww, y / ww, z / ww};
    return true;
}
