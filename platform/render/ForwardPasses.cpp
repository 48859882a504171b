/*
 * Implements the render passes of a forward renderer: object drawing, depth prepass, shadow
 * resolve, skybox, depth copy, final blit and post-processing. Setup stores targets and
 * descriptors, Configure allocates a pass's temporary target, Execute records the work, and
 * FrameCleanup releases what Configure took, tracked by held_. Post-processing runs an ordered
 * list of steps, the standard ones plus those inserted into a registry shared by all
 * PostProcessPass objects. Each step reads the current source and says whether it wrote its
 * destination. The bloom and uber steps also communicate through one cached material, so bloom has
 * to run first.
 */
#include "platform/render/ForwardPasses.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/assets/DataAsset.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/render/Lighting.h"

namespace engine {
namespace {

// Shader property ids are resolved once here, so the passes need no name lookup each time they
// record.
const int kCameraDepthAttachment = PropertyToID("_CameraDepthAttachment");
const int kBlitTex = PropertyToID("_BlitTex");
const int kSourceTexLowMip = PropertyToID("_SourceTexLowMip");
const int kBloomTexture = PropertyToID("_Bloom_Texture");
// These two ids name the temporaries that PostProcessPass::Execute alternates between.
const int kTempTarget = PropertyToID("_TempTarget");
const int kTempTarget2 = PropertyToID("_TempTarget2");

// Accepts a null shader, in which case the material gets an empty name.
std::shared_ptr<Material> materialFor(const std::shared_ptr<Shader>& shader) {
    auto m = std::make_shared<Material>(shader);
    m->SetName(shader ? shader->shaderName : std::string());
    m->hideFlags = HideFlags::HideAndDontSave;
    return m;
}

}  // namespace

// Built on first use and shared afterwards. DrawObjectsPass copies the list into tags_, and a
// tag's position there becomes its shader pass index.
const std::vector<ShaderTagId>& StandardForwardShaderTags() {
    static const std::vector<ShaderTagId> tags = {ShaderTagId("UniversalForward"), ShaderTagId("LightweightForward"),
                                                  ShaderTagId("SRPDefaultUnlit")};
    return tags;
}

// ---------------------------------------------------------------- objects

DrawObjectsPass::DrawObjectsPass(std::string profilerTag, bool opaque, RenderPassEvent evt, RenderQueueRange range,
                                 int layerMask, const StencilState& stencil, int stencilReference)
    : ScriptableRenderPass(std::move(profilerTag)),
      opaque_(opaque),
      tags_(StandardForwardShaderTags()),
      filtering_(range, layerMask) {
    renderPassEvent = evt;
    // The mask is set only for an enabled stencil; otherwise the state block keeps its defaults
    // and the reference value is ignored.
    if (stencil.enabled) {
        stateBlock_.mask = RenderStateBlock::Stencil;
        stateBlock_.stencilState = stencil;
        stateBlock_.stencilReference = stencilReference;
    }
}

void DrawObjectsPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    // The sample start is submitted before DrawRenderers, which goes straight to the context and
    // not through cmd. Left in the buffer, it would reach the context after the draws it should
    // enclose.
    context.ExecuteCommandBuffer(*cmd);
    // Without this, the second ExecuteCommandBuffer would submit BeginSample again along with
    // EndSample.
    cmd->Clear();
    DrawingSettings drawing;
    drawing.sorting = opaque_ ? SortingCriteria::CommonOpaque : SortingCriteria::CommonTransparent;
    drawing.perObjectData = rd.perObjectData;
    drawing.mainLightIndex = rd.lightData.mainLightIndex;
    drawing.enableDynamicBatching = rd.supportsDynamicBatching;
    // Tags beyond kMaxShaderPasses are dropped, since DrawingSettings has no slot for them.
    for (std::size_t i = 0; i < tags_.size() && i < std::size_t(DrawingSettings::kMaxShaderPasses); ++i)
        drawing.SetShaderPassName(int(i), tags_[i]);
    context.DrawRenderers(*rd.cullResults, drawing, filtering_, stateBlock_);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

// ---------------------------------------------------------------- depth prepass

DepthOnlyPass::DepthOnlyPass(RenderPassEvent evt, RenderQueueRange range, int layerMask)
    : ScriptableRenderPass("Depth Prepass") {
    renderPassEvent = evt;
    // Execute issues one DrawRenderers call per entry in draws_, so each entry carries its own
    // filter and sort order.
    draws_.push_back({FilteringSettings(range, layerMask), SortingCriteria::CommonOpaque});
}

// Must run before Configure, which allocates from the descriptor and handle stored here. Size and
// other settings follow the base descriptor; only format, depth bits and sample count are
// replaced.
void DepthOnlyPass::Setup(const RenderTextureDescriptor& base, const RenderTargetHandle& depthAttachment) {
    depth_ = depthAttachment;
    descriptor_ = base;
    descriptor_.colorFormat = RenderTextureFormat::Depth;
    descriptor_.depthBufferBits = 32;
    descriptor_.msaaSamples = 1;
}

void DepthOnlyPass::Configure(CommandBuffer& cmd, const RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(depth_.id, descriptor_, FilterMode::Point);
    // Records that a target is owed back, so FrameCleanup does nothing if Configure did not run
    // and releases only once if it is called twice.
    held_ = true;
    ConfigureTarget(depth_.Identifier());
    ConfigureClear(ClearFlag::All, Color::black());
}

void DepthOnlyPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    // As in DrawObjectsPass, the sample start has to reach the context before the direct draw
    // calls, and the buffer is then emptied for the sample end.
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    for (const Draw& d : draws_) {
        DrawingSettings drawing(ShaderTagId("DepthOnly"), d.sorting);
        // Depth output needs no lighting or other per-object data, so none is requested.
        drawing.perObjectData = PerObjectData::None;
        context.DrawRenderers(*rd.cullResults, drawing, d.filtering);
    }
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void DepthOnlyPass::FrameCleanup(CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(depth_.id);
    held_ = false;
}

// ---------------------------------------------------------------- screen-space shadows

ScreenSpaceShadowResolvePass::ScreenSpaceShadowResolvePass(RenderPassEvent evt, std::shared_ptr<Material> material)
    : ScriptableRenderPass("Resolve Shadows"), material_(std::move(material)) {
    renderPassEvent = evt;
    target_.Init("_ScreenSpaceShadowmapTexture");
}

// Keeps the base size but drops depth and multisampling, as the target only receives a full-screen
// blit.
void ScreenSpaceShadowResolvePass::Setup(const RenderTextureDescriptor& base) {
    descriptor_ = base;
    descriptor_.depthBufferBits = 0;
    descriptor_.msaaSamples = 1;
    // One channel is enough for the shadow term; where R8 cannot be rendered to, the four-channel
    // format takes its place at a higher memory cost.
    descriptor_.colorFormat = RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::R8)
                                  ? RenderTextureFormat::R8
                                  : RenderTextureFormat::ARGB32;
}

