/*
 * Adds two player loop systems: one evaluates the culling groups and then renders the frame after
 * late update, the other drops queued mesh draws at the end of the frame. Their ids are shared
 * state, so repeated Ensure calls add only what the loop lacks. Separately, a reset registered
 * during static initialization puts process-wide render state back.
 */
#include "platform/render/RenderSystems.h"

#include "platform/assets/Shader.h"
#include "platform/assets/Texture.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"
#include "platform/render/BlitKernels.h"
#include "platform/render/CullingGroup.h"
#include "platform/render/Graphics.h"
#include "platform/render/Lighting.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/Renderer.h"

namespace engine {
namespace {

PlayerLoopSystemId g_late = 0;
PlayerLoopSystemId g_end = 0;

const bool kResetRegistered = ResetList::Add("render", &RenderSystems::ResetState);

}  // namespace

void RenderSystems::Ensure() {
    // An id of 0 means never added; HasSystem catches an id the loop no longer holds, so the
    // system is added again.
    if (g_late == 0 || !PlayerLoop::HasSystem(g_late))
        g_late = PlayerLoop::AddSystem(PlayerLoopPhase::PostLateUpdate, [] {
            CullingGroup::EvaluateAll();
            RenderPipeline::RenderFrame();
        });
    if (g_end == 0 || !PlayerLoop::HasSystem(g_end))
        g_end = PlayerLoop::AddSystem(PlayerLoopPhase::EndOfFrame, [] { Graphics::ClearQueuedDrawMeshes(); });
}

void RenderSystems::ResetState() {
    Shader::ResetGlobals();
    RenderSettings::Reset();
    LightmapSettings::Reset();
    QualitySettings::Reset();
    Graphics::ClearQueuedDrawMeshes();
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    RenderPipelineManager::ResetCallbacks();
    BlitKernels::Reset();
    MainRenderContext().ForgetTemporaries();
    RenderTexture::SetActive(nullptr);
    RenderTexture::ReleaseUnusedTemporaries();
}

}  // namespace engine
