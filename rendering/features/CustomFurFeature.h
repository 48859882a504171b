#pragma once

#include <memory>
#include <string>

#include "platform/render/RenderingData.h"
#include "platform/render/ScriptableRenderer.h"

namespace kez {

// Draws fur as stacked shells: the objects with a "DrawFur" shader pass are
// drawn once per layer with the global "_LayerOffset" growing from 0 towards
// 1, so that their shader pushes each layer further out.
class CustomFurFeature : public engine::ScriptableRendererFeature {
public:
    struct PassSettings {
        engine::RenderPassEvent renderPassEvent = engine::RenderPassEvent::AfterRenderingTransparents;
        int LayerCount = 30;
    };

    class CustomRenderFurPass : public engine::ScriptableRenderPass {
    public:
        CustomRenderFurPass(std::string profilerTag, engine::RenderPassEvent evt, int layerCount, bool opaque,
                            engine::RenderQueueRange queues, int layerMask);
        engine::ShaderTagId m_ShaderTagId{"DrawFur"};
        std::string m_ProfilerTag;
        std::string m_ProfilingSampler = "CustomRenderFurPass";
        engine::FilteringSettings m_FilteringSettings;
        bool m_IsOpaque;
        int LayerCount;
        engine::PropertyId m_LayerOffsetId{"_LayerOffset"};
        engine::PropertyId m_DrawObjectPassDataPropID{"_DrawObjectPassData"};

        void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    };

    PassSettings passSettings;
    std::unique_ptr<CustomRenderFurPass> _mScriptableFurPass;

    void Create() override;
    void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
    // "passSettings": {"renderPassEvent", "LayerCount"}.
    void ReadFields(const nlohmann::json& fields) override;
};

}  // namespace kez
