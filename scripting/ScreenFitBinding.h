#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the screen-fit values of UIRootFitInitializer (read and write) and
// AdaptiveWidget's type and process-wide delegate.
void RegisterScreenFit(engine::LuaState& state);

}  // namespace kez
