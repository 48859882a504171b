/*
 * Copies plain component fields into post-process settings whenever they change. Each controller
 * keeps the last applied values in underscore-prefixed fields; Update compares against them and
 * calls an apply method, which records the new values, finds the volume on the same object and
 * writes to its shared profile. The focus-circle values are the exception: they go to global
 * shader properties, though still only when a volume is found.
 */
#include "rendering/postprocess/PostProcessControllers.h"

#include "core/KEZLog.h"
#include "platform/assets/Shader.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<DepthOfFieldController>();
    engine::ComponentRegistry::Register<ColorLookupController>();
    return true;
}();

// The volume on the controller's object, or null after the error line.
engine::Volume* VolumeOf(engine::Behaviour& self, const char* tag) {
    engine::Volume* v = self.GetComponent<engine::Volume>();
    // A volume without a profile is treated like no volume, because the callers dereference
    // sharedProfile without testing it.
    if (v == nullptr || !v->sharedProfile)
        KEZLog::Error(tag, "no post-process volume was found on \"{0}\"", self.gameObject()->name());
    return v != nullptr && v->sharedProfile ? v : nullptr;
}

}  // namespace

void DepthOfFieldController::OnEnable() {
    ApplyParameters(true);
    ApplyFocusPoint();
}

void DepthOfFieldController::OnDisable() { ApplyParameters(false); }

void DepthOfFieldController::Update() {
    if (dofEnabled != _dofEnabled || focusDistance != _focusDistance || focalLength != _focalLength ||
        aperture != _aperture)
        ApplyParameters(true);
    const engine::Vector2 d = focusPoint - _focusPoint;
    // The squared distance avoids a square root; the limit corresponds to a move of about 0.00001.
    // A step of 0.00002 gives 4e-10 and is applied, while 0.000005 gives 2.5e-11 and is not.
    // Smaller steps still add up, since _focusPoint changes only when values are applied.
    if (d.x * d.x + d.y * d.y >= 9.9999994e-11f || focusRadius != _focusRadius ||
        circleFocusIntensity != _circleFocusIntensity || focusEdgeHardness != _focusEdgeHardness)
        ApplyFocusPoint();
}

bool DepthOfFieldController::FindVolume() {
    volume = VolumeOf(*this, "DepthOfFieldController");
    return volume != nullptr;
}

void DepthOfFieldController::ApplyParameters(bool enabling) {
    // The values are recorded before the volume is looked up. If there is none, Update sees no
    // difference afterwards and the error is logged once per change, not every frame.
    _dofEnabled = dofEnabled;
    _focusDistance = focusDistance;
    _focalLength = focalLength;
    _aperture = aperture;
    if (!FindVolume()) return;
    engine::VolumeProfile& profile = *volume->sharedProfile;
    auto* dof = profile.TryGet<engine::DepthOfField>();
    if (dof == nullptr) {
        KEZLog::Warning("DepthOfFieldController", "this volume does not contain depth of field override!");
        dof = profile.Add<engine::DepthOfField>();
    }
    if (dof == nullptr) return;
    // Both conditions are needed: OnDisable passes false, which switches the effect off while
    // leaving the dofEnabled setting as it was. The lens values below are written in either case.
    if (dofEnabled && enabling) {
        dof->active = true;
        dof->mode.Override(engine::DepthOfFieldMode::Bokeh);
    } else {
        dof->active = false;
    }
    dof->focalLength.Override(focalLength);
    dof->focusDistance.Override(focusDistance);
    dof->aperture.Override(aperture);
}

void DepthOfFieldController::ApplyFocusPoint() {
    _focusPoint = focusPoint;
    _focusRadius = focusRadius;
    _circleFocusIntensity = circleFocusIntensity;
    _focusEdgeHardness = focusEdgeHardness;
    if (!FindVolume()) return;
    engine::Shader::SetGlobalVector("_FocusPoint",
                                    engine::Vector4(focusPoint.x, focusPoint.y, focusRadius, circleFocusIntensity));
    engine::Shader::SetGlobalFloat("_FocusEdgeHardness", focusEdgeHardness);
}

void ColorLookupController::Update() {
    if (lookup != _lookup) Apply();
}

void ColorLookupController::Apply() {
    // Recorded first, so a missing volume is reported once for each new lookup.
    _lookup = lookup;
    volume = VolumeOf(*this, "ColorLookupController");
    if (volume == nullptr) return;
    engine::VolumeProfile& profile = *volume->sharedProfile;
    auto* colorLookup = profile.TryGet<engine::ColorLookup>();
    // The override is added on demand, so the profile need not contain one beforehand.
    if (colorLookup == nullptr) colorLookup = profile.Add<engine::ColorLookup>();
    if (colorLookup != nullptr) colorLookup->texture.Override(lookup);
}

}  // namespace kez
