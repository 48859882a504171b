/*
 * Checks the cloth colliders against signed distances worked out separately in double. The tests
 * place a collider on a posed bone, set its fields, run its preparation where the shape has one to
 * run, and pass points or edges through CollideConstraint. A point that starts inside must land on
 * the surface and one outside must come back unchanged; an edge moves as a whole until its contact
 * point is on the surface. Other tests pin exact positions, the sizes scaled by the bone and the
 * roots of a quadratic. For the capsule and the round cone, field changes count only once the
 * preparation has run again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "characters/cloth/ClothCapsuleCollider.h"
#include "characters/cloth/ClothMath.h"
#include "characters/cloth/ClothRoundConeCollider.h"
#include "characters/cloth/ClothSphereCollider.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/ReferencePose.h"

namespace kez::SimpleCloth {
namespace {

using engine::Vector3;
using testref::D3;
using testref::Len;

// Signed distances in double, written apart from the colliders.
double SegmentDistance(D3 p, D3 a, D3 b) {
    // When both ends coincide, ll is 0 and t stays 0, which avoids 0/0 and gives the plain
    // distance to a. A capsule whose height is twice its radius takes this path.
    D3 ab = b - a;
    double ll = testref::Dot(ab, ab);
    double t = ll > 0 ? testref::Clamp01(testref::Dot(p - a, ab) / ll) : 0;
    return Len(p - (a + ab * t));
}

// min over t of |p − c(t)| − r(t): convex in t, so a ternary search finds it.
double RoundConeDistance(D3 p, D3 a, D3 b, double r1, double r2) {
    // Distance from p to the sphere at t along the axis, whose radius runs evenly from r1 at a to
    // r2 at b. It is negative inside that sphere.
    auto f = [&](double t) { return Len(p - (a + (b - a) * t)) - (r1 + (r2 - r1) * t); };
    double lo = 0, hi = 1;
    // Each round keeps two thirds of the range, so 200 rounds shrink it far below what a double
    // can tell apart.
    for (int i = 0; i < 200; ++i) {
        // The outer third next to the larger value cannot hold the minimum of a convex function,
        // so that third is dropped.
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
    }
    // The search only creeps towards 0 or 1, while the minimum sits exactly at an end when a cap
    // is nearest. Taking f(0) and f(1) as well makes those cases exact.
    return std::min({f(lo), f(0), f(1)});
}

// One bone pose for a collider.
struct Bone {
    Vector3 position;
    Vector3 euler;
    // Applied to all three axes alike by Make, so spheres stay spheres.
    float scale = 1;
};

// Fixture that resets the player loop before and after each test, so that no test starts from loop
// state left by another.
class ClothCollidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    // Poses a new object first and then adds the collider to it; an empty Bone means the origin,
    // unturned, at scale 1. The caller still has to set the fields and run the preparation.
    template <class C>
    C* Make(const Bone& bone) {
        engine::GameObject* go = engine::GameObject::Create("collider");
        go->transform()->SetPosition(bone.position);
        go->transform()->SetEulerAngles(bone.euler);
        go->transform()->SetLocalScale({bone.scale, bone.scale, bone.scale});
        return go->AddComponent<C>();
    }

    // Points on a grid around a shape's centre plus the given extra points
    // (on the axis, beyond the caps, at the centres).
    static std::vector<Vector3> Grid(Vector3 centre, float extent, std::vector<Vector3> extra) {
        // Eight steps give 9 points an axis, 729 in all. As the count of steps is even, index 4
        // falls on the centre itself: -extent + 2 * extent * 4 / 8 = 0.
        const int n = 8;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k <= n; ++k)
                    extra.push_back(centre + Vector3(-extent + 2 * extent * i / n, -extent + 2 * extent * j / n,
                                                     -extent + 2 * extent * k / n));
        return extra;
    }

    // Every result finite; an inside point ends on the surface of the shape
    // (distance 0 within 1e-5), an outside one stays where it was.
    static void CheckGrid(const std::string& row, const std::vector<Vector3>& points,
                          const std::function<double(D3)>& distance, const std::function<Vector3(Vector3)>& test) {
        // Counts the points that really exercised the push; see the check after the loop.
        int inside = 0;
        for (Vector3 p : points) {
            const Vector3 q = test(p);
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << row;
            const double d = distance(D3(p));
            // Points within 1e-6 of the surface belong to neither branch, because float rounding
            // in the collider may put them on either side.
            if (d < -1e-6) {
                ++inside;
                EXPECT_NEAR(distance(D3(q)), 0, 1e-5) << row << " from (" << p.x << ", " << p.y << ", " << p.z
                                                      << ") to (" << q.x << ", " << q.y << ", " << q.z << ")";
            } else if (d > 1e-6) {
                // Compared exactly, since an untouched point must be handed back and not
                // recomputed.
                EXPECT_TRUE(q.x == p.x && q.y == p.y && q.z == p.z) << row << " moved an outside point";
            }
        }
        // A grid that missed the shape would otherwise pass without having tested a single push.
        EXPECT_GT(inside, 0) << row;
    }
};

TEST_F(ClothCollidersTest, SphereKeepsParticlesOutsideTheGrownSphere) {
    struct Row {
        std::string name;
        Bone bone;
        float radius;
        Vector3 offset;
        float particleRadius;
    };
    // The second row combines scale, rotation and offset, so a mistake in the order of applying
    // them moves the centre.
    const Row rows[] = {
        {"unit at origin", {}, 1, {}, 0.2f},
        {"scaled, turned, offset", {{1, -2, 0.5f}, {30, 60, 10}, 2}, 0.4f, {0.1f, 0.2f, 0}, 0.1f},
    };
    for (const Row& row : rows) {
        auto* s = Make<ClothSphereCollider>(row.bone);
        s->radius = row.radius;
        s->offset = row.offset;
        s->IndepedentBoneCollideCalculation();
        // Centre and radius are read back from the collider, so this test judges the push itself
        // and not how the sizes were scaled.
        const Vector3 c = s->center();
        const double reach = s->realRadius() + row.particleRadius;
        // The grid reaches 1.5 times as far as the grown sphere, to hold points on both sides of
        // its surface. The extra points are the centre, where no direction leads outwards, and one
        // 1e-7 above it, where the length to divide by is tiny.
        CheckGrid(
            row.name, Grid(c, 1.5f * float(reach), {c, c + Vector3(0, 1e-7f, 0)}),
            [&](D3 p) { return Len(p - D3(c)) - reach; },
            [&](Vector3 p) { return s->CollideConstraint(p, row.particleRadius); });
    }
}

TEST_F(ClothCollidersTest, CapsuleKeepsParticlesOutsideTheGrownCapsule) {
    struct Row {
        std::string name;
        Bone bone;
        float radius, height;
        Vector3 rotation, offset;
        float particleRadius;
    };
    // Height counts the caps, so half the axis is height / 2 - radius: 0.25 in the first row, 0 in
    // the sphere-shaped one, and 0.3 - 0.5 = -0.2 in the last, where the caps are larger than the
    // whole.
    const Row rows[] = {
        {"default at origin", {}, 0.5f, 1.5f, {}, {}, 0.1f},
        {"turned on a turned, scaled bone", {{2, 1, -1}, {10, 20, 30}, 1.5f}, 0.3f, 2, {0, 0, 90}, {0.2f, 0, 0.1f}, 0},
        {"sphere-shaped (height twice the radius)", {{0, 1, 0}, {}, 1}, 0.5f, 1, {}, {}, 0.1f},
        {"shorter than its caps", {}, 0.5f, 0.6f, {45, 0, 0}, {}, 0.05f},
    };
    for (const Row& row : rows) {
        auto* c = Make<ClothCapsuleCollider>(row.bone);
        c->radius = row.radius;
        c->height = row.height;
        c->rotation = row.rotation;
        c->offset = row.offset;
        c->IndepedentBoneCollideCalculation();
        // Valid only after the preparation above. The expected shape is built from these centres,
        // so whatever the collider makes of a short height, the push must agree with it.
        const Vector3 u = c->upCenter, d = c->downCenter, mid = (u + d) * 0.5f;
        const Vector3 axis = (u - d).normalized();
        const double reach = c->realRadius() + row.particleRadius;
        // Points on the axis have distance 0 to it, so the push has no direction of its own there.
        // The last two lie half a reach past the cap centres, still inside the caps.
        std::vector<Vector3> extra = {
            u, d, mid, mid + (u - mid) * 0.5f, u + axis * (float(reach) * 0.5f), d - axis * (float(reach) * 0.5f)};
        // The reach plus the full axis length covers the capsule however it is turned, with room
        // outside it.
        CheckGrid(
            row.name, Grid(mid, float(reach) + (u - d).magnitude(), extra),
            [&](D3 p) { return SegmentDistance(p, D3(u), D3(d)) - reach; },
            [&](Vector3 p) { return c->CollideConstraint(p, row.particleRadius); });
    }
}

TEST_F(ClothCollidersTest, RoundConeKeepsParticlesOutsideTheBareShape) {
    struct Row {
        std::string name;
        Bone bone;
        float r1, r2, height;
        Vector3 rotation;
    };
    // One end sphere lies within the other when the centres are no further apart than the radii
    // differ: 0.2 against 0.5 - 0.1 = 0.4 in the two inside rows. The side surface then vanishes
    // and only the larger sphere counts.
    const Row rows[] = {
        {"equal radii", {}, 0.5f, 0.5f, 1, {}},
        {"narrowing, turned", {{1, 0, 2}, {0, 40, 20}, 1}, 0.5f, 0.2f, 1, {30, 0, 0}},
        {"widening, scaled", {{}, {}, 2}, 0.1f, 0.3f, 0.8f, {0, 0, 60}},
        {"down sphere inside the up one", {}, 0.5f, 0.1f, 0.2f, {}},
        {"up sphere inside the down one", {}, 0.1f, 0.5f, 0.2f, {}},
        {"coincident centres", {}, 0.3f, 0.2f, 0, {}},
    };
    for (const Row& row : rows) {
        auto* c = Make<ClothRoundConeCollider>(row.bone);
        c->radius1 = row.r1;
        c->radius2 = row.r2;
        c->height = row.height;
        c->rotation = row.rotation;
        c->IndepedentBoneCollideCalculation();
        // A reference to the prepared results, with r1 at the up centre and r2 at the down one.
        // The expected shape is read from here, after scaling.
        const auto& t = c->independentResults_BoneColiide;
        const Vector3 a = t.upCenter, b = t.downCenter, mid = (a + b) * 0.5f;
        const double r1 = t.r1, r2 = t.r2;
        const float extent = float(std::max(r1, r2)) * 1.5f + (a - b).magnitude();
        // The particle radius does not count for the round cone.
        CheckGrid(
            row.name, Grid(mid, extent, {a, b, mid, a + (b - a) * 0.25f}),
            [&](D3 p) { return RoundConeDistance(p, D3(a), D3(b), r1, r2); },
            [&](Vector3 p) { return c->CollideConstraint(p, 0.3f); });
    }
}

TEST_F(ClothCollidersTest, KnownParticlePositions) {
    auto* sphere = Make<ClothSphereCollider>({});
    // The point lies on the bare sphere of radius 1 and moves out to 1 + 0.2, so the particle
    // radius is added to the sphere's.
    EXPECT_EQ(sphere->CollideConstraint({1, 0, 0}, 0.2f), Vector3(1.2f, 0, 0));

    auto* capsule = Make<ClothCapsuleCollider>({});
    capsule->IndepedentBoneCollideCalculation();
    // With the default height 1.5 and radius 0.5, the centres are at 1.5 / 2 - 0.5 = 0.25 from the
    // middle.
    EXPECT_EQ(capsule->upCenter, Vector3(0, 0.25f, 0));
    EXPECT_EQ(capsule->downCenter, Vector3(0, -0.25f, 0));
    // 0.6 is 0.35 above the up centre, less than the radius 0.5, so the point rises to 0.25 + 0.5.
    // The next point is 0.65 above it and stays.
    EXPECT_EQ(capsule->CollideConstraint({0, 0.6f, 0}, 0), Vector3(0, 0.75f, 0));
    EXPECT_EQ(capsule->CollideConstraint({0, 0.9f, 0}, 0), Vector3(0, 0.9f, 0));

    // A round cone with equal radii is a capsule whose length counts the caps.
    auto* cone = Make<ClothRoundConeCollider>({});
    auto* long_capsule = Make<ClothCapsuleCollider>({});
    // Gives cap centres at 2 / 2 - 0.5 = 0.5 each way, matching the cone, whose height is the
    // distance between its centres.
    long_capsule->height = 2;
    cone->IndepedentBoneCollideCalculation();
    long_capsule->IndepedentBoneCollideCalculation();
    // The grid holds points on the axis too, so both shapes must also choose the same way out
    // where none is nearest.
    for (Vector3 p : Grid({}, 1.2f, {}))
        EXPECT_LT((cone->CollideConstraint(p, 0) - long_capsule->CollideConstraint(p, 0)).magnitude(), 1e-5f);

    // One end sphere inside the other: a point midway is 0.4 deep in the
    // larger (the up one, centred at y = 0.1), and leaves it downwards.
    cone->radius1 = 0.5f;
    cone->radius2 = 0.1f;
    cone->height = 0.2f;
    cone->IndepedentBoneCollideCalculation();
    // The larger sphere ends below at 0.1 - 0.5 = -0.4.
    EXPECT_LT((cone->CollideConstraint({0, 0, 0}, 0) - Vector3(0, -0.4f, 0)).magnitude(), 1e-6f);
}

TEST_F(ClothCollidersTest, CapsuleEdgeTest) {
    // Axis along y at the origin, cap centres at ±0.25, radius 0.5.
    struct Row {
        std::string name;
        float height;
        Vector3 a, b, normal;
        float lambda;       // expected parameter along the edge
        Vector3 surfaceAt;  // expected position of the edge point at lambda
    };
    // In the first row the edge passes 0.1 in front of the axis while the normal points back, so
    // it is pushed by 0.6 through to z = -0.5. In the parallel row the edge covers y from -0.2 to
    // 0.6 and the axis ends at 0.25; the overlap's middle is 0.025, and 0.225 / 0.8 = 0.28125
    // along the edge.
    const Row rows[] = {
        {"crossing, normal away: pushed across", 1.5f, {-1, 0, 0.1f}, {1, 0, 0.1f}, {0, 0, -1}, 0.5f, {0, 0, -0.5f}},
        {"crossing, normal towards: out on its side", 1.5f, {-1, 0, 0.1f}, {1, 0, 0.1f}, {0, 0, 1}, 0.5f, {0, 0, 0.5f}},
        {"off-centre crossing", 1.5f, {-0.5f, 0, 0.1f}, {1.5f, 0, 0.1f}, {0, 0, 1}, 0.25f, {0, 0, 0.5f}},
        {"parallel: middle of the overlap",
         1.5f,
         {0.3f, -0.2f, 0},
         {0.3f, 0.6f, 0},
         {1, 0, 0},
         0.28125f,
         {0.5f, 0.025f, 0}},
        {"zero length", 1.5f, {0.2f, 0.1f, 0}, {0.2f, 0.1f, 0}, {1, 0, 0}, 0.5f, {0.5f, 0.1f, 0}},
        {"sphere-shaped", 1, {-1, 0.1f, 0}, {1, 0.1f, 0}, {0, 1, 0}, 0.5f, {0, 0.5f, 0}},
        {"through the axis: out on the normal's side", 1.5f, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.5f, {0, 0, 0.5f}},
    };
    for (const Row& row : rows) {
        auto* c = Make<ClothCapsuleCollider>({});
        c->height = row.height;
        c->IndepedentBoneCollideCalculation();
        // BLambda is the contact point's place along the edge, 0 at a and 1 at b.
        const auto f = c->CalculateFallback(row.a, row.b, c->upCenter, c->downCenter);
        EXPECT_NEAR(f.BLambda, row.lambda, 1e-6f) << row.name;
        // Both edge variants must agree. The second gets a previous position for a that is shifted
        // by 5 on each axis, which must not change the result.
        for (const ClothEdgeFallback& r :
             {c->CollideConstraint(row.a, row.b, row.normal),
              c->CollideConstraint(row.a, row.b, row.a + Vector3(5, 5, 5), row.b, row.normal)}) {
            const Vector3 at = Vector3::LerpUnclamped(r.fallbackPositionA, r.fallbackPositionB, row.lambda);
            EXPECT_LT((at - row.surfaceAt).magnitude(), 1e-5f) << row.name;
            // The edge point moved by exactly the push; each end by its share.
            const Vector3 push = at - Vector3::LerpUnclamped(row.a, row.b, row.lambda);
            // Dividing by k makes the edge point move by the full push. For lambda 0.25 the
            // weights are 0.75 and 0.25 and k is 0.625, so the ends move by 1.2 and 0.4 pushes,
            // and 0.75 * 1.2 + 0.25 * 0.4 = 1.
            const float wa = 1 - row.lambda, wb = row.lambda, k = wa * wa + wb * wb;
            EXPECT_LT((r.fallbackPositionA - row.a - push * (wa / k)).magnitude(), 1e-5f) << row.name;
            EXPECT_LT((r.fallbackPositionB - row.b - push * (wb / k)).magnitude(), 1e-5f) << row.name;
        }
    }
    // With the edge point at s = ½ both ends move by the push itself.
    auto* c = Make<ClothCapsuleCollider>({});
    c->IndepedentBoneCollideCalculation();
    const auto r = c->CollideConstraint({-1, 0, 0.1f}, {1, 0, 0.1f}, {0, 0, 1});
    EXPECT_EQ(r.fallbackPositionA, Vector3(-1, 0, 0.5f));
    EXPECT_EQ(r.fallbackPositionB, Vector3(1, 0, 0.5f));
    // An edge clear of the capsule stays.
    const auto clear = c->CollideConstraint({-1, 0, 0.7f}, {1, 0, 0.7f}, {0, 0, -1});
    EXPECT_EQ(clear.fallbackPositionA, Vector3(-1, 0, 0.7f));
    EXPECT_EQ(clear.fallbackPositionB, Vector3(1, 0, 0.7f));
}

TEST_F(ClothCollidersTest, SphereAndRoundConeEdgeTests) {
    auto* sphere = Make<ClothSphereCollider>({});
    sphere->radius = 0.5f;
    auto* cone = Make<ClothRoundConeCollider>({{}, {0, 0, 30}, 1});
    cone->radius1 = 0.5f;
    cone->radius2 = 0.2f;
    cone->IndepedentBoneCollideCalculation();
    // Edge tests need this second preparation after the bone one; the point tests above make do
    // with the first.
    cone->IndepedentSpringCollideCalculation();
    const auto& t = cone->independentResults_BoneColiide;
    const Vector3 a{-1, 0.1f, 0.2f}, b{1, 0.1f, 0.2f}, n{0, 0, 1};

    // The solver's variant (with previous positions) is the base one: no contact.
    for (ClothCollider* c : {static_cast<ClothCollider*>(sphere), static_cast<ClothCollider*>(cone)}) {
        // This edge passes about 0.22 from the sphere's centre, well within its radius of 0.5, so
        // unchanged ends show that the variant ignores a real overlap.
        const auto r = c->CollideConstraint(a, b, a, b, n);
        EXPECT_EQ(r.fallbackPositionA, a);
        EXPECT_EQ(r.fallbackPositionB, b);
    }

    // The plain variants push the edge's deepest point onto the bare surface.
    struct Case {
        std::string name;
        ClothCollider* collider;
        std::function<double(D3)> distance;
    };
    const Case cases[] = {
        {"sphere", sphere, [](D3 p) { return Len(p) - 0.5; }},
        {"round cone", cone, [&](D3 p) { return RoundConeDistance(p, D3(t.upCenter), D3(t.downCenter), t.r1, t.r2); }},
    };
    for (const Case& c : cases) {
        for (Vector3 end : {Vector3(1, 0.1f, 0.2f), Vector3(1, 0.5f, -0.1f), Vector3(0.3f, -0.4f, 0.6f)}) {
            // Puts the middle of each edge at (0.05, 0, 0), near the centre of both shapes but not
            // through it, so the push has a clear direction.
            const Vector3 from = -end + Vector3(0.1f, 0, 0);
            auto along = [&](Vector3 a, Vector3 b, double s) {
                return c.distance(D3(Vector3::LerpUnclamped(a, b, float(s))));
            };
            // The deepest point of the edge before the push...
            double lo = 0, hi = 1;
            // The distance to a convex shape is convex along a straight line, so the same ternary
            // search applies.
            for (int i = 0; i < 200; ++i) {
                double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (along(from, end, m1) < along(from, end, m2)) hi = m2;
                else lo = m1;
            }
            // Makes sure the edge overlaps the shape at all before its push is judged.
            ASSERT_LT(along(from, end, lo), 0) << c.name;
            // ...is on the surface after it.
            const auto r = c.collider->CollideConstraint(from, end, n);
            // Uses the parameter found before the push: the same spot on the edge is followed, not
            // its new deepest point.
            EXPECT_NEAR(along(r.fallbackPositionA, r.fallbackPositionB, lo), 0, 1e-4) << c.name;
        }
    }
}

TEST_F(ClothCollidersTest, ScaledSizesAndTheirSetters) {
    auto* capsule = Make<ClothCapsuleCollider>({{}, {}, 2});
    // The setters take world sizes and store them divided by the bone's scale: 0.6 / 2 = 0.3.
    capsule->SetRealRadius(0.6f);
    EXPECT_FLOAT_EQ(capsule->radius, 0.3f);
    EXPECT_FLOAT_EQ(capsule->realRadius(), 0.6f);
    // A height of 0 is accepted, whereas a radius of 0 or less is stored as 0.0001.
    capsule->SetRealHeight(0);
    EXPECT_EQ(capsule->height, 0);
    capsule->SetRealRadius(-1);
    EXPECT_FLOAT_EQ(capsule->radius, 0.0001f);
    capsule->SetRealOffset({2, 0, 0});
    EXPECT_EQ(capsule->offset, Vector3(1, 0, 0));

    auto* cone = Make<ClothRoundConeCollider>({{}, {}, 2});
    cone->SetRealRadius1(0);
    EXPECT_FLOAT_EQ(cone->radius1, 0.0001f);
    cone->SetRealHeight(3);
    EXPECT_FLOAT_EQ(cone->height, 1.5f);

    // A bone scaled to 0 keeps the stored sizes.
    auto* flat = Make<ClothRoundConeCollider>({{}, {}, 0});
    // Dividing by a scale of 0 would give infinity, so the setters must leave the fields at their
    // defaults.
    flat->SetRealRadius2(1);
    flat->SetRealOffset({1, 1, 1});
    EXPECT_FLOAT_EQ(flat->radius2, 0.5f);
    EXPECT_EQ(flat->offset, Vector3());
    auto* flatCapsule = Make<ClothCapsuleCollider>({{}, {}, 0});
    flatCapsule->SetRealRadius(1);
    EXPECT_FLOAT_EQ(flatCapsule->radius, 0.5f);
    // Its tests stay finite.
    flat->IndepedentBoneCollideCalculation();
    flat->IndepedentSpringCollideCalculation();
    const Vector3 p = flat->CollideConstraint({0.1f, 0, 0}, 0);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    const auto e = flat->CollideConstraint({-1, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(std::isfinite(e.fallbackPositionA.x) && std::isfinite(e.fallbackPositionB.y));
    // Checked directly, as a bad value here might not show in the one edge tested above.
    const auto& st = flat->independentResults_SpringColiide;
    for (float v : {st.il2, st.il, st.generatrix, st.igeneratrix_l, st.generatrix_h}) EXPECT_TRUE(std::isfinite(v));
}

TEST(ClothMathTest, QuadraticEquation) {
    struct Row {
        float a, b, c;
        bool ok;
        float r1, r2;
    };
    // Roots come smaller first. With a = 0 the equation is linear and its one root is given twice:
    // 2x - 4 = 0 yields 2 and 2. No real root, or no x at all, yields false.
    const Row rows[] = {
        {1, -3, 2, true, 1, 2}, {2, 0, -8, true, -2, 2}, {0, 2, -4, true, 2, 2},
        {1, 0, 1, false, 0, 0}, {0, 0, 1, false, 0, 0},
    };
    for (const Row& r : rows) {
        // Starting from -7 shows that both outputs are written in every case; on failure they
        // become 0.
        float x1 = -7, x2 = -7;
        EXPECT_EQ(ClothMath::QuadraticEquation(r.a, r.b, r.c, x1, x2), r.ok);
        EXPECT_FLOAT_EQ(x1, r.r1);
        EXPECT_FLOAT_EQ(x2, r.r2);
    }
}

}  // namespace
}  // namespace kez::SimpleCloth
