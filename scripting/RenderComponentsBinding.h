#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the small shader-feeding components: CameraProjector (its projector
// camera) and IntBufferSetter (setData, Length and its fields). The engine
// classes must be bound first.
void RegisterRenderComponents(engine::LuaState& state);

}  // namespace kez
