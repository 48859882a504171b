/*
 * Copies the settings, arrays and textures of one terrain asset into global shader properties. A
 * push first fetches the asset through the single instance, which loads it from LoadPath when
 * needed, so the path has to be set before the first push. If the load fails, the push returns
 * early and the globals keep their former values. Separate pushes cover the general numbers, the
 * textures and the few values tied to distance, and Init runs the first two.
 */
#include "worldmap/TerrainLayerManager.h"

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "resources/ResCache.h"

namespace kez {

namespace {

// A static inside the function is constructed on first use, so the slot is ready whichever source
// file's static initialisation reaches it first.
std::shared_ptr<TerrainLayerManager>& Slot() {
    static std::shared_ptr<TerrainLayerManager> _terrainLayerManager;
    return _terrainLayerManager;
}

// Lets the reset list drop the instance, and with it the manager's hold on the asset; the next
// Instance call starts anew with an empty LoadPath.
const bool kResetRegistered = engine::ResetList::Add("TerrainLayerManager", [] { Slot().reset(); });

// The shader globals, looked up once.
struct Globals {
    engine::PropertyId tiling = engine::Shader::PropertyToID("_Tiling");
    engine::PropertyId gridSize = engine::Shader::PropertyToID("_GridSize");
    engine::PropertyId scale = engine::Shader::PropertyToID("_TerrainTextureScale");
    engine::PropertyId variationTiling = engine::Shader::PropertyToID("_VariationTiling");
    engine::PropertyId variationIntensity = engine::Shader::PropertyToID("_VariationIntensity");
    engine::PropertyId stepSize = engine::Shader::PropertyToID("_StepSize");
    engine::PropertyId tilingFadeRange = engine::Shader::PropertyToID("_TilingFadeRange");
    engine::PropertyId blendingSoftness = engine::Shader::PropertyToID("_BlendingSoftness");
    engine::PropertyId mipmapBias = engine::Shader::PropertyToID("_TerrainMipmapBias");
    engine::PropertyId blendRange = engine::Shader::PropertyToID("_BlendRange");
    engine::PropertyId controlTex = engine::Shader::PropertyToID("_TerrainControlTex");
    engine::PropertyId layers = engine::Shader::PropertyToID("_TerrainLayers");
    engine::PropertyId coefficients = engine::Shader::PropertyToID("_LayerCoefficients");
    engine::PropertyId svdToColor = engine::Shader::PropertyToID("_SVDToColor");
};

// Waits for the first push before looking up the ids, so no lookup happens during static
// initialisation.
const Globals& Ids() {
    static const Globals ids;
    return ids;
}

// Creates the manager if there is none yet. The raw pointer is null after a failed load; otherwise
// the manager's own reference keeps it valid, so it must not be stored beyond a release.
LayerInfoList* LoadedList() { return TerrainLayerManager::Instance()->InfoListAsset().get(); }

// An array global is left as it was when the asset has none: the device
// takes no empty array.
void VectorArray(engine::PropertyId id, const std::vector<engine::Vector4>& values) {
    if (!values.empty()) engine::Shader::SetGlobalVectorArray(id, values);
}

}  // namespace

TerrainLayerManager::TerrainLayerManager() { (void)kResetRegistered; }

// The reference returned is to the slot itself and turns empty on release; a caller that needs the
// manager for longer must copy the pointer.
const std::shared_ptr<TerrainLayerManager>& TerrainLayerManager::Instance() {
    std::shared_ptr<TerrainLayerManager>& slot = Slot();
    if (!slot) {
        slot = std::make_shared<TerrainLayerManager>();
        engine::Debug::Log("Terrain layer manager Initialized");
    }
    return slot;
}

void TerrainLayerManager::ReleaseInstance() { Slot().reset(); }

// Once an asset is held, changing LoadPath has no effect until the instance is released.
const std::shared_ptr<LayerInfoList>& TerrainLayerManager::InfoListAsset() {
    if (_infoListAsset) return _infoListAsset;
    LayerInfoList::RegisterType();
    // An asset of another type casts to null and is treated as a failed load.
    _infoListAsset = std::dynamic_pointer_cast<LayerInfoList>(ResCache::LoadLayerInfoList(LoadPath));
    if (!_infoListAsset) engine::Debug::LogWarning("Load terrain config file failed!");
    return _infoListAsset;
}

// Checks the path of this object, while the static pushes read the asset of Instance(), so it is
// meant to be called on the shared instance.
void TerrainLayerManager::Init() {
    if (LoadPath.empty()) {
        engine::Debug::LogError("Please set loadpath first!");
        return;
    }
    UpdateTerrainGeneralInfo();
    UpdateTextureArray();
}

void TerrainLayerManager::UpdateTerrainGeneralInfo() {
    const LayerInfoList* a = LoadedList();
    if (a == nullptr) return;
    const Globals& g = Ids();
    engine::Shader::SetGlobalFloat(g.tiling, a->tiling);
    engine::Shader::SetGlobalFloat(g.gridSize, a->gridSize);
    engine::Shader::SetGlobalFloat(g.variationTiling, a->variationTiling);
    engine::Shader::SetGlobalFloat(g.variationIntensity, a->variationIntensity);
    engine::Shader::SetGlobalFloat(g.blendingSoftness, a->interLayerBlendSoftness);
    VectorArray(g.coefficients, a->invLutCoefficientArray9);
    engine::Shader::SetGlobalFloat(g.scale, a->scale);
    engine::Shader::SetGlobalFloat(g.tilingFadeRange, a->tilingFadeRange);
    engine::Shader::SetGlobalFloat(g.mipmapBias, a->sharpening);
    engine::Shader::SetGlobalFloat(g.stepSize, a->stepSize);
    // The shader receives the reciprocal: a blendRange of 4 is sent as 0.25. The value must
    // therefore not be zero, and UpdateTerrainDistanceRelatedInfo has to send the same form.
    engine::Shader::SetGlobalFloat(g.blendRange, 1.0f / a->blendRange);
}

void TerrainLayerManager::UpdateTextureArray() {
    const LayerInfoList* a = LoadedList();
    if (a == nullptr) return;
    const Globals& g = Ids();
    engine::Shader::SetGlobalTexture(g.controlTex, a->controlTex);
    engine::Shader::SetGlobalTexture(g.layers, a->texture2DArray);
    VectorArray(g.svdToColor, a->SVDToColor);
}

// Sends again four of the values that UpdateTerrainGeneralInfo sends; a change to another setting,
// such as tiling, needs the full push.
void TerrainLayerManager::UpdateTerrainDistanceRelatedInfo() {
    const LayerInfoList* a = LoadedList();
    if (a == nullptr) return;
    const Globals& g = Ids();
    engine::Shader::SetGlobalFloat(g.blendingSoftness, a->interLayerBlendSoftness);
    engine::Shader::SetGlobalFloat(g.scale, a->scale);
    engine::Shader::SetGlobalFloat(g.tilingFadeRange, a->tilingFadeRange);
    engine::Shader::SetGlobalFloat(g.blendRange, 1.0f / a->blendRange);
}

void TerrainLayerManager::UpdateLod(int) {}

std::shared_ptr<TerrainLayerInfo> TerrainLayerManager::getInfoByName(const std::string&) { return nullptr; }

}  // namespace kez
