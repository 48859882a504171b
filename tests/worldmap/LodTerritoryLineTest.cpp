// The territory line: its rebuild rule over the floored width scale, the
// look it picks, a second Init, and the arrays it gives back.
#include "worldmap/LodTerritoryLine.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"

namespace kez::test {
namespace {

using engine::Vector2;
using engine::Vector3;

// Puts a territory line through Init, UpdateLod and destruction and compares the mesh in its
// filter with a band built separately from the same points. The curve's value is floored to a
// width scale, which is multiplied by the width given to Init. The line's arrays come from a pool
// shared by the process, so the fixture resets it around each test and the last test looks the
// arrays up there.
const std::vector<Vector2> kSquare{{0, 9}, {0, 0}, {18, 0}, {18, 18}, {0, 18}, {0, 9}};
const std::vector<Vector2> kWide{{0, 9}, {0, 0}, {36, 0}, {36, 18}, {0, 18}, {0, 9}};

class LodTerritoryLineTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        CacheLinePolygon::Reset();
        StartMap(10);
    }
    void TearDown() override {
        CacheLinePolygon::Reset();
        WorldMapFixture::TearDown();
    }
    // Leaves filter_ and renderer_ on the newest line, so Drawn and the material checks refer to
    // that one.
    LodTerritoryLine* MakeLine(float scale) {
        engine::GameObject* go = engine::GameObject::Create("Territory");
        filter_ = go->AddComponent<engine::MeshFilter>();
        renderer_ = go->AddComponent<engine::MeshRenderer>();
        LodTerritoryLine* line = go->AddComponent<LodTerritoryLine>();
        line->actMat = act_;
        line->inactMat = inact_;
        line->selectMat = select_;
        SetScale(line, scale);
        return line;
    }
    static void SetScale(LodTerritoryLine* line, float scale) {
        // A new curve drops the keys of an earlier call. Two equal keys give the same scale at any
        // distance from 0 to 100000, so the map's distance plays no part.
        line->scaleCurve = engine::AnimationCurve();
        line->scaleCurve.AddKey(0, scale);
        line->scaleCurve.AddKey(100000, scale);
    }
    // The band the ribbon builder makes for these points on arrays of its own.
    static std::vector<Vector3> Band(const std::vector<Vector2>& points, float width, float step) {
        engine::Mesh mesh;
        std::vector<Vector3> verts;
        std::vector<Vector2> uvs;
        std::vector<int> trans;
        LinePolygon::CreateMeshPromote(mesh, points, width, verts, uvs, trans, step);
        return mesh.vertices();
    }
    std::vector<Vector3> Drawn() const {
        return filter_->sharedMesh() ? filter_->sharedMesh()->vertices() : std::vector<Vector3>{};
    }

    engine::MeshFilter* filter_ = nullptr;
    engine::MeshRenderer* renderer_ = nullptr;
    std::shared_ptr<engine::Material> act_ = std::make_shared<engine::Material>();
    std::shared_ptr<engine::Material> inact_ = std::make_shared<engine::Material>();
    std::shared_ptr<engine::Material> select_ = std::make_shared<engine::Material>();
};

TEST_F(LodTerritoryLineTest, PicksPointsMaterialAndDashFromTheFlooredScale) {
    struct Case {
        float curve, uvStep, factor, width;
        bool chamfered;
        bool dashed;
        float step;
    };
    // The dash measure a is floored scale x uvStep x factor: 1 x 4 x 0.5 = 2 is dashed, floor(2.9)
    // x 4 x 0.5 = 4 is solid. A dashed band is chamfered even at width 4, a solid one at width 1
    // but not at 2 or 8.
    const std::vector<Case> cases = {
        {1, 4, 0.5f, 4, true, true, 2},         // a = 2: dashed, chamfered
        {2, 4, 0.5f, 4, false, false, 0},       // a = 4: solid, 8 wide
        {2.9f, 4, 0.5f, 0.5f, true, false, 0},  // solid but 1 wide: chamfered
        {1, 0, 0.5f, 1, true, false, 0},        // product 1: chamfered even when solid
        {2, 0, 0.5f, 1, false, false, 0},       // product 2: the loop as traced
    };
    for (const Case& c : cases) {
        LodTerritoryLine* line = MakeLine(c.curve);
        line->factor = c.factor;
        line->Init(kSquare, engine::Color::red(), c.uvStep, c.width);
        const float scale = std::floor(c.curve);
        const std::vector<Vector2> points = c.chamfered ? LinePolygon::SmoothLine(kSquare, 4, 2, 0) : kSquare;
        EXPECT_EQ(line->widthScale(), scale);
        EXPECT_EQ(Drawn(), Band(points, scale * c.width, c.step)) << c.curve << " " << c.width;
        EXPECT_EQ(renderer_->sharedMaterial(), c.dashed ? inact_ : act_);
        EXPECT_EQ(line->usingMat, c.dashed ? inact_ : act_);
        engine::Object::Destroy(line->gameObject());
    }
}

