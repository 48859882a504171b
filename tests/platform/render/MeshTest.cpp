#include <functional>

#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

using MeshTest = render_test::RenderTest;

std::shared_ptr<Mesh> quad() {
    auto m = std::make_shared<Mesh>();
    EXPECT_TRUE(m->SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
    EXPECT_TRUE(m->SetTriangles({0, 1, 2, 0, 2, 3}));
    return m;
}

TEST_F(MeshTest, ChannelsBoundsAndNormals) {
    auto m = quad();
    // Setting the triangles recalculated the bounds.
    EXPECT_EQ(m->bounds().center, Vector3(0.5f, 0.5f, 0));
    EXPECT_EQ(m->bounds().size(), Vector3(1, 1, 0));
    EXPECT_TRUE(m->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_TRUE(m->SetUV2({{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
    EXPECT_TRUE(m->SetUV3({{1, 1}, {1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(m->uv2()[2], Vector2(2, 2));
    EXPECT_EQ(m->GetUVs(2)[0], Vector2(1, 1));
    m->RecalculateNormals();
    // Clockwise seen from -z: the normals face the viewer there.
    for (const Vector3& n : m->normals()) EXPECT_EQ(n, Vector3(0, 0, -1));

    // Moving the vertices leaves the bounds until recalculated.
    EXPECT_TRUE(m->SetVertices({{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 2}}));
    EXPECT_EQ(m->bounds().size(), Vector3(1, 1, 0));
    m->RecalculateBounds();
    EXPECT_EQ(m->bounds().max(), Vector3(4, 4, 2));

    // More vertices: the filled channels grow with zeros, the indices stay.
    EXPECT_TRUE(m->SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 2, 2}}));
    EXPECT_EQ(m->uv().size(), 5u);
    EXPECT_EQ(m->uv()[4], Vector2(0, 0));
    EXPECT_EQ(m->triangles().size(), 6u);

    // Sub-meshes.
    m->SetSubMeshCount(2);
    EXPECT_TRUE(m->SetTriangles({2, 3, 4}, 1));
    EXPECT_EQ(m->GetTriangles(0).size(), 6u);
    EXPECT_EQ(m->triangles().size(), 9u);

    m->Clear();
    EXPECT_EQ(m->vertexCount(), 0);
    EXPECT_TRUE(m->uv().empty());
    EXPECT_EQ(m->subMeshCount(), 1);
    EXPECT_EQ(m->bounds().size(), Vector3(0, 0, 0));
}

// A mesh rebuilt every frame from the caller's arrays allocates nothing once
// its channels are large enough: the copies go into storage that Clear keeps.
TEST_F(MeshTest, CopiedArraysAreTakenWholeIntoStorageThatClearKeeps) {
    Mesh m;
    const std::vector<Vector3> verts{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};  // a tail vertex no index uses
    const std::vector<Vector2> uvs(4, Vector2(0.5f, 1));
    const std::vector<int> tris{0, 1, 2};
    ASSERT_TRUE(m.CopyVertices(verts));
    ASSERT_TRUE(m.CopyTriangles(tris, 0));
    ASSERT_TRUE(m.CopyUVs(0, uvs));
    m.RecalculateNormals();
    EXPECT_EQ(m.vertices(), verts);
    EXPECT_EQ(m.bounds().min(), Vector3(0, 0, 0));
    const Vector3* vp = m.vertices().data();
    const Vector2* up = m.uv().data();
    const int* tp = m.GetTriangles(0).data();
    const Vector3* np = m.normals().data();

    m.Clear();
    EXPECT_EQ(m.vertexCount(), 0);
    EXPECT_TRUE(m.GetTriangles(0).empty());
    ASSERT_TRUE(m.CopyVertices(verts));
    ASSERT_TRUE(m.CopyTriangles(tris, 0));
    ASSERT_TRUE(m.CopyUVs(0, uvs));
    m.RecalculateNormals();
    EXPECT_EQ(m.vertices().data(), vp);
    EXPECT_EQ(m.uv().data(), up);
    EXPECT_EQ(m.GetTriangles(0).data(), tp);
    EXPECT_EQ(m.normals().data(), np);
    EXPECT_EQ(m.uv()[3], Vector2(0.5f, 1));
}

// The arrays share one block that moves when any of them outgrows it: every
// other array must arrive intact, also when the source is the mesh's own.
TEST_F(MeshTest, ArraysKeepTheirContentsWhenAnotherOutgrowsTheStorage) {
    Mesh m;
    ASSERT_TRUE(m.SetVertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    ASSERT_TRUE(m.SetTriangles({0, 1, 2}));
    ASSERT_TRUE(m.SetUV({{0.25f, 0}, {0.5f, 0}, {0.75f, 0}}));
    ASSERT_TRUE(m.SetColors({Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)}));
    const std::vector<Vector2> uv = m.uv();
    const std::vector<Color> colors = m.colors();

    struct Step {
        const char* change;
        std::function<bool()> apply;
    };
    const Step steps[] = {
        {"a channel added", [&] { return m.CopyUVs(1, m.uv()); }},
        {"a second sub-mesh",
         [&] {
             m.SetSubMeshCount(2);
             return m.CopyTriangles(m.GetTriangles(0), 1);
         }},
        {"a longer index list",
         [&] {
             return m.SetTriangles({2, 1, 0, 0, 1, 2, 1, 2, 0}, 1);
         }},
        {"normals added",
         [&] {
             m.RecalculateNormals();
             return true;
         }},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.apply()) << s.change;
        EXPECT_EQ(m.vertices()[2], Vector3(0, 0, 1)) << s.change;
        EXPECT_EQ(m.GetTriangles(0), (std::vector<int>{0, 1, 2})) << s.change;
        EXPECT_EQ(m.uv(), uv) << s.change;
        EXPECT_EQ(m.colors(), colors) << s.change;
    }
    EXPECT_EQ(m.uv2(), uv);
    EXPECT_EQ(m.GetTriangles(1).size(), 9u);

    // More vertices than there is room for: the filled channels grow with zeros.
    ASSERT_TRUE(m.SetVertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}}));
    EXPECT_EQ(m.uv()[1], uv[1]);
    EXPECT_EQ(m.uv2()[3], Vector2(0, 0));
    EXPECT_EQ(m.colors()[3], Color(0, 0, 0, 0));
    EXPECT_EQ(m.normals()[3], Vector3(0, 0, 0));
    EXPECT_EQ(m.triangles(), (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2, 1, 2, 0}));

    // A copy has arrays of its own.
    Mesh copy(m);
    ASSERT_TRUE(m.CopyVertices(std::vector<Vector3>(4, Vector3(9, 9, 9))));
    EXPECT_EQ(copy.vertices()[3], Vector3(5, 5, 5));
    EXPECT_EQ(copy.GetTriangles(1).size(), 9u);
    EXPECT_EQ(copy.colors(), m.colors());
}

// Arrays written in place keep the rules of the sets: new entries read zero
// (also where a channel held values before it was emptied), a refused count
// changes nothing, and a channel that outgrows the block moves the others whole.
TEST_F(MeshTest, ArraysWrittenInPlaceKeepTheRulesOfTheSets) {
    Mesh m;
    EXPECT_TRUE(m.WriteUVs(0).empty());  // no vertices yet
    std::span<Vector3> v = m.WriteVertices(3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2], Vector3(0, 0, 0));
    v[0] = {1, 0, 0}, v[1] = {0, 1, 0}, v[2] = {0, 0, 1};
    ASSERT_TRUE(m.SetTriangles({0, 1, 2}));
    ASSERT_TRUE(m.SetColors({Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)}));
    EXPECT_EQ(m.vertices(), (std::vector<Vector3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));

    v = m.WriteVertices(5);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[2], Vector3(0, 0, 1));
    EXPECT_EQ(v[4], Vector3(0, 0, 0));
    EXPECT_EQ(m.colors()[4], Color(0, 0, 0, 0));
    EXPECT_TRUE(m.WriteVertices(2).empty());  // the triangle reaches vertex 2
    EXPECT_EQ(m.vertexCount(), 5);
    EXPECT_TRUE(m.WriteVertices(70000).empty());  // past 16-bit indices
    EXPECT_EQ(m.vertexCount(), 5);

    ASSERT_TRUE(m.SetUV(std::vector<Vector2>(5, Vector2(3, 3))));
    ASSERT_TRUE(m.SetUV({}));
    std::span<Vector2> uv = m.WriteUVs(0);
    ASSERT_EQ(uv.size(), 5u);
    for (const Vector2& p : uv) EXPECT_EQ(p, Vector2(0, 0));
    uv[1] = {0.5f, 0.25f};
    EXPECT_EQ(m.uv()[1], Vector2(0.5f, 0.25f));

    m.WriteUVs(3)[4] = {7, 7};
    EXPECT_EQ(m.uv4()[4], Vector2(7, 7));
    EXPECT_EQ(m.uv()[1], Vector2(0.5f, 0.25f));
    EXPECT_EQ(m.vertices()[1], Vector3(0, 1, 0));
    EXPECT_EQ(m.colors()[2], Color(0, 0, 1, 1));
    EXPECT_EQ(m.triangles(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(m.uv2().empty());
    EXPECT_TRUE(m.WriteUVs(8).empty());
    EXPECT_TRUE(m.WriteUVs(-1).empty());
}

// A small mesh keeps its arrays inside itself until a new channel would
// move one there: they then move out whole, also when the source is the
// channel that moves.
TEST_F(MeshTest, ArraysMoveOutOfASmallMeshWhole) {
    Mesh m;
    const std::vector<Vector2> uv{{0.25f, 0}, {0.5f, 0}, {0.75f, 1}};
    ASSERT_TRUE(m.SetVertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    ASSERT_TRUE(m.SetUV2(uv));
    ASSERT_TRUE(m.CopyUVs(0, m.uv2()));  // lands before the second channel
    EXPECT_EQ(m.uv(), uv);
    EXPECT_EQ(m.uv2(), uv);
    EXPECT_EQ(m.vertices()[2], Vector3(0, 0, 1));

    // Past the room inside the mesh: the channels grow with zeros.
    ASSERT_TRUE(m.SetVertices(std::vector<Vector3>(40, Vector3(1, 1, 1))));
    EXPECT_EQ(m.uv2()[2], uv[2]);
    EXPECT_EQ(m.uv()[39], Vector2(0, 0));
    Mesh copy(m);
    EXPECT_EQ(copy.uv(), m.uv());
    EXPECT_NE(copy.uv().data(), m.uv().data());
}

TEST_F(MeshTest, SpriteGeometryIsAPivotRelativeQuad) {
    auto tex = std::make_shared<Texture2D>(100, 50, TextureFormat::RGBA32, false);
    Sprite s;
    s.texture = tex;
    s.rect = {10, 20, 40, 20};
    s.pixelsPerUnit = 20;
    EXPECT_EQ(s.vertices(), (std::vector<Vector2>{{-1, 0.5f}, {1, 0.5f}, {-1, -0.5f}, {1, -0.5f}}));
    EXPECT_EQ(s.triangles(), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(s.uv(), (std::vector<Vector2>{{0.1f, 0.8f}, {0.5f, 0.8f}, {0.1f, 0.4f}, {0.5f, 0.4f}}));
    s.pivot = {0, 0};
    EXPECT_EQ(s.vertices()[3], Vector2(2, 0));

    // Authored geometry, in pixels of the rectangle.
    EXPECT_TRUE(s.OverrideGeometry({{0, 0}, {40, 0}, {20, 20}}, {0, 2, 1}));
    EXPECT_EQ(s.vertices(), (std::vector<Vector2>{{0, 0}, {2, 0}, {1, 1}}));
    EXPECT_EQ(s.uv()[2], Vector2(0.3f, 0.8f));
    EXPECT_EQ(s.triangles().size(), 3u);
}

TEST_F(MeshTest, RendererBoundsFollowTheirObject) {
    GameObject* go = GameObject::Create("M");
    go->transform()->SetPosition({10, 0, 0});
    go->transform()->SetLocalScale({2, 2, 2});
    go->AddComponent<MeshFilter>()->SetSharedMesh(quad());
    auto* r = go->AddComponent<MeshRenderer>();
    EXPECT_EQ(r->bounds().center, Vector3(11, 1, 0));
    EXPECT_EQ(r->bounds().size(), Vector3(2, 2, 0));
    r->SetBounds(Bounds({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(r->bounds().center, Vector3(0, 0, 0));
    r->ResetBounds();
    EXPECT_EQ(r->bounds().center, Vector3(11, 1, 0));

    // Skinned bounds go through the root bone.
    GameObject* bone = GameObject::Create("Bone");
    bone->transform()->SetPosition({0, 5, 0});
    auto* skinned = go->AddComponent<SkinnedMeshRenderer>();
    skinned->SetSharedMesh(quad());
    skinned->rootBone = Ref<Transform>(bone->transform());
    EXPECT_EQ(skinned->bounds().center, Vector3(0.5f, 5.5f, 0));

    // A sliced sprite covers its size about the pivot.
    GameObject* sg = GameObject::Create("S");
    auto* sr = sg->AddComponent<SpriteRenderer>();
    auto sprite = std::make_shared<Sprite>();
    sprite->rect = {0, 0, 200, 100};
    sprite->pivot = {0, 0};
    sr->SetSprite(sprite);
    EXPECT_EQ(sr->size(), Vector2(2, 1));
    EXPECT_EQ(sr->bounds().center, Vector3(1, 0.5f, 0));
    sr->SetDrawMode(SpriteDrawMode::Sliced);
    sr->SetSize({6, 4});
    EXPECT_EQ(sr->bounds().size(), Vector3(6, 4, 0));
    sr->flipX = true;
    EXPECT_EQ(sr->bounds().center, Vector3(-3, 2, 0));
}

// The world box is kept between reads: every change it depends on must
// show in the next read.
TEST_F(MeshTest, RendererBoundsFollowEveryChangeAfterARead) {
    GameObject* grand = GameObject::Create("G");
    GameObject* parent = GameObject::Create("P");
    GameObject* go = GameObject::Create("M");
    go->transform()->SetPosition({10, 0, 0});
    auto* filter = go->AddComponent<MeshFilter>();
    filter->SetSharedMesh(quad());
    auto* r = go->AddComponent<MeshRenderer>();
    struct Step {
        const char* change;
        std::function<void()> apply;
        Vector3 center, size;
    };
    const Step steps[] = {
        {"first read", [] {}, {10.5f, 0.5f, 0}, {1, 1, 0}},
        {"own move",
         [&] {
             go->transform()->SetLocalPosition({20, 0, 0});
         },
         {20.5f, 0.5f, 0},
         {1, 1, 0}},
        {"own scale",
         [&] {
             go->transform()->SetLocalScale({2, 2, 2});
         },
         {21, 1, 0},
         {2, 2, 0}},
        {"parented in place", [&] { go->transform()->SetParent(parent->transform(), false); }, {21, 1, 0}, {2, 2, 0}},
        {"parent move",
         [&] {
             parent->transform()->SetPosition({0, 5, 0});
         },
         {21, 6, 0},
         {2, 2, 0}},
        {"grandparent move",
         [&] {
             parent->transform()->SetParent(grand->transform(), false);
             grand->transform()->SetPosition({0, 0, 3});
         },
         {21, 6, 3},
         {2, 2, 0}},
        {"grandparent turn",
         [&] { grand->transform()->SetRotation(Quaternion::Euler(0, 0, 90)); },
         {-6, 21, 3},
         {2, 2, 0}},
        {"unparented, keeping the world pose",
         [&] {
             go->transform()->SetParent(nullptr, true);
             grand->transform()->SetPosition({100, 0, 0});
         },
         {-6, 21, 3},
         {2, 2, 0}},
        {"mesh box set",
         [&] {
             filter->sharedMesh()->SetBounds(Bounds({0, 0, 0}, {2, 4, 6}));
         },
         {-5, 20, 3},
         {8, 4, 12}},
        {"mesh vertices",
         [&] {
             EXPECT_TRUE(filter->sharedMesh()->SetVertices({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}}));
             filter->sharedMesh()->RecalculateBounds();
         },
         {-7, 22, 3},
         {4, 4, 0}},
        {"other mesh", [&] { filter->SetSharedMesh(quad()); }, {-6, 21, 3}, {2, 2, 0}},
        {"no mesh", [&] { filter->SetSharedMesh(nullptr); }, {-5, 20, 3}, {0, 0, 0}},
    };
    for (const Step& s : steps) {
        s.apply();
        // Read twice: the second read comes from what the first kept.
        for (int read = 0; read < 2; ++read) {
            const Bounds b = r->bounds();
            EXPECT_NEAR(b.center.x, s.center.x, 1e-4) << s.change;
            EXPECT_NEAR(b.center.y, s.center.y, 1e-4) << s.change;
            EXPECT_NEAR(b.center.z, s.center.z, 1e-4) << s.change;
            EXPECT_NEAR(b.size().x, s.size.x, 1e-4) << s.change;
            EXPECT_NEAR(b.size().y, s.size.y, 1e-4) << s.change;
            EXPECT_NEAR(b.size().z, s.size.z, 1e-4) << s.change;
        }
    }

    // A copy of the object has its own box.
    filter->SetSharedMesh(quad());
    const Bounds before = r->bounds();
    GameObject* copy = Instantiate(*go, parent->transform(), false);
    ASSERT_NE(copy, nullptr);
    const Bounds copied = copy->GetComponent<MeshRenderer>()->bounds();
    EXPECT_EQ(copied.center, copy->transform()->TransformPoint({0.5f, 0.5f, 0}));
    EXPECT_NE(copied.center, before.center);
    EXPECT_EQ(r->bounds().center, before.center);
}

}  // namespace
