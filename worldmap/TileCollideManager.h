#pragma once

#include <functional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"
#include "worldmap/RotateRect.h"
#include "worldmap/TileCollideItem.h"

namespace kez {

// Declutters one city tile: gives its decorations a common scale, then
// shows only those that are not forced hidden, fit the tile's area and
// overlap no decoration of higher priority.
class TileCollideManager : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TileCollideManager)
    // Told true when one decoration is left shown, false when that ends.
    using UpdateDelegate = std::function<void(bool onlyMainBuilding)>;

    TileCollideManager() = default;
    // A copy has the template's settings and no items.
    TileCollideManager(const TileCollideManager& other);

    engine::Vector2 mCenter{0, 0};
    engine::Vector2 mSize{0.5f, 0.5f};
    float lastScale = -1;
    bool isNeedUpdateOnce = false;
    int alwaysShowPriority = 100;
    int forceHidePriority = 0;
    RotateRect mRect;
    // Sorted by descending priority; equal priorities keep their order.
    std::vector<engine::Ref<TileCollideItem>> tileCollision;
    int m_activeNum = 0;
    UpdateDelegate updateDelegate;

    bool needUpdateOnce() const { return isNeedUpdateOnce; }
    void SetNeedUpdateOnce(bool v) { isNeedUpdateOnce = v; }
    int activeNum() const { return m_activeNum; }
    void SetActiveNum(int n) { m_activeNum = n; }

    void Add(TileCollideItem* tc);
    void Remove(TileCollideItem* tc);
    void RemoveAll() { tileCollision.clear(); }
    void SortCol();
    // The evaluation; an unchanged scale costs one comparison unless forced
    // or asked for once.
    void SetScale(float scale, bool isforce);
    void ResetScale() { lastScale = -1; }
    void SetSize(engine::Vector2 size) { mSize = size; }
    // On the first item only, when its priority is exactly alwaysShowPriority.
    void ShiftPos(float scale);
    void SetShiftPosStartScale(float scale);
    void SetShiftPosEndScale(float scale);
    const RotateRect& GetGlobalRect();

    // Fields: "mCenter", "mSize" [x, y], "alwaysShowPriority", "forceHidePriority".
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

private:
    TileCollideItem* FirstAlwaysShown() const;
    void Evaluate(float scale, std::vector<TileCollideItem*>& candidates);
    std::vector<TileCollideItem*> candidates_;
    bool evaluating_ = false;
};

}  // namespace kez
