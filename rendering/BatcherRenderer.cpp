/*
 * Shows a named sprite of an atlas on its object, through a sprite renderer or, in batcher mode,
 * through a mesh renderer and filter. init() sets up the components once and starts the load of
 * the stored names; loadResource numbers each request, Bind picks the ResCache call for the mode,
 * and Completed uses the numbers to keep a late result from replacing a newer sprite. Colour,
 * material and sorting order then go to whichever renderer is active. ReadFields fills the
 * settings that init() relies on, so it has to run before it.
 */
#include "rendering/BatcherRenderer.h"

#include <nlohmann/json.hpp>

#include "core/Format.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {

namespace {

// Registers the type and its field reader as a side effect of initialising this constant.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<BatcherRenderer>(&BatcherRenderer::ReadFields);
    return true;
}();

// Looked up on the first call and then kept, so no shader lookup runs during static
// initialisation.
const engine::PropertyId& TranColor() {
    static const engine::PropertyId id = engine::Shader::PropertyToID("_TranColor");
    return id;
}
const engine::PropertyId& AlphaAdjustment() {
    static const engine::PropertyId id = engine::Shader::PropertyToID("_AlphaAdjustment");
    return id;
}

// A missing key leaves out as it was, so the member's default stands; a value of the wrong type
// makes the JSON library throw.
template <class T>
void Read(const nlohmann::json& f, const char* key, T& out) {
    out = f.value(key, out);
}

}  // namespace

// Copies the settings only. Renderer references, the material copy and the request counts are left
// at their defaults, so that the new component does not share or free what belongs to the source.
BatcherRenderer::BatcherRenderer(const BatcherRenderer& other)
    : engine::Behaviour(other),
      m_atlas_name(other.m_atlas_name),
      m_sprite_name(other.m_sprite_name),
      m_is_zoff(other.m_is_zoff),
      m_is_web(other.m_is_web),
      m_init_sorting_order(other.m_init_sorting_order),
      m_draw_mode(other.m_draw_mode),
      size(other.size),
      m_special_material(other.m_special_material),
      m_use_as_sp(other.m_use_as_sp),
      m_use_special(other.m_use_special) {}

// Returns true only for the call that does the setup; later calls return false at once.
bool BatcherRenderer::init() {
    (void)kRegistered;
    if (m_init) return false;
    m_use_batcher = GraphicsSettingManager::GetSrpBatcher();
    // Set before the work below, because loadResource at the end calls init() again and would
    // otherwise recurse.
    m_init = true;
    engine::GameObject* go = gameObject();
    if (!batcherMode()) {
        auto* sp = go->GetComponent<engine::SpriteRenderer>();
        if (sp == nullptr) {
            sp = go->AddComponent<engine::SpriteRenderer>();
            sp->sortingOrder = m_init_sorting_order;
        } else {
            // A sprite renderer already on the object keeps its own order, and the stored value
            // follows it; a newly added one takes the stored value.
            m_init_sorting_order = sp->sortingOrder;
        }
        sp->sortingOrder = m_init_sorting_order;
        sp->SetDrawMode(m_draw_mode);
        sp->SetSize(size);
        m_sp_renderer = sp;
    } else {
        // One renderer per object: the quad replaces the sprite.
        if (auto* sp = go->GetComponent<engine::SpriteRenderer>()) engine::Object::DestroyImmediate(sp);
        auto* mr = go->GetComponent<engine::MeshRenderer>();
        auto* mf = go->GetComponent<engine::MeshFilter>();
        if (mr == nullptr) {
            if (mf == nullptr) mf = go->AddComponent<engine::MeshFilter>();
            mr = go->AddComponent<engine::MeshRenderer>();
        }
        mr->sortingOrder = m_init_sorting_order;
        m_meshrenderer = mr;
        m_meshFilter = mf;
    }
    if (engine::Renderer* r = activeRenderer()) r->reflectionProbeUsage = engine::ReflectionProbeUsage::Off;
    // The last argument asks for an asynchronous load whatever m_is_web says. With an empty name
    // it only applies the special material.
    loadResource(m_atlas_name, m_sprite_name, {}, m_is_zoff, true);
    return true;
}

engine::Renderer* BatcherRenderer::activeRenderer() const {
    if (batcherMode()) return m_meshrenderer.get();
    return m_sp_renderer.get();
}

