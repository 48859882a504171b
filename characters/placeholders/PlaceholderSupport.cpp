/*
 * Loads a template and fits the instance to the placeholder it replaces. LoadInPlaceOf requests
 * the template, and its completion calls TakePlaceOf, which copies pose and scale and then passes
 * the layer down the tree.
 */
#include "characters/placeholders/PlaceholderSupport.h"

#include "platform/scene/Component.h"
#include "platform/scene/Transform.h"
#include "resources/ResCache.h"

namespace kez::placeholders {

void SetLayerRecursively(engine::GameObject* go, int layer) {
    go->SetLayer(layer);
    const engine::Transform* t = go->transform();
    for (int i = 0; i < t->childCount(); ++i) SetLayerRecursively(t->GetChild(i)->gameObject(), layer);
}

void TakePlaceOf(engine::GameObject* instance, const engine::GameObject& placeholder) {
    const engine::Transform* from = placeholder.transform();
    engine::Transform* to = instance->transform();
    // Position and rotation are set in world space because the instance may hang under a different
    // parent than the placeholder.
    to->SetPositionAndRotation(from->position(), from->rotation());
    to->SetLocalScale(from->localScale());
    SetLayerRecursively(instance, placeholder.layer());
}

void LoadInPlaceOf(engine::Component* placeholder, engine::GameObject* under, const std::string& url) {
    if (url.empty()) return;
    engine::Ref<engine::Component> self(placeholder);
    ResCache::AddGameObjectAsync(under, url, [self](bool ok, const std::shared_ptr<engine::Object>& obj, const auto&) {
        engine::GameObject* instance = ok ? AsGameObject(obj) : nullptr;
        // A failed load, or a result that is no GameObject, leaves `instance` null.
        if (instance && self) TakePlaceOf(instance, *self->gameObject());
    });
}

}  // namespace kez::placeholders
