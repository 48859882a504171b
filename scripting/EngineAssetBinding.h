#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the asset types as the scripts receive them (TextAsset text and
// bytes, textures, Sprite, Shader, Material, Mesh, AudioClip, AnimationClip),
// AssetBundle, and Object.Instantiate. A template loaded from a bundle
// arrives as its object tree (a GameObject that is never active); the scripts'
// hold on it keeps the template loaded, and instantiating it builds a new
// tree from the template's data. Needs RegisterEngineObjects first.
void RegisterEngineAssets(engine::LuaState& state);

}  // namespace kez
