#pragma once

#include <memory>
#include <vector>

#include "platform/math/Matrix4x4.h"
#include "platform/render/ScriptableRenderer.h"

namespace kez {

// The dynamic planar reflection as a renderer feature: before the opaque
// objects of every camera, while the global keyword
// "_DYNAMIC_PLANAR_REFLECTION" is on, its pass draws the scene mirrored in
// the plane at planeHeight into the temporary target "_ReflectImage".
class FPR : public engine::ScriptableRendererFeature {
public:
    enum class RenderQueueType { Opaque = 0, Transparent = 1 };

    class FPRPass : public engine::ScriptableRenderPass {
    public:
        FPRPass(int layerMask, RenderQueueType renderQueueType);

        void Setup(const engine::RenderTargetIdentifier& colorTarget,
                   const engine::RenderTextureDescriptor& cameraDescriptor,
                   const engine::RenderTargetHandle& reflectTexture, float planeHeight);
        void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& renderingData) override;
        void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
        void OnCameraCleanup(engine::CommandBuffer& cmd) override;

        engine::RenderTextureDescriptor reflectDescriptor;
        engine::FilteringSettings m_FilteringSettings;
        engine::FilteringSettings m_FilteringSettingsTransparent;
        engine::RenderTargetHandle reflectHandle;
        std::vector<engine::ShaderTagId> m_ShaderTagIdList;
        float planeHeight = 0;
        engine::Matrix4x4 trans;
        bool enableDynamicPlanarReflection = false;

    private:
        engine::DrawingSettings Drawing(engine::SortingCriteria sorting) const;
        engine::RenderTargetIdentifier colorTarget_;
        bool obtained_ = false;
    };

    RenderQueueType renderQueueType = RenderQueueType::Opaque;
    int layerMask = -1;
    float planeHeight = 0;
    engine::RenderTargetHandle m_ReflectTexture;
    std::unique_ptr<FPRPass> scriptablePass;

    FPR();
    void Create() override;
    void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
    // Fields: renderQueueType (0 opaque, 1 transparent), layerMask, planeHeight.
    void ReadFields(const nlohmann::json& fields) override;
};

}  // namespace kez
