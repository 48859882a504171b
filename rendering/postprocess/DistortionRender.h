#pragma once

#include <vector>

#include "platform/render/Renderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Hands the renderers of its object and children to the distortion step
// while enabled: the ordinary passes stop drawing them.
class DistortionRender : public engine::Behaviour {
public:
    ENGINE_COMPONENT(DistortionRender)

    std::vector<engine::Ref<engine::Renderer>> myRenderers;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace kez