// Initialises first, so a call made before Start queues the stored sprite as the earlier request
// and this one as the later, which therefore wins.
void BatcherRenderer::loadResource(const std::string& atlas, const std::string& spriteName, LoadDelegate callback,
                                   bool zOff, bool isWeb) {
    init();
    // Without both names no request is started and the callback is not called. The special
    // material is set here even when m_use_special is off.
    if (atlas.empty() || spriteName.empty()) {
        if (m_special_material) {
            if (auto* mr = m_meshrenderer.get()) mr->SetSharedMaterial(m_special_material);
            else if (auto* sp = m_sp_renderer.get()) sp->SetSharedMaterial(m_special_material);
        }
        return;
    }
    // Kept so that Completed can bind it again if an older load finishes after a newer one.
    latest_ = Request{atlas, spriteName, zOff};
    const std::uint64_t sequence = ++requested_;
    // The load may outlast the component, so the reference is checked on completion. If the
    // component is gone, the callback still gets the result but no member is touched.
    engine::Ref<BatcherRenderer> self(this);
    Bind(latest_, m_is_web || isWeb,
         [self, sequence, callback = std::move(callback)](bool loaded, const std::shared_ptr<engine::Object>& sprite,
                                                          const std::shared_ptr<AbstractLoader>&) {
             if (BatcherRenderer* me = self.get()) me->Completed(sequence, loaded, sprite, callback);
             else if (callback) callback(loaded, sprite, nullptr);
         });
}

// With async off, done runs before this returns, and a null sprite counts as not loaded. An empty
// done is allowed in that case, and Completed relies on it.
void BatcherRenderer::Bind(const Request& request, bool async, LoadDelegate done) {
    // m_use_as_sp takes the sprite from the batcher asset but still shows it on the sprite
    // renderer; the plain sprite path is for neither case. The atlas name fills both places in
    // either path.
    if (batcherMode() || m_use_as_sp) {
        const std::string path = FormatText(kBatcherPath, request.atlas, request.atlas);
        if (!batcherMode()) {
            if (async)
                ResCache::SetMRSpriteAsSPAsync(m_sp_renderer.get(), path, request.sprite, std::move(done),
                                               request.zOff);
            else {
                auto sprite = ResCache::SetMRSpriteAsSP(m_sp_renderer.get(), path, request.sprite, request.zOff);
                if (done) done(sprite != nullptr, sprite, nullptr);
            }
            return;
        }
        const int drawMode = static_cast<int>(m_draw_mode);
        if (async)
            ResCache::SetMRSpriteAsync(m_meshrenderer.get(), m_meshFilter.get(), path, request.sprite, size,
                                       std::move(done), request.zOff, drawMode);
        else {
            auto sprite = ResCache::SetMRSprite(m_meshrenderer.get(), m_meshFilter.get(), path, request.sprite, size,
                                                request.zOff, drawMode);
            if (done) done(sprite != nullptr, sprite, nullptr);
        }
        return;
    }
    const std::string path = FormatText(kSpritePath, request.atlas, request.atlas);
    if (async) ResCache::SetSpriteAsync(m_sp_renderer.get(), path, request.sprite, std::move(done), request.zOff);
    else {
        auto sprite = ResCache::SetSprite(m_sp_renderer.get(), path, request.sprite, request.zOff);
        if (done) done(sprite != nullptr, sprite, nullptr);
    }
}

void BatcherRenderer::Completed(std::uint64_t sequence, bool loaded, const std::shared_ptr<engine::Object>& sprite,
                                const LoadDelegate& callback) {
    // If request 2 finishes first, completed_ is 2, and request 1 arriving later is stale as 1 <
    // 2. Its callback is told that nothing was loaded. In order, 1 and then 2 are both shown.
    if (sequence < completed_) {
        // A later request has shown its sprite already: put it back (its
        // template is loaded, so this binds at once and gives back what the
        // stale request left on the renderer).
        Bind(latest_, false, {});
        ApplySpecial();
        if (callback) callback(false, nullptr, nullptr);
        return;
    }
    completed_ = sequence;
    // Comes after the bind, so the special material has the last word over the one the load may
    // have set.
    ApplySpecial();
    if (callback) callback(loaded, sprite, nullptr);
}

void BatcherRenderer::ApplySpecial() {
    if (!m_use_special || !m_special_material) return;
    if (batcherMode()) {
        if (auto* mr = m_meshrenderer.get()) mr->SetSharedMaterial(m_special_material);
    } else if (auto* sp = m_sp_renderer.get()) {
        sp->SetSharedMaterial(m_special_material);
    }
}

// In batcher mode the colour lives in the material, so even a read goes through material() and may
// create this component's copy. White is returned when there is no renderer or the shader lacks
// the property.
engine::Color BatcherRenderer::color() {
    if (batcherMode()) {
        if (m_meshrenderer) {
            auto mat = material();
            if (mat && mat->HasProperty(TranColor())) return mat->GetColor(TranColor());
        }
    } else if (auto* sp = m_sp_renderer.get()) {
        return sp->color;
    }
    return engine::Color::white();
}

// A call without a renderer or a matching property is dropped, not remembered for later.
void BatcherRenderer::SetColor(engine::Color c) {
    if (batcherMode()) {
        if (!m_meshrenderer) return;
        auto mat = material();
        if (!mat || !mat->HasProperty(TranColor())) return;
        mat->SetColor(TranColor(), c);
        // The alpha is written twice: within the colour and as a property of its own.
        mat->SetFloat(AlphaAdjustment(), c.a);
    } else if (auto* sp = m_sp_renderer.get()) {
        sp->color = c;
    }
}

