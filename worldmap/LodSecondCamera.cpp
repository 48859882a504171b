/*
 * Drives a second camera's clip planes and shadows from a distance of its own instead of the world
 * camera's. SetCurrentDxf stores the distance and runs UpdateLod, which refits the planes and the
 * shadow distance each time but touches the light's shadow type only when a level threshold was
 * crossed. Crossings are measured against m_previousDxf, which LateUpdate brings up to date, so
 * updates within one frame compare with the same earlier value.
 */
#include "worldmap/LodSecondCamera.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodReactorRules.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodSecondCamera>(&LodSecondCamera::ReadFields);
    return true;
}();
}  // namespace

// The lower quality wins: a setting of 1 with a level quality of 2 gives 1, hard shadows. The
// clamp keeps the cast within the values 0 to 2.
engine::LightShadows CappedShadows(int quality) {
    return engine::LightShadows(
        std::clamp(std::min(GraphicsSettingManager::GetMainLightShadowQuality(), quality), 0, 2));
}

LodSecondCamera::LodSecondCamera() : world_plane(engine::Vector3::up(), engine::Vector3::zero()) { (void)kRegistered; }

void LodSecondCamera::SetCurrentDxf(float dxf) {
    m_currentDxf = dxf;
    UpdateLod();
}

bool LodSecondCamera::IsLodChanged() const { return ThresholdCrossed(lod_array, m_previousDxf, m_currentDxf); }
int LodSecondCamera::GetCurrentLodLevel() const { return LodLevelOf(lod_array, m_currentDxf); }
int LodSecondCamera::GetPreviousLodLevel() const { return LodLevelOf(lod_array, m_previousDxf); }

void LodSecondCamera::UpdateLod() {
    if (!gameObject()->activeSelf()) return;
    if (IsLodChanged()) updateShadowSetting();
    LodCamera::SetClipPlanes(m_camera.get(), nearPlaneCurve, farPlaneCurve, m_currentDxf, 1);
    updateShadowDistance();
}

void LodSecondCamera::updateShadowSetting() {
    if (!m_light) return;
    const int level = GetCurrentLodLevel();
    // A level without an entry leaves the light as it is: with two qualities, level 2 changes
    // nothing.
    if (level < 0 || std::size_t(level) >= qualities.size()) return;
    m_light->shadows = CappedShadows(qualities[std::size_t(level)]);
}

void LodSecondCamera::updateShadowDistance() { LodCamera::FitShadowDistance(m_camera.get(), world_plane); }

void LodSecondCamera::OnEnable() {
    OnLodChange();
    // OnLodChange can run scripts, which may destroy the object, so it is checked before further
    // use.
    if (!gameObject()) return;
    UpdateLod();
    TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = true;
}

void LodSecondCamera::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodSecondCamera&>(component);
    const LodFields f{fields, "LodSecondCamera"};
    f.Ints("qualities", self.qualities);
    f.Curve("nearPlaneCurve", self.nearPlaneCurve);
    f.Curve("farPlaneCurve", self.farPlaneCurve);
    f.Float("m_currentDxf", self.m_currentDxf);
}

}  // namespace kez
