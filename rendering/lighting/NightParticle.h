#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/GameObject.h"
#include "rendering/lighting/NightObject.h"

namespace kez {

// A night object whose night look is a particle effect: loaded below its
// object (on its layer) and played for the night, handed back to the
// resource cache for the day.
class NightParticle : public NightObject {
public:
    ENGINE_COMPONENT(NightParticle)

    std::string particlePath;
    engine::Ref<engine::GameObject> particleObj;

    engine::Routine DoSetLightOn(bool b, float delay) override;
    void DoSetLightOnNow(bool isOn) override;
    void DestroyParticle();

    // Field: particlePath.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

private:
    void OnParticleLoaded(engine::GameObject* instance);
};

}  // namespace kez
