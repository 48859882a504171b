#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the effect playback for the scripts: ParticleController (Play,
// Pause, Stop, Restart, SetSpeed, InitTransform, allTime, Speed, IsPlaying),
// ModelEffectController (AnimationEvent, GetAllEffects, callBackDelegate,
// animationEffects with AnimationEffects and EventParams), HeroEffectController
// (AddConstEffect, AnimationEvent, AddEffect with HeroEventParams,
// ignoreEffect and the layer names) and AnimationStateType. The engine
// classes must be bound first.
void RegisterEffectPlayback(engine::LuaState& state);

}  // namespace kez
