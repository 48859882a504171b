#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the start scene's controller for the scripts (its callbacks
// onComplete and onSceneChange, the scene loads and the timelines) and the
// loading animations (LoadingAnimation's positions and AddPendant,
// LoadingFlash's timing). The engine classes must be bound first.
void RegisterStartScene(engine::LuaState& state);

}  // namespace kez
