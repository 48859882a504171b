/*
 * Checks the engine's vector, quaternion, matrix, plane, bounds and rounding code against results
 * worked out by hand. Each test builds its own values and shares no state with the others, so they
 * can run in any order. Rotations are mostly judged by what they do to a vector, or by comparing
 * quaternions, because different Euler angles can describe the same turn. Together the cases pin
 * down the conventions that callers depend on: a left-handed frame with Y up, angles in degrees,
 * and halves rounded to even.
 */
#include <gtest/gtest.h>

#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Mathf.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Plane.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Rect.h"

using namespace engine;

namespace {

// Compares each axis with an absolute tolerance. A mismatch is reported at these lines, once per
// differing axis, and not at the caller's line.
void expectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MathTest, EulerAnglesRoundTripInZxyOrder) {
    // The list mixes plain single-axis turns with pitches close to 90, where yaw and roll almost
    // merge, and a pitch of 300, which may come back as other angles.
    const Vector3 cases[] = {{0, 0, 0},    {30, 0, 0},     {0, 45, 0},    {0, 0, 60}, {10, 20, 30},
                             {80, 170, 5}, {300, 10, 200}, {45, 315, 90}, {89, 30, 0}};
    for (Vector3 e : cases) {
        Quaternion q = Quaternion::Euler(e);
        Vector3 back = q.eulerAngles();
        // Same rotation, even where the angles differ (gimbal, 300 vs -60).
        EXPECT_TRUE(Quaternion::Euler(back) == q) << e.x << " " << e.y << " " << e.z;
        EXPECT_GE(back.x, 0);
        EXPECT_LT(back.y, 360);
    }
    // This pitch is far from 90, so here the angles themselves must come back, not just the
    // rotation.
    expectNear(Quaternion::Euler(10, 20, 30).eulerAngles(), {10, 20, 30}, 1e-3f);
    // Z first, then X, then Y about the fixed axes.
    Quaternion composed = Quaternion::Euler(0, 20, 0) * Quaternion::Euler(10, 0, 0) * Quaternion::Euler(0, 0, 30);
    // The rightmost factor of a quaternion product acts first, so the product above reads
    // backwards: roll 30, then pitch 10, then yaw 20.
    EXPECT_TRUE(composed == Quaternion::Euler(10, 20, 30));
}

TEST(MathTest, QuaternionTimesVectorInTheLeftHandedFrame) {
    struct Case {
        Quaternion q;
        Vector3 v, expected;
    } cases[] = {
        {Quaternion::Euler(0, 90, 0), Vector3::forward(), Vector3::right()},  // turning right
        {Quaternion::Euler(90, 0, 0), Vector3::forward(), Vector3::down()},   // pitching down
        {Quaternion::Euler(0, 0, 90), Vector3::right(), Vector3::up()},
        {Quaternion::AngleAxis(180, Vector3::up()), Vector3(1, 2, 3), Vector3(-1, 2, -3)},
        {Quaternion::LookRotation(Vector3::right()), Vector3::forward(), Vector3::right()},
        {Quaternion::FromToRotation(Vector3::up(), Vector3::back()), Vector3::up(), Vector3::back()},
        {Quaternion::FromToRotation(Vector3::up(), Vector3::down()), Vector3::up(), Vector3::down()},
    };
    for (const Case& c : cases) expectNear(c.q * c.v, c.expected);
    Quaternion q = Quaternion::Euler(10, 20, 30);
    // Rotating and then applying the inverse must give back the starting vector, whatever the
    // angles.
    expectNear(Quaternion::Inverse(q) * (q * Vector3(1, 2, 3)), {1, 2, 3});
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90, 1e-3);
    // Halfway along a 90 degree turn about one axis is the 45 degree turn about that axis.
    EXPECT_TRUE(Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f) ==
                Quaternion::Euler(0, 45, 0));
}

