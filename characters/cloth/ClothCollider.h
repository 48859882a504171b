#pragma once

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace kez::SimpleCloth {

// Where the two ends of a spring edge are to go.
struct ClothEdgeFallback {
    engine::Vector3 fallbackPositionA;
    engine::Vector3 fallbackPositionB;
};

// World centres of the two end spheres of a capsule or round cone.
struct ClothCenters {
    engine::Vector3 upCenter;
    engine::Vector3 downCenter;
};

// A shape on a body bone that keeps cloth particles and spring edges out.
// Sizes are in the bone's units, scaled by its world scale (x only). Each
// frame the solver first calls the preparations, then the tests, which
// return the positions to move to (the inputs when there is no contact).
class ClothCollider : public engine::Behaviour {
public:
    std::string_view GetTypeName() const override { return "ClothCollider"; }

    engine::Vector3 offset;  // centre offset in the bone's frame, before scaling

    engine::Vector3 realOffset() const { return offset * scaleX(); }
    // Ignored while the bone's scale is 0.
    void SetRealOffset(engine::Vector3 value);

    // Per-frame preparation for particle tests.
    virtual void IndepedentBoneCollideCalculation() {}
    // Particle test.
    virtual engine::Vector3 CollideConstraint(engine::Vector3 particlePosition, float particleRadius);
    // Per-frame preparation for edge tests.
    virtual void IndepedentSpringCollideCalculation() {}
    // Edge test.
    virtual ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                                engine::Vector3 springNormal);
    // Edge test given the ends' previous positions too (the one the solver uses).
    virtual ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                                engine::Vector3 prevParticlePositionA,
                                                engine::Vector3 prevParticlePositionB, engine::Vector3 springNormal);
    // Editor drawing; headless, it draws nothing.
    virtual void DrawShape() {}

protected:
    float scaleX() const;
    // The points ±halfLength along the local y axis, turned by the Euler
    // angles (degrees), moved by realOffset, then carried to world space.
    ClothCenters AxisCenters(float halfLength, engine::Vector3 eulerDegrees) const;
    // A world direction across the axis of AxisCenters, for points on the axis.
    engine::Vector3 AcrossAxis(engine::Vector3 eulerDegrees) const;
};

}  // namespace kez::SimpleCloth
