#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the batched world sprite BatcherRenderer and SPRenderModify. The
// engine classes must be bound first.
void RegisterBatcherRenderer(engine::LuaState& state);

}  // namespace kez
