/*
 * Carries script calls over to the engine's active pipeline settings asset and keeps three
 * process-wide values beside it. The setters defined here fetch the asset through activeAsset for
 * standard settings or systemAsset for the client's own, and both log and give null when no
 * fitting asset is active. The getters go through readable, which falls back to a default asset.
 * ReloadAsset makes a freshly built asset active, so whatever setters wrote before it is gone and
 * has to be set again. The resource hooks and the reset entry are put in place during static
 * initialisation.
 */
#include "rendering/GraphicsSettingManager.h"

#include "core/KEZLog.h"
#include "core/StartupStages.h"
#include "platform/assets/DataAsset.h"
#include "platform/loop/ResetList.h"
#include "platform/render/ForwardRenderer.h"
#include "rendering/LightmapBehaviour.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "resources/AbstractLoader.h"
#include "resources/RenderingHooks.h"
#include "resources/ResManager.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

constexpr std::string_view kTag = "GraphicsSettingManager";

// The references taken by the last ReloadAsset.
struct HeldLoads {
    std::shared_ptr<AbstractLoader> postProcessData;
    std::shared_ptr<AbstractLoader> settings;
};
// A function-local static, so the slots are built on first use and do not depend on the order in
// which source files are initialised.
HeldLoads& held() {
    static HeldLoads loads;
    return loads;
}

// Gives up one reference and then empties the slot in every case, so a second call on the same
// slot does nothing. The count is tested as well, so a loader already at 0 is not released again.
void giveBack(std::shared_ptr<AbstractLoader>& loader) {
    // A reset of the resource system may have ended the loader already.
    if (loader && !loader->IsDisposed && loader->RefCount > 0) loader->Release();
    loader.reset();
}

// The resource system reads the level, the batcher switch and applies scene
// lighting through its seams. Installed here, with the facade, because
// every client that uses rendering reaches this file.
const char kOwner = 0;
// The hook lambdas capture nothing and ask the facade when they are invoked, so the resource
// system gets the level and batcher switch of that moment, not those at installation. The address
// of kOwner, not its value, identifies this installer.
const bool kInstalled = [] {
    auto& hooks = RenderingHooks::Get();
    hooks.GetGraphicsLevel.Install(&kOwner, [] { return GraphicsSettingManager::GetGraphicsLevel(); });
    hooks.GetSrpBatcher.Install(&kOwner, [] { return GraphicsSettingManager::GetSrpBatcher(); });
    hooks.SetSceneData.Install(&kOwner, [](engine::GameObject& go, const std::shared_ptr<engine::SceneData>& data) {
        return LightmapBehaviour::AddTo(go, data) != nullptr;
    });
    return engine::ResetList::Add("GraphicsSettingManager", &GraphicsSettingManager::Reset);
}();

engine::UniversalRenderPipelineAsset* activeAsset(std::string_view setter) {
    auto* asset = engine::GraphicsSettings::renderPipelineAsset().get();
    if (!asset) KEZLog::Error(kTag, "{0} refused: no pipeline settings asset is active", {FormatArg(setter)});
    return asset;
}

// Null covers two cases: no active asset at all, and an active one of the engine's plain type, on
// which the cast in SystemAsset fails. The standard setters still work in the second case.
KezRenderPipelineAsset* systemAsset(std::string_view setter) {
    auto* asset = GraphicsSettingManager::SystemAsset();
    if (!asset)
        KEZLog::Error(kTag, "{0} refused: no pipeline settings asset with the client's settings is active",
                      {FormatArg(setter)});
    return asset;
}

// The standard settings of a new asset, for the getters without one.
const engine::UniversalRenderPipelineAsset& defaults() {
    static const engine::UniversalRenderPipelineAsset asset;
    return asset;
}
// Gives a usable asset in either case, so the getters can read from it without a null test, and
// logs nothing, unlike the setters' lookup.
const engine::UniversalRenderPipelineAsset& readable() {
    auto* asset = engine::GraphicsSettings::renderPipelineAsset().get();
    return asset ? *asset : defaults();
}

