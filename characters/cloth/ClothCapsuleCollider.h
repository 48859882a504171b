#pragma once

#include "characters/cloth/ClothCollider.h"

namespace kez::SimpleCloth {

// A capsule along the bone's local y axis (turned by `rotation`), `height`
// long with both caps. Its ends are prepared once per frame; its edge test
// is the only one that moves spring edges in the solver.
class ClothCapsuleCollider : public ClothCollider {
public:
    ENGINE_COMPONENT(ClothCapsuleCollider)
    using ClothCollider::CollideConstraint;

    float radius = 0.5f;
    float height = 1.5f;
    engine::Vector3 rotation;                   // Euler angles in degrees
    engine::Vector3 upCenter, downCenter, u2d;  // prepared every frame

    float realRadius() const { return radius * scaleX(); }
    float realHeight() const { return height * scaleX(); }
    // Both ignore a scale of 0; a negative value is stored as 0.0001.
    void SetRealRadius(float value);
    void SetRealHeight(float value);

    ClothCenters CalculateCenters() const;

    struct Fallback {
        engine::Vector3 direction;  // unit, from the axis to the edge
        float distance = 0;
        float BLambda = 0;  // parameter along the edge
    };
    // The closest points of the edge A..B and the axis up..down (whose
    // direction is the prepared u2d).
    Fallback CalculateFallback(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                               engine::Vector3 upCenter, engine::Vector3 downCenter) const;

    void IndepedentBoneCollideCalculation() override;
    engine::Vector3 CollideConstraint(engine::Vector3 particlePosition, float particleRadius) override;
    ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                        engine::Vector3 springNormal) override;
    // The same as the edge test above: the previous positions are not used.
    ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                        engine::Vector3 prevParticlePositionA, engine::Vector3 prevParticlePositionB,
                                        engine::Vector3 springNormal) override;

private:
    engine::Vector3 across_ = engine::Vector3::right();  // prepared with the centres
};

}  // namespace kez::SimpleCloth
