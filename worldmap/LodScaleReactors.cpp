#include "worldmap/LodScaleReactors.h"

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/LayerMask.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

template <class T>
void registerPlain() {
    engine::ComponentRegistry::Register<T>(&LodBase::ReadFields);
}

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodAutoScale>(&LodAutoScale::ReadFields);
    engine::ComponentRegistry::Register<LodHideAndShow>(&LodHideAndShow::ReadFields);
    engine::ComponentRegistry::Register<LodModel>(&LodModel::ReadFields);
    registerPlain<LodUnitFade>();
    registerPlain<LodModelFade>();
    registerPlain<LodUnit>();
    registerPlain<Lod3DTree>();
    return true;
}();

engine::Vector3 uniform(float s) { return engine::Vector3(s, s, s); }

}  // namespace

// ---------------------------------------------------------------- LodAutoScale

LodAutoScale::LodAutoScale()
    : m_show_layer(engine::LayerMask::NameToLayer("Scene")), m_hide_layer(engine::LayerMask::NameToLayer("Hide")) {
    (void)kRegistered;
}

bool LodAutoScale::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

void LodAutoScale::SetShowLayer(int layer) {
    m_show_layer = layer;
    if (m_is_change_layer && !isHide() && layer != gameObject()->layer()) HideRecord::Show(*gameObject(), *this, layer);
}

void LodAutoScale::UpdateLod() {
    _scale = uniform(mScaleCurve.Evaluate(WorldCameraImpl::GetLodDistance()));
    transform()->SetLocalScale(_scale);
    if (!m_is_change_layer) return;
    LodReactorRules::ApplyHideRule(*gameObject(), _scale, *this, m_hide_layer, m_show_layer);
}

void LodAutoScale::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodAutoScale&>(component);
    const LodFields f{fields, "LodAutoScale"};
    f.Curve("mScaleCurve", self.mScaleCurve);
    f.Bool("m_is_change_layer", self.m_is_change_layer);
    f.Int("showLayer", self.m_show_layer);
}

// ---------------------------------------------------------------- LodHideAndShow

LodHideAndShow::LodHideAndShow() : m_hide_layer(engine::LayerMask::NameToLayer("Hide")) {}

void LodHideAndShow::Awake() {
    // The name comes with the template, after the constructor.
    m_show_layer = engine::LayerMask::NameToLayer(m_show_layer_name.empty() ? "Scene" : m_show_layer_name);
    m_hide_layer = engine::LayerMask::NameToLayer("Hide");
}

bool LodHideAndShow::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

void LodHideAndShow::UpdateLod() {
    const engine::Vector3 scale = uniform(scaleCurve.Evaluate(WorldCameraImpl::GetLodDistance()));
    transform()->SetLocalScale(scale);
    LodReactorRules::ApplyHideRule(*gameObject(), scale, *this, m_hide_layer, m_show_layer, changeChildren);
}

void LodHideAndShow::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodHideAndShow&>(component);
    const LodFields f{fields, "LodHideAndShow"};
    f.Curve("scaleCurve", self.scaleCurve);
    f.Text("m_show_layer_name", self.m_show_layer_name);
    f.Bool("changeChildren", self.changeChildren);
}

// ---------------------------------------------------------------- cached scales

LodCachedScale::LodCachedScale(Source source, bool hides)
    : m_show_layer(engine::LayerMask::NameToLayer("Scene")),
      m_hide_layer(engine::LayerMask::NameToLayer("Hide")),
      source_(source),
      hides_(hides) {}

float LodCachedScale::CachedScale() const {
    const LodScaleManager* m = LodReactorRules::ScaleCache();
    if (!m) return 1;
    switch (source_) {
        case Source::UnitFade: return m->unitFadeScale();
        case Source::UnitModelFade: return m->unitModelFadeScale();
        case Source::Unit: return m->unitScale();
        case Source::UnitModel: return m->unitModelScale();
        case Source::Tree: return m->treeScale();
        case Source::MapUI: return m->mapUIScale();
        case Source::MapHighSpUI: return m->mapHighSpUIScale();
    }
    return 1;
}

LodCachedScale::LodCachedScale(const LodCachedScale& other)
    : LodBase(other),
      _scale(other._scale),
      m_show_layer(other.m_show_layer),
      m_hide_layer(other.m_hide_layer),
      source_(other.source_),
      hides_(other.hides_) {}

bool LodCachedScale::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

void LodCachedScale::UpdateLod() {
    _scale = uniform(Scale());
    if (!transform_) transform_ = transform();
    transform_->SetLocalScale(_scale);
    if (hides_) LodReactorRules::ApplyHideRule(*gameObject(), _scale, *this, m_hide_layer, m_show_layer);
}

void LodModel::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodModel"}.Float("rate", static_cast<LodModel&>(component).rate);
}

}  // namespace kez
