#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds every engine class the scripts receive or use: the value types and
// Mathf, the scene classes, the static services and the assets. The Lua host
// runs it first, so the system's own bindings can take and return them.
void RegisterEngineClasses(engine::LuaState& state);

}  // namespace kez
