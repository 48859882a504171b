// Character shadow bounds: registration by the layer's character index, the
// materials told the index, and the box fitted to the part of the grown
// bounds the camera sees, against an independent half-space intersection.

#include "rendering/shadows/UCColliderAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>

#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using engine::Vector3;
using kez::UCColliderAccess;

class UCColliderAccessTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        asset = std::make_shared<kez::KezRenderPipelineAsset>();
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
        for (int i = 0; i < 7; ++i) engine::LayerMask::SetLayerName(20 + i, "Layer" + std::to_string(i));
        engine::LayerMask::SetLayerName(8, "Player");
        engine::LayerMask::SetLayerName(10, "Char03");
        camObject = engine::GameObject::Create("Main Camera");
        camObject->SetTag("MainCamera");
        cam = camObject->AddComponent<engine::Camera>();
        cam->SetAspect(16.0f / 9);
    }

    // A character: its object with a box collider and the access component,
    // a skinned renderer child with world bounds and one material.
    UCColliderAccess* Character(int layer, const engine::Bounds& bounds, bool setTargets = true) {
        engine::GameObject* root = engine::GameObject::Create("Character");
        engine::GameObject* go = engine::GameObject::Create("Body");
        go->transform()->SetParent(root->transform(), false);
        go->SetLayer(layer);
        go->AddComponent<engine::BoxCollider>();
        engine::GameObject* mesh = engine::GameObject::Create("Mesh");
        mesh->transform()->SetParent(root->transform(), false);
        auto* smr = mesh->AddComponent<engine::SkinnedMeshRenderer>();
        smr->SetBounds(bounds);
        smr->SetSharedMaterials({std::make_shared<engine::Material>(std::make_shared<engine::Shader>("Char"))});
        auto* access = go->AddComponent<UCColliderAccess>();
        if (setTargets) access->targets.emplace_back(smr);
        return access;
    }
    static engine::BoxCollider* Box(UCColliderAccess* a) {
        return a->gameObject()->GetComponent<engine::BoxCollider>();
    }
    static engine::Material* MaterialOf(UCColliderAccess* a) {
        return a->transform()
            ->parent()
            ->Find("Mesh")
            ->gameObject()
            ->GetComponent<engine::SkinnedMeshRenderer>()
            ->sharedMaterials()[0]
            .get();
    }
    static void Step() { engine::PlayerLoop::Step(0.02); }

    std::shared_ptr<kez::KezRenderPipelineAsset> asset;
    engine::GameObject* camObject = nullptr;
    engine::Camera* cam = nullptr;
};

TEST_F(UCColliderAccessTest, CharactersRegisterUnderTheirLayersIndex) {
    UCColliderAccess* player = Character(8, {{0, 1, 5}, {1, 2, 1}});
    UCColliderAccess* third = Character(10, {{0, 1, 5}, {1, 2, 1}});
    UCColliderAccess* stranger = Character(20, {{0, 1, 5}, {1, 2, 1}});
    Step();
    EXPECT_EQ(UCColliderAccess::singleton()[0].get(), player);
    EXPECT_EQ(UCColliderAccess::singleton()[2].get(), third);
    EXPECT_EQ(third->accessIndex, 2);
    EXPECT_TRUE(MaterialOf(third)->IsKeywordEnabled("_UCSHADOWS_ON"));
    EXPECT_EQ(MaterialOf(third)->GetFloat("_SupportingCharacterIndex"), 2);
    EXPECT_EQ(stranger->accessIndex, 0);
    for (int i : {1, 3, 4}) EXPECT_FALSE(UCColliderAccess::singleton()[std::size_t(i)]) << i;

    // A sixth character layer has no slot: the index stays as it was.
    asset->m_characterLayerNames = {"Player", "Char02", "Char03", "Char04", "Char05", "Layer1"};
    UCColliderAccess* sixth = Character(21, {{0, 1, 5}, {1, 2, 1}});
    sixth->accessIndex = 3;
    Step();
    EXPECT_EQ(sixth->accessIndex, 3);
    EXPECT_FALSE(UCColliderAccess::singleton()[3]);

    // A destroyed character reads as an empty slot.
    engine::Object::DestroyImmediate(player->gameObject());
    EXPECT_FALSE(UCColliderAccess::singleton()[0]);
}

