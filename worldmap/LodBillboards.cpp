/*
 * Scales map labels and sprites and turns them by a stored Euler angle. An LOD update of a
 * billboard first runs the cached scale of the base class and then passes the object and its angle
 * to the shared billboard rule. LodMapHighUISp changes both halves: its Scale multiplies in a
 * distance ramp read from LodCamera, and a flag decides whether the rotation is applied.
 * LodFacetsTweak derives from LodBase directly and uses the billboard rule alone. TweakRot applies
 * the stored angle outside an update.
 */
#include "worldmap/LodBillboards.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/math/Quaternion.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    // LodMapUI and LodTree add no fields of their own, so both share the reader of LodBillboard.
    engine::ComponentRegistry::Register<LodMapUI>(&LodBillboard::ReadFields);
    engine::ComponentRegistry::Register<LodTree>(&LodBillboard::ReadFields);
    engine::ComponentRegistry::Register<LodMapHighUISp>(&LodMapHighUISp::ReadFields);
    engine::ComponentRegistry::Register<LodFacetsTweak>(&LodFacetsTweak::ReadFields);
    return true;
}();

void rotateTo(engine::Transform* t, engine::Vector3 angle) { t->SetRotation(engine::Quaternion::Euler(angle)); }

}  // namespace

void LodBillboard::TweakRot() {
    (void)kRegistered;
    rotateTo(transform(), angle);
}

void LodBillboard::UpdateLod() {
    LodCachedScale::UpdateLod();
    // The virtual AppliesRotation lets a subclass switch off the rotation without overriding the
    // whole update.
    LodReactorRules::ApplyBillboard(*gameObject(), angle, AppliesRotation());
}

void LodBillboard::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodBillboard"}.Vector("angle", static_cast<LodBillboard&>(component).angle);
}

// With startX 30000, startY 1, endX 120000 and ratio 2, a distance of 10000 gives 1, 75000 gives 1
// + 45000 * 1 / 90000 = 1.5, and 210000 gives 3, because the line runs on past endX.
float LodMapHighUISp::Ramp(float d, float startX, float startY, float endX, float ratio) {
    // Equal points would divide by zero: the ramp steps at startX instead.
    if (endX == startX) return d <= startX ? startY : ratio;
    return startY + (std::max(d, startX) - startX) * (ratio - startY) / (endX - startX);
}

float LodMapHighUISp::Scale() const {
    // The defaults apply while no LodCamera has registered itself, so a label can be scaled before
    // the camera wakes.
    float startX = LodCamera::kDefaultStartX, startY = LodCamera::kDefaultStartY, endX = LodCamera::kDefaultEndX;
    if (const LodCamera* c = LodCamera::Instance.get()) {
        startX = c->mapHighSpUiStartX();
        startY = c->mapHighSpUiStartY();
        endX = c->mapHighSpUiEndX();
    }
    return CachedScale() * Ramp(WorldCameraImpl::GetLodDistance(), startX, startY, endX, ratio);
}

// Hides the base method rather than overriding it, so the flag is tested only in calls made
// through this type.
void LodMapHighUISp::TweakRot() {
    if (ifEnableTweak) rotateTo(transform(), angle);
}

void LodMapHighUISp::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    // The base reader fills the thresholds and the angle; the two fields below are this type's
    // own.
    LodBillboard::ReadFields(component, fields);
    auto& self = static_cast<LodMapHighUISp&>(component);
    const LodFields f{fields, "LodMapHighUISp"};
    f.Float("ratio", self.ratio);
    f.Bool("ifEnableTweak", self.ifEnableTweak);
}

void LodFacetsTweak::TweakRot() { rotateTo(transform(), angle); }

void LodFacetsTweak::UpdateLod() { LodReactorRules::ApplyBillboard(*gameObject(), angle); }

void LodFacetsTweak::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    // Goes to LodBase, not to LodBillboard, whose reader would cast the component to a type it is
    // not.
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodFacetsTweak"}.Vector("angle", static_cast<LodFacetsTweak&>(component).angle);
}

}  // namespace kez
