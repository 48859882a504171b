// The territory manager and the line manager on the real line template: the
// tile rectangles, the grouping by alliance, the pooled updates and their
// records (also when an entry fails), the line objects under the root, and
// showing, freezing and removing them.
#include "worldmap/TerritoryManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "tests/worldmap/TerritoryTestSupport.h"
#include "worldmap/LinePolygon.h"
#include "worldmap/LodTerritoryLine.h"
#include "worldmap/TerritoryLineManager.h"

namespace kez::test {
namespace {

using engine::Color;
using engine::Vector2;
using Loop = std::vector<Vector2>;
using TM = TerritoryManager;

TM::TileInfo Tile(double x, double y, std::string alliance = "", Color color = Color::red()) {
    TM::TileInfo t;
    t.gridPosX = x;
    t.gridPosY = y;
    t.allianceId = std::move(alliance);
    t.lineColor = color;
    return t;
}

TM::EntryInfo Entry(std::vector<TM::TileInfo> tiles, std::string alliance = "", float uvStep = 0, float width = 2) {
    TM::EntryInfo e;
    e.list = std::move(tiles);
    e.uvStep = uvStep;
    e.width = width;
    e.allianceId = std::move(alliance);
    e.lineColor = Color::green();
    return e;
}

// Entries held in memory; `failAt` makes the read of that entry throw, as a
// script table with a bad value does.
class Entries : public TM::EntrySource {
public:
    explicit Entries(std::vector<TM::EntryInfo> entries, int failAt = -1)
        : entries_(std::move(entries)), failAt_(failAt) {}
    int Count() override { return static_cast<int>(entries_.size()); }
    void Read(int index, bool pooled, TM::EntryInfo& entry) override {
        if (index == failAt_) throw std::invalid_argument("\"gridPosX\" is not a number");
        const TM::EntryInfo& e = entries_.at(static_cast<std::size_t>(index));
        entry = e;
        if (pooled) return;
        entry.allianceId.clear();
    }

private:
    std::vector<TM::EntryInfo> entries_;
    int failAt_;
};

class TerritoryManagerTest : public TerritoryFixture {
protected:
    void SetUp() override {
        TerritoryFixture::SetUp();
        InstallTerritoryBundles();
        StartMap(10);  // LOD distance 400: width scale 2
        root_ = MakeLineRoot();
        TM::SetMapSize(64, 64);
        manager_ = TM::GetInstance();
        manager_->drawLineDelegate = [this](const std::string& id, engine::GameObject* line) {
            drawn_.emplace_back(id, line);
        };
    }
    static const Loop& LoopOf(engine::GameObject* line) { return line->GetComponent<LodTerritoryLine>()->posArray(); }
    std::vector<std::string> DrawnIds() const {
        std::vector<std::string> ids;
        for (const auto& d : drawn_) ids.push_back(d.first);
        return ids;
    }

    engine::GameObject* root_ = nullptr;
    TM* manager_ = nullptr;
    std::vector<std::pair<std::string, engine::GameObject*>> drawn_;
};

TEST_F(TerritoryManagerTest, GridPositionsBecomeTileRectanglesOfOneCell) {
    struct Case {
        double x, y;
        float x0, y0;
    };
    // Default sizes: tile (5, 3) covers x 90 to 108 and y 54 to 72;
    // positions are truncated toward zero.
    const Case cases[] = {{5, 3, 90, 54}, {2.9, 0, 36, 0}, {-0.5, 1, 0, 18}};
    for (const Case& c : cases) {
        drawn_.clear();
        Entries entries({Entry({Tile(c.x, c.y, "a")})});
        manager_->UpdateTerritory(&entries);
        ASSERT_EQ(drawn_.size(), 1u) << c.x;
        const float x0 = c.x0, y0 = c.y0, x1 = c.x0 + 18, y1 = c.y0 + 18;
        EXPECT_EQ(LoopOf(drawn_[0].second), (Loop{{x0, y0 + 9}, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0 + 9}}))
            << c.x << ", " << c.y;
    }
}

TEST_F(TerritoryManagerTest, AlliancesAreBuiltInTheOrderTheyFirstAppearOneLinePerLoop) {
    // "b" has a 3 x 3 ring (two loops), "a" one tile; "b" is named first.
    std::vector<TM::TileInfo> tiles;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != 1 || c != 1) tiles.push_back(Tile(10 + c, 10 + r, "b", Color::blue()));
    tiles.insert(tiles.begin() + 2, Tile(0, 0, "a", Color::red()));
    Entries entries({Entry(tiles), Entry({}, "", 0, 2)});
    manager_->UpdateTerritory(&entries);
    EXPECT_EQ(DrawnIds(), (std::vector<std::string>{"b", "b", "a"}));
    ASSERT_EQ(drawn_.size(), 3u);
    EXPECT_EQ(LoopOf(drawn_[0].second), (Loop{{180, 207}, {180, 180}, {234, 180}, {234, 234}, {180, 234}, {180, 207}}));
    EXPECT_EQ(LoopOf(drawn_[1].second), (Loop{{207, 198}, {198, 198}, {198, 216}, {216, 216}, {216, 198}, {207, 198}}));
    // Every line lies under the root, on its layer, at its origin, in list order.
    const auto& listed = TerritoryLineManager::GetInstance()->territoryLineList();
    ASSERT_EQ(listed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        engine::GameObject* line = drawn_[i].second;
        EXPECT_EQ(listed[i].get(), line);
        EXPECT_EQ(line->transform()->parent(), root_->transform());
        EXPECT_EQ(line->layer(), 5);
        EXPECT_EQ(line->transform()->localPosition(), engine::Vector3(0, 0, 0));
        EXPECT_EQ(line->name(), "territory_line");
    }
    // The same update again adds a second set.
    manager_->UpdateTerritory(&entries);
    EXPECT_EQ(TerritoryLineManager::GetInstance()->territoryLineList().size(), 6u);
    // An absent table does nothing.
    manager_->UpdateTerritory(nullptr);
    manager_->UpdateTerritoryFake(nullptr);
    EXPECT_EQ(drawn_.size(), 6u);
}

