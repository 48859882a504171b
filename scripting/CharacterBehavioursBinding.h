#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the scratch pad Brush (Init, Save, Clear, GetPercent; read and write
// rapid, tex, standardSize, texSize, offset, maxPercent, whose setters
// refuse what the component refuses); SyncAnimation (static AddToList,
// RemoveFromList, GetList, AnimationDict; anim, state, key) with the legacy
// Animation and AnimationState it hands out; MultColliderController
// (centerArray, radiusArray) and TriggerCarrier (onEnter, onStay, onExit,
// each called with the other Collider). The engine classes must be bound first.
void RegisterCharacterBehaviours(engine::LuaState& state);

}  // namespace kez
