/*
 * Registers a factory under the type name of each renderer feature, once during static
 * initialisation and again whenever Register is called.
 */
#include "rendering/features/RenderFeatureTypes.h"

#include "platform/render/ScriptableRenderer.h"
#include "rendering/features/ClusteredMountainRenderFeature.h"
#include "rendering/features/CustomFurFeature.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "rendering/reflection/FPR.h"

namespace kez {

namespace {

template <class F>
void add(const char* typeName) {
    // The lambda captures nothing; the feature type is fixed by the template argument, so each
    // name gets its own factory.
    engine::RendererFeatureRegistry::Register(typeName, [] { return std::make_unique<F>(); });
}

const bool kRegistered = [] {
    RenderFeatureTypes::Register();
    return true;
}();

}  // namespace

void RenderFeatureTypes::Register() {
    (void)kRegistered;
    add<TerrainBlendRendering>("TerrainBlendRendering");
    add<ClusteredMountainRenderFeature>("ClusteredMountainRenderFeature");
    add<CustomFurFeature>("CustomFurFeature");
    add<FPR>("FPR");
}

}  // namespace kez
