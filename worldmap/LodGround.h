#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "worldmap/LodBase.h"

namespace kez {

// Rewrites the zoom-dependent terrain settings into the shared LayerInfoList
// at every level-of-detail update and pushes the general globals. When it
// goes, the terrain manager goes with it, so the next map starts fresh.
class LodGround : public LodBase {
public:
    ENGINE_COMPONENT(LodGround)

    engine::AnimationCurve ScaleCurve;
    engine::AnimationCurve TilingFadeRangeCurve;
    engine::AnimationCurve InterLayerBlendingCurve;
    engine::AnimationCurve BlendRangeCurve;
    engine::AnimationCurve VariationIntensityCurve;

    void UpdateLod() override;

    // Fields: the five curves by name and those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnDestroy() override;
};

}  // namespace kez
