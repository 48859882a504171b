#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the world map's level-of-detail core and camera: WorldCameraImpl,
// LodManager (with EventDispatcher, which has no members of its own), LodBase
// and every reactor class with LodBase as its base, CSWorldCamera, and the map
// object tags MapClickHelper and AmbMapNearEnvTypeHelper. The engine classes
// must be bound first; AnimationCurve is bound when it is not yet.
void RegisterWorldMap(engine::LuaState& state);

}  // namespace kez
