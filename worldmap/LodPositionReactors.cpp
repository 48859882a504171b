/*
 * Moves objects with the zoom by writing their local position from curves of the LOD distance.
 * LodOffset sets the enabled axes directly, and LodAutoShift blends between a remembered start and
 * zero. Neither adds to what it wrote last, so repeated updates at one distance give the same
 * position.
 */
#include "worldmap/LodPositionReactors.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodOffset>(&LodOffset::ReadFields);
    engine::ComponentRegistry::Register<LodAutoShift>(&LodAutoShift::ReadFields);
    return true;
}();
}  // namespace

void LodOffset::UpdateLod() {
    (void)kRegistered;
    if (!mXOffset && !mYOffset && !mZOffset) return;
    const float d = WorldCameraImpl::GetLodDistance();
    engine::Transform* t = transform();
    if (handleRotation) {
        // Starts from zero, so the previous local position is discarded and a disabled axis adds
        // nothing. With only mXOffset on, a curve value of 3 and the object turned 180 degrees
        // about its up axis, the result is (-3, 0, 0).
        engine::Vector3 p = engine::Vector3::zero();
        if (mXOffset) p = p + t->right() * mXOffsetCurve.Evaluate(d);
        if (mYOffset) p = p + t->up() * mYOffsetCurve.Evaluate(d);
        if (mZOffset) p = p + t->forward() * mZOffsetCurve.Evaluate(d);
        t->SetLocalPosition(p);
        return;
    }
    // Here a disabled axis keeps its present value: (1, 2, 3) with only mYOffset on and a curve
    // value of 5 becomes (1, 5, 3).
    engine::Vector3 p = t->localPosition();
    if (mXOffset) p.x = mXOffsetCurve.Evaluate(d);
    if (mYOffset) p.y = mYOffsetCurve.Evaluate(d);
    if (mZOffset) p.z = mZOffsetCurve.Evaluate(d);
    t->SetLocalPosition(p);
}

void LodOffset::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodOffset&>(component);
    const LodFields f{fields, "LodOffset"};
    f.Bool("mXOffset", self.mXOffset);
    f.Bool("mYOffset", self.mYOffset);
    f.Bool("mZOffset", self.mZOffset);
    f.Curve("mXOffsetCurve", self.mXOffsetCurve);
    f.Curve("mYOffsetCurve", self.mYOffsetCurve);
    f.Curve("mZOffsetCurve", self.mZOffsetCurve);
    f.Bool("handleRotation", self.handleRotation);
}

void LodAutoShift::UpdateLod() {
    engine::Transform* t = transform();
    // Must be taken before the first move, or the shift would start from an already shifted
    // position.
    if (!initLocalPos) initLocalPos = t->localPosition();
    const float s = std::clamp(mShiftCurve.Evaluate(WorldCameraImpl::GetLodDistance()), 0.0f, 1.0f);
    const engine::Vector3 p0 = *initLocalPos;
    // A start of (4, 0, 2) with s = 0.25 gives (3, 0, 1.5); s = 1 gives zero.
    t->SetLocalPosition(p0 + (engine::Vector3::zero() - p0) * s);
}

// Takes the present position as the new start, even a shifted one: an object moved from (4, 0, 0)
// to (2, 0, 0) at s = 0.5 then goes to (1, 0, 0) at the next update.
void LodAutoShift::ResetInitLocalPosS(LodAutoShift* self) {
    if (self) self->initLocalPos = self->transform()->localPosition();
}

void LodAutoShift::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodAutoShift"}.Curve("mShiftCurve", static_cast<LodAutoShift&>(component).mShiftCurve);
}

}  // namespace kez