// Fetched from the renderer on first use and cached. A material obtained this way counts as owned,
// so SetMaterial and OnDestroy free it.
std::shared_ptr<engine::Material> BatcherRenderer::material() {
    if (m_material) return m_material;
    engine::Renderer* r = activeRenderer();
    if (r == nullptr) return nullptr;
    m_material = r->material();
    ownsMaterial_ = m_material != nullptr;
    return m_material;
}

// Null is ignored. Otherwise material() returns the new one from now on, even if there is no
// renderer yet to receive it.
void BatcherRenderer::SetMaterial(std::shared_ptr<engine::Material> m) {
    if (!m) return;
    // Only this component's own copy is freed: a material the scripts hand
    // in stays theirs.
    if (m_material && ownsMaterial_ && m_material != m) engine::Object::Destroy(m_material.get());
    m_material = std::move(m);
    ownsMaterial_ = false;
    if (engine::Renderer* r = activeRenderer()) r->SetMaterial(m_material);
}

std::shared_ptr<engine::Material> BatcherRenderer::sharedMaterial() const {
    engine::Renderer* r = activeRenderer();
    return r ? r->sharedMaterial() : nullptr;
}

void BatcherRenderer::SetSharedMaterial(std::shared_ptr<engine::Material> m) {
    if (!m) return;
    if (engine::Renderer* r = activeRenderer()) r->SetSharedMaterial(std::move(m));
}

std::shared_ptr<engine::Mesh> BatcherRenderer::mesh() const {
    if (!batcherMode() || !m_meshFilter) return nullptr;
    return m_meshFilter->sharedMesh();
}

void BatcherRenderer::SetMesh(std::shared_ptr<engine::Mesh> m) {
    if (batcherMode() && m_meshFilter) m_meshFilter->SetSharedMesh(std::move(m));
}

// Before a renderer exists, the stored order that init() will hand out is returned.
int BatcherRenderer::sortingOrder() const {
    engine::Renderer* r = activeRenderer();
    return r ? r->sortingOrder : m_init_sorting_order;
}

void BatcherRenderer::SetSortingOrder(int order) {
    // Stored before init() so that a renderer added there starts with it. With an existing sprite
    // renderer at 5 and a call with 9, init() stores 5 and the line after it restores 9.
    m_init_sorting_order = order;
    init();
    // Initialisation takes an existing sprite renderer's order; the new one wins.
    m_init_sorting_order = order;
    if (engine::Renderer* r = activeRenderer()) r->sortingOrder = order;
}

// A separate copy made on first request and kept until OnDestroy; ApplySpecial sets the shared
// original, not this copy.
std::shared_ptr<engine::Material> BatcherRenderer::specialMaterial() {
    if (!_special_material && m_special_material)
        _special_material = engine::Material::Instantiate(*m_special_material);
    return _special_material;
}

void BatcherRenderer::Start() { init(); }

// Destroys before the resets, which drop the pointers needed for it. A material passed to
// SetMaterial is only released, not destroyed.
void BatcherRenderer::OnDestroy() {
    if (m_material && ownsMaterial_) engine::Object::Destroy(m_material.get());
    if (_special_material) engine::Object::Destroy(_special_material.get());
    m_material.reset();
    _special_material.reset();
    ownsMaterial_ = false;
}

// The cast relies on the registration above, which pairs this reader with BatcherRenderer. Fields
// absent from the JSON keep their current values.
void BatcherRenderer::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& self = static_cast<BatcherRenderer&>(component);
    Read(f, "m_atlas_name", self.m_atlas_name);
    Read(f, "m_sprite_name", self.m_sprite_name);
    Read(f, "m_is_zoff", self.m_is_zoff);
    Read(f, "m_is_web", self.m_is_web);
    Read(f, "m_init_sorting_order", self.m_init_sorting_order);
    Read(f, "m_use_as_sp", self.m_use_as_sp);
    Read(f, "m_use_special", self.m_use_special);
    if (auto it = f.find("m_draw_mode"); it != f.end()) {
        const int mode = it->get<int>();
        // Checked before the cast, which would accept any number: 3 throws here instead of
        // becoming an unknown draw mode.
        if (mode < 0 || mode > 2) throw std::runtime_error("BatcherRenderer: m_draw_mode is not 0, 1 or 2");
        self.m_draw_mode = static_cast<engine::SpriteDrawMode>(mode);
    }
    if (auto it = f.find("size"); it != f.end()) {
        if (!it->is_array() || it->size() != 2) throw std::runtime_error("BatcherRenderer: size is not [x, y]");
        self.size = engine::Vector2((*it)[0].get<float>(), (*it)[1].get<float>());
    }
    if (auto it = f.find("m_special_material"); it != f.end())
        self.m_special_material = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
}

}  // namespace kez
