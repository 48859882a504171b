#pragma once

#include <vector>

#include "characters/SpringBone.h"
#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Updates its spring bones in order, late in every frame after animation.
// The scripts switch the bones with `awake` (each blends over one second)
// and fade the simulation with `dynamicRatio` (0 stops all updates).
class SpringManager : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SpringManager)

    float dynamicRatio = 1;
    // Carried for the scripts; the bones keep their own force values.
    float stiffnessForce = 0;
    engine::AnimationCurve stiffnessCurve;
    float dragForce = 0;
    engine::AnimationCurve dragCurve;
    bool awake = true;
    std::vector<engine::Ref<SpringBone>> springBones;

protected:
    void LateUpdate() override;
};

}  // namespace kez
