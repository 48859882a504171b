/*
 * Draws the mirrored scene for each camera while the keyword is on. Create builds the pass,
 * AddRenderPasses hands it the camera's target and description through Setup and queues it, and
 * the renderer then runs OnCameraSetup, Execute and OnCameraCleanup. Setup reads the keyword once,
 * so these steps agree on whether the target exists even if the keyword changes in between. The
 * target is a temporary that lives from OnCameraSetup to OnCameraCleanup, and obtained_ records
 * that it has to be given back.
 */
#include "rendering/reflection/FPR.h"

#include <nlohmann/json.hpp>

#include "platform/assets/Shader.h"
#include "platform/render/Camera.h"
#include "platform/render/ForwardPasses.h"
#include "platform/render/RenderingData.h"
#include "platform/scene/Transform.h"
#include "rendering/reflection/PlanarReflection.h"

namespace kez {

using Pass = FPR::FPRPass;

Pass::FPRPass(int layerMask, RenderQueueType renderQueueType) : ScriptableRenderPass("FPRPass") {
    renderPassEvent = engine::RenderPassEvent::BeforeRenderingOpaques;
    m_FilteringSettings = engine::FilteringSettings(renderQueueType == RenderQueueType::Transparent
                                                        ? engine::RenderQueueRange::transparent()
                                                        : engine::RenderQueueRange::opaque(),
                                                    layerMask);
    m_FilteringSettingsTransparent = engine::FilteringSettings(engine::RenderQueueRange::transparent(), layerMask);
    m_ShaderTagIdList = engine::StandardForwardShaderTags();
}

void Pass::Setup(const engine::RenderTargetIdentifier& colorTarget, const engine::RenderTextureDescriptor& descriptor,
                 const engine::RenderTargetHandle& reflectTexture, float height) {
    colorTarget_ = colorTarget;
    reflectHandle = reflectTexture;
    planeHeight = height;
    reflectDescriptor = descriptor;
    // Half-float channels keep colours above 1, and the target's own 16-bit depth lets the
    // mirrored objects hide one another.
    reflectDescriptor.colorFormat = engine::RenderTextureFormat::ARGBHalf;
    reflectDescriptor.depthBufferBits = 16;
    reflectDescriptor.msaaSamples = 1;
    trans = planar_reflection::PlaneReflectionMatrix(planeHeight);
    enableDynamicPlanarReflection = engine::Shader::IsKeywordEnabled("_DYNAMIC_PLANAR_REFLECTION");
}

void Pass::OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData&) {
    if (!enableDynamicPlanarReflection) {
        // Nothing of this pass may touch the camera's own target.
        ResetTarget();
        ConfigureClear(engine::ClearFlag::None, engine::Color::black());
        return;
    }
    cmd.GetTemporaryRT(reflectHandle.id, reflectDescriptor, engine::FilterMode::Point);
    obtained_ = true;
    ConfigureTarget(reflectHandle.Identifier());
    ConfigureClear(engine::ClearFlag::All, engine::Color::black());
}

engine::DrawingSettings Pass::Drawing(engine::SortingCriteria sorting) const {
    engine::DrawingSettings d;
    d.sorting = sorting;
    d.perObjectData = engine::PerObjectData::None;
    for (std::size_t i = 0; i < m_ShaderTagIdList.size() && i < std::size_t(engine::DrawingSettings::kMaxShaderPasses);
         ++i)
        d.SetShaderPassName(int(i), m_ShaderTagIdList[i]);
    return d;
}

void Pass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& rd) {
    engine::Camera* camera = rd.cameraData.camera;
    if (!enableDynamicPlanarReflection || !camera) return;
    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get(passName());
    cmd->BeginSample(passName());
    const engine::Matrix4x4 view = rd.cameraData.viewMatrix;
    // The camera's own culling: its layers and its frustum.
    engine::ScriptableCullingParameters cp;
    cp.camera = camera;
    cp.cullingMask = camera->cullingMask;
    cp.planes = engine::GeometryUtility::CalculateFrustumPlanes(*camera);
    cp.cullingMatrix = rd.cameraData.projectionMatrix * view;
    cp.isOrthographic = camera->orthographic;
    cp.position = camera->transform()->position();
    engine::CullingResults& cull = context.Cull(cp);
    const bool invert = context.state().invertCulling;
    // World points are mirrored first and then viewed: with the plane at 1, a point at height 3 is
    // seen as if at -1. Mirroring reverses the winding of triangles, so culling is inverted too,
    // relative to the current state and not simply set to true.
    cmd->SetViewMatrix(view * trans);
    cmd->SetInvertCulling(!invert);
    // Has to run before the draws, which go to the context and not into cmd; Clear then keeps
    // these commands from running again with the restore below.
    context.ExecuteCommandBuffer(*cmd);
    cmd->Clear();
    context.DrawRenderers(cull, Drawing(engine::SortingCriteria::CommonTransparent), m_FilteringSettingsTransparent);
    context.DrawRenderers(cull, Drawing(engine::SortingCriteria::CommonOpaque), m_FilteringSettings);
    // Later passes of this camera rely on the view and culling found at the start, so both go back
    // to their former values.
    cmd->SetViewMatrix(view);
    cmd->SetInvertCulling(invert);
    cmd->EndSample(passName());
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(cmd);
}

// Does nothing if no target was obtained, as with the keyword off. The camera's own colour target
// is not released here; after a release the handle stands for the camera target until the next
// Setup.
void Pass::OnCameraCleanup(engine::CommandBuffer& cmd) {
    if (!obtained_) return;
    obtained_ = false;
    if (reflectHandle.Identifier() == colorTarget_) return;
    cmd.ReleaseTemporaryRT(reflectHandle.id);
    reflectHandle = engine::RenderTargetHandle::CameraTarget();
}

FPR::FPR() { name = "FPR"; }

void FPR::Create() {
    m_ReflectTexture.Init("_ReflectImage");
    // The pass takes the layer mask and queue type here, so changing them needs another Create;
    // planeHeight goes through Setup and counts from the next camera on.
    scriptablePass = std::make_unique<FPRPass>(layerMask, renderQueueType);
}

void FPR::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& rd) {
    if (!scriptablePass) return;
    scriptablePass->Setup(renderer.cameraColorTarget(), rd.cameraData.cameraTargetDescriptor, m_ReflectTexture,
                          planeHeight);
    renderer.EnqueuePass(scriptablePass.get());
}

void FPR::ReadFields(const nlohmann::json& f) {
    if (!f.is_object()) return;
    // Every integer but 1 selects opaque; a value of another JSON type leaves the field alone.
    if (auto it = f.find("renderQueueType"); it != f.end() && it->is_number_integer())
        renderQueueType = it->get<int>() == 1 ? RenderQueueType::Transparent : RenderQueueType::Opaque;
    if (auto it = f.find("layerMask"); it != f.end() && it->is_number_integer()) layerMask = it->get<int>();
    if (auto it = f.find("planeHeight"); it != f.end() && it->is_number()) planeHeight = it->get<float>();
}

}  // namespace kez
