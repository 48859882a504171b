#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/render/Renderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Marks a hair object for the hair shadows: while enabled it is on the list
// the frame's hair target is chosen from. Its extra shadow casters also
// cast into the hair's depth map.
class HairRenderer : public engine::Behaviour {
public:
    ENGINE_COMPONENT(HairRenderer)
    HairRenderer() = default;
    // A copy is not on the list until it is enabled itself.
    HairRenderer(const HairRenderer& other) : Behaviour(other), ShadowCasters(other.ShadowCasters) {}

    std::vector<engine::Ref<engine::Renderer>> ShadowCasters;
    bool m_register = false;

    // Fields: "ShadowCasters", references to renderers of the same template.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Unregister();
};

}  // namespace kez
