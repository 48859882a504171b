#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the framework window registry (UIManager) with the operations the
// scripts may call, and the window classes its Show operations return. A
// window whose template cannot be built, and a notice payload that is not a
// JSON object, raise a script error.
void RegisterUIManager(engine::LuaState& state);

}  // namespace kez
