#pragma once

#include <memory>

#include "platform/render/ScriptableRenderer.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/pipeline/ForwardPassSlots.h"
#include "rendering/shadows/HairTarget.h"

namespace kez {

// The hair's self-shadow from the main light: a depth map of the hair (and
// its extra casters) in a cube around its bounds.
class HairDepthPass : public engine::ScriptableRenderPass {
public:
    HairDepthPass();
    // Sets the shadow-type keywords; runs when there is a main light.
    bool Setup(engine::RenderingData& renderingData, const HairTarget& target, HairShadowType type, int resolution,
               bool supportSoftShadows);
    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void FrameCleanup(engine::CommandBuffer& cmd) override;

    // The light's view and projection around the hair.
    const engine::Matrix4x4& lightView() const { return view_; }
    const engine::Matrix4x4& lightProjection() const { return projection_; }
    // Half the cube's side; 0 for a hair of no size across the light.
    float frustumSize() const { return frustumSize_; }

    engine::RenderTargetHandle m_HairDepthTexture{"_HairDepthTexture"};
    HairShadowType shadowType = HairShadowType::Shadowmap;
    int resolution = 0;
    bool supportSoftShadows = false;
    int mainLight = -1;
    const HairTarget* target = nullptr;

private:
    engine::Matrix4x4 view_, projection_;
    engine::Vector3 back_;
    float frustumSize_ = 0;
    bool held_ = false;
};

// With the deep-opacity type, the hair's opacity seen from the light.
class HairDeepOpacityPass : public engine::ScriptableRenderPass {
public:
    explicit HairDeepOpacityPass(const HairDepthPass& depth);
    // Runs only with the deep-opacity type.
    bool Setup(engine::RenderingData& renderingData, const HairTarget& target, HairShadowType type, int resolution);
    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void FrameCleanup(engine::CommandBuffer& cmd) override;

    engine::RenderTargetHandle m_DeepOpacityTexture{"_DeepOpacityTexture"};
    int resolution = 0;
    int mainLight = -1;
    const HairTarget* target = nullptr;

private:
    const HairDepthPass* depth_;
    bool held_ = false;
};

// The hair's shadow passes in screen space at a reduced size, blurred into
// "_HairShadowTexture".
class HairShadowPass : public engine::ScriptableRenderPass {
public:
    HairShadowPass();
    bool Setup(const HairTarget& target, const engine::RenderTextureDescriptor& cameraDescriptor,
               float blurResolutionScale, float blurSize);
    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void FrameCleanup(engine::CommandBuffer& cmd) override;

    engine::RenderTargetHandle m_HairShadowTexture{"_HairShadowTexture"};
    engine::RenderTargetHandle m_BlurredShadowTexture{"_HairShadowBlurredTexture"};
    float blurSize = 0;
    float blurResolutionScale = 1;
    const HairTarget* target = nullptr;
    int width = 0;
    int height = 0;
    std::shared_ptr<engine::Material> m_material;

private:
    bool held_ = false;
    bool warnedNoShader_ = false;
};

// The forward renderer's hair slot: finds the frame's hair target and sets
// the three passes up with it and the settings asset's hair settings.
class HairShadowPasses : public HairShadowSlot {
public:
    explicit HairShadowPasses(const KezRenderPipelineAsset& asset) : deepOpacity(depth), asset_(&asset) {}

    Answers Setup(engine::RenderingData& renderingData,
                  const engine::RenderTextureDescriptor& cameraDescriptor) override;
    engine::ScriptableRenderPass& DepthPass() override { return depth; }
    engine::ScriptableRenderPass& DeepOpacityPass() override { return deepOpacity; }
    engine::ScriptableRenderPass& ShadowPass() override { return shadow; }

    HairTarget target;
    HairDepthPass depth;
    HairDeepOpacityPass deepOpacity;
    HairShadowPass shadow;

private:
    const KezRenderPipelineAsset* asset_;
};

}  // namespace kez
