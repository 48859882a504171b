#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Component.h"
#include "worldmap/AsyncTile.h"
#include "worldmap/LodBase.h"
#include "worldmap/TileCollideManager.h"

namespace kez {

// Turns the LOD distance into the scale of its tile's decorations and has
// the tile decluttered; zoomed in to a scale of 1 or below, it also starts
// the tile's detail loads.
class LodCastle : public LodBase {
public:
    ENGINE_COMPONENT(LodCastle)

    LodCastle() = default;
    // A copy has the template's curve and bound; the tile parts are its own object's.
    LodCastle(const LodCastle& other);

    engine::Ref<TileCollideManager> mTileCollide;
    engine::AnimationCurve mScaleCurve;
    float maxScale = 7;
    engine::Ref<AsyncTile> m_asyncTile;
    engine::Ref<AsyncTileSRP> m_asyncTileSRP;

    // Levels above 2 do nothing. A tile without a manager logs an error line.
    void UpdateLod() override;
    // Multiplies maxScale (repeated calls compound).
    void SetMaxScale(float factor) { maxScale *= factor; }
    static void SetMaxScaleS(LodCastle* self, float factor) {
        if (self != nullptr) self->SetMaxScale(factor);
    }
    // The curve at the LOD distance, not bounded by maxScale.
    float GetCurrentCityScale() const;
    static float GetCurrentCityScaleS(const LodCastle* self) { return self ? self->GetCurrentCityScale() : 0; }
    // A forced evaluation at the bounded scale, whatever the level; loads no details.
    static void ForceUpdateScale(LodCastle* self);
    // Thresholds [startValue, endValue]; the curve holds startScale up to
    // startValue and reaches endScale at endValue (flat keys, the first one twice).
    void SetStartAndEndNode(int startValue, int endValue, float startScale, float endScale);

    // Fields: "mScaleCurve", "maxScale" and those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Start() override;

private:
    bool HasManager() const;
};

// Data of a tile template; nothing reads it here.
class TileConfig : public engine::Component {
public:
    ENGINE_COMPONENT(TileConfig)
    int highExist = 1;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

}  // namespace kez
