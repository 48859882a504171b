/*
 * Turns the current LOD distance into the scale values that map objects share. ReadFields loads
 * the curves from the template, Awake publishes the component through a static reference, and
 * UpdateLod samples the curves and stores the results. Readers reach the stored numbers through
 * instance() and the getters, so they cost no curve evaluation of their own.
 */
#include "worldmap/LodScaleManager.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/loop/ResetList.h"
#include "platform/scene/ComponentRegistry.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodScaleManager>(&LodScaleManager::ReadFields);
    return true;
}();

// A missing or null field leaves the curve as it was. One that does not parse throws with the
// field's name before the curve is touched.
void ReadCurve(const nlohmann::json& fields, const char* name, engine::AnimationCurve& curve) {
    auto it = fields.find(name);
    if (it == fields.end() || it->is_null()) return;
    std::string error;
    std::optional<engine::AnimationCurve> read = engine::AnimationCurve::FromJson(*it, &error);
    if (!read) throw std::runtime_error("LodScaleManager: " + std::string(name) + ": " + error);
    curve = std::move(*read);
}

}  // namespace

// The reference is static, so the reset list gets a way to empty it; instance() is then null until
// another Awake.
const bool LodScaleManager::kResetRegistered = engine::ResetList::Add("LodScaleManager", [] { recorded_.reset(); });

void LodScaleManager::Awake() { recorded_ = this; }

// The distance is read once, so the seven values belong to the same camera state.
void LodScaleManager::UpdateLod() {
    const float distance = WorldCameraImpl::GetLodDistance();
    m_mapUIScale = mapUIScaleCurve.Evaluate(distance);
    m_mapHighSpUIScale = mapHighSpUIScaleCurve.Evaluate(distance);
    m_treeScale = treeScaleCurve.Evaluate(distance);
    m_unitScale = unitScaleCurve.Evaluate(distance);
    m_unitFadeScale = unitFadeCurve.Evaluate(distance);
    m_unitModelScale = unitModelScaleCurve.Evaluate(distance);
    m_unitModelFadeScale = unitModelFadeCurve.Evaluate(distance);
}

void LodScaleManager::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodScaleManager&>(component);
    ReadCurve(fields, "mapUIScaleCurve", self.mapUIScaleCurve);
    ReadCurve(fields, "mapHighSpUIScaleCurve", self.mapHighSpUIScaleCurve);
    ReadCurve(fields, "treeScaleCurve", self.treeScaleCurve);
    ReadCurve(fields, "unitScaleCurve", self.unitScaleCurve);
    ReadCurve(fields, "unitFadeCurve", self.unitFadeCurve);
    ReadCurve(fields, "unitModelScaleCurve", self.unitModelScaleCurve);
    ReadCurve(fields, "unitModelFadeCurve", self.unitModelFadeCurve);
}

}  // namespace kez
