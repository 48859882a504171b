#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the engine's static services: Time, Screen, Input (touches, mouse,
// accelerometer) with Touch, Application, SystemInfo (every device property
// by its engine name) and the engine log (Debug), with their enumeration
// tables.
void RegisterEngineServices(engine::LuaState& state);

}  // namespace kez
