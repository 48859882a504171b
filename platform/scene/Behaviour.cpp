/*
 * Guards and forwards a behaviour's coroutine calls to the scheduler, with the behaviour as owner,
 * and its enabled switch to the lifecycle.
 */
#include "platform/scene/Behaviour.h"

#include <string>

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"

namespace engine {

// Only the enabled switch is carried over. The awoken, on and started flags and the slots keep
// their defaults, so a copy of a running behaviour begins its own lifecycle.
Behaviour::Behaviour(const Behaviour& other) : Component(other), RoutineOwner(), enabled_(other.enabled_) {}

Behaviour::~Behaviour() { RoutineScheduler::StopAll(this); }

void Behaviour::SetEnabled(bool enabled) { Lifecycle::SetBehaviourEnabled(this, enabled); }

Coroutine Behaviour::StartCoroutine(Routine routine) { return StartCoroutine(std::string(), std::move(routine)); }

Coroutine Behaviour::StartCoroutine(std::string name, Routine routine) {
    // An invalid routine yields an empty handle without logging, even on an inactive object.
    if (!routine.valid()) return Coroutine();
    // A behaviour with no object counts as inactive; being disabled does not prevent a start.
    if (!gameObject() || !gameObject()->activeInHierarchy()) {
        const std::string objectName = gameObject() ? gameObject()->name() : std::string();
        Debug::LogError("Coroutine couldn't be started because the the game object '" + objectName + "' is inactive!");
        return Coroutine();
    }
    return RoutineScheduler::Start(this, std::move(routine), std::move(name));
}

void Behaviour::StopCoroutine(const Coroutine& coroutine) { RoutineScheduler::Stop(coroutine); }

void Behaviour::StopCoroutine(std::string_view name) { RoutineScheduler::Stop(this, name); }

void Behaviour::StopAllCoroutines() { RoutineScheduler::StopAll(this); }

}  // namespace engine