TEST_F(LodTerritoryLineTest, RebuildsOnlyWhenTheFlooredScaleChangesAndUpdatesAreAllowed) {
    LodTerritoryLine* line = MakeLine(2.7f);
    line->Init(kSquare, engine::Color::red(), 0, 1);
    ASSERT_FALSE(Drawn().empty());
    // Emptying the mesh by hand makes a rebuild visible, since it would put vertices back. The
    // assertion above rules out a mesh that was empty from the start.
    filter_->sharedMesh()->Clear();
    SetScale(line, 2.2f);
    line->UpdateLod();
    EXPECT_TRUE(Drawn().empty());  // still 2: no rebuild

    line->SetCanUpdate(false);
    SetScale(line, 3.5f);
    line->UpdateLod();
    EXPECT_EQ(line->widthScale(), 3);  // followed, but the mesh stays
    EXPECT_TRUE(Drawn().empty());

    line->SetCanUpdate(true);
    // The width scale has been 3 since the blocked update, so catching up depends on what was last
    // drawn, not on a new change of scale.
    line->UpdateLod();
    EXPECT_EQ(Drawn(), Band(kSquare, 3, 0));
}

TEST_F(LodTerritoryLineTest, TheSelectedLookSurvivesRebuilds) {
    LodTerritoryLine* line = MakeLine(1);
    line->Init(kSquare, engine::Color::red(), 4, 1);
    renderer_->SetSharedMaterial(select_);
    line->usingMat = select_;
    // Going from 1 to 3 forces a rebuild, the moment at which the choice between act_ and inact_
    // could replace the selection.
    SetScale(line, 3);
    line->UpdateLod();
    EXPECT_EQ(renderer_->sharedMaterial(), select_);
    EXPECT_EQ(line->usingMat, select_);
}

TEST_F(LodTerritoryLineTest, ASecondInitDrawsTheNewLoopAtOnce) {
    LodTerritoryLine* line = MakeLine(1);
    line->Init(kSquare, engine::Color::red(), 0, 1);
    // The floored scale is still 1, so the scale rule alone would see no change; Init has to
    // redraw regardless.
    line->Init(kWide, engine::Color::red(), 0, 1);
    EXPECT_EQ(line->posArray(), kWide);
    EXPECT_EQ(line->smoothPosArray(), LinePolygon::SmoothLine(kWide, 4, 2, 0));
    EXPECT_EQ(Drawn(), Band(LinePolygon::SmoothLine(kWide, 4, 2, 0), 1, 0));
}

TEST_F(LodTerritoryLineTest, DestroyingALineGivesItsArraysBackOnce) {
    LodTerritoryLine* line = MakeLine(2);
    line->Init(kWide, engine::Color::red(), 0, 1);
    // Storage addresses identify the arrays: a vector moved into the pool keeps its buffer, a copy
    // would not. They are read while the line still holds them.
    std::set<const void*> held{line->vertexArray().data(), line->uvArray().data(), line->triangleArray().data()};
    const engine::Ref<engine::Object> mesh(filter_->sharedMesh().get());
    engine::Object::Destroy(line->gameObject());
    Step();
    std::multiset<const void*> pooled;
    for (const auto& s : CacheLinePolygon::cachedListsOfVector3List)
        for (const auto& a : s) pooled.insert(a.data());
    for (const auto& s : CacheLinePolygon::cachedListsOfVector2List)
        for (const auto& a : s) pooled.insert(a.data());
    for (const auto& a : CacheLinePolygon::cachedBigArrayOfIntArray) pooled.insert(a.data());
    // A count of 0 means the array was lost, 2 that it was returned twice and could be handed to
    // two lines.
    for (const void* p : held) EXPECT_EQ(pooled.count(p), 1u);
    EXPECT_FALSE(mesh);
}

}  // namespace
}  // namespace kez::test
