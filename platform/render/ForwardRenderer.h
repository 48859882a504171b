#pragma once

#include <memory>

#include "platform/assets/DataAsset.h"
#include "platform/render/ForwardPasses.h"
#include "platform/render/ShadowPasses.h"

namespace engine {

// The stencil state a forward renderer's object passes draw with.
struct StencilStateData {
    bool overrideStencilState = false;
    int stencilReference = 0;
    CompareFunction stencilCompareFunction = CompareFunction::Always;
    StencilOp passOperation = StencilOp::Keep;
    StencilOp failOperation = StencilOp::Keep;
    StencilOp zFailOperation = StencilOp::Keep;
    // The state a draw uses (enabled when overridden).
    StencilState ToStencilState() const;
};

// The standard forward renderer's settings.
class ForwardRendererData : public ScriptableRendererData {
    KEZ_OBJECT_TYPE_DECL(ForwardRendererData)
public:
    ForwardRendererData() = default;
    std::unique_ptr<ScriptableRenderer> Create() override;

    int opaqueLayerMask = -1;
    int transparentLayerMask = -1;
    StencilStateData defaultStencilState;
    std::shared_ptr<Shader> blitShader;
    std::shared_ptr<Shader> copyDepthShader;
    std::shared_ptr<Shader> screenSpaceShadowShader;
    std::shared_ptr<DataAsset> postProcessData;

    // Fields: opaqueLayerMask, transparentLayerMask, defaultStencilState
    // {overrideStencilState, stencilReference, stencilCompareFunction,
    // passOperation, failOperation, zFailOperation}, blitShader,
    // copyDepthShader, screenSpaceShadowShader and postProcessData (asset
    // references), rendererFeatures.
    static AssetPtr FromPayload(AssetLoadContext& ctx);
};

// The standard forward renderer: shadows, depth prepass, screen-space
// shadows, opaques, skybox, depth copy (or the white or black
// "_CameraDepthTexture"), transparents, post-processing and the final blit.
// A derived renderer adds its work at the points Setup reaches in order.
class ForwardRenderer : public ScriptableRenderer {
public:
    explicit ForwardRenderer(ForwardRendererData& data);
    std::string_view TypeName() const override { return "ForwardRenderer"; }

    void Setup(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void SetupLights(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void SetupCullingParameters(ScriptableCullingParameters& parameters, const CameraData& cameraData) override;
    void FinishRendering(CommandBuffer& cmd) override;

    ForwardRendererData& forwardData() const { return *data_; }
    MainLightShadowCasterPass& mainLightShadowCasterPass() { return mainShadow_; }
    AdditionalLightsShadowCasterPass& additionalLightsShadowCasterPass() { return additionalShadow_; }
    DepthOnlyPass& depthPrepass() { return depthPrepass_; }
    ScreenSpaceShadowResolvePass& screenSpaceShadowResolvePass() { return screenSpaceShadows_; }
    DrawObjectsPass& renderOpaqueForwardPass() { return opaque_; }
    DrawSkyboxPass& drawSkyboxPass() { return skybox_; }
    CopyDepthPass& copyDepthPass() { return copyDepth_; }
    DrawObjectsPass& renderTransparentForwardPass() { return transparent_; }
    PostProcessPass& postProcessPass() { return postProcess_; }
    FinalBlitPass& finalBlitPass() { return finalBlit_; }
    const RenderTargetHandle& activeColorAttachment() const { return activeColor_; }
    const RenderTargetHandle& activeDepthAttachment() const { return activeDepth_; }

protected:
    // Before anything is enqueued.
    virtual void OnSetupBegin(ScriptableRenderContext& /*context*/, RenderingData& /*renderingData*/) {}
    // Right after the shadow passes were enqueued (m: main-light shadows run).
    virtual void OnShadowPassesEnqueued(RenderingData& /*renderingData*/, bool /*mainLightShadows*/) {}
    // After the depth prepass and the screen-space shadow resolve.
    virtual void OnPrepassesEnqueued(RenderingData& /*renderingData*/, bool /*mainLightShadows*/) {}
    // Whether a camera that needs a depth texture and can copy depth copies it.
    virtual bool AllowsDepthCopy(const CameraData& /*cameraData*/) { return true; }
    // Right after the transparent-objects pass was enqueued.
    virtual void OnTransparentsEnqueued(RenderingData& /*renderingData*/) {}
    // At the end of the set-up.
    virtual void OnSetupEnd(RenderingData& /*renderingData*/) {}

    bool RequiresIntermediateColorTexture(const RenderingData& renderingData) const;

private:
    ForwardRendererData* data_;
    MainLightShadowCasterPass mainShadow_;
    AdditionalLightsShadowCasterPass additionalShadow_;
    DepthOnlyPass depthPrepass_;
    ScreenSpaceShadowResolvePass screenSpaceShadows_;
    DrawObjectsPass opaque_;
    DrawSkyboxPass skybox_;
    CopyDepthPass copyDepth_;
    DrawObjectsPass transparent_;
    PostProcessPass postProcess_;
    FinalBlitPass finalBlit_;
    RenderTargetHandle cameraColorAttachment_{"_CameraColorTexture"};
    RenderTargetHandle cameraDepthAttachment_{"_CameraDepthAttachment"};
    RenderTargetHandle depthTexture_{"_CameraDepthTexture"};
    RenderTargetHandle afterPostProcessColor_{"_AfterPostProcessTexture"};
    RenderTargetHandle activeColor_, activeDepth_;
    bool colorHeld_ = false, depthHeld_ = false, afterPostHeld_ = false;
};

}  // namespace engine
