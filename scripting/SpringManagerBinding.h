#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the engine's AnimationCurve as a value class: AnimationCurve() and
// AnimationCurve.New(), Evaluate(time), AddKey(time, value), RemoveKey(index),
// length.
void RegisterAnimationCurve(engine::LuaState& state);

// Binds SpringManager (read and write: dynamicRatio, stiffnessForce,
// stiffnessCurve, dragForce, dragCurve, awake, springBones) with SpringBone
// (the items of springBones), both as behaviours, and AnimationCurve for its
// curves. The engine classes must be bound first.
void RegisterSpringManager(engine::LuaState& state);

}  // namespace kez
