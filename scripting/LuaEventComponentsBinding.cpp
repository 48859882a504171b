/*
 * Registers three event components as Lua classes on top of engine::Behaviour. Each class pairs a
 * handler or table that scripts assign with methods that scripts can call on the component
 * directly.
 */
#include "scripting/LuaEventComponentsBinding.h"

#include <string>

#include "core/LuaAnimationEvent.h"
#include "core/LuaBehaviourEvent.h"
#include "core/LuaParticleEvent.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"

namespace kez {

void RegisterLuaEventComponents(engine::LuaState& state) {
    using B = LuaBehaviourEvent;
    engine::LuaClass<B>(state, "LuaBehaviourEvent")
        .Inherits<engine::Behaviour>()
        .Field("luaTable", &B::luaTable)
        .Method("CallLuaFunction", [](B& b, std::string function) { b.CallLuaFunction(function); });
    using A = LuaAnimationEvent;
    // The getter ignores the object and gives null, so a script can't read its handler back to
    // chain or compare it. Assigning moves the delegate into SetCallback.
    engine::LuaClass<A>(state, "LuaAnimationEvent")
        .Inherits<engine::Behaviour>()
        .Property(
            "callback", [](const A&) { return nullptr; },
            [](A& a, A::StringDelegate callback) { a.SetCallback(std::move(callback)); })
        .Method("AnimationEvent", [](A& a, std::string name) { a.AnimationEvent(name); });
    using P = LuaParticleEvent;
    // Follows the same pattern as callback above: complete reads as null, and only SetComplete
    // sees the assigned delegate.
    engine::LuaClass<P>(state, "LuaParticleEvent")
        .Inherits<engine::Behaviour>()
        .Property(
            "complete", [](const P&) { return nullptr; },
            [](P& p, P::GameObjectDelegate complete) { p.SetComplete(std::move(complete)); })
        .Method("Reset", [](P& p) { p.Reset(); })
        .Method("Pause", [](P& p, bool value) { p.Pause(value); });
}

}  // namespace kez
