#pragma once

#include <functional>
#include <string>

#include "platform/scene/Behaviour.h"

namespace kez {

// Forwards named animation events to a script callback: the clips' events
// named "AnimationEvent" with a text parameter, the animation-state message
// "AnimationEvent" ("enter_" or "exit_" and the state's name), and direct calls
// of the sprite frame animator.
class LuaAnimationEvent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LuaAnimationEvent)
    using StringDelegate = std::function<void(const std::string& name)>;

    LuaAnimationEvent();

    void SetCallback(StringDelegate callback) { mCallback = std::move(callback); }
    // Runs the callback with `name` when it is set.
    void AnimationEvent(const std::string& name);

protected:
    void OnDestroy() override { mCallback = nullptr; }

private:
    StringDelegate mCallback;
};

}  // namespace kez
