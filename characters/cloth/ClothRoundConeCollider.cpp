#include "characters/cloth/ClothRoundConeCollider.h"

#include <algorithm>
#include <cmath>

#include "characters/cloth/ClothMath.h"
#include "platform/math/Mathf.h"

namespace kez::SimpleCloth {

using engine::Mathf;
using engine::Vector3;

void ClothRoundConeCollider::SetScaled(float& field, float value) const {
    const float s = scaleX();
    if (s == 0) return;
    field = value <= 0 ? 0.0001f : value / s;
}

void ClothRoundConeCollider::SetRealRadius1(float value) { SetScaled(radius1, value); }
void ClothRoundConeCollider::SetRealRadius2(float value) { SetScaled(radius2, value); }
void ClothRoundConeCollider::SetRealHeight(float value) { SetScaled(height, value); }

ClothCenters ClothRoundConeCollider::CalculateCenters() const { return AxisCenters(realHeight() / 2, rotation); }

void ClothRoundConeCollider::IndepedentBoneCollideCalculation() {
    IndependentResults_BoneColiide& r = independentResults_BoneColiide;
    const ClothCenters c = CalculateCenters();
    r.upCenter = c.upCenter;
    r.downCenter = c.downCenter;
    r.r1 = realRadius1();
    r.r2 = realRadius2();
    r.ba = r.downCenter - r.upCenter;
    r.l2 = Vector3::Dot(r.ba, r.ba);
    r.rr = r.r1 - r.r2;
    r.a2 = r.l2 - r.rr * r.rr;
    r.a = r.a2 > 0 ? std::sqrt(r.a2) : 0.0f;
    r.il2 = r.l2 > 0 ? 1 / r.l2 : 0.0f;
    across_ = AcrossAxis(rotation);
}

float ClothRoundConeCollider::SignedDistance(Vector3 p, Vector3& direction) const {
    const IndependentResults_BoneColiide& r = independentResults_BoneColiide;
    if (r.a2 <= 0) {
        // One end sphere holds the other (or the centres coincide): the
        // shape is the larger sphere.
        const bool up = r.r1 >= r.r2;
        const Vector3 c = up ? r.upCenter : r.downCenter;
        direction = ClothMath::DirectionOr(p - c, across_);
        return (p - c).magnitude() - (up ? r.r1 : r.r2);
    }
    const Vector3 pa = p - r.upCenter;
    const float y = Vector3::Dot(pa, r.ba);
    const float z = y - r.l2;
    const float x2 = (pa * r.l2 - r.ba * y).sqrMagnitude();
    const float y2 = y * y * r.l2;
    const float z2 = z * z * r.l2;
    const float k = Mathf::Sign(r.rr) * r.rr * r.rr * x2;
    if (Mathf::Sign(z) * r.a2 * z2 > k) {
        direction = ClothMath::DirectionOr(p - r.downCenter, across_);
        return std::sqrt(x2 + z2) * r.il2 - r.r2;
    }
    if (Mathf::Sign(y) * r.a2 * y2 < k) {
        direction = ClothMath::DirectionOr(p - r.upCenter, across_);
        return std::sqrt(x2 + y2) * r.il2 - r.r1;
    }
    // Across the axis: pa less its part along the unit axis (y itself is
    // scaled by |ba|).
    const Vector3 n = r.ba.normalized();
    Vector3 w = pa - n * Vector3::Dot(pa, n);
    // On the axis any way across it is the way out.
    if (w.normalized().sqrMagnitude() == 0) w = across_;
    direction = (w + n * (w.magnitude() / r.a * r.rr)).normalized();
    return (std::sqrt(x2 * r.a2 * r.il2) + y * r.rr) * r.il2 - r.r1;
}

Vector3 ClothRoundConeCollider::CollideConstraint(Vector3 p, float) {
    Vector3 direction;
    const float distance = SignedDistance(p, direction);
    return distance < 0 ? p - direction * distance : p;
}

void ClothRoundConeCollider::IndepedentSpringCollideCalculation() {
    const IndependentResults_BoneColiide& b = independentResults_BoneColiide;
    IndependentResults_SpringColiide& r = independentResults_SpringColiide;
    r.upCenter = b.upCenter;
    r.downCenter = b.downCenter;
    r.r1 = b.r1;
    r.r2 = b.r2;
    r.rr = r.r2 - r.r1;
    r.up_down = r.downCenter - r.upCenter;
    r.l2 = r.up_down.sqrMagnitude();
    r.il2 = r.l2 > 0 ? 1 / r.l2 : 0.0f;
    r.il = std::sqrt(r.il2);
    r.generatrix2 = r.l2 - r.rr * r.rr;
    r.generatrix = r.generatrix2 > 0 ? std::sqrt(r.generatrix2) : 0.0f;
    r.igeneratrix_l = r.generatrix2 > 0 && r.il > 0 ? 1 / (r.generatrix2 * r.il) : 0.0f;
    r.generatrix_h = r.il * r.generatrix * r.rr;
}

ClothEdgeFallback ClothRoundConeCollider::CollideConstraint(Vector3 a, Vector3 b, Vector3) {
    // The edge point deepest in the shape. Along a line the signed distance
    // of this convex shape is convex; its minimum is where the slope of the
    // cone side's distance vanishes (a quadratic in s once squared), where
    // the line passes nearest the axis or an end centre, or at an end.
    const IndependentResults_SpringColiide& r = independentResults_SpringColiide;
    const Vector3 e = b - a;
    float candidates[8] = {0, 1};
    int count = 2;
    const float ee = e.sqrMagnitude();
    if (ee > 0) {
        candidates[count++] = Vector3::Dot(r.upCenter - a, e) / ee;
        candidates[count++] = Vector3::Dot(r.downCenter - a, e) / ee;
    }
    if (r.l2 > 0) {
        // u(s) = (pa l2 − ba y) is linear in s; x2 = |u|² = α s² + β s + γ.
        const Vector3 pa0 = a - r.upCenter;
        const float y0 = Vector3::Dot(pa0, r.up_down), ye = Vector3::Dot(e, r.up_down);
        const Vector3 u0 = pa0 * r.l2 - r.up_down * y0, ue = e * r.l2 - r.up_down * ye;
        const float alpha = ue.sqrMagnitude(), beta = 2 * Vector3::Dot(u0, ue), gamma = u0.sqrMagnitude();
        if (alpha > 0) candidates[count++] = -beta / (2 * alpha);
        const float g2 = r.generatrix2 * r.il2, rr2 = r.rr * r.rr * ye * ye;
        const float kk = g2 * alpha - rr2;
        float s1, s2;
        if (ClothMath::QuadraticEquation(4 * alpha * kk, 4 * beta * kk, g2 * beta * beta - 4 * rr2 * gamma, s1, s2)) {
            candidates[count++] = s1;
            candidates[count++] = s2;
        }
    }
    float bestS = 0, best = Mathf::Infinity;
    Vector3 bestDirection;
    for (int i = 0; i < count; ++i) {
        const float s = Mathf::Clamp01(candidates[i]);
        if (!std::isfinite(s)) continue;
        Vector3 direction;
        const float d = SignedDistance(a + e * s, direction);
        if (d < best) {
            best = d;
            bestS = s;
            bestDirection = direction;
        }
    }
    if (best < 0) ClothMath::SpreadPush(a, b, bestS, bestDirection * -best);
    return {a, b};
}

}  // namespace kez::SimpleCloth
