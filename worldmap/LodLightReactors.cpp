/*
 * Adapts the main light's shadows to the zoom in two ways. The fitter reactor follows the LOD
 * distance and writes new bounds on every update, while the light reactor follows the level and
 * picks a shadow type from a list, setting the light and a global shader keyword together.
 */
#include "worldmap/LodLightReactors.h"

#include <nlohmann/json.hpp>

#include "platform/assets/Shader.h"
#include "platform/scene/ComponentRegistry.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/LodSecondCamera.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodShadowFitter>(&LodShadowFitter::ReadFields);
    engine::ComponentRegistry::Register<LodMainLight>(&LodMainLight::ReadFields);
    return true;
}();
}  // namespace

void LodShadowFitter::UpdateLod() {
    (void)kRegistered;
    // Looked up on first use and then kept; while the object has no fitter, the lookup repeats at
    // every update and nothing is written.
    if (!m_fitter) m_fitter = GetComponent<KezShadowFitter>();
    if (!m_fitter) return;
    const float d = WorldCameraImpl::GetLodDistance();
    m_fitter->MaxHeight = m_height_curve.Evaluate(d);
    m_fitter->MaxDepth = m_depth_curve.Evaluate(d);
}

void LodShadowFitter::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodShadowFitter&>(component);
    const LodFields f{fields, "LodShadowFitter"};
    f.Curve("m_height_curve", self.m_height_curve);
    f.Curve("m_depth_curve", self.m_depth_curve);
}

void LodMainLight::Start() {
    m_light = GetComponent<engine::Light>();
    DoRegister();
}

void LodMainLight::UpdateLod() {
    // IsLodChanged comes last, so it is not called while the list is empty or the light is
    // missing.
    if (!qualities.empty() && m_light && IsLodChanged()) updateShadowSetting();
}

void LodMainLight::updateShadowSetting() {
    if (!m_light) return;
    const int level = GetCurrentLodLevel();
    // A level without an entry changes neither light nor keyword: with three qualities, levels 0
    // to 2 are applied and level 3 is ignored.
    if (level < 0 || std::size_t(level) >= qualities.size()) return;
    // Read before the assignment below, because the keyword depends on the old type as well as the
    // new one.
    const engine::LightShadows before = m_light->shadows;
    const engine::LightShadows now = CappedShadows(qualities[std::size_t(level)]);
    m_light->shadows = now;
    // Only a switch from hard to soft shadows turns the keyword off.
    if (now == engine::LightShadows::Soft && before == engine::LightShadows::Hard)
        engine::Shader::DisableKeyword("_NONSENSE");
    else engine::Shader::EnableKeyword("_NONSENSE");
}

void LodMainLight::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodMainLight"}.Ints("qualities", static_cast<LodMainLight&>(component).qualities);
}

}  // namespace kez
