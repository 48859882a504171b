#pragma once

#include <memory>

#include "platform/render/RenderPipelineAsset.h"

namespace kez {

// Which renderer the client's settings asset makes from each renderer data:
// the forward renderer data gives the forward renderer with the client's
// additions, and renderer 1 is the interface renderer (from forward renderer
// data 1) while renderer 0 is exactly that forward renderer. Standard assets
// get the standard renderers.
class SystemRenderers {
public:
    // Into the pipeline's renderer factory; again after another owner's
    // factory was removed. Every client settings asset calls it when made.
    static void Install();
    // Null: the data's own renderer.
    static std::unique_ptr<engine::ScriptableRenderer> Create(engine::UniversalRenderPipelineAsset& asset, int index,
                                                              engine::ScriptableRendererData& data);
};

}  // namespace kez