// Rounds to the nearer power of two, a tie going up: 1500 lies 476 above 1024 and 548 below 2048
// and gives 1024, while 1536 is 512 from both and gives 2048. Zero and negative values give 1.
int closestPowerOfTwo(int value) {
    if (value <= 1) return 1;
    // The loop finds the largest power of two not above value. Halving value in the test, instead
    // of doubling lower, avoids int overflow: for 2147483647 it stops at 1073741824.
    int lower = 1;
    while (lower <= value / 2) lower *= 2;
    if (lower == value) return value;
    // Computed in 64 bits because twice 1073741824 does not fit an int; the result is capped at 1
    // << 30 for the same reason.
    const long long upper = 2LL * lower;
    return upper - value > value - lower ? lower : int(std::min<long long>(upper, 1 << 30));
}

}  // namespace

KezRenderPipelineAsset* GraphicsSettingManager::SystemAsset() {
    (void)kInstalled;
    // The cast is repeated on each call instead of being cached, so the answer follows whichever
    // asset is active now.
    return dynamic_cast<KezRenderPipelineAsset*>(engine::GraphicsSettings::renderPipelineAsset().get());
}

// Leaves the active pipeline asset alone: only the process-wide values, the terrain flag and the
// held loads go back. The slots are emptied without a Release, unlike in ReloadAsset, because the
// resource system ends those loaders itself.
void GraphicsSettingManager::Reset() {
    _graphicLevel = int(GraphicsLevel::HIGH);
    _mainLightShadowQuality = kSoftShadows;
    m_allow_batcher = false;
    // As at start: the first frame draws the terrain texture.
    TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = true;
    // The loaders themselves end with the resource system's reset.
    held() = {};
}

// ---------------------------------------------------------------- standard settings

void GraphicsSettingManager::SetPipelineHdr(bool on) {
    if (auto* a = activeAsset("SetPipelineHdr")) a->SetSupportsHDR(on);
}
bool GraphicsSettingManager::GetPipelineHdr() { return readable().supportsHDR(); }

void GraphicsSettingManager::SetRenderScale(float scale) {
    if (auto* a = activeAsset("SetRenderScale")) a->SetRenderScale(scale);
}
float GraphicsSettingManager::GetRenderScale() { return readable().renderScale(); }

void GraphicsSettingManager::SetShadowResolution(int resolution) {
    auto* a = activeAsset("SetShadowResolution");
    if (!a) return;
    // Rounding comes before the clamp, and since both limits are powers of two the result stays
    // one: 0 becomes 1 and then 256, 7000 becomes 8192 and then 4096.
    const int size = std::clamp(closestPowerOfTwo(resolution), 256, 4096);
    a->SetMainLightShadowmapResolution(size);
    a->SetAdditionalLightsShadowmapResolution(size);
}

void GraphicsSettingManager::SetShadowDistance(float distance) {
    if (auto* a = activeAsset("SetShadowDistance")) a->SetShadowDistance(distance);
}
float GraphicsSettingManager::GetShadowDistance() { return readable().shadowDistance(); }

void GraphicsSettingManager::SetDepthBias(float bias) {
    if (auto* a = activeAsset("SetDepthBias")) a->SetShadowDepthBias(bias);
}
float GraphicsSettingManager::GetDepthBias() { return readable().shadowDepthBias(); }

void GraphicsSettingManager::SetNormalBias(float bias) {
    if (auto* a = activeAsset("SetNormalBias")) a->SetShadowNormalBias(bias);
}
float GraphicsSettingManager::GetNormalBias() { return readable().shadowNormalBias(); }

void GraphicsSettingManager::SetShadowCascade1() {
    if (auto* a = activeAsset("SetShadowCascade1")) a->SetShadowCascadeCount(1);
}
// The two-, three- and four-cascade setters each write a split field of their own, so changing the
// count leaves the splits stored for the other counts as they were.
void GraphicsSettingManager::SetShadowCascade2(float split) {
    auto* a = activeAsset("SetShadowCascade2");
    if (!a) return;
    a->SetShadowCascadeCount(2);
    a->cascade2Split = split;
}
void GraphicsSettingManager::SetShadowCascade3(float x, float y) {
    auto* a = activeAsset("SetShadowCascade3");
    if (!a) return;
    a->SetShadowCascadeCount(3);
    a->cascade3Split = {x, y};
}
void GraphicsSettingManager::SetShadowCascade4(float x, float y, float z) {
    auto* a = activeAsset("SetShadowCascade4");
    if (!a) return;
    a->SetShadowCascadeCount(4);
    a->cascade4Split = {x, y, z};
}

void GraphicsSettingManager::SetPostProcessingLutSize(int size) {
    if (auto* a = activeAsset("SetPostProcessingLutSize")) a->SetColorGradingLutSize(size);
}

