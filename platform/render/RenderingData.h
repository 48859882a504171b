#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Bounds.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Plane.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"

namespace engine {

class Renderer;
class ScriptableRenderer;
struct DrawMeshRequest;

// A shader pass tag value ("UniversalForward", "ShadowCaster"...) by number.
struct ShaderTagId {
    int id = -1;
    ShaderTagId() = default;
    ShaderTagId(std::string_view name) : id(PropertyToID(name)) {}
    ShaderTagId(const char* name) : id(PropertyToID(name)) {}
    bool operator==(const ShaderTagId&) const = default;
    std::string name() const { return PropertyIDName(id); }
};

// Render queue ranges, inclusive at both ends.
struct RenderQueueRange {
    int lowerBound = 0;
    int upperBound = 5000;
    static RenderQueueRange all() { return {0, 5000}; }
    static RenderQueueRange opaque() { return {0, 2500}; }
    static RenderQueueRange transparent() { return {2501, 5000}; }
    bool Contains(int queue) const { return queue >= lowerBound && queue <= upperBound; }
    bool operator==(const RenderQueueRange&) const = default;
};

struct FilteringSettings {
    RenderQueueRange renderQueueRange = RenderQueueRange::all();
    int layerMask = -1;
    unsigned renderingLayerMask = 0xffffffffu;
    FilteringSettings() = default;
    FilteringSettings(RenderQueueRange range, int layers = -1) : renderQueueRange(range), layerMask(layers) {}
};

// The sort of a DrawRenderers call. Ties always fall back to the sorting
// order, then the renderer's instance id, so that every sort is total.
enum class SortingCriteria : unsigned {
    None = 0,
    SortingLayer = 1,
    RenderQueue = 2,
    BackToFront = 4,
    QuantizedFrontToBack = 8,
    OptimizeStateChanges = 16,
    CanvasOrder = 32,
    RendererPriority = 64,
    CommonOpaque = SortingLayer | RenderQueue | QuantizedFrontToBack | OptimizeStateChanges | CanvasOrder,
    CommonTransparent = SortingLayer | RenderQueue | BackToFront | OptimizeStateChanges,
};
constexpr SortingCriteria operator|(SortingCriteria a, SortingCriteria b) {
    return SortingCriteria(unsigned(a) | unsigned(b));
}
constexpr bool HasCriteria(SortingCriteria set, SortingCriteria flag) { return (unsigned(set) & unsigned(flag)) != 0; }
std::string SortingCriteriaText(SortingCriteria c);

// What a draw sends per object.
enum class PerObjectData : unsigned {
    None = 0,
    LightProbe = 1,
    ReflectionProbes = 2,
    Lightmaps = 8,
    LightData = 16,
    LightIndices = 64,
    ShadowMask = 1024,
};
constexpr PerObjectData operator|(PerObjectData a, PerObjectData b) { return PerObjectData(unsigned(a) | unsigned(b)); }

struct DrawingSettings {
    static constexpr int kMaxShaderPasses = 16;
    std::array<ShaderTagId, kMaxShaderPasses> shaderPassNames{};
    int shaderPassCount = 0;
    SortingCriteria sorting = SortingCriteria::CommonOpaque;
    PerObjectData perObjectData = PerObjectData::None;
    bool enableDynamicBatching = false;
    bool enableInstancing = true;
    // Draws every object with this material (and pass) instead of its own.
    std::shared_ptr<Material> overrideMaterial;
    int overrideMaterialPassIndex = 0;
    int mainLightIndex = -1;

