#include "characters/cloth/ClothCapsuleCollider.h"

#include <algorithm>

#include "characters/cloth/ClothMath.h"

namespace kez::SimpleCloth {

using engine::Vector3;

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Parameters (s on the edge a + e s, t on the axis u + d t) of the closest
// points of two segments, exactly, for the cases where the crossing formula
// divides by zero: a point-like segment, or parallel ones (then s is the
// middle of their overlap, or the end nearest the other segment).
void ClosestOnDegenerate(Vector3 a, Vector3 e, Vector3 u, Vector3 d, float& s, float& t) {
    const float ee = e.sqrMagnitude(), dd = d.sqrMagnitude();
    if (ee == 0) {
        // Every s names the same point; at ½ both ends take the whole push.
        s = 0.5f;
    } else if (dd == 0) {
        s = Clamp01(Vector3::Dot(u - a, e) / ee);
    } else {
        const float s0 = Vector3::Dot(u - a, e) / ee, s1 = Vector3::Dot(u + d - a, e) / ee;
        const float lo = std::max(0.0f, std::min(s0, s1)), hi = std::min(1.0f, std::max(s0, s1));
        s = lo <= hi ? (lo + hi) / 2 : (std::max(s0, s1) < 0 ? 0.0f : 1.0f);
    }
    t = dd > 0 ? Clamp01(Vector3::Dot(a + e * s - u, d) / dd) : 0.0f;
}

}  // namespace

void ClothCapsuleCollider::SetRealRadius(float value) {
    const float s = scaleX();
    if (s == 0) return;
    radius = value < 0 ? 0.0001f : value / s;
}

void ClothCapsuleCollider::SetRealHeight(float value) {
    const float s = scaleX();
    if (s == 0) return;
    height = value < 0 ? 0.0001f : value / s;
}

ClothCenters ClothCapsuleCollider::CalculateCenters() const {
    return AxisCenters(realHeight() / 2 - realRadius(), rotation);
}

void ClothCapsuleCollider::IndepedentBoneCollideCalculation() {
    const ClothCenters c = CalculateCenters();
    upCenter = c.upCenter;
    downCenter = c.downCenter;
    u2d = downCenter - upCenter;
    across_ = AcrossAxis(rotation);
}

Vector3 ClothCapsuleCollider::CollideConstraint(Vector3 p, float particleRadius) {
    const Vector3 n = u2d.normalized();
    const float g = Vector3::Dot(p - upCenter, n);
    const Vector3 q = g < 0 ? upCenter : (g > u2d.magnitude() ? downCenter : upCenter + n * g);
    const Vector3 v = p - q;
    const float distance = v.magnitude(), reach = realRadius() + particleRadius;
    if (distance >= reach) return p;
    // A particle on the axis leaves across it.
    return p + ClothMath::DirectionOr(v, across_) * (reach - distance);
}

ClothCapsuleCollider::Fallback ClothCapsuleCollider::CalculateFallback(Vector3 a, Vector3 b, Vector3 up,
                                                                       Vector3 down) const {
    const Vector3 e = b - a;
    const Vector3 c1 = Vector3::Cross(up - a, u2d), c2 = Vector3::Cross(up - a, e), c3 = Vector3::Cross(e, u2d);
    const float cc = c3.sqrMagnitude();
    // Below an angle of about 1e-5 rad the crossing formula is rounding noise.
    const bool crossing = cc > 1e-10f * e.sqrMagnitude() * u2d.sqrMagnitude();
    float s, t;
    if (crossing) {
        s = Clamp01(Vector3::Dot(c1, c3) / cc);
        t = Clamp01(Vector3::Dot(c2, c3) / cc);
    } else {
        ClosestOnDegenerate(a, e, up, u2d, s, t);
    }
    Fallback f;
    f.BLambda = s;
    const Vector3 direction = (a + e * s) - (up + (down - up) * t);
    f.distance = direction.magnitude();
    f.direction = direction.normalized();
    return f;
}

ClothEdgeFallback ClothCapsuleCollider::CollideConstraint(Vector3 a, Vector3 b, Vector3 springNormal) {
    const ClothCenters c = CalculateCenters();
    const Fallback f = CalculateFallback(a, b, c.upCenter, c.downCenter);
    const float r = realRadius();
    if (f.distance >= r) return {a, b};
    Vector3 push;
    if (Vector3::Dot(f.direction, springNormal) < 0) {
        push = -f.direction * (f.distance + r);
    } else {
        // An edge through the axis itself goes out on its normal's side.
        push = ClothMath::DirectionOr(f.direction, springNormal.normalized()) * (r - f.distance);
    }
    ClothMath::SpreadPush(a, b, f.BLambda, push);
    return {a, b};
}

ClothEdgeFallback ClothCapsuleCollider::CollideConstraint(Vector3 a, Vector3 b, Vector3, Vector3,
                                                          Vector3 springNormal) {
    return CollideConstraint(a, b, springNormal);
}

}  // namespace kez::SimpleCloth
