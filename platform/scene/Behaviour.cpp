#include "platform/scene/Behaviour.h"

#include "platform/scene/Lifecycle.h"

namespace engine {

Behaviour::Behaviour(const Behaviour& other) : Component(other), enabled_(other.enabled_) {}

Behaviour::~Behaviour() {
    if (routineCount_ > 0) RoutineScheduler::StopAll(this);
}

void Behaviour::SetEnabled(bool enabled) { Lifecycle::SetBehaviourEnabled(this, enabled); }

Coroutine Behaviour::StartCoroutine(Routine routine) { return RoutineScheduler::Start(this, std::move(routine)); }

void Behaviour::StopCoroutine(const Coroutine& coroutine) { RoutineScheduler::Stop(coroutine); }

void Behaviour::StopAllCoroutines() { RoutineScheduler::StopAll(this); }

}  // namespace engine
