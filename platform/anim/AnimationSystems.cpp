/*
 * Hooks animation into the player loop as a single step that passes the same frame delta to each
 * kind of animation in turn.
 */
#include "platform/anim/AnimationSystems.h"

#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/anim/PlayableDirector.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"

namespace engine::detail {

void EnsureAnimationSystems() {
    static PlayerLoopSystemId id = 0;
    // An id of 0 means the step was not added yet.
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    id = PlayerLoop::AddSystem(PlayerLoopPhase::PreLateUpdate, [] {
        const float dt = Time::deltaTime();
        Animator::UpdateAll(dt);
        Animation::UpdateAll(dt);
        PlayableDirector::UpdateAll(dt);
    });
}

}  // namespace engine::detail
