#pragma once

namespace kez {

// The client's renderer features by type name, so that renderer data from
// bundles makes them: "TerrainBlendRendering",
// "ClusteredMountainRenderFeature", "CustomFurFeature" and the planar
// reflection "FPR".
class RenderFeatureTypes {
public:
    // Registered before any bundle loads; calling it again changes nothing.
    static void Register();
};

}  // namespace kez
