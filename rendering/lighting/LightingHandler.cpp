/*
 * Blends the directional light from its original to its new colour and intensity over time, and
 * applies ambient, reflection and fog settings. While isUpdatingLight is set, Update advances the
 * timer and writes the blended values to the handler's fields and to the light. After each such
 * write the global sprite colour is derived again from the light and the ambient colour.
 */
#include "rendering/lighting/LightingHandler.h"

#include <algorithm>

#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Shader.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/render/Lighting.h"
#include "resources/ResCache.h"

namespace kez {

namespace {

const bool kResetRegistered =
    engine::ResetList::Add("LightingHandler", [] { LightingHandler::SpriteColor = engine::Color(0, 0, 0, 0); });

}  // namespace

// A timer of 0.5 against a time of 2 gives 0.25, and a timer past the end is held at 1. A time of
// zero or less counts as finished at once, which avoids the division.
float LightingHandler::BlendFactor(float updateTimer, float updateTime) {
    if (!(updateTime > 0)) return 1;
    return std::clamp(updateTimer / updateTime, 0.0f, 1.0f);
}

void LightingHandler::Start() { updateSpriteColor(); }

void LightingHandler::Update() {
    if (!isUpdatingLight) return;
    updateTimer += engine::Time::deltaTime();
    const float t = BlendFactor(updateTimer, updateTime);
    const float intensity = originalDirectionIntensity + (newDirectionIntensity - originalDirectionIntensity) * t;
    const engine::Color color = engine::Color::Lerp(originalDirectionColor, newDirectionColor, t);
    // Ends the blend before the values are applied; t is already 1 here, so this last frame still
    // writes the target values.
    if (t >= 1) {
        updateTimer = 0;
        isUpdatingLight = false;
    }
    lightDirectionIntensity = intensity;
    lightDirectionColor = color;
    // A light destroyed meanwhile takes nothing; the blend still ends.
    if (!directionLight) return;
    directionLight->intensity = intensity;
    directionLight->color = color;
    updateSpriteColor();
}

void LightingHandler::updateSpriteColor() {
    if (!directionLight) return;
    static const engine::PropertyId spriteColorId = engine::Shader::PropertyToID("_SpriteColor");
    // A red of 0.5 at intensity 1 with an ambient red of 0.2 gives 0.5 * 0.68 + 0.2 = 0.54.
    SpriteColor = directionLight->color * directionLight->intensity * 0.68f + engine::RenderSettings::ambientLight();
    engine::Shader::SetGlobalColor(spriteColorId, SpriteColor);
}

void LightingHandler::setEnvironment(engine::Color ambientColor, int reflectionMode, const std::string& cubemapPath,
                                     float intensityMul, int bounces) {
    using RS = engine::RenderSettings;
    RS::SetAmbientLight(ambientColor);
    RS::defaultReflectionMode = engine::DefaultReflectionMode(reflectionMode);
    // An empty path requests no cubemap, while the other settings still apply.
    if (!cubemapPath.empty()) ResCache::SetCubemapAsync(gameObject(), cubemapPath);
    RS::SetReflectionIntensity(intensityMul);
    RS::SetReflectionBounces(bounces);
}

void LightingHandler::setFog(bool fog, engine::Color fogColor, int mode, float start, float end) {
    using RS = engine::RenderSettings;
    RS::fog = fog;
    // Switching fog off leaves the stored colour, mode and distances as they were.
    if (!fog) return;
    RS::fogColor = fogColor;
    RS::fogMode = engine::FogMode(mode);
    RS::fogStartDistance = start;
    RS::fogEndDistance = end;
}

void LightingHandler::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& h = dynamic_cast<LightingHandler&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("directionLight"); it != f.end()) {
        // The callback holds a Ref instead of a plain reference and tests it, so a handler
        // destroyed by then is not written to. An object that is not a Light leaves directionLight
        // null.
        engine::Ref<LightingHandler> self(&h);
        engine::ObjectTemplate::ResolveObjectReference(*it, [self](engine::Object* o) {
            if (self) self->directionLight = dynamic_cast<engine::Light*>(o);
        });
    }
}

}  // namespace kez
