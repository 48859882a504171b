#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the animator kinds (KezBaseAnimator, KezAnimatorAlpha,
// KezAnimatorMovement, KezAnimatorRotation, KezAnimatorScale,
// KezAnimatorSetEnable, KezAnimatorSize) and the animator group
// KezAnimatorTotalCommander under "KezAnimation". The sprite-alpha and
// relative-move kinds are reached through KezAnimator's binding.
// RegisterKezAnimator must run first.
void RegisterKezAnimatorKinds(engine::LuaState& state);

}  // namespace kez
