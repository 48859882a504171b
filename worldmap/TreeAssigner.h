#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"
#include "platform/math/Vector4.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Gives one foliage renderer its own pivot, texture id and dyes through a
// property block, so that trees keep sharing their materials. The values go
// out when the tree has moved or its base dye changed.
class TreeAssigner : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TreeAssigner)

    TreeAssigner() = default;
    // A copy has the template's values; renderer and block are its own.
    TreeAssigner(const TreeAssigner& other);

    engine::Vector4 m_basemap_offset{1, 1, 0, 0};
    int m_map_id = 0;
    engine::Color m_base_dye = engine::Color::white();
    engine::Color m_emissive_dye = engine::Color::white();
    engine::Color _currentColor;
    engine::Color _currentEmissive;
    engine::Ref<engine::MeshRenderer> mr;
    std::optional<engine::MaterialPropertyBlock> mpb;

    // Fields: "m_basemap_offset" [x, y, z, w], "m_map_id", "m_base_dye" and
    // "m_emissive_dye" [r, g, b, a].
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void Update() override;

private:
    void ApplyValues();
};

}  // namespace kez
