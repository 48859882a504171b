/*
 * Draws the fur objects repeatedly, once per layer, changing one global shader value between the
 * draws. ReadFields fills passSettings, Create copies them into a new pass, and AddRenderPasses
 * hands that pass to the renderer, so settings changed after Create have no effect until it runs
 * again.
 */
#include "rendering/features/CustomFurFeature.h"

#include <nlohmann/json.hpp>

#include "platform/render/RenderContext.h"

namespace kez {

// The base class is initialised first and reads the tag, so moving the tag into m_ProfilerTag has
// to come afterwards.
CustomFurFeature::CustomRenderFurPass::CustomRenderFurPass(std::string profilerTag, engine::RenderPassEvent evt,
                                                           int layerCount, bool opaque, engine::RenderQueueRange queues,
                                                           int layerMask)
    : ScriptableRenderPass(profilerTag),
      m_ProfilerTag(std::move(profilerTag)),
      m_FilteringSettings(queues, layerMask),
      m_IsOpaque(opaque),
      LayerCount(layerCount) {
    renderPassEvent = evt;
}

void CustomFurFeature::CustomRenderFurPass::Execute(engine::ScriptableRenderContext& context,
                                                    engine::RenderingData& renderingData) {
    if (!renderingData.cullResults) return;
    engine::DrawingSettings drawing(
        m_ShaderTagId, m_IsOpaque ? engine::SortingCriteria::CommonOpaque : engine::SortingCriteria::CommonTransparent);
    drawing.perObjectData = renderingData.perObjectData;
    drawing.mainLightIndex = renderingData.lightData.mainLightIndex;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(m_ProfilerTag);
    // With 30 layers the offset runs 0, 1/30, up to 29/30, and so stays below 1. A count of zero
    // or less skips the loop, which also keeps the division from meeting a zero.
    for (int i = 0; i < LayerCount; ++i) {
        cmd->BeginSample(m_ProfilerTag);
        cmd->SetGlobalFloat(m_LayerOffsetId, float(i) / float(LayerCount));
        cmd->EndSample(m_ProfilerTag);
        // The offset must reach the context before the draw that uses it. Clearing the buffer then
        // keeps the next layer from replaying this layer's commands.
        context.ExecuteCommandBuffer(*cmd);
        cmd->Clear();
        context.DrawRenderers(*renderingData.cullResults, drawing, m_FilteringSettings);
    }
    engine::CommandBufferPool::Release(cmd);
}

void CustomFurFeature::Create() {
    // The mask -1 has every bit set, so no layer is filtered out, and the true selects the opaque
    // sorting order.
    _mScriptableFurPass = std::make_unique<CustomRenderFurPass>(
        "Render Fur", passSettings.renderPassEvent, passSettings.LayerCount, true, engine::RenderQueueRange::all(), -1);
}

void CustomFurFeature::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData&) {
    if (_mScriptableFurPass) renderer.EnqueuePass(_mScriptableFurPass.get());
}

void CustomFurFeature::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto s = fields.find("passSettings");
    if (s == fields.end() || !s->is_object()) return;
    if (auto e = s->find("renderPassEvent"); e != s->end() && e->is_number_integer())
        passSettings.renderPassEvent = engine::RenderPassEvent(e->get<int>());
    if (auto n = s->find("LayerCount"); n != s->end() && n->is_number_integer())
        passSettings.LayerCount = n->get<int>();
}

}  // namespace kez
