/*
 * Checks the seeded random generator for repeatability and for the limits of its ranges. The
 * generator is static and shared, so both tests call InitState before drawing and do not depend on
 * what ran earlier.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/math/Random.h"

using namespace engine;

TEST(RandomTest, TheSameSeedRepeatsTheSameSequence) {
    auto draw = [] {
        std::vector<float> v;
        for (int i = 0; i < 16; ++i) v.push_back(Random::Range(-3.0f, 3.0f));
        return v;
    };
    Random::InitState(42);
    auto a = draw();
    Random::InitState(42);
    EXPECT_EQ(draw(), a);
    Random::InitState(43);
    EXPECT_NE(draw(), a);
}

TEST(RandomTest, RangesStayInsideTheirBounds) {
    Random::InitState(7);
    std::set<int> ints;
    bool sawSwappedLow = false;
    for (int i = 0; i < 20000; ++i) {
        float f = Random::Range(-2.5f, 2.5f);
        ASSERT_GE(f, -2.5f);
        ASSERT_LE(f, 2.5f);
        float v = Random::value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        // Float ends may be given in reverse order; the result still lies between 0 and 1.
        float swapped = Random::Range(1.0f, 0.0f);
        ASSERT_GE(swapped, 0.0f);
        ASSERT_LE(swapped, 1.0f);
        int n = Random::Range(0, 3);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 3);
        ints.insert(n);
        int back = Random::Range(5, 2);  // (2, 5]
        ASSERT_GT(back, 2);
        ASSERT_LE(back, 5);
        // With reversed integer ends the first argument stays included and the second excluded, so
        // the results are 3, 4 and 5. Seeing 3 at least once shows that the low end is reached.
        sawSwappedLow |= back == 3;
    }
    EXPECT_EQ(ints, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(sawSwappedLow);
    EXPECT_EQ(Random::Range(4, 4), 4);
    EXPECT_EQ(Random::Range(1.5f, 1.5f), 1.5f);
    // Extreme integer ends do not overflow.
    int wide = Random::Range(INT32_MIN, INT32_MAX);
    // The upper integer end is excluded even at the limit of the type.
    EXPECT_LT(wide, INT32_MAX);
}
