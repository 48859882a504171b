/*
 * Builds small scenes whose objects carry a unit that reacts to the graphics level, then steps the
 * player loop once and looks at what changed. A unit takes the level when it is added and acts on
 * the next frame, so the level must be set before the object is built and the lists filled in
 * before the step. Depending on its type, it moves the object to the hiding layer, switches the
 * object off, or adjusts the overrides of the volume beside it. The second fixture extends the
 * first with a volume profile for that last case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/render/PostProcessing.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/GraphicsUnit.h"
#include "rendering/postprocess/PostProcessAdditions.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::GraphicsSettingManager;
using kez::GraphicsUnit;
using Type = GraphicsUnit::SettingType;

// The number is the tests' own choice. The set-up ties it to the name Hide, which is how the unit
// finds the layer.
constexpr int kHide = 9;

class GraphicsUnitTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        engine::LayerMask::SetLayerName(kHide, "Hide");
    }
    // An object with a unit created at the current level; the unit acts on
    // the next frame.
    static engine::GameObject* Unit(const std::string& name, Type type, std::vector<bool> list) {
        auto* go = engine::GameObject::Create(name);
        // The level is captured by this call, while the type and list are read only on the next
        // frame. That is why they can be assigned afterwards.
        auto* unit = go->AddComponent<GraphicsUnit>();
        unit->m_type = type;
        unit->m_enable_list = std::move(list);
        return go;
    }
    static void Frame() { engine::PlayerLoop::Step(0.02); }
};

// The switch over a scene of units at every level: entry i belongs to LOW +
// i, a level past the list takes its last entry, NONE and below count as LOW.
TEST_F(GraphicsUnitTest, EachLevelPicksItsEntryAcrossAScene) {
    // hiddenLast is the expectation for the object whose third entry is false, and inactiveFirst
    // the one for the object whose first entry is false.
    struct Row {
        int level;
        bool hiddenLast, inactiveFirst, emptyUntouched;
    };
    // Level 2 takes entry 1, which is true in both lists, so nothing changes. Level 3 takes entry
    // 2, which hides the tree. At level 4 the tree's three entries have run out and the last one,
    // false, is used, while the four-entry list still has its own entry 3.
    const Row rows[] = {
        {0, false, true, true},   // NONE counts as LOW
        {-4, false, true, true},  // below NONE too
        {1, false, true, true},  {2, false, false, true},
        {3, true, false, true},  {4, true, false, true},  // PERFECT: the last of three entries
        {12, true, false, true},
    };
    for (const Row& row : rows) {
        GraphicsSettingManager::SetGraphicsLevel(row.level);
        // The two types act on different things: Enable moves the object to another layer and
        // leaves it active, and Active switches it off and leaves its layer at 0. The checks below
        // look at both properties of each object for that reason.
        auto* shown = Unit("Tree", Type::Enable, {true, true, false});
        auto* active = Unit("Fx", Type::Active, {false, true, true, true});
        auto* empty = Unit("Rock", Type::Enable, {});
        auto* missingActive = Unit("Prop", Type::Active, {});
        Frame();
        const std::string at = "level " + std::to_string(row.level);
        EXPECT_EQ(shown->layer() == kHide, row.hiddenLast) << at;
        EXPECT_TRUE(shown->activeSelf()) << at;
        EXPECT_EQ(!active->activeSelf(), row.inactiveFirst) << at;
        EXPECT_EQ(active->layer(), 0) << at;
        EXPECT_TRUE(empty->layer() == 0 && empty->activeSelf() && missingActive->activeSelf()) << at;
        // Clears the scene at once, so the next level starts with only its own four objects.
        for (auto* go : {shown, active, empty, missingActive}) engine::Object::DestroyImmediate(go);
    }
    // Empty lists and levels outside the list are ordinary input and must not produce a warning.
    EXPECT_TRUE(logged.empty());
}

TEST_F(GraphicsUnitTest, TheLevelIsTakenWhenTheUnitIsCreatedAndActsOnce) {
    GraphicsSettingManager::SetGraphicsLevel(1);
    auto* early = Unit("Early", Type::Enable, {true, false, false});
    GraphicsSettingManager::SetGraphicsLevel(3);
    auto* late = Unit("Late", Type::Enable, {true, false, false});
    EXPECT_EQ(early->GetComponent<GraphicsUnit>()->m_level, 1);
    // m_level holds the level as set, and m_level_int the list position counted from 0, so level 3
    // gives 2.
    EXPECT_EQ(late->GetComponent<GraphicsUnit>()->m_level_int, 2);
    Frame();
    // Both units have the same list. The early one uses entry 0, which is true, and the late one
    // entry 2, which is false, although the level is 3 when both of them act.
    EXPECT_EQ(early->layer(), 0);
    EXPECT_EQ(late->layer(), kHide);
    // Later level changes reach nobody that started.
    late->SetLayer(0);
    GraphicsSettingManager::SetGraphicsLevel(1);
    // If the unit acted again with its stored level 3, it would move the object back to the hiding
    // layer. Finding layer 0 after this frame shows that it acts once.
    Frame();
    EXPECT_EQ(late->layer(), 0);
}

TEST_F(GraphicsUnitTest, WithoutAHideLayerTheObjectStaysShownWithAWarning) {
    engine::LayerMask::SetLayerName(kHide, "");
    // With a single entry, every level past the first falls back to it, so this object is asked to
    // hide whatever the level is.
    auto* go = Unit("Tree", Type::Enable, {false});
    Frame();
    EXPECT_EQ(go->layer(), 0);
    EXPECT_TRUE(Logged("no layer named Hide: Tree stays shown"));
}

TEST_F(GraphicsUnitTest, TemplatesCarryTheUnitFields) {
    // The type arrives as a plain number, and 1 must map to the post-processing type. Renaming a
    // field or reordering the enum would break stored templates.
    const nlohmann::json fields = {{"m_type", 1}, {"m_bloom_ites", {0, 2, 4}}, {"m_vig_enable", {true}}};
    auto component = engine::ComponentRegistry::Create("GraphicsUnit", &fields);
    ASSERT_NE(component, nullptr);
    // component owns the object and this is only a typed view of it, so it must not be used after
    // component is gone.
    auto* unit = dynamic_cast<GraphicsUnit*>(component.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->m_type, Type::Pps);
    EXPECT_EQ(unit->m_bloom_ites, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(unit->m_vig_enable, (std::vector<bool>{true}));
}

class GraphicsUnitPpsTest : public GraphicsUnitTest {
protected:
    void SetUp() override {
        // The additions have to be installed before a profile is built, because VolumeUnit adds
        // its bloom by name and the tests then expect the client's bloom type under that name.
        GraphicsUnitTest::SetUp();
        // The client's bloom (with its iteration count) and distortion.
        kez::PostProcessAdditions::Install();
    }
    engine::Volume* VolumeUnit(int level) {
        // Must come before the unit is added below, since the unit remembers the level from that
        // moment.
        GraphicsSettingManager::SetGraphicsLevel(level);
        auto* go = engine::GameObject::Create("PostFx");
        auto* volume = go->AddComponent<engine::Volume>();
        shared = std::make_shared<engine::VolumeProfile>();
        shared->Add<engine::Vignette>();
        shared->Add("Bloom");
        shared->Add<engine::ColorAdjustments>();
        shared->Add<engine::DepthOfField>();
        shared->Add<kez::Distortion>();
        volume->sharedProfile = shared;
        auto* unit = go->AddComponent<GraphicsUnit>();
        unit->m_type = Type::Pps;
        // Level 1 reads the first entries: vignette off, 0 iterations, colour on, distortion on.
        // Level 2 reads the second ones: vignette on, 2 iterations, colour off, distortion off.
        // Depth of field has an empty list, and colour lookup has a list but no override in the
        // profile.
        unit->m_vig_enable = {false, true};
        unit->m_bloom_ites = {0, 2, 4};
        unit->m_color_enable = {true, false, true, false};
        unit->m_dof_enable = {};
        unit->m_color_lookup_enable = {false};
        unit->m_distortion_enable = {true, false};
        return volume;
    }
    std::shared_ptr<engine::VolumeProfile> shared;
};

TEST_F(GraphicsUnitPpsTest, OverridesFollowTheLevelOnTheVolumesOwnProfile) {
    auto* volume = VolumeUnit(2);
    Frame();
    // The unit has to work on a copy that belongs to this volume. Writing to the shared profile
    // would change every volume that uses it.
    ASSERT_TRUE(volume->HasInstantiatedProfile());
    const auto& profile = *volume->profileRef();
    EXPECT_TRUE(profile.Find("Vignette")->active);
    auto* bloom = dynamic_cast<kez::KezBloom*>(profile.Find("Bloom"));
    ASSERT_NE(bloom, nullptr);
    EXPECT_TRUE(bloom->active);
    // A volume parameter takes part in blending only when its override state is set, so the unit
    // must raise this flag as well as store the number.
    EXPECT_TRUE(bloom->iterations.overrideState);
    EXPECT_EQ(bloom->iterations.value(), 2);
    EXPECT_FALSE(profile.Find("ColorAdjustments")->active);
    // An empty list leaves its override alone; an override the profile lacks is skipped.
    EXPECT_TRUE(profile.Find("DepthOfField")->active);
    EXPECT_EQ(profile.Find("ColorLookup"), nullptr);
    EXPECT_FALSE(profile.Find("Distortion")->active);
    // The shared profile stays as loaded.
    EXPECT_TRUE(shared->Find("ColorAdjustments")->active);
    EXPECT_FALSE(dynamic_cast<kez::KezBloom*>(shared->Find("Bloom"))->iterations.overrideState);
}

TEST_F(GraphicsUnitPpsTest, BloomWithNoIterationsIsSwitchedOff) {
    auto* volume = VolumeUnit(1);
    Frame();
    const auto& profile = *volume->profileRef();
    EXPECT_FALSE(profile.Find("Bloom")->active);
    // The iteration count is overridden even when it is 0, and the bloom is switched off in
    // addition.
    EXPECT_TRUE(dynamic_cast<kez::KezBloom*>(profile.Find("Bloom"))->iterations.overrideState);
    EXPECT_FALSE(profile.Find("Vignette")->active);
    EXPECT_TRUE(profile.Find("ColorAdjustments")->active);
    EXPECT_TRUE(profile.Find("Distortion")->active);
}

TEST_F(GraphicsUnitPpsTest, WithoutAVolumeNothingHappens) {
    auto* go = Unit("NoVolume", Type::Pps, {});
    // Gives the unit an entry to apply, so that the missing volume is what stops it and not an
    // empty list. It stops without a log line.
    go->GetComponent<GraphicsUnit>()->m_vig_enable = {false};
    Frame();
    EXPECT_TRUE(logged.empty());
}

}  // namespace