TEST_F(TerritoryManagerTest, ALineDrawsTheTemplatesLookAtTheCurrentWidthScale) {
    Entries entries({Entry({Tile(0, 0, "a"), Tile(1, 0, "a")}, "", 0, 2)});
    manager_->UpdateTerritoryFake(&entries);
    ASSERT_EQ(drawn_.size(), 1u);
    auto* lod = drawn_[0].second->GetComponent<LodTerritoryLine>();
    auto* filter = drawn_[0].second->GetComponent<engine::MeshFilter>();
    ASSERT_NE(lod->actMat, nullptr);
    EXPECT_NE(lod->actMat, lod->inactMat);
    EXPECT_EQ(lod->widthScale(), TemplateScale(400));
    EXPECT_EQ(lod->usingMat, lod->actMat);
    // Solid and 2 x 2 wide: the loop as traced.
    const Loop traced{{0, 9}, {0, 0}, {36, 0}, {36, 18}, {0, 18}, {0, 9}};
    engine::Mesh expected;
    std::vector<engine::Vector3> v;
    std::vector<Vector2> u;
    std::vector<int> t;
    LinePolygon::CreateMeshPromote(expected, traced, 4, v, u, t, 0);
    EXPECT_EQ(filter->sharedMesh()->vertices(), expected.vertices());
    EXPECT_EQ(filter->sharedMesh()->triangles(), expected.triangles());

    // uvStep 3 at width scale 2 and factor 0.5: a step of 3, dashed, chamfered, the inactive look.
    Entries dashed({Entry({Tile(0, 0, "a")}, "", 3, 2)});
    manager_->UpdateTerritoryFake(&dashed);
    auto* dash = drawn_.back().second->GetComponent<LodTerritoryLine>();
    EXPECT_EQ(dash->usingMat, dash->inactMat);
    EXPECT_EQ(dash->smoothPosArray(), LinePolygon::SmoothLine(LoopOf(drawn_.back().second), 4, 2, 0));
}

