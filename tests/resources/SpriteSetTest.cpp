// Sprite sets: plain, nine-slice and tiled meshes against vertices worked
// out by hand, name lookups across atlases, and per-sprite material copies.

#include <gtest/gtest.h>

#include "platform/assets/Sprite.h"
#include "resources/MulSprite.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/SingleAtlas.h"
#include "resources/SpriteMeshes.h"
#include "tests/resources/BindingEnvironment.h"

namespace {

using engine::Vector2;
using engine::Vector3;

// The rect is x, y, width and height, and the border is left, bottom, right and top, all in
// pixels. Dividing by pixelsPerUnit gives units, so at the default 10 a 40 pixel width is 4 units.
// Each call also creates its own texture, so no two sprites made here share one.
std::shared_ptr<engine::Sprite> MakeSprite(const std::string& name, std::array<float, 4> rect,
                                           std::array<float, 4> border = {}, float ppu = 10) {
    auto s = std::make_shared<engine::Sprite>();
    s->SetName(name);
    s->texture = std::make_shared<engine::Texture2D>(64, 64);
    s->rect = rect;
    s->border = border;
    s->pixelsPerUnit = ppu;
    return s;
}

// One expected vertex: its place on the flat x-z plane and its first texture coordinate. There is
// no y because ExpectGrid requires it to be exactly zero.
struct XZ {
    float x, z, u, v;
};

// Compares vertices in order, so the expected list fixes the vertex layout as well as the
// positions. The second coordinates must equal the first ones exactly. A wrong count leaves only
// this helper, before the loop could index past the shorter list; the calling test still goes on.
void ExpectGrid(const engine::Mesh& mesh, const std::vector<XZ>& expected) {
    ASSERT_EQ(mesh.vertexCount(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_NEAR(mesh.vertices()[i].x, expected[i].x, 1e-5f);
        EXPECT_EQ(mesh.vertices()[i].y, 0.f);
        EXPECT_NEAR(mesh.vertices()[i].z, expected[i].z, 1e-5f);
        EXPECT_NEAR(mesh.uv()[i].x, expected[i].u, 1e-5f);
        EXPECT_NEAR(mesh.uv()[i].y, expected[i].v, 1e-5f);
        EXPECT_EQ(mesh.uv2()[i], mesh.uv()[i]);
    }
}

class MulSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 40 x 20 pixels at 10 per unit: 4 x 2 units; borders left 2,
        // bottom 1, right 4, top 3 pixels.
        set.mSprites = {MakeSprite("panel", {0, 0, 40, 20}, {2, 1, 4, 3}),
                        MakeSprite("top", {0, 0, 40, 20}, {0, 0, 0, 5}), MakeSprite("plain", {0, 0, 20, 10})};
        // Both material lists run parallel to mSprites: the material at index i belongs to the
        // sprite at index i. A sprite added above needs a matching entry in each list.
        for (int i = 0; i < 3; ++i) {
            set.materials.push_back(std::make_shared<engine::Material>());
            set.zOffMaterials.push_back(std::make_shared<engine::Material>());
        }
    }
    kez::MulSprite set;
};

