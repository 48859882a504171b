/*
 * Sets an audio source's spatial blend each frame by evaluating a curve at the object's distance
 * from the audio listener. Awake looks up the source on the same object, and Update does the rest.
 */
#include "worldmap/LodSpatialBlend.h"

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "services/AudioManager.h"
#include "worldmap/LodReactorRules.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodSpatialBlend>(&LodSpatialBlend::ReadFields);
    return true;
}();
}  // namespace

void LodSpatialBlend::Update() {
    (void)kRegistered;
    distance = AudioManager::Instance()->GetDistanceFromListener(transform()->position());
    // Without an audio source the distance is still refreshed, but no curve is evaluated.
    if (audioSource) audioSource->SetSpatialBlend(spatialBlendCurve.Evaluate(distance));
}

void LodSpatialBlend::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodSpatialBlend"}.Curve("spatialBlendCurve",
                                               static_cast<LodSpatialBlend&>(component).spatialBlendCurve);
}

}  // namespace kez
