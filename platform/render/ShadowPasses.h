#pragma once

#include <array>
#include <functional>

#include "platform/loop/Seam.h"
#include "platform/render/ScriptableRenderer.h"

namespace engine {

// One tile of a shadow map: where it lies in the atlas and how it sees.
struct ShadowSliceData {
    Matrix4x4 viewMatrix;
    Matrix4x4 projectionMatrix;
    Matrix4x4 shadowTransform;
    int offsetX = 0;
    int offsetY = 0;
    int resolution = 0;
};

class ShadowUtils {
public:
    // (depth bias, normal bias, 0, 0) in world units for one texel of the
    // projection at the resolution; soft shadows widen both by 2.5.
    static Vector4 GetShadowBias(const VisibleLight& light, int lightIndex, const ShadowData& shadowData,
                                 const Matrix4x4& lightProjection, float shadowResolution);
    // "_ShadowBias" and "_LightDirection" (the light's negated forward axis).
    static void SetupShadowCasterConstantBuffer(CommandBuffer& cmd, const VisibleLight& light, Vector4 bias);
    // World to shadow-map texture space: projection (third row negated on a
    // reversed depth buffer) x view, then scaled by 0.5 and offset by 0.5.
    static Matrix4x4 GetShadowTransform(Matrix4x4 projection, const Matrix4x4& view);
    // Maps a full-atlas shadow transform into the slice's tile.
    static void ApplySliceTransform(ShadowSliceData& slice, int atlasWidth, int atlasHeight);
    static int GetMaxTileResolutionInAtlas(int atlasWidth, int atlasHeight, int tileCount);
    // The light's view and an orthographic projection around the part of
    // the camera's view between the cascade's split distances (a box seen
    // from the light, the stand-in's fit); false when the light is not
    // directional.
    static bool ExtractDirectionalLightMatrix(const CameraData& camera, const ShadowData& shadowData,
                                              const VisibleLight& light, int cascadeIndex, int shadowmapWidth,
                                              int shadowmapHeight, int shadowResolution, float shadowNearPlane,
                                              Vector4& cascadeSplitDistance, ShadowSliceData& slice);
};

// Renders the main light's shadow casters into "_MainLightShadowmapTexture".
class MainLightShadowCasterPass : public ScriptableRenderPass {
public:
    explicit MainLightShadowCasterPass(RenderPassEvent evt);
    // False (the pass is not enqueued) without main-light shadows, a main
    // light, shadows on it, or a shadow caster.
    bool Setup(RenderingData& renderingData);
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void FrameCleanup(CommandBuffer& cmd) override;

    int cascadeCount() const { return cascadeCount_; }
    const ShadowSliceData& slice(int cascade) const { return slices_[std::size_t(cascade)]; }

    // With one cascade, the single slice's view and projection may come from
    // elsewhere: true after filling them. By default the standard fit stays.
    static Seam<bool(RenderingData&, int mainLightIndex, ShadowSliceData& slice)> SingleSliceOverride;

    static constexpr int kMaxCascades = 4;

private:
    RenderTargetHandle shadowmap_;
    int width_ = 0, height_ = 0, cascadeCount_ = 0;
    bool held_ = false;
    std::array<ShadowSliceData, kMaxCascades> slices_{};
    std::array<Vector4, kMaxCascades> splitDistances_{};
    std::array<Matrix4x4, kMaxCascades + 1> worldToShadow_{};
};

// Spot lights' shadows into one atlas, "_AdditionalLightsShadowmapTexture".
class AdditionalLightsShadowCasterPass : public ScriptableRenderPass {
public:
    explicit AdditionalLightsShadowCasterPass(RenderPassEvent evt);
    bool Setup(RenderingData& renderingData);
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void FrameCleanup(CommandBuffer& cmd) override;

private:
    RenderTargetHandle shadowmap_;
    int width_ = 0, height_ = 0;
    bool held_ = false;
    std::vector<int> lights_;
    std::vector<ShadowSliceData> slices_;
    std::vector<Matrix4x4> worldToShadow_;
};

}  // namespace engine
