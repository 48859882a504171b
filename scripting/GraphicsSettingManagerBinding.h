#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds GraphicsSettingManager (every static operation, with the table
// GraphicsSettingManager.GraphicsLevel of the levels). The engine classes
// must be bound first (SetReflectTransform takes a Transform).
void RegisterGraphicsSettingManager(engine::LuaState& state);

}  // namespace kez
