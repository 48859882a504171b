/*
 * Checks the float easing functions of EaseManager against an independent long double reference
 * and against properties that need no reference. Reference picks the equation for a type and hands
 * the bounce and elastic families to their own helpers; its results run from 0 to 1 while time
 * runs from 0 to the duration d. Two tests compare against it, one densely for duration 1 and one
 * at a few points for duration 2. The others check mirror symmetry, the join of the in-out halves,
 * exact end values and the lookup from enumeration value to function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/anim/EaseManager.h"

namespace KezAnimation {
namespace {

using Type = EaseManager::EaseType;
using LD = long double;

// The reference: Penner's equations in long double with the start 0, the
// change 1 and the six-decimal constants the animations were authored with.
constexpr LD kHalfPi = 1.570796L, kPi = 3.141593L, kTwoPi = 6.283185L;

// Four parabolas that meet at height 1, since 2.75 squared is 7.5625; the added constants are the
// lowest points of the later arcs. For t = 0.5 and d = 1 the second arc applies: 7.5625 * (0.5 -
// 0.54545)^2 + 0.75 = 0.765625.
LD BounceOut(LD t, LD d) {
    t /= d;
    if (t < 1 / 2.75L) return 7.5625L * t * t;
    if (t < 2 / 2.75L) return 7.5625L * (t - 1.5L / 2.75L) * (t - 1.5L / 2.75L) + 0.75L;
    if (t < 2.5L / 2.75L) return 7.5625L * (t - 2.25L / 2.75L) * (t - 2.25L / 2.75L) + 0.9375L;
    return 7.5625L * (t - 2.625L / 2.75L) * (t - 2.625L / 2.75L) + 0.984375L;
}
// Runs the out bounce backwards in time and upside down. At t = 0.5 with d = 1 this gives 1 -
// 0.765625 = 0.234375.
LD BounceIn(LD t, LD d) { return 1 - BounceOut(d - t, d); }

// Kind 0 is in, 1 is out and 2 is in-out; a is the amplitude and p the period, in the same unit as
// d. The end points return before the formula is reached, because the decaying power of two never
// gets to zero and would leave a small remainder there.
LD Elastic(int kind, LD t, LD d, LD a, LD p) {
    if (t == 0) return 0;
    if (kind != 2) {
        t /= d;
        if (t == 1) return 1;
    } else {
        // In-out counts time in half durations, so t runs from 0 to 2 here and the end test
        // compares with 2 instead of 1.
        t /= d / 2;
        if (t == 2) return 1;
    }
    // A period of 0 stands for the default, a fixed share of the duration: with d = 2 that is 0.6
    // for in and out, and 0.9 for in-out.
    if (p == 0) p = d * (kind == 2 ? 0.45L : 0.3L);
    LD s;
    // An amplitude below 1 could not reach the target, and asin(1 / a) has no real value there, so
    // it is raised to 1. The shift p / 4 is what the other branch would give for a = 1, as asin(1)
    // is a quarter turn.
    if (a < 1) {
        a = 1;
        s = p / 4;
    } else {
        s = p / kTwoPi * std::asin(1 / a);
    }
    // The shift s makes a * sin(-s * kTwoPi / p) equal -1, so the wave arrives at exactly the
    // value where the next phase starts: 1 at the end of in, and 0.5 from both sides in the middle
    // of in-out.
    if (kind == 0) return -(a * std::pow(2.0L, 10 * (t - 1)) * std::sin(((t - 1) * d - s) * kTwoPi / p));
    if (kind == 1) return a * std::pow(2.0L, -10 * t) * std::sin((t * d - s) * kTwoPi / p) + 1;
    if (t < 1) return -0.5L * (a * std::pow(2.0L, 10 * (t - 1)) * std::sin(((t - 1) * d - s) * kTwoPi / p));
    return a * std::pow(2.0L, -10 * (t - 1)) * std::sin(((t - 1) * d - s) * kTwoPi / p) * 0.5L + 1;
}

LD Reference(Type type, LD t, LD d, LD a, LD p) {
    // h runs from 0 to 2 and h < 1 selects the first half. InOutQuad at t = 0.75 with d = 1 has h
    // = 1.5, which gives -0.5 * (0.5 * -1.5 - 1) = 0.875.
    const LD u = t / d, h = t / (d / 2);  // normalized, and on the half scale of the in-out eases
    switch (type) {
        case Type::Linear: return u;
        case Type::InSine: return -std::cos(u * kHalfPi) + 1;
        case Type::OutSine: return std::sin(u * kHalfPi);
        case Type::InOutSine: return -0.5L * (std::cos(kPi * u) - 1);
        case Type::InQuad: return u * u;
        case Type::OutQuad: return -u * (u - 2);
        case Type::InOutQuad: return h < 1 ? 0.5L * h * h : -0.5L * ((h - 1) * (h - 3) - 1);
        case Type::InCubic: return u * u * u;
        case Type::OutCubic: return std::pow(u - 1, 3) + 1;
        case Type::InOutCubic: return h < 1 ? 0.5L * h * h * h : 0.5L * (std::pow(h - 2, 3) + 2);
        case Type::InQuart: return std::pow(u, 4);
        case Type::OutQuart: return -(std::pow(u - 1, 4) - 1);
        case Type::InOutQuart: return h < 1 ? 0.5L * std::pow(h, 4) : -0.5L * (std::pow(h - 2, 4) - 2);
        case Type::InQuint: return std::pow(u, 5);
        case Type::OutQuint: return std::pow(u - 1, 5) + 1;
        case Type::InOutQuint: return h < 1 ? 0.5L * std::pow(h, 5) : 0.5L * (std::pow(h - 2, 5) + 2);
        case Type::InExpo: return t == 0 ? 0 : std::pow(2.0L, 10 * (u - 1));
        case Type::OutExpo: return t == d ? 1 : -std::pow(2.0L, -10 * u) + 1;
        case Type::InOutExpo:
            // Both ends are set apart because the formula misses them by half of 2^-10: it would
            // give about 0.0005 at the start and 0.9995 at the end.
            if (t == 0) return 0;
            if (t == d) return 1;
            return h < 1 ? 0.5L * std::pow(2.0L, 10 * (h - 1)) : 0.5L * (-std::pow(2.0L, -10 * (h - 1)) + 2);
        // The circle eases need t within 0 to d; beyond that the root's argument turns negative
        // and the result is not a number.
        case Type::InCirc: return -(std::sqrt(1 - u * u) - 1);
        case Type::OutCirc: return std::sqrt(1 - (u - 1) * (u - 1));
        case Type::InOutCirc:
            return h < 1 ? -0.5L * (std::sqrt(1 - h * h) - 1) : 0.5L * (std::sqrt(1 - (h - 2) * (h - 2)) + 1);
        case Type::InElastic: return Elastic(0, t, d, a, p);
        case Type::OutElastic: return Elastic(1, t, d, a, p);
        case Type::InOutElastic: return Elastic(2, t, d, a, p);
        case Type::InBack: return u * u * ((a + 1) * u - a);
        case Type::OutBack: return (u - 1) * (u - 1) * ((a + 1) * (u - 1) + a) + 1;
        case Type::InOutBack: {
            // The in-out form widens the overshoot, so 1.70158 becomes about 2.595. Whatever s is,
            // it cancels at h = 1, and both halves give 0.5 there.
            const LD s = a * 1.525L;
            return h < 1 ? 0.5L * (h * h * ((s + 1) * h - s))
                         : 0.5L * ((h - 2) * (h - 2) * ((s + 1) * (h - 2) + s) + 2);
        }
        case Type::InBounce: return BounceIn(t, d);
        case Type::OutBounce: return BounceOut(t, d);
        // Each half plays at double speed and half height. At t = 0.75 with d = 1 the second half
        // gives 0.765625 * 0.5 + 0.5 = 0.8828125.
        case Type::InOutBounce: return t < d / 2 ? BounceIn(2 * t, d) * 0.5L : BounceOut(2 * t - d, d) * 0.5L + 0.5L;
    }
    return u;
}

// Does no range check, which lets the lookup test pass values outside the enumeration on purpose.
Type TypeAt(int i) { return static_cast<Type>(i); }

TEST(EaseManagerTest, AllTypesFollowTheReferenceAcrossTheUnitInterval) {
    // Elastic: amplitude and period variations; Back: overshoot 0 (as the
    // animators call it) and the customary 1.70158; the rest ignore them.
    struct Params {
        float a, p;
    };
    // An amplitude of 0 takes the branch that raises it to 1, the larger ones take the asin
    // branch, and a period of 0 takes the default. The Back eases read the same first number as
    // their overshoot.
    const std::vector<Params> params = {{0, 0}, {1.5f, 0}, {0, 0.3f}, {1.5f, 0.3f}, {1.70158f, 0}};
    for (int i = 0; i < EaseManager::kEaseTypeCount; ++i) {
        for (const Params& q : params) {
            double worst = 0;
            int worstAt = 0;
            // Dividing whole numbers by 1000 hits 0 and 1 exactly, so the special cases at the
            // ends are covered; adding up a step of 0.001 would drift.
            for (int k = 0; k <= 1000; ++k) {
                const float t = static_cast<float>(k) / 1000;
                const double got = EaseManager::Evaluate(TypeAt(i), t, 1, q.a, q.p);
                const double want = static_cast<double>(Reference(TypeAt(i), t, 1, q.a, q.p));
                // Only the largest deviation is kept, so a failing combination reports one line
                // with its worst time instead of up to 1001.
                if (std::fabs(got - want) > worst) {
                    worst = std::fabs(got - want);
                    worstAt = k;
                }
            }
            EXPECT_LE(worst, 1e-6) << "type " << i << " a " << q.a << " p " << q.p << " at t = " << worstAt / 1000.0;
        }
    }
}

TEST(EaseManagerTest, DurationsOtherThanOneScaleTime) {
    // The times are the start, a quarter, a point past the middle and the end of a duration of 2.
    // Elastic gets a period of 0 here, so its default has to scale with the duration as well.
    for (int i = 0; i < EaseManager::kEaseTypeCount; ++i)
        for (float t : {0.0f, 0.5f, 1.25f, 2.0f})
            EXPECT_NEAR(EaseManager::Evaluate(TypeAt(i), t, 2, 0, 0),
                        static_cast<double>(Reference(TypeAt(i), t, 2, 0, 0)), 1e-6)
                << "type " << i << " at " << t;
}

TEST(EaseManagerTest, OutIsTheMirrorOfIn) {
    // In, Out of each family whose Out is 1 - In(1 - t).
    const std::vector<std::pair<Type, Type>> pairs = {
        {Type::InSine, Type::OutSine},   {Type::InQuad, Type::OutQuad},   {Type::InCubic, Type::OutCubic},
        {Type::InQuart, Type::OutQuart}, {Type::InQuint, Type::OutQuint}, {Type::InExpo, Type::OutExpo},
        {Type::InCirc, Type::OutCirc},   {Type::InBack, Type::OutBack},   {Type::InBounce, Type::OutBounce},
    };
    for (const auto& [in, outType] : pairs)
        for (float overshoot : {0.0f, 1.70158f})
            for (int k = 0; k <= 100; ++k) {
                const float t = static_cast<float>(k) / 100;
                // Rounding from two float evaluations enters this difference, so the tolerance is
                // twice the one used against the reference.
                EXPECT_NEAR(EaseManager::Evaluate(outType, t, 1, overshoot, 0),
                            1 - EaseManager::Evaluate(in, 1 - t, 1, overshoot, 0), 2e-6)
                    << static_cast<int>(in) << " at " << t;
            }
}

TEST(EaseManagerTest, InOutHalvesMeetInTheMiddle) {
    // The largest float below 0.5, so this time falls in the first half's formula while 0.5 itself
    // falls in the second.
    const float below = std::nextafter(0.5f, 0.0f);
    for (Type type : {Type::InOutSine, Type::InOutQuad, Type::InOutCubic, Type::InOutQuart, Type::InOutQuint,
                      Type::InOutExpo, Type::InOutCirc, Type::InOutElastic, Type::InOutBack, Type::InOutBounce}) {
        for (float overshoot : {0.0f, 1.70158f}) {
            const float mid = EaseManager::Evaluate(type, 0.5f, 1, overshoot, 0);
            EXPECT_NEAR(mid, 0.5f, 1e-6) << static_cast<int>(type);
            // The circle meets its other half upright: its slope there is infinite.
            const double near = type == Type::InOutCirc ? 1e-3 : 1e-5;
            // In float, the step below 0.5 is about 3e-8. On the circle that already changes the
            // value by about 1.7e-4, which is more than 1e-5 allows but well within 1e-3.
            EXPECT_NEAR(EaseManager::Evaluate(type, below, 1, overshoot, 0), mid, near) << static_cast<int>(type);
        }
    }
}

TEST(EaseManagerTest, EndsAreExactWhereTheyAreDefinedSo) {
    for (Type type : {Type::InExpo, Type::InOutExpo, Type::InElastic, Type::OutElastic, Type::InOutElastic}) {
        // Compared without tolerance, since these ends are returned as constants. The calls with
        // duration 3 show that this holds for other durations, amplitudes and periods too.
        EXPECT_EQ(EaseManager::Evaluate(type, 0, 1, 0, 0), 0.0f) << static_cast<int>(type);
        EXPECT_EQ(EaseManager::Evaluate(type, 1, 1, 0, 0), 1.0f) << static_cast<int>(type);
        EXPECT_EQ(EaseManager::Evaluate(type, 0, 3, 1.5f, 0.3f), 0.0f) << static_cast<int>(type);
        EXPECT_EQ(EaseManager::Evaluate(type, 3, 3, 1.5f, 0.3f), 1.0f) << static_cast<int>(type);
    }
    EXPECT_EQ(EaseManager::Evaluate(Type::OutExpo, 1, 1, 0, 0), 1.0f);
    // The formula alone would give 2^-10 at the start.
    EXPECT_EQ(EaseManager::InExpo(0, 1, 0, 0), 0.0f);
    // Just after 0 the special case no longer applies and the formula's 1/1024 appears, so the
    // ease begins with a small jump.
    EXPECT_NEAR(EaseManager::InExpo(1e-7f, 1, 0, 0), 1.0 / 1024, 1e-6);
    EXPECT_FLOAT_EQ(EaseManager::OutBounce(1, 1, 0, 0), 1.0f);
    // Against 0 this comparison leaves practically no room, so the in bounce has to cancel to 0 at
    // its start.
    EXPECT_FLOAT_EQ(EaseManager::InBounce(0, 1, 0, 0), 0.0f);
    // Every ease starts at 0 and ends at 1.
    for (int i = 0; i < EaseManager::kEaseTypeCount; ++i) {
        // A tolerance is needed because some ends come from the formula. With the six-decimal half
        // pi, for example, the cosine at the end of InSine is about 3e-7 instead of 0.
        EXPECT_NEAR(EaseManager::Evaluate(TypeAt(i), 0, 1, 0, 0), 0.0f, 1e-6) << i;
        EXPECT_NEAR(EaseManager::Evaluate(TypeAt(i), 1, 1, 0, 0), 1.0f, 1e-6) << i;
    }
}

TEST(EaseManagerTest, TableLookupAndParticulars) {
    EXPECT_EQ(EaseManager::ToEaseFunction(Type::InElastic), &EaseManager::InElastic);
    EXPECT_EQ(EaseManager::ToEaseFunction(TypeAt(22)), &EaseManager::InElastic);
    // The valid values are 0 to 30, so 31 is the first one past the end. Values on either side of
    // the range fall back to Linear, and so does Evaluate on the line with 99.
    EXPECT_EQ(EaseManager::ToEaseFunction(TypeAt(31)), &EaseManager::Linear);
    EXPECT_EQ(EaseManager::ToEaseFunction(TypeAt(-1)), &EaseManager::Linear);
    EXPECT_EQ(EaseManager::Evaluate(TypeAt(99), 0.25f, 1, 0, 0), 0.25f);
    // Each enumeration value reaches the function of its name.
    const std::vector<EaseManager::EaseFunction> byName = {
        &EaseManager::Linear,       &EaseManager::InSine,     &EaseManager::OutSine,     &EaseManager::InOutSine,
        &EaseManager::InQuad,       &EaseManager::OutQuad,    &EaseManager::InOutQuad,   &EaseManager::InCubic,
        &EaseManager::OutCubic,     &EaseManager::InOutCubic, &EaseManager::InQuart,     &EaseManager::OutQuart,
        &EaseManager::InOutQuart,   &EaseManager::InQuint,    &EaseManager::OutQuint,    &EaseManager::InOutQuint,
        &EaseManager::InExpo,       &EaseManager::OutExpo,    &EaseManager::InOutExpo,   &EaseManager::InCirc,
        &EaseManager::OutCirc,      &EaseManager::InOutCirc,  &EaseManager::InElastic,   &EaseManager::OutElastic,
        &EaseManager::InOutElastic, &EaseManager::InBack,     &EaseManager::OutBack,     &EaseManager::InOutBack,
        &EaseManager::InBounce,     &EaseManager::OutBounce,  &EaseManager::InOutBounce,
    };
    // The list above must follow the enumeration's order and have kEaseTypeCount entries; a
    // shorter one would be read past its end.
    for (int i = 0; i < EaseManager::kEaseTypeCount; ++i)
        EXPECT_EQ(EaseManager::ToEaseFunction(TypeAt(i)), byName[size_t(i)]) << i;

    // Back with overshoot 0 is the cubic ease.
    EXPECT_EQ(EaseManager::InBack(0.5f, 1, 0, 0), 0.125f);
    // With a = 0 the factor (a + 1) * u - a is just u, leaving u * u * u. At 0.5 every step is
    // exact in float, so the two can be compared without tolerance.
    EXPECT_EQ(EaseManager::InBack(0.5f, 1, 0, 0), EaseManager::InCubic(0.5f, 1, 0, 0));
    // At 0.2 the value is 0.04 * (2.70158 * 0.2 - 1.70158), about -0.046.
    EXPECT_LT(EaseManager::InBack(0.2f, 1, 1.70158f, 0), 0.0f);  // the customary overshoot dips below 0
    // In-out elastic with period 0 uses 0.45 of the duration.
    for (float t : {0.3f, 0.6f, 0.85f})
        EXPECT_EQ(EaseManager::InOutElastic(t, 2, 0, 0), EaseManager::InOutElastic(t, 2, 0, 0.9f)) << t;
    // 0.6 is 0.3 of the duration, the default of the plain in and out forms, so this shows that
    // in-out doesn't share it.
    EXPECT_NE(EaseManager::InOutElastic(0.3f, 2, 0, 0), EaseManager::InOutElastic(0.3f, 2, 0, 0.6f));
    // Bounce's in-out is made of its in and out halves.
    EXPECT_EQ(EaseManager::InOutBounce(0.2f, 1, 0, 0), Bounce::EaseIn(0.4f, 1, 0, 0) * 0.5f);
    // In the second half the time passed on is 2 * 0.75 - 1 = 0.5, and the result is halved and
    // lifted by 0.5.
    EXPECT_EQ(EaseManager::InOutBounce(0.75f, 1, 0, 0), Bounce::EaseOut(0.5f, 1, 0, 0) * 0.5f + 0.5f);
}

}  // namespace
}  // namespace KezAnimation
