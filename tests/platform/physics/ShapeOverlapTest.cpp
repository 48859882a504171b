/*
 * Checks the overlap test between pairs of world shapes, first in space (boxes, spheres, capsules)
 * and then in the plane (boxes, circles). Small helpers build the shapes from full sizes and
 * angles, and tables list pairs placed just inside or just outside contact, with the expected
 * answer. Shapes that only touch do not overlap. Each pair is tested in both orders, because the
 * answer must not depend on which shape comes first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/math/Quaternion.h"
#include "platform/physics/ShapeGeometry.h"

using namespace engine;
using detail::WorldShape;
using detail::WorldShape2D;

namespace {

// Takes the full size, while the shape stores half extents along its three turned unit axes.
WorldShape Box(Vector3 c, Vector3 size, Quaternion q = Quaternion::identity()) {
    const Vector3 axes[3] = {q * Vector3::right(), q * Vector3::up(), q * Vector3::forward()};
    return WorldShape::Box(c, axes, size * 0.5f);
}

// a and b are the ends of the inner segment, and the round caps reach r beyond them.
WorldShape Capsule(Vector3 a, Vector3 b, float r) { return WorldShape::Capsule(a, b, r); }

const float kRoot2 = std::sqrt(2.0f);

TEST(ShapeOverlapTest, PairsOfShapesTouchOnlyWhenTheyInterpenetrate) {
    const WorldShape unit = Box({0, 0, 0}, {1, 1, 1});
    // The line x + y = c runs at |c - 1| / sqrt(2) from the box's edge at (0.5, 0.5).
    auto diagonal = [](float distance, float r) {
        // Solves distance = (c - 1) / sqrt(2) for c. For 0.45, c is 1.636 and the line passes
        // through (0.818, 0.818), which is 0.45 from (0.5, 0.5).
        float c = 1 + distance * kRoot2;
        // The ends lie 2 to either side of that middle point on x and y, far from the box, so the
        // capsule's side decides and not its caps.
        return Capsule({c / 2 - 2, c / 2 + 2, 0}, {c / 2 + 2, c / 2 - 2, 0}, r);
    };
    struct Case {
        const char* what;
        WorldShape a, b;
        bool overlap;
    };
    // A unit box turned by 45 degrees reaches 0.707 along x, so against the straight one contact
    // is at 1.207, tried 0.01 to either side. In the edge to edge case the edges cross at right
    // angles, and the gap shows along y, which is a face normal of neither box. The sphere at
    // (0.86, 0.86) is 0.36 * sqrt(2) = 0.51 from the corner, just over its radius; at 0.8 it is
    // 0.42.
    const Case cases[] = {
        {"boxes 0.9 apart", unit, Box({0.9f, 0, 0}, {1, 1, 1}), true},
        {"boxes face to face", unit, Box({1, 0, 0}, {1, 1, 1}), false},
        {"box turned 45 degrees, just in", unit,
         Box({0.5f + 0.5f * kRoot2 - 0.01f, 0, 0}, {1, 1, 1}, Quaternion::Euler(0, 0, 45)), true},
        {"box turned 45 degrees, just out", unit,
         Box({0.5f + 0.5f * kRoot2 + 0.01f, 0, 0}, {1, 1, 1}, Quaternion::Euler(0, 0, 45)), false},
        {"boxes edge to edge across", Box({0, 0, 0}, {1, 1, 1}, Quaternion::Euler(45, 0, 0)),
         Box({0, 0.5f * kRoot2 * 2 + 0.01f, 0}, {1, 1, 1}, Quaternion::Euler(0, 0, 45)), false},
        {"sphere near a face", unit, WorldShape::Sphere({0.99f, 0, 0}, 0.5f), true},
        {"sphere off a corner, inside the corner's box", unit, WorldShape::Sphere({0.86f, 0.86f, 0}, 0.5f), false},
        {"sphere at a corner", unit, WorldShape::Sphere({0.8f, 0.8f, 0}, 0.5f), true},
        {"spheres touching", WorldShape::Sphere({0, 0, 0}, 0.5f), WorldShape::Sphere({1, 0, 0}, 0.5f), false},
        {"parallel capsules", Capsule({0, -1, 0}, {0, 1, 0}, 0.5f), Capsule({0.99f, -1, 0}, {0.99f, 1, 0}, 0.5f), true},
        {"crossed capsules, apart", Capsule({-1, 0, 0}, {1, 0, 0}, 0.5f), Capsule({0, -1, 1.1f}, {0, 1, 1.1f}, 0.5f),
         false},
        {"crossed capsules, in", Capsule({-1, 0, 0}, {1, 0, 0}, 0.5f), Capsule({0, -1, 0.9f}, {0, 1, 0.9f}, 0.5f),
         true},
        {"capsule end near a sphere", Capsule({0, 0, 0}, {0, 2, 0}, 0.5f), WorldShape::Sphere({0, 2.9f, 0}, 0.5f),
         true},
        {"capsule along a box edge, near", unit, diagonal(0.45f, 0.5f), true},
        {"capsule along a box edge, off", unit, diagonal(0.55f, 0.5f), false},
        {"thin capsule through the box", unit, Capsule({-3, 0.1f, 0.2f}, {3, -0.1f, 0}, 0), true},
        {"capsule ending short of the box", unit, Capsule({-3, 0, 0}, {-1.1f, 0, 0}, 0.5f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::ShapesOverlap(c.a, c.b), c.overlap) << c.what;
        EXPECT_EQ(detail::ShapesOverlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
    }
}

// Leaves kind at its default, which therefore has to be the circle.
WorldShape2D Circle(Vector2 c, float r) {
    WorldShape2D s;
    s.center = c;
    s.radius = r;
    return s;
}

WorldShape2D Box2D(Vector2 c, Vector2 size, float degrees = 0) {
    WorldShape2D s;
    s.kind = WorldShape2D::Kind::Box;
    s.center = c;
    float a = degrees * 3.14159265f / 180;
    // The box's own unit axes, at right angles to each other; at 45 degrees u is (0.707, 0.707)
    // and v is (-0.707, 0.707).
    s.u = {std::cos(a), std::sin(a)};
    s.v = {-std::sin(a), std::cos(a)};
    s.half = size * 0.5f;
    return s;
}

TEST(ShapeOverlapTest, PlaneShapes) {
    struct Case {
        const char* what;
        WorldShape2D a, b;
        bool overlap;
    };
    // The turned 2 x 2 box has its corners 1.414 from the centre. A circle at (1.8, 0) is 0.39
    // from one, within 0.5; one at (1.2, 1.2) is 1.70 out along u, 0.70 beyond the side, although
    // its centre is inside the bounding box. The two boxes meet at 1 + 1.414, tried 0.01 to either
    // side.
    const Case cases[] = {
        {"point inside a box", Box2D({0, 0}, {2, 2}), Circle({0.5f, 0.5f}, 0), true},
        {"circle touching a side", Box2D({0, 0}, {2, 2}), Circle({1.5f, 0}, 0.5f), false},
        {"circle off a turned box's corner", Box2D({0, 0}, {2, 2}, 45), Circle({1.2f, 1.2f}, 0.5f), false},
        {"circle at a turned box's corner", Box2D({0, 0}, {2, 2}, 45), Circle({1.8f, 0}, 0.5f), true},
        {"circles", Circle({0, 0}, 1), Circle({1.9f, 0}, 1), true},
        {"boxes, one turned, apart", Box2D({0, 0}, {2, 2}), Box2D({1 + kRoot2 + 0.01f, 0}, {2, 2}, 45), false},
        {"boxes, one turned, in", Box2D({0, 0}, {2, 2}), Box2D({1 + kRoot2 - 0.01f, 0}, {2, 2}, 45), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::ShapesOverlap2D(c.a, c.b), c.overlap) << c.what;
        EXPECT_EQ(detail::ShapesOverlap2D(c.b, c.a), c.overlap) << c.what << " (swapped)";
    }
}

}  // namespace
