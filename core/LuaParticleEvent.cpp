/*
 * Adds up frame time until it reaches the particle system's main duration, then calls the stored
 * callback once.
 */
#include "core/LuaParticleEvent.h"

#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = (engine::ComponentRegistry::Register<LuaParticleEvent>(), true);
}

void LuaParticleEvent::SetComplete(GameObjectDelegate complete) {
    mComplete = std::move(complete);
    didComplete = false;
}

void LuaParticleEvent::Reset() {
    mComplete = nullptr;
    mTimer = 0;
    didComplete = false;
}

void LuaParticleEvent::Start() {
    if (const auto* particles = GetComponent<engine::ParticleSystem>()) mTotalTime = particles->main.duration;
}

void LuaParticleEvent::Update() {
    if (didComplete || mPause) return;
    mTimer += engine::Time::deltaTime();
    if (mTimer < mTotalTime) return;
    // The flag and timer are settled before the call, so a SetComplete made inside the callback
    // re-arms the component from zero and is not overwritten afterwards.
    didComplete = true;
    mTimer = 0;
    if (!mComplete) return;
    // A copy: the callback may set another one or destroy this component.
    const GameObjectDelegate call = mComplete;
    call(gameObject());
}

}  // namespace kez
