#pragma once

#include "platform/math/Plane.h"
#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"
#include "rendering/shadows/KezShadowFitter.h"

namespace kez {

// Fits the pipeline's shadow distance to where the view's upper-right corner
// ray meets a horizontal plane, and gives the camera's shadow fitter the
// matching in-plane distance. Restores the distance it found when destroyed.
// It never clears its transform's change flag, so once the camera has moved
// it refits in every frame the flag stays set (the fitter clears it).
class ShadowDistanceUpdater : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ShadowDistanceUpdater)

    engine::Ref<engine::Camera> m_camera;
    engine::Ref<KezShadowFitter> m_shadow_fitter;
    engine::Plane world_plane;
    float m_original_distance = 0;
    bool m_init = false;
    float m_horizon = 0;
    engine::Vector3 m_view_point{1, 1, 0};

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // False when the fit went wrong (logged).
    bool Fit();
    bool started_ = false;
};

}  // namespace kez
