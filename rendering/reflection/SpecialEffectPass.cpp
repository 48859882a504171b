/*
 * Draws the objects of one shader tag in two groups, chosen by layer mask, into two temporary
 * colour textures that share one depth attachment. Setup stores the handles, the masks and the
 * texture description; OnCameraSetup obtains both textures and binds the first. Execute fills that
 * one, then binds and fills the second, and OnCameraCleanup releases both.
 */
#include "rendering/reflection/SpecialEffectPass.h"

#include "platform/render/RenderingData.h"

namespace kez {

SpecialEffectPass::SpecialEffectPass() : ScriptableRenderPass("SpecialEffectPass") {
    renderPassEvent = engine::RenderPassEvent::AfterRenderingOpaques;
    drawSettings = engine::DrawingSettings(m_ShaderTagId, engine::SortingCriteria::CommonTransparent);
}

void SpecialEffectPass::Setup(const ReflectionSlot::SpecialEffectSetup& s) {
    m_ReflectSpecialEffectBuffer_RTH = s.targets.reflectSpecialEffect;
    m_SpecialEffectBuffer_RTH = s.targets.specialEffect;
    m_DepthAttachment = s.depthAttachment;
    specialEffectDescriptor = s.descriptor;
    // Both textures keep the size of the descriptor passed in, but use a floating-point format
    // that has no alpha channel.
    specialEffectDescriptor.colorFormat = engine::RenderTextureFormat::RGB111110Float;
    m_ReflectFilteringSettings =
        engine::FilteringSettings(engine::RenderQueueRange::all(), s.reflectSpecialEffectLayerMask);
    m_FilteringSettings = engine::FilteringSettings(engine::RenderQueueRange::all(), s.specialEffectLayerMask);
}

void SpecialEffectPass::OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData&) {
    cmd.GetTemporaryRT(m_ReflectSpecialEffectBuffer_RTH.id, specialEffectDescriptor);
    cmd.GetTemporaryRT(m_SpecialEffectBuffer_RTH.id, specialEffectDescriptor);
    obtained_ = true;
    // This target and clear cover the first texture only; Execute binds and clears the second
    // itself.
    ConfigureTarget(m_SpecialEffectBuffer_RTH.Identifier(), m_DepthAttachment.Identifier());
    ConfigureClear(engine::ClearFlag::Color, engine::Color::black());
}

void SpecialEffectPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& rd) {
    if (!rd.cullResults) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    context.DrawRenderers(*rd.cullResults, drawSettings, m_FilteringSettings);
    cmd->SetRenderTarget(m_ReflectSpecialEffectBuffer_RTH.Identifier(), m_DepthAttachment.Identifier());
    // Only colour is cleared: the depth attachment is shared, and its contents must survive for
    // the second group. The commands are submitted before the draw so that it lands in the new
    // target.
    cmd->ClearRenderTarget(false, true, engine::Color::black());
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    context.DrawRenderers(*rd.cullResults, drawSettings, m_ReflectFilteringSettings);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

void SpecialEffectPass::OnCameraCleanup(engine::CommandBuffer& cmd) {
    // Releases only what OnCameraSetup obtained, and at most once for each time.
    if (!obtained_) return;
    obtained_ = false;
    cmd.ReleaseTemporaryRT(m_ReflectSpecialEffectBuffer_RTH.id);
    cmd.ReleaseTemporaryRT(m_SpecialEffectBuffer_RTH.id);
}

}  // namespace kez
