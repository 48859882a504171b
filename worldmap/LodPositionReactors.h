#pragma once

#include <optional>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Vector3.h"
#include "worldmap/LodBase.h"

namespace kez {

// The local position from up to three curves over the LOD distance: along
// the object's own world axes (handleRotation) or per local axis.
class LodOffset : public LodBase {
public:
    ENGINE_COMPONENT(LodOffset)
    bool mXOffset = false, mYOffset = false, mZOffset = false;
    engine::AnimationCurve mXOffsetCurve, mYOffsetCurve, mZOffsetCurve;
    bool handleRotation = true;
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// Slides the object from its initial local position toward its parent's
// origin by a curve clamped to 0..1.
class LodAutoShift : public LodBase {
public:
    ENGINE_COMPONENT(LodAutoShift)
    engine::AnimationCurve mShiftCurve;
    // Taken at the first update.
    std::optional<engine::Vector3> initLocalPos;
    void UpdateLod() override;
    static void ResetInitLocalPosS(LodAutoShift* self);
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
