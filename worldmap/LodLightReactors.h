#pragma once

#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/render/Light.h"
#include "rendering/shadows/KezShadowFitter.h"
#include "worldmap/LodBase.h"

namespace kez {

// The main light's shadow fitter's slab from two curves.
class LodShadowFitter : public LodBase {
public:
    ENGINE_COMPONENT(LodShadowFitter)
    engine::AnimationCurve m_height_curve;
    engine::AnimationCurve m_depth_curve;
    engine::Ref<KezShadowFitter> m_fitter;
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// The main light's shadow type per level, capped by the graphics settings;
// it touches the light only when a threshold is crossed.
class LodMainLight : public LodBase {
public:
    ENGINE_COMPONENT(LodMainLight)
    // Per level: 0 no shadows, 1 hard, 2 soft.
    std::vector<int> qualities;
    engine::Ref<engine::Light> m_light;
    void UpdateLod() override;
    void updateShadowSetting();
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    // Looks up the light and registers; no update.
    void Start() override;
};

}  // namespace kez
