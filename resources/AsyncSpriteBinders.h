#pragma once

#include <string>

#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

class UISprite;
class UITexture;

// Components placed on object templates instead of a finished sprite, mesh
// or texture: each asks the resource cache once to load its asset and bind
// it to its target on the object.

// A mesh and material of the multi-atlas "Atlases_sp2/<atlas>/<atlas>" on
// its own mesh filter and renderer.
class AsyncMeshSprite : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncMeshSprite)
    std::string atlas;
    std::string name;

protected:
    void Start() override;
};

// A mesh of a single-sprite atlas on the mesh renderer's object.
class AsyncSpriteMesh : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncSpriteMesh)
    std::string Url;
    std::string SpriteName;
    engine::Ref<engine::MeshRenderer> mr;
    engine::Ref<engine::MeshFilter> mf;

protected:
    void Start() override;
};

// A sprite of an interface atlas on a sprite widget, from its creation.
class AsyncUISprite : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncUISprite)
    std::string Url;
    std::string SpriteName;
    engine::Ref<UISprite> UiSprite;
    bool ShowLoading = false;

protected:
    void Awake() override;
};

// A texture on a texture widget, from its creation.
class AsyncUITexture : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncUITexture)
    std::string Url;
    engine::Ref<UITexture> UiTexture;
    bool ShowLoading = false;

protected:
    void Awake() override;
};

// A sprite of a multi-atlas on a sprite renderer.
class AsyncWorldSprite : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncWorldSprite)
    std::string Url;
    std::string SpriteName;
    engine::Ref<engine::SpriteRenderer> Sprite;

protected:
    void Start() override;
};

}  // namespace kez
