// The tile declutter on the virtual clock: which decorations an evaluation
// keeps as the scale grows, shrinks or is forced, the scripts' callback, the
// first decoration's slide, and the castle reactor that drives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/LodCastle.h"
#include "worldmap/TileCollideItem.h"
#include "worldmap/TileCollideManager.h"

namespace kez::test {
namespace {

class TileDeclutterTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        tile_ = engine::GameObject::Create("tile");
        manager = tile_->AddComponent<TileCollideManager>();
        manager->SetSize({6, 6});
        manager->updateDelegate = [this](bool only) { calls.push_back(only); };
    }

    // A decoration below the tile, registered when it wakes.
    TileCollideItem* Item(const std::string& name, engine::Vector3 pos, engine::Vector2 size, int priority,
                          float start = 1, float end = 1) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->SetActive(false);
        go->transform()->SetParent(tile_->transform(), false);
        go->transform()->SetLocalPosition(pos);
        auto* item = go->AddComponent<TileCollideItem>();
        item->size = size;
        item->SetPriority(priority);
        item->mShiftPosStartScale = start;
        item->mShiftPosEndScale = end;
        go->SetActive(true);
        return item;
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& item : manager->tileCollision)
            if (item->mIsActive) out.push_back(item->gameObject()->name());
        return out;
    }
    using Names = std::vector<std::string>;

    engine::GameObject* tile_ = nullptr;
    TileCollideManager* manager = nullptr;
    std::vector<bool> calls;
};

TEST_F(TileDeclutterTest, HigherPriorityWinsOverlapsAndTheAreaHoldsTheRest) {
    TileCollideItem* low = Item("low", {0.4f, 0, 0}, {1, 1}, 5);
    Item("high", {0, 0, 0}, {1, 1}, 10);
    Item("always", {3, 0, 3}, {1, 1}, 100);  // sticks out of the area
    Item("outside", {-3, 0, -3}, {1, 1}, 99);
    EXPECT_EQ(manager->tileCollision.front()->gameObject()->name(), "always");  // sorted by priority
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"always", "high"}));
    EXPECT_EQ(manager->activeNum(), 2);
    EXPECT_FALSE(low->gameObject()->activeSelf());
    EXPECT_TRUE(calls.empty());  // from 0 to 2: nothing
}

TEST_F(TileDeclutterTest, GrowingKeepsHiddenItemsHiddenAndOnlyAShrinkOrAForceBringsThemBack) {
    TileCollideItem* a = Item("a", {-1, 0, 0}, {0.5f, 0.5f}, 10);
    Item("b", {0, 0, 0}, {0.5f, 0.5f}, 5);
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"a", "b"}));
    manager->SetScale(4, false);  // 2 units wide: a covers b
    EXPECT_EQ(Shown(), (Names{"a"}));
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    manager->Remove(a);
    manager->SetScale(5, false);  // grown: b is not looked at, though nothing covers it now
    EXPECT_EQ(Shown(), Names{});
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    manager->SetScale(5, false);  // unchanged: nothing
    EXPECT_EQ(Shown(), Names{});
    manager->SetScale(5, true);  // forced: every item again
    EXPECT_EQ(Shown(), (Names{"b"}));
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"b"}));
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
}

TEST_F(TileDeclutterTest, AddAndResetScaleMakeTheNextEvaluationCountAsGrown) {
    Item("a", {-1, 0, 0}, {0.5f, 0.5f}, 10);
    Item("b", {0, 0, 0}, {0.5f, 0.5f}, 5);
    manager->SetScale(4, false);
    EXPECT_EQ(Shown(), (Names{"a"}));
    // A new item: the next evaluation runs even at the same scale, as grown.
    Item("c", {2, 0, 2}, {0.25f, 0.25f}, 1);
    EXPECT_TRUE(manager->needUpdateOnce());
    EXPECT_FLOAT_EQ(manager->lastScale, -1);
    manager->SetScale(4, false);
    EXPECT_EQ(Shown(), (Names{"a", "c"}));  // b stays hidden
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    manager->ResetScale();
    manager->SetScale(2, false);  // smaller than before, but counted as grown
    EXPECT_EQ(Shown(), (Names{"a", "c"}));
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"a", "b", "c"}));
}

