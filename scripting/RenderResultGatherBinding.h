#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds RenderResultGather (its hook operations, GetTexture and its four
// settings) and the render pass it hands out, which the scripts only pass
// on. The engine classes must be bound first.
void RegisterRenderResultGather(engine::LuaState& state);

}  // namespace kez
