/*
 * Chooses the renderer for each renderer data of a client settings asset, through a factory
 * callback that Install places in the pipeline. Create looks at the asset's type, then the index,
 * then the data's type, and a null answer leaves the choice to the data itself.
 */
#include "rendering/pipeline/SystemRenderers.h"

#include <typeinfo>

#include "platform/log/Debug.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/features/RenderFeatureTypes.h"
#include "rendering/pipeline/KezForwardRenderer.h"
#include "rendering/pipeline/UIRenderer.h"
#include "rendering/postprocess/PostProcessAdditions.h"

namespace kez {

namespace {
// Only the address matters: it identifies this owner to the factory.
const char kOwner = 0;
}

void SystemRenderers::Install() {
    RenderFeatureTypes::Register();
    PostProcessAdditions::Install();
    auto& factory = engine::UniversalRenderPipelineAsset::CreateRenderer;
    if (!factory.installed()) factory.Install(&kOwner, &SystemRenderers::Create);
}

std::unique_ptr<engine::ScriptableRenderer> SystemRenderers::Create(engine::UniversalRenderPipelineAsset& asset,
                                                                    int index, engine::ScriptableRendererData& data) {
    auto* client = dynamic_cast<KezRenderPipelineAsset*>(&asset);
    if (!client) return nullptr;
    if (index == 1) {
        const auto& made = asset.renderers();
        const engine::ScriptableRenderer* first = made.empty() ? nullptr : made[0].get();
        // The comparison is exact, so a class derived from KezForwardRenderer does not count.
        // Renderer 0 must already be in the asset's list when index 1 is asked for; otherwise
        // index 1 falls through to the general rule below.
        if (first && typeid(*first) == typeid(KezForwardRenderer)) {
            if (auto* forward = dynamic_cast<engine::ForwardRendererData*>(&data))
                return std::make_unique<UIRenderer>(*forward);
            engine::Debug::LogError(
                "Renderer data 1 is not forward renderer data; the interface camera draws through its own renderer");
        }
    }
    if (typeid(data) == typeid(engine::ForwardRendererData))
        return std::make_unique<KezForwardRenderer>(static_cast<engine::ForwardRendererData&>(data), *client);
    return nullptr;
}

}  // namespace kez