TEST_F(TileDeclutterTest, TheForceHidePriorityHidesAboveTheStartScale) {
    manager->forceHidePriority = 3;
    Item("forced", {0, 0, 0}, {0.5f, 0.5f}, 3, 1, 1);
    Item("other", {-2, 0, -2}, {0.5f, 0.5f}, 4);
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"other", "forced"}));  // at its start scale it is judged like any other
    manager->SetScale(1.5f, false);
    EXPECT_EQ(Shown(), (Names{"other"}));
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    // From one to none and back to two: false once, then nothing.
    manager->RemoveAll();
    manager->SetScale(1, false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(TileDeclutterTest, EqualPrioritiesKeepTheirOrderSoTheFirstAddedWins) {
    Item("first", {0, 0, 0}, {1, 1}, 7);
    TileCollideItem* second = Item("second", {0.5f, 0, 0}, {1, 1}, 7);
    Item("top", {-2, 0, 2}, {0.5f, 0.5f}, 9);
    manager->SetScale(1, false);
    EXPECT_EQ(Shown(), (Names{"top", "first"}));
    // Changing a priority re-sorts.
    second->SetPriority(8);
    manager->SetScale(1, true);
    EXPECT_EQ(Shown(), (Names{"top", "second"}));
}

TEST_F(TileDeclutterTest, TheFirstAlwaysShownItemSlidesTowardTheCentre) {
    TileCollideItem* main = Item("main", {2, 0, 0}, {0.5f, 0.5f}, 100, 1, 3);
    struct Case {
        float scale;
        float x;
    };
    for (const Case c : {Case{0.5f, 2}, Case{1, 2}, Case{2, 1}, Case{3, 0}, Case{6, 0}, Case{1.5f, 1.5f}}) {
        manager->SetScale(c.scale, true);
        EXPECT_FLOAT_EQ(main->transform()->localPosition().x, c.x) << c.scale;
        EXPECT_FLOAT_EQ(main->transform()->localScale().x, c.scale);
    }
    manager->SetShiftPosStartScale(2);
    manager->SetShiftPosEndScale(2);
    EXPECT_FLOAT_EQ(main->mShiftPosStartScale, 2);
    manager->SetScale(2.5f, true);  // with equal ends it jumps
    EXPECT_FLOAT_EQ(main->transform()->localPosition().x, 0);

    // A first item below the always-show priority does not slide.
    main->SetPriority(99);
    manager->SetScale(1, true);
    EXPECT_FLOAT_EQ(main->transform()->localPosition().x, 0);
}

TEST_F(TileDeclutterTest, RegistrationFollowsTheHierarchyOrTheGivenManager) {
    TileCollideItem* item = Item("deco", {0, 0, 0}, {1, 1}, 1);
    EXPECT_EQ(item->mTileColliderManager.get(), manager);
    auto* other = engine::GameObject::Create("other")->AddComponent<TileCollideManager>();
    item->tryRegister(other);  // listed there too, and the adding manager becomes its own
    EXPECT_EQ(item->mTileColliderManager.get(), other);
    EXPECT_EQ(other->tileCollision.size(), 1u);
    item->tryRegister();  // the tile's manager again, where it is listed once
    EXPECT_EQ(item->mTileColliderManager.get(), manager);
    EXPECT_EQ(manager->tileCollision.size(), 1u);
    engine::Object::DestroyImmediate(item->gameObject());
    EXPECT_TRUE(manager->tileCollision.empty());
}

class CastleTest : public TileDeclutterTest {
protected:
    LodCastle* Castle() {
        auto* castle = tile_->AddComponent<LodCastle>();
        castle->SetStartAndEndNode(1000, 3000, 1, 4);
        return castle;
    }
};

TEST_F(CastleTest, StartAndEndNodesMakeTheThresholdsAndACurveWithCoincidentKeys) {
    StartMap(25);  // LOD distance 1000
    LodCastle* castle = Castle();
    EXPECT_EQ(castle->lod_array, (std::optional<std::vector<float>>{{1000, 3000}}));
    ASSERT_EQ(castle->mScaleCurve.length(), 3);
    EXPECT_EQ(castle->mScaleCurve[0], castle->mScaleCurve[1]);
    for (const auto& [d, scale] : std::vector<std::pair<float, float>>{{0, 1}, {1000, 1}, {3000, 4}, {9000, 4}})
        EXPECT_FLOAT_EQ(castle->mScaleCurve.Evaluate(d), scale) << d;
    castle->SetMaxScale(0.5f);
    LodCastle::SetMaxScaleS(castle, 0.5f);
    EXPECT_FLOAT_EQ(castle->maxScale, 1.75f);

    // Two thresholds: the level is 0 or 1, so every update evaluates, bounded by maxScale.
    Item("deco", {0, 0, 0}, {0.5f, 0.5f}, 1);
    WorldCameraImpl::SetCameraViewDist(200);  // 8000
    EXPECT_EQ(castle->GetCurrentLodLevel(), 1);
    Step();  // started: registered and updated
    EXPECT_FLOAT_EQ(manager->lastScale, 1.75f);
    manager->lastScale = 9;
    LodManager::GetInstance()->UpdateLod();
    EXPECT_FLOAT_EQ(manager->lastScale, 1.75f);
    EXPECT_FLOAT_EQ(castle->GetCurrentCityScale(), 4);
    manager->lastScale = 9;
    LodCastle::ForceUpdateScale(castle);
    EXPECT_FLOAT_EQ(manager->lastScale, 1.75f);
}

TEST_F(CastleTest, LevelsAboveTwoDoNothingAndAMissingManagerIsAnErrorLine) {
    StartMap(25);
    LodCastle* castle = Castle();
    castle->lod_array = std::vector<float>{0, 10, 20, 30};
    manager->lastScale = 5;
    Step();
    EXPECT_FLOAT_EQ(manager->lastScale, 5);  // level 3
    castle->lod_array = std::vector<float>{2000, 3000};
    castle->UpdateLod();
    EXPECT_FLOAT_EQ(manager->lastScale, 1);

    engine::GameObject* bare = engine::GameObject::Create("bare");
    auto* lonely = bare->AddComponent<LodCastle>();
    Step();
    lonely->UpdateLod();
    EXPECT_GE(CountErrors("[LodCastle] bare has no TileCollideManager"), 1);
}

}  // namespace
}  // namespace kez::test
