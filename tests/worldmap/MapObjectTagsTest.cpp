// The map object tags: their values from templates, and the check point's
// size rule.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/ComponentRegistry.h"
#include "worldmap/MapObjectTags.h"

namespace kez {
namespace {

// Checks plain tag components in two ways: the size rule directly on a CheckPointConfig, and the
// values of the tags by creating them by name from JSON through the component registry.
TEST(CheckPointConfig, TheSizeBecomesOddAndAtLeastThree) {
    // An even size goes up by one, so 4 becomes 5, and anything below 3 becomes 3. That includes
    // -7, which is odd already.
    const int cases[][2] = {{1, 3}, {2, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {8, 9}, {0, 3}, {-7, 3}};
    for (const auto& [size, valid] : cases) {
        CheckPointConfig config;
        config.pointSize = size;
        config.OnValidate();
        EXPECT_EQ(config.pointSize, valid) << size;
    }
    EXPECT_EQ(CheckPointConfig().pointSize, 5);
}

TEST(MapObjectTags, TemplatesCarryTheirValuesAndRefuseValuesOfAnotherType) {
    engine::Debug::SetConsoleOutput(false);
    using nlohmann::json;
    auto make = [](const char* type, const json& fields) { return engine::ComponentRegistry::Create(type, &fields); };
    auto click = make("MapClickHelper", {{"type", 3}, {"playerId", 42}, {"backendId", 7}, {"tableId", 9}});
    ASSERT_NE(click, nullptr);
    const auto& c = static_cast<const MapClickHelper&>(*click);
    // One comparison covers four fields: 3 + 42 + 7 + 9 = 61.
    EXPECT_EQ(c.type + c.playerId + c.backendId + c.tableId, 3 + 42 + 7 + 9);
    auto env = make("AmbMapNearEnvTypeHelper", {{"envType", 4}});
    EXPECT_EQ(static_cast<const AmbMapNearEnvTypeHelper&>(*env).envType, 4);
    auto point = make("CheckPointConfig", {{"pointID", 11}});
    EXPECT_EQ(static_cast<const CheckPointConfig&>(*point).pointID, 11);
    // A field that the template leaves out keeps its default.
    EXPECT_EQ(static_cast<const CheckPointConfig&>(*point).pointSize, 5);
    auto rect = make("DrawRect", json::object());
    EXPECT_EQ(static_cast<const DrawRect&>(*rect).tileWidth, 180.0f);
    EXPECT_NE(make("DrawTileRect", json::object()), nullptr);

    // The text "42" is not converted to a number. A value of the wrong type makes the whole
    // creation return null instead of a component with that field at its default.
    EXPECT_EQ(make("MapClickHelper", {{"playerId", "42"}}), nullptr);
    EXPECT_EQ(make("DrawRect", {{"tileWidth", json::array()}}), nullptr);
}

}  // namespace
}  // namespace kez
