// The value types as the scripts use them: a table of script operations
// against the same operations of platform/math, the values' copy semantics
// at the boundary, and their conversions into and out of bound calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/math/Mathf.h"
#include "scripting/EngineValues.h"
#include "tests/scripting/EngineScriptFixture.h"

namespace kez::test {
namespace {

using namespace engine;

using Expected = std::variant<float, bool, Vector2, Vector3, Vector4, Quaternion, Color, std::pair<bool, float>>;

// Tolerance is absolute up to a magnitude of 1 and relative above it: 2e-5 for a wanted 0.5, but
// 2e-3 for a wanted 100. NaN never passes, and neither do two equal infinities, because their
// difference is NaN.
bool Near(float got, float want) { return std::fabs(got - want) <= 2e-5f * std::max(1.0f, std::fabs(want)); }

// Writes the components with six decimals. Infinities become text too, so vectors that Near could
// not compare can still be checked, and a mismatch prints readably.
std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

class EngineValuesTest : public EngineScriptFixture {
protected:
    // Runs values.lua's operation `name` and checks its results against `want`.
    void Check(const std::string& name, const Expected& want) {
        // Every check runs the same code, so a failure is only traceable through the operation's
        // name.
        SCOPED_TRACE(name);
        lua_State* L = state->L();
        // Results are addressed from this height, and the stack is brought back to it at the end,
        // so one check cannot shift the slots of the next.
        const int top = lua_gettop(L);
        PushFunction("values", name);
        // Two results are requested for every operation. Lua fills a missing second one with nil,
        // so slot r + 1 exists even where the function returns a single value.
        ASSERT_TRUE(state->PCall(0, 2)) << reports.back().message;
        const int r = top + 1;
        // The type held by the expected value selects the comparison at compile time. Numbers and
        // booleans must have the exact Lua type first: lua_tonumber would also convert a numeric
        // string, and lua_toboolean would read nil as false.
        std::visit(
            [&](const auto& w) {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, float>) {
                    ASSERT_EQ(lua_type(L, r), LUA_TNUMBER);
                    EXPECT_TRUE(Near(static_cast<float>(lua_tonumber(L, r)), w)) << lua_tonumber(L, r) << " vs " << w;
                } else if constexpr (std::is_same_v<W, bool>) {
                    ASSERT_EQ(lua_type(L, r), LUA_TBOOLEAN);
                    EXPECT_EQ(lua_toboolean(L, r) != 0, w);
                } else if constexpr (std::is_same_v<W, std::pair<bool, float>>) {
                    // Ray queries return whether they hit and how far away, and both are compared.
                    EXPECT_EQ(lua_toboolean(L, r) != 0, w.first);
                    EXPECT_TRUE(Near(static_cast<float>(lua_tonumber(L, r + 1)), w.second)) << lua_tonumber(L, r + 1);
                } else {
                    // A value of the right type (its metatable), equal field by field.
                    ASSERT_TRUE(LuaStack<W>::Check(L, r));
                    // Plain tables are accepted where a value is expected, so a result without a
                    // metatable has to be ruled out separately. The metatable is only on the stack
                    // if there was one, which is why the pop follows the assertion.
                    ASSERT_TRUE(lua_getmetatable(L, r));
                    lua_pop(L, 1);
                    W got = LuaStack<W>::Get(L, r);
                    // Reads the value as an array of floats, which requires that the type consists
                    // of floats alone without padding. A Vector3 gives three comparisons, a
                    // Quaternion four. A type with other members must not be added to Expected
                    // without its own branch.
                    const auto* g = reinterpret_cast<const float*>(&got);
                    const auto* e = reinterpret_cast<const float*>(&w);
                    for (size_t i = 0; i < sizeof(W) / sizeof(float); ++i) {
                        EXPECT_TRUE(Near(g[i], e[i])) << "component " << i << ": " << g[i] << " vs " << e[i];
                    }
                }
            },
            want);
        // Reached even when an assertion in the visitor fails, because that returns from the
        // lambda only.
        lua_settop(L, top);
    }
};

TEST_F(EngineValuesTest, ScriptOperationsMatchTheHostMath) {
    // The operations in the values module take no arguments, so they have to build the same inputs
    // as these; a change here needs the same change there.
    const Vector3 a(1, 2, 3), b(-4, 0.5f, 2), up = Vector3::up();
    const Quaternion q = Quaternion::Euler(30, 45, 60), r = Quaternion::AngleAxis(70, Vector3(1, 1, 0));
    Bounds box(Vector3::zero(), Vector3::one());
    // The unit box spans -0.5 to 0.5 on each axis. Taking in (2, -1, 0) moves the far x to 2 and
    // the near y to -1, so the size becomes (2.5, 1.5, 1).
    box.Encapsulate(Vector3(2, -1, 0));
    float hitBox = 0, hitPlane = 0;
    // The box reaches from z = 4 to z = 6, so the ray meets it at a distance of 4. Both ray calls
    // write their distance through the last argument and must run before the table copies it.
    const bool boxHit =
        Bounds(Vector3(0, 0, 5), Vector3::one() * 2).IntersectRay(Ray(Vector3::zero(), Vector3::forward()), hitBox);
    const bool planeHit = Plane(up, 0).Raycast(Ray(Vector3(0, 5, 0), Vector3(0, -1, 1)), hitPlane);

    // Each name is a function of the values module, paired with the host's result. The entry
    // notEqual expects false, since it holds the outcome of an equality test with a difference of
    // 0.001, while 1e-6 still counts as equal. Some inputs sit on an edge: a Lerp factor of 1.5
    // stops at b when clamped but gives x = 1 + 1.5 * (-5) = -6.5 when not, 2.5 rounds to the even
    // 2, and 350 to 10 degrees is a turn of 20. RoundToInt is cast because Expected has no integer
    // type.
    const std::vector<std::pair<std::string, Expected>> table = {
        {"add", a + b},
        {"sub", a - b},
        {"mulRight", a * 2.5f},
        {"mulLeft", 2.5f * a},
        {"div", a / 4},
        {"neg", -a},
        {"dot", Vector3::Dot(a, b)},
        {"cross", Vector3::Cross(a, b)},
        {"crossAxes", Vector3::Cross(Vector3::right(), up)},
        {"scale", Vector3::Scale(a, b)},
        {"distance", Vector3::Distance(a, b)},
        {"magnitude", b.magnitude()},
        {"sqrMagnitude", b.sqrMagnitude()},
        {"normalized", a.normalized()},
        {"normalizeTiny", Vector3(1e-6f, 0, 0).normalized()},
        {"lerpClamped", Vector3::Lerp(a, b, 1.5f)},
        {"lerpUnclamped", Vector3::LerpUnclamped(a, b, 1.5f)},
        {"min", Vector3::Min(a, b)},
        {"max", Vector3::Max(a, b)},
        {"angle", Vector3::Angle(a, b)},
        {"project", Vector3::Project(a, b)},
        {"projectOnPlane", Vector3::ProjectOnPlane(a, up)},
        {"moveTowards", Vector3::MoveTowards(a, b, 1)},
        {"equalWithinTolerance", a == Vector3(1, 2, 3 + 1e-6f)},
        {"notEqual", a == Vector3(1, 2, 3.001f)},
        {"euler", q},
        {"eulerFromVector", q},
        {"angleAxis", r},
        {"compose", q * r},
        {"rotateVector", q * a},
        {"yawTurnsForwardRight", Vector3::right()},
        {"inverse", Quaternion::Inverse(q)},
        {"quaternionDot", Quaternion::Dot(q, r)},
        {"quaternionAngle", Quaternion::Angle(q, r)},
        {"slerp", Quaternion::Slerp(q, r, 0.3f)},
        {"lerp", Quaternion::Lerp(q, r, 0.3f)},
        {"lookRotation", Quaternion::LookRotation(b, up)},
        {"fromToRotation", Quaternion::FromToRotation(a, b)},
        {"rotateTowards", Quaternion::RotateTowards(q, r, 10)},
        {"eulerAngles", q.eulerAngles()},
        {"normalizedQuaternion", Quaternion(1, 2, 3, 4).normalized()},
        {"identityTimes", a},
        {"negatedNotEqual", q == Quaternion(-q.x, -q.y, -q.z, -q.w)},
        {"vector2", Vector2(3, 4).normalized() * 2 + Vector2::up()},
        {"vector2Dot", Vector2::Dot(Vector2(3, 4), Vector2(-1, 2))},
        {"vector4", Vector4::Lerp(Vector4(1, 2, 3, 4), Vector4::zero(), 0.25f)},
        {"color", Color::Lerp(Color::red(), Color::blue(), 0.25f) * 0.5f},
        {"rectCenter", Rect(1, 2, 4, 6).center()},
        {"rectContains", Rect(1, 2, 4, 6).Contains(Vector2(4.5f, 7.5f))},
        {"boundsSize", box.size()},
        {"rayPoint", Ray(Vector3::zero(), Vector3(0, 0, 4)).GetPoint(2.5f)},
        {"rayHitsBox", std::make_pair(boxHit, hitBox)},
        {"planeDistance", Plane(up, Vector3(0, 0.5f, 0)).GetDistanceToPoint(a)},
        {"planeRaycast", std::make_pair(planeHit, hitPlane)},
        {"roundHalfToEven", static_cast<float>(Mathf::RoundToInt(2.5f))},
        {"clamp", Mathf::Clamp(7.0f, 0.0f, 5.0f)},
        {"deltaAngle", Mathf::DeltaAngle(350, 10)},
        {"smoothStep", Mathf::SmoothStep(0, 10, 0.25f)},
    };
    for (const auto& [name, want] : table) Check(name, want);
    EXPECT_TRUE(reports.empty());
}

// Reading a value gives a copy; statics are new values; constructors copy
// their vector arguments; in-place methods change only the value they are
// called on.
TEST_F(EngineValuesTest, ValuesAreCopiesNotSharedReferences) {
    EXPECT_EQ(Eval("local z = Vector3.zero; z.x = 5; result = Vector3.zero.x"), "0");
    // The vector (3, 4, 0) has length 5, so the normalized copy starts with 3 / 5 = 0.6 while the
    // original keeps its 3.
    EXPECT_EQ(Eval("local a = Vector3(3, 4, 0); local n = a.normalized; result = a.x .. ' ' .. n.x"), "3 0.6");
    EXPECT_EQ(Eval("local a = Vector3(3, 4, 0); local c = a:Clone(); c:Normalize(); result = a.y .. ' ' .. c.y"),
              "4 0.8");
    EXPECT_EQ(Eval("local q = Quaternion.identity; q.w = 0; result = Quaternion.identity.w"), "1");
    EXPECT_EQ(Eval("local c = Vector3.zero; local b = Bounds(c, Vector3.one); c.x = 9; result = b.center.x"), "0");
    EXPECT_EQ(Eval("result = tostring(Vector3(1, 2, -3.5))"), "(1.0, 2.0, -3.5)");
    EXPECT_EQ(Eval("result = getmetatable(Vector3.one * 2) == Vector3 and getmetatable(Quaternion.identity * "
                   "Vector3.up) == Vector3"),
              "true");
}

// A bound class that records what reached C++: last keeps the argument as converted, and the
// doubled return value shows the way back. Pick returns the number of components of the overload
// chosen.
struct Probe {
    Vector3 last;
    Vector3 Echo(Vector3 v) {
        last = v;
        return v * 2;
    }
    float Pick(Vector2) { return 2; }
    float Pick(Vector3) { return 3; }
};

// Bound functions take the script tables (also plain ones) and give back
// tables of the type; overloads tell the types apart by their metatable.
TEST_F(EngineValuesTest, BoundCallsConvertValuesAtTheBoundary) {
    // The script gets a pointer to this local object, so changes made by its calls can be read
    // from last directly.
    Probe probe;
    // Pick is bound through lambdas with explicit parameter types, as the plain name of an
    // overloaded method would be ambiguous.
    LuaClass<Probe>(*state, "Probe")
        .Method("Echo", &Probe::Echo)
        .Method(
            "Pick", [](Probe& p, Vector2 v) { return p.Pick(v); }, [](Probe& p, Vector3 v) { return p.Pick(v); });
    LuaPush(state->L(), &probe);
    lua_setglobal(state->L(), "probe");

    EXPECT_EQ(Eval("local v = probe:Echo(Vector3(1, 2, 3)); result = getmetatable(v) == Vector3 and v.z"), "6");
    EXPECT_EQ(probe.last, Vector3(1, 2, 3));
    // A plain table will do, and its missing z counts as 0: (1, -1, 0) arrives, and doubling gives
    // a y of -2.
    EXPECT_EQ(Eval("result = probe:Echo({x = 1, y = -1}).y"), "-2");
    EXPECT_EQ(probe.last, Vector3(1, -1, 0));
    // Each call picks its own overload, and joining 2 and 3 as text gives 23.
    EXPECT_EQ(Eval("result = probe:Pick(Vector2(1, 1)) .. probe:Pick(Vector3(1, 1, 1))"), "23");
    // A Quaternion also has x, y and z fields, but its metatable matches neither overload, so the
    // call is refused instead of treating it as a Vector3.
    EXPECT_EQ(Eval("local ok, e = pcall(probe.Pick, probe, Quaternion.identity); result = e"),
              "invalid arguments to method: Probe.Pick");
    EXPECT_EQ(Eval("local ok, e = pcall(probe.Echo, probe, 5); result = e"), "invalid arguments to method: Probe.Echo");
    EXPECT_EQ(Eval("local ok, e = pcall(Quaternion.Euler, 'x'); result = e"),
              "invalid arguments to method: Quaternion.Euler");
    // Numbers beyond the float range become infinities, not undefined values.
    EXPECT_EQ(Eval("result = probe:Echo(Vector3(1e300, 0, 0)).x"), "inf");
    // Compares as text, where both sides write the infinite x the same way.
    EXPECT_EQ(Text(probe.last), Text(Vector3(INFINITY, 0, 0)));
}

}  // namespace
}  // namespace kez::test
