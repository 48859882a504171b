#pragma once

#include <memory>
#include <string>

#include "platform/render/ScriptableRenderer.h"

namespace kez {

// The blurred backdrop: composes the frame at reduced size through the
// composite material, blurs it and keeps the result in the half-screen
// texture "ScreenShot", which the scripts put behind windows.
class BlitPass : public engine::ScriptableRenderPass {
public:
    // The settings are copied once: later changes of the component's fields
    // do not reach the pass.
    BlitPass(engine::RenderPassEvent event, int downSampleNum, float blurSpreadSize, int blurIterations, bool needMask);
    ~BlitPass() override;

    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void FrameCleanup(engine::CommandBuffer& cmd) override;

    // "ScreenShot": half the screen when first asked for, kept for the
    // pass's life.
    const std::shared_ptr<engine::RenderTexture>& GetResult();

    const std::string ShaderName = "NF/Mobile RapidBlur";
    std::shared_ptr<engine::Shader> CurShader;
    std::shared_ptr<engine::Material> CurMaterial;
    int DownSampleNum = 2;
    float BlurSpreadSize = 3;
    int BlurIterations = 2;
    bool needMask = false;
    std::shared_ptr<engine::Texture> BlurMask;
    std::shared_ptr<engine::Material> Mat4CombineTex;
    engine::RenderTextureDescriptor descriptor;
    std::shared_ptr<engine::RenderTexture> resultRT;
    engine::RenderTargetIdentifier resultId;

private:
    // What keeps the pass from running, or null.
    const char* Missing() const;
    bool held_ = false;
    // The refusal last logged, so that it is logged once.
    const char* refused_ = nullptr;
};

}  // namespace kez