TEST_F(UCColliderAccessTest, WithoutTargetsTheCharactersOwnRenderersServe) {
    UCColliderAccess* c = Character(10, {{0, 1, 5}, {1, 2, 1}}, false);
    Step();
    EXPECT_EQ(c->targets.size(), 1u);
    EXPECT_TRUE(MaterialOf(c)->IsKeywordEnabled("_UCSHADOWS_ON"));
    // Seen whole, together with the origin it was grown from (the camera
    // at the origin sees the origin from its near plane on).
    cam->nearClipPlane = 0.3f;
    cam->farClipPlane = 100;
    Step();
    const engine::BoxCollider* box = Box(c);
    EXPECT_NEAR(box->size().z, 5.5f - 0.3f, 1e-3);
    EXPECT_NEAR(box->center().z, (5.5f + 0.3f) / 2, 1e-3);
}

TEST_F(UCColliderAccessTest, ACharacterOutOfViewKeepsItsBox) {
    UCColliderAccess* c = Character(8, {{0, 1, 5}, {1, 2, 1}});
    camObject->transform()->SetPosition({0, 1, -20});
    Step();
    const Vector3 size = Box(c)->size();
    const Vector3 centre = Box(c)->center();
    EXPECT_GT(size.z, 0);
    // Looking away: the box and the origin both lie behind the camera.
    camObject->transform()->SetRotation(engine::Quaternion::Euler(0, 180, 0));
    Step();
    EXPECT_EQ(Box(c)->size(), size);
    EXPECT_EQ(Box(c)->center(), centre);
    // With automatic bounds off nothing is fitted.
    camObject->transform()->SetRotation(engine::Quaternion::identity());
    c->autoBounds = false;
    Box(c)->SetSize({1, 1, 1});
    Step();
    EXPECT_EQ(Box(c)->size(), Vector3(1, 1, 1));
}

TEST_F(UCColliderAccessTest, CutPointsRunByFallingBearing) {
    // A square in the plane x = 2 (the (y, z) projection).
    std::vector<Vector3> square{{2, 1, 1}, {2, -1, -1}, {2, 1, -1}, {2, -1, 1}};
    UCColliderAccess::SortCutPoints(square);
    EXPECT_EQ(square, (std::vector<Vector3>{{2, -1, 1}, {2, -1, -1}, {2, 1, -1}, {2, 1, 1}}));
    // In the plane y = 3 every (y, z) projection lies on a line: (x, z).
    std::vector<Vector3> flat{{1, 3, 0}, {0, 3, 1}, {-1, 3, 0}, {0, 3, -1}};
    UCColliderAccess::SortCutPoints(flat);
    EXPECT_EQ(flat, (std::vector<Vector3>{{-1, 3, 0}, {0, 3, -1}, {1, 3, 0}, {0, 3, 1}}));
    // In the plane z = 0: (x, y); at equal bearings the farther point first.
    std::vector<Vector3> rays{{0, 1, 0}, {0, 2, 0}, {1, -1, 0}, {-1, -1, 0}, {0, 0.5f, 0}};
    UCColliderAccess::SortCutPoints(rays);
    ASSERT_EQ(rays.size(), 5u);
    EXPECT_EQ(rays[0], Vector3(-1, -1, 0));
    EXPECT_EQ(rays[1], Vector3(1, -1, 0));
    EXPECT_EQ(rays[2], Vector3(0, 2, 0));
    EXPECT_EQ(rays[4], Vector3(0, 0.5f, 0));
}

// ---- the oracle -------------------------------------------------------------

