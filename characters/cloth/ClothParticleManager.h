#pragma once

#include <vector>

#include "characters/cloth/ClothCollider.h"
#include "characters/cloth/ClothParticle.h"
#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace kez::SimpleCloth {

// Drives one piece of cloth: when it starts it prepares its particles from
// the rest pose and spreads its parameters along each chain; late in every
// frame, after animation, it runs one solver pass over its particles,
// colliders and springs. There is no time step: one pass per frame.
class ClothParticleManager : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ClothParticleManager)

    // An edge between particles of neighbouring chains, tested against the
    // colliders so that the cloth's surface stays out of them too.
    class ClothSpring {
    public:
        engine::Ref<ClothParticle> particleA;
        engine::Ref<ClothParticle> particleB;
        bool inverseNormal = false;

        ClothSpring() = default;
        ClothSpring(engine::Ref<ClothParticle> a, engine::Ref<ClothParticle> b);
        // Flips the normal when it points against normalCorrection.
        ClothSpring(engine::Ref<ClothParticle> a, engine::Ref<ClothParticle> b, engine::Vector3 normalCorrection);

        // Unit normal of the edge from the bones' poses; zero while an end
        // is gone or A has no parent.
        engine::Vector3 GetNormal() const;
        // Whether both join the same two particles, in either order.
        static bool IsSame(const ClothSpring& springA, const ClothSpring& springB);

    private:
        engine::Vector3 RawNormal() const;
    };

    ClothParticleManager();

    engine::Ref<engine::Transform> rotateRoot;
    bool blendAnimation = false;
    std::vector<engine::Ref<ClothCollider>> colliders;
    std::vector<engine::Ref<ClothParticle>> clothParticles;
    engine::AnimationCurve dynamicRatioCurve;
    float dynamicRatio = 1;
    engine::AnimationCurve stiffnessCurve;
    float stiffnessForce = 0.1f;
    engine::AnimationCurve dragCurve;
    float dragForce = 1;
    engine::AnimationCurve elasticCurve;
    float elasticForce = 1;
    engine::AnimationCurve localElasticCurve;
    float localElasticForce = 0.1f;
    bool rotationCorrection = false;
    float normalLength = 1;  // for the editor aid
    std::vector<ClothSpring> clothSprings;

    // The curve at proportion p of the way from its first key to its last.
    static float GetCurveValue(const engine::AnimationCurve& curve, float propotion);

    // Hands the manager's colliders, root and blend flag to each particle
    // (unless it keeps its own settings) and spreads the force values along
    // each chain by the curves.
    void UpdateParameters();

protected:
    void Start() override;
    void LateUpdate() override;
};

}  // namespace kez::SimpleCloth
