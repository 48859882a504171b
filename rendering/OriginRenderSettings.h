#pragma once

#include <memory>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/render/Lighting.h"

namespace kez {

// The scene's render settings as a scene component found them: skybox, fog,
// ambient light and reflections (not lightmaps, probes or their mode), so
// that the component can put them back.
struct OriginRenderSettings {
    std::shared_ptr<engine::Material> originSkybox;
    bool originFog = false;
    engine::FogMode originFogMode = engine::FogMode::Linear;
    engine::Color originFogColor;
    float originFogStartDistance = 0;
    float originFogEndDistance = 0;
    float originFogDensity = 0;
    engine::AmbientMode originAmbientMode = engine::AmbientMode::Skybox;
    engine::Color originAmbientLight;
    engine::Color originSkyColor;
    engine::Color originEquatorColor;
    engine::Color originGroundColor;
    engine::DefaultReflectionMode originReflectionMode = engine::DefaultReflectionMode::Skybox;
    std::shared_ptr<engine::Texture> originCubemap;
    float originReflectionIntensity = 1;
    int originReflectionBounces = 1;

    // Reads the current render settings.
    void SaveRenderSettings();
    // Writes them back in the order a scene lighting asset sets them:
    // skybox; fog on, mode, colour, start, end, density; ambient mode, flat
    // colour, sky, equator, ground; reflection mode, cubemap, intensity,
    // bounces.
    void RestoreRenderSettings() const;
};

}  // namespace kez
