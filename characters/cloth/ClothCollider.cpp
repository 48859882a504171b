/*
 * Gives collider shapes their common base: tests that hand back the input positions until a
 * subclass overrides them, and helpers that place a shape's axis in world space.
 */
#include "characters/cloth/ClothCollider.h"

#include "platform/scene/Transform.h"

namespace kez::SimpleCloth {

using engine::Quaternion;
using engine::Vector3;

float ClothCollider::scaleX() const { return transform()->lossyScale().x; }

void ClothCollider::SetRealOffset(Vector3 value) {
    const float s = scaleX();
    // Undoes the scaling that realOffset applies: at scale 2, a world length of 0.5 is stored as
    // 0.25.
    if (s != 0) offset = value / s;
}

Vector3 ClothCollider::CollideConstraint(Vector3 particlePosition, float) { return particlePosition; }

ClothEdgeFallback ClothCollider::CollideConstraint(Vector3 particlePositionA, Vector3 particlePositionB, Vector3) {
    return {particlePositionA, particlePositionB};
}

ClothEdgeFallback ClothCollider::CollideConstraint(Vector3 particlePositionA, Vector3 particlePositionB, Vector3,
                                                   Vector3, Vector3) {
    return {particlePositionA, particlePositionB};
}

ClothCenters ClothCollider::AxisCenters(float halfLength, Vector3 eulerDegrees) const {
    const engine::Transform* t = transform();
    const Quaternion local = Quaternion::Euler(eulerDegrees);
    const Quaternion world = t->rotation();
    const Vector3 position = t->position(), off = realOffset();
    // The offset is added after the local turn, so the Euler angles tilt the axis without swinging
    // its centre; the bone's rotation then turns both.
    const Vector3 up = local * Vector3(0, halfLength, 0) + off;
    const Vector3 down = local * Vector3(0, -halfLength, 0) + off;
    return {world * up + position, world * down + position};
}

Vector3 ClothCollider::AcrossAxis(Vector3 eulerDegrees) const {
    return transform()->rotation() * (Quaternion::Euler(eulerDegrees) * Vector3::right());
}

}  // namespace kez::SimpleCloth
