/*
 * Gives each Lua state its value types: class tables built by a script, and a layout per type
 * holding metatable, packer and unpacker. PushLayout creates a layout on first use and caches it
 * in the registry, and the conversions in the header fetch it from there for each read or write.
 * RegisterEngineValues binds the native math, hands it to the script, then publishes the returned
 * class tables both as globals and as the metatables in the layouts. A layout can therefore exist
 * before its metatable does.
 */
#include "scripting/EngineValues.h"

#include <stdexcept>
#include <tuple>

#include "platform/math/Mathf.h"
#include "scripting/EngineScripts.h"

namespace kez {

namespace lua_value {

namespace {

// registry[&kLayoutKeys[kind]] is the layout of a value type;
// registry[&kPackingKey] the packing factories of the state.
const char kLayoutKeys[static_cast<int>(Kind::Count)] = {};
// Only the address serves as a registry key, which keeps it distinct from string keys and from the
// layout keys; the content is not read.
const char kPackingKey = 0;

// Kind::Color, with value 4, gives the address of element 4. Kind::Count is not a valid argument,
// as it lies past the last element. The const_cast only satisfies Lua's void* parameter.
void* LayoutKey(Kind kind) { return const_cast<char*>(&kLayoutKeys[static_cast<int>(kind)]); }

// PushLayout looks up the packing factory by this name, so the spelling must match the key in the
// table the packing script returns.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Vector2: return "Vector2";
        case Kind::Vector3: return "Vector3";
        case Kind::Vector4: return "Vector4";
        case Kind::Quaternion: return "Quaternion";
        case Kind::Color: return "Color";
        case Kind::Rect: return "Rect";
        case Kind::Bounds: return "Bounds";
        case Kind::Ray: return "Ray";
        case Kind::Plane: return "Plane";
        case Kind::Count: break;
    }
    return "";
}

// Pushes the packing factories, compiled on first use in a state.
void PushPacking(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kPackingKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    const char* source = EngineScript("EngineValuePacking");
    // The null test comes first, so the length is never taken of a null source. The leading "@"
    // makes Lua report the chunk name like a file name in error messages.
    if (source == nullptr ||
        luaL_loadbuffer(L, source, std::char_traits<char>::length(source), "@EngineValuePacking") != 0) {
        luaL_error(L, "the value types' packing script does not compile");
    }
    // Unprotected, so an error in the script passes on to the caller and nothing is cached. The
    // script has to return a table, as the lookup above accepts nothing else as cached.
    lua_call(L, 0, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&kPackingKey));
    // lua_rawset pops the key and this copy, leaving the original on the stack as the result.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// For these kinds the packing factory takes the Vector3 layout as a second argument.
bool HasVector3Fields(Kind kind) { return kind == Kind::Bounds || kind == Kind::Ray || kind == Kind::Plane; }

}  // namespace

void PushLayout(lua_State* L, Kind kind) {
    lua_pushlightuserdata(L, LayoutKey(kind));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    // First use in this state: the packer and unpacker now, the metatable
    // when the types are bound.
    lua_pop(L, 1);
    const bool nested = HasVector3Fields(kind);
    // The Vector3 layout ends up directly below the new one, at layout - 1. The recursion is one
    // level deep, since Vector3 itself is not nested.
    if (nested) PushLayout(L, Kind::Vector3);
    lua_createtable(L, 3, 0);
    // An absolute index, because the pushes that follow shift relative ones.
    const int layout = lua_gettop(L);
    PushPacking(L);
    lua_getfield(L, -1, KindName(kind));
    lua_remove(L, -2);
    // The factory receives the layout table itself, not a metatable, which may not exist yet.
    // Tables are passed by reference, so a metatable stored at [1] later is visible through it.
    lua_pushvalue(L, layout);
    if (nested) lua_pushvalue(L, layout - 1);
    lua_call(L, nested ? 2 : 1, 2);
    // The factory returns packer, then unpacker, so the unpacker is on top and must be stored
    // first.
    lua_rawseti(L, layout, 3);
    lua_rawseti(L, layout, 2);
    // Registered only after the factory has succeeded, so an error above leaves no half-built
    // layout to be found next time.
    lua_pushlightuserdata(L, LayoutKey(kind));
    lua_pushvalue(L, layout);
    lua_rawset(L, LUA_REGISTRYINDEX);
    // Drops the Vector3 layout from beneath the result, so the function pushes exactly one value
    // for each kind.
    if (nested) lua_remove(L, layout - 1);
}

void PushMeta(lua_State* L, Kind kind) {
    PushLayout(L, kind);
    lua_rawgeti(L, -1, 1);
    lua_remove(L, -2);
}

bool IsValue(lua_State* L, int idx, Kind kind) {
    if (!lua_istable(L, idx)) return false;
    // Without a metatable nothing is pushed, so there is nothing to pop. Such a table passes for
    // whichever kind is asked, as its fields are not examined. The argument index is last used
    // here, before any push could shift a negative one.
    if (!lua_getmetatable(L, idx)) return true;
    PushMeta(L, kind);
    // Compares identity. Before the types are bound the second operand is nil, so a table with a
    // metatable is refused.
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
    // Euler accepts three angles or one Vector3, and LookRotation an optional up vector. The
    // member functions normalized and eulerAngles are bound as statics taking the quaternion as
    // argument.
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
        // The C++ out parameter is returned beside the hit flag. Starting it at 0 gives it a
        // defined value even if the call leaves it untouched on a miss; Raycast below works the
        // same way.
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

// The lambdas for Abs, Min, Max and Clamp pin the float signature, with two operands for Min and
// Max.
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
        // Widened from float, so with double Lua numbers Mathf.PI does not compare equal to
        // math.pi.
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace

void RegisterEngineValues(LuaState& state) {
    lua_State* L = state.L();
    // Must come first: the loop below collects these four tables from the globals, before the
    // final loop replaces them with the public class tables.
    BindNatives(state);
    const char* source = EngineScript("EngineValues");
    if (source == nullptr || luaL_loadbuffer(L, source, std::char_traits<char>::length(source), "@EngineValues") != 0) {
        throw std::logic_error("the value types' script does not compile");
    }
    // The script's single argument: a table from type name to native functions.
    lua_newtable(L);
    for (const char* name : {"Vector3", "Quaternion", "Bounds", "Plane"}) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    // One argument in, one result out: a table holding the class table of each type under its
    // name.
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
        // The stack is now result, class, layout. The insert swaps the top two, so that rawseti
        // stores the class at layout[1] and the pop leaves just the result for the next round.
        // Global and metatable are thus the same table, which is what IsValue compares against.
        lua_value::PushLayout(L, kind);
        lua_insert(L, -2);
        lua_rawseti(L, -2, 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    BindMathf(state);
}

}  // namespace kez
