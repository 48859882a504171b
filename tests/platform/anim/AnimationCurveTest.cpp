/*
 * Compares the curve evaluator with an independent double-precision calculation over a table of
 * key layouts, sampling inside, outside and exactly on the keys. Further tests cover clamped ends,
 * infinite tangents, NaN input, key order, the revision number that changes with the keys, and
 * reading keys from JSON. A last test checks gradients, whose colour and alpha keys are blended
 * independently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/anim/Gradient.h"

using namespace engine;

namespace {

struct K {
    double t, v, in, out;
};

// The cubic Hermite segment in double precision, written from the textbook
// basis functions, with the curve's clamped ends.
double reference(const std::vector<K>& keys, double x) {
    if (keys.empty()) return 0;
    if (x < keys.front().t) return keys.front().v;
    if (x >= keys.back().t) return keys.back().v;
    // Looks for the first key strictly later than x. The end checks above guarantee that one
    // exists, and passing over equal times means a and b never coincide, so h is above zero. For
    // keys at 0, 1, 1, 2 and x = 1 the search stops at index 3 and starts from the second key at
    // 1.
    size_t i = 1;
    while (!(x < keys[i].t)) ++i;
    const K& a = keys[i - 1];
    const K& b = keys[i];
    // Tangents are slopes per unit of time while s runs from 0 to 1, so they are multiplied by h
    // below.
    const double h = b.t - a.t;
    const double s = (x - a.t) / h;
    const double h00 = 2 * s * s * s - 3 * s * s + 1;
    const double h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s;
    const double h11 = s * s * s - s * s;
    return h00 * a.v + h10 * h * a.out + h01 * b.v + h11 * h * b.in;
}

AnimationCurve curveOf(const std::vector<K>& keys) {
    std::vector<Keyframe> k;
    for (const K& x : keys) k.emplace_back(float(x.t), float(x.v), float(x.in), float(x.out));
    return AnimationCurve(k);
}

struct Case {
    std::string name;
    std::vector<K> keys;
};

TEST(AnimationCurveTest, MatchesTheHermiteReferenceAcrossATableOfCurves) {
    const std::vector<Case> cases = {
        {"two flat keys", {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"linear tangents", {{0, 2, -3, -3}, {2, -4, -3, -3}}},
        {"peak", {{0, 1, 0, 0}, {0.3, 1, 0, 4}, {0.5, 1.8, 4, -4}, {0.7, 1, -4, 0}, {1, 1, 0, 0}}},
        {"uneven spacing, steep tangents", {{-5, 10, 0, 40}, {-4.9, 12, 7, -2}, {3, -1, 0.5, 0.5}, {100, 50, -1, 3}}},
        {"coincident keys (threshold ramp)", {{1000, 1, 0, 0}, {1000, 1, 0, 0}, {3000, 4, 0, 0}}},
        {"coincident keys with a jump", {{0, 0, 0, 1}, {1, 5, 1, 0}, {1, -5, 0, 2}, {2, 0, 2, 0}}},
        {"single key", {{0.5, 7, 3, 3}}},
        {"eight keys",
         {{0, 0, 0, 1},
          {1, 1, 1, 0},
          {2, 0, 0, -1},
          {3, -1, -1, 0},
          {4, 0, 0, 2},
          {5, 2, 2, -2},
          {6, 0, -2, 0},
          {7, 1, 0, 0}}},
    };
    std::vector<Case> all = cases;
    Case many{"twenty-five keys (long curves search differently)", {}};
    // The uneven offset varies the spacing but keeps the times rising: the closest neighbours,
    // such as 1.2 and 1.5, are 0.3 apart.
    for (int i = 0; i < 25; ++i)
        many.keys.push_back({i * 0.5 + (i % 3) * 0.1, std::sin(i * 1.3), i % 4 - 1.5, 2.0 - i % 5});
    all.push_back(many);
    for (const Case& c : all) {
        const AnimationCurve curve = curveOf(c.keys);
        const double lo = c.keys.front().t - 1, hi = c.keys.back().t + 1;
        for (int i = 0; i <= 400; ++i) {
            // Rounded to float before either side sees it, so the curve and the reference evaluate
            // the same point.
            const float x = float(lo + (hi - lo) * i / 400.0);
            const double want = reference(c.keys, x);
            // The tolerance is absolute for values up to 1 and relative above that, as float error
            // grows with magnitude.
            EXPECT_NEAR(curve.Evaluate(x), want, 1e-4 * std::max(1.0, std::fabs(want))) << c.name << " at " << x;
        }
        // Exactly on every key, the key's own value (the later one of coincident keys).
        for (size_t i = 0; i < c.keys.size(); ++i) {
            if (i + 1 < c.keys.size() && c.keys[i + 1].t == c.keys[i].t) continue;
            EXPECT_FLOAT_EQ(curve.Evaluate(float(c.keys[i].t)), float(c.keys[i].v)) << c.name << " key " << i;
        }
    }
}

TEST(AnimationCurveTest, EndsClampAndDegenerateCurvesStayFinite) {
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(3), 0.0f);

    AnimationCurve c({{1, 2, 5, 5}, {3, 4, 5, 5}});
    EXPECT_EQ(c.Evaluate(-1e30f), 2.0f);  // before the first key: its value, tangents ignored
    EXPECT_EQ(c.Evaluate(1e30f), 4.0f);
    EXPECT_EQ(c.Evaluate(std::numeric_limits<float>::infinity()), 4.0f);
    // NaN compares false with every key time, so only a finite result is required, not a certain
    // value.
    EXPECT_TRUE(std::isfinite(c.Evaluate(std::numeric_limits<float>::quiet_NaN())));

    // Three keys at one time: no segment of zero width is ever evaluated.
    AnimationCurve same({{2, 1, 0, 0}, {2, 5, 0, 0}, {2, 9, 0, 0}});
    EXPECT_EQ(same.Evaluate(1.9f), 1.0f);
    EXPECT_EQ(same.Evaluate(2.0f), 9.0f);
    EXPECT_EQ(same.Evaluate(2.1f), 9.0f);

    // An infinite tangent makes the segment a step.
    AnimationCurve step({{0, 1, 0, std::numeric_limits<float>::infinity()}, {1, 3, 0, 0}});
    EXPECT_EQ(step.Evaluate(0.99f), 1.0f);
    EXPECT_EQ(step.Evaluate(1.0f), 3.0f);
}

TEST(AnimationCurveTest, KeysStayInOrderThroughAddAndRemove) {
    AnimationCurve c({{2, 20}, {0, 0}, {1, 10}});
    ASSERT_EQ(c.length(), 3);
    EXPECT_EQ(c[0].time, 0);
    EXPECT_EQ(c[2].time, 2);

    EXPECT_EQ(c.AddKey(1.5f, 15), 2);
    EXPECT_EQ(c[2], Keyframe(1.5f, 15, 0, 0));  // flat tangents
    EXPECT_EQ(c.AddKey(-1, 5), 0);
    EXPECT_EQ(c.AddKey(1.5f, 99), -1);  // a key already sits there
    EXPECT_EQ(c.AddKey(std::numeric_limits<float>::quiet_NaN(), 1), -1);
    EXPECT_EQ(c.length(), 5);
    EXPECT_EQ(c.firstTime(), -1);
    EXPECT_EQ(c.lastTime(), 2);

    c.RemoveKey(0);
    c.RemoveKey(17);  // ignored
    c.RemoveKey(-1);
    ASSERT_EQ(c.length(), 4);
    EXPECT_EQ(c[0].time, 0);
    for (int i = 1; i < c.length(); ++i) EXPECT_LT(c[i - 1].time, c[i].time);

    // Flat tangents: the value at the key is a local extreme of the segment.
    AnimationCurve flat;
    flat.AddKey(0, 0);
    flat.AddKey(1, 1);
    // With flat tangents and values 0 and 1 the segment is 3s^2 - 2s^3: 0.5 at the middle and
    // about 0.0003 at 0.01.
    EXPECT_FLOAT_EQ(flat.Evaluate(0.5f), 0.5f);
    EXPECT_LT(flat.Evaluate(0.01f), 0.001f);
}

TEST(AnimationCurveTest, EveryChangeOfTheKeysTakesANewRevisionAndCopiesShareTheirs) {
    AnimationCurve c;
    EXPECT_EQ(c.revision(), 0u);
    std::uint64_t last = c.revision();
    // Reports whether the revision moved since the previous call and remembers the new one, so
    // each step is judged alone.
    auto changed = [&] {
        const bool differs = c.revision() != last;
        last = c.revision();
        return differs;
    };
    c.AddKey(0, 1);
    EXPECT_TRUE(changed());
    c.AddKey(0, 2);  // refused: unchanged
    EXPECT_FALSE(changed());
    c.RemoveKey(5);
    EXPECT_FALSE(changed());
    c.SetKeys({{0, 1}, {1, 2}});
    EXPECT_TRUE(changed());
    c.RemoveKey(1);
    EXPECT_TRUE(changed());

    const AnimationCurve copy = c;
    EXPECT_EQ(copy.revision(), c.revision());
    // Assigned other keys (into the same storage): a revision of its own.
    AnimationCurve other({{0, 7}});
    c = other;
    EXPECT_TRUE(changed());
    EXPECT_EQ(c.revision(), other.revision());
    // Equality looks at the keys only.
    EXPECT_EQ(AnimationCurve({{0, 7}}), other);
    // Built separately, so the revision differs although the keys are equal; a revision is shared
    // through copying, not through equal contents.
    EXPECT_NE(AnimationCurve({{0, 7}}).revision(), other.revision());
}

TEST(AnimationCurveTest, ReadsCurvesFromDataAndRefusesMalformedOnes) {
    // Mixes three key forms: time and value, those two with both tangents, and an object with
    // named fields. Missing tangents become 0 and the keys are sorted on reading, so the second
    // one listed comes out first.
    auto c = AnimationCurve::FromJson(
        nlohmann::json::parse(R"({"keys": [[1, 10], [0, 0, 1, 2], {"time": 2, "value": 20, "outTangent": 3}]})"));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->length(), 3);
    EXPECT_EQ((*c)[0], Keyframe(0, 0, 1, 2));
    EXPECT_EQ((*c)[2], Keyframe(2, 20, 0, 3));
    // JSON has no literal for infinity, so tangents spell it as a string; a bare list without the
    // keys object is accepted too.
    auto stepped =
        AnimationCurve::FromJson(nlohmann::json::parse(R"([[0, 1, 0, "Infinity"], [1, 2, "-Infinity", 0]])"));
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->Evaluate(0.9f), 1.0f);
    EXPECT_TRUE(AnimationCurve::FromJson(nlohmann::json::parse("[]")));

    // In turn: a wrong field name, one number, three numbers, a time that is text, a key that is
    // text, an object without a value, and a number in place of the list.
    for (const char* bad :
         {R"({"key": []})", R"([[1]])", R"([[1, 2, 3]])", R"([["a", 1]])", R"(["x"])", R"([{"time": 1}])", R"(5)"}) {
        std::string error;
        EXPECT_FALSE(AnimationCurve::FromJson(nlohmann::json::parse(bad), &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(GradientTest, BlendsColourAndAlphaKeysOnTheirOwnAndHoldsAtTheEnds) {
    Gradient white;
    EXPECT_EQ(white.Evaluate(0.3f), Color::white());

    Gradient g;
    g.SetKeys({{Color(1, 0, 0), 0.5f}, {Color(0, 0, 1), 0.0f}}, {{0, 0.2f}, {1, 0.6f}});
    EXPECT_EQ(g.colorKeys().front().time, 0.0f);  // sorted
    // Time 0.25 is halfway from blue at 0 to red at 0.5, while alpha is (0.25 - 0.2) / 0.4 = 0.125
    // on its own keys.
    Color mid = g.Evaluate(0.25f);
    EXPECT_FLOAT_EQ(mid.r, 0.5f);
    EXPECT_FLOAT_EQ(mid.b, 0.5f);
    EXPECT_FLOAT_EQ(mid.a, 0.125f);
    EXPECT_EQ(g.Evaluate(-1), Color(0, 0, 1, 0));
    EXPECT_EQ(g.Evaluate(2), Color(1, 0, 0, 1));

    g.mode = GradientMode::Fixed;
    EXPECT_EQ(g.Evaluate(0.25f), Color(1, 0, 0, 1));  // the next key's colour, whole

    auto read = Gradient::FromJson(nlohmann::json::parse(
        R"({"mode": "Fixed", "colorKeys": [{"color": [0, 1, 0], "time": 0}], "alphaKeys": [{"alpha": 0.5, "time": 1}]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mode, GradientMode::Fixed);
    // 0.7 lies after the only colour key and before the only alpha key, so both are held.
    EXPECT_EQ(read->Evaluate(0.7f), Color(0, 1, 0, 0.5f));
    EXPECT_FALSE(Gradient::FromJson(nlohmann::json::parse(R"({"colorKeys": [{"color": [1], "time": 0}]})")));
    EXPECT_FALSE(Gradient::FromJson(nlohmann::json::parse(R"({"mode": "Smooth"})")));
}

}  // namespace
