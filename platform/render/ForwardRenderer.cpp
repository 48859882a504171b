/*
 * Turns a settings asset into a renderer and decides, camera by camera, which passes run and which
 * textures they draw to. Setup first chooses between intermediate textures and the camera's own
 * target, then enqueues the passes, calling the virtual hooks in between. Later choices read the
 * earlier ones: the depth copy depends on the prepass decision, and the final blit on the colour
 * target and on what is already queued. Temporary textures taken in Setup are recorded in held
 * flags, which FinishRendering uses to give them back.
 */
#include "platform/render/ForwardRenderer.h"

#include <cmath>

#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/render/Lighting.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(ForwardRendererData, &ScriptableRendererData::StaticType())

namespace {

// The ids are looked up once during static initialisation, so the per-frame code passes integers
// rather than names.
const int kCameraDepthTexture = PropertyToID("_CameraDepthTexture");
const int kMainLightPosition = PropertyToID("_MainLightPosition");
const int kMainLightColor = PropertyToID("_MainLightColor");
const int kAdditionalLightsCount = PropertyToID("_AdditionalLightsCount");

// Only the initialiser's side effect matters: it registers the payload reader for this asset type
// before main runs. The stored bool carries no information.
const bool kFactory = [] {
    AssetTypes::Register(ForwardRendererData::StaticType(), &ForwardRendererData::FromPayload);
    return true;
}();

// The result is never null. The shader comes from the settings if given, otherwise from a lookup
// by name, and failing that a new Shader object is made with just that name. The material takes
// its name from whichever shader was chosen.
std::shared_ptr<Material> engineMaterial(const std::shared_ptr<Shader>& given, const char* name) {
    std::shared_ptr<Shader> s = given ? given : Shader::Find(name);
    if (!s) s = std::make_shared<Shader>(name);
    auto m = std::make_shared<Material>(s);
    m->SetName(s->shaderName);
    m->hideFlags = HideFlags::HideAndDontSave;
    return m;
}

}  // namespace

// The reference value is not part of the returned state. The renderer's constructor hands
// stencilReference to the object passes as a separate argument.
StencilState StencilStateData::ToStencilState() const {
    StencilState s;
    s.enabled = overrideStencilState;
    s.compareFunction = stencilCompareFunction;
    s.passOperation = passOperation;
    s.failOperation = failOperation;
    s.zFailOperation = zFailOperation;
    return s;
}

// The renderer keeps a pointer to this object, so the data must outlive every renderer it creates.
std::unique_ptr<ScriptableRenderer> ForwardRendererData::Create() { return std::make_unique<ForwardRenderer>(*this); }

AssetPtr ForwardRendererData::FromPayload(AssetLoadContext& ctx) {
    (void)kFactory;
    // Starts from the member defaults and overwrites only what the payload holds. A payload that
    // is not an object gives a fully default asset rather than a failure. A key that is present
    // with an inconvertible type makes the JSON library throw.
    auto d = std::make_shared<ForwardRendererData>();
    const auto& f = ctx.fields;
    if (!f.is_object()) return d;
    d->opaqueLayerMask = f.value("opaqueLayerMask", d->opaqueLayerMask);
    d->transparentLayerMask = f.value("transparentLayerMask", d->transparentLayerMask);
    if (auto it = f.find("defaultStencilState"); it != f.end() && it->is_object()) {
        StencilStateData& s = d->defaultStencilState;
        s.overrideStencilState = it->value("overrideStencilState", s.overrideStencilState);
        s.stencilReference = it->value("stencilReference", s.stencilReference);
        // The enums are stored as integers, so the current value is converted to int to serve as
        // the fallback and the result is cast back.
        s.stencilCompareFunction = CompareFunction(it->value("stencilCompareFunction", int(s.stencilCompareFunction)));
        s.passOperation = StencilOp(it->value("passOperation", int(s.passOperation)));
        s.failOperation = StencilOp(it->value("failOperation", int(s.failOperation)));
        s.zFailOperation = StencilOp(it->value("zFailOperation", int(s.zFailOperation)));
    }
    // A shader left out here stays null, and the renderer's constructor then finds one by its
    // built-in name through engineMaterial.
    if (auto it = f.find("blitShader"); it != f.end()) d->blitShader = ctx.RefAs<Shader>(*it);
    if (auto it = f.find("copyDepthShader"); it != f.end()) d->copyDepthShader = ctx.RefAs<Shader>(*it);
    if (auto it = f.find("screenSpaceShadowShader"); it != f.end()) d->screenSpaceShadowShader = ctx.RefAs<Shader>(*it);
    if (auto it = f.find("postProcessData"); it != f.end()) d->postProcessData = ctx.RefAs<DataAsset>(*it);
    d->ReadFeatures(f);
    return d;
}

