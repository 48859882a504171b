/*
 * Builds a reflection in screen space from the camera's colour and depth, then draws the objects
 * that show it. Setup checks and copies the frame's inputs and sets active_; OnCameraSetup obtains
 * the temporary textures, Execute fills them and OnCameraCleanup gives them back. Setup has to run
 * first, since the handles, descriptors and mode used by the other steps come from it. In Execute
 * the data goes from the indirect-specular draw through the UV map and the reflect buffer, with an
 * optional blur, to the resolve draw.
 */
#include "rendering/reflection/SSFPRPass.h"

#include <cmath>
#include <string>

#include "core/KEZLog.h"
#include "platform/app/SystemInfo.h"
#include "platform/math/Mathf.h"
#include "platform/math/Quaternion.h"
#include "platform/render/RenderingData.h"
#include "rendering/KezRenderPipelineAsset.h"

namespace kez {

namespace {

struct Ids {
    engine::PropertyId reflectParameters = engine::PropertyToID("reflectParameters");
    engine::PropertyId screenScaleRatio = engine::PropertyToID("screenScaleRatio");
    engine::PropertyId verticalBlurSize = engine::PropertyToID("_VerticalBlurSize");
    engine::PropertyId horizontalBlurSize = engine::PropertyToID("_HorizontalBlurSize");
    engine::PropertyId verticalDeviation = engine::PropertyToID("_VerticalStandardDeviation");
    engine::PropertyId horizontalDeviation = engine::PropertyToID("_HorizontalStandardDeviation");
};
// The ids are looked up on the first call and kept in a function-local static, so later frames pay
// for no name lookup.
const Ids& ids() {
    static const Ids i;
    return i;
}

// 10-bit colour with 2-bit alpha where the device has it, else half floats,
// else bytes.
engine::RenderTextureFormat ScreenUVFormat() {
    using F = engine::RenderTextureFormat;
    for (F f : {F::ARGB2101010, F::ARGBHalf})
        if (engine::SystemInfo::SupportsRenderTextureFormat(engine::RenderTextureFormatName(f))) return f;
    return F::ARGB32;
}

}  // namespace

SSFPRPass::SSFPRPass(const KezRenderPipelineAsset& asset) : ScriptableRenderPass("SSFPRPass"), asset_(&asset) {
    renderPassEvent = engine::RenderPassEvent::AfterRenderingTransparents;
    // Maps clip-space x and y from -1..1 to 0..1 and leaves z alone: x = -1 gives 0.5 * -1 + 0.5 =
    // 0, and x = 1 gives 1.
    trs = engine::Matrix4x4::TRS({0.5f, 0.5f, 0}, engine::Quaternion::identity(), {0.5f, 0.5f, 1});
    scrScale = engine::Matrix4x4::Scale({1, 1, 1});
}

void SSFPRPass::Setup(const ReflectionSlot::ReflectionSetup& s) {
    // Cleared first and set again only on the last line, so each early return below leaves the
    // pass idle for this frame.
    active_ = false;
    // Each material is tried again on later calls for as long as the asset has no shader for it.
    if (!stencilMaterial && asset_->m_QuadStencil)
        stencilMaterial = std::make_shared<engine::Material>(asset_->m_QuadStencil);
    if (!reflectMaterial && asset_->m_SSFPR) reflectMaterial = std::make_shared<engine::Material>(asset_->m_SSFPR);
    if (!stencilMaterial || !reflectMaterial || !s.reflTrans) return;

    reflTrans = s.reflTrans;
    downSampleRate = s.downSampleRate;
    verticalBlurSize = s.verticalBlurSize;
    horizontalBlurSize = s.horizontalBlurSize;
    verticalStandardDeviation = s.verticalStandardDeviation;
    horizontalStandardDeviation = s.horizontalStandardDeviation;
    enableBlur = s.enableBlur;

    const float scale = asset_->m_ssfprRenderScale;
    width = engine::Mathf::RoundToInt(scale * float(s.descriptor.width));
    height = engine::Mathf::RoundToInt(scale * float(s.descriptor.height));
    // Each step of downSampleRate halves the size: 1920 at rate 1 gives 960. A small size can
    // shift down to nothing, as 3 at rate 2 gives 0, and is then caught by the check below. Sizes
    // under 1 become 0 without being shifted.
    const int bufferWidth = width >= 1 ? width >> downSampleRate : 0;
    const int bufferHeight = height >= 1 ? height >> downSampleRate : 0;
    // A scale of 0 or below (or a tiny camera) leaves nothing to reflect into.
    if (bufferWidth < 1 || bufferHeight < 1) {
        // Logged once per run of too-small frames; the next usable size re-arms the warning.
        if (!warnedSize_)
            KEZLog::Warning("SSFPRPass", "reflection of {0} x {1} (render scale {2}) is too small: no reflection",
                            {FormatArg(width), FormatArg(height), FormatArg(scale)});
        warnedSize_ = true;
        return;
    }
    warnedSize_ = false;
    // The height cannot be zero here, because a bufferHeight of at least 1 implies a height of at
    // least 1.
    screenRatio = float(width) / float(height);

    m_ColorAttachment_RTH = s.colorAttachment;
    m_DepthAttachment_RTH = s.depthAttachment;
    m_ReflectBuffer_RTH = s.targets.reflectBuffer;
    m_ReflectTmpBuffer_RTH = s.targets.reflectTmpBuffer;
    m_ReflectScreenUV_RTH = s.targets.reflectScreenUV;
    m_ColorBuffer_RTH = s.targets.colorBuffer;
    m_IndirectSpecularBuffer_RTH = s.targets.indirectSpecular;

    // The reflect buffer has the down-sampled size, while the UV map keeps the full scaled size.
    // This descriptor also serves the blur's temporary buffer and the indirect-specular buffer.
    reflectBufferDescriptor = engine::RenderTextureDescriptor(bufferWidth, bufferHeight, s.descriptor.colorFormat, 0);
    reflectScreenUVDescriptor = engine::RenderTextureDescriptor(width, height, ScreenUVFormat(), 0);
    reflectScreenUVDescriptor.msaaSamples = 1;
    // The colour copy follows the camera's descriptor and not the render scale, since Execute
    // fills it straight from the camera colour with CopyTexture.
    colorAttachmentDescriptor = s.descriptor;
    colorAttachmentDescriptor.useMipMap = false;
    m_IndirectSpecularFilteringSettings = engine::FilteringSettings(engine::RenderQueueRange::all(), -1);
    // Read once here, so that obtaining the textures and Execute agree on the mode even if the
    // asset changes in between.
    specialEffect_ = asset_->m_EnableSpecialEffect;
    active_ = true;
}

void SSFPRPass::OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& rd) {
    if (!active_) {
        ResetTarget();
        return;
    }
    _camera = rd.cameraData.camera;
    const auto bilinear = engine::FilterMode::Bilinear;
    cmd.GetTemporaryRT(m_ReflectBuffer_RTH.id, reflectBufferDescriptor, bilinear);
    cmd.GetTemporaryRT(m_ReflectScreenUV_RTH.id, reflectScreenUVDescriptor, bilinear);
    // Remembers whether the colour copy was obtained, so that cleanup releases it on that basis
    // and not on the current mode.
    obtainedColorBuffer_ = specialEffect_;
    if (obtainedColorBuffer_) cmd.GetTemporaryRT(m_ColorBuffer_RTH.id, colorAttachmentDescriptor, bilinear);
    cmd.GetTemporaryRT(m_ReflectTmpBuffer_RTH.id, reflectBufferDescriptor, bilinear);
    cmd.GetTemporaryRT(m_IndirectSpecularBuffer_RTH.id, reflectBufferDescriptor, bilinear);
    obtained_ = true;
    m_IndirectSpecularDrawSettings =
        engine::DrawingSettings(m_IndirectSpecularShaderTagId, engine::SortingCriteria::CommonOpaque);
    m_SSFPRResolveDrawSettings =
        engine::DrawingSettings(m_SSFPRResolveShaderTagId, engine::SortingCriteria::CommonOpaque);
    // Execute starts with a clear and a draw that name no target of their own; they rely on this
    // one.
    ConfigureTarget(m_IndirectSpecularBuffer_RTH.Identifier());
}

