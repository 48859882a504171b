/*
 * Renders shadow maps for the main directional light and for additional spot lights, and publishes
 * the matrices used to look them up. In each pass Setup picks lights and computes a view, a
 * projection and a world-to-shadow matrix per slice; Configure takes the temporary target; Execute
 * draws the casters and sets globals and keywords; FrameCleanup gives the target back. Execute
 * uses the indices and slices from Setup without checking them again, so a pass should be enqueued
 * only when Setup returned true. Both passes end by restoring the camera's matrices.
 */
#include "platform/render/ShadowPasses.h"

#include <algorithm>
#include <cmath>

#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

const int kShadowBias = PropertyToID("_ShadowBias");
const int kLightDirection = PropertyToID("_LightDirection");
const int kMainWorldToShadow = PropertyToID("_MainLightWorldToShadow");
const int kMainShadowParams = PropertyToID("_MainLightShadowParams");
const int kCascadeShadowSplitSpheres = PropertyToID("_CascadeShadowSplitSpheres");
const int kAdditionalWorldToShadow = PropertyToID("_AdditionalLightsWorldToShadow");
const ShaderTagId kShadowCasterTag("ShadowCaster");

// A view looking along the rotation's forward axis from `position`, in the
// camera convention (looking down -z).
Matrix4x4 lightView(Vector3 position, Quaternion rotation) {
    // The inverse of the light's placement puts its forward axis at +z; negating row 2 turns that
    // to -z. A point 5 units ahead gets z = -5.
    Matrix4x4 m = Matrix4x4::TRS(position, rotation, Vector3::one()).inverse();
    for (int c = 0; c < 4; ++c) m(2, c) = -m(2, c);
    return m;
}

Quaternion lightRotation(const VisibleLight& light) {
    return light.light && light.light->transform() ? light.light->transform()->rotation() : Quaternion::identity();
}

void drawShadows(ScriptableRenderContext& context, const RenderingData& rd, int lightIndex) {
    const VisibleLight& light = (*rd.lightData.visibleLights)[std::size_t(lightIndex)];
    DrawingSettings drawing(kShadowCasterTag, SortingCriteria::CommonOpaque);
    FilteringSettings filtering(RenderQueueRange::all(), light.light ? light.light->cullingMask : -1);
    context.DrawRenderers(*rd.cullResults, drawing, filtering);
}

}  // namespace

// ---------------------------------------------------------------- utilities

Vector4 ShadowUtils::GetShadowBias(const VisibleLight& light, int lightIndex, const ShadowData& shadowData,
                                   const Matrix4x4& proj, float shadowResolution) {
    if (lightIndex < 0 || std::size_t(lightIndex) >= shadowData.bias.size()) return Vector4();
    float frustumSize;
    // The orthographic x scale is 2 / width, so this recovers the width in world units: with
    // half-width 10, proj(0, 0) is 0.1 and the size 20.
    if (light.lightType == LightType::Directional) frustumSize = 2.0f / proj(0, 0);
    else if (light.lightType == LightType::Spot)
        frustumSize = std::tan(light.spotAngle * 0.5f * 0.017453292f) * light.range;
    else frustumSize = 0;
    // World size of one texel: size 20 over 1024 texels is about 0.0195. Scaling by it makes the
    // bias grow as the map gets coarser.
    const float texelSize = frustumSize / shadowResolution;
    float depthBias = -shadowData.bias[std::size_t(lightIndex)].x * texelSize;
    float normalBias = -shadowData.bias[std::size_t(lightIndex)].y * texelSize;
    // Soft filtering reads neighbouring texels, so the offset is widened by the kernel radius:
    // -0.0195 becomes about -0.0488.
    if (shadowData.supportsSoftShadows && light.light && light.light->shadows == LightShadows::Soft) {
        const float kernelRadius = 2.5f;
        depthBias *= kernelRadius;
        normalBias *= kernelRadius;
    }
    return Vector4(depthBias, normalBias, 0, 0);
}

void ShadowUtils::SetupShadowCasterConstantBuffer(CommandBuffer& cmd, const VisibleLight& light, Vector4 bias) {
    // Column 2 is the light's forward axis; negated, it points back towards the light. The zero w
    // marks a direction.
    const Vector4 f = light.localToWorldMatrix.GetColumn(2);
    cmd.SetGlobalVector(kShadowBias, bias);
    cmd.SetGlobalVector(kLightDirection, Vector4(-f.x, -f.y, -f.z, 0));
}

