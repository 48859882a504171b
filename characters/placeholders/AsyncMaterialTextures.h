#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/loop/Coroutine.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Loads textures onto the shared materials of a renderer: when started
// (after `m_delay` seconds of game time when above 0), every node's texture
// is requested at once and set under its property name on the material at
// its index; an index outside the renderer's materials changes nothing.
class AsyncMaterialTextures : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncMaterialTextures)

    struct TextureNode {
        int m_material_index = 0;
        std::string m_property_name;
        std::string m_path;
    };

    std::vector<TextureNode> m_nodes;
    engine::Ref<engine::Renderer> m_renderer;  // none: the object's own renderer
    float m_delay = 0;

    // Kept for the callers; they do nothing.
    void Excute() {}
    void resume() {}

    // Fields: m_nodes (objects with m_material_index, m_property_name,
    // m_path), m_renderer (a renderer of the template), m_delay.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void LoadAll();
    engine::Routine LoadAfterDelay();
};

}  // namespace kez
