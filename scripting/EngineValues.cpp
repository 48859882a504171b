#include "scripting/EngineValues.h"

#include <span>
#include <stdexcept>
#include <tuple>

#include "platform/math/Mathf.h"
#include "scripting/EngineScripts.h"

namespace kez {

namespace lua_value {

namespace {

// One registry key per value type: registry[&kLayoutKeys[kind]] is its layout.
const char kLayoutKeys[static_cast<int>(Kind::Count)] = {};

void* LayoutKey(Kind kind) { return const_cast<char*>(&kLayoutKeys[static_cast<int>(kind)]); }

// The field names of each type, in the order its Layout reads them.
std::span<const char* const> FieldNames(Kind kind) {
    static const char* const kXy[] = {"x", "y"};
    static const char* const kXyz[] = {"x", "y", "z"};
    static const char* const kXyzw[] = {"x", "y", "z", "w"};
    static const char* const kRgba[] = {"r", "g", "b", "a"};
    static const char* const kRect[] = {"x", "y", "width", "height"};
    static const char* const kBounds[] = {"center", "extents"};
    static const char* const kRay[] = {"origin", "direction"};
    static const char* const kPlane[] = {"normal", "distance"};
    switch (kind) {
        case Kind::Vector2: return kXy;
        case Kind::Vector3: return kXyz;
        case Kind::Vector4:
        case Kind::Quaternion: return kXyzw;
        case Kind::Color: return kRgba;
        case Kind::Rect: return kRect;
        case Kind::Bounds: return kBounds;
        case Kind::Ray: return kRay;
        case Kind::Plane: return kPlane;
        case Kind::Count: break;
    }
    return {};
}

}  // namespace

void PushLayout(lua_State* L, Kind kind) {
    lua_pushlightuserdata(L, LayoutKey(kind));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    // First use in this state: the names now, the metatable when the types are bound.
    lua_pop(L, 1);
    std::span<const char* const> names = FieldNames(kind);
    lua_createtable(L, static_cast<int>(names.size()) + 1, 0);
    int i = 2;
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawseti(L, -2, i++);
    }
    lua_pushlightuserdata(L, LayoutKey(kind));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushMeta(lua_State* L, Kind kind) {
    PushLayout(L, kind);
    lua_rawgeti(L, -1, 1);
    lua_remove(L, -2);
}

bool IsValue(lua_State* L, int idx, Kind kind) {
    if (!lua_istable(L, idx)) return false;
    if (!lua_getmetatable(L, idx)) return true;
    PushMeta(L, kind);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

}  // namespace lua_value

namespace {

using namespace engine;
using lua_value::Kind;

// The host's math behind the script side's rotations, angles and
// projections, bound under the types' names (so that argument errors name
// them) and handed to the script side, which builds the public class tables.
struct Vector3Natives {};
struct QuaternionNatives {};
struct BoundsNatives {};
struct PlaneNatives {};

void BindNatives(LuaState& state) {
    using Q = Quaternion;
    LuaClass<Vector3Natives>(state, "Vector3")
        .Static("Angle", &Vector3::Angle)
        .Static("Project", &Vector3::Project)
        .Static("ProjectOnPlane", &Vector3::ProjectOnPlane)
        .Static("MoveTowards", &Vector3::MoveTowards);
    LuaClass<QuaternionNatives>(state, "Quaternion")
        .Static(
            "Euler", [](float x, float y, float z) { return Q::Euler(x, y, z); }, [](Vector3 e) { return Q::Euler(e); })
        .Static("AngleAxis", &Q::AngleAxis)
        .Static(
            "LookRotation", [](Vector3 f) { return Q::LookRotation(f); },
            [](Vector3 f, Vector3 up) { return Q::LookRotation(f, up); })
        .Static("FromToRotation", &Q::FromToRotation)
        .Static("Angle", &Q::Angle)
        .Static("Slerp", &Q::Slerp)
        .Static("SlerpUnclamped", &Q::SlerpUnclamped)
        .Static("Lerp", &Q::Lerp)
        .Static("RotateTowards", &Q::RotateTowards)
        .Static("normalized", [](Q q) { return q.normalized(); })
        .Static("eulerAngles", [](Q q) { return q.eulerAngles(); });
    LuaClass<BoundsNatives>(state, "Bounds").Static("IntersectRay", [](Bounds b, Ray r) {
        float d = 0;
        bool hit = b.IntersectRay(r, d);
        return std::make_tuple(hit, d);
    });
    LuaClass<PlaneNatives>(state, "Plane").Static("Raycast", [](Plane p, Ray r) {
        float enter = 0;
        bool hit = p.Raycast(r, enter);
        return std::make_tuple(hit, enter);
    });
}

void BindMathf(LuaState& state) {
    using M = Mathf;
    LuaClass<Mathf>(state, "Mathf")
        .Static("Abs", [](float v) { return M::Abs(v); })
        .Static("Min", [](float a, float b) { return M::Min(a, b); })
        .Static("Max", [](float a, float b) { return M::Max(a, b); })
        .Static("Sqrt", &M::Sqrt)
        .Static("Pow", &M::Pow)
        .Static("Sin", &M::Sin)
        .Static("Cos", &M::Cos)
        .Static("Atan2", &M::Atan2)
        .Static("Clamp", [](float v, float lo, float hi) { return M::Clamp(v, lo, hi); })
        .Static("Clamp01", &M::Clamp01)
        .Static("Lerp", &M::Lerp)
        .Static("LerpUnclamped", &M::LerpUnclamped)
        .Static("InverseLerp", &M::InverseLerp)
        .Static("Sign", &M::Sign)
        .Static("Approximately", &M::Approximately)
        .Static("Round", &M::Round)
        .Static("RoundToInt", &M::RoundToInt)
        .Static("FloorToInt", &M::FloorToInt)
        .Static("CeilToInt", &M::CeilToInt)
        .Static("Floor", &M::Floor)
        .Static("Ceil", &M::Ceil)
        .Static("Repeat", &M::Repeat)
        .Static("PingPong", &M::PingPong)
        .Static("DeltaAngle", &M::DeltaAngle)
        .Static("LerpAngle", &M::LerpAngle)
        .Static("MoveTowards", &M::MoveTowards)
        .Static("SmoothStep", &M::SmoothStep)
        .Static("IsPowerOfTwo", &M::IsPowerOfTwo)
        .Static("NextPowerOfTwo", &M::NextPowerOfTwo);
    // The constants are plain fields: reading them costs a table lookup only.
    lua_State* L = state.L();
    lua_getglobal(L, "Mathf");
    const std::pair<const char*, float> constants[] = {
        {"PI", M::PI},
        {"Deg2Rad", M::Deg2Rad},
        {"Rad2Deg", M::Rad2Deg},
        {"Infinity", M::Infinity},
        {"NegativeInfinity", M::NegativeInfinity},
        {"Epsilon", M::Epsilon},
    };
    for (const auto& [name, value] : constants) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace

void RegisterEngineValues(LuaState& state) {
    lua_State* L = state.L();
    BindNatives(state);
    const char* source = EngineScript("EngineValues");
    if (source == nullptr || luaL_loadbuffer(L, source, std::char_traits<char>::length(source), "@EngineValues") != 0) {
        throw std::logic_error("the value types' script does not compile");
    }
    lua_newtable(L);
    for (const char* name : {"Vector3", "Quaternion", "Bounds", "Plane"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    if (!state.PCall(1, 1)) throw std::logic_error("the value types' script failed");
    // The class tables become globals and the metatables the conversions use.
    const std::pair<const char*, Kind> types[] = {
        {"Vector2", Kind::Vector2},       {"Vector3", Kind::Vector3}, {"Vector4", Kind::Vector4},
        {"Quaternion", Kind::Quaternion}, {"Color", Kind::Color},     {"Rect", Kind::Rect},
        {"Bounds", Kind::Bounds},         {"Ray", Kind::Ray},         {"Plane", Kind::Plane},
    };
    for (const auto& [name, kind] : types) {
        lua_getfield(L, -1, name);
        lua_pushvalue(L, -1);
        lua_setglobal(L, name);
        lua_value::PushLayout(L, kind);
        lua_insert(L, -2);
        lua_rawseti(L, -2, 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    BindMathf(state);
}

}  // namespace kez