TEST(MathTest, MatrixTrsAndInverse) {
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(30, 40, 50), {2, 3, 4});
    Matrix4x4 inv = m.inverse();
    Matrix4x4 id = m * inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id(r, c), r == c ? 1 : 0, 1e-5);
    Vector3 p{5, -1, 2};
    expectNear(inv.MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p);
    // Scale, then rotate, then translate.
    Matrix4x4 simple = Matrix4x4::TRS({10, 0, 0}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
    // Scaling turns (0,0,1) into (0,0,2), the yaw of 90 carries it to (2,0,0), and the translation
    // adds 10 for (12,0,0).
    expectNear(simple.MultiplyPoint3x4({0, 0, 1}), {12, 0, 0});
    // A direction is scaled and rotated but not translated, hence 2 instead of 12.
    expectNear(simple.MultiplyVector({0, 0, 1}), {2, 0, 0});
    EXPECT_NEAR(Matrix4x4::Scale({2, 3, 4}).determinant(), 24, 1e-5);
    EXPECT_EQ(Matrix4x4::Inverse(Matrix4x4::zero())(0, 0), 0);  // singular: zero, no NaN
}

TEST(MathTest, RaysPlanesAndBounds) {
    Plane ground(Vector3::up(), Vector3::zero());
    float enter = 0;
    EXPECT_TRUE(ground.Raycast(Ray({0, 10, 0}, {0, -1, 0}), enter));
    EXPECT_NEAR(enter, 10, 1e-5);
    EXPECT_TRUE(ground.Raycast(Ray({0, 5, 0}, {1, -1, 0}), enter));
    // The hit is checked as a point, so the result does not depend on whether Ray normalises the
    // direction (1,-1,0).
    expectNear(Ray({0, 5, 0}, {1, -1, 0}).GetPoint(enter), {5, 0, 0});
    EXPECT_FALSE(ground.Raycast(Ray({0, 5, 0}, {0, 1, 0}), enter));  // pointing away
    // On a miss enter is still written: negative when the plane lies behind the origin, zero when
    // the ray runs parallel to it.
    EXPECT_LT(enter, 0);
    EXPECT_FALSE(ground.Raycast(Ray({0, 5, 0}, {1, 0, 0}), enter));  // parallel
    EXPECT_EQ(enter, 0);
    EXPECT_NEAR(Plane({0, 0, 1}, {0, 0, 2}).GetDistanceToPoint({0, 0, 5}), 3, 1e-6);

    Bounds b({0, 0, 0}, {2, 2, 2});
    EXPECT_TRUE(b.IntersectRay(Ray({-5, 0, 0}, {1, 0, 0}), enter));
    // The second Bounds argument is the full size, so the box spans -1 to 1 and the near face is 4
    // away from x = -5.
    EXPECT_NEAR(enter, 4, 1e-5);
    EXPECT_FALSE(b.IntersectRay(Ray({-5, 3, 0}, {1, 0, 0}), enter));
    b.Encapsulate(Vector3(3, 0, 0));
    // Only the x maximum grows, from 1 to 3; y and z already contain the point.
    EXPECT_EQ(b.max(), Vector3(3, 1, 1));
    EXPECT_TRUE(Rect(0, 0, 10, 10).Contains({5, 5}));
    // The right edge is outside the rectangle: x = 10 fails with a width of 10.
    EXPECT_FALSE(Rect(0, 0, 10, 10).Contains({10, 5}));
}

TEST(MathTest, RoundingIsHalvesToEven) {
    const std::pair<float, int> cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {2.6f, 3}};
    for (auto [v, expected] : cases) EXPECT_EQ(Mathf::RoundToInt(v), expected) << v;
    EXPECT_EQ(Color32(Color(0.5f, 1, 0, 1)), Color32(128, 255, 0, 255));  // 127.5 -> 128 (even)
    EXPECT_EQ(Mathf::Sign(0), 1);
    // The shorter way from 350 to 10 crosses 360, giving 20 and not -340.
    EXPECT_NEAR(Mathf::DeltaAngle(350, 10), 20, 1e-5);
    EXPECT_EQ(Mathf::NextPowerOfTwo(33), 64);
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
}

}  // namespace
