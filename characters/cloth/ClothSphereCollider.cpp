/*
 * Pushes single particles and the edges between them out of a sphere that follows its bone. The
 * particle test widens the sphere by the particle's radius, while the edge test uses the bare
 * sphere.
 */
#include "characters/cloth/ClothSphereCollider.h"

#include <algorithm>

#include "characters/cloth/ClothMath.h"
#include "platform/scene/Transform.h"

namespace kez::SimpleCloth {

using engine::Vector3;

Vector3 ClothSphereCollider::center() const {
    const engine::Transform* t = transform();
    return t->position() + t->rotation() * realOffset();
}

Vector3 ClothSphereCollider::CollideConstraint(Vector3 p, float particleRadius) {
    const Vector3 c = center();
    const float reach = realRadius() + particleRadius;
    const Vector3 d = p - c;
    // With radius 1 and particle radius 0.5, a particle 1.2 from the centre is moved out to 1.5.
    if (d.magnitude() >= reach) return p;
    // A particle at the very centre leaves along the bone's up axis.
    return c + ClothMath::DirectionOr(d, transform()->up()) * reach;
}

ClothEdgeFallback ClothSphereCollider::CollideConstraint(Vector3 a, Vector3 b, Vector3 springNormal) {
    const Vector3 c = center();
    const Vector3 e = b - a;
    const float ee = e.sqrMagnitude();
    // The fraction along the edge nearest the centre: an edge from x = 0 to x = 4 with the centre
    // at x = 1 gives 4 / 16 = 0.25. A zero-length edge uses its start.
    const float s = ee > 0 ? std::clamp(Vector3::Dot(c - a, e) / ee, 0.0f, 1.0f) : 0.0f;
    const Vector3 v = a + e * s - c;
    const float distance = v.magnitude(), r = realRadius();
    if (distance >= r) return {a, b};
    // An edge through the centre has no outward direction of its own, so the spring normal
    // decides, then the bone's up axis.
    ClothMath::SpreadPush(
        a, b, s, ClothMath::DirectionOr(v, ClothMath::DirectionOr(springNormal, transform()->up())) * (r - distance));
    return {a, b};
}

}  // namespace kez::SimpleCloth
