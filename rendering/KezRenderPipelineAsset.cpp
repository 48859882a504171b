/*
 * Holds the client's additions to the engine's pipeline settings and rebuilds an asset from stored
 * JSON. FromStored creates the object, lets the engine's reader take the standard fields and then
 * runs ReadSystemFields for the added ones. Both scripts and stored data reach the character
 * shadow values through the same clamping setters, so their ranges hold whichever way a value
 * arrives.
 */
#include "rendering/KezRenderPipelineAsset.h"

#include <algorithm>
#include <cstdint>

#include "rendering/pipeline/SystemRenderers.h"

namespace kez {

KEZ_OBJECT_TYPE_DEF(KezRenderPipelineAsset, &engine::UniversalRenderPipelineAsset::StaticType())

KezRenderPipelineAsset::KezRenderPipelineAsset() { SystemRenderers::Install(); }

// The argument order also settles NaN: std::min passes it on, and std::max, finding that 0 is not
// less than it, returns 0.
void KezRenderPipelineAsset::SetCharacterShadowDepthBias(float v) {
    m_CharacterShadowDepthBias = std::max(0.0f, std::min(v, 10.0f));
}
void KezRenderPipelineAsset::SetCharacterShadowNormalBias(float v) {
    m_CharacterShadowNormalBias = std::max(0.0f, std::min(v, 10.0f));
}
// Out-of-range counts are limited, not refused: 7 is stored as 4 and -1 as 0.
void KezRenderPipelineAsset::SetSupportingCharacterAmount(int v) {
    m_SupportingCharacterAmount = std::max(0, std::min(v, 4));
}
void KezRenderPipelineAsset::SetSupportingCharacterShadowDepthBias(float v) {
    m_SupportingCharacterShadowDepthBias = std::max(0.0f, std::min(v, 10.0f));
}
void KezRenderPipelineAsset::SetSupportingCharacterShadowNormalBias(float v) {
    m_SupportingCharacterShadowNormalBias = std::max(0.0f, std::min(v, 10.0f));
}
void KezRenderPipelineAsset::SetUCShadowQuality(int v) { m_UCShadowQuality = std::max(0, std::min(v, 6)); }

void KezRenderPipelineAsset::ReadSystemFields(const nlohmann::json& f, const std::vector<engine::AssetPtr>& refs) {
    if (!f.is_object()) return;
    // Picks the JSON check from the member's own type, so changing a member's type changes what is
    // accepted for it. A missing key or a mismatched value leaves the member as it is.
    auto read = [&](const char* key, auto& member) {
        using T = std::remove_reference_t<decltype(member)>;
        auto it = f.find(key);
        if (it == f.end()) return;
        // Tested before the integer branch because bool counts as an integral type too; otherwise
        // true and false would be rejected as non-integers.
        if constexpr (std::is_same_v<T, bool>) {
            if (it->is_boolean()) member = it->get<bool>();
        } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
            // Read as 64 bits first, so a number beyond the int range is ignored instead of being
            // cut down to a wrong value.
            if (it->is_number_integer() && it->get<std::int64_t>() >= INT32_MIN && it->get<std::int64_t>() <= INT32_MAX)
                member = T(it->get<int>());
        } else {
            // Any number will do for a float member, so a stored 1 is read as 1.0.
            if (it->is_number()) member = it->get<T>();
        }
    };
    // Shaders are stored as an object whose "$ref" is an index into refs: with three references, 2
    // gives the last one, while 3, a negative number or a missing key gives null.
    auto shader = [&](const char* key) -> std::shared_ptr<engine::Shader> {
        auto it = f.find(key);
        if (it == f.end() || !it->is_object()) return nullptr;
        auto k = it->find("$ref");
        if (k == it->end() || !k->is_number_unsigned() || k->get<std::size_t>() >= refs.size()) return nullptr;
        return engine::AssetCast<engine::Shader>(refs[k->get<std::size_t>()]);
    };
    read("m_hairShadowType", m_hairShadowType);
    read("m_hairShadowResolution", m_hairShadowResolution);
    read("m_hairSupportsSoftShadows", m_hairSupportsSoftShadows);
    read("m_hairShadowBlurResolutionScale", m_hairShadowBlurResolutionScale);
    read("m_hairShadowBlurSize", m_hairShadowBlurSize);
    read("m_PreferInstancing", m_PreferInstancing);
    read("m_AllowDepthCopy", m_AllowDepthCopy);
    read("m_TerrainTextureRenderScale", m_TerrainTextureRenderScale);
    read("m_CharacterShadowSupported", m_CharacterShadowSupported);
    read("m_MainCharacterLayer", m_MainCharacterLayer);
    if (auto it = f.find("m_characterLayerNames"); it != f.end() && it->is_array()) {
        // An array replaces the default names as a whole, without its non-string entries. The
        // number of names left also limits which layers SetUCShadowMainCharaLayer accepts.
        std::vector<std::string> names;
        for (const auto& n : *it)
            if (n.is_string()) names.push_back(n.get<std::string>());
        m_characterLayerNames = std::move(names);
    }
    // The clamped values are read into locals because read writes straight through its reference
    // and would bypass the limits. Each local starts at the current value, so a missing key just
    // sets the same value again.
    float depthBias = m_CharacterShadowDepthBias, normalBias = m_CharacterShadowNormalBias;
    float supportingDepth = m_SupportingCharacterShadowDepthBias,
          supportingNormal = m_SupportingCharacterShadowNormalBias;
    int amount = m_SupportingCharacterAmount, quality = m_UCShadowQuality;
    read("m_CharacterShadowDepthBias", depthBias);
    read("m_CharacterShadowNormalBias", normalBias);
    read("m_SupportingCharacterAmount", amount);
    read("m_SupportingCharacterShadowDepthBias", supportingDepth);
    read("m_SupportingCharacterShadowNormalBias", supportingNormal);
    read("m_UCShadowQuality", quality);
    SetCharacterShadowDepthBias(depthBias);
    SetCharacterShadowNormalBias(normalBias);
    SetSupportingCharacterAmount(amount);
    SetSupportingCharacterShadowDepthBias(supportingDepth);
    SetSupportingCharacterShadowNormalBias(supportingNormal);
    SetUCShadowQuality(quality);
    read("m_EnableSSFPR", m_EnableSSFPR);
    // Assigned only when a shader was found, so a missing or unusable reference does not clear the
    // member.
    if (auto s = shader("m_QuadStencil")) m_QuadStencil = std::move(s);
    if (auto s = shader("m_SSFPR")) m_SSFPR = std::move(s);
    read("m_BlurDownSampleRate", m_BlurDownSampleRate);
    read("m_EnableSpecialEffect", m_EnableSpecialEffect);
    read("m_ReflectSpecialEffectLayerMask", m_ReflectSpecialEffectLayerMask);
    read("m_SpecialEffectLayerMask", m_SpecialEffectLayerMask);
    read("m_EnableBlurEffect", m_EnableBlurEffect);
    read("m_VerticalBlurSize", m_VerticalBlurSize);
    read("m_HorizontalBlurSize", m_HorizontalBlurSize);
    read("m_VerticalStandardDeviation", m_VerticalStandardDeviation);
    read("m_HorizontalStandardDeviation", m_HorizontalStandardDeviation);
    read("m_ssfprRenderScale", m_ssfprRenderScale);
}

std::shared_ptr<KezRenderPipelineAsset> KezRenderPipelineAsset::FromStored(
    const engine::UniversalRenderPipelineAsset& loaded) {
    // Starts from the member defaults, which therefore stand for any key the stored fields lack.
    auto asset = std::make_shared<KezRenderPipelineAsset>();
    asset->SetName(loaded.name());
    // The fields are copied before either reader runs, since both read from the new asset's own
    // copy; the references still come from the loaded asset. The loaded asset is const here and
    // its live member values are not consulted.
    asset->fields = loaded.fields;
    asset->ReadFields(asset->fields, &loaded.References());
    asset->ReadSystemFields(asset->fields, loaded.References());
    return asset;
}

}  // namespace kez
