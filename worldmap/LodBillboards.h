#pragma once

#include "platform/math/Vector3.h"
#include "worldmap/LodScaleReactors.h"

namespace kez {

// Billboards: labels and sprites that take a cached scale and then face the
// world camera's pitch along the map's 45-degree diagonal.
class LodBillboard : public LodCachedScale {
public:
    LodBillboard(Source source) : LodCachedScale(source, false) {}
    // Euler angles (degrees) of the last facing; z is the object's own.
    engine::Vector3 angle;
    // The rotation of `angle`, as the object's world rotation.
    void TweakRot();
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    virtual bool AppliesRotation() const { return true; }
};

class LodMapUI : public LodBillboard {
public:
    ENGINE_COMPONENT(LodMapUI)
    LodMapUI() : LodBillboard(Source::MapUI) {}
};

// Updates only at start and on dispatches, not when enabled.
class LodTree : public LodBillboard {
public:
    ENGINE_COMPONENT(LodTree)
    LodTree() : LodBillboard(Source::Tree) {}

protected:
    void OnEnable() override {}
};

// The special map label: the cached scale times a ramp over the LOD
// distance whose points LodCamera holds.
class LodMapHighUISp : public LodBillboard {
public:
    ENGINE_COMPONENT(LodMapHighUISp)
    LodMapHighUISp() : LodBillboard(Source::MapHighSpUI) {}
    float ratio = 1;
    bool ifEnableTweak = true;

    // startY up to startX, then a straight line through (endX, ratio),
    // unclamped; with startX equal to endX, ratio beyond startX.
    static float Ramp(float d, float startX, float startY, float endX, float ratio);
    void TweakRot();
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    float Scale() const override;
    bool AppliesRotation() const override { return ifEnableTweak; }
};

// Faces the camera's pitch; no scale.
class LodFacetsTweak : public LodBase {
public:
    ENGINE_COMPONENT(LodFacetsTweak)
    engine::Vector3 angle;
    void TweakRot();
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
