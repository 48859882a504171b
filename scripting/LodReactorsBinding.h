#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the world map's cameras (LodCamera, LodSecondCamera,
// CameraController), the level-of-detail reactors with a script interface
// and the battle camera. The engine classes and the world map's core
// (RegisterWorldMap) must be bound first.
void RegisterLodReactors(engine::LuaState& state);

}  // namespace kez