void GraphicsSettingManager::SetMaxAdditionalLightsCount(int count) {
    if (auto* a = activeAsset("SetMaxAdditionalLightsCount")) a->SetMaxAdditionalLightsCount(count);
}
int GraphicsSettingManager::GetMaxAdditionalLightsCount() { return readable().maxAdditionalLightsCount(); }

// Writes the asset's switch, which is separate from m_allow_batcher: SetAllowBatcher does not
// change what GetSrpBatcher or the resource hook reports.
void GraphicsSettingManager::SetSrpBatcher(bool on) {
    if (auto* a = activeAsset("SetSrpBatcher")) a->useSRPBatcher = on;
}
bool GraphicsSettingManager::GetSrpBatcher() { return readable().useSRPBatcher; }

// ---------------------------------------------------------------- the client's settings

void GraphicsSettingManager::SetHairShadowResolution(int resolution) {
    // Stored as given. The hair, terrain and reflection setters write the asset's public members
    // directly, without the range limits that the character shadow biases have.
    if (auto* a = systemAsset("SetHairShadowResolution")) a->m_hairShadowResolution = resolution;
}
void GraphicsSettingManager::SetHairSupportSoftShadow(bool on) {
    if (auto* a = systemAsset("SetHairSupportSoftShadow")) a->m_hairSupportsSoftShadows = on;
}
void GraphicsSettingManager::SetHairBlurSize(float size) {
    if (auto* a = systemAsset("SetHairBlurSize")) a->m_hairShadowBlurSize = size;
}
void GraphicsSettingManager::SetPreferInstancing(bool on) {
    if (auto* a = systemAsset("SetPreferInstancing")) a->m_PreferInstancing = on;
}
void GraphicsSettingManager::SetTerrainRenderScale(float scale) {
    if (auto* a = systemAsset("SetTerrainRenderScale")) a->m_TerrainTextureRenderScale = scale;
}
void GraphicsSettingManager::SetCopyDepthEnable(bool on) {
    if (auto* a = systemAsset("SetCopyDepthEnable")) a->m_AllowDepthCopy = on;
}
void GraphicsSettingManager::SetSSFPREnable(bool on) {
    if (auto* a = systemAsset("SetSSFPREnable")) a->m_EnableSSFPR = on;
}
void GraphicsSettingManager::SetSSFPREffectEnable(bool on) {
    if (auto* a = systemAsset("SetSSFPREffectEnable")) a->m_EnableSpecialEffect = on;
}
void GraphicsSettingManager::SetSSFPRRenderScale(float scale) {
    if (auto* a = systemAsset("SetSSFPRRenderScale")) a->m_ssfprRenderScale = scale;
}
// This member is not among the fields ReadSystemFields reads, so the asset built by ReloadAsset
// starts without the transform and it has to be set again.
void GraphicsSettingManager::SetReflectTransform(engine::Transform* transform) {
    if (auto* a = systemAsset("SetReflectTransform")) a->reflTransform = transform;
}

void GraphicsSettingManager::SetQuadStencilShader(const std::string& shaderName) {
    auto* a = systemAsset("SetQuadStencilShader");
    // Only an empty member is filled, and the name is not compared: a shader stored with the
    // asset, or set by an earlier call, wins over a later call with another name. After
    // ReloadAsset the new asset holds just its stored shader, if any, so the name can take effect
    // again.
    if (a && !a->m_QuadStencil) a->m_QuadStencil = ShaderCache::LoadShader(shaderName);
}
void GraphicsSettingManager::SetSSFPRShader(const std::string& shaderName) {
    auto* a = systemAsset("SetSSFPRShader");
    if (a && !a->m_SSFPR) a->m_SSFPR = ShaderCache::LoadShader(shaderName);
}

