// The array pool: size classes by power of two, index arrays by exact
// length, arrays moved in and out, and the refused counts.
#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "worldmap/CacheLinePolygon.h"

namespace kez::test {
namespace {

using engine::Color;
using engine::Vector2;
using engine::Vector3;
using Pool = CacheLinePolygon;

// Exercises a static pool that lends arrays to callers and takes them back by moving their
// storage. A pull fills the caller's vector and a push empties it, so the tests compare data()
// pointers to see whether the same memory came round again. Vertex, uv and colour arrays sit in
// one stack for each power of two, while index arrays share a single list ordered by length. The
// pool outlives a test, so it is reset before and after each one.
class CacheLinePolygonTest : public ::testing::Test {
protected:
    void SetUp() override { Pool::Reset(); }
    void TearDown() override { Pool::Reset(); }
};

TEST_F(CacheLinePolygonTest, SizeClassIsTheSmallestPowerOfTwoAtOrAboveTheCount) {
    // The class is the exponent: 5 lies above 4 and needs 8, hence 3. A count of 0 has no class
    // and gives -1. The last row still gets 30, although a pull of that many elements is refused.
    const std::pair<std::size_t, int> cases[] = {{0, -1},
                                                 {1, 0},
                                                 {2, 1},
                                                 {3, 2},
                                                 {4, 2},
                                                 {5, 3},
                                                 {1024, 10},
                                                 {1025, 11},
                                                 {std::size_t(1) << 29, 29},
                                                 {(std::size_t(1) << 29) + 1, 30}};
    for (auto [count, k] : cases) EXPECT_EQ(Pool::WhichPowerOfTwo(count), k) << count;
    // Pulled lengths against bit_ceil.
    for (std::size_t count = 1; count <= 300; ++count) {
        std::vector<Vector3> v;
        Pool::PullV3FromCached(count, v);
        ASSERT_EQ(v.size(), std::bit_ceil(count)) << count;
        // Giving the array back lets later counts of the same class reuse it, so the lengths are
        // checked on recycled arrays as well as on new ones.
        Pool::PushV3ToCached(v);
    }
}

TEST_F(CacheLinePolygonTest, AnArrayGivenBackIsTakenAgainZeroedAndLeavesItsHolderEmpty) {
    std::vector<Vector3> a;
    Pool::PullV3FromCached(5, a);
    ASSERT_EQ(a.size(), 8u);
    const Vector3* storage = a.data();
    // Dirties the array so that the zeroing on the next pull can be seen.
    for (auto& v : a) v = {1, 2, 3};
    Pool::PushV3ToCached(a);
    EXPECT_TRUE(a.empty());
    Pool::PushV3ToCached(a);  // the holder has nothing left to give back twice
    EXPECT_EQ(Pool::cachedListsOfVector3List[3].size(), 1u);

    std::vector<Vector3> b{{9, 9, 9}};  // whatever the reference held is dropped
    // Both 5 and 7 round up to 8, so this pull draws on class 3 and gets the storage just given
    // back.
    Pool::PullV3FromCached(7, b);
    EXPECT_EQ(b.data(), storage);
    ASSERT_EQ(b.size(), 8u);
    for (const auto& v : b) EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);

