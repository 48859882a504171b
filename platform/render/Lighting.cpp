/*
 * Clamps the two bounded reflection settings and puts the shared scene lighting state back to the
 * values of a new scene. The state is static, so it outlives any one scene until a Reset is
 * called. The two Reset methods repeat the header's initialisers by hand, so a default changed in
 * one place must change in the other.
 */
#include "platform/render/Lighting.h"

#include <algorithm>

namespace engine {

KEZ_OBJECT_TYPE_DEF(LightProbes, &Asset::StaticType())

void RenderSettings::SetReflectionIntensity(float v) { reflectionIntensity_ = std::clamp(v, 0.f, 1.f); }

void RenderSettings::SetReflectionBounces(int v) { reflectionBounces_ = std::clamp(v, 1, 5); }

void RenderSettings::Reset() {
    skybox.reset();
    fog = false;
    fogMode = FogMode::ExponentialSquared;
    fogColor = {0.5f, 0.5f, 0.5f, 1};
    fogStartDistance = 0;
    fogEndDistance = 300;
    fogDensity = 0.01f;
    ambientMode = AmbientMode::Skybox;
    ambientSkyColor = {0.212f, 0.227f, 0.259f, 1};
    ambientEquatorColor = {0.114f, 0.125f, 0.133f, 1};
    ambientGroundColor = {0.047f, 0.043f, 0.035f, 1};
    ambientIntensity = 1;
    defaultReflectionMode = DefaultReflectionMode::Skybox;
    customReflection.reset();
    defaultReflectionResolution = 128;
    subtractiveShadowColor = {0.42f, 0.478f, 0.627f, 1};
    reflectionIntensity_ = 1;
    reflectionBounces_ = 1;
}

void LightmapSettings::Reset() {
    lightmaps.clear();
    lightmapsMode = LightmapsMode::CombinedDirectional;
    lightProbes.reset();
}

}  // namespace engine