TEST_F(MulSpriteTest, NineSliceKeepsEachBorderOnItsOwnSide) {
    // Asked 6 x 1 units: x grows to 6, z stays at the sprite's 2.
    auto mesh = set.GetSliceMesh("panel", {6, 1});
    ASSERT_TRUE(mesh);
    // The borders are the pixel borders divided by 10, and hx and hz are half of the resulting 6 x
    // 2 mesh. W and H are the sprite's own size, not the requested one: texture coordinates divide
    // by them, so the left border ends at 0.2 / 4 = 0.05 however wide the mesh gets. That is what
    // keeps the borders unstretched.
    const float l = 0.2f, b = 0.1f, r = 0.4f, t = 0.3f, hx = 3, hz = 1, W = 4, H = 2;
    // Four patches of four vertices, one for each corner: bottom left 0-3, bottom right 4-7, top
    // right 8-11, top left 12-15. Each patch runs from its lower left point to lower right, upper
    // right and upper left. The edges and the centre add no vertices of their own; they join
    // points of these patches.
    ExpectGrid(*mesh, {{-hx, -hz, 0, 0},
                       {l - hx, -hz, l / W, 0},
                       {l - hx, b - hz, l / W, b / H},
                       {-hx, b - hz, 0, b / H},
                       {hx - r, -hz, (W - r) / W, 0},
                       {hx, -hz, 1, 0},
                       {hx, b - hz, 1, b / H},
                       {hx - r, b - hz, (W - r) / W, b / H},
                       {hx - r, hz - t, (W - r) / W, (H - t) / H},
                       {hx, hz - t, 1, (H - t) / H},
                       {hx, hz, 1, 1},
                       {hx - r, hz, (W - r) / W, 1},
                       {-hx, hz - t, 0, (H - t) / H},
                       {l - hx, hz - t, l / W, (H - t) / H},
                       {l - hx, hz, l / W, 1},
                       {-hx, hz, 0, 1}});
    const std::vector<int> tris = mesh->triangles();
    // Nine cells of two triangles with three indices each make 54.
    ASSERT_EQ(tris.size(), 54u);
    EXPECT_EQ(std::vector<int>(tris.begin(), tris.begin() + 6), (std::vector<int>{0, 3, 2, 0, 2, 1}));
    // The last triangle belongs to the centre cell: 2, 8 and 7 are the inner points of the bottom
    // left, top right and bottom right patches.
    EXPECT_EQ(std::vector<int>(tris.end() - 3, tris.end()), (std::vector<int>{2, 8, 7}));
    // Every call makes a new mesh.
    EXPECT_NE(set.GetSliceMesh("panel", {6, 1}), mesh);
}

TEST_F(MulSpriteTest, SmallRequestsGiveTheSpriteSizeAndATopBorderAloneSlices) {
    // The panel is 4 x 2 units, more than the 1 x 1 asked, so neither axis shrinks. Vertex 0 is
    // the outer bottom left point at x = -4 / 2, and vertex 10 the outer top right one at z = 2 /
    // 2.
    auto small = set.GetSliceMesh("panel", {1, 1});
    ASSERT_TRUE(small);
    EXPECT_NEAR(small->vertices()[0].x, -2, 1e-6f);
    EXPECT_NEAR(small->vertices()[10].z, 1, 1e-6f);

    // The request raises z from 2 to 4 units, so hz is 2. The 5 pixel top border is 0.5 units,
    // which puts vertex 12 at z = 1.5, while its texture coordinate still uses the sprite height:
    // (2 - 0.5) / 2 = 0.75. With no bottom border, vertex 3 falls on the lower edge beside vertex
    // 0.
    auto top = set.GetSliceMesh("top", {4, 4});
    ASSERT_TRUE(top);
    ASSERT_EQ(top->vertexCount(), 16);
    EXPECT_NEAR(top->vertices()[12].z, 2 - 0.5f, 1e-6f);  // hz - top border
    EXPECT_NEAR(top->uv()[12].y, 1.5f / 2, 1e-6f);
    EXPECT_NEAR(top->vertices()[3].z, -2, 1e-6f);  // no bottom border

    // Without any border: the shared plain mesh.
    EXPECT_EQ(set.GetSliceMesh("plain", {9, 9}), set.GetMesh("plain"));
    EXPECT_EQ(set.GetSliceMesh("missing", {1, 1}), nullptr);
}

TEST_F(MulSpriteTest, TiledQuadRepeatsTheTextureOverTheSpriteSize) {
    // The pair counts repeats, not units. The quad keeps the 2 x 1 units of the 20 x 10 pixel
    // sprite, and only the texture coordinates grow, to 3 across and 2 up.
    auto mesh = set.GetTiledMesh("plain", {3, 2});
    ASSERT_TRUE(mesh);
    ExpectGrid(*mesh, {{-1, -0.5f, 0, 0}, {1, -0.5f, 3, 0}, {1, 0.5f, 3, 2}, {-1, 0.5f, 0, 2}});
    EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 3, 2, 0, 2, 1}));
    EXPECT_EQ(set.GetTiledMesh("missing", {1, 1}), nullptr);
}

