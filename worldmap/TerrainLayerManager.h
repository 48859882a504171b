#pragma once

#include <memory>
#include <string>

#include "worldmap/LayerInfoList.h"

namespace kez {

// Feeds the terrain shaders their globals from one LayerInfoList, loaded
// through the resource cache from the path the scripts set. One process-wide
// instance, made on first access and dropped by ReleaseInstance.
class TerrainLayerManager {
public:
    static constexpr const char* SingleLayerMatPath = "World/Ground/ground_single_layer_mat.mat";
    static constexpr const char* DoubleLayerMatPath = "World/Ground/ground_double_layer_mat.mat";
    static constexpr const char* TripleLayerMatPath = "World/Ground/ground_triple_layer_mat.mat";

    TerrainLayerManager();

    static const std::shared_ptr<TerrainLayerManager>& Instance();
    static void ReleaseInstance();

    std::string LoadPath;
    // The loaded asset; loads it on first use (and again after a failure,
    // which logs "Load terrain config file failed!").
    const std::shared_ptr<LayerInfoList>& InfoListAsset();

    // Pushes every global; refused with "Please set loadpath first!" without a path.
    void Init();
    static void UpdateTerrainGeneralInfo();
    static void UpdateTextureArray();
    static void UpdateTerrainDistanceRelatedInfo();
    // Per-level hook; the shaders need nothing per level.
    static void UpdateLod(int lod);
    // Layers are not looked up by name: always none.
    std::shared_ptr<TerrainLayerInfo> getInfoByName(const std::string& name);

private:
    std::shared_ptr<LayerInfoList> _infoListAsset;
};

}  // namespace kez