// Projects the point to UV by dividing by w, then turns the roll from degrees to radians for the
// tangent. With a roll of 45 and an aspect of 1.78, t is -1.78 and t * t about 3.17; a level
// camera gives 0 for both.
engine::Vector4 SSFPRPass::ReflectParameters(const engine::Camera& camera, const engine::Matrix4x4& screenFromClip,
                                             engine::Vector4 reflectPos, float screenRatio) {
    const engine::Matrix4x4 p = screenFromClip * camera.projectionMatrix() * camera.worldToCameraMatrix();
    const engine::Vector4 q = p * reflectPos;
    const float roll = camera.transform()->eulerAngles().z;
    const float t = std::tan(-roll * 0.0174533f) * screenRatio;
    return {q.x / q.w, q.y / q.w, t, t * t};
}

void SSFPRPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& rd) {
    engine::Transform* plane = reflTrans.get();
    if (!active_ || !plane || !_camera || !rd.cullResults) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    cmd->ClearRenderTarget(false, true, engine::Color(0, 0, 0, 0));
    // The clear must be submitted before DrawRenderers, which goes to the context directly; left
    // in the buffer, it would run after the draw and wipe it. Emptying the buffer afterwards keeps
    // the same commands from being submitted twice.
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    context.DrawRenderers(*rd.cullResults, m_IndirectSpecularDrawSettings, m_IndirectSpecularFilteringSettings);

    const engine::Vector3 at = plane->position();
    reflectPos = engine::Vector4(at.x, 0, at.z, 1);
    reflectMaterial->SetVector(ids().reflectParameters,
                               ReflectParameters(*_camera, scrScale * trs, reflectPos, screenRatio));
    cmd->SetGlobalFloat(ids().screenScaleRatio, screenRatio);
    cmd->SetGlobalFloat(ids().verticalBlurSize, verticalBlurSize);
    cmd->SetGlobalFloat(ids().horizontalBlurSize, horizontalBlurSize);
    cmd->SetGlobalFloat(ids().verticalDeviation, verticalStandardDeviation);
    cmd->SetGlobalFloat(ids().horizontalDeviation, horizontalStandardDeviation);

    const engine::RenderTargetIdentifier color = m_ColorAttachment_RTH.Identifier();
    const engine::RenderTargetIdentifier depth = m_DepthAttachment_RTH.Identifier();
    const engine::RenderTargetIdentifier reflectBuffer = m_ReflectBuffer_RTH.Identifier();
    const engine::RenderTargetIdentifier screenUV = m_ReflectScreenUV_RTH.Identifier();
    const engine::RenderTargetIdentifier tmp = m_ReflectTmpBuffer_RTH.Identifier();
    cmd->SetRenderTarget(color, depth);
    if (!specialEffect_) {
        cmd->Blit(depth, depth, stencilMaterial, 0);
        cmd->Blit(depth, screenUV, reflectMaterial, CalculateScreenSpaceUVPass);
        cmd->Blit(color, reflectBuffer, reflectMaterial, CombineReflectColorPass);
    } else {
        const engine::RenderTargetIdentifier colorBuffer = m_ColorBuffer_RTH.Identifier();
        // The special-effect pass writes to the camera colour, so its source has to be a copy. The
        // reflection is later gathered from that same copy, which holds the frame as it was before
        // this composite.
        cmd->CopyTexture(color, colorBuffer);
        cmd->Blit(colorBuffer, color, reflectMaterial, BlitSpecialEffectPass);
        cmd->Blit(depth, depth, stencilMaterial, 0);
        cmd->Blit(depth, screenUV, reflectMaterial, CalculateScreenSpaceUVPass);
        cmd->Blit(colorBuffer, reflectBuffer, reflectMaterial, CombineReflectColorPass);
    }
    if (enableBlur) {
        // Each blur direction writes to tmp because a pass should not sample the texture it
        // renders to. Copying back after each one lets the horizontal pass build on the vertical
        // result and leaves the final image in reflectBuffer, where it also is without blur.
        cmd->Blit(reflectBuffer, tmp, reflectMaterial, GassianBlurVerticalPass);
        cmd->CopyTexture(tmp, reflectBuffer);
        cmd->Blit(reflectBuffer, tmp, reflectMaterial, GassianBlurHorizontalPass);
        cmd->CopyTexture(tmp, reflectBuffer);
    }
    // The blits above moved the render target, so the camera's colour and depth are bound again
    // for the resolve draw. This too must be submitted before that draw.
    cmd->SetRenderTarget(color, depth);
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    context.DrawRenderers(*rd.cullResults, m_SSFPRResolveDrawSettings,
                          engine::FilteringSettings(engine::RenderQueueRange::all(), -1));
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

void SSFPRPass::OnCameraCleanup(engine::CommandBuffer& cmd) {
    // Frames in which OnCameraSetup returned early hold no textures. Dropping the flag also makes
    // a repeated call do nothing.
    if (!obtained_) return;
    obtained_ = false;
    cmd.ReleaseTemporaryRT(m_ReflectBuffer_RTH.id);
    cmd.ReleaseTemporaryRT(m_ReflectScreenUV_RTH.id);
    if (obtainedColorBuffer_) cmd.ReleaseTemporaryRT(m_ColorBuffer_RTH.id);
    cmd.ReleaseTemporaryRT(m_ReflectTmpBuffer_RTH.id);
    cmd.ReleaseTemporaryRT(m_IndirectSpecularBuffer_RTH.id);
}

}  // namespace kez
