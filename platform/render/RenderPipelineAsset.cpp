/*
 * Holds the rendering settings, brings written values into range, and makes renderers from the
 * renderer data list the first time they are needed. Loading runs through FromPayload, which
 * copies the JSON fields and has ReadFields pass them to the same setters that code uses.
 * GetRenderer fills renderers_ slot by slot, parallel to rendererDataList, and the isInvalidated
 * flag on the data decides when a slot is built again. DestroyRenderers sets that flag, so it has
 * to run while the data list is still filled. One process-wide pointer names the active asset.
 */
#include "platform/render/RenderPipelineAsset.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(UniversalRenderPipelineAsset, &RenderPipelineSettings::StaticType())

namespace {

// Built on the first call, so static initialisers in other places can use it whatever order they
// run in. It returns a reference because the setter replaces the pointer in place.
std::shared_ptr<UniversalRenderPipelineAsset>& activeAsset() {
    static std::shared_ptr<UniversalRenderPipelineAsset> a;
    return a;
}

// Bundles store the settings as "RenderPipelineSettings"; they load as the
// typed asset.
const bool kFactory = [] {
    AssetTypes::Register(RenderPipelineSettings::StaticType(), &UniversalRenderPipelineAsset::FromPayload);
    AssetTypes::Register(UniversalRenderPipelineAsset::StaticType(), &UniversalRenderPipelineAsset::FromPayload);
    return true;
}();

}  // namespace

UniversalRenderPipelineAsset::UniversalRenderPipelineAsset() { (void)kFactory; }

// The data objects are shared and may outlive this asset, so they are marked invalidated here and
// rebuild their features for the next asset that uses them.
UniversalRenderPipelineAsset::~UniversalRenderPipelineAsset() { DestroyRenderers(); }

void UniversalRenderPipelineAsset::SetRenderScale(float v) { renderScale_ = std::clamp(v, 0.1f, 2.0f); }

// Rounds down to a supported count: 6 gives 4, 3 gives 2, 16 gives 8, and 0 or a negative number
// gives 1.
void UniversalRenderPipelineAsset::SetMsaaSampleCount(int v) { msaa_ = v >= 8 ? 8 : v >= 4 ? 4 : v >= 2 ? 2 : 1; }

// The upper limit is looked up at the time of the write: 12 is stored as 8, or as 4 on OpenGL ES
// 2.
void UniversalRenderPipelineAsset::SetMaxAdditionalLightsCount(int v) {
    const int most = SystemInfo::graphicsDeviceType() == "OpenGLES2" ? 4 : 8;
    maxAdditionalLights_ = std::clamp(v, 0, most);
}

void UniversalRenderPipelineAsset::SetShadowDistance(float v) { shadowDistance_ = std::max(0.0f, v); }

// Unlike the clamping setters, this one refuses: 5 logs the error, returns false and leaves the
// earlier count in place.
bool UniversalRenderPipelineAsset::SetShadowCascadeCount(int v) {
    if (v < 1 || v > 4) {
        Debug::LogError(fmt::format("Value ({}) needs to be between {} and {}.", v, 1, 4));
        return false;
    }
    cascadeCount_ = v;
    return true;
}

void UniversalRenderPipelineAsset::SetShadowDepthBias(float v) { depthBias_ = std::clamp(v, 0.0f, 10.0f); }
void UniversalRenderPipelineAsset::SetShadowNormalBias(float v) { normalBias_ = std::clamp(v, 0.0f, 10.0f); }
void UniversalRenderPipelineAsset::SetColorGradingLutSize(int v) { lutSize_ = std::clamp(v, 16, 65); }

Seam<std::unique_ptr<ScriptableRenderer>(UniversalRenderPipelineAsset&, int, ScriptableRendererData&)>
    UniversalRenderPipelineAsset::CreateRenderer{
        [](UniversalRenderPipelineAsset&, int, ScriptableRendererData& data) { return data.Create(); }};

// A negative index picks the default; the second test then also catches a default that is
// negative, past the end or an empty entry. The result belongs to the asset and dies with the next
// rebuild, so callers should not hold on to it.
ScriptableRenderer* UniversalRenderPipelineAsset::GetRenderer(int index) {
    if (index < 0) index = defaultRendererIndex;
    if (index < 0 || std::size_t(index) >= rendererDataList.size() || !rendererDataList[std::size_t(index)]) {
        Debug::LogError(fmt::format("Renderer at index {} is missing from the pipeline asset's renderer list", index));
        return nullptr;
    }
    // Existing renderers keep their slots and new slots start null; if the list became shorter,
    // the renderers past its end are destroyed here.
    renderers_.resize(rendererDataList.size());
    // Renderers are made in list order, so that a factory can look at the
    // ones before.
    for (std::size_t i = 0; i <= std::size_t(index); ++i) {
        auto& data = rendererDataList[i];
        if (!data) continue;
        // A renderer is kept as long as its data is not invalidated. Asking for index 2 therefore
        // also brings 0 and 1 up to date, but leaves 3 untouched.
        if (renderers_[i] && !data->isInvalidated) continue;
        // The old renderer goes before CreateFeatures runs, so it is never alive while its data
        // replaces the features.
        renderers_[i].reset();
        if (data->isInvalidated) {
            data->CreateFeatures();
            data->isInvalidated = false;
        }
        renderers_[i] = CreateRenderer(*this, int(i), *data);
        // If this also gives null the slot stays empty, the caller gets null, and the next call
        // tries again.
        if (!renderers_[i]) renderers_[i] = data->Create();
    }
    return renderers_[std::size_t(index)].get();
}

