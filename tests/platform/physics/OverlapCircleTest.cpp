/*
 * Places 2D colliders in a small scene and asks which of them a circle overlaps, checking layers,
 * triggers, exact shapes and the order of the results. That order is the order in which colliders
 * were enabled, and the single-result query has to return the first of the full list. Whether
 * triggers count is a static setting, so it is put back after use. A second test builds colliders
 * from JSON fields and checks that the values reach the shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

class OverlapCircleTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::Reset(); }
    void TearDown() override { PlayerLoop::Reset(); }

    template <class C>
    C* Add(const std::string& name, Vector3 position) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        return go->AddComponent<C>();
    }

    // Joined in the order found, so one string comparison checks both which colliders were found
    // and how they are ordered.
    static std::string Names(const std::vector<Collider2D*>& found) {
        std::string out;
        for (Collider2D* c : found) out += (out.empty() ? "" : " ") + c->gameObject()->name();
        return out;
    }
};

TEST_F(OverlapCircleTest, CollidersInTheOrderTheyWereEnabled) {
    // Covers x from -2 to 2 and y from -1 to 1.
    auto* wide = Add<BoxCollider2D>("wide", {0, 0, 0});
    wide->size = {4, 2};
    auto* turned = Add<BoxCollider2D>("turned", {3, 0, 0});
    turned->transform()->SetRotation(Quaternion::Euler(0, 0, 45));
    turned->transform()->SetLocalScale({2, 2, 1});  // a 2 x 2 diamond, corners 1.414 from (3, 0)
    auto* coin = Add<CircleCollider2D>("coin", {0, 3, 0});
    coin->offset = {0, 1};  // at (0, 4)
    auto* hidden = Add<CircleCollider2D>("hidden", {0, 0, 0});
    // Layer 2 is outside DefaultRaycastLayers, so only a query with AllLayers can find this one.
    hidden->gameObject()->SetLayer(2);
    auto* sensor = Add<CircleCollider2D>("sensor", {-3, 0, 0});
    sensor->isTrigger = true;
    Add<CircleCollider2D>("off", {0, 0, 0})->SetEnabled(false);

    struct Case {
        const char* what;
        Vector2 point;
        float radius;
        int mask;
        bool triggers;
        const char* all;
    };
    // At (1.8, 0) the point is inside wide, which ends at x = 2, and inside the diamond, which
    // starts at 3 - 1.414 = 1.586. The point (4, 1) lies in the diamond's bounding box but 0.41
    // from its side, more than the radius 0.2. The coin has radius 0.5: from (0, 5) the centres
    // are 1 apart, equal to the two radii, and mere touching does not count; from (0, 4.9) they
    // are 0.9 apart.
    const Case cases[] = {
        {"a point inside", {1.5f, 0.5f}, 0, Physics2D::DefaultRaycastLayers, true, "wide"},
        {"two at once", {1.8f, 0}, 0.1f, Physics2D::DefaultRaycastLayers, true, "wide turned"},
        {"every layer", {0, 0}, 0.1f, Physics2D::AllLayers, true, "wide hidden"},
        {"beside the diamond's corner", {4, 1}, 0.2f, Physics2D::DefaultRaycastLayers, true, ""},
        {"touching the coin", {0, 5}, 0.5f, Physics2D::DefaultRaycastLayers, true, ""},
        {"at the offset coin", {0, 4.9f}, 0.5f, Physics2D::DefaultRaycastLayers, true, "coin"},
        {"a trigger", {-3, 0}, 0.1f, Physics2D::DefaultRaycastLayers, true, "sensor"},
        {"triggers off", {-3, 0}, 0.1f, Physics2D::DefaultRaycastLayers, false, ""},
        {"a negative radius", {0, 0}, -1, Physics2D::AllLayers, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Physics2D::SetQueriesHitTriggers(c.triggers);
        auto all = Physics2D::OverlapCircleAll(c.point, c.radius, c.mask);
        EXPECT_EQ(Names(all), c.all);
        Collider2D* first = Physics2D::OverlapCircle(c.point, c.radius, c.mask);
        EXPECT_EQ(first, all.empty() ? nullptr : all.front());
    }
    Physics2D::SetQueriesHitTriggers(true);

    // Enabled again, a collider goes to the end of the order.
    wide->SetEnabled(false);
    wide->SetEnabled(true);
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({1.8f, 0}, 0.1f)), "turned wide");
    EXPECT_EQ(Physics2D::OverlapCircle({1.8f, 0}, 0.1f), turned);
}

TEST_F(OverlapCircleTest, CollidersReadTheirFieldsFromData) {
    GameObject* go = GameObject::Create("label");
    nlohmann::json fields = nlohmann::json::parse(R"({"isTrigger": true, "center": [0, 0, -0.25], "size": [4, 2, 1]})");
    auto box = ComponentRegistry::Create("BoxCollider", &fields);
    ASSERT_TRUE(box);
    // AddComponent takes over the pointer and leaves box empty, so the collider is reached through
    // c from here on.
    auto* c = static_cast<BoxCollider*>(go->AddComponent(std::move(box)));
    EXPECT_TRUE(c->isTrigger);
    EXPECT_EQ(c->center(), Vector3(0, 0, -0.25f));
    EXPECT_EQ(c->bounds().size(), Vector3(4, 2, 1));

    nlohmann::json bad = nlohmann::json::parse(R"({"radius": "big"})");
    EXPECT_FALSE(ComponentRegistry::Create("CircleCollider2D", &bad));
    nlohmann::json circle = nlohmann::json::parse(R"({"radius": 2, "offset": [1, 0]})");
    auto* k = static_cast<CircleCollider2D*>(go->AddComponent(ComponentRegistry::Create("CircleCollider2D", &circle)));
    // The circle lies around (1, 0) with radius 2 and ends at x = 3, so the point is inside only
    // if both fields were read.
    EXPECT_EQ(Physics2D::OverlapCircle({2.9f, 0}, 0), k);
}

}  // namespace
