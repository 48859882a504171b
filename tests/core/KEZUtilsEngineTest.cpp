/*
 * Checks the KEZUtils helpers against small worked cases, from range mapping and ground-plane
 * geometry to hierarchy lookups, cameras, touches, smoothing and render formats. The math and mesh
 * tests need no setup. The others use a fixture that resets the player loop around a test, because
 * they create objects or advance frames in engine-wide state; touches and format overrides are
 * undone by the tests themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/KEZUtils.h"
#include "platform/app/Input.h"
#include "platform/app/SystemInfo.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {

using engine::GameObject;
using engine::Vector3;

class EngineHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    static GameObject* Child(GameObject* parent, const std::string& name) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }
};

// The mapping is a1 + (d - d1) / (d2 - d1) * (a2 - a1): 15 in 0..10 onto 100..200 gives 250,
// clamped to 200. A falling range 10..0 works the same way. With d1 == d2 == 5 there is no width
// to divide by, yet NaN must not come out: 5 and 7 give a1, 4 gives a2.
TEST(LinearInterpokationTest, MapsAndClamps) {
    struct Case {
        float d1, d2, a1, a2, d;
        bool clamp;
        float expected;
    };
    const Case cases[] = {
        {0, 10, 100, 200, 15, true, 200}, {0, 10, 100, 200, 15, false, 250}, {0, 10, 100, 200, -5, true, 100},
        {0, 10, 100, 200, 5, true, 150},  {10, 0, 100, 200, -1, true, 200},  {10, 0, 100, 200, 11, true, 100},
        {10, 0, 100, 200, 5, true, 150},  {5, 5, 100, 200, 5, true, 100},    {5, 5, 100, 200, 7, false, 100},
        {5, 5, 100, 200, 4, true, 200},
    };
    for (const Case& c : cases) {
        const float got = KEZUtils::LinearInterpokation(c.d1, c.d2, c.a1, c.a2, c.d, c.clamp);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_FLOAT_EQ(got, c.expected) << c.d1 << ' ' << c.d2 << ' ' << c.d << ' ' << c.clamp;
    }
}

// The first argument is the direction, the second a point on the line. From (0, 10, 0) along (1,
// -1, 2) it takes 10 steps to reach y = 0, at (10, 0, 20). A direction with y = 0 gives the
// origin, and a start below the plane is traced as well.
TEST(TracingTest, MeetsTheGroundPlane) {
    EXPECT_EQ(KEZUtils::Tracing(Vector3(1, 0, 0), Vector3(3, 5, 7)), Vector3(0, 0, 0));
    EXPECT_EQ(KEZUtils::Tracing(Vector3(1, -1, 2), Vector3(0, 10, 0)), Vector3(10, 0, 20));
    EXPECT_EQ(KEZUtils::Tracing(Vector3(0, 1, 0), Vector3(4, -2, 1)), Vector3(4, 0, 1));
}

// The offsets are fractions of the size, measured from the centre: with 0 the first corner is (-1,
// 0, -2), with -0.5 it moves to the origin. The two triangles share the diagonal 0-2.
TEST(CreatePlaneTest, QuadInTheGroundPlane) {
    auto mesh = KEZUtils::CreatePlane(2, 4, 0, 0, engine::Rect(0, 0, 1, 1), engine::Color(1, 1, 1, 1));
    EXPECT_EQ(mesh->name(), "Mesh");
    const std::vector<Vector3> centred{{-1, 0, -2}, {-1, 0, 2}, {1, 0, 2}, {1, 0, -2}};
    EXPECT_EQ(mesh->vertices(), centred);
    EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(mesh->colors().size(), 4u);
    EXPECT_EQ(mesh->colors()[3], engine::Color(1, 1, 1, 1));

    auto corner =
        KEZUtils::CreatePlane(2, 4, -0.5f, -0.5f, engine::Rect(0.25f, 0.5f, 0.5f, 0.25f), engine::Color(1, 0, 0, 1));
    EXPECT_EQ(corner->vertices()[0], Vector3(0, 0, 0));
    EXPECT_EQ(corner->vertices()[2], Vector3(2, 0, 4));
    // Texture corners follow the vertex order: x runs from 0.25 to 0.25 + 0.5, y from 0.5 to 0.5 +
    // 0.25.
    const std::vector<engine::Vector2> uv{{0.25f, 0.5f}, {0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.5f}};
    EXPECT_EQ(corner->uv(), uv);
}

TEST_F(EngineHelpersTest, HierarchyTextsAndLookups) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = Child(a, "B");
    GameObject* c = Child(a, "C");
    GameObject* d = Child(b, "D");
    GameObject* target = Child(d, "Target");
    EXPECT_EQ(KEZUtils::GetHierarchyPath(a->transform()), "/A");
    EXPECT_EQ(KEZUtils::GetHierarchyPath(d->transform()), "/A/B/D");
    EXPECT_EQ(KEZUtils::GetHierarchyPath(nullptr), "");
    EXPECT_EQ(KEZUtils::GetHierarchyPathRecursively(d->transform(), "x"), "x/A/B/D");
    std::string tree;
    KEZUtils::PrintHierarchyTree(*a, 0, tree);
    // A name follows its own line break and four dashes per level, so the text starts with a line
    // break and does not end in one.
    EXPECT_EQ(tree, "\nA\n----B\n--------D\n------------Target\n----C");

    // FindChild compares direct children with exact case; D is a grandchild of A and is not found.
    EXPECT_EQ(KEZUtils::FindChild(a, "C"), c);
    EXPECT_EQ(KEZUtils::FindChild(a, "c"), nullptr);
    EXPECT_EQ(KEZUtils::FindChild(a, "D"), nullptr);
    // No direct child named Target: found below B, by depth-first search.
    EXPECT_EQ(KEZUtils::FindDeepChild(a, "Target"), target->transform());
    // The engine's path lookup at a higher level wins over a deeper match.
    GameObject* shallow = Child(c, "Target");
    EXPECT_EQ(KEZUtils::FindDeepChild(c, "Target"), shallow->transform());
    EXPECT_EQ(KEZUtils::FindDeepChild(a, "B/D"), d->transform());
    EXPECT_EQ(KEZUtils::FindDeepChild(a, "Nothing"), nullptr);
}

TEST_F(EngineHelpersTest, ParentsAndCameras) {
    GameObject* parent = GameObject::Create("Parent");
    parent->transform()->SetLocalScale(Vector3(2, 2, 2));
    parent->transform()->SetLocalPosition(Vector3(10, 0, 0));
    GameObject* child = KEZUtils::CreateGameObject("Child");
    child->transform()->SetLocalPosition(Vector3(12, 0, 0));
    KEZUtils::SetTransformParent(child, parent);
    EXPECT_EQ(child->transform()->parent(), parent->transform());
    EXPECT_EQ(child->transform()->localScale(), Vector3(1, 1, 1));
    // The child keeps its world position, so its local one becomes (12 - 10) / 2 = 1. Its local
    // scale stays 1, not the 0.5 that would keep its world size.
    EXPECT_EQ(child->transform()->localPosition(), Vector3(1, 0, 0));

    GameObject* rig = KEZUtils::CreateCamera("Rig", "MapCam");
    EXPECT_EQ(KEZUtils::FindGameObject("MapCam"), rig);
    engine::Camera* camera = rig->GetComponent<engine::Camera>();
    ASSERT_NE(camera, nullptr);
    KEZUtils::SetChildCameraActive("MapCam", false);
    EXPECT_FALSE(camera->enabled());
    // An unknown tag is ignored without an exception, and the camera stays as it was.
    KEZUtils::SetChildCameraActive("NoSuchTag", true);
    EXPECT_FALSE(camera->enabled());
}

TEST_F(EngineHelpersTest, TouchesByIndex) {
    engine::Input::BeginTouch(7, engine::Vector2(30, 40));
    EXPECT_EQ(KEZUtils::GetTouchPosition(0), engine::Vector2(30, 40));
    // A touch is addressed by its index in the current list, not by the id 7 it began with.
    EXPECT_EQ(KEZUtils::GetInputTouch(0), std::make_tuple(30.0f, 40.0f, 0));
    EXPECT_EQ(KEZUtils::GetTouchPhase(0), 0);
    EXPECT_THROW(KEZUtils::GetTouchPhase(1), std::out_of_range);
    EXPECT_THROW(KEZUtils::GetTouchPosition(-1), std::out_of_range);
    EXPECT_FALSE(KEZUtils::IsFingerOverUI());
    engine::Input::ClearTouches();
}

TEST_F(EngineHelpersTest, SmoothDampApproachesWithoutOvershoot) {
    // The smoothing helpers take no time step, so one frame of 0.1 s is run first to give them
    // one.
    engine::PlayerLoop::Run(1, 0.1);
    float value = 0, velocity = 0;
    for (int i = 0; i < 50; ++i) {
        // Value and velocity are both fed back, since the next step continues from the speed the
        // last one reached.
        std::tie(value, velocity) = KEZUtils::SmoothDamp1(value, 10, velocity, 0.3f);
        ASSERT_LE(value, 10.0f);
    }
    EXPECT_NEAR(value, 10.0f, 0.01f);
    auto [v3, vel3] = KEZUtils::SmoothDamp3(Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(0, 0, 0), 0.3f);
    EXPECT_GT(v3.z, 0.0f);
    EXPECT_LT(v3.z, 10.0f);
    EXPECT_GT(vel3.z, 0.0f);
}

TEST_F(EngineHelpersTest, RenderFormatTests) {
    EXPECT_TRUE(KEZUtils::IsSupportARGB32());
    engine::SystemInfo::SetRenderTextureFormatSupported("ARGB32", false);
    engine::SystemInfo::SetRenderTextureFormatSupported("ARGBHalf", false);
    EXPECT_FALSE(KEZUtils::IsSupportARGB32());
    EXPECT_FALSE(KEZUtils::IsSupportARGBHalf());
    // The read-back test gives its temporary target back.
    engine::SystemInfo::SetRenderTextureFormatSupported("ARGBHalf", true);
    KEZUtils::IsSupportARGBHalf();
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
    // Format overrides are engine-wide and would otherwise reach later tests.
    engine::SystemInfo::Reset();
}

}  // namespace
}  // namespace kez
