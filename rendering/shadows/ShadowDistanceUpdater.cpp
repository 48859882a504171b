/*
 * Casts a view ray at a horizontal plane and turns the hit distance into the pipeline's shadow
 * distance. Start has to run first: it builds the plane, finds the camera and saves the distance
 * that OnDestroy puts back.
 */
#include "rendering/shadows/ShadowDistanceUpdater.h"

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "platform/log/Debug.h"
#include "platform/math/Ray.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {

void ShadowDistanceUpdater::Start() {
    world_plane = engine::Plane(engine::Vector3::up(), engine::Vector3(0, m_horizon, 0));
    m_camera = gameObject()->GetComponent<engine::Camera>();
    m_shadow_fitter = gameObject()->GetComponent<KezShadowFitter>();
    m_original_distance = GraphicsSettingManager::GetShadowDistance();
    started_ = true;
}

void ShadowDistanceUpdater::Update() {
    if (!m_camera) return;
    if (m_camera->fieldOfView < 0.001f || m_camera->orthographic) return;
    // The first fit ignores the change flag; after that the flag decides.
    if (m_init && !transform()->hasChanged()) return;
    m_init = true;
    Fit();
}

bool ShadowDistanceUpdater::Fit() {
    const engine::Ray ray = m_camera->ViewportPointToRay(m_view_point);
    float enter = 0;
    const bool hit = world_plane.Raycast(ray, enter);
    const float c = std::ceil(enter + m_camera->nearClipPlane);
    const float y = ray.direction.y;
    if (!std::isfinite(enter) || !std::isfinite(y) || std::isnan(c)) {
        engine::Debug::LogError(FormatText("Out of view frustum: fov:{0},nearPlane:{1},farPlane:{2}",
                                           m_camera->fieldOfView, m_camera->nearClipPlane, m_camera->farClipPlane));
        return false;
    }
    // A ray that misses the plane is no error: the present distance stays.
    if (!hit) return true;
    // The fitter's value below divides half of c by the horizontal part of the unit direction: c =
    // 40 and y = -0.6 give 20 / 0.8 = 25.
    GraphicsSettingManager::SetShadowDistance(c);
    // A unit direction whose |y| rounds above 1 counts as straight down: an
    // infinite distance, which the fitter takes as a fit it cannot make.
    if (m_shadow_fitter) m_shadow_fitter->ShadowDistInPlane = c * 0.5f / std::sqrt(std::max(0.0f, 1 - y * y));
    return true;
}

void ShadowDistanceUpdater::OnDestroy() {
    // Before Start the saved value is still 0 and must not be written back.
    if (started_) GraphicsSettingManager::SetShadowDistance(m_original_distance);
}

}  // namespace kez