// Maps world positions inside the light's volume to 0..1. proj is taken by value because its depth
// row may be negated first; scaleBias then turns -1 into 0, 0 into 0.5 and 1 into 1. For a
// perspective projection this holds after the divide by w.
Matrix4x4 ShadowUtils::GetShadowTransform(Matrix4x4 proj, const Matrix4x4& view) {
    if (SystemInfo::usesReversedZBuffer())
        for (int c = 0; c < 4; ++c) proj(2, c) = -proj(2, c);
    const Matrix4x4 worldToShadow = proj * view;
    Matrix4x4 scaleBias = Matrix4x4::identity();
    for (int r = 0; r < 3; ++r) {
        scaleBias(r, r) = 0.5f;
        scaleBias(r, 3) = 0.5f;
    }
    return scaleBias * worldToShadow;
}

// Shrinks a 0..1 transform into the slice's tile. With a 1024 tile at offsetX 1024 in a 2048
// atlas, u = 0.5 becomes 0.5 * 0.5 + 0.5 = 0.75. It multiplies onto the stored transform, so it
// must run once, after GetShadowTransform has set it anew.
void ShadowUtils::ApplySliceTransform(ShadowSliceData& slice, int atlasWidth, int atlasHeight) {
    Matrix4x4 m = Matrix4x4::identity();
    const float oneOverWidth = 1.0f / float(atlasWidth), oneOverHeight = 1.0f / float(atlasHeight);
    m(0, 0) = float(slice.resolution) * oneOverWidth;
    m(1, 1) = float(slice.resolution) * oneOverHeight;
    m(0, 3) = float(slice.offsetX) * oneOverWidth;
    m(1, 3) = float(slice.offsetY) * oneOverHeight;
    slice.shadowTransform = m * slice.shadowTransform;
}

// Starts at the smaller side and halves until enough tiles fit. For 3 tiles in 1024 x 1024, 1024
// gives 1 and 512 gives 2 * 1024 / 512 = 4, so 512 is returned. Both sizes must be above zero, as
// resolution is a divisor; stopping at 1 keeps halving from making it zero.
int ShadowUtils::GetMaxTileResolutionInAtlas(int atlasWidth, int atlasHeight, int tileCount) {
    int resolution = std::min(atlasWidth, atlasHeight);
    int currentTileCount = atlasWidth / resolution * atlasHeight / resolution;
    while (currentTileCount < tileCount && resolution > 1) {
        resolution >>= 1;
        currentTileCount = atlasWidth / resolution * atlasHeight / resolution;
    }
    return resolution;
}

