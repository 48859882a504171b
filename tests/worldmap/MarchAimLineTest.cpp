// The march line and the aiming line: rebuild rules, channel layout over the
// pooled tail, the arrays they give back, and the teardown.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LodMarchLine.h"
#include "worldmap/VornGameAimLine.h"

namespace kez::test {
namespace {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

// Every array the pool holds, by its storage; each must be there once.
std::multiset<const void*> Pooled() {
    // A multiset keeps duplicates, so an array returned twice shows up with a count of 2. Triangle
    // arrays are not gathered here.
    std::multiset<const void*> out;
    for (const auto& s : CacheLinePolygon::cachedListsOfVector3List)
        for (const auto& a : s) out.insert(a.data());
    for (const auto& s : CacheLinePolygon::cachedListsOfVector2List)
        for (const auto& a : s) out.insert(a.data());
    for (const auto& s : CacheLinePolygon::cachedListsOfColorList)
        for (const auto& a : s) out.insert(a.data());
    return out;
}

// Resets the pool before and after each test, so the counts are not disturbed by arrays that
// another test left behind. filter_ belongs to the march line made last.
class MarchAimLineTest : public WorldMapFixture {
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
    LodMarchLine* MakeMarch(float width) {
        engine::GameObject* go = engine::GameObject::Create("March");
        filter_ = go->AddComponent<engine::MeshFilter>();
        LodMarchLine* line = go->AddComponent<LodMarchLine>();
        // Equal keys at both ends hold the width constant over the distances from 0 to 100000.
        line->m_width_curve.AddKey(0, width);
        line->m_width_curve.AddKey(100000, width);
        return line;
    }
    engine::MeshFilter* filter_ = nullptr;
};

TEST_F(MarchAimLineTest, TheRouteBandCarriesItsChannelsOverThePooledTail) {
    LodMarchLine* line = MakeMarch(5);
    line->SetPositions({{0, 0, 0}, {0, 0, 0}, {20, 0, 0}});
    EXPECT_EQ(line->positions().size(), 2u);  // the repeated point is left out
    line->UpdateLod();
    ASSERT_TRUE(line->mesh());
    EXPECT_EQ(filter_->sharedMesh(), line->mesh());
    // Two points give two vertices each. The curve's width of 5 is the reach to one side, which is
    // why vertex 1 lies at z = 5 and the band is 10 wide.
    EXPECT_EQ(line->vertexArray().size(), 4u);
    EXPECT_TRUE((line->mesh()->vertices()[1] - Vector3(0, 0, 5)).magnitude() < 1e-4f);  // 10 wide
    EXPECT_FLOAT_EQ(line->mesh()->uv()[2].x, 2);                                        // 20 long / (2 x 5)

    line->SetPositions({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    line->UpdateLod();
    const engine::Mesh& mesh = *line->mesh();
    // Three points need 6 vertices, but the pooled array has 8 and the mesh takes it whole.
    // Entries 6 and 7 are the tail, which must hold defined values in each channel instead of
    // leftovers from an earlier user.
    ASSERT_EQ(mesh.vertexCount(), 8);
    for (int i : {6, 7}) {
        const std::size_t k = std::size_t(i);
        EXPECT_EQ(mesh.vertices()[k].sqrMagnitude(), 0.0f);
        EXPECT_EQ(mesh.colors()[k].r, 1.0f);
        EXPECT_EQ(mesh.colors()[k].a, 1.0f);
        EXPECT_EQ(mesh.uv2()[k].x, 0.5f);
        EXPECT_EQ(mesh.uv2()[k].y, 0.5f);
        EXPECT_FLOAT_EQ(mesh.uv3()[k].x, 0.8f);
        EXPECT_EQ(mesh.uv3()[k].y, 0.0f);
    }

    // An immediate setter rewrites its channel only.
    const Vector3* geometry = line->vertexArray().data();
    line->setScaleAndOffset(2, 3, true);
    EXPECT_EQ(line->mesh()->uv2()[0].x, 2.0f);
    // The unchanged storage address is the sign that no rebuild took place.
    EXPECT_EQ(line->vertexArray().data(), geometry);
    EXPECT_FALSE(line->m_dirty);

    // Unchanged width and clean: nothing is rebuilt; a deferred colour rebuilds.
    line->UpdateLod();
    EXPECT_EQ(line->vertexArray().data(), geometry);
    // With false the setter just marks the line dirty. The mesh keeps its white, green at 1, until
    // UpdateLod rebuilds it in red, green at 0.
    line->setColor(Color::red(), false);
    EXPECT_TRUE(line->m_dirty);
    EXPECT_EQ(line->mesh()->colors()[0].g, 1.0f);
    line->UpdateLod();
    EXPECT_FALSE(line->m_dirty);
    EXPECT_EQ(line->mesh()->colors()[0].g, 0.0f);
    // Scale 2 and offset 3 were set before this rebuild and survive it. Vertex 7 is in the tail,
    // so the tail takes the current values too.
    EXPECT_EQ(line->mesh()->uv2()[7].y, 3.0f);

    // A route of one point leaves an empty band; no route leaves the mesh.
    line->SetPositions({{4, 0, 4}, {4, 0, 4}});
    line->UpdateLod();
    EXPECT_EQ(line->mesh()->vertexCount(), 0);
}

TEST_F(MarchAimLineTest, EveryTakenArrayIsBackInThePoolOnceAfterRebuildsAndDestruction) {
    LodMarchLine* a = MakeMarch(2);
    LodMarchLine* b = MakeMarch(3);
    a->SetPositions({{0, 0, 0}, {5, 0, 0}, {5, 0, 5}});
    // Five points need 10 vertices, more than the 8 that serve the first line, so the two lines
    // draw on arrays of different lengths.
    b->SetPositions({{0, 0, 0}, {5, 0, 0}, {5, 0, 5}, {9, 0, 9}, {0, 0, 9}});
    std::set<const void*> taken;
    // The set remembers each address once, however many rounds reuse the same array.
    auto note = [&](LodMarchLine* l) {
        for (const void* p : {(const void*)l->vertexArray().data(), (const void*)l->uvArray().data(),
                              (const void*)l->colorArray().data(), (const void*)l->uv2Array().data(),
                              (const void*)l->uv3Array().data()})
            taken.insert(p);
    };
    for (int round = 0; round < 4; ++round) {
        // The first line is dirtied in each round and so rebuilt each time. The second alternates
        // between an immediate colour in rounds 0 and 2 and a deferred one in 1 and 3; in round 0
        // the immediate call comes before it has a mesh.
        a->setDirty();
        b->setColor(Color::blue(), round % 2 == 0);
        a->UpdateLod();
        b->UpdateLod();
        note(a);
        note(b);
        // Whatever a line holds is not in the pool at the same time.
        for (const void* p : Pooled()) {
            EXPECT_NE(p, a->vertexArray().data());
            EXPECT_NE(p, b->colorArray().data());
        }
    }
    VornGameAimLine* aim = engine::GameObject::Create("Aim")->AddComponent<VornGameAimLine>();
    aim->gameObject()->AddComponent<engine::MeshFilter>();
    aim->SetPositions(0, 0, 0, 0, 0, 10);
    // The aiming line builds during the frame, so its arrays can be noted only afterwards.
    Step();
    taken.insert(aim->vertexArray().data());
    taken.insert(aim->uvArray().data());

    // Held here, the mesh outlives its line: only its destruction clears the handle.
    const std::shared_ptr<engine::Mesh> kept = a->mesh();
    const engine::Ref<engine::Object> meshA(kept.get());
    ASSERT_TRUE(meshA);
    engine::Object::Destroy(a->gameObject());
    engine::Object::Destroy(b->gameObject());
    engine::Object::Destroy(aim->gameObject());
    // Destroy takes effect during the frame; the pool is read once the lines have let go of their
    // arrays.
    Step();
    const std::multiset<const void*> pooled = Pooled();
    // The first loop finds arrays that were lost or returned twice. The second extends the check
    // for duplicates to pooled arrays that were never noted.
    for (const void* p : taken) EXPECT_EQ(pooled.count(p), 1u) << p;
    for (const void* p : pooled) EXPECT_EQ(pooled.count(p), 1u) << p;
    EXPECT_FALSE(meshA);  // the filter's mesh went with the line
}

TEST_F(MarchAimLineTest, TheAimingQuadIsRebuiltLateInTheFrameItChanged) {
    engine::GameObject* go = engine::GameObject::Create("Aim");
    engine::MeshFilter* filter = go->AddComponent<engine::MeshFilter>();
    VornGameAimLine* aim = go->AddComponent<VornGameAimLine>();
    aim->SetPositions(0, 0, 0, 0, 0, 10);
    // SetPositions leaves the building to the frame, so there is no mesh yet.
    EXPECT_FALSE(aim->mesh());
    Step();
    ASSERT_TRUE(aim->mesh());
    EXPECT_EQ(filter->sharedMesh(), aim->mesh());
    // The default width of 10 puts the corners 5 to either side of the line. They run from the
    // left of the start to the left of the end, then back along the right.
    const std::vector<Vector3> want{{-5, 0, 0}, {-5, 0, 10}, {5, 0, 10}, {5, 0, 0}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT((aim->mesh()->vertices()[i] - want[i]).magnitude(), 1e-4f) << i;
    EXPECT_FALSE(aim->dirty());
    // Setting the width it already has does not mark the line dirty, so repeated calls cost no
    // rebuild.
    aim->SetWidth(10);
    EXPECT_FALSE(aim->dirty());
    aim->SetWidth(4);
    EXPECT_TRUE(aim->dirty());
    Step();
    EXPECT_LT((aim->mesh()->vertices()[0] - Vector3(-2, 0, 0)).magnitude(), 1e-4f);
    // A width of 0 empties the mesh but keeps the object, so the line can still be asked for it.
    aim->SetWidth(0);
    Step();
    EXPECT_EQ(aim->mesh()->vertexCount(), 0);
}

}  // namespace
}  // namespace kez::test
