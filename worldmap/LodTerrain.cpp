/*
 * Passes level changes on to the terrain, with LodTerrain informing one ground piece and
 * LodTerrainSystem the terrain manager. Both stay silent while the level is unchanged;
 * forceUpdateSoftness skips that test.
 */
#include "worldmap/LodTerrain.h"

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/TemplateFields.h"
#include "worldmap/TerrainLayerManager.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodTerrain>(&LodBase::ReadFields);
    engine::ComponentRegistry::Register<LodTerrainSystem>(&LodTerrainSystem::ReadFields);
    return true;
}();

}  // namespace

// The layer component is looked up first, so it is in place for whatever the base Start runs.
// Without one, UpdateLod does nothing.
void LodTerrain::Start() {
    (void)kRegistered;
    layerComponent = GetComponent<TerrainLayerComponent>();
    LodBase::Start();
}

void LodTerrain::UpdateLod() {
    if (IsLodChanged() && layerComponent) layerComponent->UpdateMaterial(GetCurrentLodLevel());
}

void LodTerrainSystem::UpdateLod() {
    if (IsLodChanged()) TerrainLayerManager::UpdateLod(GetCurrentLodLevel());
}

void LodTerrainSystem::forceUpdateSoftness() { TerrainLayerManager::UpdateLod(GetCurrentLodLevel()); }

void LodTerrainSystem::ReadFields(engine::Component& component, const nlohmann::json& f) {
    LodBase::ReadFields(component, f);
    fields::ReadCurve(f, "tilingCurve", static_cast<LodTerrainSystem&>(component).tilingCurve, "LodTerrainSystem");
}

}  // namespace kez
