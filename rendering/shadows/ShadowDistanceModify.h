#pragma once

#include <limits>

#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Pushes a shadow distance to the pipeline settings and near and far clip
// planes to its camera whenever the wanted values change. SetDistance lasts
// one frame only: the next update puts m_shadow_distance back, so scripts
// wanting a lasting change write that field. Planes below 0.01 are never
// applied and stay pending.
class ShadowDistanceModify : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ShadowDistanceModify)

    float m_shadow_distance = 0;
    float _current_shadow_distance = std::numeric_limits<float>::lowest();
    float m_near_clipping_plane = 0;
    float _current_near_clipping_plane = 0;
    float m_far_clipping_plane = 0;
    float _current_far_clipping_plane = 0;
    engine::Ref<engine::Camera> m_camera;

    void SetDistance(float value);

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez
