/*
 * Turns the argument of an "AnimationEvent" message into a name and hands it to the script
 * callback. The handler registered in the constructor and direct callers both go through the
 * AnimationEvent method, which does nothing without a callback.
 */
#include "core/LuaAnimationEvent.h"

#include <any>

#include "platform/scene/ComponentRegistry.h"

namespace kez {

namespace {
const bool kRegistered = (engine::ComponentRegistry::Register<LuaAnimationEvent>(), true);
}

LuaAnimationEvent::LuaAnimationEvent() {
    RegisterMessage("AnimationEvent", [](Component& self, const std::any& argument) {
        // Stays empty for a null pointer or an argument of another type; the callback still runs.
        std::string name;
        if (const auto* text = std::any_cast<std::string>(&argument)) name = *text;
        else if (const auto* chars = std::any_cast<const char*>(&argument); chars != nullptr && *chars != nullptr)
            name = *chars;
        static_cast<LuaAnimationEvent&>(self).AnimationEvent(name);
    });
}

void LuaAnimationEvent::AnimationEvent(const std::string& name) {
    if (!mCallback) return;
    // A copy: the callback may replace itself or destroy this component.
    const StringDelegate call = mCallback;
    call(name);
}

}  // namespace kez
