#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"
#include "worldmap/LayerInfoList.h"

namespace kez {

// A ground piece: takes the ground material for its number of blended
// layers and draws with its own copy of it.
class TerrainLayerComponent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TerrainLayerComponent)
    enum class LayerCount { Single = 0, Double = 1, Triple = 2 };

    TerrainLayerComponent() = default;
    // A copy has the template's settings, no renderer or material of its own.
    TerrainLayerComponent(const TerrainLayerComponent& other);

    LayerCount layerCount = LayerCount::Single;
    int layerId1 = 0;
    int layerId2 = 0;
    int layerId3 = 0;
    engine::Ref<engine::MeshRenderer> _renderer;
    std::shared_ptr<engine::Material> mat;

    // The manager's asset, cached once it has loaded.
    const std::shared_ptr<LayerInfoList>& InfoAsset();

    // Loads the ground material of layerCount (instance bound to this
    // object) as the shared material and draws with a copy of it.
    void UpdateShader();
    // The editing material of the layer count.
    void CreateMaterial();
    // Shows the painted layer ids.
    void EnableDrawView();
    // Hooks the level of detail and the painting tools call; the ground
    // needs nothing from them.
    void UpdateMaterial(int lod);
    void UpdateLayer1(int diff);
    void UpdateLayer2(int diff);
    void UpdateLayer3(int diff);

    // Fields: "layerCount" (0 to 2), "layerId1", "layerId2", "layerId3".
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void LogMaterialMissing() const;
    std::shared_ptr<LayerInfoList> _infoAsset;
};

}  // namespace kez
