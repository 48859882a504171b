/*
 * Ties a unit's start, destruction and pool messages to its registration with the limiter, and
 * carries out the mode the limiter gives it. DoRegister and ReleaseRegister call the manager, and
 * the manager calls back UpdateStatus on joining and on each mode change. UpdateStatus then runs
 * DoChange, which for the layer units moves the object between the show and the hide layer.
 */
#include "characters/limiter/ScreenLimitUnitBase.h"

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "characters/LayerChangeSource.h"
#include "characters/placeholders/TemplateFields.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

ScreenLimitUnitBase::ScreenLimitUnitBase(ResourceType type, int limit) : m_type(type), m_limit_num(limit) {
    RegisterPoolMessages();
}

ScreenLimitUnitBase::ScreenLimitUnitBase(const ScreenLimitUnitBase& other)
    : engine::Behaviour(other), m_type(other.m_type), m_limit_num(other.m_limit_num) {
    RegisterPoolMessages();
}

ScreenLimitUnitBase::~ScreenLimitUnitBase() {
    // A unit freed without its destroy callback (never awoken) leaves no link behind.
    if (listed_)
        if (ScreenLimitManager* manager = ScreenLimitManager::Existing()) manager->Unlink(this);
}

void ScreenLimitUnitBase::RegisterPoolMessages() {
    RegisterMessage("OnCreate", &ScreenLimitUnitBase::DoRegister);
    RegisterMessage("OnDiscreate", &ScreenLimitUnitBase::ReleaseRegister);
}

void ScreenLimitUnitBase::DoRegister() {
    if (has_register_) return;
    // Set before the call, because AddUnit may run the change delegate, and a release from there
    // must find the unit registered. The flag also makes start and "OnCreate" together register
    // only once.
    has_register_ = true;
    ScreenLimitManager::GetInstance()->AddUnit(this);
}

void ScreenLimitUnitBase::ReleaseRegister() {
    if (!has_register_) return;
    has_register_ = false;
    ScreenLimitManager::GetInstance()->RemoveUnit(this);
}

void ScreenLimitUnitBase::UpdateStatus(ScreenLimitMode status) {
    if (status == m_cur_mode) return;
    // Stored before DoChange, which reads it through CurrentMode. A new unit is in None, so its
    // first Normal or Streamline counts as a change.
    m_cur_mode = status;
    DoChange();
    // A copy: the delegate may destroy this unit.
    if (ChangeDelegate notify = changeDelegate) notify();
}

void ScreenLimitUnitBase::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto& unit = static_cast<ScreenLimitUnitBase&>(component);
    template_fields::Read(fields, "m_limit_num", unit.m_limit_num);
}

void ScreenLimitUnitLayer::DoChange() {
    ScreenLimitManager* manager = ScreenLimitManager::GetInstance();
    engine::GameObject& go = *gameObject();
    if (CurrentMode() != ScreenLimitMode::Normal) {
        HideRecord::Hide(go, *this, manager->HideLayer(), false);
        return;
    }
    // Shown again: a model placeholder on the object loads only while shown
    // and hears of layer changes through the object's layer-change source.
    if (HideRecord::Show(go, *this, manager->ShowLayer(), false))
        if (auto* source = go.GetComponent<LayerChangeSource>())
            if (auto notify = source->layerChangeDelegate) notify();
}

// ReadFields casts without a check, so it may be registered only for classes derived from
// ScreenLimitUnitBase, as both of these are.
void RegisterScreenLimitComponents() {
    engine::ComponentRegistry::Register<ScreenLimitUnitSpriteAnimation>(&ScreenLimitUnitBase::ReadFields);
    engine::ComponentRegistry::Register<ScreenLimitUnitModel>(&ScreenLimitUnitBase::ReadFields);
}

}  // namespace kez
