#pragma once

#include "platform/scene/Behaviour.h"

namespace engine {
class ParticleSystem;
}

namespace kez {

// Runs a particle system on real time, whatever the game's time scale: every
// frame it is simulated to the real time since start-up within its cycle.
class RealTimeParticle : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(RealTimeParticle)

    float lifeTime = 1.5f;
    engine::Ref<engine::ParticleSystem> particleSys;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kez
