/*
 * Gives Lua scripts access to the particle, model effect and hero effect controllers, along with
 * the small parameter structs and the state enum that go with them. One function makes the
 * bindings in chained calls, mostly from pointers to C++ members and methods. The controllers
 * inherit the Behaviour binding, while the parameter structs are bound as values that a script can
 * construct for itself.
 */
#include "scripting/EffectPlaybackBinding.h"

#include <string>
#include <vector>

#include "characters/effects/HeroEffectController.h"
#include "characters/effects/ModelEffectController.h"
#include "characters/effects/ParticleController.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EnumTable.h"

namespace kez {

void RegisterEffectPlayback(engine::LuaState& state) {
    using P = ParticleController;
    // Assigning Speed from a script stores mSpeed directly and does not go through SetSpeed, so
    // code added to SetSpeed does not run for that assignment. IsPlaying has a getter alone.
    engine::LuaClass<P>(state, "ParticleController")
        .Inherits<engine::Behaviour>()
        .Field("allTime", &P::allTime)
        .Property(
            "Speed", [](const P& p) { return p.mSpeed; }, [](P& p, float speed) { p.mSpeed = speed; })
        .Property("IsPlaying", &P::IsPlaying)
        .Method("Play", &P::Play)
        .Method("Pause", &P::Pause)
        .Method("Stop", &P::Stop)
        .Method("Restart", &P::Restart)
        .Method("SetSpeed", &P::SetSpeed)
        .Method("InitTransform", &P::InitTransform);

    engine::LuaClass<EventParams>(state, "EventParams", engine::LuaClassKind::Value)
        .Constructors<EventParams()>()
        .Field("node", &EventParams::node)
        .Field("path", &EventParams::path);
    engine::LuaClass<AnimationEffects>(state, "AnimationEffects", engine::LuaClassKind::Value)
        .Constructors<AnimationEffects()>()
        .Field("state", &AnimationEffects::state)
        .Field("delay", &AnimationEffects::delay)
        .Field("eventParams", &AnimationEffects::eventParams);
    using M = ModelEffectController;
    engine::LuaClass<M>(state, "ModelEffectController")
        .Inherits<engine::Behaviour>()
        .Field("callBackDelegate", &M::callBackDelegate)
        .Field("animationEffects", &M::animationEffects)
        .Method("AnimationEvent", &M::AnimationEvent)
        .Method("GetAllEffects", &M::GetAllEffects);

    // The numbers come from the C++ enumerators, so reordering them keeps scripts in step. A new
    // enumerator still has to be added here before scripts can name it.
    SetEnumTable(state, "AnimationStateType",
                 {{"Start", int(AnimationStateType::Start)},
                  {"Idle", int(AnimationStateType::Idle)},
                  {"Touch", int(AnimationStateType::Touch)},
                  {"All", int(AnimationStateType::All)},
                  {"Empty", int(AnimationStateType::Empty)},
                  {"RaceIdle", int(AnimationStateType::RaceIdle)},
                  {"RaceDisplay", int(AnimationStateType::RaceDisplay)}});
    engine::LuaClass<HeroEventParams>(state, "HeroEventParams", engine::LuaClassKind::Value)
        .Constructors<HeroEventParams()>()
        .Field("node", &HeroEventParams::node)
        .Field("sceneEffect", &HeroEventParams::sceneEffect)
        .Field("path", &HeroEventParams::path)
        .Field("needReflect", &HeroEventParams::needReflect);
    using H = HeroEffectController;
    // ignoreEffect is a static member, so a script that sets it changes the one value shared by
    // all hero controllers, unlike the two layer names, which belong to an instance.
    engine::LuaClass<H>(state, "HeroEffectController")
        .Inherits<engine::Behaviour>()
        .StaticField("ignoreEffect", &H::ignoreEffect)
        .Field("reflectiveLayerName", &H::reflectiveLayerName)
        .Field("notReflectiveLayerName", &H::notReflectiveLayerName)
        .Method("AddConstEffect", &H::AddConstEffect)
        .Method("AnimationEvent", &H::AnimationEvent)
        .Method("AddEffect", &H::AddEffect);
}

}  // namespace kez
