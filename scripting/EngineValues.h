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

// Pushes the layout of a value type in this state: a table holding the
// type's metatable at [1] (nil before the types are bound), its packer at [2]
// (numbers -> new value) and its unpacker at [3] (value -> numbers), both
// script functions (scripting/lua/EngineValuePacking.lua), which make and
// read a table faster than the C interface can field by field.
void PushLayout(lua_State* L, Kind kind);
// Pushes the metatable (class table) of a value type, or nil.
void PushMeta(lua_State* L, Kind kind);
// A table with the type's metatable, or a plain table without one.
bool IsValue(lua_State* L, int idx, Kind kind);

inline float Number(lua_State* L, int idx) { return engine::LuaStack<float>::Narrow(lua_tonumber(L, idx)); }

// The numbers of each value type, in the order its packer takes them.
template <class T>
struct Layout;

template <>
struct Layout<engine::Vector2> {
    static constexpr Kind kKind = Kind::Vector2;
    static constexpr int kNumbers = 2;
    static void Push(lua_State* L, const engine::Vector2& v) {
        lua_pushnumber(L, v.x);
        lua_pushnumber(L, v.y);
    }
    static engine::Vector2 At(lua_State* L, int i) { return {Number(L, i), Number(L, i + 1)}; }
};

inline void PushVector3(lua_State* L, const engine::Vector3& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}
inline engine::Vector3 Vector3At(lua_State* L, int i) { return {Number(L, i), Number(L, i + 1), Number(L, i + 2)}; }

template <>
struct Layout<engine::Vector3> {
    static constexpr Kind kKind = Kind::Vector3;
    static constexpr int kNumbers = 3;
    static void Push(lua_State* L, const engine::Vector3& v) { PushVector3(L, v); }
    static engine::Vector3 At(lua_State* L, int i) { return Vector3At(L, i); }
};

// Four numbers (Vector4, Quaternion, Color, Rect).
template <class T, Kind K, float T::*A, float T::*B, float T::*C, float T::*D>
struct Layout4 {
    static constexpr Kind kKind = K;
    static constexpr int kNumbers = 4;
    static void Push(lua_State* L, const T& v) {
        lua_pushnumber(L, v.*A);
        lua_pushnumber(L, v.*B);
        lua_pushnumber(L, v.*C);
        lua_pushnumber(L, v.*D);
    }
    static T At(lua_State* L, int i) {
        T v;
        v.*A = Number(L, i);
        v.*B = Number(L, i + 1);
        v.*C = Number(L, i + 2);
        v.*D = Number(L, i + 3);
        return v;
    }
};
template <>
struct Layout<engine::Vector4> : Layout4<engine::Vector4, Kind::Vector4, &engine::Vector4::x, &engine::Vector4::y,
                                         &engine::Vector4::z, &engine::Vector4::w> {};
template <>
struct Layout<engine::Quaternion> : Layout4<engine::Quaternion, Kind::Quaternion, &engine::Quaternion::x,
                                            &engine::Quaternion::y, &engine::Quaternion::z, &engine::Quaternion::w> {};
template <>
struct Layout<engine::Color>
    : Layout4<engine::Color, Kind::Color, &engine::Color::r, &engine::Color::g, &engine::Color::b, &engine::Color::a> {
};
template <>
struct Layout<engine::Rect> : Layout4<engine::Rect, Kind::Rect, &engine::Rect::x, &engine::Rect::y,
                                      &engine::Rect::width, &engine::Rect::height> {};

template <>
struct Layout<engine::Bounds> {
    static constexpr Kind kKind = Kind::Bounds;
    static constexpr int kNumbers = 6;
    static void Push(lua_State* L, const engine::Bounds& b) {
        PushVector3(L, b.center);
        PushVector3(L, b.extents);
    }
    static engine::Bounds At(lua_State* L, int i) {
        engine::Bounds b;
        b.center = Vector3At(L, i);
        b.extents = Vector3At(L, i + 3);
        return b;
    }
};

template <>
struct Layout<engine::Ray> {
    static constexpr Kind kKind = Kind::Ray;
    static constexpr int kNumbers = 6;
    static void Push(lua_State* L, const engine::Ray& r) {
        PushVector3(L, r.origin);
        PushVector3(L, r.direction);
    }
    // The direction is taken as it is (the script side normalises it when
    // the ray is made).
    static engine::Ray At(lua_State* L, int i) {
        engine::Ray r;
        r.origin = Vector3At(L, i);
        r.direction = Vector3At(L, i + 3);
        return r;
    }
};

template <>
struct Layout<engine::Plane> {
    static constexpr Kind kKind = Kind::Plane;
    static constexpr int kNumbers = 4;
    static void Push(lua_State* L, const engine::Plane& p) {
        PushVector3(L, p.normal);
        lua_pushnumber(L, p.distance);
    }
    static engine::Plane At(lua_State* L, int i) {
        engine::Plane p;
        p.normal = Vector3At(L, i);
        p.distance = Number(L, i + 3);
        return p;
    }
};

// Makes a value through the type's packer; leaves it on the stack.
template <class T>
void Write(lua_State* L, const T& v) {
    PushLayout(L, Layout<T>::kKind);
    lua_rawgeti(L, -1, 2);
    Layout<T>::Push(L, v);
    lua_call(L, Layout<T>::kNumbers, 1);
    lua_replace(L, -2);
}

// Reads the table at `t` (absolute) through the type's unpacker.
template <class T>
T Read(lua_State* L, int t) {
    const int top = lua_gettop(L);
    PushLayout(L, Layout<T>::kKind);
    lua_rawgeti(L, -1, 3);
    lua_pushvalue(L, t);
    lua_call(L, 1, Layout<T>::kNumbers);
    T v = Layout<T>::At(L, top + 2);
    lua_settop(L, top);
    return v;
}

// The LuaStack of a value type. Overload sets (strict) take tables of the
// type or plain tables; single functions take any table.
template <class T>
struct ValueStack {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return IsValue(L, i, Layout<T>::kKind); }
    static T Get(lua_State* L, int i) {
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        return Read<T>(L, abs);
    }
    static bool FetchLoose(lua_State* L, int i, T& out) {
        if (!lua_istable(L, i)) return false;
        out = Get(L, i);
        return true;
    }
    static int Push(lua_State* L, const T& v) {
        Write(L, v);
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
