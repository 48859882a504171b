#pragma once

#include <memory>
#include <vector>

#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"
#include "rendering/OriginRenderSettings.h"
#include "rendering/SceneData.h"

namespace kez {

// Applies a scene lighting asset to its object and to the scene: render
// settings, lightmaps, probes and each renderer's lightmap. It remembers the
// render settings it replaced and restores them when it is destroyed, then
// leaves the scene without lightmaps and probes. Enabling and disabling it
// changes nothing.
class LightmapBehaviour : public engine::Behaviour, public OriginRenderSettings {
public:
    ENGINE_COMPONENT(LightmapBehaviour)

    std::vector<RendererRef> RendererRefs;
    // The mesh renderers of the object and its descendants, active ones only,
    // in hierarchy order with the object's own first.
    std::vector<engine::Ref<engine::MeshRenderer>> MeshRenderers;
    int SceneLightmapNum = 0;

    // Saves the render settings, applies the asset's, installs its lightmaps,
    // mode and probes and gives the referenced renderers their lightmaps.
    // Without data nothing is applied (logged). A renderer record whose
    // renderer or lightmap index names nothing is logged and skipped.
    void SetupLightmap(const std::shared_ptr<SceneData>& sceneData);
    void InitRendererRef(const std::vector<RendererRef>& rendererRefs);
    void ResetLightmap();
    // Points every referenced renderer at the first slot after the asset's
    // own lightmaps, keeping its scale and offset.
    void ChangeLightmap();
    int GetSceneLightmapNum() const { return SceneLightmapNum; }
    void SaveOriginSetting();

    // A new component on go, set up with the data: what the resource cache's
    // SetSceneData does. Null, with a log line, when the data is not scene
    // lighting data.
    static LightmapBehaviour* AddTo(engine::GameObject& go, const std::shared_ptr<engine::SceneData>& data);

protected:
    void OnDestroy() override;

private:
    bool saved_ = false;
};

}  // namespace kez
