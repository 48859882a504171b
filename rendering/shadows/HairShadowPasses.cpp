/*
 * Renders the main light's shadow of one hair target per frame and publishes the results as global
 * textures. HairShadowPasses::Setup finds the target, sets up three passes and reports which of
 * them should run. The depth pass fits a light-space cube around the hair and draws it into a
 * shadow map. The deep opacity pass borrows that view and projection when it executes, so the
 * depth pass must have been set up for the same frame. The shadow pass draws at a scaled camera
 * size and blurs. Textures obtained in Configure are released in FrameCleanup.
 */
#include "rendering/shadows/HairShadowPasses.h"

#include <algorithm>
#include <cmath>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/render/ShadowPasses.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/HairRenderer.h"
#include "rendering/shadows/LightSpace.h"

namespace kez {

namespace {

using engine::Matrix4x4;
using engine::Vector3;
using engine::Vector4;

const engine::PropertyId kTexelSize("Hair_TexelSize");
const engine::PropertyId kInvShadowFrustumSize("Hair_InvShadowFrustumSize");
const engine::PropertyId kHairLightDir("Hair_Light_Dir");
const engine::PropertyId kLightDirection("_LightDirection");
const engine::PropertyId kShadowBias("_ShadowBias");
const engine::PropertyId kWorldToShadow("Hair_WorldToShadow");
const engine::PropertyId kBlurSize("_BlurSize");
const engine::ShaderTagId kShadowCasterPass("ShadowCaster");
constexpr const char* kBlurShader = "Hair/Gaussian Blur Flow";

void SetGlobalKeyword(const char* keyword, bool on) {
    if (on) engine::Shader::EnableKeyword(keyword);
    else engine::Shader::DisableKeyword(keyword);
}

// Column 2 of the light's matrix is its local z axis in world space, the way it faces. The index
// is not checked here, so HasMainLight must have accepted it first.
Vector3 LightForward(const engine::RenderingData& rd, int lightIndex) {
    return Vector3((*rd.lightData.visibleLights)[std::size_t(lightIndex)].localToWorldMatrix.GetColumn(2));
}

// Covers a null light list, a negative index and an index past the end.
bool HasMainLight(const engine::RenderingData& rd) {
    return rd.lightData.visibleLights && rd.lightData.mainLightIndex >= 0 &&
           std::size_t(rd.lightData.mainLightIndex) < rd.lightData.visibleLights->size();
}

}  // namespace

// ---------------------------------------------------------------- depth

HairDepthPass::HairDepthPass() : ScriptableRenderPass("Hair Depth") {
    renderPassEvent = engine::RenderPassEvent::BeforeRenderingShadows;
}

bool HairDepthPass::Setup(engine::RenderingData& rd, const HairTarget& t, HairShadowType type, int res, bool soft) {
    // Kept by pointer, so the target must stay alive until Execute has run; HairShadowPasses
    // passes its own member.
    target = &t;
    shadowType = type;
    resolution = res;
    supportSoftShadows = soft;
    mainLight = HasMainLight(rd) ? rd.lightData.mainLightIndex : -1;
    // The keywords and texel size are global and are written even when the pass then declines to
    // run for want of a main light or renderer.
    SetGlobalKeyword("_HAIRSHADOW_SOFT", soft);
    engine::Shader::SetGlobalFloat(kTexelSize, 1.0f / float(res));
    // All three type keywords are written each time, so a change of type leaves no earlier one
    // switched on.
    SetGlobalKeyword("_HAIRSHADOW_SHADOWMAP", type == HairShadowType::Shadowmap);
    SetGlobalKeyword("_HAIRSHADOW_EXPFALLOFF", type == HairShadowType::ExpFalloff);
    SetGlobalKeyword("_HAIRSHADOW_DEEPOPACITY", type == HairShadowType::DeepOpacity);
    // Reset first, so a frame without a main light or renderer reports 0 and not the size of an
    // earlier frame.
    frustumSize_ = 0;
    if (mainLight < 0 || !t.renderer) return false;
    const engine::Bounds bounds = t.renderer->bounds();
    const LightSpace light(LightForward(rd, mainLight), bounds.center, 0.999f);
    // A cube around the hair, seen from the light.
    const Vector3 e = bounds.extents;
    float r = 0;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the sign on each axis: i = 5, binary 101, gives (e.x, -e.y, e.z).
        const Vector3 o(i & 1 ? e.x : -e.x, i & 2 ? e.y : -e.y, i & 4 ? e.z : -e.z);
        // No absolute values are needed: for each corner the opposite one is visited too, so the
        // largest positive projection is also the largest in magnitude.
        r = std::max({r, Vector3::Dot(o, light.right), Vector3::Dot(o, light.up)});
    }
    // Adds a 5% margin. With extents (1, 2, 0.5) and the light's right and up along world x and y,
    // r is 2 and the half side 2.1.
    frustumSize_ = r * 1.05f;
    back_ = light.back;
    view_ = light.view;
    // An orthographic matrix divides by the box size, so a size of 0 leaves projection_ as it was;
    // HairShadowPasses::Setup refuses the frame in that case.
    if (frustumSize_ > 0)
        projection_ =
            Matrix4x4::Ortho(-frustumSize_, frustumSize_, -frustumSize_, frustumSize_, -frustumSize_, frustumSize_);
    return true;
}

