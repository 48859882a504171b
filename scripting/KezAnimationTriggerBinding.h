#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the animation triggers (KezAnimationCommonTrigger with its entries
// and items, and the CommonTriggerType names), the orderly list animation
// KezAnimationOrderlyExecute and the window animation manager
// KezAnimationManager under "KezAnimation". RegisterKezAnimatorKinds must
// run first.
void RegisterKezAnimationTriggers(engine::LuaState& state);

}  // namespace kez
