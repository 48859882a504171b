/*
 * Ties five small map components to the component registry while the program's static objects are
 * initialised, and fills their members from template JSON. The registry gets a reader function for
 * four of them; each reader casts the component it is handed to its own type and passes the fields
 * one by one through a shared helper.
 */
#include "worldmap/MapObjectTags.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"

namespace kez {

namespace {

// Calls a function defined further down, which works because the header declares it.
const bool kRegistered = [] {
    RegisterMapObjectTags();
    return true;
}();

// A value of another type is refused by the reader (nlohmann's type error).
template <class T>
void Read(const nlohmann::json& fields, const char* name, T& out) {
    // The current value serves as the default, so a missing key leaves the member unchanged.
    out = fields.value(name, out);
}

}  // namespace

void RegisterMapObjectTags() {
    engine::ComponentRegistry::Register<MapClickHelper>(&MapClickHelper::ReadFields);
    engine::ComponentRegistry::Register<AmbMapNearEnvTypeHelper>(&AmbMapNearEnvTypeHelper::ReadFields);
    engine::ComponentRegistry::Register<CheckPointConfig>(&CheckPointConfig::ReadFields);
    engine::ComponentRegistry::Register<DrawRect>(&DrawRect::ReadFields);
    engine::ComponentRegistry::Register<DrawTileRect>();
}

void MapClickHelper::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& self = static_cast<MapClickHelper&>(component);
    Read(fields, "type", self.type);
    Read(fields, "playerId", self.playerId);
    Read(fields, "backendId", self.backendId);
    Read(fields, "tableId", self.tableId);
}

void AmbMapNearEnvTypeHelper::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    Read(fields, "envType", static_cast<AmbMapNearEnvTypeHelper&>(component).envType);
}

// Integer division drops the odd unit before 1 is added back: 4 gives 4 / 2 * 2 + 1 = 5, 5 stays
// 5, and 1 is first raised to 3.
int CheckPointConfig::ValidPointSize(int pointSize) { return std::max(pointSize, 3) / 2 * 2 + 1; }

void CheckPointConfig::OnValidate() { pointSize = ValidPointSize(pointSize); }

void CheckPointConfig::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& self = static_cast<CheckPointConfig&>(component);
    Read(fields, "pointID", self.pointID);
    Read(fields, "pointSize", self.pointSize);
}

void DrawRect::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    Read(fields, "tileWidth", static_cast<DrawRect&>(component).tileWidth);
}

}  // namespace kez
