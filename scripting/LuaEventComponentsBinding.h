#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the script event components: LuaBehaviourEvent (luaTable,
// CallLuaFunction), LuaAnimationEvent (write-only callback, AnimationEvent)
// and LuaParticleEvent (write-only complete, Reset, Pause). The engine classes
// must be bound first.
void RegisterLuaEventComponents(engine::LuaState& state);

}  // namespace kez
