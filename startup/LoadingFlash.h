#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace engine {
class ParticleSystem;
class Transform;
}  // namespace engine

namespace kez {

// Sweeps a particle flash across the loading art again and again: hidden for
// timeInterval seconds, then along its local x at moveSpeed until it is
// deltaX before the end mark, then back to its start, hidden.
class LoadingFlash : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LoadingFlash)

    engine::Vector3 startPos_;
    float timeInterval = 1;
    engine::Ref<engine::ParticleSystem> particleSys;
    engine::Ref<engine::Transform> reachTransform;
    float moveSpeed = 500;
    float passTime = 0;
    float deltaX = 25;

    // Fields from data: timeInterval, moveSpeed, passTime, deltaX;
    // particleSys ({"$node": path, "component": "ParticleSystem"}) and
    // reachTransform ({"$node": path}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez
