#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the window animators' base KezAnimation.KezAnimator as a behaviour:
// SetCurves, DupCurve, IsPlaying, Play, Finish, Stop, ResetToInitialState,
// CopyTo, Reverse, UpdateSelf, OnUpdate, Animate(timeArg); read and write
// LoopMode, InterpolateMode, EaseTypes, AnimationDelay, AnimationLength,
// LoopInterval, OnStateChanged, OnFinish and Target; read realTarget and
// State. Also KezAnimation.KezAnimator.CurveWrapper (new wrappers, their
// Curve), the enumerations ELoopMode, EInterpolateMode and EState as tables
// in the class, and KezAnimation.EaseManager.EaseType. Values a kind cannot
// use (negative or non-finite times, arrays that are empty or longer than the
// channels, unknown loop modes) are refused with a line tagged "KezAnimator"
// and leave the old value; a script handler that raises is logged the same
// way and the animator goes on. The engine classes must be bound first.
void RegisterKezAnimator(engine::LuaState& state);

}  // namespace kez
