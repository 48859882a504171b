#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// Stands in for a renderer's material: when created, the renderer on its
// object gets its own copy of the material at `Url`.
class AsyncRenderMaterial : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncRenderMaterial)

    std::string Url;

    // Fields: Url.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
};

}  // namespace kez
