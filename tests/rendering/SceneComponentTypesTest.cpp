/*
 * Checks that scene components can be made from a type name and a JSON object. The fixture
 * registers the types, a helper parses the text and asks the registry for the component, and the
 * test compares the fields with what the JSON held. Values that do not fit are covered too: a
 * number out of range, and text where a number or a curve belongs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "rendering/SceneComponentTypes.h"
#include "rendering/lighting/NightParticle.h"
#include "rendering/projector/ShadowCameraCtrl.h"
#include "rendering/scene/BattleSceneConfigurator.h"
#include "rendering/scene/CloudPlane.h"
#include "rendering/scene/SceneDataComponents.h"
#include "rendering/scene/SilhouetteLight.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

// Creates the component by its registered name and hands it back as T. The result is null when
// nothing was created or the cast to T does not hold, so the tests assert on it before they read a
// field. The parsed JSON lives only until this function returns.
template <class T>
std::unique_ptr<T> Made(const char* type, const char* fields) {
    const auto json = nlohmann::json::parse(fields);
    auto c = engine::ComponentRegistry::Create(type, &json);
    return std::unique_ptr<T>(dynamic_cast<T*>(c.release()));
}

class SceneComponentTypesTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        // The base goes first, so its listener already records when the types are registered.
        RenderingTest::SetUp();
        kez::RegisterSceneComponentTypes();
    }
};

// Scenes and templates carry the components by type name with their fields;
// fields of another shape keep the defaults.
TEST_F(SceneComponentTypesTest, ComponentsAreMadeByNameWithTheirStoredFields) {
    // EXPECT with the name streamed in lets one run report each missing type instead of stopping
    // at the first.
    for (const char* type :
         {"LightingHandler", "NightObject", "NightParticle", "ShadowCameraCtrl", "FastShadowProjector",
          "SilhouetteLight", "BattleSceneConfigurator", "HeroSceneRenderingSetting", "LightBeamConfigurator",
          "CloudPlane", "VegetationSettings", "TimelineCameraSetter", "EnviroumentLightData", "EnvironmentConfig",
          "TimelineEffectController"})
        EXPECT_TRUE(engine::ComponentRegistry::IsRegistered(type)) << type;

    auto night = Made<kez::NightParticle>("NightParticle", R"({"particlePath": "Effect/Night/firefly.prefab"})");
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->particlePath, "Effect/Night/firefly.prefab");

    // A colour channel holds 0 to 255, so 300 is clamped to 255; wrapping it to a byte would give
    // 44.
    auto shadow = Made<kez::ShadowCameraCtrl>("ShadowCameraCtrl", R"({"_shadowColor": [10, 20, 300, 255]})");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->_shadowColor, engine::Color32(10, 20, 255, 255));

    // The text in BandWidth is no number, so that field stays at 1, while the fields beside it
    // still load.
    auto rim = Made<kez::SilhouetteLight>(
        "SilhouetteLight", R"({"color": [1, 0.5, 0, 1], "Intensity": 2, "Side": true, "LightRotation": [0, 45, 0],
                              "BandWidth": "wide"})");
    ASSERT_NE(rim, nullptr);
    EXPECT_EQ(rim->color, engine::Color(1, 0.5f, 0, 1));
    EXPECT_EQ(rim->Intensity, 2);
    EXPECT_TRUE(rim->Side);
    EXPECT_EQ(rim->LightRotation.y, 45);
    EXPECT_EQ(rim->BandWidth, 1);

    auto battle = Made<kez::BattleSceneConfigurator>(
        "BattleSceneConfigurator",
        R"({"fakeCloudShadow": false, "cloudShadowTiling": 250, "cloudShadowSpeed": [1, 2]})");
    ASSERT_NE(battle, nullptr);
    EXPECT_FALSE(battle->fakeCloudShadow);
    EXPECT_EQ(battle->cloudShadowTiling, 250);
    EXPECT_EQ(battle->cloudShadowSpeed.y, 2);

    // Each pair in the array becomes one key of the curve, so two pairs give a length of 2.
    auto cloud = Made<kez::CloudPlane>("CloudPlane", R"({"alphaCurve": [[0, 0], [1, 1]], "animationTime": 3})");
    ASSERT_NE(cloud, nullptr);
    ASSERT_TRUE(cloud->alphaCurve.has_value());
    EXPECT_EQ(cloud->alphaCurve->length(), 2);
    EXPECT_EQ(cloud->animationTime, 3);
    // Text is no curve: the optional stays empty, but the component itself is still made.
    auto badCurve = Made<kez::CloudPlane>("CloudPlane", R"({"alphaCurve": "up"})");
    ASSERT_NE(badCurve, nullptr);
    EXPECT_FALSE(badCurve->alphaCurve.has_value());

    // The mode is stored as its number, and 1 has to come out as Gradient.
    auto env = Made<kez::EnviroumentLightData>("EnviroumentLightData", R"({"source": 1, "skyColor": [0, 0, 1, 1]})");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->source, kez::EnviroumentMode::Gradient);
    EXPECT_EQ(env->skyColor, engine::Color(0, 0, 1, 1));
    auto config = Made<kez::EnvironmentConfig>("EnvironmentConfig", R"({"environmentID": 4})");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->environmentID, 4);
}

}  // namespace