// Layer masks, stencil state and materials are read from the data once, here. Changing those
// settings later does not reach the passes of an existing renderer. The final blit's event is one
// past AfterRendering, which leaves room for passes at AfterRendering to work before the image is
// copied out.
ForwardRenderer::ForwardRenderer(ForwardRendererData& data)
    : ScriptableRenderer(data),
      data_(&data),
      mainShadow_(RenderPassEvent::BeforeRenderingShadows),
      additionalShadow_(RenderPassEvent::BeforeRenderingShadows),
      depthPrepass_(RenderPassEvent::BeforeRenderingPrepasses, RenderQueueRange::opaque(), data.opaqueLayerMask),
      screenSpaceShadows_(
          RenderPassEvent::BeforeRenderingPrepasses,
          engineMaterial(data.screenSpaceShadowShader, "Hidden/Universal Render Pipeline/ScreenSpaceShadows")),
      opaque_("Render Opaques", true, RenderPassEvent::BeforeRenderingOpaques, RenderQueueRange::opaque(),
              data.opaqueLayerMask, data.defaultStencilState.ToStencilState(),
              data.defaultStencilState.stencilReference),
      skybox_(RenderPassEvent::BeforeRenderingSkybox),
      copyDepth_(RenderPassEvent::AfterRenderingSkybox,
                 engineMaterial(data.copyDepthShader, "Hidden/Universal Render Pipeline/CopyDepth")),
      transparent_("Render Transparents", false, RenderPassEvent::BeforeRenderingTransparents,
                   RenderQueueRange::transparent(), data.transparentLayerMask,
                   data.defaultStencilState.ToStencilState(), data.defaultStencilState.stencilReference),
      postProcess_(RenderPassEvent::BeforeRenderingPostProcessing, data.postProcessData),
      finalBlit_(RenderPassEvent::AfterRendering + 1,
                 engineMaterial(data.blitShader, "Hidden/Universal Render Pipeline/Blit")) {}

bool ForwardRenderer::RequiresIntermediateColorTexture(const RenderingData& rd) const {
    const CameraData& cd = rd.cameraData;
    // A camera with its own target texture draws straight into it, whatever its HDR, scale or
    // post-processing settings say. The scene view is the exception and continues to the next
    // test.
    if (cd.camera && cd.camera->targetTexture && !cd.isSceneViewCamera) return false;
    // The scale is compared with a small tolerance because it is a float: 0.5 differs from 1 by
    // 0.5 and needs the intermediate texture, while a rounding error below 0.000001 does not.
    return cd.isSceneViewCamera || std::fabs(cd.renderScale - 1.f) > 1e-6f || cd.isHdrEnabled ||
           !cd.isDefaultViewport || cd.requiresOpaqueTexture || cd.postProcessEnabled ||
           cd.cameraTargetDescriptor.msaaSamples > 1;
}

