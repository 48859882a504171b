#pragma once

#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Ref.h"

namespace kez {

class HairRenderer;

// The hair object of a frame: the first registered, enabled and active
// hair whose renderer has a material with all four hair passes.
struct HairTarget {
    engine::Ref<HairRenderer> script;
    engine::Ref<engine::Renderer> renderer;
    std::shared_ptr<engine::Material> mat;
    int submeshIndex = 0;
    int shadowCasterPass = -1;
    int deepOpacityPass = -1;
    int opaqueShadowPass = -1;
    int transparentShadowPass = -1;

    // The enabled hair components in the order they were enabled.
    static std::vector<engine::Ref<HairRenderer>>& hairs();
    // The frame's target; false (and an empty target) when no hair fits.
    static bool Find(HairTarget& target);
};

}  // namespace kez
