#pragma once

#include "characters/cloth/ClothCollider.h"

namespace kez::SimpleCloth {

// A sphere around the bone's position plus the offset. It needs no
// preparation: its tests read the bone when they run.
class ClothSphereCollider : public ClothCollider {
public:
    ENGINE_COMPONENT(ClothSphereCollider)
    using ClothCollider::CollideConstraint;

    float radius = 1;

    float realRadius() const { return radius * scaleX(); }
    engine::Vector3 center() const;

    // Outside the sphere grown by the particle radius.
    engine::Vector3 CollideConstraint(engine::Vector3 particlePosition, float particleRadius) override;
    // The edge's point nearest the centre is pushed out to the radius.
    ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                        engine::Vector3 springNormal) override;
};

}  // namespace kez::SimpleCloth
