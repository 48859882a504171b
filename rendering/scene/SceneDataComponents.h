#pragma once

// Scene data that the client carries without reading it.

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"
#include "platform/render/Light.h"
#include "platform/scene/Behaviour.h"

namespace kez {

enum class EnviroumentMode { Gradient = 1, Color = 3 };

// The environment lighting a scene was authored with.
class EnviroumentLightData : public engine::Behaviour {
public:
    ENGINE_COMPONENT(EnviroumentLightData)

    engine::Ref<engine::Light> sunSource;
    EnviroumentMode source = EnviroumentMode::Color;
    engine::Color skyColor = engine::Color::white();
    engine::Color equatorColor = engine::Color::white();
    engine::Color groundColor = engine::Color::white();

    // Copies the scene's ambient mode and colours (an ambient mode other
    // than trilight or flat keeps its engine number).
    void SyncSceneData();

    // Fields: source (1 or 3), skyColor, equatorColor, groundColor.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// Which environment a scene uses.
class EnvironmentConfig : public engine::Behaviour {
public:
    ENGINE_COMPONENT(EnvironmentConfig)

    int environmentID = 1;

    // Field: environmentID.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// Marks a cutscene's effects.
class TimelineEffectController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TimelineEffectController)
};

}  // namespace kez
