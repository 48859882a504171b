#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"
#include "rendering/pipeline/BlitPass.h"
#include "rendering/pipeline/PipelineHooks.h"

namespace kez {

// On the interface camera: gives the interface renderer the blurred-backdrop
// pass and hands the scripts its "ScreenShot" texture.
class RenderResultGather : public engine::Behaviour, public IAfterRenderStub {
public:
    ENGINE_COMPONENT(RenderResultGather)
    RenderResultGather() = default;
    // A copy takes the settings; it makes a pass of its own.
    RenderResultGather(const RenderResultGather& other);

    // The pass (made on first use) while the device has image effects and
    // the component is enabled; otherwise null.
    engine::ScriptableRenderPass* GetPassToEnqueue() override;
    bool IsActive() override;
    void SetMat4CombineOverlay(std::shared_ptr<engine::Material> src) override;
    // The pass's "ScreenShot" texture, or the engine's white texture on a
    // device without image effects.
    std::shared_ptr<engine::Texture> GetTexture();

    // Copied into the pass when it is made.
    int DownSampleNum = 2;
    float BlurSpreadSize = 3;
    int BlurIterations = 2;
    bool needMask = false;
    std::unique_ptr<BlitPass> bPass;

    // Template fields: the four settings by name.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

private:
    BlitPass& Pass();
};

}  // namespace kez
