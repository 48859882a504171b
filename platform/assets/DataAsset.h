#pragma once

#include "platform/assets/Asset.h"

namespace engine {

// A data asset: typed fields kept as JSON. Fields of the form {"$ref": k}
// name other assets; read them with Reference().
class DataAsset : public Asset {
    KEZ_OBJECT_TYPE_DECL(DataAsset)
public:
    nlohmann::json fields = nlohmann::json::object();

protected:
    void OnUnload() override { fields = nlohmann::json::object(); }
};

// Scene lighting: render settings, lightmaps, probes and renderer records.
class SceneData : public DataAsset {
    KEZ_OBJECT_TYPE_DECL(SceneData)
};

class TerrainLayerList : public DataAsset {
    KEZ_OBJECT_TYPE_DECL(TerrainLayerList)
};

// The forward render pipeline's settings asset.
class RenderPipelineSettings : public DataAsset {
    KEZ_OBJECT_TYPE_DECL(RenderPipelineSettings)
};

class PostProcessData : public DataAsset {
    KEZ_OBJECT_TYPE_DECL(PostProcessData)
};

// A cutscene timeline (tracks, clips and signal markers); the timeline
// director reads it.
class TimelineAsset : public DataAsset {
    KEZ_OBJECT_TYPE_DECL(TimelineAsset)
};

}  // namespace engine
