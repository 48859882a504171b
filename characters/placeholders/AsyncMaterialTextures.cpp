/*
 * Requests a texture for each node and sets it on one of a renderer's shared materials when it
 * arrives. Start settles the renderer and then calls LoadAll, directly or through the delay
 * coroutine. Each answer is handled by itself, so textures may land in any order and one failure
 * does not stop the others.
 */
#include "characters/placeholders/AsyncMaterialTextures.h"

#include <memory>

#include "characters/placeholders/TemplateFields.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"

namespace kez {
void AsyncMaterialTextures::Start() {
    if (!m_renderer) m_renderer = gameObject()->GetComponent<engine::Renderer>();
    if (!m_renderer || m_nodes.empty()) return;
    if (m_delay > 0) StartCoroutine(LoadAfterDelay());
    else LoadAll();
}

engine::Routine AsyncMaterialTextures::LoadAfterDelay() {
    co_await engine::WaitForSeconds(m_delay);
    LoadAll();
}

void AsyncMaterialTextures::LoadAll() {
    engine::Ref<AsyncMaterialTextures> self(this);
    for (const TextureNode& node : m_nodes) {
        ResCache::LoadTextureAsync(
            gameObject(), node.m_path,
            [self, index = node.m_material_index, property = node.m_property_name](
                bool ok, const std::shared_ptr<engine::Object>& obj, const auto&) {
                auto texture = std::dynamic_pointer_cast<engine::Texture>(obj);
                if (!ok || !texture || !self || !self->m_renderer) return;
                // Looked up on arrival, so the index applies to the materials the renderer has by
                // then; an empty slot is skipped as well.
                const auto& materials = self->m_renderer->sharedMaterials();
                if (index < 0 || index >= int(materials.size()) || !materials[std::size_t(index)]) return;
                materials[std::size_t(index)]->SetTexture(property, texture);
            });
    }
}

void AsyncMaterialTextures::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncMaterialTextures&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    if (auto it = f.find("m_nodes"); it != f.end() && it->is_array()) {
        // An array replaces the whole list, even when it is empty; without one the present nodes
        // stay.
        c.m_nodes.clear();
        for (const nlohmann::json& n : *it) {
            TextureNode node;
            if (n.is_object()) {
                Read(n, "m_material_index", node.m_material_index);
                Read(n, "m_property_name", node.m_property_name);
                Read(n, "m_path", node.m_path);
            }
            // An entry that is not an object still adds a node with default values, so list
            // positions match the array.
            c.m_nodes.push_back(std::move(node));
        }
    }
    ReadRef(f, "m_renderer", c.m_renderer);
    Read(f, "m_delay", c.m_delay);
}

}  // namespace kez
