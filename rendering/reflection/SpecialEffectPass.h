#pragma once

#include "platform/render/ScriptableRenderer.h"
#include "rendering/pipeline/ForwardPassSlots.h"

namespace kez {

// The effects of the special-effect mode, after the opaque objects: the
// "EffectFX" objects of one layer mask into the special-effect buffer, and
// those of the reflected layer mask into a buffer of their own, for the
// screen-space reflection to composite and reflect.
class SpecialEffectPass : public engine::ScriptableRenderPass {
public:
    SpecialEffectPass();

    void Setup(const ReflectionSlot::SpecialEffectSetup& setup);
    void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& renderingData) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void OnCameraCleanup(engine::CommandBuffer& cmd) override;

    engine::RenderTextureDescriptor specialEffectDescriptor;
    engine::RenderTargetHandle m_ReflectSpecialEffectBuffer_RTH;
    engine::RenderTargetHandle m_SpecialEffectBuffer_RTH;
    engine::RenderTargetHandle m_DepthAttachment;
    engine::ShaderTagId m_ShaderTagId{"EffectFX"};
    engine::FilteringSettings m_ReflectFilteringSettings;
    engine::FilteringSettings m_FilteringSettings;
    engine::DrawingSettings drawSettings;

private:
    bool obtained_ = false;
};

}  // namespace kez
