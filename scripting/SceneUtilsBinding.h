#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the scene facade SceneUtils (with its callback slots), the capture
// helpers CaptureUtils, and what they hand the scripts: Scene, LoadSceneMode,
// AsyncOperation and Collider2D. The engine classes must be bound first.
void RegisterSceneUtils(engine::LuaState& state);

}  // namespace kez
