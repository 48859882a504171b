#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the script API of the application root and the path layout:
// KEZApp.NeedRestart, ShowFps, FrameRate (static properties) and KEZDef's
// read-only constants, paths and language functions.
void RegisterKEZApp(engine::LuaState& state);
void RegisterKEZDef(engine::LuaState& state);

}  // namespace kez
