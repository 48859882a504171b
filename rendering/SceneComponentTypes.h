#pragma once

namespace kez {

// Makes the lighting, projector-shadow, reflection and scene-configurator components
// known by type name, so that scenes and templates can carry them. Called
// by the Lua host's bindings; again replaces the same entries.
void RegisterSceneComponentTypes();

}  // namespace kez
