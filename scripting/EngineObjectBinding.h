#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the engine's scene classes: Object (name, instance id, IsNull,
// Destroy, DestroyImmediate, DontDestroyOnLoad), Component, Behaviour,
// GameObject (components by class table or type name), Transform and Camera,
// with the Space and CameraClearFlags tables. Object.Instantiate is bound
// with the assets (a loaded template instantiates from its data).
void RegisterEngineObjects(engine::LuaState& state);

}  // namespace kez
