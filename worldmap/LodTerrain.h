#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "worldmap/LodBase.h"
#include "worldmap/TerrainLayerComponent.h"

namespace kez {

// Tells its ground piece the level whenever the level changes.
class LodTerrain : public LodBase {
public:
    ENGINE_COMPONENT(LodTerrain)
    engine::Ref<TerrainLayerComponent> layerComponent;

    void UpdateLod() override;

protected:
    void Start() override;
};

// Tells the terrain manager the level whenever the level changes.
class LodTerrainSystem : public LodBase {
public:
    ENGINE_COMPONENT(LodTerrainSystem)
    engine::AnimationCurve tilingCurve;

    void UpdateLod() override;
    // The manager's level hook at the current level, changed or not.
    void forceUpdateSoftness();

    // Fields: "tilingCurve" and those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
