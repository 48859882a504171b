/*
 * Registration comes before the check of the current state, because the manager announces changes
 * only.
 */
#include "rendering/lighting/NightObject.h"

#include "platform/math/Random.h"
#include "rendering/lighting/LightingManager.h"

namespace kez {

void NightObject::OnEnable() {
    LightingManager::INSTANCE.RegisterNightObject(this);
    if (LightingManager::INSTANCE.isNight()) SetLightOn(true);
}

void NightObject::SetLightOn(bool b) {
    if (isActiveAndEnabled()) StartCoroutine(DoSetLightOn(b, engine::Random::Range(0.0f, 1.0f)));
    else DoSetLightOnNow(b);
}

// The co_await makes this body a coroutine; it waits one frame and changes nothing.
engine::Routine NightObject::DoSetLightOn(bool, float) { co_await engine::NextFrame(); }

void NightObject::DoSetLightOnNow(bool) {}

}  // namespace kez
