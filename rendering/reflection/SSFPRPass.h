#pragma once

#include <memory>

#include "platform/assets/Material.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Vector4.h"
#include "platform/render/ScriptableRenderer.h"
#include "platform/scene/Transform.h"
#include "rendering/pipeline/ForwardPassSlots.h"

namespace kez {

class KezRenderPipelineAsset;

// The screen-space planar reflection, after the transparent objects: the
// participating objects write an indirect-specular buffer, a full-screen
// material finds each reflecting pixel's mirror image in the frame and
// gathers its colour (optionally blurred), and the objects drawn with the
// resolving tag sample the result. Its two materials are made once, from
// the settings asset's shaders; without them, without the reflecting
// transform, or with a reflection smaller than one pixel it does nothing.
class SSFPRPass : public engine::ScriptableRenderPass {
public:
    // Passes of the reflection shader.
    static constexpr int BlitSpecialEffectPass = 0;
    static constexpr int CalculateScreenSpaceUVPass = 1;
    static constexpr int CombineReflectColorPass = 2;
    static constexpr int GassianBlurVerticalPass = 3;
    static constexpr int GassianBlurHorizontalPass = 4;

    explicit SSFPRPass(const KezRenderPipelineAsset& asset);

    void Setup(const ReflectionSlot::ReflectionSetup& setup);
    void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& renderingData) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void OnCameraCleanup(engine::CommandBuffer& cmd) override;

    // (q.x / q.w, q.y / q.w, t, t²) for the camera and the plane point: q
    // the point in screen UV, t the tangent of the camera's roll times the
    // aspect.
    static engine::Vector4 ReflectParameters(const engine::Camera& camera, const engine::Matrix4x4& screenFromClip,
                                             engine::Vector4 reflectPos, float screenRatio);

    engine::RenderTextureDescriptor reflectBufferDescriptor;
    engine::RenderTextureDescriptor reflectScreenUVDescriptor;
    engine::RenderTextureDescriptor colorAttachmentDescriptor;
    engine::RenderTargetHandle m_ReflectBuffer_RTH, m_ReflectTmpBuffer_RTH, m_ReflectScreenUV_RTH, m_ColorBuffer_RTH,
        m_IndirectSpecularBuffer_RTH;
    engine::RenderTargetHandle m_ColorAttachment_RTH, m_DepthAttachment_RTH;
    engine::ShaderTagId m_IndirectSpecularShaderTagId{"IndirectSpecularBuffer"};
    engine::ShaderTagId m_SSFPRResolveShaderTagId{"SSFPRResolve"};
    engine::FilteringSettings m_IndirectSpecularFilteringSettings;
    engine::DrawingSettings m_IndirectSpecularDrawSettings, m_SSFPRResolveDrawSettings;
    std::shared_ptr<engine::Material> stencilMaterial;
    std::shared_ptr<engine::Material> reflectMaterial;
    engine::Camera* _camera = nullptr;
    engine::Vector4 reflectPos;
    engine::Ref<engine::Transform> reflTrans;
    int width = 0, height = 0;
    int downSampleRate = 1;
    float verticalBlurSize = 0, horizontalBlurSize = 0, verticalStandardDeviation = 0, horizontalStandardDeviation = 0;
    bool enableBlur = false;
    float screenRatio = 1;
    engine::Matrix4x4 trs;
    engine::Matrix4x4 scrScale;

    // Whether this frame's set-up left the pass something to do.
    bool active() const { return active_; }

private:
    const KezRenderPipelineAsset* asset_;
    bool active_ = false;
    bool specialEffect_ = false;
    bool obtained_ = false;
    bool obtainedColorBuffer_ = false;
    bool warnedSize_ = false;
};

}  // namespace kez
