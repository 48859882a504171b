/*
 * Each update compares the wanted values with those last applied and forwards the differences,
 * after Start has looked up the camera and applied a first distance.
 */
#include "rendering/shadows/ShadowDistanceModify.h"

#include <cmath>

#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {

void ShadowDistanceModify::Start() {
    m_camera = gameObject()->GetComponent<engine::Camera>();
    // Replaces a distance set before Start; both fields then hold 10.
    m_shadow_distance = 10;
    SetDistance(10);
}

void ShadowDistanceModify::SetDistance(float value) {
    // A value that is not a number never reaches the settings; it stays
    // pending like a plane below 0.01.
    if (std::isnan(value)) return;
    _current_shadow_distance = value;
    GraphicsSettingManager::SetShadowDistance(value);
}

void ShadowDistanceModify::Update() {
    if (m_shadow_distance != _current_shadow_distance) SetDistance(m_shadow_distance);
    // The distance needs no camera, so it is handled before this check.
    if (!m_camera) return;
    // Both fields start at 0, so the camera keeps its own plane until one is set.
    if (m_near_clipping_plane != _current_near_clipping_plane && m_near_clipping_plane >= 0.01f) {
        m_camera->nearClipPlane = m_near_clipping_plane;
        _current_near_clipping_plane = m_near_clipping_plane;
    }
    if (m_far_clipping_plane != _current_far_clipping_plane && m_far_clipping_plane >= 0.01f) {
        m_camera->farClipPlane = m_far_clipping_plane;
        _current_far_clipping_plane = m_far_clipping_plane;
    }
}

}  // namespace kez