void HairDepthPass::Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(
        m_HairDepthTexture.id,
        engine::RenderTextureDescriptor(resolution, resolution, engine::RenderTextureFormat::Shadowmap, 16),
        engine::FilterMode::Bilinear);
    // Records that the texture is held, so FrameCleanup does not release one that was not
    // obtained.
    held_ = true;
    ConfigureTarget(m_HairDepthTexture.Identifier());
    ConfigureClear(engine::ClearFlag::All, engine::Color::white());
}

void HairDepthPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& rd) {
    engine::Renderer* hair = target->renderer.get();
    // The renderer is held by reference and can be gone since Setup, so it is tested again before
    // drawing.
    if (!hair) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    const Vector4 back(back_, 0);
    cmd->SetGlobalVector(kHairLightDir, back);
    cmd->SetGlobalVector(kLightDirection, back);
    // Element (0, 0) of this symmetric orthographic matrix is one over the half side: 0.5 for a
    // half side of 2.
    cmd->SetGlobalFloat(kInvShadowFrustumSize, projection_(0, 0));
    // World size of one shadow texel: the cube's full side divided by the resolution. A half side
    // of 2 at resolution 1024 gives 4 / 1024, about 0.0039.
    const float texel = (2.0f / projection_(0, 0)) / float(resolution);
    // A main light without an entry in the bias array gets a default Vector4 instead of a read
    // past the end.
    const Vector4 b =
        std::size_t(mainLight) < rd.shadowData.bias.size() ? rd.shadowData.bias[std::size_t(mainLight)] : Vector4();
    // The biases count in texels, so the product is a world distance that follows the map's
    // resolution. A bias of 1 with a texel of 0.0039 is sent as -0.0039.
    cmd->SetGlobalVector(kShadowBias, Vector4(-b.x * texel, -b.y * texel, 0, 0));
    cmd->SetViewProjectionMatrices(view_, projection_);
    cmd->SetGlobalMatrix(kWorldToShadow, engine::ShadowUtils::GetShadowTransform(projection_, view_));
    cmd->DrawRenderer(hair, target->mat, target->submeshIndex, target->shadowCasterPass);
    if (HairRenderer* script = target->script.get())
        for (const auto& caster : script->ShadowCasters) {
            engine::Renderer* c = caster.get();
            // An extra caster that is gone, disabled, inactive or set to cast no shadows is left
            // out of the map.
            if (!c || !c->enabled() || !c->gameObject()->activeInHierarchy() ||
                c->shadowCastingMode == engine::ShadowCastingMode::Off)
                continue;
            const auto& materials = c->sharedMaterials();
            for (std::size_t i = 0; i < materials.size(); ++i) {
                // Empty material slots and materials without a ShadowCaster pass give -1 and are
                // skipped. The slot index also serves as the submesh index in the draw.
                const int pass = materials[i] ? materials[i]->FindPass(kShadowCasterPass.name()) : -1;
                if (pass >= 0) cmd->DrawRenderer(c, materials[i], int(i), pass);
            }
        }
    cmd->SetGlobalTexture(m_HairDepthTexture.id, m_HairDepthTexture.Identifier());
    // Puts the camera's matrices back, since later draws would otherwise still be seen from the
    // light.
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

void HairDepthPass::FrameCleanup(engine::CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(m_HairDepthTexture.id);
    held_ = false;
}

// ---------------------------------------------------------------- deep opacity

HairDeepOpacityPass::HairDeepOpacityPass(const HairDepthPass& depth)
    : ScriptableRenderPass("Hair DeepOpacity"), depth_(&depth) {
    renderPassEvent = engine::RenderPassEvent::BeforeRenderingShadows;
}

bool HairDeepOpacityPass::Setup(engine::RenderingData& rd, const HairTarget& t, HairShadowType type, int res) {
    target = &t;
    resolution = res;
    mainLight = HasMainLight(rd) ? rd.lightData.mainLightIndex : -1;
    return type == HairShadowType::DeepOpacity;
}

void HairDeepOpacityPass::Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(m_DeepOpacityTexture.id,
                       engine::RenderTextureDescriptor(resolution, resolution, engine::RenderTextureFormat::ARGB32, 16),
                       engine::FilterMode::Bilinear);
    held_ = true;
    ConfigureTarget(m_DeepOpacityTexture.Identifier());
    ConfigureClear(engine::ClearFlag::All, engine::Color(0, 0, 0, 0));
}

void HairDeepOpacityPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& rd) {
    engine::Renderer* hair = target->renderer.get();
    // As in the depth pass, a renderer lost since Setup means nothing is drawn or published.
    if (!hair) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    // Seen from the light as the depth pass saw the hair.
    cmd->SetViewProjectionMatrices(depth_->lightView(), depth_->lightProjection());
    cmd->DrawRenderer(hair, target->mat, target->submeshIndex, target->deepOpacityPass);
    cmd->SetGlobalTexture(m_DeepOpacityTexture.id, m_DeepOpacityTexture.Identifier());
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

void HairDeepOpacityPass::FrameCleanup(engine::CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(m_DeepOpacityTexture.id);
    held_ = false;
}

// ---------------------------------------------------------------- screen-space shadow

HairShadowPass::HairShadowPass() : ScriptableRenderPass("Hair Shadow") {
    renderPassEvent = engine::RenderPassEvent::BeforeRenderingOpaques;
}

bool HairShadowPass::Setup(const HairTarget& t, const engine::RenderTextureDescriptor& camera, float scale,
                           float size) {
    target = &t;
    blurResolutionScale = scale;
    blurSize = size;
    // The fraction is cut off: a scale of 0.5 on a camera 1921 wide gives 960.
    // HairShadowPasses::Setup computes the same sizes beforehand and refuses any below 1.
    width = int(scale * float(camera.width));
    height = int(scale * float(camera.height));
    return true;
}

void HairShadowPass::Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor&) {
    const engine::RenderTextureDescriptor d(width, height, engine::RenderTextureFormat::ARGB32, 16);
    cmd.GetTemporaryRT(m_HairShadowTexture.id, d, engine::FilterMode::Bilinear);
    // The blur needs a second texture of the same size, as a blit cannot sample the texture it is
    // writing to.
    cmd.GetTemporaryRT(m_BlurredShadowTexture.id, d, engine::FilterMode::Bilinear);
    held_ = true;
    ConfigureTarget(m_HairShadowTexture.Identifier());
    ConfigureClear(engine::ClearFlag::All, engine::Color(0, 0.5f, 0.5f, 0));
}

void HairShadowPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData&) {
    engine::Renderer* hair = target->renderer.get();
    if (!hair) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    cmd->DrawRenderer(hair, target->mat, target->submeshIndex, target->opaqueShadowPass);
    cmd->DrawRenderer(hair, target->mat, target->submeshIndex, target->transparentShadowPass);
    // The material is made on first use and kept. While the shader cannot be found, each run looks
    // for it again, but the warning is logged once.
    if (!m_material) {
        if (auto shader = engine::Shader::Find(kBlurShader)) m_material = std::make_shared<engine::Material>(shader);
        else if (!warnedNoShader_) {
            // Without the bundle's shader the shadow goes on unblurred.
            warnedNoShader_ = true;
            engine::Debug::LogWarning(std::string("Hair Shadow: no shader ") + kBlurShader +
                                      "; the hair shadow is not blurred.");
        }
    }
    if (m_material) m_material->SetFloat(kBlurSize, blurSize);
    // Runs with or without a material, because the texture published next is the destination of
    // this blit.
    cmd->Blit(m_HairShadowTexture.Identifier(), m_BlurredShadowTexture.Identifier(), m_material);
    // Binds the blurred texture under the unblurred one's name, so shaders sampling
    // _HairShadowTexture get the blurred result.
    cmd->SetGlobalTexture(m_HairShadowTexture.id, m_BlurredShadowTexture.Identifier());
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

void HairShadowPass::FrameCleanup(engine::CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(m_HairShadowTexture.id);
    cmd.ReleaseTemporaryRT(m_BlurredShadowTexture.id);
    held_ = false;
}

// ---------------------------------------------------------------- slot

HairShadowSlot::Answers HairShadowPasses::Setup(engine::RenderingData& rd,
                                                const engine::RenderTextureDescriptor& cameraDescriptor) {
    // With no hair target this frame, default Answers are returned and no pass is set up.
    if (!HairTarget::Find(target)) return {};
    const KezRenderPipelineAsset& a = *asset_;
    const int res = a.m_hairShadowResolution;
    const int blurWidth = int(a.m_hairShadowBlurResolutionScale * float(cameraDescriptor.width));
    const int blurHeight = int(a.m_hairShadowBlurResolutionScale * float(cameraDescriptor.height));
    // Sizes the setters and the stored asset do not check: an empty map or
    // a hair of no size seen from the light makes no shadow, only infinities.
    const auto refuse = [&] {
        engine::Debug::LogWarning("Hair Shadow: no hair shadow this frame (resolution " + std::to_string(res) +
                                  ", blurred size " + std::to_string(blurWidth) + " x " + std::to_string(blurHeight) +
                                  ", hair " + target.renderer->gameObject()->name() + ").");
        return Answers();
    };
    // Must come before depth.Setup, which divides by the resolution.
    if (res < 1 || blurWidth < 1 || blurHeight < 1) return refuse();
    Answers answers;
    answers.depth = depth.Setup(rd, target, a.m_hairShadowType, res, a.m_hairSupportsSoftShadows);
    // The size matters just when the depth pass would run. Without a main light it is 0 by design,
    // and the remaining passes are still set up.
    if (answers.depth && !(depth.frustumSize() > 0)) return refuse();
    answers.deepOpacity = deepOpacity.Setup(rd, target, a.m_hairShadowType, res);
    answers.shadow = shadow.Setup(target, cameraDescriptor, a.m_hairShadowBlurResolutionScale, a.m_hairShadowBlurSize);
    return answers;
}

}  // namespace kez
