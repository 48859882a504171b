// Asynchronous tiles on bundles built by kez-pack: the base picture at start,
// the details once, the sorting offsets once, completions in later frames,
// and the castle reactor starting the details when zoomed in.

#include <gtest/gtest.h>

#include <string>

#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "rendering/BatcherRenderer.h"
#include "tests/worldmap/WorldBundlesMap.h"
#include "worldmap/AsyncTile.h"
#include "worldmap/LodCastle.h"
#include "worldmap/LodManager.h"

namespace {

using kez::AsyncTile;
using kez::AsyncTileMesh;
using kez::AsyncTileSRP;

class AsyncTileTest : public world_bundles::WorldMapBundlesTest {
protected:
    static engine::GameObject* Child(engine::GameObject* tile, const std::string& name) {
        engine::Transform* t = tile->transform()->Find(name);
        return t ? t->gameObject() : nullptr;
    }
    static std::string SpriteOf(engine::GameObject* tile, const std::string& name) {
        auto* sr = Child(tile, name)->GetComponent<engine::SpriteRenderer>();
        return sr->sprite() ? sr->sprite()->name() : "";
    }
    static bool HasMesh(engine::GameObject* tile, const std::string& name) {
        return Child(tile, name)->GetComponent<engine::MeshFilter>()->sharedMesh() != nullptr;
    }
};

TEST_F(AsyncTileTest, TheBaseLoadsAtStartAndTheDetailsOnceOnRequest) {
    StartMap(2000);  // the castle's scale is 2.5: no details by zoom
    engine::GameObject* tile = Make("World/Tiles/Tile/castle.prefab");
    ASSERT_NE(tile, nullptr);
    auto* async = tile->GetComponent<AsyncTile>();
    ASSERT_EQ(async->m_nodes.size(), 3u);
    Frame();  // started: node 0 requested, its bundle not loaded yet
    EXPECT_EQ(SpriteOf(tile, "base"), "");
    ASSERT_TRUE(FramesUntil([&] { return SpriteOf(tile, "base") == "base"; }));
    EXPECT_EQ(SpriteOf(tile, "d1"), "");
    EXPECT_FALSE(async->m_loaded);

    async->LoadOther();
    EXPECT_TRUE(async->m_loaded);
    ASSERT_TRUE(FramesUntil([&] { return SpriteOf(tile, "d2") == "d2"; }));
    EXPECT_EQ(SpriteOf(tile, "d1"), "d1");
    // A second call requests nothing: a sprite taken away stays away.
    Child(tile, "d1")->GetComponent<engine::SpriteRenderer>()->SetSprite(nullptr);
    async->LoadOther();
    Frames(3);
    EXPECT_EQ(SpriteOf(tile, "d1"), "");
    EXPECT_EQ(TemplateCount("World/Tiles/Atlas/set.prefab"), 3);  // one per node renderer
    engine::Object::DestroyImmediate(tile);
    EXPECT_EQ(TemplateCount("World/Tiles/Atlas/set.prefab"), 0);
}

TEST_F(AsyncTileTest, ZoomedInTheCastleRequestsTheDetailsOnce) {
    StartMap(1000);  // scale 1
    engine::GameObject* tile = Make("World/Tiles/Tile/castle.prefab");
    Frame();
    auto* async = tile->GetComponent<AsyncTile>();
    EXPECT_TRUE(async->m_loaded);
    ASSERT_TRUE(FramesUntil([&] { return SpriteOf(tile, "d2") == "d2"; }));
    Child(tile, "d2")->GetComponent<engine::SpriteRenderer>()->SetSprite(nullptr);
    kez::LodManager::GetInstance()->UpdateLod();
    kez::LodManager::GetInstance()->UpdateLod();
    Frames(3);
    EXPECT_EQ(SpriteOf(tile, "d2"), "");
    // The decorations took the castle's scale.
    EXPECT_FLOAT_EQ(Child(tile, "d1")->transform()->localScale().x, 1);
    EXPECT_FLOAT_EQ(tile->GetComponent<kez::TileCollideManager>()->lastScale, 1);
}

TEST_F(AsyncTileTest, MeshNodesFillFromTheSingleAtlas) {
    engine::GameObject* tile = Make("World/Tiles/Tile/mesh.prefab");
    Frame();
    EXPECT_FALSE(HasMesh(tile, "n0"));
    ASSERT_TRUE(FramesUntil([&] { return HasMesh(tile, "n0"); }));
    EXPECT_FALSE(HasMesh(tile, "n1"));
    tile->GetComponent<AsyncTileMesh>()->LoadOther();
    ASSERT_TRUE(FramesUntil([&] { return HasMesh(tile, "n1"); }));
}

TEST_F(AsyncTileTest, SortingOffsetsAreAddedOncePerRequest) {
    engine::GameObject* tile = Make("World/Tiles/Tile/srp.prefab");
    auto order = [&](const char* name) {
        return Child(tile, name)->GetComponent<engine::MeshRenderer>()->sortingOrder;
    };
    Frame();
    EXPECT_EQ(order("s0"), 15);
    EXPECT_EQ(order("s1"), 1);
    auto* srp = tile->GetComponent<AsyncTileSRP>();
    srp->LoadOther();
    srp->LoadOther();
    EXPECT_EQ(order("s1"), 4);
    EXPECT_EQ(order("s2"), 2);  // empty sprite name: skipped
    ASSERT_TRUE(FramesUntil([&] { return HasMesh(tile, "s1"); }));
    EXPECT_TRUE(HasMesh(tile, "s0"));
    EXPECT_FALSE(HasMesh(tile, "s2"));
    EXPECT_EQ(order("s0"), 15);

    // A base node with an empty sprite name loads nothing and keeps its order.
    engine::GameObject* empty = Make("World/Tiles/Tile/emptysrp.prefab");
    Frames(3);
    EXPECT_EQ(Child(empty, "s0")->GetComponent<engine::MeshRenderer>()->sortingOrder, 5);
    EXPECT_FALSE(HasMesh(empty, "s0"));
}

TEST_F(AsyncTileTest, ADetailWithoutItsRendererStopsTheRequestUntilALaterCall) {
    engine::GameObject* go = engine::GameObject::Create("tile");
    auto* async = go->AddComponent<AsyncTile>();
    Frame();  // no nodes: nothing at start
    auto* sr = engine::GameObject::Create("one")->AddComponent<engine::SpriteRenderer>();
    async->m_nodes = {{sr, "World/Tiles/Atlas/set.prefab", "base"},
                      {nullptr, "World/Tiles/Atlas/set.prefab", "d1"},
                      {sr, "World/Tiles/Atlas/set.prefab", "d2"}};
    async->LoadOther();
    EXPECT_FALSE(async->m_loaded);
    EXPECT_TRUE(Logged(errors, "[AsyncTile] tile: node 1 has no sprite renderer"));
    async->m_nodes[1].renderer = sr;
    async->LoadOther();
    EXPECT_TRUE(async->m_loaded);

    // The batched sprites go on every node's object; a node without one names the tile.
    errors.clear();
    async->m_nodes.push_back({nullptr, "", ""});
    async->ChangeBatcher();
    EXPECT_EQ(sr->gameObject()->GetComponents<kez::BatcherRenderer>().size(), 3u);
    EXPECT_TRUE(Logged(errors, "tile"));

    // A single node: LoadOther only marks the details as requested.
    auto* single = engine::GameObject::Create("single")->AddComponent<AsyncTile>();
    single->m_nodes = {{sr, "World/Tiles/Atlas/set.prefab", "base"}};
    single->LoadOther();
    EXPECT_TRUE(single->m_loaded);
}

}  // namespace
