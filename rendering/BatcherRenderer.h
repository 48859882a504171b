#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"
#include "resources/ResCache.h"

namespace kez {

// One atlas sprite on a world-map object. With the pipeline's batcher on it
// draws the sprite as a quad through a mesh renderer, which the batcher can
// group; otherwise (or with m_use_as_sp) through a sprite renderer. The mode
// is taken once, at initialisation.
class BatcherRenderer : public engine::Behaviour {
public:
    ENGINE_COMPONENT(BatcherRenderer)
    using LoadDelegate = ResCache::LoadDelegate;

    static constexpr const char* kBatcherPath = "Atlases_sp2/{0}/images/{1}";
    static constexpr const char* kSpritePath = "Atlases_sp2/{0}/{1}";

    BatcherRenderer() = default;
    // A copy has the template's settings; renderers, copies and loads are its own.
    BatcherRenderer(const BatcherRenderer& other);

    std::string m_atlas_name;
    std::string m_sprite_name;
    bool m_is_zoff = false;
    bool m_is_web = true;
    int m_init_sorting_order = 0;
    engine::SpriteDrawMode m_draw_mode = engine::SpriteDrawMode::Simple;
    engine::Vector2 size{1, 1};
    std::shared_ptr<engine::Material> m_special_material;
    bool m_use_as_sp = false;
    bool m_use_special = true;

    // Sets the renderers up and starts the load of m_atlas_name/m_sprite_name;
    // true the first time only.
    bool init();
    // Binds a sprite through the resource cache (asynchronously when m_is_web
    // or isWeb). Only the latest request shows: one that completes after a
    // later one is put back to the later sprite and reports false.
    void loadResource(const std::string& atlas, const std::string& spriteName, LoadDelegate callback = {},
                      bool zOff = false, bool isWeb = false);
    void beforeSerialize() {}
    void afterDeserialize() {}

    // Mesh renderer with the batcher on (and m_use_as_sp off), else the sprite renderer.
    bool batcherMode() const { return m_use_batcher && !m_use_as_sp; }
    bool initialised() const { return m_init; }
    engine::Renderer* activeRenderer() const;
    engine::SpriteRenderer* spriteRenderer() const { return m_sp_renderer.get(); }
    engine::MeshRenderer* meshRenderer() const { return m_meshrenderer.get(); }
    engine::MeshFilter* meshFilter() const { return m_meshFilter.get(); }

    engine::Color color();
    void SetColor(engine::Color c);
    std::shared_ptr<engine::Material> material();
    void SetMaterial(std::shared_ptr<engine::Material> m);
    std::shared_ptr<engine::Material> sharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<engine::Material> m);
    std::shared_ptr<engine::Mesh> mesh() const;
    void SetMesh(std::shared_ptr<engine::Mesh> m);
    int sortingOrder() const;
    void SetSortingOrder(int order);
    std::shared_ptr<engine::Material> specialMaterial();

    // Fields as the members are named; m_draw_mode as its number,
    // m_special_material an asset reference.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void OnDestroy() override;

private:
    struct Request {
        std::string atlas, sprite;
        bool zOff = false;
    };
    // Puts the sprite of `request` on the active renderer, synchronously or
    // not; `done` gets the cache's outcome.
    void Bind(const Request& request, bool async, LoadDelegate done);
    void Completed(std::uint64_t sequence, bool loaded, const std::shared_ptr<engine::Object>& sprite,
                   const LoadDelegate& callback);
    void ApplySpecial();

    std::shared_ptr<engine::Material> _special_material;
    std::shared_ptr<engine::Material> m_material;
    // m_material is this component's copy (freed with it), not one the scripts handed in.
    bool ownsMaterial_ = false;
    bool m_use_batcher = false;
    engine::Ref<engine::SpriteRenderer> m_sp_renderer;
    engine::Ref<engine::MeshRenderer> m_meshrenderer;
    engine::Ref<engine::MeshFilter> m_meshFilter;
    bool m_init = false;
    std::uint64_t requested_ = 0;
    std::uint64_t completed_ = 0;
    Request latest_;
};

}  // namespace kez
