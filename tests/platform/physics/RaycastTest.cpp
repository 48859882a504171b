/*
 * Casts rays at 3D colliders and checks which are hit, at what distance, and with what point and
 * normal. The first tests use scenes small enough to work out by hand; the last compares the scene
 * query with a loop over 300 random colliders. Changes to a collider are followed at once by a
 * query, with no frame in between, so the query itself has to see them. The global trigger setting
 * is static and is set back to true after the cases that change it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

class RaycastTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::Reset(); }
    void TearDown() override { PlayerLoop::Reset(); }

    template <class C>
    C* Add(const std::string& name, Vector3 position) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        return go->AddComponent<C>();
    }

    // Writes name@distance in the order of the hits; %g drops trailing zeros, so 9.0 reads as 9.
    static std::string Names(const std::vector<RaycastHit>& hits) {
        std::string out;
        for (const RaycastHit& h : hits) {
            if (!out.empty()) out += " ";
            char d[32];
            std::snprintf(d, sizeof d, "%g", h.distance);
            out += h.collider->gameObject()->name() + "@" + d;
        }
        return out;
    }
};

// Along +z from z = -10: a layer-2 box, a trigger box, a disabled box, a
// box, a scaled sphere and a capsule lying along z.
TEST_F(RaycastTest, HitsByDistanceLayersTriggersAndDisabledColliders) {
    Add<BoxCollider>("ignored", {0, 0, -7})->gameObject()->SetLayer(2);
    Add<BoxCollider>("trigger", {0, 0, -5})->isTrigger = true;
    // Its front would be at distance 1.5, ahead of the others, so it would show up first if
    // disabled colliders were seen.
    Add<BoxCollider>("disabled", {0, 0, -8})->SetEnabled(false);
    Add<BoxCollider>("box", {0, 0, 0})->SetSize({2, 2, 2});
    auto* sphere = Add<SphereCollider>("sphere", {0, 0, 5});
    sphere->transform()->SetLocalScale({2, 1, 1});  // radius 0.5 x the largest scale
    auto* capsule = Add<CapsuleCollider>("capsule", {0, 0, 10});
    // Lies along z with height 4, so it spans z 8 to 12 and is met at distance 18.
    capsule->SetDirection(2);
    capsule->SetHeight(4);

    const Ray ray({0, 0, -10}, {0, 0, 1});
    // distance is compared only when something is hit.
    struct Case {
        const char* what;
        float maxDistance;
        int mask;
        QueryTriggerInteraction triggers;
        bool globalTriggers;
        const char* first;  // "" for none
        float distance;
    };
    // A distance is the z of the near face plus 10. The unit boxes at -7 and -5 start at -7.5 and
    // -5.5, giving 2.5 and 4.5; the box of size 2 starts at -1, giving 9. A maximum of 8.9 misses
    // it and a maximum of exactly 9 hits it, so the limit is inclusive.
    const Case cases[] = {
        {"default: triggers by the global setting", Physics::kInfinity, Physics::DefaultRaycastLayers,
         QueryTriggerInteraction::UseGlobal, true, "trigger", 4.5f},
        {"global setting off", Physics::kInfinity, Physics::DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal,
         false, "box", 9},
        {"ignoring triggers, every layer", 100, Physics::AllLayers, QueryTriggerInteraction::Ignore, true, "ignored",
         2.5f},
        {"short of the box", 8.9f, Physics::DefaultRaycastLayers, QueryTriggerInteraction::Ignore, true, "", 0},
        {"exactly at the box", 9, Physics::DefaultRaycastLayers, QueryTriggerInteraction::Ignore, true, "box", 9},
        {"a layer without colliders", Physics::kInfinity, 1 << 5, QueryTriggerInteraction::Collide, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Matters only to the cases with UseGlobal; Ignore and Collide decide for themselves.
        Physics::SetQueriesHitTriggers(c.globalTriggers);
        RaycastHit hit;
        bool found = Physics::Raycast(ray, hit, c.maxDistance, c.mask, c.triggers);
        EXPECT_EQ(found ? hit.collider->gameObject()->name() : "", c.first);
        if (found) {
            EXPECT_FLOAT_EQ(hit.distance, c.distance);
            EXPECT_EQ(hit.normal, Vector3(0, 0, -1));
            EXPECT_EQ(hit.point, Vector3(0, 0, -10 + c.distance));
        }
    }
    Physics::SetQueriesHitTriggers(true);
    EXPECT_EQ(Names(Physics::RaycastAll(ray, Physics::kInfinity, Physics::AllLayers)),
              "ignored@2.5 trigger@4.5 box@9 sphere@14 capsule@18");
    // The limit of 10 cuts off the sphere at 14 and the capsule at 18.
    EXPECT_EQ(Names(Physics::RaycastAll(ray, 10, Physics::DefaultRaycastLayers, QueryTriggerInteraction::Ignore)),
              "box@9");

    // From inside the box: the box itself is not hit.
    EXPECT_EQ(Names(Physics::RaycastAll(Ray({0, 0, 0}, {0, 0, 1}))), "sphere@4 capsule@8");
}

TEST_F(RaycastTest, RotatedAndRoundShapesReportTheirSurface) {
    auto* box = Add<BoxCollider>("box", {0, 0, 0});
    box->transform()->SetRotation(Quaternion::Euler(0, 45, 0));
    auto* capsule = Add<CapsuleCollider>("capsule", {0, 0, 10});
    capsule->SetRadius(0.5f);

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray({-5, 0, 0}, {1, 0, 0}), hit));
    // Turned by 45 degrees, the unit box reaches half its diagonal, 0.707, along x, so the hit
    // comes at 4.293 instead of 4.5.
    EXPECT_NEAR(hit.distance, 5 - std::sqrt(0.5f), 1e-5f);  // the box's edge faces the ray

    ASSERT_TRUE(Physics::Raycast(Ray({-5, 0.2f, 10}, {1, 0, 0}), hit));  // the side, off the axis
    // The height 0.2 is on the straight part, which spans y -0.5 to 0.5, so the normal has no y
    // component and the distance is 5 - 0.5.
    EXPECT_EQ(hit.collider, capsule);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
    EXPECT_EQ(hit.normal, Vector3(-1, 0, 0));
    ASSERT_TRUE(Physics::Raycast(Ray({0, 5, 10}, {0, -1, 0}), hit));  // the round top: height 2 spans y -1..1
    EXPECT_NEAR(hit.distance, 4, 1e-5f);
    EXPECT_EQ(hit.normal, Vector3(0, 1, 0));
    ASSERT_TRUE(Physics::Raycast(Ray({0.4f, 5, 10}, {0, -1, 0}), hit));  // the top is round, not flat
    // The upper cap is centred at y = 0.5 with radius 0.5; at x = 0.4 its surface is at 0.5 +
    // sqrt(0.25 - 0.16) = 0.8, and 5 - 0.8 = 4.2.
    EXPECT_NEAR(hit.distance, 4.2f, 1e-5f);
    // The ray passes 0.45 * sqrt(2) = 0.64 from the axis, beyond the radius 0.5, though 0.45 is
    // within it on x and z taken singly.
    EXPECT_FALSE(Physics::Raycast(Ray({0.45f, 5, 10.45f}, {0, -1, 0})));  // inside its box, outside the round
}

TEST_F(RaycastTest, QueriesSeeMovesShapeChangesLayersAndDestructionAtOnce) {
    auto* box = Add<BoxCollider>("box", {0, 0, 0});
    const Ray ray({0, 0, -10}, {0, 0, 1});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);

    // The near face moves from -0.5 to 1.5.
    box->transform()->SetPosition({0, 0, 2});
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_FLOAT_EQ(hit.distance, 11.5f);

    // Half of 5 in front of the centre at z = 2 puts the near face back at -0.5.
    box->SetSize({1, 1, 5});
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);

    // The default mask leaves layer 2 out.
    box->gameObject()->SetLayer(2);
    EXPECT_FALSE(Physics::Raycast(ray));
    box->gameObject()->SetLayer(0);

    box->gameObject()->SetActive(false);
    EXPECT_FALSE(Physics::Raycast(ray));
    box->gameObject()->SetActive(true);
    EXPECT_TRUE(Physics::Raycast(ray));

    // Takes effect at once, not at the end of a frame; box must not be used after this.
    Object::DestroyImmediate(box);
    EXPECT_FALSE(Physics::Raycast(ray));
    EXPECT_FALSE(Physics::Raycast(Ray({0, 0, -10}, {0, 0, 0})));  // no direction
}

// The broad phase must find what testing every collider finds.
TEST_F(RaycastTest, TreeAgreesWithTestingEveryCollider) {
    // The seed is fixed, so a ray number in a failure message can be found again by running the
    // test once more.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-20, 20), size(0.2f, 3), angle(0, 360), unit(-1, 1);
    std::vector<Collider*> all;
    for (int i = 0; i < 300; ++i) {
        Vector3 p(pos(rng), pos(rng), pos(rng));
        Collider* c = nullptr;
        switch (i % 3) {
            case 0: {
                auto* b = Add<BoxCollider>("b" + std::to_string(i), p);
                b->SetSize({size(rng), size(rng), size(rng)});
                c = b;
                break;
            }
            case 1: c = Add<SphereCollider>("s" + std::to_string(i), p); break;
            default: {
                auto* k = Add<CapsuleCollider>("c" + std::to_string(i), p);
                k->SetHeight(size(rng) * 2);
                // i % 3 is 2 for every capsule, so the direction is taken from i / 3 instead:
                // capsules 2, 5 and 8 get directions 0, 1 and 2.
                k->SetDirection((i / 3) % 3);
                c = k;
            }
        }
        c->transform()->SetRotation(Quaternion::Euler(angle(rng), angle(rng), angle(rng)));
        // The scale differs between the axes, so the shapes are tested both turned and stretched.
        c->transform()->SetLocalScale({size(rng), size(rng), size(rng)});
        all.push_back(c);
    }
    int hits = 0;
    for (int r = 0; r < 500; ++r) {
        Ray ray({pos(rng), pos(rng), pos(rng)}, {unit(rng), unit(rng), unit(rng)});
        // Odd rays end at 15 and even ones have no limit, so both kinds of query are compared.
        const float maxDistance = r % 2 ? 15.0f : Physics::kInfinity;
        Collider* expected = nullptr;
        float nearest = 0;
        for (Collider* c : all) {
            RaycastHit h;
            // Asks each collider directly and keeps the nearest hit; this is the answer that the
            // scene query must reproduce.
            if (c->Raycast(ray, h, maxDistance) && (!expected || h.distance < nearest))
                expected = c, nearest = h.distance;
        }
        RaycastHit got;
        bool found = Physics::Raycast(ray, got, maxDistance);
        ASSERT_EQ(found, expected != nullptr) << "ray " << r;
        if (!found) continue;
        ++hits;
        EXPECT_FLOAT_EQ(got.distance, nearest) << "ray " << r;
        // The first entry of the full list has to be the collider that the single query returned.
        EXPECT_EQ(Physics::RaycastAll(ray, maxDistance).front().collider, got.collider);
    }
    // If nearly all rays missed, the two ways would agree without showing much; this demands that
    // over 100 of the 500 hit.
    EXPECT_GT(hits, 100);
}

}  // namespace