void ForwardRenderer::Setup(ScriptableRenderContext& context, RenderingData& rd) {
    CameraData& cd = rd.cameraData;
    Camera* camera = cd.camera;
    const RenderTextureDescriptor& desc = cd.cameraTargetDescriptor;
    OnSetupBegin(context, rd);

    // A camera that draws only depth into a depth texture.
    if (camera->targetTexture && camera->targetTexture->format() == RenderTextureFormat::Depth) {
        // No temporary textures are taken on this path, so there is nothing for FinishRendering to
        // release. It also returns before the shadow, prepass, transparent and end hooks, so a
        // derived renderer can rely only on OnSetupBegin for such a camera.
        activeColor_ = activeDepth_ = RenderTargetHandle::CameraTarget();
        ConfigureCameraTarget(RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier::CameraTarget());
        AddRenderPasses(rd);
        EnqueuePass(&opaque_);
        EnqueuePass(&skybox_);
        EnqueuePass(&transparent_);
        return;
    }

    // Both calls are made unconditionally, and each result decides whether that shadow pass is
    // enqueued below.
    const bool mainLightShadows = mainShadow_.Setup(rd);
    const bool additionalLightShadows = additionalShadow_.Setup(rd);
    const bool resolveShadowsInScreenSpace = mainLightShadows && rd.shadowData.requiresScreenSpaceShadowResolve;
    // A prepass is used when depth cannot be copied later or is needed before the opaques, as the
    // screen-space shadow resolve does. For example, a game camera that requires depth with
    // canCopyDepth false gets a prepass and no separate depth attachment.
    const bool requiresDepthPrepass =
        cd.isSceneViewCamera || (cd.requiresDepthTexture && !cd.canCopyDepth) || resolveShadowsInScreenSpace;
    // One renderer feature is enough to force an intermediate colour texture, even for a camera
    // that would otherwise draw directly to its target.
    const bool createColorTexture = RequiresIntermediateColorTexture(rd) || !rendererFeatures().empty();
    const bool createDepthTexture = cd.requiresDepthTexture && !requiresDepthPrepass;
    activeColor_ = createColorTexture ? cameraColorAttachment_ : RenderTargetHandle::CameraTarget();
    activeDepth_ = createDepthTexture ? cameraDepthAttachment_ : RenderTargetHandle::CameraTarget();
    if (createColorTexture || createDepthTexture) {
        CommandBuffer* cmd = CommandBufferPool::Get("Create Camera Textures");
        if (createColorTexture) {
            RenderTextureDescriptor c = desc;
            // Depth lives in exactly one place: with a separate depth attachment the colour
            // texture has 0 depth bits, otherwise it carries its own 32.
            c.depthBufferBits = createDepthTexture ? 0 : 32;
            cmd->GetTemporaryRT(cameraColorAttachment_.id, c, FilterMode::Bilinear);
            colorHeld_ = true;
        }
        if (createDepthTexture) {
            RenderTextureDescriptor d = desc;
            d.colorFormat = RenderTextureFormat::Depth;
            d.depthBufferBits = 32;
            cmd->GetTemporaryRT(cameraDepthAttachment_.id, d, FilterMode::Point);
            depthHeld_ = true;
        }
        // Submitted now, so the textures exist before any pass enqueued below renders into them.
        context.ExecuteCommandBuffer(*cmd);
        CommandBufferPool::Release(cmd);
    }
    // The target is set before the features add their passes, and the features come before the
    // scan for AfterRendering passes, which has to see what they queued.
    ConfigureCameraTarget(activeColor_.Identifier(), activeDepth_.Identifier());
    AddRenderPasses(rd);

    if (mainLightShadows) EnqueuePass(&mainShadow_);
    if (additionalLightShadows) EnqueuePass(&additionalShadow_);
    OnShadowPassesEnqueued(rd, mainLightShadows);
    if (requiresDepthPrepass) {
        depthPrepass_.Setup(desc, depthTexture_);
        EnqueuePass(&depthPrepass_);
    }
    if (resolveShadowsInScreenSpace) {
        screenSpaceShadows_.Setup(desc);
        EnqueuePass(&screenSpaceShadows_);
    }
    OnPrepassesEnqueued(rd, mainLightShadows);

    EnqueuePass(&opaque_);
    if (camera->clearFlags == CameraClearFlags::Skybox && RenderSettings::skybox) EnqueuePass(&skybox_);
    // createDepthTexture already implies that no prepass runs and that the camera can copy depth,
    // so the remaining choice is the derived renderer's AllowsDepthCopy.
    const bool copyDepth =
        !requiresDepthPrepass && cd.requiresDepthTexture && createDepthTexture && AllowsDepthCopy(cd);
    if (copyDepth) {
        copyDepth_.Setup(activeDepth_, depthTexture_);
        EnqueuePass(&copyDepth_);
    } else if (!requiresDepthPrepass) {
        // With neither a prepass nor a copy, shaders still sample a defined depth that reads as
        // the far plane: 0 (black) with a reversed depth buffer, 1 (white) otherwise.
        Shader::SetGlobalTexture(kCameraDepthTexture, SystemInfo::usesReversedZBuffer() ? Texture2D::blackTexture()
                                                                                        : Texture2D::whiteTexture());
    }
    EnqueuePass(&transparent_);
    OnTransparentsEnqueued(rd);

    // Only passes queued up to this point count. One that a derived renderer enqueues in
    // OnSetupEnd comes too late to change where post-processing writes.
    bool afterRendering = false;
    for (const ScriptableRenderPass* p : activeRenderPassQueue())
        afterRendering = afterRendering || p->renderPassEvent == RenderPassEvent::AfterRendering;
    if (cd.postProcessEnabled) {
        // A pass at AfterRendering still has work to do on the finished image, so post-processing
        // writes to a texture and the final blit moves it to the screen afterwards. Without such a
        // pass, post-processing writes to the camera target itself and no blit is queued.
        if (afterRendering) {
            CommandBuffer* cmd = CommandBufferPool::Get("Create Camera Textures");
            RenderTextureDescriptor c = desc;
            // The post-processed image is a plain colour result, so this copy of the descriptor
            // drops depth and multisampling.
            c.depthBufferBits = 0;
            c.msaaSamples = 1;
            cmd->GetTemporaryRT(afterPostProcessColor_.id, c, FilterMode::Point);
            afterPostHeld_ = true;
            context.ExecuteCommandBuffer(*cmd);
            CommandBufferPool::Release(cmd);
            postProcess_.Setup(desc, activeColor_, afterPostProcessColor_.Identifier());
            EnqueuePass(&postProcess_);
            finalBlit_.Setup(desc, afterPostProcessColor_);
            EnqueuePass(&finalBlit_);
        } else {
            postProcess_.Setup(desc, activeColor_, RenderTargetIdentifier::CameraTarget());
            EnqueuePass(&postProcess_);
        }
    } else if (!activeColor_.isCameraTarget()) {
        finalBlit_.Setup(desc, activeColor_);
        EnqueuePass(&finalBlit_);
    }
    OnSetupEnd(rd);
}

