#pragma once

#include <memory>

#include "platform/assets/Material.h"
#include "platform/render/ScriptableRenderer.h"

namespace kez {

// Components on a camera that add work to its renderer without the renderer
// knowing their types. The renderers look them up on the camera's object
// every frame.

// Gives the interface renderer the material of its final composite.
class IBeforeOpaquePassStub {
public:
    virtual ~IBeforeOpaquePassStub() = default;
    virtual std::shared_ptr<engine::Material> GetProperMaterial() = 0;
};

// Gives the interface renderer a pass to run after the interface objects.
class IAfterRenderStub {
public:
    virtual ~IAfterRenderStub() = default;
    // Null when there is nothing to run.
    virtual engine::ScriptableRenderPass* GetPassToEnqueue() = 0;
    virtual bool IsActive() = 0;
    // The interface renderer's composite material, for the pass to combine.
    virtual void SetMat4CombineOverlay(std::shared_ptr<engine::Material> src) = 0;
};

// Gives the forward renderer a pass to run after the transparent objects,
// drawing into its active targets.
class IAfterTransparentPassStub {
public:
    virtual ~IAfterTransparentPassStub() = default;
    // Null when there is nothing to run.
    virtual engine::ScriptableRenderPass* GetPassToEnqueue(const engine::RenderTargetHandle& colorHandle,
                                                           const engine::RenderTargetHandle& depthHandle) = 0;
};

}  // namespace kez
