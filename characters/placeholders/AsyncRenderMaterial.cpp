/*
 * On creation, asks the resource cache to load the material at `Url` for the renderer on the same
 * object; without a renderer or with an empty `Url` it requests nothing.
 */
#include "characters/placeholders/AsyncRenderMaterial.h"

#include "characters/placeholders/TemplateFields.h"
#include "platform/render/Renderer.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"

namespace kez {
void AsyncRenderMaterial::Awake() {
    auto* renderer = gameObject()->GetComponent<engine::Renderer>();
    if (renderer && !Url.empty()) ResCache::SetMaterialAsync(renderer, Url);
}

void AsyncRenderMaterial::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncRenderMaterial&>(component);
    if (f.is_object()) template_fields::Read(f, "Url", c.Url);
}

}  // namespace kez
