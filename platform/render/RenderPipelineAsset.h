#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/assets/DataAsset.h"
#include "platform/loop/Seam.h"
#include "platform/math/Vector3.h"
#include "platform/render/ScriptableRenderer.h"

namespace engine {

enum class ShadowResolution { _256 = 256, _512 = 512, _1024 = 1024, _2048 = 2048, _4096 = 4096 };
enum class MsaaQuality { Disabled = 1, _2x = 2, _4x = 4, _8x = 8 };

// The forward pipeline's settings asset: the standard settings, typed, with
// the engine's refusals and clamps on write, its renderer data list and the
// renderers made from it. Bundles store it as "RenderPipelineSettings" data;
// its fields keep their JSON, so a derived asset can read fields of its own.
class UniversalRenderPipelineAsset : public RenderPipelineSettings {
    KEZ_OBJECT_TYPE_DECL(UniversalRenderPipelineAsset)
public:
    UniversalRenderPipelineAsset();
    ~UniversalRenderPipelineAsset() override;

    bool supportsHDR() const { return supportsHDR_; }
    void SetSupportsHDR(bool v) { supportsHDR_ = v; }
    // 0.1 to 2.
    float renderScale() const { return renderScale_; }
    void SetRenderScale(float v);
    int msaaSampleCount() const { return msaa_; }
    void SetMsaaSampleCount(int v);
    bool supportsCameraDepthTexture = false;
    bool supportsCameraOpaqueTexture = false;

    bool supportsMainLightShadows = true;
    int mainLightShadowmapResolution() const { return mainShadowRes_; }
    void SetMainLightShadowmapResolution(int v) { mainShadowRes_ = v; }
    bool supportsAdditionalLightShadows = false;
    int additionalLightsShadowmapResolution() const { return additionalShadowRes_; }
    void SetAdditionalLightsShadowmapResolution(int v) { additionalShadowRes_ = v; }
    // 0 to 8 (4 on OpenGL ES 2).
    int maxAdditionalLightsCount() const { return maxAdditionalLights_; }
    void SetMaxAdditionalLightsCount(int v);
    // 0 and more.
    float shadowDistance() const { return shadowDistance_; }
    void SetShadowDistance(float v);
    // 1 to 4; other values are refused with the engine's error.
    int shadowCascadeCount() const { return cascadeCount_; }
    bool SetShadowCascadeCount(int v);
    float cascade2Split = 0.25f;
    Vector2 cascade3Split{0.1f, 0.3f};
    Vector3 cascade4Split{0.067f, 0.2f, 0.467f};
    // 0 to 10.
    float shadowDepthBias() const { return depthBias_; }
    void SetShadowDepthBias(float v);
    float shadowNormalBias() const { return normalBias_; }
    void SetShadowNormalBias(float v);
    bool supportsSoftShadows = false;
    // 16 to 65.
    int colorGradingLutSize() const { return lutSize_; }
    void SetColorGradingLutSize(int v);
    bool useSRPBatcher = true;
    bool supportsDynamicBatching = false;

    // Renderer data, and which one cameras without a choice use.
    std::vector<std::shared_ptr<ScriptableRendererData>> rendererDataList;
    int defaultRendererIndex = 0;
    // The renderer of that index (the default one for -1), made on first
    // use and made again when its data was invalidated; null for an index
    // outside the list, with an error in the log.
    ScriptableRenderer* GetRenderer(int index);
    ScriptableRenderer* scriptableRenderer() { return GetRenderer(-1); }
    // The renderers made so far (null where none was made yet).
    const std::vector<std::unique_ptr<ScriptableRenderer>>& renderers() const { return renderers_; }
    // Drops every renderer; the next camera makes them again.
    void RebuildRenderers() { DestroyRenderers(); }

    // How renderer `index` is made from its data (the renderers before it
    // exist already): by default the data's own Create; null also falls
    // back to it.
    static Seam<std::unique_ptr<ScriptableRenderer>(UniversalRenderPipelineAsset& asset, int index,
                                                    ScriptableRendererData& data)>
        CreateRenderer;

    // Reads the standard fields (names as the members, "rendererDataList"
    // of asset references, "defaultRendererIndex"); values out of range get
    // the setters' treatment.
    void ReadFields(const nlohmann::json& fields, const std::vector<AssetPtr>* references = nullptr);
    static AssetPtr FromPayload(AssetLoadContext& ctx);

protected:
    void OnUnload() override;

private:
    void DestroyRenderers();
    bool supportsHDR_ = true;
    float renderScale_ = 1;
    int msaa_ = 1;
    int mainShadowRes_ = 2048;
    int additionalShadowRes_ = 512;
    int maxAdditionalLights_ = 4;
    float shadowDistance_ = 50;
    int cascadeCount_ = 1;
    float depthBias_ = 1;
    float normalBias_ = 1;
    int lutSize_ = 32;
    std::vector<std::unique_ptr<ScriptableRenderer>> renderers_;
};

// The engine's active render pipeline asset; null renders cameras by clearing only.
class GraphicsSettings {
public:
    static std::shared_ptr<UniversalRenderPipelineAsset> renderPipelineAsset();
    static void SetRenderPipelineAsset(std::shared_ptr<UniversalRenderPipelineAsset> asset);
};

}  // namespace engine
