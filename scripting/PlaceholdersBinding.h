#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the effect layering and the placeholders the scripts drive:
// ParticleLayer (with ParticleLayer.RenderType), AsyncEffect (its
// OnLoadSuccess delegate made from a script function) and AsyncVosselModel
// (its UpdateDelegate). The engine classes, the widget toolkit and GPU
// skinning must be bound first. Registers the components for templates too.
void RegisterPlaceholders(engine::LuaState& state);

}  // namespace kez