void GraphicsSettingManager::SetUCShadowSupport(bool on) {
    if (auto* a = systemAsset("SetUCShadowSupport")) a->m_CharacterShadowSupported = on;
}
// Accepts 1 to 5, and no more than there are layer names: with three names, layer 4 is refused and
// the previous layer stays. The lower bound is tested first, so a negative number never reaches
// the conversion to size_t, where it would turn into a huge value.
void GraphicsSettingManager::SetUCShadowMainCharaLayer(int layer) {
    auto* a = systemAsset("SetUCShadowMainCharaLayer");
    if (!a) return;
    // The character shadows name the layer by its place in the layer names.
    if (layer < int(CharacterLayerType::Layer_1) || layer > int(CharacterLayerType::Layer_5) ||
        std::size_t(layer) > a->m_characterLayerNames.size()) {
        KEZLog::Error(kTag, "SetUCShadowMainCharaLayer refused: no character layer {0}", {FormatArg(layer)});
        return;
    }
    a->m_MainCharacterLayer = CharacterLayerType(layer);
}
// This and the following bias, amount and quality setters pass through the asset's clamping
// setters, so an out-of-range value is stored at the nearest limit instead of being refused: a
// bias of 12 becomes 10.
void GraphicsSettingManager::SetUCShadowDepthBias(float bias) {
    if (auto* a = systemAsset("SetUCShadowDepthBias")) a->SetCharacterShadowDepthBias(bias);
}
void GraphicsSettingManager::SetUCShadowNormalBias(float bias) {
    if (auto* a = systemAsset("SetUCShadowNormalBias")) a->SetCharacterShadowNormalBias(bias);
}
void GraphicsSettingManager::SetUCShadowSupportingDepthBias(float bias) {
    if (auto* a = systemAsset("SetUCShadowSupportingDepthBias")) a->SetSupportingCharacterShadowDepthBias(bias);
}
void GraphicsSettingManager::SetUCShadowSupportingNormalBias(float bias) {
    if (auto* a = systemAsset("SetUCShadowSupportingNormalBias")) a->SetSupportingCharacterShadowNormalBias(bias);
}
void GraphicsSettingManager::SetUCShadowSupportAmount(int amount) {
    if (auto* a = systemAsset("SetUCShadowSupportAmount")) a->SetSupportingCharacterAmount(amount);
}
void GraphicsSettingManager::SetUCShadowQuality(int quality) {
    if (auto* a = systemAsset("SetUCShadowQuality")) a->SetUCShadowQuality(quality);
}

void GraphicsSettingManager::ForceRedrawTerrain() { TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = true; }

// ---------------------------------------------------------------- loading

void GraphicsSettingManager::ReloadAsset() {
    ReportStage(13, "GraphicsSettingManager ReloadAsset");
    // The old references are set aside, not released, and the slots start empty, so a load that
    // brings no loader leaves its slot null.
    HeldLoads previous = std::move(held());
    held() = {};

    // Both callbacks capture locals by reference, which relies on LoadAsset finishing before it
    // returns. The post-process data has to be loaded first because the second callback hands it
    // to the renderer data.
    std::shared_ptr<engine::DataAsset> postProcessData;
    ResManager::LoadAsset<engine::PostProcessData>(
        kPostProcessDataPath, [&](bool, const std::shared_ptr<engine::Object>& obj, const auto& loader) {
            held().postProcessData = loader;
            postProcessData = std::dynamic_pointer_cast<engine::PostProcessData>(obj);
        });

    std::shared_ptr<KezRenderPipelineAsset> asset;
    ResManager::LoadAsset<engine::RenderPipelineSettings>(
        kPipelineSettingsPath, [&](bool, const std::shared_ptr<engine::Object>& obj, const auto& loader) {
            // Kept before the type check, so the reference is given back by the next reload even
            // when the object turns out not to be a settings asset.
            held().settings = loader;
            auto loaded = std::dynamic_pointer_cast<engine::UniversalRenderPipelineAsset>(obj);
            if (!loaded) return;
            // A new asset is built from the stored fields instead of using the loaded object,
            // which may be shared with other holders; setters then write to this copy.
            asset = KezRenderPipelineAsset::FromStored(*loaded);
            if (asset->rendererDataList.empty()) return;
            if (auto forward = std::dynamic_pointer_cast<engine::ForwardRendererData>(asset->rendererDataList[0]))
                forward->postProcessData = postProcessData;
        });
    // Runs after the callback, so the asset is complete, post-process data included, before it
    // becomes active. If the load failed, this passes null and setters are refused from here on.
    engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    if (!asset) KEZLog::Error(kTag, "no pipeline settings asset at {0}", {FormatArg(kPipelineSettingsPath)});

    // Released last, so that resources used by both the old and the new load stay referenced
    // throughout: a loader served again goes from one reference to two and back to one, without
    // touching zero.
    giveBack(previous.postProcessData);
    giveBack(previous.settings);
}

}  // namespace kez
