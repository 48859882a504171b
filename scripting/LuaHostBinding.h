#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds ResModule's location functions with ResInfo and the PathType table,
// the shader cache (Initialize, LoadShader, Clear) and KEZNotification
// (Instance, onAppPause).
void RegisterResLocations(engine::LuaState& state);
void RegisterShaderCache(engine::LuaState& state);
void RegisterKEZNotification(engine::LuaState& state);

// Hands the Lua host every registration of this folder (its binders run on
// each new state, in this order) and closes the game-server connections
// before a state is disposed. The client calls it once before the start scene.
void InstallLuaHostBindings();

}  // namespace kez
