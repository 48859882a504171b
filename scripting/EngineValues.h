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
// type's metatable at [1] (nil before the types are bound) and its field
// names from [2] on, so that a conversion looks the layout up once and then
// reads interned names by index.
void PushLayout(lua_State* L, Kind kind);
// Pushes the metatable (class table) of a value type, or nil.
void PushMeta(lua_State* L, Kind kind);
// A table with the type's metatable, or a plain table without one.
bool IsValue(lua_State* L, int idx, Kind kind);

// The layout of one conversion, on the stack while the conversion runs.
class Fields {
public:
    Fields(lua_State* L, Kind kind) : L_(L) {
        PushLayout(L, kind);
        at_ = lua_gettop(L);
    }
    // Takes the layout off the stack; a value made meanwhile moves into its slot.
    ~Fields() {
        int top = lua_gettop(L_);
        if (top == at_) lua_pop(L_, 1);
        else if (top == at_ + 1) lua_replace(L_, at_);
        else lua_remove(L_, at_);
    }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // Pushes a new value table with the type's metatable.
    void New(int count) {
        lua_createtable(L_, 0, count);
        lua_rawgeti(L_, at_, 1);
        lua_setmetatable(L_, -2);
    }
    void PushName(int field) { lua_rawgeti(L_, at_, field + 2); }
    // Sets a number field of the table on top.
    void Set(int field, float value) {
        PushName(field);
        lua_pushnumber(L_, value);
        lua_rawset(L_, -3);
    }
    // A number field of the table at an absolute index (0 when missing).
    float Get(int table, int field) {
        PushName(field);
        lua_rawget(L_, table);
        float v = engine::LuaStack<float>::Narrow(lua_tonumber(L_, -1));
        lua_pop(L_, 1);
        return v;
    }

private:
    lua_State* L_;
    int at_;
};

// Field layouts, in the order of the names the layout holds. Read takes an
// absolute index of a table.
template <class T>
struct Layout;

template <>
struct Layout<engine::Vector2> {
    static constexpr Kind kKind = Kind::Vector2;
    static void Write(lua_State* L, const engine::Vector2& v) {
        Fields f(L, kKind);
        f.New(2);
        f.Set(0, v.x);
        f.Set(1, v.y);
    }
    static engine::Vector2 Read(lua_State* L, int t) {
        Fields f(L, kKind);
        return {f.Get(t, 0), f.Get(t, 1)};
    }
};

template <>
struct Layout<engine::Vector3> {
    static constexpr Kind kKind = Kind::Vector3;
    static void Write(lua_State* L, const engine::Vector3& v) {
        Fields f(L, kKind);
        f.New(3);
        f.Set(0, v.x);
        f.Set(1, v.y);
        f.Set(2, v.z);
    }
    static engine::Vector3 Read(lua_State* L, int t) {
        Fields f(L, kKind);
        return {f.Get(t, 0), f.Get(t, 1), f.Get(t, 2)};
    }
};

// Four numbers in the order of their names (Vector4, Quaternion, Color, Rect).
template <class T, Kind K, float T::*A, float T::*B, float T::*C, float T::*D>
struct Layout4 {
    static constexpr Kind kKind = K;
    static void Write(lua_State* L, const T& v) {
        Fields f(L, kKind);
        f.New(4);
        f.Set(0, v.*A);
        f.Set(1, v.*B);
        f.Set(2, v.*C);
        f.Set(3, v.*D);
    }
    static T Read(lua_State* L, int t) {
        Fields f(L, kKind);
        T v;
        v.*A = f.Get(t, 0);
        v.*B = f.Get(t, 1);
        v.*C = f.Get(t, 2);
        v.*D = f.Get(t, 3);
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

// Composite values: their vector fields are Vector3 tables.
inline void SetVector3(Fields& f, lua_State* L, int field, const engine::Vector3& v) {
    f.PushName(field);
    Layout<engine::Vector3>::Write(L, v);
    lua_rawset(L, -3);
}
inline engine::Vector3 GetVector3(Fields& f, lua_State* L, int t, int field) {
    f.PushName(field);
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
        Fields f(L, kKind);
        f.New(2);
        SetVector3(f, L, 0, b.center);
        SetVector3(f, L, 1, b.extents);
    }
    static engine::Bounds Read(lua_State* L, int t) {
        Fields f(L, kKind);
        engine::Bounds b;
        b.center = GetVector3(f, L, t, 0);
        b.extents = GetVector3(f, L, t, 1);
        return b;
    }
};

template <>
struct Layout<engine::Ray> {
    static constexpr Kind kKind = Kind::Ray;
    static void Write(lua_State* L, const engine::Ray& r) {
        Fields f(L, kKind);
        f.New(2);
        SetVector3(f, L, 0, r.origin);
        SetVector3(f, L, 1, r.direction);
    }
    // The direction is taken as it is (the script side normalises it when
    // the ray is made).
    static engine::Ray Read(lua_State* L, int t) {
        Fields f(L, kKind);
        engine::Ray r;
        r.origin = GetVector3(f, L, t, 0);
        r.direction = GetVector3(f, L, t, 1);
        return r;
    }
};

template <>
struct Layout<engine::Plane> {
    static constexpr Kind kKind = Kind::Plane;
    static void Write(lua_State* L, const engine::Plane& p) {
        Fields f(L, kKind);
        f.New(2);
        SetVector3(f, L, 0, p.normal);
        f.Set(1, p.distance);
    }
    static engine::Plane Read(lua_State* L, int t) {
        Fields f(L, kKind);
        engine::Plane p;
        p.normal = GetVector3(f, L, t, 0);
        p.distance = f.Get(t, 1);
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
