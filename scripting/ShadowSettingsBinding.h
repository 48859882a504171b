#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the shadow-distance and character-shadow settings components
// (ShadowDistanceModify, CharaShadowConfigurator) and the light they reach.
// The engine classes must be bound first.
void RegisterShadowSettings(engine::LuaState& state);

}  // namespace kez
