/*
 * Evaluates a curve at the LOD distance and writes the result into a property of shared materials.
 * LodAlpha and LodFog find their renderer's material when first needed and keep it. LodHighMap
 * gathers the materials of its whole hierarchy in Start and also switches the hierarchy's layer,
 * so that an almost transparent map is hidden instead of drawn.
 */
#include "worldmap/LodMaterialReactors.h"

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodAlpha>(&LodAlpha::ReadFields);
    engine::ComponentRegistry::Register<LodFog>(&LodFog::ReadFields);
    engine::ComponentRegistry::Register<LodHighMap>(&LodHighMap::ReadFields);
    return true;
}();

const engine::PropertyId kBaseColor{"_BaseColor"};
const engine::PropertyId kControlVis{"_ControlVis"};
const engine::PropertyId kAlpha{"_Alpha"};

}  // namespace

void LodAlpha::UpdateLod() {
    (void)kRegistered;
    // A material assigned beforehand is used as it is; otherwise the lookup repeats at every
    // update until one is found.
    if (!material) {
        engine::Renderer* r = GetComponent<engine::Renderer>();
        material = r ? r->sharedMaterial() : nullptr;
    }
    if (!material) {
        engine::Debug::Log("something wrong about lodalpha");
        return;
    }
    // The colour is read back first, so that only its alpha changes.
    engine::Color c = material->GetColor(kBaseColor);
    c.a = mAlphaCurve.Evaluate(WorldCameraImpl::GetLodDistance());
    material->SetColor(kBaseColor, c);
}

void LodAlpha::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodAlpha"}.Curve("mAlphaCurve", static_cast<LodAlpha&>(component).mAlphaCurve);
}

void LodFog::UpdateLod() {
    // A curve without keys leaves the material's value as it is.
    if (!CSWorldCamera::camera() || m_ctrl_vis.length() == 0) return;
    if (!m_renderer) m_renderer = GetComponent<engine::Renderer>();
    if (!m_material && m_renderer) m_material = m_renderer->sharedMaterial();
    if (!m_material) return;
    m_material->SetFloat(kControlVis, m_ctrl_vis.Evaluate(WorldCameraImpl::GetLodDistance()));
}

void LodFog::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodFog"}.Curve("m_ctrl_vis", static_cast<LodFog&>(component).m_ctrl_vis);
}

void LodHighMap::Start() {
    DoRegister();
    // Until these are looked up, both layers are -1 like m_current_layer, and UpdateLod leaves the
    // hierarchy's layer alone.
    m_hide_layer = engine::LayerMask::NameToLayer("Hide");
    m_show_layer = engine::LayerMask::NameToLayer("SceneNoLight");
    materials.clear();
    // A material used by several renderers is listed once for each and gets the same value
    // repeatedly.
    for (engine::Renderer* r : gameObject()->GetComponentsInChildren<engine::Renderer>(true))
        if (auto m = r->sharedMaterial()) materials.push_back(std::move(m));
}

void LodHighMap::UpdateLod() {
    const float a = m_alpha_curve.Evaluate(WorldCameraImpl::GetLodDistance());
    for (const auto& m : materials) m->SetFloat(kAlpha, a);
    const int layer = a <= 0.001f ? m_hide_layer : m_show_layer;
    // The hierarchy is walked only on a crossing: going from alpha 0.5 to 0.3 rewrites the
    // materials but not the layer, while going on to 0.001 hides it.
    if (layer == m_current_layer) return;
    m_current_layer = layer;
    if (layer == m_hide_layer) HideRecord::Hide(*gameObject(), *this, layer);
    else HideRecord::Show(*gameObject(), *this, layer);
}

void LodHighMap::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodHighMap"}.Curve("m_alpha_curve", static_cast<LodHighMap&>(component).m_alpha_curve);
}

}  // namespace kez