void ScreenSpaceShadowResolvePass::Configure(CommandBuffer& cmd, const RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(target_.id, descriptor_, FilterMode::Bilinear);
    held_ = true;
    ConfigureTarget(target_.Identifier());
    // The white clear also defines the result when there is no material: Execute then returns
    // early and the texture stays white.
    ConfigureClear(ClearFlag::All, Color::white());
}

void ScreenSpaceShadowResolvePass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    if (!material_) return;
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    // Reads the camera depth texture by its global name, so an earlier pass must have produced it.
    cmd->Blit(RenderTargetIdentifier(PropertyId("_CameraDepthTexture")), target_.Identifier(), material_, 0);
    // Set after the blit so that later draws in the context use the camera's matrices, whatever
    // the full-screen draw used.
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void ScreenSpaceShadowResolvePass::FrameCleanup(CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(target_.id);
    held_ = false;
}

// ---------------------------------------------------------------- skybox, depth copy, final blit

DrawSkyboxPass::DrawSkyboxPass(RenderPassEvent evt) : ScriptableRenderPass("Draw Skybox") { renderPassEvent = evt; }

void DrawSkyboxPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    context.DrawSkybox(rd.cameraData.camera);
}

CopyDepthPass::CopyDepthPass(RenderPassEvent evt, std::shared_ptr<Material> material)
    : ScriptableRenderPass("Copy Depth"), material_(std::move(material)) {
    renderPassEvent = evt;
}

