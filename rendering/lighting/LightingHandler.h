#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"
#include "platform/render/Light.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Sits beside the scene's directional light: blends its colour and
// intensity towards a target over a given time, publishes the sprite tint
// "_SpriteColor" to every shader, and sets the scene's ambient, reflection
// and fog settings when the scripts ask.
class LightingHandler : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LightingHandler)

    engine::Ref<engine::Light> directionLight;
    bool isUpdatingLight = false;
    float updateTimer = 0;
    float updateTime = 1;
    engine::Color originalDirectionColor = engine::Color::black();
    float originalDirectionIntensity = 1;
    engine::Color newDirectionColor = engine::Color::black();
    float newDirectionIntensity = 1;
    engine::Color lightDirectionColor = engine::Color::black();
    float lightDirectionIntensity = 1;

    // The last tint published as "_SpriteColor".
    static inline engine::Color SpriteColor{0, 0, 0, 0};

    // reflectionMode in the engine's numbering (0 skybox, 1 custom); a
    // cubemap path loads the custom reflection, which then takes over.
    void setEnvironment(engine::Color ambientColor, int reflectionMode, const std::string& cubemapPath,
                        float intensityMul, int bounces);
    // Switching fog on also sets its colour, mode (1 linear, 2 exponential,
    // 3 exponential squared) and distances; switching it off only switches.
    void setFog(bool fog, engine::Color fogColor, int mode, float start, float end);
    // (light colour × intensity × 0.68) + flat ambient, as "_SpriteColor".
    void updateSpriteColor();

    // The blend factor of a transition: an updateTime of 0 or below ends it.
    static float BlendFactor(float updateTimer, float updateTime);

    // Field: directionLight ({"$node": path, "component": "Light"}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez
