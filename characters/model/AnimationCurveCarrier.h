#pragma once

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Holds one animation curve for the scripts.
class AnimationCurveCarrier : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AnimationCurveCarrier)
    AnimationCurveCarrier() = default;
    AnimationCurveCarrier(const AnimationCurveCarrier&) = default;
    // Out of line, so that every user of the class links the registration.
    ~AnimationCurveCarrier() override;

    engine::AnimationCurve curve;

    // Field: curve (as AnimationCurve::FromJson reads it).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
