#pragma once

#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Plane.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "worldmap/LodBase.h"

namespace kez {

// The reactor of a second camera (a scene camera showing the map from
// another view): its clip planes and shadow distance, and a per-level cap on
// a light's shadow type, follow its own LOD distance, which the scripts set.
class LodSecondCamera : public LodBase {
public:
    ENGINE_COMPONENT(LodSecondCamera)
    LodSecondCamera();

    engine::Ref<engine::Camera> m_camera;
    engine::Ref<engine::Light> m_light;
    // Per level: 0 no shadows, 1 hard, 2 soft.
    std::vector<int> qualities;
    engine::AnimationCurve nearPlaneCurve;
    engine::AnimationCurve farPlaneCurve;
    engine::Plane world_plane;
    float m_currentDxf = 0;
    // m_currentDxf as the last frame ended.
    float m_previousDxf = 0;

    float currentDxf() const { return m_currentDxf; }
    // Stores the distance and updates at once.
    void SetCurrentDxf(float dxf);

    void UpdateLod() override;
    bool IsLodChanged() const;
    int GetCurrentLodLevel() const;
    int GetPreviousLodLevel() const;
    void updateShadowSetting();
    void updateShadowDistance();

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void LateUpdate() override { m_previousDxf = m_currentDxf; }
};

// The light's shadow type for a level's quality, capped by the graphics
// settings' main-light shadow quality.
engine::LightShadows CappedShadows(int quality);

}  // namespace kez
