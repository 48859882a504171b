/*
 * Keeps one shared fur feature installed in the first renderer data of the active pipeline asset
 * for as long as a configurator is enabled. OnEnable joins the list of enabled configurators,
 * makes the feature if none exists, writes its settings and adds it; OnDisable leaves that list
 * and takes the feature out once nobody remains. Both end by rebuilding the asset's renderers,
 * because a renderer goes on using the features it was made with.
 */
#include "rendering/features/CustomFurConfigurator.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/loop/ResetList.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/ComponentRegistry.h"
#include "rendering/features/RendererFeatureList.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<CustomFurConfigurator>(&CustomFurConfigurator::ReadFields);
    return engine::ResetList::Add("CustomFurConfigurator", &CustomFurConfigurator::Reset);
}();

// The configurators enabled now: the feature stays while any is.
std::vector<engine::Ref<CustomFurConfigurator>>& enabledConfigurators() {
    static std::vector<engine::Ref<CustomFurConfigurator>> list;
    return list;
}

// The active asset with forward renderer data at index 0, or null.
engine::UniversalRenderPipelineAsset* furAsset(engine::ForwardRendererData*& data) {
    auto* asset = engine::GraphicsSettings::renderPipelineAsset().get();
    if (!asset || asset->rendererDataList.empty()) return nullptr;
    data = dynamic_cast<engine::ForwardRendererData*>(asset->rendererDataList[0].get());
    return data ? asset : nullptr;
}

}  // namespace

void CustomFurConfigurator::OnEnable() {
    (void)kRegistered;
    if (!Instance) Instance = this;
    auto& enabled = enabledConfigurators();
    if (std::find(enabled.begin(), enabled.end(), engine::Ref<CustomFurConfigurator>(this)) == enabled.end())
        enabled.emplace_back(this);
    if (!CustomFurFeatureInstance) {
        CustomFurFeatureInstance = std::make_shared<CustomFurFeature>();
        CustomFurFeatureInstance->name = "CustomFur";
        RendererCreated = true;
    }
    // CustomFurFeature::Create reads these settings when it builds its pass, so they are written
    // before the rebuild. The configurator enabled last decides for all: if one with 30 layers is
    // followed by one with 20, the shared feature holds 20.
    CustomFurFeatureInstance->passSettings = {renderPassEvent, LayerCount};
    engine::ForwardRendererData* data = nullptr;
    if (auto* asset = furAsset(data)) {
        // AddFeature ignores a name that is already mapped, so a second configurator brings new
        // settings and a rebuild but no second entry.
        RendererFeatureList(*data).AddFeature(CustomFurFeatureInstance);
        asset->RebuildRenderers();
    }
}

void CustomFurConfigurator::OnDisable() {
    auto& enabled = enabledConfigurators();
    // Entries whose object is gone are dropped too; otherwise a dead reference would keep the list
    // from emptying and the feature installed.
    std::erase_if(enabled, [this](const engine::Ref<CustomFurConfigurator>& c) { return !c || c.get() == this; });
    if (Instance.get() == this) Instance = nullptr;
    if (!enabled.empty()) return;
    engine::ForwardRendererData* data = nullptr;
    // The feature object itself stays in CustomFurFeatureInstance, so a later OnEnable adds the
    // same one again.
    if (auto* asset = furAsset(data); asset && CustomFurFeatureInstance) {
        RendererFeatureList(*data).RemoveFeature(CustomFurFeatureInstance);
        asset->RebuildRenderers();
    }
}

void CustomFurConfigurator::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<CustomFurConfigurator&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("renderPassEvent"); it != f.end() && it->is_number_integer())
        c.renderPassEvent = engine::RenderPassEvent(it->get<int>());
    if (auto it = f.find("LayerCount"); it != f.end() && it->is_number_integer()) c.LayerCount = it->get<int>();
}

void CustomFurConfigurator::Reset() {
    Instance = nullptr;
    CustomFurFeatureInstance = nullptr;
    RendererCreated = false;
    enabledConfigurators().clear();
}

}  // namespace kez
