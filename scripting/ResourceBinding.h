#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the resource module's operations on ResModule (beside the resource
// locations bound there), the loaders the callbacks hand over
// (AbstractLoader, Dependency) and ResManager with its delegate types
// (ResManager.LoadDelegate(fn) and the like give back the script function:
// any script function is taken where a delegate is expected). Bytes travel
// as Lua strings.
void RegisterResModule(engine::LuaState& state);
void RegisterResManager(engine::LuaState& state);

}  // namespace kez
