#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Stands in for an effect with a lighter form for lower graphics levels:
// when created, loads `url_default`, or `url_low` when it is set and the
// graphics level is below HIGH, under `target`, and puts the instance in its
// own place (pose, scale, layer). Without `url_default` nothing loads.
class AsyncGameStartEffect : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncGameStartEffect)

    std::string url_low;
    std::string url_default;
    engine::Ref<engine::GameObject> target;  // none: the placeholder's own object
    int graphicsLevel = 0;                   // the level read when created

    // Fields: url_low, url_default, target (an object of the template).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
};

}  // namespace kez
