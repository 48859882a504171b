#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "worldmap/RotateRect.h"

namespace kez {

class TileCollideManager;

// One decoration of a city tile: its footprint, its priority against the
// tile's other decorations, and its slide toward the tile centre as the
// tile's scale grows.
class TileCollideItem : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TileCollideItem)

    TileCollideItem() = default;
    // A copy has the template's settings and is registered nowhere.
    TileCollideItem(const TileCollideItem& other);

    engine::Vector2 size{0.1f, 0.1f};
    engine::Vector3 mInitLocalPos;
    engine::Ref<TileCollideManager> mTileColliderManager;
    float mShiftPosStartScale = 1;
    float mShiftPosEndScale = 1;
    bool mAutoReg = true;
    bool mIsActive = true;
    RotateRect mRect;

    int mPriority() const { return priority_; }
    // Re-sorts the manager's list.
    void SetPriority(int priority);

    void SetTileCollideManager(TileCollideManager* manager);
    void ResetInitLocalPos();
    static void ResetInitLocalPosS(TileCollideItem* self) {
        if (self != nullptr) self->ResetInitLocalPos();
    }
    // Registers with the manager on this object or above it, else with the
    // one already set.
    void tryRegister();
    // Registers with `manager`, which becomes mTileColliderManager only when none is set.
    void tryRegister(TileCollideManager* manager);
    void Activate();
    void Deactivate();
    void OnDespawn();
    void ShiftPos(float scale);
    // The ground rectangle (world x, z) at the current scales, in mRect.
    const RotateRect& GetGlobalRect();
    engine::Vector2 CalSizeScaled() const;
    void SetScale(float scale);

    // Fields: "size" [x, y], "priority", "mShiftPosStartScale",
    // "mShiftPosEndScale", "mAutoReg".
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    int priority_ = 0;
};

}  // namespace kez