// Fits a square orthographic box, seen along the light, around one cascade's piece of the camera
// frustum. cascade must be below the cascade count and at most 3, since it indexes the four ends.
// When it returns false, split and slice are untouched.
bool ShadowUtils::ExtractDirectionalLightMatrix(const CameraData& cd, const ShadowData& sd, const VisibleLight& light,
                                                int cascade, int shadowmapWidth, int shadowmapHeight, int resolution,
                                                float shadowNearPlane, Vector4& split, ShadowSliceData& slice) {
    if (light.lightType != LightType::Directional || !cd.camera) return false;
    const int count = std::max(1, sd.mainLightShadowCascadesCount);
    // Each end is a fraction of the range. Unset entries stay 1, so the last cascade reaches the
    // full distance. With ends 0.1 and 0.3 and range 100, cascade 1 covers 10 to 30.
    float ends[4] = {1, 1, 1, 1};
    if (count == 2) ends[0] = sd.mainLightShadowCascadesSplit.x;
    if (count == 3) ends[0] = sd.mainLightShadowCascadesSplit.x, ends[1] = sd.mainLightShadowCascadesSplit.y;
    if (count == 4)
        ends[0] = sd.mainLightShadowCascadesSplit.x, ends[1] = sd.mainLightShadowCascadesSplit.y,
        ends[2] = sd.mainLightShadowCascadesSplit.z;
    const float range = std::max(cd.maxShadowDistance, cd.camera->nearClipPlane);
    const float nearD = cascade == 0 ? cd.camera->nearClipPlane : ends[cascade - 1] * range;
    // The small step keeps the slice from being empty when two splits are equal.
    const float farD = std::max(ends[cascade] * range, nearD + 1e-3f);
    const Quaternion q = lightRotation(light);
    const Quaternion inv = Quaternion::Inverse(q);
    Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    // The bits of i choose the corner: bit 0 the x side, bit 1 the y side, bit 2 far or near.
    // Bounds are taken in the light's axes, so the box lines up with its view.
    for (int i = 0; i < 8; ++i) {
        const Vector3 p =
            cd.camera->ViewportToWorldPoint(Vector3(i & 1 ? 1.f : 0.f, i & 2 ? 1.f : 0.f, i & 4 ? farD : nearD));
        const Vector3 l = inv * p;
        lo = Vector3::Min(lo, l);
        hi = Vector3::Max(hi, l);
    }
    const Vector3 centreLight = (lo + hi) * 0.5f;
    const Vector3 half = (hi - lo) * 0.5f;
    // The larger half keeps the box square; the floor keeps the projection from dividing by zero.
    const float r = std::max(std::max(half.x, half.y), 1e-3f);
    const Vector3 centre = q * centreLight;
    // The view sits at the middle of the slice, so the near distance below is negative: half.z 20,
    // range 50 and near plane 0.2 give -70.2 to 20.
    slice.viewMatrix = lightView(centre, q);
    // Casters behind the slice, towards the light, are kept.
    slice.projectionMatrix = Matrix4x4::Ortho(-r, r, -r, r, -half.z - range - shadowNearPlane, half.z);
    slice.resolution = resolution;
    slice.offsetX = (cascade % 2) * resolution;
    slice.offsetY = (cascade / 2) * resolution;
    slice.shadowTransform = GetShadowTransform(slice.projectionMatrix, slice.viewMatrix);
    if (count > 1) ApplySliceTransform(slice, shadowmapWidth, shadowmapHeight);
    split = Vector4(centre.x, centre.y, centre.z, r * r);
    return true;
}

// ---------------------------------------------------------------- main light

MainLightShadowCasterPass::MainLightShadowCasterPass(RenderPassEvent evt)
    : ScriptableRenderPass("Render Main Shadowmap") {
    renderPassEvent = evt;
    shadowmap_.Init("_MainLightShadowmapTexture");
}

// By default it returns false and the computed slice is kept. A replacement that returns true must
// leave both matrices valid, since Setup derives the transform from them.
Seam<bool(RenderingData&, int, ShadowSliceData&)> MainLightShadowCasterPass::SingleSliceOverride{
    [](RenderingData&, int, ShadowSliceData&) { return false; }};

// cascadeCount_ gets its value last, so it stays 0 after any early return. A main light that is
// not directional is warned about and then rejected in the loop, by ExtractDirectionalLightMatrix.
bool MainLightShadowCasterPass::Setup(RenderingData& rd) {
    cascadeCount_ = 0;
    if (!rd.shadowData.supportsMainLightShadows) return false;
    const int lightIndex = rd.lightData.mainLightIndex;
    if (lightIndex < 0) return false;
    const VisibleLight& light = (*rd.lightData.visibleLights)[std::size_t(lightIndex)];
    if (!light.light || light.light->shadows == LightShadows::None) return false;
    if (light.lightType != LightType::Directional)
        Debug::LogWarning("Only directional lights are supported as main light.");
    if (!rd.cullResults->HasShadowCasters(lightIndex)) return false;
    const int count = std::clamp(rd.shadowData.mainLightShadowCascadesCount, 1, kMaxCascades);
    width_ = rd.shadowData.mainLightShadowmapWidth;
    // Two cascades lie side by side and need half the height: from 2048 x 2048 the tile is 1024
    // and the map 2048 x 1024.
    height_ = count == 2 ? rd.shadowData.mainLightShadowmapHeight >> 1 : rd.shadowData.mainLightShadowmapHeight;
    const int tile = ShadowUtils::GetMaxTileResolutionInAtlas(width_, rd.shadowData.mainLightShadowmapHeight, count);
    for (int i = 0; i < count; ++i)
        if (!ShadowUtils::ExtractDirectionalLightMatrix(rd.cameraData, rd.shadowData, light, i, width_, height_, tile,
                                                        light.light->shadowNearPlane, splitDistances_[std::size_t(i)],
                                                        slices_[std::size_t(i)]))
            return false;
    if (count == 1) {
        ShadowSliceData& s = slices_[0];
        if (SingleSliceOverride(rd, lightIndex, s)) {
            s.offsetX = s.offsetY = 0;
            s.resolution = tile;
            s.shadowTransform = ShadowUtils::GetShadowTransform(s.projectionMatrix, s.viewMatrix);
        }
    }
    cascadeCount_ = count;
    return true;
}

