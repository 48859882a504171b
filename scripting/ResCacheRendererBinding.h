#pragma once

#include "platform/lua/Lua.h"
#include "resources/ResCache.h"

namespace kez {

// The renderer classes the resource cache's renderer bindings take
// (Renderer, SpriteRenderer, MeshFilter, MeshRenderer,
// ParticleSystemRenderer, Animator) and those bindings on ResCache: sprite
// sets on renderers and single assets on scene objects.
void BindRendererClasses(engine::LuaState& state);
void BindRendererMembers(engine::LuaClass<ResCache>& rc);

// Binds WebManager (images of the data directory on widgets).
void RegisterWebManager(engine::LuaState& state);

}  // namespace kez
