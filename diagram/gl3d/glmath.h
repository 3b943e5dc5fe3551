#pragma once
// Small vector and matrix arithmetic for the OpenGL diagrams: 3- and
// 4-component vectors and 4 x 4 matrices stored column by column as OpenGL
// takes them (element (row r, column c) at m[c * 4 + r]), column vectors
// (a point p is transformed as M p). Rotations are in degrees, positive
// counter-clockwise looking down the axis toward the origin. The 3-D layout
// (axis cube, refit, queries) is computed with this code, without GL.
#include <array>
#include <cmath>

struct TVec3 {
    double X = 0, Y = 0, Z = 0;

    TVec3 operator+(const TVec3& o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
    TVec3 operator-(const TVec3& o) const { return {X - o.X, Y - o.Y, Z - o.Z}; }
    TVec3 operator*(double f) const { return {X * f, Y * f, Z * f}; }
    TVec3 operator-() const { return {-X, -Y, -Z}; }
    double operator[](int i) const { return i == 0 ? X : (i == 1 ? Y : Z); }
    double& operator[](int i) { return i == 0 ? X : (i == 1 ? Y : Z); }
    bool operator==(const TVec3&) const = default;
};

inline double Dot(const TVec3& a, const TVec3& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
inline TVec3 Cross(const TVec3& a, const TVec3& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
inline double Length(const TVec3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector of a; a itself when it has no length.
inline TVec3 Normalized(const TVec3& a)
{
    const double l = Length(a);
    return l > 0 ? a * (1 / l) : a;
}

struct TMat4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double operator()(int row, int col) const { return m[size_t(col * 4 + row)]; }
    double& operator()(int row, int col) { return m[size_t(col * 4 + row)]; }
    TMat4 operator*(const TMat4& o) const;
    bool operator==(const TMat4&) const = default;

    static TMat4 Identity() { return {}; }
    static TMat4 Translation(const TVec3& t);
    static TMat4 Scaling(const TVec3& s);
    // Rotation by Degrees about the axis through the origin.
    static TMat4 Rotation(const TVec3& Axis, double Degrees);
    // OpenGL's glFrustum and glOrtho.
    static TMat4 Frustum(double l, double r, double b, double t, double n, double f);
    static TMat4 Ortho(double l, double r, double b, double t, double n, double f);

    // The point (w = 1) and the direction (w = 0) transformed.
    TVec3 MapPoint(const TVec3& p) const;
    TVec3 MapVector(const TVec3& v) const;
    // Column c as a vector (its first three rows).
    TVec3 Column(int c) const { return {(*this)(0, c), (*this)(1, c), (*this)(2, c)}; }
    void SetColumn(int c, const TVec3& v)
    {
        (*this)(0, c) = v.X;
        (*this)(1, c) = v.Y;
        (*this)(2, c) = v.Z;
    }
    // The inverse; the identity for a singular matrix.
    TMat4 Inverted() const;
    // The 16 elements as floats in OpenGL's order.
    std::array<float, 16> ToFloat() const;
};

// A viewport: window x, y (bottom-up, as OpenGL counts), width and height.
struct TViewport {
    int X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const TViewport&) const = default;
};

// gluProject: the window point (x, y bottom-up, z the depth 0..1) of an
// object point through ViewProjection; false behind the eye (w <= 0).
bool Project(const TMat4& ViewProjection, const TViewport& Viewport, const TVec3& Object, TVec3& Window);
// gluUnProject; false for a singular matrix.
bool UnProject(const TMat4& ViewProjection, const TViewport& Viewport, const TVec3& Window, TVec3& Object);
