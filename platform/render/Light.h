#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Texture.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Matrix4x4.h"
#include "platform/scene/Behaviour.h"

namespace engine {

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };
enum class LightShadows { None = 0, Hard = 1, Soft = 2 };
enum class LightRenderMode { Auto = 0, ForcePixel = 1, ForceVertex = 2 };

// A light. Its direction is its transform's forward axis.
class Light : public Behaviour {
public:
    ENGINE_COMPONENT(Light)
    LightType type = LightType::Point;
    Color color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    LightShadows shadows = LightShadows::None;
    float shadowStrength = 1;
    float shadowBias = 0.05f;
    float shadowNormalBias = 0.4f;
    float shadowNearPlane = 0.2f;
    int cullingMask = -1;
    LightRenderMode renderMode = LightRenderMode::Auto;
    float bounceIntensity = 1;

    Vector3 forward() const;
    Matrix4x4 localToWorldMatrix() const;

    // Enabled lights on active objects, in the order they were enabled.
    static std::vector<Light*> GetLights();
    // The enabled list itself (entries may be destroyed or inactive).
    static const std::vector<Ref<Light>>& EnabledLights();
    static std::vector<Light*> GetLights(LightType type);

    // Fields: type, color [r,g,b,a], intensity, range, spotAngle, shadows,
    // shadowStrength, shadowBias, shadowNormalBias, shadowNearPlane,
    // cullingMask, renderMode, bounceIntensity.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;
};

// The forward pipeline's extra data of a light on the same object: whether
// the light takes its shadow biases from the pipeline settings or its own.
class UniversalAdditionalLightData : public Component {
public:
    ENGINE_COMPONENT(UniversalAdditionalLightData)
    bool usePipelineSettings = true;
    unsigned lightLayerMask = 1;
    static void ReadFields(Component& component, const nlohmann::json& fields);
};

enum class ReflectionProbeMode { Baked = 0, Realtime = 1, Custom = 2 };

// A box of the scene whose reflections come from one cube texture.
class ReflectionProbe : public Behaviour {
public:
    ENGINE_COMPONENT(ReflectionProbe)
    Vector3 size{10, 10, 10};
    Vector3 center{0, 0, 0};
    ReflectionProbeMode mode = ReflectionProbeMode::Baked;
    float intensity = 1;
    int importance = 1;
    bool boxProjection = false;
    std::shared_ptr<Texture> customBakedTexture;
    std::shared_ptr<Texture> bakedTexture;

    Vector3 position() const;
    // The probe's world box (its size about its centre, at its position).
    Bounds bounds() const;

    // Fields: size, center, mode, intensity, importance, boxProjection,
    // customBakedTexture and bakedTexture (asset references).
    static void ReadFields(Component& component, const nlohmann::json& fields);
};

}  // namespace engine
