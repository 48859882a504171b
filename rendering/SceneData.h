#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/DataAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Vector4.h"
#include "platform/render/Lighting.h"

namespace kez {

// Which lightmap one renderer of the lit object samples, and where.
struct RendererRef {
    // Into the mesh renderers gathered from the object (LightmapBehaviour).
    int RendererIndex = 0;
    // Into the scene's lightmaps (LightmapColors order); -1 for none.
    int LightmapIndex = -1;
    // x, y scale and z, w offset.
    engine::Vector4 LightmapOffsetScale{1, 1, 0, 0};
};

// The scene lighting asset: the render settings, the baked lightmaps and
// probes, and each lightmapped renderer's assignment. Bundles store it as
// "SceneData" data and it loads as this type. Fields as named below;
// colours are [r, g, b, a], assets {"$ref": k}, "LightProbes" an object
// {"positions": [[x, y, z], ...], "bakedProbes": [[27 numbers], ...]}.
class SceneData : public engine::SceneData {
    KEZ_OBJECT_TYPE_DECL(SceneData)
public:
    std::shared_ptr<engine::Material> Skybox;
    engine::AmbientMode AmbientMode = engine::AmbientMode::Skybox;
    engine::Color AmbientLight{0.212f, 0.227f, 0.259f, 1};
    engine::Color SkyColor{0.212f, 0.227f, 0.259f, 1};
    engine::Color EquatorColor{0.114f, 0.125f, 0.133f, 1};
    engine::Color GroundColor{0.047f, 0.043f, 0.035f, 1};
    engine::DefaultReflectionMode ReflectionMode = engine::DefaultReflectionMode::Skybox;
    std::shared_ptr<engine::Texture> Cubemap;
    float ReflectionIntensity = 1;
    int ReflectionBounces = 1;
    bool Fog = false;
    engine::Color FogColor{0.5f, 0.5f, 0.5f, 1};
    engine::FogMode FogMode = engine::FogMode::Linear;
    float FogStartDistance = 0;
    float FogEndDistance = 300;
    float FogDensity = 0.01f;
    std::shared_ptr<engine::LightProbes> LightProbes;
    std::vector<std::shared_ptr<engine::Texture2D>> LightmapColors;
    std::vector<std::shared_ptr<engine::Texture2D>> LightmapDirs;
    std::vector<std::shared_ptr<engine::Texture2D>> ShadowMasks;
    std::vector<RendererRef> RendererRefs;
    engine::LightmapsMode LightmapsMode = engine::LightmapsMode::NonDirectional;

    // What the data held that could not be read (a field of the wrong
    // type, a value outside its kind); those fields keep their defaults.
    std::vector<std::string> problems;

    // Drops the references to the lightmap colours, the probes and the
    // renderer records.
    void Release();

    void Read(const nlohmann::json& fields, const std::vector<engine::AssetPtr>& references);
    static engine::AssetPtr FromPayload(engine::AssetLoadContext& ctx);
};

}  // namespace kez
