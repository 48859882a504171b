/*
 * Awake finds the first particle system at or below the object and takes its duration as the cycle
 * length; Update then replays it to the current point of that cycle.
 */
#include "characters/effects/RealTimeParticle.h"

#include <cmath>

#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = (engine::ComponentRegistry::Register<RealTimeParticle>(), true);
}

void RealTimeParticle::Awake() {
    particleSys = gameObject()->GetComponentInChildren<engine::ParticleSystem>(true);
    if (particleSys) lifeTime = particleSys->main.duration;
    else engine::Debug::Log("invaild particle system");
}

void RealTimeParticle::Update() {
    if (!particleSys) return;
    // A cycle of no length stays at its start.
    const double now = engine::Time::realtimeSinceStartupAsDouble();
    // With a cycle of 1.5 seconds, a real time of 10 gives 1.0. The remainder is taken in double,
    // so long running times lose less precision.
    const float t = lifeTime > 0 ? static_cast<float>(std::fmod(now, static_cast<double>(lifeTime))) : 0.0f;
    particleSys->Simulate(t, true, true);
    particleSys->Play();
}

}  // namespace kez
