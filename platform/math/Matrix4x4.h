/*
 * Defines the matrix that carries points and directions between spaces. Entries can be reached by
 * name or through operator(), which both see the same storage. Three multiply methods differ in
 * how they treat translation and the bottom row, so the choice depends on what the vector means.
 */
#pragma once

#include "platform/math/Quaternion.h"
#include "platform/math/Vector4.h"

namespace engine {

// 4x4 matrix, column vectors (M * v), stored column-major; m<row><col>.
struct Matrix4x4 {
    // Declaration order is the memory layout that operator() relies on, one column per line;
    // reordering would break indexing. A default matrix is all zeros, not identity.
    float m00 = 0, m10 = 0, m20 = 0, m30 = 0;
    float m01 = 0, m11 = 0, m21 = 0, m31 = 0;
    float m02 = 0, m12 = 0, m22 = 0, m32 = 0;
    float m03 = 0, m13 = 0, m23 = 0, m33 = 0;

    static Matrix4x4 identity();
    static Matrix4x4 zero() { return {}; }
    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 Rotate(Quaternion q);
    static Matrix4x4 Scale(Vector3 s);
    static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 Perspective(float fovDeg, float aspect, float zNear, float zFar);
    static Matrix4x4 Inverse(const Matrix4x4& m);
    static Matrix4x4 Transpose(const Matrix4x4& m);

    // Row 1, column 2 gives 2 * 4 + 1 = 9, the position of m12. Indices are not checked.
    float operator()(int row, int col) const { return (&m00)[col * 4 + row]; }
    float& operator()(int row, int col) { return (&m00)[col * 4 + row]; }
    Vector4 GetColumn(int i) const;
    Vector4 GetRow(int i) const;
    void SetColumn(int i, Vector4 v);
    float determinant() const;
    Matrix4x4 inverse() const { return Inverse(*this); }
    Matrix4x4 transpose() const { return Transpose(*this); }

    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector4 operator*(Vector4 v) const;
    Vector3 MultiplyPoint(Vector3 p) const;  // with perspective divide
    // Affine.
    Vector3 MultiplyPoint3x4(Vector3 p) const {
        // Skips the bottom row and the divide, so it agrees with MultiplyPoint when that row is 0,
        // 0, 0, 1.
        return {m00 * p.x + m01 * p.y + m02 * p.z + m03, m10 * p.x + m11 * p.y + m12 * p.z + m13,
                m20 * p.x + m21 * p.y + m22 * p.z + m23};
    }
    // No translation.
    Vector3 MultiplyVector(Vector3 v) const {
        // Suits directions and offsets, which must not shift when the origin moves.
        return {m00 * v.x + m01 * v.y + m02 * v.z, m10 * v.x + m11 * v.y + m12 * v.z,
                m20 * v.x + m21 * v.y + m22 * v.z};
    }
};

}  // namespace engine
