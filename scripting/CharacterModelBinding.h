#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the character model for the scripts: AnimaController (the facade,
// its dissolve callbacks made from script functions), AnimRootController,
// AnimationCurveCarrier (its curve read and replaced), CharaDissolveController
// with its settings, and the enumerations RootType and ModelType. The engine
// classes and GPU skinning must be bound first.
void RegisterCharacterModel(engine::LuaState& state);

}  // namespace kez
