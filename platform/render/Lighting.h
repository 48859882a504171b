#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Vector3.h"

namespace engine {

class Light;

enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };
enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };
enum class DefaultReflectionMode { Skybox = 0, Custom = 1 };

// The scene's environment: skybox, fog, ambient light and reflections, as
// the engine's defaults of a new scene until set.
class RenderSettings {
public:
    static inline std::shared_ptr<Material> skybox;
    static inline bool fog = false;
    static inline FogMode fogMode = FogMode::ExponentialSquared;
    static inline Color fogColor{0.5f, 0.5f, 0.5f, 1};
    static inline float fogStartDistance = 0;
    static inline float fogEndDistance = 300;
    static inline float fogDensity = 0.01f;
    static inline AmbientMode ambientMode = AmbientMode::Skybox;
    static inline Color ambientSkyColor{0.212f, 0.227f, 0.259f, 1};
    static inline Color ambientEquatorColor{0.114f, 0.125f, 0.133f, 1};
    static inline Color ambientGroundColor{0.047f, 0.043f, 0.035f, 1};
    static inline float ambientIntensity = 1;
    static inline DefaultReflectionMode defaultReflectionMode = DefaultReflectionMode::Skybox;
    static inline std::shared_ptr<Texture> customReflection;
    static inline int defaultReflectionResolution = 128;
    static inline Color subtractiveShadowColor{0.42f, 0.478f, 0.627f, 1};

    // The flat ambient colour is the sky colour.
    static Color ambientLight() { return ambientSkyColor; }
    static void SetAmbientLight(Color c) { ambientSkyColor = c; }
    // 0 to 1; values outside are clamped, as the engine does.
    static float reflectionIntensity() { return reflectionIntensity_; }
    static void SetReflectionIntensity(float v);
    // 1 to 5; values outside are clamped.
    static int reflectionBounces() { return reflectionBounces_; }
    static void SetReflectionBounces(int v);

    static void Reset();

private:
    static inline float reflectionIntensity_ = 1;
    static inline int reflectionBounces_ = 1;
};

// One baked lightmap: colour, dominant direction and shadow mask.
struct LightmapData {
    std::shared_ptr<Texture2D> lightmapColor;
    std::shared_ptr<Texture2D> lightmapDir;
    std::shared_ptr<Texture2D> shadowMask;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };

// Third-order spherical harmonics: 9 coefficients per colour channel.
struct SphericalHarmonicsL2 {
    std::array<std::array<float, 9>, 3> coefficients{};
    bool operator==(const SphericalHarmonicsL2&) const = default;
};

// Baked light probes: positions and their lighting.
class LightProbes : public Asset {
    KEZ_OBJECT_TYPE_DECL(LightProbes)
public:
    std::vector<Vector3> positions;
    std::vector<SphericalHarmonicsL2> bakedProbes;
    int count() const { return int(positions.size()); }
};

class LightmapSettings {
public:
    static inline std::vector<LightmapData> lightmaps;
    static inline LightmapsMode lightmapsMode = LightmapsMode::CombinedDirectional;
    static inline std::shared_ptr<LightProbes> lightProbes;
    static void Reset();
};

}  // namespace engine
