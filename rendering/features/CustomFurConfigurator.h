#pragma once

#include <memory>
#include <vector>

#include "platform/render/ScriptableRenderer.h"
#include "platform/scene/Behaviour.h"
#include "rendering/features/CustomFurFeature.h"

namespace kez {

// Puts the fur feature ("CustomFur") into the forward renderer's data while a
// fur scene runs: enabling one adds it with this component's pass settings,
// and it goes again when the last enabled configurator is disabled. Both
// take effect through a rebuild of the pipeline's renderers.
class CustomFurConfigurator : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CustomFurConfigurator)

    engine::RenderPassEvent renderPassEvent = engine::RenderPassEvent::AfterRenderingTransparents;
    int LayerCount = 30;

    // The first enabled configurator; only it clears itself.
    static inline engine::Ref<CustomFurConfigurator> Instance;
    static inline std::shared_ptr<CustomFurFeature> CustomFurFeatureInstance;
    static inline bool RendererCreated = false;

    // Fields: renderPassEvent, LayerCount.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
    // Back to no feature and no instance (an entry of the reset list).
    static void Reset();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace kez