struct D3 {
    double x, y, z;
    D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 Of(Vector3 v) { return {v.x, v.y, v.z}; }

// n . p + d >= 0 inside.
struct HalfSpace {
    D3 n;
    double d;
};

// The inside of the camera's view from its placement and lens, and of the box.
std::vector<HalfSpace> Spaces(const engine::Camera& cam, Vector3 lo, Vector3 hi) {
    const engine::Transform* t = cam.transform();
    const D3 p = Of(t->position()), f = Of(t->forward()), u = Of(t->up()), r = Of(t->right());
    const double th = std::tan(double(cam.fieldOfView) * M_PI / 360.0), tw = th * double(cam.aspect());
    std::vector<HalfSpace> s;
    const auto through = [&](D3 n) { s.push_back({n, -Dot(n, p)}); };
    // Each side plane holds the camera position and two far corners' directions.
    const D3 c[4] = {f + u * th + r * tw, f + u * th - r * tw, f - u * th - r * tw, f - u * th + r * tw};
    for (int i = 0; i < 4; ++i) {
        D3 n = Cross(c[(i + 1) % 4], c[i]);
        if (Dot(n, f) < 0) n = n * -1.0;
        through(n);
    }
    s.push_back({f, -Dot(f, p) - double(cam.nearClipPlane)});
    s.push_back({f * -1.0, Dot(f, p) + double(cam.farClipPlane)});
    const D3 L = Of(lo), H = Of(hi);
    s.push_back({{1, 0, 0}, -L.x});
    s.push_back({{-1, 0, 0}, H.x});
    s.push_back({{0, 1, 0}, -L.y});
    s.push_back({{0, -1, 0}, H.y});
    s.push_back({{0, 0, 1}, -L.z});
    s.push_back({{0, 0, -1}, H.z});
    return s;
}

// The bounds of the intersection's vertices: every triple of planes solved,
// the points inside all of them kept.
std::optional<std::pair<D3, D3>> IntersectionBounds(const std::vector<HalfSpace>& s) {
    std::optional<std::pair<D3, D3>> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        for (std::size_t j = i + 1; j < s.size(); ++j)
            for (std::size_t k = j + 1; k < s.size(); ++k) {
                const D3 a = s[i].n, b = s[j].n, c = s[k].n;
                const double det = Dot(a, Cross(b, c));
                if (std::fabs(det) < 1e-9) continue;
                const D3 x = (Cross(b, c) * -s[i].d + Cross(c, a) * -s[j].d + Cross(a, b) * -s[k].d) * (1 / det);
                bool inside = true;
                for (const HalfSpace& h : s) inside = inside && Dot(h.n, x) + h.d >= -1e-6 * (1 + std::sqrt(Dot(x, x)));
                if (!inside) continue;
                if (!out) out = std::pair{x, x};
                out->first = {std::min(out->first.x, x.x), std::min(out->first.y, x.y), std::min(out->first.z, x.z)};
                out->second = {std::max(out->second.x, x.x), std::max(out->second.y, x.y),
                               std::max(out->second.z, x.z)};
            }
    return out;
}

TEST_F(UCColliderAccessTest, TheFittedBoxIsWhatTheCameraSeesOfTheGrownBounds) {
    UCColliderAccess* c = Character(8, {{0, 1, 5}, {1, 2, 1}});
    Step();
    std::mt19937 rng(52);
    std::uniform_real_distribution<float> u(-1, 1), fov(30, 90), nearPlane(0.1f, 3), farPlane(8, 60), size(0.2f, 12);
    int seen = 0;
    for (int n = 0; n < 1000; ++n) {
        SCOPED_TRACE(n);
        camObject->transform()->SetPosition({15 * u(rng), 15 * u(rng), 15 * u(rng)});
        camObject->transform()->SetRotation(engine::Quaternion::Euler(80 * u(rng), 180 * u(rng), 30 * u(rng)));
        cam->fieldOfView = fov(rng);
        cam->nearClipPlane = nearPlane(rng);
        cam->farClipPlane = farPlane(rng);
        // Boxes ahead of the camera (inside, crossing, through the near
        // plane) and anywhere else.
        const engine::Transform* t = cam->transform();
        const Vector3 centre =
            n % 2 ? t->position() + t->forward() * (20 * u(rng) + 10) : Vector3(15 * u(rng), 15 * u(rng), 15 * u(rng));
        const engine::Bounds bounds(centre, {size(rng), size(rng), size(rng)});
        engine::SkinnedMeshRenderer* smr = c->targets[0].get();
        smr->SetBounds(bounds);
        Box(c)->SetSize({-1, -1, -1});  // marks "not fitted"
        Box(c)->SetCenter({0, 0, 0});
        c->FitBounds();

        engine::Bounds grown({0, 0, 0}, {0, 0, 0});
        grown.Encapsulate(bounds);
        const auto oracle = IntersectionBounds(Spaces(*cam, grown.min(), grown.max()));
        const Vector3 got = Box(c)->size();
        if (!oracle) {
            EXPECT_EQ(got, Vector3(-1, -1, -1));
            continue;
        }
        ++seen;
        const D3 lo = oracle->first, hi = oracle->second;
        const double tol = 2e-3 * (1 + std::sqrt(Dot(hi - lo, hi - lo)) + std::sqrt(Dot(hi, hi)));
        EXPECT_NEAR(got.x, hi.x - lo.x + 0.2, tol);
        EXPECT_NEAR(got.y, hi.y - lo.y + 0.2, tol);
        EXPECT_NEAR(got.z, hi.z - lo.z, tol);
        const Vector3 mid = Box(c)->center();
        EXPECT_NEAR(mid.x, (hi.x + lo.x) / 2, tol);
        EXPECT_NEAR(mid.y, (hi.y + lo.y) / 2, tol);
        EXPECT_NEAR(mid.z, (hi.z + lo.z) / 2, tol);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(seen, 300);
}

}  // namespace