void ForwardRenderer::SetupLights(ScriptableRenderContext& context, RenderingData& rd) {
    CommandBuffer* cmd = CommandBufferPool::Get("Setup Light Constants");
    const LightData& l = rd.lightData;
    if (l.mainLightIndex >= 0) {
        const VisibleLight& main = (*l.visibleLights)[std::size_t(l.mainLightIndex)];
        // Column 2 of the matrix is the light's forward axis. It is negated so that shaders get
        // the direction towards the light, and w = 0 marks a direction rather than a point. A
        // light shining along (0, -1, 0) is sent as (0, 1, 0, 0).
        const Vector4 dir = main.localToWorldMatrix.GetColumn(2);
        cmd->SetGlobalVector(kMainLightPosition, Vector4(-dir.x, -dir.y, -dir.z, 0));
        cmd->SetGlobalVector(kMainLightColor, Vector4(main.finalColor));
    } else {
        // A negative index means no main light. The zero colour cancels its contribution, while
        // the direction stays a valid unit vector.
        cmd->SetGlobalVector(kMainLightPosition, Vector4(0, 0, 1, 0));
        cmd->SetGlobalVector(kMainLightColor, Vector4());
    }
    cmd->SetGlobalVector(kAdditionalLightsCount, Vector4(float(l.additionalLightsCount), 0, 0, 0));
    // The keyword is global and outlasts the camera, so it must be switched off explicitly or a
    // camera without additional lights would inherit it from an earlier one.
    if (l.additionalLightsCount > 0) cmd->EnableShaderKeyword("_ADDITIONAL_LIGHTS");
    else cmd->DisableShaderKeyword("_ADDITIONAL_LIGHTS");
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void ForwardRenderer::SetupCullingParameters(ScriptableCullingParameters& p, const CameraData& cd) {
    p.shadowDistance = cd.maxShadowDistance;
}

// Releases only what Setup took for this camera. The flags are then cleared so that a later camera
// drawing directly to its target does not release textures it never requested.
void ForwardRenderer::FinishRendering(CommandBuffer& cmd) {
    if (colorHeld_) cmd.ReleaseTemporaryRT(cameraColorAttachment_.id);
    if (depthHeld_) cmd.ReleaseTemporaryRT(cameraDepthAttachment_.id);
    if (afterPostHeld_) cmd.ReleaseTemporaryRT(afterPostProcessColor_.id);
    colorHeld_ = depthHeld_ = afterPostHeld_ = false;
}

}  // namespace engine