// Runs before the renderer binds targets, so the shadow map is what gets bound and cleared. The
// one-argument ConfigureTarget makes it both colour and depth.
void MainLightShadowCasterPass::Configure(CommandBuffer& cmd, const RenderTextureDescriptor&) {
    RenderTextureDescriptor d(width_, height_, RenderTextureFormat::Shadowmap, 16);
    cmd.GetTemporaryRT(shadowmap_.id, d, FilterMode::Bilinear);
    held_ = true;
    ConfigureTarget(shadowmap_.Identifier());
    ConfigureClear(ClearFlag::All, Color::black());
}

void MainLightShadowCasterPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    const int lightIndex = rd.lightData.mainLightIndex;
    const VisibleLight& light = (*rd.lightData.visibleLights)[std::size_t(lightIndex)];
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    for (int i = 0; i < cascadeCount_; ++i) {
        const ShadowSliceData& s = slices_[std::size_t(i)];
        const Vector4 bias =
            ShadowUtils::GetShadowBias(light, lightIndex, rd.shadowData, s.projectionMatrix, float(s.resolution));
        ShadowUtils::SetupShadowCasterConstantBuffer(*cmd, light, bias);
        cmd->SetGlobalDepthBias(1.0f, 2.5f);
        cmd->SetViewProjectionMatrices(s.viewMatrix, s.projectionMatrix);
        // Executed now because drawShadows goes straight to the context, then emptied so that the
        // next round does not replay these commands.
        context.ExecuteCommandBuffer(*cmd);
        cmd->Clear();
        drawShadows(context, rd, lightIndex);
        // Waits in the buffer: the next slice sets its own bias over it, and after the last slice
        // the final execute applies it.
        cmd->SetGlobalDepthBias(0.0f, 0.0f);
    }
    const bool soft = light.light->shadows == LightShadows::Soft && rd.shadowData.supportsSoftShadows;
    cmd->EnableShaderKeyword("_MAIN_LIGHT_SHADOWS");
    // Keywords are global and outlast this pass, so unused ones are turned off explicitly;
    // otherwise a frame with four cascades would affect a later one with a single cascade.
    if (cascadeCount_ > 1) cmd->EnableShaderKeyword("_MAIN_LIGHT_SHADOWS_CASCADE");
    else cmd->DisableShaderKeyword("_MAIN_LIGHT_SHADOWS_CASCADE");
    if (soft) cmd->EnableShaderKeyword("_SHADOWS_SOFT");
    else cmd->DisableShaderKeyword("_SHADOWS_SOFT");
    // One matrix past the cascades, a zero one, for receivers beyond them.
    for (int i = 0; i < cascadeCount_; ++i) worldToShadow_[std::size_t(i)] = slices_[std::size_t(i)].shadowTransform;
    // Filling up to kMaxCascades also overwrites matrices left from a frame with more cascades.
    for (int i = cascadeCount_; i <= kMaxCascades; ++i) worldToShadow_[std::size_t(i)] = Matrix4x4::zero();
    cmd->SetGlobalMatrixArray(kMainWorldToShadow, worldToShadow_);
    cmd->SetGlobalVectorArray(kCascadeShadowSplitSpheres,
                              std::span<const Vector4>(splitDistances_.data(), std::size_t(cascadeCount_)));
    cmd->SetGlobalVector(kMainShadowParams, Vector4(light.light->shadowStrength, soft ? 1.f : 0.f, 0, 0));
    cmd->SetGlobalTexture(shadowmap_.id, shadowmap_.Identifier());
    // Back to the camera's matrices.
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void MainLightShadowCasterPass::FrameCleanup(CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(shadowmap_.id);
    held_ = false;
}

// ---------------------------------------------------------------- additional lights

AdditionalLightsShadowCasterPass::AdditionalLightsShadowCasterPass(RenderPassEvent evt)
    : ScriptableRenderPass("Render Additional Shadows") {
    renderPassEvent = evt;
    shadowmap_.Init("_AdditionalLightsShadowmapTexture");
}

