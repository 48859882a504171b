#pragma once

#include <memory>
#include <string_view>

#include "platform/render/ForwardRenderer.h"

namespace kez {

// The interface camera's renderer: draws the interface objects into an
// interface colour texture with a depth texture of its own, and composites
// that texture over the frame in a final full-screen pass with the material
// the camera's IBeforeOpaquePassStub gives. The camera's IAfterRenderStub may
// add a pass after the interface objects.
class UIRenderer : public engine::ScriptableRenderer {
public:
    explicit UIRenderer(engine::ForwardRendererData& data);
    ~UIRenderer() override;
    std::string_view TypeName() const override { return "UIRenderer"; }

    void Setup(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;

    // "UI Render Transparents".
    engine::DrawObjectsPass m_RenderTransparentForwardPass;
    // "_SRGBUITex" and "_SRGB_Depth_RT", at the camera's size.
    std::shared_ptr<engine::RenderTexture> _SRGB_Color_RT;
    std::shared_ptr<engine::RenderTexture> _SRGB_Depth_RT;
    // Width + height at the last creation of the two textures.
    int its_size = 0;
    engine::RenderTargetIdentifier SRGB_RT_Color_Handle;
    engine::RenderTargetIdentifier SRGB_RT_Depth_Handle;
    // Made once, with the first composite material the hook gave.
    std::unique_ptr<engine::FinalBlitPass> m_FinalBlitPass;
    std::shared_ptr<engine::Material> BlitMaterial;
    // A composite material from the hook was stored since the textures were made.
    bool BlitMatReady = false;

private:
    void ReleaseTextures();
    void CreateTextures(int width, int height);
    // Each warning once until its cause goes away.
    bool warnedZeroSize_ = false;
    bool warnedNoMaterial_ = false;
};

}  // namespace kez
