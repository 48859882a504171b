#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/DataAsset.h"
#include "platform/assets/Texture.h"
#include "platform/math/Vector4.h"

namespace kez {

// The terrain shaders' settings: bundles store it as "TerrainLayerList" data
// and it loads as this type. Fields as named below; controlTex and
// texture2DArray are asset references, the two arrays [[x, y, z, w], ...].
// A field of the wrong type fails the load.
class LayerInfoList : public engine::TerrainLayerList {
    KEZ_OBJECT_TYPE_DECL(LayerInfoList)
public:
    float tiling = 0.1f;
    float gridSize = 0.2710027f;
    float scale = 0;
    float variationTiling = 0.005f;
    float variationIntensity = 0.25f;
    float stepSize = 1.67f;
    float tilingFadeRange = 1;
    float interLayerBlendSoftness = 0.05f;
    float sharpening = -0.5f;
    float blendRange = 1;
    std::shared_ptr<engine::Texture2D> controlTex;
    std::shared_ptr<engine::Texture2DArray> texture2DArray;
    std::vector<engine::Vector4> invLutCoefficientArray9;
    std::vector<engine::Vector4> SVDToColor;

    // Makes bundles load terrain settings as this type (once per process).
    static void RegisterType();
    static engine::AssetPtr FromPayload(engine::AssetLoadContext& ctx);
};

// One terrain layer as the authoring tools describe it.
struct TerrainLayerInfo {
    std::vector<engine::Vector4> rationalCoefficients;
    std::shared_ptr<engine::Texture2D> T;
    std::vector<engine::Vector4> SVDToColor;
    std::string Name = "Unnamed Layer";
};

}  // namespace kez
