// The declutter's rectangles: containment and overlap on the inset
// rectangles, against interval arithmetic in double.

#include <gtest/gtest.h>

#include <random>

#include "worldmap/RotateRect.h"

namespace {

using engine::Vector2;
using kez::RotateRect;

// Checks the corners, Overlaps and Contains of RotateRect, first on hand-made cases and then on
// 10000 drawn pairs. For the drawn pairs each rectangle becomes one interval per axis, shrunk by
// 0.001 at both ends, and the answers are worked out again from those. Two rectangles overlap when
// they meet on both axes, unless they cross like a plus sign.
struct Interval {
    double lo, hi;
};

// The inset interval of a centre and size on one axis, in double.
Interval Inset(float c, float s) { return {double(c) - double(s) / 2 + 0.001, double(c) + double(s) / 2 - 0.001}; }

bool Meets(Interval a, Interval b) { return a.lo <= b.hi && b.lo <= a.hi; }
// Closed comparisons let equal rectangles contain each other.
bool Within(Interval inner, Interval outer) { return outer.lo <= inner.lo && inner.hi <= outer.hi; }
// Strict on both ends: if equal intervals counted as spanning, two equal rectangles would pass for
// a crossing and no longer overlap.
bool StrictlySpans(Interval outer, Interval inner) { return outer.lo < inner.lo && inner.hi < outer.hi; }

TEST(RotateRect, CornersRunFromTopRightClockwiseWithTheInsetInside) {
    const RotateRect r({1, 2}, {4, 6});
    EXPECT_EQ(r.m_world_corners[0], Vector2(3, 5));
    EXPECT_EQ(r.m_world_corners[1], Vector2(3, -1));
    EXPECT_EQ(r.m_world_corners[2], Vector2(-1, -1));
    EXPECT_EQ(r.m_world_corners[3], Vector2(-1, 5));
    // Despite the name, m_local_corners is not relative to the centre: it holds the world corners
    // moved inwards by 0.001 on each axis.
    EXPECT_EQ(r.m_local_corners[0], Vector2(3 - 0.001f, 5 - 0.001f));
    EXPECT_EQ(r.m_local_corners[2], Vector2(-1 + 0.001f, -1 + 0.001f));
}

TEST(RotateRect, TheEdgeCasesOfTheDeclutter) {
    struct Case {
        const char* what;
        RotateRect a, b;
        bool overlaps, aContainsB;
    };
    // Each rectangle is a centre and a size. For the shared edge at x = 1 the insets end at 0.999
    // and start at 1.001, so they miss each other.
    const Case cases[] = {
        {"half over each other", {{0, 0}, {2, 2}}, {{1, 0}, {2, 2}}, true, false},
        {"sharing an edge only", {{0, 0}, {2, 2}}, {{2, 0}, {2, 2}}, false, false},
        {"crossing like a plus sign", {{0, 0}, {6, 1}}, {{0, 0}, {1, 6}}, false, false},
        {"equal", {{0, 0}, {2, 2}}, {{0, 0}, {2, 2}}, true, true},
        {"one inside the other", {{0, 0}, {4, 4}}, {{1, 1}, {1, 1}}, true, true},
        {"apart", {{0, 0}, {1, 1}}, {{5, 5}, {1, 1}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.b.Overlaps(c.a), c.overlaps);
        EXPECT_EQ(c.a.Contains(c.b), c.aContainsB);
    }
}

TEST(RotateRect, SeededPairsAgreeWithIntervalTestsOnTheInsets) {
    // Quarter-unit grid: many rectangles touch, share edges or cross, and
    // every value is exact in float, so the two sides see the same numbers.
    std::mt19937 rng(20261228);
    std::uniform_int_distribution<int> pos(-16, 16), size(1, 24);
    auto q = [](int v) { return float(v) / 4; };
    int overlapping = 0, crossing = 0, containing = 0;
    for (int i = 0; i < 10000; ++i) {
        // The order in which the arguments draw from rng is up to the compiler, so index i may
        // name a different pair on another platform.
        const Vector2 ca(q(pos(rng)), q(pos(rng))), sa(q(size(rng)), q(size(rng)));
        const Vector2 cb(q(pos(rng)), q(pos(rng))), sb(q(size(rng)), q(size(rng)));
        const RotateRect a(ca, sa), b(cb, sb);
        const Interval ax = Inset(ca.x, sa.x), ay = Inset(ca.y, sa.y);
        const Interval bx = Inset(cb.x, sb.x), by = Inset(cb.y, sb.y);
        const bool intersect = Meets(ax, bx) && Meets(ay, by);
        const bool cross =
            (StrictlySpans(ax, bx) && StrictlySpans(by, ay)) || (StrictlySpans(bx, ax) && StrictlySpans(ay, by));
        const bool contains = Within(bx, ax) && Within(by, ay);
        ASSERT_EQ(a.Overlaps(b), intersect && !cross) << i;
        ASSERT_EQ(a.Contains(b), contains) << i;
        // A contained pair is counted here as well, since containment rules out a crossing.
        overlapping += intersect && !cross;
        crossing += intersect && cross;
        containing += contains;
    }
    // The draw covered every kind.
    EXPECT_GT(overlapping, 500);
    EXPECT_GT(crossing, 50);
    EXPECT_GT(containing, 50);
}

}  // namespace
