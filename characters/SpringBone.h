#pragma once

#include <vector>

#include "characters/SpringCollider.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace kez {

class SpringManager;

// A bone simulated by its tip, which lies at `child`: the tip follows a
// Verlet step on the sphere of the bone's length, and the bone turns to
// point at it. Switching the simulation off or on blends over one second of
// frame time. The manager calls UpdateSpring late in the frame.
class SpringBone : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SpringBone)

    engine::Ref<engine::Transform> child;
    engine::Vector3 boneAxis{-1, 0, 0};  // towards the tip, in the bone's frame
    float radius = 0.05f;
    bool isUseEachBoneForceSettings = false;
    float stiffnessForce = 0.01f;
    float dragForce = 0.4f;
    engine::Vector3 springForce{0, -0.0001f, 0};
    std::vector<engine::Ref<SpringCollider>> colliders;
    bool debug = true;
    float threshold = 0.01f;

    // State.
    float springLength = 0;
    engine::Quaternion localRotation;
    engine::Ref<engine::Transform> trs;
    engine::Vector3 currTipPos, prevTipPos;
    engine::Ref<engine::Transform> org;
    engine::Ref<SpringManager> managerRef;
    bool awake = true;
    bool preAwake = false;
    float reviseTime = 0;
    engine::Quaternion dummy, preDummy;

    // The first SpringManager on t or above it, or null.
    static SpringManager* GetParentSpringManager(engine::Transform* t);

    // One step. The blend ratio is managerRef's dynamicRatio; a bone with no
    // manager above it takes that of `updating`, the manager calling it.
    void UpdateSpring(const SpringManager* updating = nullptr);

protected:
    void Awake() override;
    void Start() override;

private:
    // p put back on the sphere of springLength around the bone.
    engine::Vector3 OnSpring(engine::Vector3 p, engine::Vector3 bonePosition, engine::Vector3 axis) const;
    bool started_ = false;
};

}  // namespace kez
