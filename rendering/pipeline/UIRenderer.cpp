/*
 * Draws the interface into its own colour and depth textures, then lays the result over the frame
 * with a full-screen blit. Setup runs the sequence for a camera: check the size, remake the
 * textures if it changed, ask the camera object's hooks for a material and an extra pass, then
 * enqueue everything. BlitMaterial links the stages: it carries the colour texture as its overlay,
 * is lent to the after-render hook, and is what the final blit is built with.
 */
#include "rendering/pipeline/UIRenderer.h"

#include <string>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "rendering/pipeline/PipelineHooks.h"

namespace kez {

namespace {

const int kOverlayTex = engine::PropertyToID("_OverlayTex");

std::shared_ptr<engine::Material> blitMaterial(const std::shared_ptr<engine::Shader>& given) {
    constexpr const char* kBlitShader = "Hidden/Universal Render Pipeline/Blit";
    std::shared_ptr<engine::Shader> shader = given ? given : engine::Shader::Find(kBlitShader);
    // When the lookup finds nothing, a shader object with just the name stands in, so the material
    // is still built on a non-null shader and the name can be read below.
    if (!shader) shader = std::make_shared<engine::Shader>(kBlitShader);
    auto material = std::make_shared<engine::Material>(shader);
    material->SetName(shader->shaderName);
    material->hideFlags = engine::HideFlags::HideAndDontSave;
    return material;
}

std::string cameraName(const engine::Camera* camera) {
    return camera && camera->gameObject() ? camera->gameObject()->name() : std::string();
}

}  // namespace

UIRenderer::UIRenderer(engine::ForwardRendererData& data)
    : ScriptableRenderer(data),
      m_RenderTransparentForwardPass(
          "UI Render Transparents", false, engine::RenderPassEvent::BeforeRenderingTransparents,
          engine::RenderQueueRange::transparent(), data.transparentLayerMask, data.defaultStencilState.ToStencilState(),
          data.defaultStencilState.stencilReference),
      BlitMaterial(blitMaterial(data.blitShader)) {
    // Added to the tags the pass already has, so objects whose shaders use this tag are drawn
    // together with the other interface objects.
    m_RenderTransparentForwardPass.shaderTagIdList().push_back(engine::ShaderTagId("EffectFX"));
}

// Both textures go with the renderer: the depth texture is the interface's own too.
UIRenderer::~UIRenderer() { ReleaseTextures(); }

void UIRenderer::ReleaseTextures() {
    if (_SRGB_Color_RT) _SRGB_Color_RT->Release();
    _SRGB_Color_RT.reset();
    if (_SRGB_Depth_RT) _SRGB_Depth_RT->Release();
    _SRGB_Depth_RT.reset();
    // The handles are cleared along with the textures, so that neither still refers to a released
    // one.
    SRGB_RT_Color_Handle = SRGB_RT_Depth_Handle = engine::RenderTargetIdentifier();
}

void UIRenderer::CreateTextures(int width, int height) {
    ReleaseTextures();
    // A material stored earlier still has the previous colour texture as its overlay. It counts as
    // ready again only after Setup has bound the new texture to it.
    BlitMatReady = false;
    its_size = width + height;
    _SRGB_Color_RT = std::make_shared<engine::RenderTexture>(width, height, 0, engine::RenderTextureFormat::ARGB32);
    _SRGB_Color_RT->SetName("_SRGBUITex");
    _SRGB_Color_RT->Create();
    _SRGB_Depth_RT = std::make_shared<engine::RenderTexture>(width, height, 32, engine::RenderTextureFormat::Depth);
    _SRGB_Depth_RT->SetName("_SRGB_Depth_RT");
    _SRGB_Depth_RT->Create();
    SRGB_RT_Color_Handle = engine::RenderTargetIdentifier(std::static_pointer_cast<engine::Texture>(_SRGB_Color_RT));
    SRGB_RT_Depth_Handle = engine::RenderTargetIdentifier(std::static_pointer_cast<engine::Texture>(_SRGB_Depth_RT));
}

void UIRenderer::Setup(engine::ScriptableRenderContext&, engine::RenderingData& rd) {
    engine::Camera* camera = rd.cameraData.camera;
    const engine::RenderTextureDescriptor& desc = rd.cameraData.cameraTargetDescriptor;
    const int w = desc.width, h = desc.height;
    // Without a usable size nothing is enqueued and the textures are dropped, so the first valid
    // size afterwards makes them afresh. The flag limits the warning to one for each run of bad
    // sizes.
    if (w <= 0 || h <= 0 || !engine::Texture::ValidSize(w, h)) {
        if (!warnedZeroSize_)
            engine::Debug::LogWarning("UIRenderer: camera \"" + cameraName(camera) + "\" has a " + std::to_string(w) +
                                      " x " + std::to_string(h) + " target; the interface is not drawn");
        warnedZeroSize_ = true;
        ReleaseTextures();
        return;
    }
    warnedZeroSize_ = false;
    // Any change of the camera's size, a rotation included, makes them again.
    if (!_SRGB_Color_RT || _SRGB_Color_RT->width() != w || _SRGB_Color_RT->height() != h) CreateTextures(w, h);

    // The hooks are looked up at each set-up, so a component added to or removed from the camera
    // object takes effect at the next one. Without a camera or object both stay null, and only the
    // passes that need no hook are enqueued.
    engine::GameObject* go = camera ? camera->gameObject() : nullptr;
    IAfterRenderStub* afterRender = go ? go->GetComponent<IAfterRenderStub>() : nullptr;
    const bool afterRenderActive = afterRender && afterRender->IsActive();

    IBeforeOpaquePassStub* beforeOpaque = go ? go->GetComponent<IBeforeOpaquePassStub>() : nullptr;
    std::shared_ptr<engine::Material> material = beforeOpaque ? beforeOpaque->GetProperMaterial() : nullptr;
    if (material) {
        BlitMaterial = std::move(material);
        // Bound at each set-up, not just when the textures are made, because the hook may return a
        // different material each time.
        BlitMaterial->SetTexture(kOverlayTex, _SRGB_Color_RT);
        BlitMatReady = true;
        warnedNoMaterial_ = false;
    } else if (!warnedNoMaterial_) {
        // The interface then stays in its colour texture.
        engine::Debug::LogWarning(
            "UIRenderer: camera \"" + cameraName(camera) + "\" has " +
            (beforeOpaque ? "a composite hook that gave no material" : "no composite hook (IBeforeOpaquePassStub)") +
            "; the interface is not composited");
        warnedNoMaterial_ = true;
    }
    // Waiting for BlitMatReady keeps the pass from being built with the plain blit material of the
    // constructor, which has no overlay bound.
    if (BlitMatReady && !m_FinalBlitPass) {
        m_FinalBlitPass =
            std::make_unique<engine::FinalBlitPass>(engine::RenderPassEvent::AfterRendering, BlitMaterial);
        m_FinalBlitPass->Setup(desc, engine::RenderTargetHandle::CameraTarget());
    }

    // The transparent pass draws into the interface textures because they are made the camera
    // target here; only the final blit is set up for the real camera target.
    ConfigureCameraTarget(SRGB_RT_Color_Handle, SRGB_RT_Depth_Handle);
    EnqueuePass(&m_RenderTransparentForwardPass);
    if (afterRenderActive) {
        // The material goes in before the pass is fetched, so the hook can have its pass complete
        // when it hands it over. This runs after the composite hook was asked, so it is the
        // material chosen in this set-up.
        afterRender->SetMat4CombineOverlay(BlitMaterial);
        if (engine::ScriptableRenderPass* pass = afterRender->GetPassToEnqueue()) EnqueuePass(pass);
    }
    AddRenderPasses(rd);
    if (m_FinalBlitPass) EnqueuePass(m_FinalBlitPass.get());
}

}  // namespace kez
