#pragma once

#include "characters/cloth/ClothCollider.h"

namespace kez::SimpleCloth {

// Terms of the particle test, prepared once per frame.
struct IndependentResults_BoneColiide {
    engine::Vector3 upCenter, downCenter;
    float r1 = 0, r2 = 0;
    engine::Vector3 ba;  // downCenter − upCenter
    float l2 = 0;        // |ba|²
    float rr = 0;        // r1 − r2
    float a2 = 0;        // l2 − rr²; 0 or less when one end sphere holds the other
    float a = 0;         // √a2, or 0
    float il2 = 0;       // 1 / l2, or 0 for coincident centres
};

// Terms of the edge test, prepared once per frame from the particle terms.
struct IndependentResults_SpringColiide {
    engine::Vector3 upCenter, downCenter;
    float r1 = 0, r2 = 0;
    float rr = 0;  // r2 − r1
    engine::Vector3 up_down;
    float l2 = 0, il2 = 0, il = 0;
    float generatrix2 = 0, generatrix = 0;
    float igeneratrix_l = 0;  // 1 / (generatrix2 × il), or 0
    float generatrix_h = 0;   // il × generatrix × rr
};

// A capsule whose end spheres differ: radius1 at the up end, radius2 at the
// down end, `height` between their centres. Its tests ignore the particle
// radius: particles are kept out of the bare shape.
class ClothRoundConeCollider : public ClothCollider {
public:
    ENGINE_COMPONENT(ClothRoundConeCollider)
    using ClothCollider::CollideConstraint;

    float radius1 = 0.5f;
    float radius2 = 0.5f;
    float height = 1;
    engine::Vector3 rotation;  // Euler angles in degrees
    IndependentResults_BoneColiide independentResults_BoneColiide;
    IndependentResults_SpringColiide independentResults_SpringColiide;

    float realRadius1() const { return radius1 * scaleX(); }
    float realRadius2() const { return radius2 * scaleX(); }
    float realHeight() const { return height * scaleX(); }
    // Ignored while the bone's scale is 0; 0 or less is stored as 0.0001.
    void SetRealRadius1(float value);
    void SetRealRadius2(float value);
    void SetRealHeight(float value);

    ClothCenters CalculateCenters() const;

    void IndepedentBoneCollideCalculation() override;
    engine::Vector3 CollideConstraint(engine::Vector3 particlePosition, float particleRadius) override;
    void IndepedentSpringCollideCalculation() override;
    ClothEdgeFallback CollideConstraint(engine::Vector3 particlePositionA, engine::Vector3 particlePositionB,
                                        engine::Vector3 springNormal) override;

    // Signed distance of p from the prepared shape, with the direction that
    // leads out of it.
    float SignedDistance(engine::Vector3 p, engine::Vector3& direction) const;

private:
    void SetScaled(float& field, float value) const;
    engine::Vector3 across_ = engine::Vector3::right();  // prepared with the centres
};

}  // namespace kez::SimpleCloth