TEST_F(TerritoryManagerTest, PooledUpdatesBuildOnlyTheNamedAllianceFromEveryTileOfTheCall) {
    const std::vector<TM::TileInfo> block{Tile(0, 0), Tile(1, 0)};
    // The same tiles twice under one id: drawn twice, the second time from
    // every tile doubled, which traces the same outline. An empty list draws nothing.
    Entries entries({Entry(block, "x"), Entry({}, "y"), Entry(block, "x")});
    manager_->UpdateTerritoryPromote(&entries);
    EXPECT_EQ(DrawnIds(), (std::vector<std::string>{"x", "x"}));
    ASSERT_EQ(drawn_.size(), 2u);
    EXPECT_EQ(LoopOf(drawn_[0].second), LoopOf(drawn_[1].second));
    // Afterwards every list is empty and every record free; the keys stay.
    EXPECT_EQ(manager_->pooledAlliances(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(manager_->pooledRecordsInUse(), 0u);
    EXPECT_EQ(manager_->pooledRecordsFree(), 4u);
    // Sent again: the records are reused, none made.
    manager_->UpdateTerritoryPromote(&entries);
    EXPECT_EQ(manager_->pooledRecordsFree(), 4u);
    // An absent table still empties the lists and returns the records.
    manager_->UpdateTerritoryPromote(nullptr);
    manager_->UpdateTerritoryFakePromote(nullptr);
    EXPECT_EQ(manager_->pooledRecordsFree(), 4u);
    EXPECT_EQ(drawn_.size(), 4u);
}

TEST_F(TerritoryManagerTest, AFailingPooledEntryKeepsEarlierLinesAndLeavesNoTilesBehind) {
    // Entry 2 fails after entry 1 of "x" was drawn from two tiles.
    Entries failing({Entry({Tile(0, 0), Tile(1, 0)}, "x"), Entry({Tile(5, 5)}, "x")}, 1);
    EXPECT_THROW(manager_->UpdateTerritoryPromote(&failing), std::invalid_argument);
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(TerritoryLineManager::GetInstance()->territoryLineList().size(), 1u);
    EXPECT_EQ(manager_->pooledRecordsInUse(), 0u);
    EXPECT_EQ(manager_->pooledRecordsFree(), 2u);
    // The next pooled update of "x" draws its own tile only.
    Entries next({Entry({Tile(3, 3)}, "x")});
    manager_->UpdateTerritoryFakePromote(&next);
    ASSERT_EQ(drawn_.size(), 2u);
    EXPECT_EQ(LoopOf(drawn_[1].second), (Loop{{54, 63}, {54, 54}, {72, 54}, {72, 72}, {54, 72}, {54, 63}}));
}

TEST_F(TerritoryManagerTest, BuildsFailWithoutARootOrABigEnoughBitmap) {
    // A tile beyond the 64 x 64 bitmap: the tracer's error, nothing drawn.
    Entries far({Entry({Tile(0, 0, "a"), Tile(100, 0, "a")})});
    EXPECT_THROW(manager_->UpdateTerritory(&far), std::out_of_range);
    EXPECT_TRUE(drawn_.empty());
    // No root: the first line fails; the pooled records still go back.
    TM::SetLineRoot(nullptr);
    Entries one({Entry({Tile(0, 0)}, "a")});
    EXPECT_THROW(manager_->UpdateTerritoryFakePromote(&one), std::runtime_error);
    EXPECT_EQ(manager_->pooledRecordsInUse(), 0u);
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(CountErrors("[TerritoryLineManager]"), 1);
}

TEST_F(TerritoryManagerTest, LinesAreShownFrozenAndRemovedThroughTheManagers) {
    Entries entries({Entry({Tile(0, 0, "a"), Tile(5, 0, "b"), Tile(9, 0, "c")})});
    manager_->UpdateTerritory(&entries);
    ASSERT_EQ(drawn_.size(), 3u);
    auto lod = [&](std::size_t i) { return drawn_[i].second->GetComponent<LodTerritoryLine>(); };

    // Hidden: the root goes inactive and the lines stop rebuilding.
    TM::SetLineShow(false);
    EXPECT_FALSE(root_->activeSelf());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(lod(i)->canUpdate());
    TM::SetLineShow(true);
    EXPECT_TRUE(root_->activeSelf());
    EXPECT_TRUE(lod(0)->canUpdate());
    TerritoryLineManager::GetInstance()->SetLineShow(false);
    EXPECT_FALSE(drawn_[1].second->activeSelf());
    TerritoryLineManager::GetInstance()->SetLineShow(true);

    // An object the manager did not make is left alone; a listed one goes.
    engine::GameObject* stranger = engine::GameObject::Create("stranger");
    manager_->RemoveLine(stranger);
    manager_->RemoveLine(nullptr);
    const engine::Ref<engine::GameObject> first(drawn_[0].second), second(drawn_[1].second), third(drawn_[2].second);
    manager_->RemoveLine(drawn_[0].second);
    Step();
    EXPECT_FALSE(first);
    EXPECT_TRUE(engine::Ref<engine::GameObject>(stranger));
    EXPECT_EQ(TerritoryLineManager::GetInstance()->territoryLineList().size(), 2u);

    // One destroyed by other means stays listed and is skipped.
    engine::Object::Destroy(second.get());
    Step();
    TM::SetLineShow(false);
    TerritoryLineManager::GetInstance()->SetLineShow(false);
    EXPECT_EQ(TerritoryLineManager::GetInstance()->territoryLineList().size(), 2u);
    manager_->ClealAllLine();
    Step();
    EXPECT_FALSE(third);
    EXPECT_TRUE(TerritoryLineManager::GetInstance()->territoryLineList().empty());
}

}  // namespace
}  // namespace kez::test
