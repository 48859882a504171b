/*
 * Registers a component that holds one animation curve, together with the reader that fills the
 * curve from the component's JSON fields.
 */
#include "characters/model/AnimationCurveCarrier.h"

#include <string>

#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {
namespace {

const bool registered = [] {
    engine::ComponentRegistry::Register<AnimationCurveCarrier>(&AnimationCurveCarrier::ReadFields);
    return true;
}();

}  // namespace

AnimationCurveCarrier::~AnimationCurveCarrier() = default;

void AnimationCurveCarrier::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AnimationCurveCarrier&>(component);
    if (!f.is_object()) return;
    auto it = f.find("curve");
    if (it == f.end()) return;
    std::string error;
    // A curve that cannot be read leaves the present one as it was and logs the reason; a missing
    // field is passed over silently.
    if (auto curve = engine::AnimationCurve::FromJson(*it, &error)) c.curve = std::move(*curve);
    else engine::Debug::LogWarning("AnimationCurveCarrier: curve not read: " + error);
}

}  // namespace kez
