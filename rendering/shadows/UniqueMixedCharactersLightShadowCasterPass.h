#pragma once

#include <array>
#include <string>

#include "platform/physics/Collider.h"
#include "platform/render/ScriptableRenderer.h"
#include "rendering/pipeline/ForwardPassSlots.h"

namespace kez {

class KezRenderPipelineAsset;

// Sharp shadows of the showcase characters (a main one and up to four
// supporting ones): each character's casters go into its own region of one
// atlas, seen from the main light through a projection fitted to the
// character's registered box, and the atlas, the world-to-shadow matrices
// and the sampling constants become the "_UC" shader globals.
class UniqueMixedCharactersLightShadowCasterPass : public engine::ScriptableRenderPass, public CharacterShadowSlot {
public:
    static constexpr int maxCharacterAmount = 5;

    UniqueMixedCharactersLightShadowCasterPass(const ForwardPassSlots::CharacterShadowCreation& creation,
                                               const KezRenderPipelineAsset& asset);

    // Whether the pass runs for this camera; refusals that matter to the
    // scene's author are warned about.
    bool Setup(engine::RenderingData& renderingData) override;
    engine::ScriptableRenderPass& Pass() override { return *this; }

    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
    void OnCameraCleanup(engine::CommandBuffer& cmd) override;

    engine::ShaderTagId m_ShaderTagIdList{"CharacterShadowCaster"};
    engine::ShaderTagId m_ClothShaderTagIdList{"CharacterClothShadowCaster"};
    engine::RenderQueueRange renderQueueRange;
    engine::RenderStateBlock m_RenderStateBlock;

    int m_SingleSupportingShadowmapWidth = 256;
    int m_SingleSupportingShadowmapHeight = 512;
    int m_SingleSupportingShadowmapWidth_POW2 = 256 * 256;
    int m_SingleSupportingShadowmapHeight_POW2 = 512 * 512;
    int m_UCShadowmapWidth = 4;
    int m_UCShadowmapHeight = 4;
    bool m_UCSupportsBoxFilterForShadows = false;
    float m_MaxMixedCharactersShadowDistance = 0;
    int mainCharacterAtlasShadowResolution = 0;
    int supportingCharacterAtlasShadowResoltion = 0;
    int CharacterAmount = 0;
    int mainCharacterLayerIndex = 1;
    std::string mainCharacterLayerName;

    engine::RenderTargetHandle m_UCShadowmapHandle{"_UCShadowmapTexture"};
    engine::RenderTargetHandle m_UCShadowmapTexture{"_UCShadowmap"};
    std::array<engine::Matrix4x4, maxCharacterAmount> m_UCShadowMatrices{};

    engine::Ref<engine::Transform> boundsGoTrans;
    engine::Ref<engine::BoxCollider> boundsCollider;

private:
    // Draws one character into its region; false when it was skipped.
    bool RenderCharacter(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData,
                         engine::CommandBuffer& cmd, int index);

    const KezRenderPipelineAsset* asset_;
    bool atlasHeld_ = false;
    bool zeroMainBox_ = false;
    std::array<int, maxCharacterAmount> order_{};
};

}  // namespace kez
