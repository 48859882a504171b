#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Shader.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/Transform.h"

namespace kez {

enum class HairShadowType { Shadowmap = 0, ExpFalloff = 1, DeepOpacity = 2 };
enum class CharacterLayerType { Layer_1 = 1, Layer_2 = 2, Layer_3 = 3, Layer_4 = 4, Layer_5 = 5 };
enum class BlurDownSampleRate { two = 1, four = 2, eight = 3 };

// The forward pipeline's settings asset with the settings of the render
// passes this client adds. Bundles store it as "RenderPipelineSettings" data:
// the standard fields as the engine's asset reads them, the added ones under
// their member names.
class KezRenderPipelineAsset : public engine::UniversalRenderPipelineAsset {
    KEZ_OBJECT_TYPE_DECL(KezRenderPipelineAsset)
public:
    // Makes the pipeline build the client's renderers (SystemRenderers).
    KezRenderPipelineAsset();

    // Hair shadows.
    HairShadowType m_hairShadowType = HairShadowType::Shadowmap;
    int m_hairShadowResolution = 1024;
    bool m_hairSupportsSoftShadows = false;
    float m_hairShadowBlurResolutionScale = 1.0f;
    float m_hairShadowBlurSize = 5.0f;
    // Forward renderer additions and the terrain texture.
    bool m_PreferInstancing = true;
    bool m_AllowDepthCopy = true;
    float m_TerrainTextureRenderScale = 0.8f;
    // Character shadows.
    bool m_CharacterShadowSupported = false;
    CharacterLayerType m_MainCharacterLayer = CharacterLayerType::Layer_1;
    std::vector<std::string> m_characterLayerNames{"Player", "Char02", "Char03", "Char04", "Char05"};
    // Screen-space planar reflection.
    bool m_EnableSSFPR = false;
    std::shared_ptr<engine::Shader> m_QuadStencil;
    std::shared_ptr<engine::Shader> m_SSFPR;
    BlurDownSampleRate m_BlurDownSampleRate = BlurDownSampleRate::two;
    bool m_EnableSpecialEffect = false;
    int m_ReflectSpecialEffectLayerMask = 1 << 19;
    int m_SpecialEffectLayerMask = 1 << 12;
    engine::Ref<engine::Transform> reflTransform;
    bool m_EnableBlurEffect = false;
    float m_VerticalBlurSize = 0;
    float m_HorizontalBlurSize = 0;
    float m_VerticalStandardDeviation = 0.02f;
    float m_HorizontalStandardDeviation = 0.02f;
    float m_ssfprRenderScale = 1.0f;

    // The clamped character-shadow settings: biases 0 to 10, the supporting
    // character count 0 to 4, the quality 0 to 6.
    float CharacterShadowDepthBias() const { return m_CharacterShadowDepthBias; }
    void SetCharacterShadowDepthBias(float v);
    float CharacterShadowNormalBias() const { return m_CharacterShadowNormalBias; }
    void SetCharacterShadowNormalBias(float v);
    int SupportingCharacterAmount() const { return m_SupportingCharacterAmount; }
    void SetSupportingCharacterAmount(int v);
    float SupportingCharacterShadowDepthBias() const { return m_SupportingCharacterShadowDepthBias; }
    void SetSupportingCharacterShadowDepthBias(float v);
    float SupportingCharacterShadowNormalBias() const { return m_SupportingCharacterShadowNormalBias; }
    void SetSupportingCharacterShadowNormalBias(float v);
    int UCShadowQuality() const { return m_UCShadowQuality; }
    void SetUCShadowQuality(int v);

    // Reads the added fields; a value of the wrong type keeps the default,
    // the clamped ones go through their setters.
    void ReadSystemFields(const nlohmann::json& fields, const std::vector<engine::AssetPtr>& references);
    // A new asset with the stored values of a loaded settings asset (its
    // fields and references as the bundle gave them), whatever was changed
    // on that one since: a bundle hands out the asset it built while
    // someone holds it.
    static std::shared_ptr<KezRenderPipelineAsset> FromStored(const engine::UniversalRenderPipelineAsset& loaded);

private:
    float m_CharacterShadowDepthBias = 0.9f;
    float m_CharacterShadowNormalBias = 0.3f;
    int m_SupportingCharacterAmount = 0;
    float m_SupportingCharacterShadowDepthBias = 0.9f;
    float m_SupportingCharacterShadowNormalBias = 0.3f;
    int m_UCShadowQuality = 2;
};

}  // namespace kez
