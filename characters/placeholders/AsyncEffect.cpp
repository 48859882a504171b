/*
 * Loads an effect under a parent object and gives it the layering settings carried by this
 * placeholder. Start requests it unless Load was called earlier; when the request succeeds, Place
 * configures the effect and then calls onLoadSuccess. The answer may come after objects are gone,
 * so the callback tests its handles before using them.
 */
#include "characters/placeholders/AsyncEffect.h"

#include "characters/placeholders/PlaceholderSupport.h"
#include "characters/placeholders/TemplateFields.h"
#include "resources/ResCache.h"

namespace kez {
// _loaded is left false, so the copy's own Start makes a request. New settings must be added here
// by hand.
AsyncEffect::AsyncEffect(const AsyncEffect& other)
    : engine::Behaviour(other),
      onLoadSuccess(other.onLoadSuccess),
      url(other.url),
      replaceTarget(other.replaceTarget),
      parent(other.parent),
      mTarget(other.mTarget),
      mType(other.mType),
      useRenderQueue(other.useRenderQueue),
      mDepth(other.mDepth),
      useSharedMatrl(other.useSharedMatrl),
      mOrder(other.mOrder),
      root(other.root),
      baseOnWindow(other.baseOnWindow) {}

void AsyncEffect::Start() {
    if (!_loaded) Load();
}

void AsyncEffect::Load() {
    // Set at the request, not at the answer, so Start does not ask twice; an empty url counts as
    // loaded too.
    _loaded = true;
    if (url.empty()) return;
    engine::GameObject* under = parent ? parent.get() : gameObject();
    engine::Ref<AsyncEffect> self(this);
    engine::Ref<engine::GameObject> underRef(under);
    ResCache::AddGameObjectAsync(under, url, [self, underRef](bool ok, const auto& obj, const auto&) {
        engine::GameObject* effect = ok ? placeholders::AsGameObject(obj) : nullptr;
        // On failure, or when either object is gone, nothing is placed and onLoadSuccess is not
        // called.
        if (effect && self && underRef) self->Place(effect, underRef.get());
    });
}

void AsyncEffect::Place(engine::GameObject* effect, engine::GameObject* under) {
    auto* layer = effect->GetComponent<ParticleLayer>();
    // A ParticleLayer already on the effect is reused and its settings overwritten.
    if (!layer) layer = effect->AddComponent<ParticleLayer>();
    layer->CopyFromAsync(*this);
    placeholders::SetLayerRecursively(effect, under->layer());
    if (onLoadSuccess) onLoadSuccess(gameObject());
}

void AsyncEffect::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncEffect&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    Read(f, "url", c.url);
    ReadRef(f, "replaceTarget", c.replaceTarget);
    ReadRef(f, "parent", c.parent);
    ReadRef(f, "mTarget", c.mTarget);
    ReadEnum(f, "mType", c.mType, 0, 2);
    Read(f, "useRenderQueue", c.useRenderQueue);
    Read(f, "mDepth", c.mDepth);
    Read(f, "useSharedMatrl", c.useSharedMatrl);
    Read(f, "mOrder", c.mOrder);
    ReadRef(f, "root", c.root);
    Read(f, "baseOnWindow", c.baseOnWindow);
}

}  // namespace kez
