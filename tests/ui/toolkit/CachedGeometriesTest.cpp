#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "ui/toolkit/CachedGeometries.h"

namespace kez {
namespace {

using Element = CachedGeometries::Element;

class CachedGeometriesTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    static std::vector<engine::Vector3> List(std::size_t capacity) {
        std::vector<engine::Vector3> l;
        l.reserve(capacity);
        return l;
    }
};

TEST_F(CachedGeometriesTest, BucketOfACount) {
    const std::pair<std::size_t, int> cases[] = {{0, -1},     {1, 0},      {2, 1},     {3, 2},     {4, 2},
                                                 {5, 3},      {8, 3},      {9, 4},     {4096, 12}, {5000, 13},
                                                 {65535, 16}, {65536, 16}, {65537, -1}};
    for (const auto& [n, bucket] : cases) EXPECT_EQ(CachedGeometries::BucketIndex(n), bucket) << n;
}

// How many lists of a capacity a bucket keeps.
TEST_F(CachedGeometriesTest, BucketsKeepListsUpToTheirCaps) {
    const std::pair<std::size_t, int> caps[] = {{65536, 1}, {40000, 2}, {32768, 2}, {20000, 4}, {16384, 4},
                                                {8192, 8},  {5000, 16}, {4096, 16}, {4095, 40}, {4, 40}};
    for (const auto& [capacity, kept] : caps) {
        SCOPED_TRACE(capacity);
        CachedGeometries::Reset();
        for (int i = 0; i < 40; ++i) {
            auto l = List(capacity);
            CachedGeometries::Push(l);
            EXPECT_EQ(l.capacity(), 0u);  // taken, whether kept or dropped
        }
        EXPECT_EQ(CachedGeometries::SpareCount(Element::Position, CachedGeometries::BucketIndex(capacity)), kept);
    }
    // The other element types have buckets of their own.
    EXPECT_EQ(CachedGeometries::SpareCount(Element::TexCoord, 2), 0);
    std::vector<engine::Color> colours;
    colours.reserve(3);
    CachedGeometries::Push(colours);
    EXPECT_EQ(CachedGeometries::SpareCount(Element::Colour, 2), 1);
}

TEST_F(CachedGeometriesTest, EmptyAndOversizedListsAreNotKept) {
    testing::ErrorLog log;
    auto empty = List(0);
    CachedGeometries::Push(empty);
    auto huge = List(65537);
    CachedGeometries::Push(huge);
    for (int b = 0; b < CachedGeometries::BucketCount; ++b)
        EXPECT_EQ(CachedGeometries::SpareCount(Element::Position, b), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"试图存储大小大于2^16空间的List,请检查"}));
}

TEST_F(CachedGeometriesTest, PullTakesASpareOrKeepsGrowsOrMakesItsOwn) {
    testing::ErrorLog log;
    // A spare of the bucket replaces the held list.
    auto spare = List(8);
    const engine::Vector3* spareData = spare.data();
    CachedGeometries::Push(spare);
    std::vector<engine::Vector3> held = List(100);
    held.resize(3);
    CachedGeometries::Pull(6, held, "w");
    EXPECT_EQ(held.data(), spareData);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(CachedGeometries::SpareCount(Element::Position, 3), 0);

    // No spare: the own list when large enough, grown to n when not.
    CachedGeometries::Pull(6, held, "w");
    EXPECT_EQ(held.data(), spareData);
    CachedGeometries::Pull(13, held, "w");
    EXPECT_GE(held.capacity(), 13u);
    // No list: a new one of the bucket's full capacity.
    std::vector<engine::Vector3> none;
    CachedGeometries::Pull(5000, none, "w");
    EXPECT_EQ(none.capacity(), 8192u);
    std::vector<engine::Vector3> zero;
    CachedGeometries::Pull(0, zero, "w");
    EXPECT_TRUE(zero.empty());

    // Past 65536: a held list stays (and it is reported), a missing one is made.
    EXPECT_TRUE(log.lines.empty());
    CachedGeometries::Pull(70000, held, "big widget");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"试图请求大小大于2^16空间的List,请检查:big widget"}));
    EXPECT_LT(held.capacity(), 70000u);
    std::vector<engine::Vector3> fresh;
    CachedGeometries::Pull(70000, fresh, "w");
    EXPECT_EQ(fresh.capacity(), 70000u);
}

}  // namespace
}  // namespace kez