// Marking the data makes the next GetRenderer recreate the features as well as the renderer;
// clearing the renderers alone would reuse the old features.
void UniversalRenderPipelineAsset::DestroyRenderers() {
    renderers_.clear();
    for (auto& d : rendererDataList)
        if (d) d->isInvalidated = true;
}

void UniversalRenderPipelineAsset::ReadFields(const nlohmann::json& f, const std::vector<AssetPtr>* references) {
    if (!f.is_object()) return;
    // The type of the fallback decides the conversion: an int setting stored as 2.9 reads as 2. A
    // missing key or a value that isn't a number yields the fallback, which is the current value,
    // so partial JSON changes just what it names.
    auto num = [&](const char* key, auto fallback) {
        auto it = f.find(key);
        using T = decltype(fallback);
        if (it == f.end() || !it->is_number()) return fallback;
        return it->get<T>();
    };
    auto flag = [&](const char* key, bool fallback) {
        auto it = f.find(key);
        return it != f.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    supportsHDR_ = flag("supportsHDR", supportsHDR_);
    SetRenderScale(num("renderScale", renderScale_));
    SetMsaaSampleCount(num("msaaSampleCount", msaa_));
    supportsCameraDepthTexture = flag("supportsCameraDepthTexture", supportsCameraDepthTexture);
    supportsCameraOpaqueTexture = flag("supportsCameraOpaqueTexture", supportsCameraOpaqueTexture);
    supportsMainLightShadows = flag("supportsMainLightShadows", supportsMainLightShadows);
    mainShadowRes_ = num("mainLightShadowmapResolution", mainShadowRes_);
    supportsAdditionalLightShadows = flag("supportsAdditionalLightShadows", supportsAdditionalLightShadows);
    additionalShadowRes_ = num("additionalLightsShadowmapResolution", additionalShadowRes_);
    SetMaxAdditionalLightsCount(num("maxAdditionalLightsCount", maxAdditionalLights_));
    SetShadowDistance(num("shadowDistance", shadowDistance_));
    if (f.contains("shadowCascadeCount")) SetShadowCascadeCount(num("shadowCascadeCount", cascadeCount_));
    cascade2Split = num("cascade2Split", cascade2Split);
    if (auto it = f.find("cascade3Split"); it != f.end() && it->is_array() && it->size() == 2)
        cascade3Split = {(*it)[0].get<float>(), (*it)[1].get<float>()};
    if (auto it = f.find("cascade4Split"); it != f.end() && it->is_array() && it->size() == 3)
        cascade4Split = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
    SetShadowDepthBias(num("shadowDepthBias", depthBias_));
    SetShadowNormalBias(num("shadowNormalBias", normalBias_));
    supportsSoftShadows = flag("supportsSoftShadows", supportsSoftShadows);
    SetColorGradingLutSize(num("colorGradingLutSize", lutSize_));
    useSRPBatcher = flag("useSRPBatcher", useSRPBatcher);
    supportsDynamicBatching = flag("supportsDynamicBatching", supportsDynamicBatching);
    defaultRendererIndex = num("defaultRendererIndex", defaultRendererIndex);
    // Without a reference table the "$ref" numbers can't be resolved, so the present list is left
    // alone.
    if (auto it = f.find("rendererDataList"); it != f.end() && it->is_array() && references) {
        rendererDataList.clear();
        for (const auto& ref : *it) {
            std::shared_ptr<ScriptableRendererData> data;
            if (ref.is_object() && ref.contains("$ref") && ref["$ref"].is_number_unsigned()) {
                const auto k = ref["$ref"].get<std::size_t>();
                if (k < references->size()) data = AssetCast<ScriptableRendererData>((*references)[k]);
            }
            if (!data) Debug::LogError("Pipeline asset: a renderer data reference is not renderer data");
            // A failed reference is still pushed, as null, so later entries keep their positions
            // and defaultRendererIndex still points at the intended one.
            rendererDataList.push_back(std::move(data));
        }
    }
}

AssetPtr UniversalRenderPipelineAsset::FromPayload(AssetLoadContext& ctx) {
    auto asset = std::make_shared<UniversalRenderPipelineAsset>();
    // If the payload has no JSON object, the asset keeps its own initial fields and ReadFields
    // leaves the member defaults wherever it finds nothing.
    if (ctx.fields.is_object()) asset->fields = ctx.fields;
    asset->ReadFields(asset->fields, &ctx.references);
    return asset;
}

void UniversalRenderPipelineAsset::OnUnload() {
    // Must come before the list is cleared, since it walks the list to mark the data.
    DestroyRenderers();
    rendererDataList.clear();
    RenderPipelineSettings::OnUnload();
}

// Returns an owning copy, so a caller that holds it keeps the asset alive even if another one is
// set meanwhile.
std::shared_ptr<UniversalRenderPipelineAsset> GraphicsSettings::renderPipelineAsset() { return activeAsset(); }

void GraphicsSettings::SetRenderPipelineAsset(std::shared_ptr<UniversalRenderPipelineAsset> asset) {
    activeAsset() = std::move(asset);
}

}  // namespace engine
