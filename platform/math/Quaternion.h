/*
 * Represents rotations as four floats and applies them to vectors or to each other. Products read
 * right to left: in a * b, b turns the vector first. The four-float constructor stores what it is
 * given, while the rotation formulas assume unit length, so hand-made values should go through
 * Normalize.
 */
#pragma once

#include <cmath>

#include "platform/math/Vector3.h"

namespace engine {

// Rotation quaternion. Euler angles are degrees applied Z, then X, then Y
// (each about the fixed axes), in a left-handed, y-up frame.
struct Quaternion {
    // The default value is the identity rotation, so w must start at 1.
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 deg) { return Euler(deg.x, deg.y, deg.z); }
    static Quaternion AngleAxis(float angleDeg, Vector3 axis);
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // The conjugate equals the inverse for unit quaternions only; no division by the length takes
    // place.
    static Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
    // For unit inputs this is the cosine of half the angle between the rotations, up to sign.
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion Normalize(Quaternion q) {
        const float m = std::sqrt(Dot(q, q));
        // A near-zero quaternion has no usable direction; identity avoids a division that would
        // blow up.
        if (m < 1e-6f) return identity();
        return {q.x / m, q.y / m, q.z / m, q.w / m};
    }
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees);

    // Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const;
    Quaternion normalized() const { return Normalize(*this); }

    // Order matters, as the cross terms change sign when the operands swap.
    Quaternion operator*(Quaternion o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vector3 operator*(Vector3 v) const {
        // Expands the rotation matrix in place, with the same terms as Matrix4x4::Rotate. To turn
        // many vectors by one rotation, building that matrix once avoids recomputing these
        // products.
        const float x2 = x * 2, y2 = y * 2, z2 = z * 2;
        const float xx = x * x2, yy = y * y2, zz = z * z2, xy = x * y2, xz = x * z2, yz = y * z2;
        const float wx = w * x2, wy = w * y2, wz = w * z2;
        return {(1 - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                (xy + wz) * v.x + (1 - (xx + zz)) * v.y + (yz - wx) * v.z,
                (xz - wy) * v.x + (yz + wx) * v.y + (1 - (xx + yy)) * v.z};
    }
    // Equal when they describe the same rotation (within float error).
    bool operator==(Quaternion o) const { return Dot(*this, o) > 0.999999f; }
    bool operator!=(Quaternion o) const { return !(*this == o); }
};

}  // namespace engine
