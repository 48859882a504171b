/*
 * Keeps enabled hair objects on the list shared through HairTarget, with m_register preventing a
 * second entry and making repeated removal harmless.
 */
#include "rendering/shadows/HairRenderer.h"

#include <algorithm>

#include "platform/assets/ObjectTemplate.h"
#include "rendering/shadows/HairTarget.h"

namespace kez {

void HairRenderer::OnEnable() {
    if (m_register) return;
    HairTarget::hairs().emplace_back(this);
    m_register = true;
}

void HairRenderer::OnDisable() { Unregister(); }

void HairRenderer::OnDestroy() { Unregister(); }

void HairRenderer::Unregister() {
    if (!m_register) return;
    auto& list = HairTarget::hairs();
    // Entries whose component is gone are swept out along with this one.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& h) { return !h || h.get() == this; }),
               list.end());
    m_register = false;
}

void HairRenderer::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& h = dynamic_cast<HairRenderer&>(component);
    if (!f.is_object()) return;
    auto it = f.find("ShadowCasters");
    if (it == f.end() || !it->is_array()) return;
    // Sized before any lookup, so a callback can write to slot i whenever it runs.
    h.ShadowCasters.assign(it->size(), {});
    engine::Ref<HairRenderer> self(&h);
    for (std::size_t i = 0; i < it->size(); ++i)
        engine::ObjectTemplate::ResolveObjectReference((*it)[i], [self, i](engine::Object* o) {
            // Skips the write if the component is gone by then; an object that is not a renderer
            // leaves its slot null.
            if (self) self->ShadowCasters[i] = dynamic_cast<engine::Renderer*>(o);
        });
}

}  // namespace kez