TEST_F(MulSpriteTest, PlainMeshesAndMaterialsFollowTheSpriteList) {
    auto mesh = set.GetMesh("plain");
    ASSERT_TRUE(mesh);
    // The sprite quad in the x-y plane: 2 x 1 units about the pivot.
    ASSERT_EQ(mesh->vertexCount(), 4);
    // Unlike the sliced grid, this quad starts at the upper left and ends at the lower right, so
    // its index order differs from that of the tiled quad as well.
    EXPECT_EQ(mesh->vertices()[0], (Vector3{-1, 0.5f, 0}));
    EXPECT_EQ(mesh->vertices()[3], (Vector3{1, -0.5f, 0}));
    EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(mesh->uv2(), mesh->uv());
    // A second request gives the same mesh object, so a change made to it by one user is seen by
    // the others.
    EXPECT_EQ(set.GetMesh("plain"), mesh);

    EXPECT_EQ(set.GetMaterial("top"), set.materials[1]);
    EXPECT_EQ(set.GetZOffMaterial("plain"), set.zOffMaterials[2]);
    EXPECT_EQ(set.GetMaterial("missing"), nullptr);
    // Leaves a list shorter than the sprite list. "top" is at index 1, now past the end, and the
    // lookup must answer null instead of reading there.
    set.zOffMaterials.resize(1);
    EXPECT_EQ(set.GetZOffMaterial("top"), nullptr);

    kez::MulSprite empty;
    EXPECT_EQ(empty.GetSprite("panel"), nullptr);
    EXPECT_EQ(empty.GetMesh("panel"), nullptr);
    EXPECT_EQ(empty.GetSliceMesh("panel", {1, 1}), nullptr);
    EXPECT_EQ(empty.GetMaterial("panel"), nullptr);
}

TEST_F(MulSpriteTest, FillingAKeptMeshReusesItAndRefusesWhatDoesNotSlice) {
    engine::Mesh mesh;
    ASSERT_TRUE(set.FillSliceMesh("panel", {6, 1}, mesh));
    // Remembers where the vertices are stored. The same address after the next fill shows that a
    // mesh already holding 16 vertices is rewritten in place, without a new allocation.
    const Vector3* storage = mesh.vertices().data();
    ASSERT_TRUE(set.FillSliceMesh("top", {8, 8}, mesh));
    EXPECT_EQ(mesh.vertices().data(), storage);
    EXPECT_NEAR(mesh.vertices()[0].x, -4, 1e-6f);
    // A sprite without borders and an unknown name are both refused. The caller has to look at the
    // result, because the mesh keeps the 16 vertices of the last successful fill.
    EXPECT_FALSE(set.FillSliceMesh("plain", {1, 1}, mesh));
    EXPECT_FALSE(set.FillSliceMesh("missing", {1, 1}, mesh));
    EXPECT_EQ(mesh.vertexCount(), 16);

    // Indices changed by anyone else between two fills are put back.
    const std::vector<int> slice(std::begin(kez::SpriteMeshes::SliceTriangles()),
                                 std::end(kez::SpriteMeshes::SliceTriangles()));
    // The plus turns each lambda into a plain function pointer; without it the two would have
    // different types and could not share one list. The first change alters the number of indices.
    // The second keeps all 54 and only reverses them, so comparing sizes alone would miss it.
    for (auto change : {+[](engine::Mesh& m) {
                            m.SetTriangles({0, 1, 2});
                        },
                        +[](engine::Mesh& m) {
                            std::vector<int> reversed(m.GetTriangles(0).rbegin(), m.GetTriangles(0).rend());
                            m.CopyTriangles(reversed, 0, false);
                        }}) {
        change(mesh);
        // Makes sure the change really took effect, since otherwise the check after the refill
        // would prove nothing.
        ASSERT_NE(mesh.GetTriangles(0), slice);
        ASSERT_TRUE(set.FillSliceMesh("panel", {6, 1}, mesh));
        EXPECT_EQ(mesh.GetTriangles(0), slice);
    }
}

