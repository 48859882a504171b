#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds SSFPRModify (enableSSFPR, enableSpecialEffect) and
// FakePlanarReflection (its eight scene fields), both as behaviours. The
// engine classes must be bound first.
void RegisterReflection(engine::LuaState& state);

}  // namespace kez
