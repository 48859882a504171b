/*
 * Adds the client's shadow, hair, reflection and special-effect passes to the forward renderer
 * through its set-up callbacks. The constructor replaces the depth prepass draws and makes the
 * character and hair slots; the reflection slot waits for the first set-up with reflection on.
 * Hair answers are cleared at the start of a set-up, filled at the shadow stage and read again at
 * the prepass stage, so those callbacks depend on their order. Empty slots are skipped throughout.
 */
#include "rendering/pipeline/KezForwardRenderer.h"

#include <algorithm>
#include <string_view>

#include "platform/assets/Shader.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/pipeline/PipelineHooks.h"

namespace kez {

namespace {

const engine::ShaderTagId kEffectFX("EffectFX");
constexpr int kDepthWritingTransparentLayer = 29;

void setGlobalKeyword(std::string_view keyword, bool on) {
    if (engine::Shader::IsKeywordEnabled(keyword) == on) return;
    if (on) engine::Shader::EnableKeyword(keyword);
    else engine::Shader::DisableKeyword(keyword);
}

}  // namespace

KezForwardRenderer::KezForwardRenderer(engine::ForwardRendererData& data, const KezRenderPipelineAsset& asset)
    : ForwardRenderer(data), asset_(&asset) {
    // Read once: a later change of the switch needs a new renderer.
    const engine::SortingCriteria sorting =
        asset.m_PreferInstancing ? engine::SortingCriteria::RenderQueue | engine::SortingCriteria::OptimizeStateChanges
                                 : engine::SortingCriteria::CommonOpaque;
    // The inherited draws are replaced by two: opaque objects on the configured layers, and
    // transparent ones on layer 29 alone, which thereby write depth too.
    auto& draws = depthPrepass().draws();
    draws.clear();
    draws.push_back({engine::FilteringSettings(engine::RenderQueueRange::opaque(), data.opaqueLayerMask), sorting});
    draws.push_back(
        {engine::FilteringSettings(engine::RenderQueueRange::transparent(), 1 << kDepthWritingTransparentLayer),
         sorting});
    if (ForwardPassSlots::MakeCharacterShadow)
        characterShadows_ = ForwardPassSlots::MakeCharacterShadow(
            {engine::RenderPassEvent::BeforeRenderingShadows + 2, engine::RenderQueueRange::all(),
             data.defaultStencilState.ToStencilState(), data.defaultStencilState.stencilReference, &asset});
    if (ForwardPassSlots::MakeHairShadow) hairShadows_ = ForwardPassSlots::MakeHairShadow(asset);
}

KezForwardRenderer::~KezForwardRenderer() = default;

// A scene-view camera is refused before its name is looked at. For others one of three exact names
// or the "MainCamera" tag is enough.
bool KezForwardRenderer::IsMainSceneCamera(const engine::Camera& camera) {
    if (camera.cameraType == engine::CameraType::SceneView) return false;
    const engine::GameObject* go = camera.gameObject();
    if (!go) return false;
    const std::string& name = go->name();
    return name == "SceneCamera" || name == "Main Camera" || name == "WarCamera" || go->CompareTag("MainCamera");
}

void KezForwardRenderer::OnSetupBegin(engine::ScriptableRenderContext&, engine::RenderingData&) {
    // "EffectFX" objects go to the special-effect pass while it draws them.
    auto& tags = renderTransparentForwardPass().shaderTagIdList();
    // The tag list outlives the set-up, so the tag is looked up first: it is removed only if
    // present and added only if absent, never twice.
    auto it = std::find(tags.begin(), tags.end(), kEffectFX);
    if (asset_->m_EnableSSFPR && asset_->m_EnableSpecialEffect) {
        if (it != tags.end()) tags.erase(it);
    } else if (it == tags.end()) {
        tags.push_back(kEffectFX);
    }
    // Without a hair slot these answers stay false, and the later callbacks rely on that when they
    // use hairShadows_ without a null check.
    hair_ = {};
}

void KezForwardRenderer::OnShadowPassesEnqueued(engine::RenderingData& rd, bool mainLightShadows) {
    // The hair set-up runs even without main light shadows; only the queueing below depends on
    // them.
    if (hairShadows_) hair_ = hairShadows_->Setup(rd, rd.cameraData.cameraTargetDescriptor);
    if (characterShadows_ && characterShadows_->Setup(rd)) EnqueuePass(&characterShadows_->Pass());
    if (mainLightShadows && hair_.depth) {
        EnqueuePass(&hairShadows_->DepthPass());
        // Deep opacity is queued only along with the depth pass: an answer of deepOpacity without
        // depth queues neither.
        if (hair_.deepOpacity) EnqueuePass(&hairShadows_->DeepOpacityPass());
    }
}

void KezForwardRenderer::OnPrepassesEnqueued(engine::RenderingData&, bool mainLightShadows) {
    if (mainLightShadows && hair_.shadow) EnqueuePass(&hairShadows_->ShadowPass());
}

bool KezForwardRenderer::AllowsDepthCopy(const engine::CameraData& cameraData) {
    return asset_->m_AllowDepthCopy && cameraData.camera && IsMainSceneCamera(*cameraData.camera);
}

void KezForwardRenderer::OnTransparentsEnqueued(engine::RenderingData& rd) {
    engine::GameObject* go = rd.cameraData.camera ? rd.cameraData.camera->gameObject() : nullptr;
    // The camera's own object may carry a component that supplies one extra pass; it gets the
    // active colour and depth targets and may return null to add nothing.
    auto* hook = go ? go->GetComponent<IAfterTransparentPassStub>() : nullptr;
    if (!hook) return;
    if (engine::ScriptableRenderPass* pass = hook->GetPassToEnqueue(activeColorAttachment(), activeDepthAttachment()))
        EnqueuePass(pass);
}

void KezForwardRenderer::OnSetupEnd(engine::RenderingData& rd) { SetupReflection(rd); }

void KezForwardRenderer::SetupReflection(engine::RenderingData& rd) {
    const KezRenderPipelineAsset& a = *asset_;
    if (!a.m_EnableSSFPR) {
        // Also when something else switched it on since.
        setGlobalKeyword("_SSFPR", false);
        return;
    }
    if (firstReflectionFrame_) {
        // These settings are copied once, on the first set-up with reflection on, and later edits
        // to them in the asset do not reach this renderer. The reflection transform, the blur
        // switch and the special-effect switch are read from the asset at each set-up instead.
        firstReflectionFrame_ = false;
        m_BlurDownSampleRate = int(a.m_BlurDownSampleRate);
        m_ReflectSpecialEffectLayerMask = a.m_ReflectSpecialEffectLayerMask;
        m_SpecialEffectLayerMask = a.m_SpecialEffectLayerMask;
        m_VerticalBlurSize = a.m_VerticalBlurSize;
        m_HorizontalBlurSize = a.m_HorizontalBlurSize;
        m_VerticalStandardDeviation = a.m_VerticalStandardDeviation;
        m_HorizontalStandardDeviation = a.m_HorizontalStandardDeviation;
        if (ForwardPassSlots::MakeReflection) reflection_ = ForwardPassSlots::MakeReflection(a);
        reflectionTargets_ = ReflectionTargets();
    }
    reflTransform = a.reflTransform;
    setGlobalKeyword("_SSFPR", true);
    const engine::RenderTextureDescriptor& desc = rd.cameraData.cameraTargetDescriptor;
    if (reflection_)
        reflection_->SetupReflection({desc, activeColorAttachment(), activeDepthAttachment(), reflectionTargets_,
                                      reflTransform.get(), m_BlurDownSampleRate, m_VerticalBlurSize,
                                      m_HorizontalBlurSize, m_VerticalStandardDeviation, m_HorizontalStandardDeviation,
                                      a.m_EnableBlurEffect});
    // The keyword follows the asset's switch even when no reflection slot was made; only the
    // set-up and queueing below need the slot.
    setGlobalKeyword("_ENABLE_SPECIALEFFECT", a.m_EnableSpecialEffect);
    if (a.m_EnableSpecialEffect && reflection_) {
        reflection_->SetupSpecialEffect({desc, activeDepthAttachment(), reflectionTargets_,
                                         m_ReflectSpecialEffectLayerMask, m_SpecialEffectLayerMask});
        EnqueuePass(&reflection_->SpecialEffectPass());
    }
    if (reflection_) EnqueuePass(&reflection_->ReflectionPass());
}

}  // namespace kez