    // Colours are zeroed to (0, 0, 0, 0), not to an opaque default.
    std::vector<Color> c;
    Pool::PullColorFromCached(3, c);
    for (auto& x : c) EXPECT_EQ(x.a, 0.0f);
    for (auto& x : c) x = Color::white();
    Pool::PushColorToCached(c);
    // Counts 3 and 4 share class 2, so the array filled with white is the one that returns.
    Pool::PullColorFromCached(4, c);
    for (auto& x : c) EXPECT_TRUE(x.r == 0 && x.a == 0);
}

TEST_F(CacheLinePolygonTest, EmptyOnesAndStackOrder) {
    std::vector<Vector2> e;
    Pool::PullV2FromCached(0, e);
    EXPECT_TRUE(e.empty());
    Pool::PushV2ToCached(e);
    for (const auto& stack : Pool::cachedListsOfVector2List) EXPECT_TRUE(stack.empty());

    std::vector<Vector2> one;
    Pool::PullV2FromCached(1, one);
    EXPECT_EQ(one.size(), 1u);

    // Two arrays of class 4, pushed in a known order. The last one pushed comes out first, and the
    // request for 9 also rounds up to 16 and takes the other.
    std::vector<Vector2> first(16), second(16);
    const Vector2 *p1 = first.data(), *p2 = second.data();
    Pool::PushV2ToCached(first);
    Pool::PushV2ToCached(second);
    std::vector<Vector2> x, y;
    Pool::PullV2FromCached(16, x);
    Pool::PullV2FromCached(9, y);
    EXPECT_EQ(x.data(), p2);
    EXPECT_EQ(y.data(), p1);

    // A length that is no power of two would break its class: dropped.
    std::vector<Vector2> odd(12);
    Pool::PushV2ToCached(odd);
    EXPECT_TRUE(odd.empty());
    EXPECT_TRUE(Pool::cachedListsOfVector2List[4].empty());
}

TEST_F(CacheLinePolygonTest, IndexArraysAreListedByLengthAndReusedOnlyAtTheirExactLength) {
    std::vector<int> twelve(12, 7), six(6, 1), laterSix(6, 2);
    const int *p12 = twelve.data(), *p6 = six.data(), *pLater = laterSix.data();
    Pool::PushToIntArrayCached(twelve);
    Pool::PushToIntArrayCached(six);
    Pool::PushToIntArrayCached(laterSix);
    EXPECT_TRUE(twelve.empty() && six.empty() && laterSix.empty());
    ASSERT_EQ(Pool::cachedBigArrayOfIntArray.size(), 3u);
    // The list is ascending by length, and an array goes in front of those of equal length already
    // there. Pushing 12, 6, 6 therefore leaves the later six first, and that is the one the next
    // pull of 6 takes.
    EXPECT_EQ(Pool::cachedBigArrayOfIntArray[0].data(), pLater);
    EXPECT_EQ(Pool::cachedBigArrayOfIntArray[1].data(), p6);
    EXPECT_EQ(Pool::cachedBigArrayOfIntArray[2].data(), p12);

    std::vector<int> got;
    Pool::PullFromIntArrayCached(6, got);
    EXPECT_EQ(got.data(), pLater);
    EXPECT_EQ(got, std::vector<int>(6, 2));  // contents kept

    std::vector<int> fresh;
    // Nothing of length 18 is listed. A caller who comes with an empty vector gets a new array,
    // and the longer and shorter ones in the list are left alone.
    Pool::PullFromIntArrayCached(18, fresh);
    EXPECT_EQ(fresh.size(), 18u);
    EXPECT_EQ(Pool::cachedBigArrayOfIntArray.size(), 2u);

    std::vector<int> mine(5, 3);  // no match: the caller's array stays
    // A caller who already holds an array keeps it at its old length, here 5 and not 18, so the
    // length must not be taken for granted after this call.
    Pool::PullFromIntArrayCached(18, mine);
    EXPECT_EQ(mine, std::vector<int>(5, 3));

    std::vector<int> none;
    Pool::PushToIntArrayCached(none);
    EXPECT_EQ(Pool::cachedBigArrayOfIntArray.size(), 2u);
}

TEST_F(CacheLinePolygonTest, ACountAboveTheLargestClassIsRefused) {
    std::vector<Vector3> v{{1, 1, 1}};
    // One element more than 2^29 would need class 30. The throw comes before the caller's vector
    // is changed, so its single element survives.
    EXPECT_THROW(Pool::PullV3FromCached((std::size_t(1) << 29) + 1, v), std::out_of_range);
    EXPECT_EQ(v.size(), 1u);  // untouched
    std::vector<Color> c;
    EXPECT_THROW(Pool::PullColorFromCached(std::size_t(1) << 40, c), std::out_of_range);
}

}  // namespace
}  // namespace kez::test
