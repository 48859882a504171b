/*
 * Gives scripts the spring bone classes and the curve type they are tuned with.
 * RegisterSpringManager binds the curve itself and then SpringBone, so the types behind
 * stiffnessCurve, dragCurve and springBones are known before the manager's fields are bound.
 */
#include "scripting/SpringManagerBinding.h"

#include "characters/SpringBone.h"
#include "characters/SpringManager.h"
#include "platform/anim/AnimationCurve.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"

namespace kez {

void RegisterAnimationCurve(engine::LuaState& state) {
    using C = engine::AnimationCurve;
    // The lambda fixes AddKey to the form that takes a time and a value.
    engine::LuaClass<C>(state, "AnimationCurve", engine::LuaClassKind::Value)
        .Constructors<C()>()
        .Method("Evaluate", &C::Evaluate)
        .Method("AddKey", [](C& c, float time, float value) { return c.AddKey(time, value); })
        .Method("RemoveKey", &C::RemoveKey)
        .Property("length", &C::length);
}

void RegisterSpringManager(engine::LuaState& state) {
    RegisterAnimationCurve(state);
    // No members are added here, so scripts get from a bone what Behaviour offers.
    engine::LuaClass<SpringBone>(state, "SpringBone").Inherits<engine::Behaviour>();
    using M = SpringManager;
    engine::LuaClass<M>(state, "SpringManager")
        .Inherits<engine::Behaviour>()
        .Field("dynamicRatio", &M::dynamicRatio)
        .Field("stiffnessForce", &M::stiffnessForce)
        .Field("stiffnessCurve", &M::stiffnessCurve)
        .Field("dragForce", &M::dragForce)
        .Field("dragCurve", &M::dragCurve)
        .Field("awake", &M::awake)
        .Field("springBones", &M::springBones);
}

}  // namespace kez