// A refill writes into the mesh's own storage: whatever anyone changed in
// between, the mesh must read back as one filled fresh.
TEST_F(MulSpriteTest, ARefilledMeshReadsBackAsAFreshOne) {
    // The reference mesh, filled once and never touched, against which each disturbed mesh is
    // compared.
    engine::Mesh fresh;
    ASSERT_TRUE(set.FillSliceMesh("panel", {6, 1}, fresh));
    struct Change {
        const char* name;
        void (*apply)(engine::Mesh&);
    };
    // Each entry disturbs a different part of the mesh: a channel emptied, overwritten or added,
    // the vertex count, the sub-mesh count, the bounds, or everything at once.
    const Change changes[] = {
        {"second uv emptied", [](engine::Mesh& m) { m.SetUV2({}); }},
        {"uv overwritten",
         [](engine::Mesh& m) {
             m.WriteUVs(0)[5] = {9, 9};
         }},
        {"colors added", [](engine::Mesh& m) { m.SetColors(std::vector<engine::Color>(16)); }},
        {"more vertices", [](engine::Mesh& m) { m.SetVertices(std::vector<Vector3>(20, Vector3(1, 1, 1))); }},
        {"a second sub-mesh", [](engine::Mesh& m) { m.SetSubMeshCount(2); }},
        {"bounds moved",
         [](engine::Mesh& m) {
             m.SetBounds(engine::Bounds({5, 5, 5}, {1, 1, 1}));
         }},
        {"cleared", [](engine::Mesh& m) { m.Clear(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        engine::Mesh mesh;
        // Starts from another sprite and size, so that anything left over shows up: vertex 0 is at
        // x = -4 here and must end at -3 after the panel fill.
        ASSERT_TRUE(set.FillSliceMesh("top", {8, 8}, mesh));
        c.apply(mesh);
        ASSERT_TRUE(set.FillSliceMesh("panel", {6, 1}, mesh));
        EXPECT_EQ(mesh.vertices(), fresh.vertices());
        EXPECT_EQ(mesh.uv(), fresh.uv());
        EXPECT_EQ(mesh.uv2(), fresh.uv2());
        EXPECT_TRUE(mesh.colors().empty());
        EXPECT_EQ(mesh.subMeshCount(), 1);
        EXPECT_EQ(mesh.triangles(), fresh.triangles());
        EXPECT_EQ(mesh.bounds().center, fresh.bounds().center);
        EXPECT_EQ(mesh.bounds().size(), fresh.bounds().size());
    }
}

// Names are compared by their bytes in words of eight: lengths around the
// word edges, names alike but for their last byte, and more names than the
// first table holds must each find their own sprite.
TEST(MulSpriteNamesTest, EveryNameFindsItsOwnSpriteAndNoOther) {
    kez::MulSprite set;
    // The lengths run from 0 through 7, 8, 16 and 17 up to 34 bytes, so names end before, on and
    // just after a word edge. The name with a zero byte needs its length given, as the string
    // would otherwise stop at "nul".
    const std::vector<std::string> names = {"",
                                            "a",
                                            "abc",
                                            "abcd",
                                            "abcdefg",
                                            "abcdefgh",
                                            "abcdefgi",
                                            "abcdefghijklmnop",
                                            "abcdefghijklmnoq",
                                            "abcdefghijklmnopq",
                                            "abcdefghijklmnopr",
                                            std::string("nul\0byte", 8),
                                            "a_long_sprite_name_of_many_words_1",
                                            "a_long_sprite_name_of_many_words_2"};
    for (const std::string& name : names) set.mSprites.push_back(MakeSprite(name, {0, 0, 8, 8}));
    // Brings the set to 54 sprites.
    for (int i = 0; i < 40; ++i) set.mSprites.push_back(MakeSprite("icon_" + std::to_string(i), {0, 0, 8, 8}));
    for (std::size_t i = 0; i < set.mSprites.size(); ++i)
        EXPECT_EQ(set.GetSprite(set.mSprites[i]->name()), set.mSprites[i]) << set.mSprites[i]->name();
    // Near misses: names one byte shorter or longer than a stored one, or different only in the
    // last byte. "nul" would be found if the comparison stopped at the zero byte.
    for (const char* missing : {"b", "abcdef", "abcdefghi", "abcdefghijklmno", "abcdefghijklmnopqr",
                                "a_long_sprite_name_of_many_words_3", "icon_40", "nul"})
        EXPECT_EQ(set.GetSprite(missing), nullptr) << missing;
    // Differs from the stored name only after the zero byte, so the bytes behind it must count
    // too.
    EXPECT_EQ(set.GetSprite(std::string("nul\0bytf", 8)), nullptr);
}

TEST(MulSpriteAtlasTest, NamesResolveToTheLastAtlasAndMeshesAreBuiltOnce) {
    kez::MulSpriteAtlas set;
    kez::SpriteAtlas one, two;
    one.createMesh = true;
    one.material = std::make_shared<engine::Material>();
    one.zOffMaterial = std::make_shared<engine::Material>();
    one.mSprites = {MakeSprite("a", {0, 0, 8, 8}), MakeSprite("dup", {0, 0, 8, 8})};
    two.material = std::make_shared<engine::Material>();
    two.material->SetName("two");
    two.mSprites = {MakeSprite("dup", {8, 8, 8, 8})};
    // The atlases are copied into the set, which is why the lookup below is compared with an
    // element of mAtlases and not with the local variable. Materials are shared pointers, so
    // comparing those with the locals still works.
    set.mAtlases = {one, two};

    // Both atlases hold a "dup"; the later one wins, and its material comes with it.
    EXPECT_EQ(set.GetSpriteAtlas("dup"), &set.mAtlases[1]);
    EXPECT_EQ(set.GetMaterial("dup"), two.material);
    EXPECT_EQ(set.GetZOffMaterial("a"), one.zOffMaterial);
    EXPECT_EQ(set.GetClipMaterial("a"), nullptr);
    EXPECT_EQ(set.GetSprite("missing"), nullptr);

    // Prebuilt at indexing; unit corners as second coordinates.
    auto mesh = set.GetMesh("a");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->uv2(), (std::vector<Vector2>{{0, 1}, {1, 1}, {0, 0}, {1, 0}}));
    EXPECT_EQ(set.GetMesh("a"), mesh);

    std::vector<std::string> warnings;
    // The listener writes to a local vector, so it has to be removed before the test ends.
    auto id = engine::Debug::AddListener([&](const std::string& text, const std::string&, engine::LogType t) {
        if (t == engine::LogType::Warning) warnings.push_back(text);
    });
    ASSERT_TRUE(set.GetMesh("dup"));
    // The second request must stay silent: the mesh made by the first one is kept, so just one
    // warning is expected. The text ends with the name of the atlas material.
    set.GetMesh("dup");
    engine::Debug::RemoveListener(id);
    EXPECT_EQ(warnings, std::vector<std::string>{"Try to get sprite mesh,but creatmesh is false:two"});
}

using SingleAtlasTest = binding_env::BindingTest;

TEST_F(SingleAtlasTest, SpritesLoadOnDemandAndEachGetsItsOwnMaterialCopies) {
    const std::string path = "Bind/Sets/Single/set.prefab";
    auto tpl = Template(path);
    ASSERT_TRUE(tpl);
    auto* set = tpl->Prototype()->GetComponent<kez::SingleAtlas>();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->CheckSprite("s1"));
    EXPECT_FALSE(set->CheckSprite("other"));

    auto first = set->GetMaterial("s1");
    ASSERT_TRUE(first);
    EXPECT_EQ(set->GetMaterial("s1"), first);
    auto second = set->GetMaterial("s2");
    EXPECT_NE(second, first);
    // A copy for each sprite is needed because each gets its own main texture; writing that to the
    // shared default material would change the picture for the other sprites too.
    EXPECT_NE(first, set->defaultMat);
    ASSERT_TRUE(set->GetSprite("s1"));
    EXPECT_EQ(first->mainTexture(), set->GetSprite("s1")->texture);
    EXPECT_NE(set->GetZOffMaterial("s1"), set->GetClipMaterial("s1"));

    auto mesh = set->GetMesh("s2");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->name(), "s2");
    EXPECT_EQ(set->GetMesh("s2"), mesh);
    // Listed but not in any bundle: none, and no second attempt.
    EXPECT_EQ(set->GetSprite("gone"), nullptr);
    EXPECT_EQ(set->GetMesh("gone"), nullptr);
    EXPECT_EQ(set->GetSprite("other"), nullptr);
}

}  // namespace
