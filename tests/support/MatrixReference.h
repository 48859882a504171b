#pragma once

// Double-precision matrices built from their formulas, as a reference the
// engine's float matrices are checked against: rows × columns, column
// vectors, the engine's conventions (left-handed, y up, Euler angles applied
// Z, then X, then Y; cameras look along +z in the world and -z in view space;
// projections map depth to -1..1).

#include <array>
#include <cmath>

namespace matrix_reference {

using M4 = std::array<std::array<double, 4>, 4>;
using V4 = std::array<double, 4>;

inline M4 Identity() {
    M4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

inline M4 Mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

inline V4 Apply(const M4& m, const V4& v) {
    V4 r{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) r[i] += m[i][k] * v[k];
    return r;
}

inline M4 Translate(double x, double y, double z) {
    M4 m = Identity();
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

inline M4 Scale(double x, double y, double z) {
    M4 m{};
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    m[3][3] = 1;
    return m;
}

// Rotations about one axis by degrees, left-handed.
inline M4 RotateX(double deg) {
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    M4 m = Identity();
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
    return m;
}
inline M4 RotateY(double deg) {
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    M4 m = Identity();
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    return m;
}
inline M4 RotateZ(double deg) {
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    M4 m = Identity();
    m[0][0] = c;
    m[0][1] = -s;
    m[1][0] = s;
    m[1][1] = c;
    return m;
}

// Euler angles as the engine applies them: Z first, then X, then Y.
inline M4 Euler(double x, double y, double z) { return Mul(RotateY(y), Mul(RotateX(x), RotateZ(z))); }

// Rotation from a unit quaternion.
inline M4 Rotation(double x, double y, double z, double w) {
    M4 m = Identity();
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - z * w);
    m[0][2] = 2 * (x * z + y * w);
    m[1][0] = 2 * (x * y + z * w);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - x * w);
    m[2][0] = 2 * (x * z - y * w);
    m[2][1] = 2 * (y * z + x * w);
    m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

// The inverse of a rotation followed by a translation.
inline M4 RigidInverse(const M4& m) {
    M4 inv = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv[i][j] = m[j][i];
    for (int i = 0; i < 3; ++i) inv[i][3] = -(inv[i][0] * m[0][3] + inv[i][1] * m[1][3] + inv[i][2] * m[2][3]);
    return inv;
}

// World to camera for a camera at a position with a rotation: the inverse
// pose, then z negated (view space looks along -z).
inline M4 WorldToCamera(const M4& rotation, double px, double py, double pz) {
    return Mul(Scale(1, 1, -1), RigidInverse(Mul(Translate(px, py, pz), rotation)));
}

// Perspective projection, depth to -1..1.
inline M4 Perspective(double fovDeg, double aspect, double n, double f) {
    const double c = 1 / std::tan(fovDeg * M_PI / 360);
    M4 m{};
    m[0][0] = c / aspect;
    m[1][1] = c;
    m[2][2] = -(f + n) / (f - n);
    m[2][3] = -2 * f * n / (f - n);
    m[3][2] = -1;
    return m;
}

// The mirror in the horizontal plane at height h.
inline M4 PlaneReflection(double h) {
    M4 m = Identity();
    m[1][1] = -1;
    m[1][3] = 2 * h;
    return m;
}

}  // namespace matrix_reference