// Only stores the handles: the source is owned elsewhere, while the destination is allocated by
// Configure and released by FrameCleanup.
void CopyDepthPass::Setup(const RenderTargetHandle& source, const RenderTargetHandle& destination) {
    source_ = source;
    destination_ = destination;
}

void CopyDepthPass::Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) {
    // Works on a copy of the camera's descriptor, so the depth copy matches the camera target in
    // size while its format and sample count differ.
    RenderTextureDescriptor d = cameraTextureDescriptor;
    d.colorFormat = RenderTextureFormat::Depth;
    d.depthBufferBits = 32;
    // The copy is single-sampled even when the camera target is multisampled.
    d.msaaSamples = 1;
    cmd.GetTemporaryRT(destination_.id, d, FilterMode::Point);
    held_ = true;
    ConfigureTarget(destination_.Identifier());
}

void CopyDepthPass::Execute(ScriptableRenderContext& context, RenderingData&) {
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    // The source is also bound under a global name, so the copy shader can sample it through that
    // property as well as through the blit source.
    cmd->SetGlobalTexture(kCameraDepthAttachment, source_.Identifier());
    cmd->Blit(source_.Identifier(), destination_.Identifier(), material_, 0);
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

// Releases the copy only if Configure allocated it, then clears the flag so a repeated call has no
// effect.
void CopyDepthPass::FrameCleanup(CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(destination_.id);
    held_ = false;
}

FinalBlitPass::FinalBlitPass(RenderPassEvent evt, std::shared_ptr<Material> material)
    : ScriptableRenderPass("Final Blit Pass"), material_(std::move(material)) {
    renderPassEvent = evt;
}

// Only the colour handle matters here; the descriptor is ignored because this pass allocates
// nothing and writes straight to the camera target.
void FinalBlitPass::Setup(const RenderTextureDescriptor&, const RenderTargetHandle& colorHandle) {
    source_ = colorHandle;
}

void FinalBlitPass::Execute(ScriptableRenderContext& context, RenderingData&) {
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    // Binds the same texture the blit reads under _BlitTex, the property name the uber step also
    // uses for its source.
    cmd->SetGlobalTexture(kBlitTex, source_.Identifier());
    cmd->Blit(source_.Identifier(), RenderTargetIdentifier::CameraTarget(), material_, 0);
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

// ---------------------------------------------------------------- post-processing

namespace {

// Holds a step together with the name of the step it is placed next to. The anchor is a name and
// not a position, so it is looked up each time the order is rebuilt.
struct InsertedStep {
    PostProcessStep step;
    std::string anchor;
    bool after;
};

struct StepRegistry {
    std::vector<InsertedStep> inserted;
    // Raised by every insert and remove. Execute compares it with the version its cached order was
    // built from and rebuilds on a difference.
    int version = 0;
};

StepRegistry& steps() {
    static StepRegistry r;
    return r;
}

// Takes the descriptor by value, so the caller's stays unchanged. The lower limit of 1 matters for
// halved sizes: a width of 1 halves to 0 and is raised back to 1.
RenderTextureDescriptor sized(RenderTextureDescriptor d, int w, int h) {
    d.width = std::max(1, w);
    d.height = std::max(1, h);
    return d;
}

// Chooses between two shaders by mode; each branch computes a full-size circle-of-confusion
// texture, blurs at half size and composites into dst. Anything other than Gaussian takes the
// bokeh branch, so the step relies on its isActive check to filter out a disabled effect.
bool depthOfField(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
                  const RenderTargetIdentifier& dst) {
    const DepthOfField& dof = *c.stack.Get<DepthOfField>();
    const RenderTextureDescriptor& d = c.descriptor;
    if (dof.mode.value() == DepthOfFieldMode::Gaussian) {
        auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/GaussianDepthOfField");
        m->SetVector("_CoCParams",
                     Vector4(dof.gaussianStart.value(), dof.gaussianEnd.value(), dof.gaussianMaxRadius.value(), 0));
        const int coc = PropertyToID("_FullCoCTexture"), a = PropertyToID("_HalfCoCTexture");
        cmd.GetTemporaryRT(coc, sized(d, d.width, d.height), FilterMode::Bilinear);
        cmd.GetTemporaryRT(a, sized(d, d.width / 2, d.height / 2), FilterMode::Bilinear);
        cmd.Blit(src, coc, m, 0);
        cmd.Blit(src, a, m, 1);
        cmd.Blit(a, dst, m, 2);
        cmd.ReleaseTemporaryRT(coc);
        cmd.ReleaseTemporaryRT(a);
        return true;
    }
    auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/BokehDepthOfField");
    // Dividing by 1000 brings the focal length into the unit of focusDistance, from which it is
    // subtracted below. A focal length of 50, aperture 5.6 and focus distance 10 give f = 0.05 and
    // a coefficient of about 0.00093.
    const float f = dof.focalLength.value() / 1000.f;
    const float coeff = f * f / (dof.aperture.value() * (dof.focusDistance.value() - f) * 0.024f * 2.f);
    m->SetVector("_CoCParams", Vector4(dof.focusDistance.value(), coeff, 0, 0));
    const int coc = PropertyToID("_FullCoCTexture"), ping = PropertyToID("_PingTexture"),
              pong = PropertyToID("_PongTexture");
    cmd.GetTemporaryRT(coc, sized(d, d.width, d.height), FilterMode::Bilinear);
    cmd.GetTemporaryRT(ping, sized(d, d.width / 2, d.height / 2), FilterMode::Bilinear);
    cmd.GetTemporaryRT(pong, sized(d, d.width / 2, d.height / 2), FilterMode::Bilinear);
    cmd.Blit(src, coc, m, 0);
    cmd.Blit(src, ping, m, 1);
    // The blur goes from ping to pong and back, because a blit cannot safely read and write the
    // same texture. The result ends in ping, which is why ping is published as _DofTexture.
    cmd.Blit(ping, pong, m, 2);
    cmd.Blit(pong, ping, m, 3);
    cmd.SetGlobalTexture("_DofTexture", ping);
    // Reads the sharp source again and combines it with the blurred half-size result.
    cmd.Blit(src, dst, m, 4);
    cmd.ReleaseTemporaryRT(coc);
    cmd.ReleaseTemporaryRT(ping);
    cmd.ReleaseTemporaryRT(pong);
    return true;
}

bool motionBlur(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
                const RenderTargetIdentifier& dst) {
    const MotionBlur& mb = *c.stack.Get<MotionBlur>();
    auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/CameraMotionBlur");
    m->SetFloat("_Intensity", mb.intensity.value());
    m->SetFloat("_Clamp", mb.clamp.value());
    // The quality setting's numeric value selects the shader pass, so the enum order must match
    // the pass order in the shader.
    cmd.Blit(src, dst, m, int(mb.quality.value()));
    return true;
}

bool panini(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
            const RenderTargetIdentifier& dst) {
    const PaniniProjection& p = *c.stack.Get<PaniniProjection>();
    auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/PaniniProjection");
    const Camera* cam = c.renderingData.cameraData.camera;
    // Half the vertical field of view, converted from degrees to radians, gives the view's
    // half-height at distance 1. At 60 degrees this is tan(30°), about 0.577, and an aspect ratio
    // of 16:9 makes the half-width about 1.026. Without a camera, 60 degrees is assumed.
    const float viewExtY = std::tan(0.5f * (cam ? cam->fieldOfView : 60.f) * 0.017453292f);
    const float viewExtX = c.renderingData.cameraData.aspectRatio * viewExtY;
    m->SetVector("_Params", Vector4(viewExtX, viewExtY, p.distance.value(), p.cropToFit.value()));
    m->EnableKeyword(p.distance.value() < 1 ? "_GENERIC" : "_UNIT_DISTANCE");
    cmd.Blit(src, dst, m, 0);
    return true;
}

// Builds a chain of ever smaller blurred copies, then merges them back upwards. It never writes
// its destination: the result is published as _Bloom_Texture with settings on the UberPost
// material, and the uber step adds it to the image.
bool bloom(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
           const RenderTargetIdentifier&) {
    const Bloom& b = *c.stack.Get<Bloom>();
    const BloomPyramid pyr = PostProcessPass::BloomPyramidFor(b, c.descriptor);
    auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/Bloom");
    // Converts the threshold from gamma to linear space with exponent 2.2: a setting of 0.9
    // becomes about 0.793. Half of the result is passed along as the fourth parameter.
    const float threshold = std::pow(b.threshold.value(), 2.2f);
    m->SetVector("_Params", Vector4(b.scatter.value(), b.clamp.value(), threshold, threshold * 0.5f));
    // The level count comes through BloomPyramidFor, so it is limited again here: the id arrays
    // below have 16 entries and level 0 is always used.
    const int levels = std::clamp(pyr.levels, 1, 16);
    static const auto downIds = [] {
        std::array<int, 16> a{};
        for (int i = 0; i < 16; ++i) a[std::size_t(i)] = PropertyToID("_BloomMipDown" + std::to_string(i));
        return a;
    }();
    static const auto upIds = [] {
        std::array<int, 16> a{};
        for (int i = 0; i < 16; ++i) a[std::size_t(i)] = PropertyToID("_BloomMipUp" + std::to_string(i));
        return a;
    }();
    // Each level halves the one before, with a floor of 1. A 960x540 start gives 480x270, 240x135,
    // 120x67 and so on.
    int w = pyr.width, h = pyr.height;
    for (int i = 0; i < levels; ++i) {
        cmd.GetTemporaryRT(upIds[std::size_t(i)], sized(c.descriptor, w, h), FilterMode::Bilinear);
        cmd.GetTemporaryRT(downIds[std::size_t(i)], sized(c.descriptor, w, h), FilterMode::Bilinear);
        w = std::max(1, w >> 1);
        h = std::max(1, h >> 1);
    }
    cmd.Blit(src, downIds[0], m, 0);
    for (int i = 1; i < levels; ++i) {
        // Each level takes two blits: the first shrinks the previous level into this level's up
        // texture, used here as scratch space, and the second filters it into the down texture.
        cmd.Blit(downIds[std::size_t(i - 1)], upIds[std::size_t(i)], m, 1);
        cmd.Blit(upIds[std::size_t(i)], downIds[std::size_t(i)], m, 2);
    }
    // Walks from the second smallest level to the largest, merging the lower result into each.
    // With 7 levels, i = 5 reads down 6 as its low mip and writes up 5; i = 4 then reads up 5, and
    // i = 0 leaves the full result in up 0.
    for (int i = levels - 2; i >= 0; --i) {
        const int low = i == levels - 2 ? downIds[std::size_t(i + 1)] : upIds[std::size_t(i + 1)];
        cmd.SetGlobalTexture(kSourceTexLowMip, low);
        cmd.Blit(downIds[std::size_t(i)], upIds[std::size_t(i)], m, 3);
    }
    cmd.SetGlobalTexture(kBloomTexture, levels > 1 ? upIds[0] : downIds[0]);
    // With two or more levels, up 0 is kept alive because the uber step still has to sample it;
    // that step releases it.
    for (int i = 0; i < levels; ++i) {
        cmd.ReleaseTemporaryRT(downIds[std::size_t(i)]);
        if (i > 0 || levels == 1) cmd.ReleaseTemporaryRT(upIds[std::size_t(i)]);
    }
    auto uber = c.pass.GetMaterial("Hidden/Universal Render Pipeline/UberPost");
    const bool dirt = b.dirtTexture.value() && b.dirtIntensity.value() > 0;
    // The four variants exclude each other and the material is reused between frames, so all are
    // turned off before one is chosen.
    for (const char* k : {"_BLOOM_LQ", "_BLOOM_HQ", "_BLOOM_LQ_DIRT", "_BLOOM_HQ_DIRT"}) uber->DisableKeyword(k);
    uber->EnableKeyword(pyr.highQuality ? (dirt ? "_BLOOM_HQ_DIRT" : "_BLOOM_HQ")
                                        : (dirt ? "_BLOOM_LQ_DIRT" : "_BLOOM_LQ"));
    const Color tint = b.tint.value();
    uber->SetVector("_Bloom_Params", Vector4(b.intensity.value() * tint.r, b.intensity.value() * tint.g,
                                             b.intensity.value() * tint.b, b.intensity.value()));
    // Read back by the uber step to learn how many levels were used.
    uber->SetFloat("_Bloom_Levels", float(levels));
    // False tells Execute that dst was not written, so the next step reads the same source as this
    // one.
    return false;
}

// Applies bloom, vignette, colour adjustments and the lookup table in a single blit. It shares its
// material with bloom through GetMaterial, so every optional feature must be switched off here
// when its effect is inactive.
bool uber(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
          const RenderTargetIdentifier& dst) {
    auto m = c.pass.GetMaterial("Hidden/Universal Render Pipeline/UberPost");
    const Vignette& v = *c.stack.Get<Vignette>();
    const ColorAdjustments& ca = *c.stack.Get<ColorAdjustments>();
    const ColorLookup& cl = *c.stack.Get<ColorLookup>();
    // Bloom's own step is skipped when inactive, so keywords left from an earlier frame have to be
    // cleared here.
    if (!c.stack.Get<Bloom>()->IsActive())
        for (const char* k : {"_BLOOM_LQ", "_BLOOM_HQ", "_BLOOM_LQ_DIRT", "_BLOOM_HQ_DIRT"}) m->DisableKeyword(k);
    const Color vc = v.color.value();
    m->SetVector("_Vignette_Params1",
                 Vector4(vc.r, vc.g, vc.b, v.rounded.value() ? c.renderingData.cameraData.aspectRatio : 1.f));
    m->SetVector("_Vignette_Params2", Vector4(v.center.value().x, v.center.value().y, v.intensity.value() * 3.f,
                                              v.smoothness.value() * 5.f));
    // Turns user settings into shader factors: an exposure of 1 doubles brightness, a contrast of
    // 20 becomes 1.2, a hue shift of 180 becomes 0.5 and a saturation of -100 becomes 0.
    m->SetVector("_ColorAdjustments_Params",
                 Vector4(std::pow(2.f, ca.postExposure.value()), ca.contrast.value() / 100.f + 1.f,
                         ca.hueShift.value() / 360.f, ca.saturation.value() / 100.f + 1.f));
    m->SetColor("_ColorFilter", ca.colorFilter.value());
    if (cl.IsActive()) {
        const auto& t = cl.texture.value();
        m->SetTexture("_UserLut", t);
        // Passes the texel size and the height minus one: a 1024x32 table gives 1/1024, 1/32 and
        // 31.
        m->SetVector("_UserLut_Params", Vector4(1.f / float(t->width()), 1.f / float(t->height()),
                                                float(t->height()) - 1.f, cl.contribution.value()));
        m->EnableKeyword("_USER_LUT");
    } else {
        m->DisableKeyword("_USER_LUT");
    }
    cmd.SetGlobalTexture(kBlitTex, src);
    cmd.Blit(src, dst, m, 0);
    if (c.stack.Get<Bloom>()->IsActive()) {
        // With several levels, _BloomMipUp0 is the one mip texture bloom left allocated. The
        // release must follow the blit above, which samples it.
        const int levelsUsed = int(m->GetFloat("_Bloom_Levels"));
        cmd.ReleaseTemporaryRT(levelsUsed > 1 ? PropertyToID("_BloomMipUp0") : PropertyToID("_BloomMipDown0"));
    }
    return true;
}

// The order here is the execution order. Uber comes last and is always active, so with no inserted
// steps the destination is written even when every other effect is off.
const std::vector<PostProcessStep>& standardSteps() {
    static const std::vector<PostProcessStep> s = {
        {"Depth Of Field", [](const PostProcessContext& c) { return c.stack.Get<DepthOfField>()->IsActive(); },
         depthOfField},
        {"Motion Blur", [](const PostProcessContext& c) { return c.stack.Get<MotionBlur>()->IsActive(); }, motionBlur},
        {"Panini Projection", [](const PostProcessContext& c) { return c.stack.Get<PaniniProjection>()->IsActive(); },
         panini},
        {"Bloom", [](const PostProcessContext& c) { return c.stack.Get<Bloom>()->IsActive(); }, bloom},
        {"Uber", [](const PostProcessContext&) { return true; }, uber},
    };
    return s;
}

// The standard steps with the inserted ones at their anchors (an unknown
// anchor appends before "Uber").
void orderedSteps(std::vector<const PostProcessStep*>& out) {
    // The pointers refer into the static list and the registry's vector, so a later insert or
    // remove can invalidate them; callers must rebuild after a version change.
    out.clear();
    for (const PostProcessStep& s : standardSteps()) out.push_back(&s);
    for (const InsertedStep& ins : steps().inserted) {
        // Earlier insertions are already in the list, so a step can anchor to another inserted
        // one. If A and then B are placed after the same anchor, the order is anchor, B, A; placed
        // before it, it is A, B, anchor.
        auto at = std::find_if(out.begin(), out.end(), [&](const PostProcessStep* s) { return s->name == ins.anchor; });
        // Stepping back from the end is valid because the standard steps keep the list from being
        // empty.
        if (at == out.end()) at = out.end() - 1;
        else if (ins.after) ++at;
        out.insert(at, &ins.step);
    }
}

}  // namespace

PostProcessPass::PostProcessPass(RenderPassEvent evt, std::shared_ptr<DataAsset> postProcessData)
    : ScriptableRenderPass("Render PostProcessing Effects"), data_(std::move(postProcessData)) {
    renderPassEvent = evt;
}

void PostProcessPass::InsertStep(PostProcessStep step, std::string_view anchor, bool after) {
    // Inserting under a name already in the registry replaces the old entry, so a step does not
    // run twice.
    RemoveStep(step.name);
    steps().inserted.push_back({std::move(step), std::string(anchor), after});
    ++steps().version;
}

void PostProcessPass::RemoveStep(std::string_view name) {
    // Searches only the registry, so naming a standard step removes nothing.
    std::erase_if(steps().inserted, [&](const InsertedStep& s) { return s.step.name == name; });
    ++steps().version;
}

// The bloom step calls through this object, which starts out pointing at StandardBloomPyramid.
Seam<BloomPyramid(const Bloom&, const RenderTextureDescriptor&)> PostProcessPass::BloomPyramidFor{
    &PostProcessPass::StandardBloomPyramid};

// Starts at half size and derives the level count from the longer side. For 1920x1080 that is
// 960x540: log2(960) is about 9.9, minus 1 and rounded down gives 8, and skipping 1 iteration
// leaves 7 levels.
BloomPyramid PostProcessPass::StandardBloomPyramid(const Bloom& b, const RenderTextureDescriptor& d) {
    BloomPyramid p;
    p.width = std::max(1, d.width >> 1);
    p.height = std::max(1, d.height >> 1);
    const int maxSize = std::max(p.width, p.height);
    const int iterations = int(std::floor(std::log2(float(maxSize)) - 1)) - b.skipIterations.value();
    // Tiny targets or a large skip count would give zero or less: a 1x1 start yields -1 and is
    // raised to one level.
    p.levels = std::clamp(iterations, 1, 16);
    p.highQuality = b.highQualityFiltering.value();
    return p;
}

std::vector<std::string> PostProcessPass::StepNames() const {
    // Builds its own list and leaves the order cached by Execute alone.
    std::vector<const PostProcessStep*> ordered;
    orderedSteps(ordered);
    std::vector<std::string> out;
    for (const PostProcessStep* s : ordered) out.push_back(s->name);
    return out;
}

// Returns the same material for the same name throughout the life of the pass, which is what lets
// bloom leave parameters for uber. The lookup is a linear search over the names requested so far.
std::shared_ptr<Material> PostProcessPass::GetMaterial(const std::string& shaderName) {
    for (auto& [name, m] : materials_)
        if (name == shaderName) return m;
    // The shader is taken from the data asset's "shaders" object if it is listed there, then by
    // global name, and finally as a new shader carrying just the name, so a material is always
    // created.
    std::shared_ptr<Shader> shader;
    if (data_ && data_->fields.is_object())
        if (auto it = data_->fields.find("shaders"); it != data_->fields.end() && it->is_object())
            if (auto s = it->find(shaderName); s != it->end()) shader = data_->ReferenceAs<Shader>(*s);
    if (!shader) shader = Shader::Find(shaderName);
    if (!shader) shader = std::make_shared<Shader>(shaderName);
    // The fallback is cached too, so a shader that becomes available later is not picked up under
    // a name already requested.
    materials_.emplace_back(shaderName, materialFor(shader));
    return materials_.back().second;
}

void PostProcessPass::Setup(const RenderTextureDescriptor& base, const RenderTargetHandle& source,
                            const RenderTargetIdentifier& destination) {
    // This descriptor also sizes the ping-pong temporaries and the steps' own targets. They only
    // receive full-screen blits, so depth and multisampling are turned off.
    descriptor_ = base;
    descriptor_.depthBufferBits = 0;
    descriptor_.msaaSamples = 1;
    source_ = source;
    destination_ = destination;
}

void PostProcessPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    // Comes first because the steps' activity checks and their rendering both read settings from
    // this stack.
    stack_.Update();
    PostProcessContext pc{rd, stack_, descriptor_, *this};
    // The order is kept between calls, separately for each thread. The starting version of -1
    // never equals the registry's initial 0, so the first call builds the list.
    static thread_local std::vector<const PostProcessStep*> ordered;
    static thread_local int orderedVersion = -1;
    if (orderedVersion != steps().version || ordered.empty()) {
        orderedSteps(ordered);
        orderedVersion = steps().version;
    }
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    // Steps ping-pong between two temporaries; the last writes the destination.
    RenderTargetIdentifier source = source_.Identifier();
    bool tempA = false, tempB = false;
    int next = kTempTarget;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const PostProcessStep& step = *ordered[i];
        const bool isLast = i + 1 == ordered.size();
        if (!step.isActive(pc)) continue;
        // Only the step at the end of the list gets the real destination; earlier ones write to
        // the temporary that next names.
        RenderTargetIdentifier dest = isLast ? destination_ : RenderTargetIdentifier(PropertyId(next));
        if (!isLast) {
            bool& held = next == kTempTarget ? tempA : tempB;
            // Each temporary is allocated when a step first needs it, so a frame with only the
            // uber step active allocates neither.
            if (!held) {
                cmd->GetTemporaryRT(next, descriptor_, FilterMode::Bilinear);
                held = true;
            }
        }
        cmd->BeginSample(step.name);
        const bool wrote = step.render(pc, *cmd, source, dest);
        cmd->EndSample(step.name);
        // The roles swap only after a real write. With depth of field, bloom and uber active,
        // depth of field fills _TempTarget, bloom is offered _TempTarget2 but returns false, and
        // uber still reads _TempTarget.
        if (wrote && !isLast) {
            source = dest;
            next = next == kTempTarget ? kTempTarget2 : kTempTarget;
        }
    }
    // Released after the loop, since either temporary may be the source of a later step.
    if (tempA) cmd->ReleaseTemporaryRT(kTempTarget);
    if (tempB) cmd->ReleaseTemporaryRT(kTempTarget2);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

}  // namespace engine
