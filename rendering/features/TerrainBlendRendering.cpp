/*
 * Renders the terrain into a temporary colour texture and skips the drawing when its content is
 * still good. AddRenderPasses refreshes the scale and enqueues the pass; OnCameraSetup then sizes
 * and binds the texture, Execute decides whether to draw, and OnCameraCleanup releases it. Two
 * kinds of state carry over between frames: the main camera's last pose and field of view, and a
 * record of which texture each camera last drew into. The static BForceDraw overrides both.
 */
#include "rendering/features/TerrainBlendRendering.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/log/Debug.h"
#include "platform/math/Mathf.h"
#include "platform/render/RenderContext.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"

namespace kez {

namespace {

// Without an active asset, or with one of another type, the texture keeps the camera target's full
// size.
float terrainTextureScale() {
    auto* asset = dynamic_cast<KezRenderPipelineAsset*>(engine::GraphicsSettings::renderPipelineAsset().get());
    return asset ? asset->m_TerrainTextureRenderScale : 1.0f;
}

// Exact, as the last drawing stored them: the engine's own comparisons
// allow a tolerance.
bool samePose(engine::Vector3 a, engine::Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool samePose(engine::Quaternion a, engine::Quaternion b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace

// ---------------------------------------------------------------- pass

TerrainBlendRendering::TerrainBeforeDrawPass::TerrainBeforeDrawPass(const TerrainDrawSettings& settings)
    : ScriptableRenderPass("TerrainDraw"), m_filterSettings(engine::RenderQueueRange::opaque(), settings.layerMask) {
    BForceDraw = true;
}

void TerrainBlendRendering::TerrainBeforeDrawPass::OnCameraSetup(engine::CommandBuffer& cmd,
                                                                 engine::RenderingData& renderingData) {
    // This is a copy, so the changes below do not touch the camera's own target description.
    engine::RenderTextureDescriptor d = renderingData.cameraData.cameraTargetDescriptor;
    d.depthBufferBits = 0;
    d.colorFormat = engine::RenderTexture::SupportsRenderTextureFormat(engine::RenderTextureFormat::ARGB32)
                        ? engine::RenderTextureFormat::ARGB32
                        : engine::RenderTextureFormat::Default;
    // Remembering the last scale keeps an unchanged value of 0 from logging every frame. Valid
    // values are remembered as well, so the sequence 0, 1, 0 warns twice.
    if (!(scale > 0) && scale != warnedScale_) {
        engine::Debug::LogWarning("TerrainBlendRendering: terrain texture render scale " + std::to_string(scale) +
                                  " is not above 0; the terrain texture is 1 x 1");
    }
    warnedScale_ = scale;
    // A scale of 0.5 turns 1920 x 1080 into 960 x 540. The lower bound of 1 matters for small
    // factors, where rounding down would give a size of 0.
    d.width = std::max(1, engine::Mathf::FloorToInt(scale * float(d.width)));
    d.height = std::max(1, engine::Mathf::FloorToInt(scale * float(d.height)));
    cmd.GetTemporaryRT(terrain.id, d, engine::FilterMode::Bilinear);
    ConfigureTarget(terrain.Identifier());
}

void TerrainBlendRendering::TerrainBeforeDrawPass::Execute(engine::ScriptableRenderContext& context,
                                                           engine::RenderingData& renderingData) {
    engine::Camera* camera = renderingData.cameraData.camera;
    if (!camera) return;
    const engine::Transform* t = camera->transform();
    const engine::Vector3 position = t->position();
    const engine::Quaternion rotation = t->rotation();
    const float fov = camera->fieldOfView;
    const std::shared_ptr<engine::Texture> texture = context.Resolve(terrain.Identifier());
    const int cameraId = camera->GetInstanceID();
    // A texture this camera never drew into (first use, new size or format)
    // holds nothing the materials could sample.
    const bool changed = !samePose(position, PrevPosition) || !samePose(rotation, _prevRotation) || fov != _prevFOV ||
                         BForceDraw || !HoldsDrawnTexture(cameraId, texture.get());
    if (!changed) return;

    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(m_profilingSampler);
    cmd->BeginSample(m_profilingSampler);
    // Clears colour but not depth, as the texture was requested without a depth buffer. Alpha 0
    // marks the places where no terrain gets drawn.
    cmd->ClearRenderTarget(false, true, engine::Color(0, 0, 0, 0));
    // Submitted before DrawRenderers so that the clear comes first, then emptied so that the
    // second submission holds just the end of the sample.
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    engine::DrawingSettings drawing(
        terrainPassName, engine::SortingCriteria::RenderQueue | engine::SortingCriteria::OptimizeStateChanges);
    if (renderingData.cullResults) context.DrawRenderers(*renderingData.cullResults, drawing, m_filterSettings);
    cmd->EndSample(m_profilingSampler);
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
    NoteDrawn(cameraId, texture);

    // Only the main camera stores its pose and lowers BForceDraw. If another camera did so, a
    // request raised for the main camera could be used up before that camera had drawn.
    if (camera->gameObject()->CompareTag("MainCamera")) {
        PrevPosition = position;
        _prevRotation = rotation;
        _prevFOV = fov;
        BForceDraw = false;
    }
}

void TerrainBlendRendering::TerrainBeforeDrawPass::OnCameraCleanup(engine::CommandBuffer& cmd) {
    cmd.ReleaseTemporaryRT(terrain.id);
}

bool TerrainBlendRendering::TerrainBeforeDrawPass::HoldsDrawnTexture(int cameraId,
                                                                     const engine::Texture* texture) const {
    if (!texture) return false;
    // NoteDrawn keeps at most one record per camera, so the first match settles the answer. An
    // expired record locks to null and cannot equal the texture, even if a new one was allocated
    // at the old address.
    for (const Drawn& d : drawn_)
        if (d.cameraId == cameraId) return d.texture.lock().get() == texture;
    return false;
}

void TerrainBlendRendering::TerrainBeforeDrawPass::NoteDrawn(int cameraId,
                                                             const std::shared_ptr<engine::Texture>& texture) {
    // Replaces this camera's record and also drops those whose texture is gone, so the list does
    // not grow as textures come and go.
    std::erase_if(drawn_, [&](const Drawn& d) { return d.cameraId == cameraId || d.texture.expired(); });
    if (texture) drawn_.push_back({cameraId, texture});
}

// ---------------------------------------------------------------- feature

TerrainBlendRendering::TerrainBlendRendering() { name = "TerrainBlendRendering"; }

// The pass takes the layer mask in its constructor, so ReadFields has to run before Create for its
// value to count.
void TerrainBlendRendering::Create() {
    m_terrainGBufferDrawPass = std::make_unique<TerrainBeforeDrawPass>(settings);
    m_terrainGBufferDrawPass->renderPassEvent = engine::RenderPassEvent::BeforeRenderingOpaques;
}

void TerrainBlendRendering::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData&) {
    if (!m_terrainGBufferDrawPass) return;
    // Set before enqueuing because OnCameraSetup computes the texture size from it.
    m_terrainGBufferDrawPass->scale = terrainTextureScale();
    renderer.EnqueuePass(m_terrainGBufferDrawPass.get());
}

void TerrainBlendRendering::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto s = fields.find("settings");
    if (s == fields.end() || !s->is_object()) return;
    if (auto m = s->find("layerMask"); m != s->end() && m->is_number_integer()) settings.layerMask = m->get<int>();
}

// The flag is static and outlives the pass, so whichever pass draws next starts with a fresh
// texture.
void TerrainBlendRendering::Dispose() { TerrainBeforeDrawPass::BForceDraw = true; }

}  // namespace kez