// Collects shadow-casting spot lights other than the main light, then assigns each a tile.
// lights_[k] is an index into the visible lights and slices_[k] is its slice, so the two must keep
// the same order.
bool AdditionalLightsShadowCasterPass::Setup(RenderingData& rd) {
    lights_.clear();
    if (!rd.shadowData.supportsAdditionalLightShadows || !rd.lightData.visibleLights) return false;
    const auto& lights = *rd.lightData.visibleLights;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        if (int(i) == rd.lightData.mainLightIndex || lights[i].lightType != LightType::Spot) continue;
        if (!lights[i].light || lights[i].light->shadows == LightShadows::None) continue;
        if (!rd.cullResults->HasShadowCasters(int(i))) continue;
        lights_.push_back(int(i));
        if (int(lights_.size()) == rd.lightData.additionalLightsCount) break;
    }
    if (lights_.empty()) return false;
    width_ = rd.shadowData.additionalLightsShadowmapWidth;
    height_ = rd.shadowData.additionalLightsShadowmapHeight;
    const int tile = ShadowUtils::GetMaxTileResolutionInAtlas(width_, height_, int(lights_.size()));
    slices_.resize(lights_.size());
    for (std::size_t k = 0; k < lights_.size(); ++k) {
        const VisibleLight& l = lights[std::size_t(lights_[k])];
        ShadowSliceData& s = slices_[k];
        const Vector3 pos(l.localToWorldMatrix(0, 3), l.localToWorldMatrix(1, 3), l.localToWorldMatrix(2, 3));
        s.viewMatrix = lightView(pos, lightRotation(l));
        // A perspective projection needs a near plane above zero, hence the floor of 0.01.
        s.projectionMatrix = Matrix4x4::Perspective(l.spotAngle, 1, std::max(l.light->shadowNearPlane, 0.01f), l.range);
        s.resolution = tile;
        const int perRow = std::max(1, width_ / tile);
        // Row by row: with width 2048 and tile 1024 there are 2 per row, so k = 3 lands at (1024,
        // 1024).
        s.offsetX = int(k) % perRow * tile;
        s.offsetY = int(k) / perRow * tile;
        s.shadowTransform = ShadowUtils::GetShadowTransform(s.projectionMatrix, s.viewMatrix);
        ShadowUtils::ApplySliceTransform(s, width_, height_);
    }
    return true;
}

void AdditionalLightsShadowCasterPass::Configure(CommandBuffer& cmd, const RenderTextureDescriptor&) {
    cmd.GetTemporaryRT(shadowmap_.id, RenderTextureDescriptor(width_, height_, RenderTextureFormat::Shadowmap, 16),
                       FilterMode::Bilinear);
    held_ = true;
    ConfigureTarget(shadowmap_.Identifier());
    ConfigureClear(ClearFlag::All, Color::black());
}

void AdditionalLightsShadowCasterPass::Execute(ScriptableRenderContext& context, RenderingData& rd) {
    CommandBuffer* cmd = CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    worldToShadow_.clear();
    for (std::size_t k = 0; k < lights_.size(); ++k) {
        const VisibleLight& l = (*rd.lightData.visibleLights)[std::size_t(lights_[k])];
        const ShadowSliceData& s = slices_[k];
        ShadowUtils::SetupShadowCasterConstantBuffer(
            *cmd, l, ShadowUtils::GetShadowBias(l, lights_[k], rd.shadowData, s.projectionMatrix, float(s.resolution)));
        cmd->SetViewProjectionMatrices(s.viewMatrix, s.projectionMatrix);
        context.ExecuteCommandBuffer(*cmd);
        cmd->Clear();
        drawShadows(context, rd, lights_[k]);
        // Stored by k, the light's slot in lights_, and not by its index among the visible lights.
        worldToShadow_.push_back(s.shadowTransform);
    }
    cmd->EnableShaderKeyword("_ADDITIONAL_LIGHT_SHADOWS");
    cmd->SetGlobalMatrixArray(kAdditionalWorldToShadow, worldToShadow_);
    cmd->SetGlobalTexture(shadowmap_.id, shadowmap_.Identifier());
    cmd->SetViewProjectionMatrices(rd.cameraData.viewMatrix, rd.cameraData.projectionMatrix);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

// The target is kept until now so that later passes can sample it through the global texture;
// held_ limits the release to one per Configure.
void AdditionalLightsShadowCasterPass::FrameCleanup(CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(shadowmap_.id);
    held_ = false;
}

}  // namespace engine
