#pragma once

#include <memory>

#include "platform/render/ForwardRenderer.h"
#include "rendering/pipeline/ForwardPassSlots.h"

namespace kez {

class KezRenderPipelineAsset;

// The forward renderer with the client's additions: the main scene camera
// rule for depth copies, the routing of "EffectFX" objects between the
// transparent pass and the special-effect pass, the depth prepass's draws,
// the after-transparents hook and the scheduling of the character-shadow,
// hair and reflection passes. It reads the settings of the asset that made
// it at every camera set-up.
class KezForwardRenderer : public engine::ForwardRenderer {
public:
    KezForwardRenderer(engine::ForwardRendererData& data, const KezRenderPipelineAsset& asset);
    ~KezForwardRenderer() override;

    // "SceneCamera", "Main Camera", "WarCamera" or tagged "MainCamera", and
    // not the editor's scene view.
    static bool IsMainSceneCamera(const engine::Camera& camera);

    CharacterShadowSlot* characterShadows() const { return characterShadows_.get(); }
    HairShadowSlot* hairShadows() const { return hairShadows_.get(); }
    ReflectionSlot* reflection() const { return reflection_.get(); }

    // Taken from the settings asset with the reflection's passes.
    int m_BlurDownSampleRate = 1;
    int m_ReflectSpecialEffectLayerMask = 0;
    int m_SpecialEffectLayerMask = 0;
    float m_VerticalBlurSize = 0;
    float m_HorizontalBlurSize = 0;
    float m_VerticalStandardDeviation = 0;
    float m_HorizontalStandardDeviation = 0;
    engine::Ref<engine::Transform> reflTransform;

protected:
    void OnSetupBegin(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void OnShadowPassesEnqueued(engine::RenderingData& renderingData, bool mainLightShadows) override;
    void OnPrepassesEnqueued(engine::RenderingData& renderingData, bool mainLightShadows) override;
    bool AllowsDepthCopy(const engine::CameraData& cameraData) override;
    void OnTransparentsEnqueued(engine::RenderingData& renderingData) override;
    void OnSetupEnd(engine::RenderingData& renderingData) override;

private:
    void SetupReflection(engine::RenderingData& renderingData);
    const KezRenderPipelineAsset* asset_;
    std::unique_ptr<CharacterShadowSlot> characterShadows_;
    std::unique_ptr<HairShadowSlot> hairShadows_;
    std::unique_ptr<ReflectionSlot> reflection_;
    ReflectionTargets reflectionTargets_;
    bool firstReflectionFrame_ = true;
    HairShadowSlot::Answers hair_;
};

}  // namespace kez
