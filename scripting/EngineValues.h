#pragma once

// The engine's value types as the scripts have them: plain Lua tables with one
// metatable per type, copied at the boundary (no userdata, no C++ object per
// value). Fields: Vector2 {x, y}, Vector3 {x, y, z}, Vector4 and Quaternion
// {x, y, z, w}, Color {r, g, b, a}, Rect {x, y, width, height}, Bounds
// {center, extents}, Ray {origin, direction}, Plane {normal, distance}.
//
// The conversions are specialisations of engine::LuaStack: every file that
// binds a function taking or returning one of these types includes this
// header (before the first such binding), so that all of them convert the
// same way.

#include <cstddef>

#include "platform/lua/Lua.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Plane.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/math/Vector4.h"

namespace kez {

// Binds the value types' class tables (operators, methods, statics) and
// Mathf into a state.
void RegisterEngineValues(engine::LuaState& state);

namespace lua_value {

enum class Kind { Vector2, Vector3, Vector4, Quaternion, Color, Rect, Bounds, Ray, Plane, Count };

// Pushes the metatable (class table) of a value type; nil before the types
// are bound.
void PushMeta(lua_State* L, Kind kind);
// A table with the type's metatable, or a plain table without one.
bool IsValue(lua_State* L, int idx, Kind kind);

template <std::size_t N>
float Number(lua_State* L, int table, const char (&key)[N]) {
    lua_pushlstring(L, key, N - 1);
    lua_rawget(L, table);
    float v = engine::LuaStack<float>::Narrow(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}
template <std::size_t N>
void SetNumber(lua_State* L, const char (&key)[N], float value) {
    lua_pushlstring(L, key, N - 1);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}
// Starts a value table of `fields` fields with the type's metatable.
inline void NewValue(lua_State* L, Kind kind, int fields) {
    lua_createtable(L, 0, fields);
    PushMeta(L, kind);
    lua_setmetatable(L, -2);
}

// Field layouts. Read takes an absolute index of a table.
template <class T>
struct Layout;

template <>
struct Layout<engine::Vector2> {
    static constexpr Kind kKind = Kind::Vector2;
    static void Write(lua_State* L, const engine::Vector2& v) {
        NewValue(L, kKind, 2);
        SetNumber(L, "x", v.x);
        SetNumber(L, "y", v.y);
    }
    static engine::Vector2 Read(lua_State* L, int t) { return {Number(L, t, "x"), Number(L, t, "y")}; }
};

template <>
struct Layout<engine::Vector3> {
    static constexpr Kind kKind = Kind::Vector3;
    static void Write(lua_State* L, const engine::Vector3& v) {
        NewValue(L, kKind, 3);
        SetNumber(L, "x", v.x);
        SetNumber(L, "y", v.y);
        SetNumber(L, "z", v.z);
    }
    static engine::Vector3 Read(lua_State* L, int t) {
        return {Number(L, t, "x"), Number(L, t, "y"), Number(L, t, "z")};
    }
};

template <>
struct Layout<engine::Vector4> {
    static constexpr Kind kKind = Kind::Vector4;
    static void Write(lua_State* L, const engine::Vector4& v) {
        NewValue(L, kKind, 4);
        SetNumber(L, "x", v.x);
        SetNumber(L, "y", v.y);
        SetNumber(L, "z", v.z);
        SetNumber(L, "w", v.w);
    }
    static engine::Vector4 Read(lua_State* L, int t) {
        return {Number(L, t, "x"), Number(L, t, "y"), Number(L, t, "z"), Number(L, t, "w")};
    }
};

template <>
struct Layout<engine::Quaternion> {
    static constexpr Kind kKind = Kind::Quaternion;
    static void Write(lua_State* L, const engine::Quaternion& q) {
        NewValue(L, kKind, 4);
        SetNumber(L, "x", q.x);
        SetNumber(L, "y", q.y);
        SetNumber(L, "z", q.z);
        SetNumber(L, "w", q.w);
    }
    static engine::Quaternion Read(lua_State* L, int t) {
        return {Number(L, t, "x"), Number(L, t, "y"), Number(L, t, "z"), Number(L, t, "w")};
    }
};

template <>
struct Layout<engine::Color> {
    static constexpr Kind kKind = Kind::Color;
    static void Write(lua_State* L, const engine::Color& c) {
        NewValue(L, kKind, 4);
        SetNumber(L, "r", c.r);
        SetNumber(L, "g", c.g);
        SetNumber(L, "b", c.b);
        SetNumber(L, "a", c.a);
    }
    static engine::Color Read(lua_State* L, int t) {
        return {Number(L, t, "r"), Number(L, t, "g"), Number(L, t, "b"), Number(L, t, "a")};
    }
};

template <>
struct Layout<engine::Rect> {
    static constexpr Kind kKind = Kind::Rect;
    static void Write(lua_State* L, const engine::Rect& r) {
        NewValue(L, kKind, 4);
        SetNumber(L, "x", r.x);
        SetNumber(L, "y", r.y);
        SetNumber(L, "width", r.width);
        SetNumber(L, "height", r.height);
    }
    static engine::Rect Read(lua_State* L, int t) {
        return {Number(L, t, "x"), Number(L, t, "y"), Number(L, t, "width"), Number(L, t, "height")};
    }
};

// Composite values: their vector fields are Vector3 tables.
template <std::size_t N>
void SetVector3(lua_State* L, const char (&key)[N], const engine::Vector3& v) {
    lua_pushlstring(L, key, N - 1);
    Layout<engine::Vector3>::Write(L, v);
    lua_rawset(L, -3);
}
template <std::size_t N>
engine::Vector3 GetVector3(lua_State* L, int t, const char (&key)[N]) {
    lua_pushlstring(L, key, N - 1);
    lua_rawget(L, t);
    engine::Vector3 v;
    if (lua_istable(L, -1)) v = Layout<engine::Vector3>::Read(L, lua_gettop(L));
    lua_pop(L, 1);
    return v;
}

template <>
struct Layout<engine::Bounds> {
    static constexpr Kind kKind = Kind::Bounds;
    static void Write(lua_State* L, const engine::Bounds& b) {
        NewValue(L, kKind, 2);
        SetVector3(L, "center", b.center);
        SetVector3(L, "extents", b.extents);
    }
    static engine::Bounds Read(lua_State* L, int t) {
        engine::Bounds b;
        b.center = GetVector3(L, t, "center");
        b.extents = GetVector3(L, t, "extents");
        return b;
    }
};

template <>
struct Layout<engine::Ray> {
    static constexpr Kind kKind = Kind::Ray;
    static void Write(lua_State* L, const engine::Ray& r) {
        NewValue(L, kKind, 2);
        SetVector3(L, "origin", r.origin);
        SetVector3(L, "direction", r.direction);
    }
    // The direction is taken as it is (the script side normalises it when
    // the ray is made).
    static engine::Ray Read(lua_State* L, int t) {
        engine::Ray r;
        r.origin = GetVector3(L, t, "origin");
        r.direction = GetVector3(L, t, "direction");
        return r;
    }
};

template <>
struct Layout<engine::Plane> {
    static constexpr Kind kKind = Kind::Plane;
    static void Write(lua_State* L, const engine::Plane& p) {
        NewValue(L, kKind, 2);
        SetVector3(L, "normal", p.normal);
        SetNumber(L, "distance", p.distance);
    }
    static engine::Plane Read(lua_State* L, int t) {
        engine::Plane p;
        p.normal = GetVector3(L, t, "normal");
        p.distance = Number(L, t, "distance");
        return p;
    }
};

// The LuaStack of a value type. Overload sets (strict) take tables of the
// type or plain tables; single functions take any table.
template <class T>
struct ValueStack {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return IsValue(L, i, Layout<T>::kKind); }
    static T Get(lua_State* L, int i) {
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        return Layout<T>::Read(L, abs);
    }
    static bool FetchLoose(lua_State* L, int i, T& out) {
        if (!lua_istable(L, i)) return false;
        out = Get(L, i);
        return true;
    }
    static int Push(lua_State* L, const T& v) {
        Layout<T>::Write(L, v);
        return 1;
    }
};

}  // namespace lua_value
}  // namespace kez

namespace engine {
template <>
struct LuaStack<Vector2> : kez::lua_value::ValueStack<Vector2> {};
template <>
struct LuaStack<Vector3> : kez::lua_value::ValueStack<Vector3> {};
template <>
struct LuaStack<Vector4> : kez::lua_value::ValueStack<Vector4> {};
template <>
struct LuaStack<Quaternion> : kez::lua_value::ValueStack<Quaternion> {};
template <>
struct LuaStack<Color> : kez::lua_value::ValueStack<Color> {};
template <>
struct LuaStack<Rect> : kez::lua_value::ValueStack<Rect> {};
template <>
struct LuaStack<Bounds> : kez::lua_value::ValueStack<Bounds> {};
template <>
struct LuaStack<Ray> : kez::lua_value::ValueStack<Ray> {};
template <>
struct LuaStack<Plane> : kez::lua_value::ValueStack<Plane> {};
}  // namespace engine
