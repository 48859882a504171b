/*
 * Exposes the brush, the synchronised animations and the collider and trigger components to Lua.
 * Three helpers each bind one group into the same state, and the public function runs them in
 * turn. The component classes name Behaviour as their base; AnimationState is the exception.
 */
#include "scripting/CharacterBehavioursBinding.h"

#include <map>
#include <string>
#include <vector>

#include "characters/brush/Brush.h"
#include "characters/scene/MultColliderController.h"
#include "characters/scene/TriggerCarrier.h"
#include "characters/showcase/SyncAnimation.h"
#include "platform/anim/Animation.h"
#include "platform/lua/Lua.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Behaviour.h"
#include "scripting/EngineValues.h"

namespace kez {
namespace {

void BindBrush(engine::LuaState& state) {
    using B = Brush;
    using engine::Vector2;
    // The setter lambdas return nothing, so any result of SetRapid and its siblings is dropped. A
    // script can read the property back to see which value holds.
    engine::LuaClass<B>(state, "Brush")
        .Inherits<engine::Behaviour>()
        .Method("Init", &B::Init)
        .Method("Save", &B::Save)
        .Method("Clear", &B::Clear)
        .Method("GetPercent", &B::GetPercent)
        .Property("rapid", &B::rapid, [](B& b, float v) { b.SetRapid(v); })
        .Property("tex", &B::tex, [](B& b, std::shared_ptr<engine::Texture2D> t) { b.SetTex(std::move(t)); })
        .Property("standardSize", &B::standardSize, [](B& b, Vector2 v) { b.SetStandardSize(v); })
        .Property("texSize", &B::texSize, [](B& b, Vector2 v) { b.SetTexSize(v); })
        .Property("offset", &B::offset, [](B& b, Vector2 v) { b.SetOffset(v); })
        .Property("maxPercent", &B::maxPercent, [](B& b, float v) { b.SetMaxPercent(v); });
}

void BindSyncAnimation(engine::LuaState& state) {
    using engine::Animation;
    using engine::AnimationState;
    // name and length are given getters only, while speed, time and normalizedTime can be written
    // too.
    engine::LuaClass<AnimationState>(state, "AnimationState")
        .Property("name", [](const AnimationState& s) { return s.name(); })
        .Property("length", &AnimationState::length)
        .Property("speed", &AnimationState::speed, &AnimationState::SetSpeed)
        .Property("time", &AnimationState::time, &AnimationState::SetTime)
        .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::SetNormalizedTime);
    // Play is bound only in the form that takes a name, and its result is passed back to the
    // script.
    engine::LuaClass<Animation>(state, "Animation")
        .Inherits<engine::Behaviour>()
        .Method("Play", [](Animation& a, const std::string& name) { return a.Play(name); })
        .Method("Stop", [](Animation& a) { a.Stop(); })
        .Property("isPlaying", &Animation::isPlaying);
    using S = SyncAnimation;
    // The list functions are static and take the key as their first argument, so scripts call them
    // on the class and not on a member.
    engine::LuaClass<S>(state, "SyncAnimation")
        .Inherits<engine::Behaviour>()
        .Static("AddToList", [](const std::string& key, S* member) { S::AddToList(key, member); })
        .Static("RemoveFromList", [](const std::string& key, S* member) { S::RemoveFromList(key, member); })
        .Static("GetList", [](const std::string& key) { return S::GetList(key); })
        .StaticProperty("AnimationDict",
                        [] {
                            // A new map is filled on each call, so adding or removing keys in what
                            // the script receives leaves the component's dictionary as it was.
                            // Membership changes go through AddToList and RemoveFromList. The cost
                            // grows with the number of keys, so a script that needs one list does
                            // better with GetList.
                            std::map<std::string, S::List> copy;
                            for (const auto& [key, list] : S::AnimationDict()) copy.emplace(key, list);
                            return copy;
                        })
        .Property("anim", [](S& s) { return s.anim(); })
        .Property("state", [](S& s) { return s.state(); })
        .Property("key", [](S& s) { return s.key(); });
}

void BindSceneBehaviours(engine::LuaState& state) {
    // Bound beside the trigger component because its callbacks hand a Collider to the script,
    // which can then read isTrigger on it.
    engine::LuaClass<engine::Collider>(state, "Collider")
        .Inherits<engine::Behaviour>()
        .Field("isTrigger", &engine::Collider::isTrigger);
    using M = MultColliderController;
    // Both arrays are plain fields, so assigning one from a script runs no setter.
    engine::LuaClass<M>(state, "MultColliderController")
        .Inherits<engine::Behaviour>()
        .Field("centerArray", &M::centerArray)
        .Field("radiusArray", &M::radiusArray);
    using T = TriggerCarrier;
    // Scripts subscribe by assigning these fields; no separate add or remove method is bound.
    engine::LuaClass<T>(state, "TriggerCarrier")
        .Inherits<engine::Behaviour>()
        .Field("onEnter", &T::onEnter)
        .Field("onStay", &T::onStay)
        .Field("onExit", &T::onExit);
}

}  // namespace

// No helper names a class that another one binds, so their order among themselves is free.
void RegisterCharacterBehaviours(engine::LuaState& state) {
    BindBrush(state);
    BindSyncAnimation(state);
    BindSceneBehaviours(state);
}

}  // namespace kez
