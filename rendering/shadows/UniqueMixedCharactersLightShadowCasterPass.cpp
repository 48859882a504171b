/*
 * Draws the registered characters' shadow casters into one atlas and publishes what shaders need
 * to sample it. Setup decides whether the pass runs and sizes the atlas, Configure allocates it,
 * Execute calls RenderCharacter for the main character and then the supporting ones, and
 * OnCameraCleanup gives the atlas back. Execute relies on a successful Setup, because it uses the
 * light and the cull results without checking them again. Characters come from the slots of
 * UCColliderAccess, whose index also selects the layer name and the shadow matrix.
 */
#include "rendering/shadows/UniqueMixedCharactersLightShadowCasterPass.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Application.h"
#include "platform/log/Debug.h"
#include "platform/math/Mathf.h"
#include "platform/render/ShadowPasses.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/shadows/LightSpace.h"
#include "rendering/shadows/UCColliderAccess.h"

namespace kez {

namespace {

using engine::Matrix4x4;
using engine::Vector3;
using engine::Vector4;

const engine::PropertyId kWorldToShadow("_UCWorldToShadow");
const engine::PropertyId kMainShadowParams("_UCMainShadowParams");
const engine::PropertyId kShadowOffsets[4] = {
    engine::PropertyId("_UCShadowOffset0"), engine::PropertyId("_UCShadowOffset1"),
    engine::PropertyId("_UCShadowOffset2"), engine::PropertyId("_UCShadowOffset3")};
const engine::PropertyId kShadowmapSize("_UCShadowmapSize");
const engine::PropertyId kSupportingCharacterAmount("_SupportingCharacterAmount");
const engine::PropertyId kMainCharacterLayerIndex("_MainCharacterLayerIndex");
const engine::PropertyId kShadowBias("_UCShadowBias");
const engine::PropertyId kLightDirection("_UCLightDirection");
const engine::PropertyId kPowRate("_UCShadowmapPowRate");
constexpr const char* kProfilingLabel = "UC Shadow";
constexpr int kSingleMapWidth = 256;

// The box's height and depth: y and z of the object's size when it stands
// upright, swapped when it lies.
struct Extents {
    float base, height, depth;
};
// Mirrored scales count as positive. Upright means an up axis within about 8 degrees of vertical
// (cosine 0.99). A lying box of size (1, 2, 0.5) at scale 1 gives base 1, height 0.5 and depth 2.
Extents BoxExtents(const engine::Transform& t, Vector3 size) {
    const Vector3 scale = t.localScale();
    const float sx = std::fabs(size.x * scale.x), sy = std::fabs(size.y * scale.y), sz = std::fabs(size.z * scale.z);
    if (t.up().y > 0.99f) return {sx, sy, sz};
    return {sx, sz, sy};
}

// Needs a valid main light index and a light list, both of which Setup checks before its first
// call.
const engine::VisibleLight& MainLight(const engine::RenderingData& rd) {
    return (*rd.lightData.visibleLights)[std::size_t(rd.lightData.mainLightIndex)];
}

}  // namespace

UniqueMixedCharactersLightShadowCasterPass::UniqueMixedCharactersLightShadowCasterPass(
    const ForwardPassSlots::CharacterShadowCreation& creation, const KezRenderPipelineAsset& asset)
    : ScriptableRenderPass(kProfilingLabel), renderQueueRange(creation.renderQueueRange), asset_(&asset) {
    renderPassEvent = creation.event;
    // Without an enabled stencil state the block keeps its default mask and the draws override
    // nothing.
    if (creation.stencilState.enabled) {
        m_RenderStateBlock.mask = engine::RenderStateBlock::Stencil;
        m_RenderStateBlock.stencilState = creation.stencilState;
        m_RenderStateBlock.stencilReference = creation.stencilReference;
    }
    m_UCSupportsBoxFilterForShadows = engine::Application::isMobilePlatform();
    m_UCShadowMatrices.fill(Matrix4x4::identity());
}

bool UniqueMixedCharactersLightShadowCasterPass::Setup(engine::RenderingData& rd) {
    const KezRenderPipelineAsset& a = *asset_;
    const auto& names = a.m_characterLayerNames;
    mainCharacterLayerIndex = int(a.m_MainCharacterLayer);
    // A character skipped this time must not keep the matrix of an earlier camera.
    m_UCShadowMatrices.fill(Matrix4x4::identity());
    // The layer is an enum a stored asset may hold any number in.
    if (mainCharacterLayerIndex < 1 || mainCharacterLayerIndex > maxCharacterAmount ||
        std::size_t(mainCharacterLayerIndex) > names.size()) {
        engine::Debug::LogWarning("UC Shadow: Main Character Layer " + std::to_string(mainCharacterLayerIndex) +
                                  " has no name among the " + std::to_string(names.size()) + " character layer names.");
        return false;
    }
    mainCharacterLayerName = names[std::size_t(mainCharacterLayerIndex - 1)];
    // Published before the light checks, so the index is current even when the pass then refuses
    // to run.
    UCColliderAccess::mainLayer = mainCharacterLayerIndex;

    if (!rd.shadowData.supportsMainLightShadows || !a.m_CharacterShadowSupported) return false;
    if (rd.lightData.mainLightIndex < 0 || !rd.lightData.visibleLights) return false;
    const engine::VisibleLight& light = MainLight(rd);
    if (!light.light) return false;
    if (light.light->shadows == engine::LightShadows::None) {
        engine::Debug::LogWarning("UC Shadow: Main Light's Shadow Mode is NoShadow.");
        return false;
    }
    if (light.lightType != engine::LightType::Directional) return false;
    // Only the result matters here: false means the light has no casters to draw. The bounds
    // themselves go unused.
    engine::Bounds casterBounds;
    if (!rd.cullResults || !rd.cullResults->GetShadowCasterBounds(rd.lightData.mainLightIndex, casterBounds))
        return false;

    auto& slots = UCColliderAccess::singleton();
    UCColliderAccess* main = slots[0].get();
    // The box that sets the map's proportions comes from slot 0 or, when that is empty, from the
    // first filled slot of 1 to 3.
    for (int i = 1; !main && i <= 3; ++i) main = slots[std::size_t(i)].get();
    if (!main) return false;
    boundsGoTrans = main->transform();
    boundsCollider = main->gameObject()->GetComponent<engine::BoxCollider>();
    if (!boundsCollider) {
        engine::Debug::LogWarning("UC Shadow: No Box Collider.");
        return false;
    }
    const Extents box = BoxExtents(*boundsGoTrans, boundsCollider->size());
    // A flat or empty box has no proportions to size the map by.
    zeroMainBox_ = box.base == 0 || box.height == 0;
    if (!zeroMainBox_) {
        // The ratio is rounded up to whole map widths: a height of 0.8 bases gives 256 | 4 = 260,
        // and 1.8 bases give 516, capped to 512. A zero box skips this, and the height keeps its
        // previous value.
        int h = (engine::Mathf::CeilToInt(box.height / box.base) * kSingleMapWidth) | 4;
        if (h >= 512) h = 512;
        m_SingleSupportingShadowmapHeight = h;
    }
    m_SingleSupportingShadowmapWidth = kSingleMapWidth;
    const int w = m_SingleSupportingShadowmapWidth, h = m_SingleSupportingShadowmapHeight;
    m_SingleSupportingShadowmapWidth_POW2 = w * w;
    m_SingleSupportingShadowmapHeight_POW2 = h * h;

    // Up to the increment further down, CharacterAmount counts the supporting characters alone.
    CharacterAmount = a.SupportingCharacterAmount();
    // The main layer must be among the regions laid out: with two supporting characters, layers 1
    // to 3 pass and 4 is refused. With none, the main character stands alone and its layer is
    // free.
    if (CharacterAmount != 0 && mainCharacterLayerIndex > CharacterAmount + 1) {
        engine::Debug::LogWarning(
            "UC Shadow: If SupportCharacter Shadow is Enabled, the value of Main Character Layer(Current: Char0" +
            std::to_string(mainCharacterLayerIndex) +
            ") cannot exceed the amount of layers involved in UC Shadows. Increase 'Support Character Amount' First.");
        return false;
    }
    const int q = a.UCShadowQuality();
    if (zeroMainBox_) {
        m_UCShadowmapWidth = m_UCShadowmapHeight = 4;
    } else {
        // A supporting region is w wide and h high. The main one lies on its side, so the box's
        // base spans h and its height spans h * h / w, which keeps the proportions. For w = 256, h
        // = 512, quality 1 and two supporting characters the atlas is 512 + 1024 = 1536 by 512.
        m_UCShadowmapWidth = std::max(4, q * (w * CharacterAmount + h * h / w));
        m_UCShadowmapHeight = q * h;
        if (m_UCShadowmapHeight <= 4) m_UCShadowmapHeight = 4;
    }
    // From here on the main character is counted too; Execute and RenderCharacter expect this and
    // subtract 1 for the supporting ones.
    CharacterAmount += 1;
    // The shorter side of the region stands for its resolution and sets the texel size for the
    // biases: 512 for the main character and 256 for a supporting one when h is 512.
    mainCharacterAtlasShadowResolution = std::min(h, h * h / w);
    supportingCharacterAtlasShadowResoltion = std::min(h, w);
    // Kept squared, which is what the fade constants in Execute are built from.
    m_MaxMixedCharactersShadowDistance = rd.cameraData.maxShadowDistance * rd.cameraData.maxShadowDistance;
    return true;
}

void UniqueMixedCharactersLightShadowCasterPass::Configure(engine::CommandBuffer& cmd,
                                                           const engine::RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(m_UCShadowmapTexture.id,
                       engine::RenderTextureDescriptor(m_UCShadowmapWidth, m_UCShadowmapHeight,
                                                       engine::RenderTextureFormat::Shadowmap, 16),
                       engine::FilterMode::Bilinear);
    // Tells OnCameraCleanup that there is a texture to release.
    atlasHeld_ = true;
    ConfigureTarget(m_UCShadowmapTexture.Identifier());
    // The whole atlas is cleared, so the region of a skipped character holds no old depth.
    ConfigureClear(engine::ClearFlag::All, engine::Color::black());
}

void UniqueMixedCharactersLightShadowCasterPass::Execute(engine::ScriptableRenderContext& context,
                                                         engine::RenderingData& rd) {
    // Without a main camera nothing is drawn and no global is changed.
    if (!engine::Camera::main()) return;
    const engine::VisibleLight& light = MainLight(rd);
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(kProfilingLabel);
    cmd->SetGlobalInt(kMainCharacterLayerIndex, mainCharacterLayerIndex);
    // The main character first, then the others by index. Without
    // supporting characters only the main one has a region.
    const int mainIndex = mainCharacterLayerIndex - 1;
    int count = 0;
    order_[std::size_t(count++)] = mainIndex;
    // Main layer 2 with three characters gives the order 1, 0, 2. Setup has made sure that the
    // main index is below CharacterAmount here, so the loop leaves it out once and the list fits
    // its five entries.
    if (CharacterAmount > 1)
        for (int i = 0; i < CharacterAmount && i < maxCharacterAmount; ++i)
            if (i != mainIndex) order_[std::size_t(count++)] = i;
    cmd->BeginSample(kProfilingLabel);
    // The result is ignored: a skipped character simply keeps the identity matrix from Setup.
    for (int k = 0; k < count; ++k) RenderCharacter(context, rd, *cmd, order_[std::size_t(k)]);

    // Soft sampling needs both the light's own mode and the pipeline's support.
    const bool soft = light.light->shadows == engine::LightShadows::Soft && rd.shadowData.supportsSoftShadows;
    cmd->SetGlobalInt(kSupportingCharacterAmount, CharacterAmount - 1);
    // Shaders read the atlas under a different name from the one it is allocated under.
    cmd->SetGlobalTexture(m_UCShadowmapHandle.id, m_UCShadowmapTexture.Identifier());
    cmd->SetGlobalMatrixArray(kWorldToShadow, m_UCShadowMatrices);
    // The shadows fade out over the last tenth of the squared distance; with
    // no distance they are faded out everywhere.
    const float d = m_MaxMixedCharactersShadowDistance, f = 0.9f * d;
    // At a distance of 10, d is 100 and f is 90, so the scale is 0.1 and the bias -9: a squared
    // distance of 90 maps to 0, 95 to 0.5 and 100 to 1.
    const float fadeScale = d > 0 ? 1.0f / (d - f) : 0.0f, fadeBias = d > 0 ? -f / (d - f) : 1.0f;
    cmd->SetGlobalVector(kMainShadowParams,
                         Vector4(light.light->shadowStrength, soft ? 1.f : 0.f, fadeScale, fadeBias));
    if (rd.shadowData.supportsSoftShadows) {
        const float width = float(m_UCShadowmapWidth), height = float(m_UCShadowmapHeight);
        if (m_UCSupportsBoxFilterForShadows) {
            // Half a texel in each direction, so the four offsets point at the corners of a texel
            // around the sample.
            const float x = 0.5f / width, y = 0.5f / height;
            cmd->SetGlobalVector(kShadowOffsets[0], Vector4(-x, -y, 0, 0));
            cmd->SetGlobalVector(kShadowOffsets[1], Vector4(x, -y, 0, 0));
            cmd->SetGlobalVector(kShadowOffsets[2], Vector4(-x, y, 0, 0));
            cmd->SetGlobalVector(kShadowOffsets[3], Vector4(x, y, 0, 0));
        }
        cmd->SetGlobalVector(kShadowmapSize, Vector4(1 / width, 1 / height, width, height));
    }
    // Back to the camera's matrices for the passes after this one.
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(kProfilingLabel);
    // Sends what was recorded since the last character; RenderCharacter has already sent and
    // cleared the earlier commands.
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

bool UniqueMixedCharactersLightShadowCasterPass::RenderCharacter(engine::ScriptableRenderContext& context,
                                                                 engine::RenderingData& rd, engine::CommandBuffer& cmd,
                                                                 int i) {
    const KezRenderPipelineAsset& a = *asset_;
    const auto& names = a.m_characterLayerNames;
    UCColliderAccess* access = UCColliderAccess::singleton()[std::size_t(i)].get();
    // An empty slot is normal and passes without a warning.
    if (!access) return false;
    if (std::size_t(i) >= names.size()) {
        engine::Debug::LogWarning("UC Shadow: character " + std::to_string(i) + " has no layer name; skipped.");
        return false;
    }
    const std::string& label = names[std::size_t(i)];
    const int layer = engine::LayerMask::NameToLayer(label);
    if (layer < 0) {
        engine::Debug::LogWarning("UC Shadow: no layer named " + label + "; its character is skipped.");
        return false;
    }
    engine::Transform* t = access->transform();
    // Looked up afresh, as the collider kept by Setup may belong to another character.
    auto* collider = access->gameObject()->GetComponent<engine::BoxCollider>();
    if (!t || !collider) return false;
    if (!collider->enabled()) {
        engine::Debug::LogError("UC Shadow: the bounds object of " + label + " has no valid Box Collider.");
        return false;
    }
    const Extents box = BoxExtents(*t, collider->size());
    // A flat box would make an infinite projection.
    if (box.base == 0 || box.height == 0 || box.depth == 0) {
        engine::Debug::LogWarning("UC Shadow: the box of " + label + " has a zero size; skipped.");
        return false;
    }
    const engine::VisibleLight& light = MainLight(rd);
    const Vector3 centre = t->TransformPoint(collider->center());

    // The light's view through the box centre and a box-sized projection.
    const Vector4 f4 = light.localToWorldMatrix.GetColumn(2);
    const Matrix4x4 view = LightSpace(Vector3(f4), centre, 0.999999f).view;
    // Base and height are fitted exactly, while depth reaches a full box depth both ways. A box of
    // 1 by 2 by 0.5 spans x from -0.5 to 0.5, y from -1 to 1 and z from -0.5 to 0.5.
    const float ex = box.base * 0.5f, ey = box.height * 0.5f, ez = box.depth;
    const Matrix4x4 projection = Matrix4x4::Ortho(-ex, ex, -ey, ey, -ez, ez);

    // Its region of the atlas, x across: the main character on the right,
    // turned a quarter turn, the supporting ones in slots from the left.
    const double W = double(m_SingleSupportingShadowmapWidth_POW2), H = double(m_SingleSupportingShadowmapHeight_POW2);
    const double n = double(CharacterAmount);
    const bool isMain = label == mainCharacterLayerName;
    Matrix4x4 remap;
    if (isMain) {
        // Read from right to left: y shrinks to the region's share, the turn lays it along x, and
        // the shift moves it to the right edge. With h = 512 and three characters fr is 2/3, so
        // the region covers x from -1/3 to 1 in clip space.
        const float fr = float(H / (H + (n - 1) * W));
        remap = Matrix4x4::Translate(Vector3(1 - fr, 0, 0)) * Matrix4x4::Rotate(engine::Quaternion::Euler(0, 0, 90)) *
                Matrix4x4::Scale(Vector3(1, fr, 1));
    } else {
        // Characters after the main one move down a slot to leave no gap: with main layer 2, index
        // 0 takes slot 0 and index 2 takes slot 1.
        const int slot = i + 1 < int(a.m_MainCharacterLayer) ? i : i - 1;
        const float g = float(W / (H + (n - 1) * W));
        // In the same example g is 1/6: slot 0 covers x from -1 to -2/3 and slot 1 from -2/3 to
        // -1/3, where the main region begins.
        remap = Matrix4x4::Translate(Vector3(g - 1 + 2 * float(slot) * g, 0, 0)) * Matrix4x4::Scale(Vector3(g, 1, 1));
    }
    const Matrix4x4 atlasProjection = remap * projection;

    // 2 / projection(0, 0) is the box's base, so this is the world size of one texel. It must come
    // from the projection before the remap, since the main character's quarter turn moves the x
    // scale out of that element.
    const float texel = (2.0f / projection(0, 0)) /
                        float(isMain ? mainCharacterAtlasShadowResolution : supportingCharacterAtlasShadowResoltion);
    float depthBias = -((isMain ? a.CharacterShadowDepthBias() : a.SupportingCharacterShadowDepthBias()) * texel);
    float normalBias = -((isMain ? a.CharacterShadowNormalBias() : a.SupportingCharacterShadowNormalBias()) * texel);
    // Soft filtering also reads neighbouring texels, so the biases grow with its reach.
    if (rd.shadowData.supportsSoftShadows) {
        depthBias *= 2.5f;
        normalBias *= 2.5f;
    }
    cmd.BeginSample(label);
    const Vector4 bias(depthBias, normalBias, 0, 0);
    engine::ShadowUtils::SetupShadowCasterConstantBuffer(cmd, light, bias);
    cmd.SetGlobalVector(kShadowBias, bias);
    // Negated, so the vector points towards the light.
    cmd.SetGlobalVector(kLightDirection, Vector4(-f4.x, -f4.y, -f4.z, 0));
    cmd.SetViewProjectionMatrices(view, atlasProjection);
    // The draws go straight to the context, so the bias and matrices have to be sent before them.
    // Clearing then keeps the same commands from being sent twice.
    context.ExecuteCommandBuffer(cmd);
    cmd.Clear();
    // The mask holds this character's layer alone, which keeps the other characters out of its
    // region.
    const engine::FilteringSettings filter(renderQueueRange, 1 << layer);
    context.DrawRenderers(*rd.cullResults,
                          engine::DrawingSettings(m_ClothShaderTagIdList, engine::SortingCriteria::CommonOpaque),
                          filter, m_RenderStateBlock);
    context.DrawRenderers(*rd.cullResults,
                          engine::DrawingSettings(m_ShaderTagIdList, engine::SortingCriteria::CommonOpaque), filter,
                          m_RenderStateBlock);
    // Stored by character index, not by atlas slot. The remap is already included, so a
    // transformed position lands in the character's own region.
    m_UCShadowMatrices[std::size_t(i)] = engine::ShadowUtils::GetShadowTransform(atlasProjection, view);

    const bool soft = light.light->shadows == engine::LightShadows::Soft && rd.shadowData.supportsSoftShadows;
    if (soft) cmd.EnableShaderKeyword("_SHADOWS_SOFT");
    else cmd.DisableShaderKeyword("_SHADOWS_SOFT");
    // The squared ratio of the single map's sides: 512 / 256 gives 2, so 4 is published.
    const float rate = float(m_SingleSupportingShadowmapHeight) / float(m_SingleSupportingShadowmapWidth);
    cmd.SetGlobalFloat(kPowRate, rate * rate);
    cmd.EnableShaderKeyword("_MAIN_LIGHT_SHADOWS");
    cmd.EndSample(label);
    context.ExecuteCommandBuffer(cmd);
    cmd.Clear();
    return true;
}

void UniqueMixedCharactersLightShadowCasterPass::OnCameraCleanup(engine::CommandBuffer& cmd) {
    // Covers a cleanup without a preceding Configure, as well as a second cleanup in a row.
    if (!atlasHeld_) return;
    cmd.ReleaseTemporaryRT(m_UCShadowmapTexture.id);
    atlasHeld_ = false;
}

}  // namespace kez
