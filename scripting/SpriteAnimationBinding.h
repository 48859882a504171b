#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the sprite frame animation: Sprite2DAnimation (GetFrameEventName,
// HasFrameEvent; atlas, sprites, frame, flip, loop, frame2Event, frameEvents
// with FrameEvent) and Sprite2DAnimator (Play by animation, index or name,
// with or without a start position; Pause, Resume, Stop, GetAnimation,
// IsPlaying, isPlaying; VEC3_FLIP, AnimMaterials, currAnimation,
// animations, spRenderer, luaAnimeEvent, flip, autoPlay, _mulSpriteAtlas).
// Also makes the limiter's units and the fades known to templates.
// The engine classes, the renderers and LuaAnimationEvent must be bound first.
void RegisterSpriteAnimation(engine::LuaState& state);

}  // namespace kez
