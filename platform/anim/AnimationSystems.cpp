#include "platform/anim/AnimationSystems.h"

#include "platform/anim/Animation.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"

namespace engine::detail {

void EnsureAnimationSystems() {
    static PlayerLoopSystemId id = 0;
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    id = PlayerLoop::AddSystem(PlayerLoopPhase::PreLateUpdate, [] {
        const float dt = Time::deltaTime();
        Animation::UpdateAll(dt);
    });
}

}  // namespace engine::detail
