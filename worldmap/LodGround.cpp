/*
 * Evaluates five curves at the current LOD distance, writes the results into the terrain manager's
 * loaded layer list and then pushes the general terrain settings. The values are written before
 * the push, so that the push can carry them. All of this runs on every update, with no test for a
 * changed distance or level.
 */
#include "worldmap/LodGround.h"

#include "platform/scene/ComponentRegistry.h"
#include "worldmap/TemplateFields.h"
#include "worldmap/TerrainLayerManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodGround>(&LodGround::ReadFields);
    return true;
}();

}  // namespace

void LodGround::UpdateLod() {
    (void)kRegistered;
    // Without a loaded asset the curves are skipped, but the push below still runs.
    if (LayerInfoList* asset = TerrainLayerManager::Instance()->InfoListAsset().get()) {
        const float d = WorldCameraImpl::GetLodDistance();
        // In the loaded asset itself: every later push and reader sees the zoom's values.
        asset->scale = ScaleCurve.Evaluate(d);
        asset->tilingFadeRange = TilingFadeRangeCurve.Evaluate(d);
        asset->interLayerBlendSoftness = InterLayerBlendingCurve.Evaluate(d);
        asset->blendRange = BlendRangeCurve.Evaluate(d);
        asset->variationIntensity = VariationIntensityCurve.Evaluate(d);
    }
    TerrainLayerManager::UpdateTerrainGeneralInfo();
}

void LodGround::OnDestroy() {
    LodBase::OnDestroy();
    TerrainLayerManager::ReleaseInstance();
}

void LodGround::ReadFields(engine::Component& component, const nlohmann::json& f) {
    LodBase::ReadFields(component, f);
    auto& self = static_cast<LodGround&>(component);
    // The keys equal the member names, and map data depends on them: a key changed here no longer
    // matches existing templates.
    fields::ReadCurve(f, "ScaleCurve", self.ScaleCurve, "LodGround");
    fields::ReadCurve(f, "TilingFadeRangeCurve", self.TilingFadeRangeCurve, "LodGround");
    fields::ReadCurve(f, "InterLayerBlendingCurve", self.InterLayerBlendingCurve, "LodGround");
    fields::ReadCurve(f, "BlendRangeCurve", self.BlendRangeCurve, "LodGround");
    fields::ReadCurve(f, "VariationIntensityCurve", self.VariationIntensityCurve, "LodGround");
}

}  // namespace kez
