/*
 * Copies the global render settings into the struct's fields and writes them back later. The two
 * methods cover the same sixteen settings, so one added to either needs its counterpart in the
 * other. Saving has to come first, because restoring an unfilled struct would write its default
 * values over the scene. The shared pointers keep the saved skybox and cubemap alive in between.
 */
#include "rendering/OriginRenderSettings.h"

namespace kez {

void OriginRenderSettings::SaveRenderSettings() {
    using RS = engine::RenderSettings;
    originSkybox = RS::skybox;
    originFog = RS::fog;
    originFogMode = RS::fogMode;
    originFogColor = RS::fogColor;
    originFogStartDistance = RS::fogStartDistance;
    originFogEndDistance = RS::fogEndDistance;
    originFogDensity = RS::fogDensity;
    originAmbientMode = RS::ambientMode;
    originAmbientLight = RS::ambientLight();
    originSkyColor = RS::ambientSkyColor;
    originEquatorColor = RS::ambientEquatorColor;
    originGroundColor = RS::ambientGroundColor;
    originReflectionMode = RS::defaultReflectionMode;
    originCubemap = RS::customReflection;
    originReflectionIntensity = RS::reflectionIntensity();
    originReflectionBounces = RS::reflectionBounces();
}

// Leaves the snapshot untouched, so it can be applied again. Ambient light, reflection intensity
// and bounces go through setters, the rest are plain assignments.
void OriginRenderSettings::RestoreRenderSettings() const {
    using RS = engine::RenderSettings;
    RS::skybox = originSkybox;
    RS::fog = originFog;
    RS::fogMode = originFogMode;
    RS::fogColor = originFogColor;
    RS::fogStartDistance = originFogStartDistance;
    RS::fogEndDistance = originFogEndDistance;
    RS::fogDensity = originFogDensity;
    RS::ambientMode = originAmbientMode;
    RS::SetAmbientLight(originAmbientLight);
    RS::ambientSkyColor = originSkyColor;
    RS::ambientEquatorColor = originEquatorColor;
    RS::ambientGroundColor = originGroundColor;
    RS::defaultReflectionMode = originReflectionMode;
    RS::customReflection = originCubemap;
    RS::SetReflectionIntensity(originReflectionIntensity);
    RS::SetReflectionBounces(originReflectionBounces);
}

}  // namespace kez