    DrawingSettings() = default;
    DrawingSettings(ShaderTagId tag, SortingCriteria s) : sorting(s) { SetShaderPassName(0, tag); }
    void SetShaderPassName(int index, ShaderTagId tag);
    ShaderTagId GetShaderPassName(int index) const { return shaderPassNames[std::size_t(index)]; }
};

enum class CompareFunction { Disabled = 0, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp {
    Keep = 0,
    Zero,
    Replace,
    IncrementSaturate,
    DecrementSaturate,
    Invert,
    IncrementWrap,
    DecrementWrap
};

struct StencilState {
    bool enabled = false;
    std::uint8_t readMask = 255;
    std::uint8_t writeMask = 255;
    CompareFunction compareFunction = CompareFunction::Always;
    StencilOp passOperation = StencilOp::Keep;
    StencilOp failOperation = StencilOp::Keep;
    StencilOp zFailOperation = StencilOp::Keep;
    bool operator==(const StencilState&) const = default;
};

// The render state a DrawRenderers call forces; only the masked parts apply.
struct RenderStateBlock {
    enum Mask : unsigned { Nothing = 0, Blend = 1, Raster = 2, Depth = 4, Stencil = 8, Everything = 15 };
    unsigned mask = Nothing;
    StencilState stencilState;
    int stencilReference = 0;
    RenderStateBlock() = default;
    explicit RenderStateBlock(unsigned m) : mask(m) {}
};

// A light the camera sees.
struct VisibleLight {
    Light* light = nullptr;
    LightType lightType = LightType::Point;
    Color finalColor;
    Matrix4x4 localToWorldMatrix;
    float range = 0;
    float spotAngle = 0;
};

// What the camera sees: the renderers and queued draws that pass its layer
// mask and frustum, in a fixed order (renderers in enable order, then the
// queued draws), and its lights.
struct VisibleObject {
    Renderer* renderer = nullptr;               // or
    const DrawMeshRequest* drawMesh = nullptr;  // a queued Graphics.DrawMesh
    Bounds bounds;
    int layer = 0;
    int instanceId = 0;
};

struct ScriptableCullingParameters {
    Camera* camera = nullptr;
    int cullingMask = -1;
    std::array<Plane, 6> planes{};
    Matrix4x4 cullingMatrix;
    float shadowDistance = 0;
    bool isOrthographic = false;
    Vector3 position;
};

class CullingResults {
public:
    std::vector<VisibleObject> visibleObjects;
    std::vector<VisibleLight> visibleLights;
    // The box around every shadow caster on a layer of both the camera's
    // and the light's culling mask (renderers with shadows on, enabled and
    // active); false when there is none. The stand-in casts no shadows of
    // queued draws.
    bool GetShadowCasterBounds(int lightIndex, Bounds& outBounds) const;
    // Whether that box exists, without building it.
    bool HasShadowCasters(int lightIndex) const;
    void Clear() {
        visibleObjects.clear();
        visibleLights.clear();
        casters_.clear();
    }

private:
    friend class ScriptableRenderContext;
    // The light's culling mask when it casts shadows, else 0.
    int ShadowCullingMask(int lightIndex) const;
    // Every shadow-casting renderer on a layer of the camera's mask, with its
    // box, visible or not.
    struct Caster {
        Bounds bounds;
        int layerBit;
    };
    std::vector<Caster> casters_;
};

struct CameraData {
    Camera* camera = nullptr;
    CameraType cameraType = CameraType::Game;
    RenderTextureDescriptor cameraTargetDescriptor;
    Rect pixelRect;
    float renderScale = 1;
    float aspectRatio = 1;
    bool isHdrEnabled = false;
    bool isSceneViewCamera = false;
    bool isDefaultViewport = true;
    bool requiresDepthTexture = false;
    bool requiresOpaqueTexture = false;
    bool postProcessEnabled = false;
    float maxShadowDistance = 0;
    Matrix4x4 viewMatrix;
    Matrix4x4 projectionMatrix;
    ScriptableRenderer* renderer = nullptr;
    int rendererIndex = 0;
    // Whether the camera's depth can be copied instead of drawn again: no
    // multisampling and a device with depth targets.
    bool canCopyDepth = false;
};

struct LightData {
    int mainLightIndex = -1;
    int additionalLightsCount = 0;
    int maxPerObjectAdditionalLightsCount = 0;
    std::vector<VisibleLight>* visibleLights = nullptr;
    bool supportsAdditionalLights = true;
};

struct ShadowData {
    bool supportsMainLightShadows = false;
    bool requiresScreenSpaceShadowResolve = false;
    int mainLightShadowmapWidth = 0;
    int mainLightShadowmapHeight = 0;
    int mainLightShadowCascadesCount = 1;
    Vector3 mainLightShadowCascadesSplit;
    bool supportsAdditionalLightShadows = false;
    int additionalLightsShadowmapWidth = 0;
    int additionalLightsShadowmapHeight = 0;
    bool supportsSoftShadows = false;
    int shadowmapDepthBufferBits = 16;
    // Per visible light: (depth bias, normal bias, 0, 0).
    std::vector<Vector4> bias;
};

struct RenderingData {
    CullingResults* cullResults = nullptr;
    CameraData cameraData;
    LightData lightData;
    ShadowData shadowData;
    PerObjectData perObjectData = PerObjectData::None;
    bool supportsDynamicBatching = false;
    bool postProcessingEnabled = false;
};

}  // namespace engine
