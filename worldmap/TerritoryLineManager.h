#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Makes the line object of every traced territory loop under the territory
// line root and keeps them, so they can be removed, shown or frozen together.
class TerritoryLineManager {
public:
    static const std::string linePath;  // "World/Territory/territory_line"

    static TerritoryLineManager* GetInstance();

    // An instance of the line template under the territory line root, its
    // line drawn from the loop. Throws when there is no root or the template
    // does not load.
    engine::GameObject* CreateLine(const std::vector<engine::Vector2>& posArray, engine::Color color, float uvStep,
                                   float width);
    // Destroys the object when it is one of the listed lines; anything else is left alone.
    void ClearLine(engine::GameObject* gameObject);
    void ClearAllLine();
    void SetCanUpdate(bool canUpdate);
    void SetLineShow(bool isShow);

    // Lines made and not removed through the manager, in creation order;
    // some may have been destroyed by other means.
    const std::vector<engine::Ref<engine::GameObject>>& territoryLineList() const { return territoryLineList_; }

    // Drops the process-wide manager (with the process-wide state reset).
    static void Reset();

private:
    std::vector<engine::Ref<engine::GameObject>> territoryLineList_;
};

}  // namespace kez
