#pragma once

// Conversion of C++ values to and from the Lua stack. Every LuaStack<T> has:
//   static bool Check(lua_State*, int idx)  - the value fits T (never raises)
//   static T Get(lua_State*, int idx)       - converts; only after Check
//   static int Push(lua_State*, const T&)   - pushes, returns the count
// Bound classes use the primary template (copies) and LuaStack<T*>.

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/lua/LuaCore.h"
#include "platform/lua/LuaRef.h"
#include "platform/lua/LuaState.h"
#include "platform/lua/ObjectTranslator.h"

namespace engine {

template <class T, class = void>
struct LuaStack;

namespace lua_detail {

// Pushes a pooled host object (the same userdata for the same object).
// `dynamicType`/`mostDerived` name the object's runtime class: when that class
// is bound (and declared derived from the static one), the object is pushed as it.
void PushPooled(lua_State* L, void* ptr, const void* key, std::shared_ptr<void> hold,
                bool (*alive)(const std::shared_ptr<void>&, void*), const std::type_info* dynamicType = nullptr,
                void* mostDerived = nullptr);

template <class U>
void PushObject(lua_State* L, U* p, std::shared_ptr<void> hold,
                bool (*alive)(const std::shared_ptr<void>&, void*) = LuaLifetime<U>::kTracked ? &LuaLifetime<U>::Alive
                                                                                              : nullptr) {
    const std::type_info* dyn = nullptr;
    void* most = nullptr;
    if constexpr (std::is_polymorphic_v<U>) {
        dyn = &typeid(*p);
        most = dynamic_cast<void*>(p);
    }
    PushPooled(L, p, TypeKey<U>(), std::move(hold), alive, dyn, most);
}
// Pushes a value box for a bound value class and returns its storage: the
// caller constructs the value there and then sets the box's ptr to it. Null
// (nothing pushed) when T is not a bound value class.
void* NewValueBox(lua_State* L, const void* key);
// Whether a box's object is still usable (engine objects may be destroyed).
bool BoxAlive(lua_State* L, const LuaBox* box);
// The owner the pool holds for a slot (empty for non-owned objects).
std::shared_ptr<void> SlotHold(lua_State* L, int slot);
// Pushes a C++ callable as a script function.
struct FnHolder {
    void* fn;
    void (*destroy)(void*);
};
void PushStdFunction(lua_State* L, void* heapFn, void (*destroy)(void*), lua_CFunction thunk);

template <class T>
concept NativeValue = requires {
    LuaStack<T>::kNative;
};

template <class T>
void* BoxedObject(lua_State* L, int idx) {
    LuaBox* box = ToBox(L, idx);
    if (box == nullptr) return nullptr;
    void* p = CastBox(box, TypeKey<T>());
    if (p == nullptr) return nullptr;
    if constexpr (LuaLifetime<T>::kTracked) {
        if (!BoxAlive(L, box)) return nullptr;
    }
    return p;
}

// A number, or a string that converts to one (as luaL_checknumber takes).
inline bool LooseNumber(lua_State* L, int idx, double& out) {
    out = lua_tonumber(L, idx);
    return out != 0 || lua_isnumber(L, idx);
}

template <class I>
I ClampToInteger(double d) {
    if (std::isnan(d)) return 0;
    using Lim = std::numeric_limits<I>;
    if (d <= static_cast<double>(Lim::lowest())) return Lim::lowest();
    if (d >= static_cast<double>(Lim::max())) return Lim::max();
    return static_cast<I>(d);
}

}  // namespace lua_detail

// ---- primitives --------------------------------------------------------------

template <>
struct LuaStack<bool> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static int Push(lua_State* L, bool v) {
        lua_pushboolean(L, v ? 1 : 0);
        return 1;
    }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return lua_detail::ClampToInteger<T>(lua_tonumber(L, i)); }
    static bool FetchLoose(lua_State* L, int i, T& out) {
        double d = 0;
        if (!lua_detail::LooseNumber(L, i, d)) return false;
        out = lua_detail::ClampToInteger<T>(d);
        return true;
    }
    static int Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr bool kNative = true;
    using U = std::underlying_type_t<T>;
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_detail::ClampToInteger<U>(lua_tonumber(L, i))); }
    static int Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v)));
        return 1;
    }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return Narrow(lua_tonumber(L, i)); }
    static bool FetchLoose(lua_State* L, int i, T& out) {
        double d = 0;
        if (!lua_detail::LooseNumber(L, i, d)) return false;
        out = Narrow(d);
        return true;
    }
    // Out-of-range doubles become infinities instead of undefined conversions.
    static T Narrow(double d) {
        if constexpr (sizeof(T) < sizeof(double)) {
            if (d > static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::infinity();
            if (d < static_cast<double>(std::numeric_limits<T>::lowest())) return -std::numeric_limits<T>::infinity();
        }
        return static_cast<T>(d);
    }
    static int Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
};

// Strings accept strings, numbers (their text) and nil (empty / null).
template <>
struct LuaStack<std::string_view> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TNIL;
    }
    static std::string_view Get(lua_State* L, int i) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return s ? std::string_view(s, n) : std::string_view();
    }
    static bool FetchLoose(lua_State* L, int i, std::string_view& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        if (s != nullptr) {
            out = std::string_view(s, n);
            return true;
        }
        out = {};
        return lua_isnoneornil(L, i);
    }
    static int Push(lua_State* L, std::string_view v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
};

template <>
struct LuaStack<std::string> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return LuaStack<std::string_view>::Check(L, i); }
    static std::string Get(lua_State* L, int i) { return std::string(LuaStack<std::string_view>::Get(L, i)); }
    static int Push(lua_State* L, const std::string& v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
};

template <>
struct LuaStack<const char*> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return LuaStack<std::string_view>::Check(L, i); }
    static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
    static int Push(lua_State* L, const char* v) {
        if (v == nullptr) lua_pushnil(L);
        else lua_pushstring(L, v);
        return 1;
    }
};

template <>
struct LuaStack<std::nullptr_t> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return lua_isnoneornil(L, i); }
    static std::nullptr_t Get(lua_State*, int) { return nullptr; }
    static int Push(lua_State* L, std::nullptr_t) {
        lua_pushnil(L);
        return 1;
    }
};

// ---- references ----------------------------------------------------------------

template <>
struct LuaStack<LuaFunction> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TFUNCTION || t == LUA_TNIL || t == LUA_TNONE;
    }
    static LuaFunction Get(lua_State* L, int i) { return LuaFunction(LuaRef::MakeCell(L, i)); }
    static int Push(lua_State* L, const LuaFunction& v) {
        v.Push(L);
        return 1;
    }
};

template <>
struct LuaStack<LuaTable> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TTABLE || t == LUA_TNIL || t == LUA_TNONE;
    }
    static LuaTable Get(lua_State* L, int i) { return LuaTable(LuaRef::MakeCell(L, i)); }
    static int Push(lua_State* L, const LuaTable& v) {
        v.Push(L);
        return 1;
    }
};

template <>
struct LuaStack<LuaRef> {
    static constexpr bool kNative = true;
    static bool Check(lua_State*, int) { return true; }
    static LuaRef Get(lua_State* L, int i) { return LuaRef(LuaRef::MakeCell(L, i)); }
    static int Push(lua_State* L, const LuaRef& v) {
        v.Push(L);
        return 1;
    }
};

// ---- containers ----------------------------------------------------------------

template <class T>
struct LuaStack<std::optional<T>> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return lua_isnoneornil(L, i) || LuaStack<T>::Check(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return LuaStack<T>::Get(L, i);
    }
    static int Push(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return LuaStack<T>::Push(L, *v);
    }
};

// Arrays: a table 1..n whose every element fits T.
template <class T>
struct LuaStack<std::vector<T>> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) return false;
        int n = static_cast<int>(lua_objlen(L, i));
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, abs, k);
            bool ok = LuaStack<T>::Check(L, -1);
            lua_pop(L, 1);
            if (!ok) return false;
        }
        return true;
    }
    static std::vector<T> Get(lua_State* L, int i) {
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        int n = static_cast<int>(lua_objlen(L, abs));
        std::vector<T> out;
        out.reserve(n);
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, abs, k);
            out.push_back(LuaStack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static int Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            LuaStack<T>::Push(L, v[k]);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
        return 1;
    }
};

// Multiple results.
template <class... T>
struct LuaStack<std::tuple<T...>> {
    static constexpr bool kNative = true;
    static int Push(lua_State* L, const std::tuple<T...>& v) {
        return std::apply([L](const auto&... e) { return (0 + ... + LuaStack<std::decay_t<decltype(e)>>::Push(L, e)); },
                          v);
    }
    // Reads values at i, i+1, ... (used for results of script calls).
    static bool Check(lua_State* L, int i) { return CheckAt(L, i, std::index_sequence_for<T...>{}); }
    static std::tuple<T...> Get(lua_State* L, int i) { return GetAt(L, i, std::index_sequence_for<T...>{}); }

private:
    template <size_t... I>
    static bool CheckAt(lua_State* L, int i, std::index_sequence<I...>) {
        return (LuaStack<T>::Check(L, i + static_cast<int>(I)) && ...);
    }
    template <size_t... I>
    static std::tuple<T...> GetAt(lua_State* L, int i, std::index_sequence<I...>) {
        return std::tuple<T...>(LuaStack<T>::Get(L, i + static_cast<int>(I))...);
    }
};

// ---- bound classes -------------------------------------------------------------

// Pointers to bound classes: nil is null; a destroyed engine object reads as null.
template <class T>
struct LuaStack<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
    static constexpr bool kNative = true;
    using U = std::remove_cv_t<T>;
    static bool Check(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return true;
        LuaBox* box = lua_detail::ToBox(L, i);
        return box != nullptr && lua_detail::CastBox(box, lua_detail::TypeKey<U>()) != nullptr;
    }
    static T* Get(lua_State* L, int i) { return static_cast<T*>(lua_detail::BoxedObject<U>(L, i)); }
    static int Push(lua_State* L, T* v) {
        if (v == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        U* p = const_cast<U*>(v);
        lua_detail::PushObject<U>(L, p, LuaLifetime<U>::Hold(p));
        return 1;
    }
};

// Pushes an engine object that `owner` keeps alive (an asset, or an object
// tree an asset owns): the pool holds the owner while scripts hold the
// object, and the object still reads as destroyed once it is.
template <class T>
int LuaPushOwned(lua_State* L, T* object, std::shared_ptr<void> owner) {
    static_assert(LuaLifetime<T>::kTracked, "for engine objects");
    if (object == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_detail::PushObject<T>(L, object, HoldOwned(std::move(owner), *object), &OwnedObjectAlive);
    return 1;
}

// Shared objects: the pool keeps the object alive while scripts hold it.
template <class T>
struct LuaStack<std::shared_ptr<T>> {
    static constexpr bool kNative = true;
    using U = std::remove_cv_t<T>;
    static bool Check(lua_State* L, int i) { return LuaStack<T*>::Check(L, i); }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        T* p = LuaStack<T*>::Get(L, i);
        if (p == nullptr) return {};
        LuaBox* box = lua_detail::ToBox(L, i);
        return std::shared_ptr<T>(lua_detail::SlotHold(L, box->slot), p);
    }
    static int Push(lua_State* L, const std::shared_ptr<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        U* p = const_cast<U*>(v.get());
        if constexpr (LuaLifetime<U>::kTracked) {
            return LuaPushOwned<U>(L, p, std::shared_ptr<void>(v, p));
        } else {
            lua_detail::PushObject<U>(L, p, std::shared_ptr<void>(v, p));
            return 1;
        }
    }
};

// Weak handles to engine objects travel as the object (nil once destroyed).
template <class T>
struct LuaStack<Ref<T>> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) { return LuaStack<T*>::Check(L, i); }
    static Ref<T> Get(lua_State* L, int i) { return Ref<T>(LuaStack<T*>::Get(L, i)); }
    static int Push(lua_State* L, const Ref<T>& v) { return LuaStack<T*>::Push(L, v.get()); }
};

// Maps: tables whose every key and value fit.
template <class M>
struct LuaMapStack {
    static constexpr bool kNative = true;
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static bool Check(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) return false;
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        bool ok = true;
        lua_pushnil(L);
        while (lua_next(L, abs) != 0) {
            ok = ok && LuaStack<K>::Check(L, -2) && LuaStack<V>::Check(L, -1);
            lua_pop(L, 1);
        }
        return ok;
    }
    static M Get(lua_State* L, int i) {
        int abs = i > 0 ? i : lua_gettop(L) + i + 1;
        M out;
        lua_pushnil(L);
        while (lua_next(L, abs) != 0) {
            // Copy the key: converting a number key in place would confuse lua_next.
            lua_pushvalue(L, -2);
            out.emplace(LuaStack<K>::Get(L, -1), LuaStack<V>::Get(L, -2));
            lua_pop(L, 2);
        }
        return out;
    }
    static int Push(lua_State* L, const M& v) {
        lua_createtable(L, 0, static_cast<int>(v.size()));
        for (const auto& [k, e] : v) {
            LuaStack<K>::Push(L, k);
            LuaStack<V>::Push(L, e);
            lua_rawset(L, -3);
        }
        return 1;
    }
};
template <class K, class V>
struct LuaStack<std::map<K, V>> : LuaMapStack<std::map<K, V>> {};
template <class K, class V>
struct LuaStack<std::unordered_map<K, V>> : LuaMapStack<std::unordered_map<K, V>> {};

// Bound classes by value: value classes are copied into a box; other classes
// are copied into a shared object held by the pool.
template <class T, class>
struct LuaStack {
    static bool Check(lua_State* L, int i) {
        LuaBox* box = lua_detail::ToBox(L, i);
        return box != nullptr && lua_detail::CastBox(box, lua_detail::TypeKey<T>()) != nullptr;
    }
    static T Get(lua_State* L, int i) { return *static_cast<T*>(lua_detail::BoxedObject<T>(L, i)); }
    template <class V>
    static int Push(lua_State* L, V&& v) {
        if (void* mem = lua_detail::NewValueBox(L, lua_detail::TypeKey<T>())) {
            new (mem) T(std::forward<V>(v));
            static_cast<LuaBox*>(lua_touserdata(L, -1))->ptr = mem;
            return 1;
        }
        if constexpr (std::is_copy_constructible_v<T> || std::is_move_constructible_v<T>) {
            return LuaStack<std::shared_ptr<T>>::Push(L, std::make_shared<T>(std::forward<V>(v)));
        } else {
            lua_pushnil(L);
            return 1;
        }
    }
};

// ---- delegates -----------------------------------------------------------------

namespace lua_detail {

// False (and an error logged) off the main thread.
bool OnMainThread(const char* what);

// A C++ callable that calls a script function in protected mode. After the
// state was disposed it does nothing and returns a default value.
template <class R, class... A>
struct LuaDelegate {
    std::shared_ptr<RefCell> fn;

    R operator()(A... args) const {
        // The state may only be entered from the main thread.
        lua_State* L = fn && OnMainThread("a script delegate") ? fn->Live() : nullptr;
        if (L == nullptr) {
            if constexpr (!std::is_void_v<R>) return R{};
            else return;
        }
        LuaState* state = LuaState::From(L);
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn->ref);
        (LuaStack<std::decay_t<A>>::Push(L, args), ...);
        if constexpr (std::is_void_v<R>) {
            state->PCall(static_cast<int>(sizeof...(A)), 0);
            lua_settop(L, top);
        } else {
            R result{};
            if (state->PCall(static_cast<int>(sizeof...(A)), 1)) {
                if (LuaStack<std::decay_t<R>>::Check(L, -1)) result = LuaStack<std::decay_t<R>>::Get(L, -1);
            }
            lua_settop(L, top);
            return result;
        }
    }
};

template <class R, class... A>
int CallStdFunction(lua_State* L);

}  // namespace lua_detail

// std::function from a script function (cached per function: the same script
// function gives delegates that share one reference). A std::function that
// came from a script function is pushed back as that function.
template <class R, class... A>
struct LuaStack<std::function<R(A...)>> {
    static constexpr bool kNative = true;
    using Fn = std::function<R(A...)>;
    static bool Check(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TFUNCTION || t == LUA_TNIL || t == LUA_TNONE;
    }
    static Fn Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TFUNCTION) return {};
        if (lua_tocfunction(L, i) == &lua_detail::CallStdFunction<R, A...>) {
            lua_getupvalue(L, i, 1);
            Fn copy = *static_cast<Fn*>(static_cast<lua_detail::FnHolder*>(lua_touserdata(L, -1))->fn);
            lua_pop(L, 1);
            return copy;
        }
        return Fn(lua_detail::LuaDelegate<R, A...>{LuaState::From(L)->FunctionCell(L, i)});
    }
    static int Push(lua_State* L, const Fn& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        if (const auto* d = v.template target<lua_detail::LuaDelegate<R, A...>>()) {
            if (d->fn && d->fn->Live() != nullptr) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, d->fn->ref);
                return 1;
            }
        }
        lua_detail::PushStdFunction(
            L, new Fn(v), [](void* p) { delete static_cast<Fn*>(p); }, &lua_detail::CallStdFunction<R, A...>);
        return 1;
    }
};

// ---- templated bodies of LuaRef ------------------------------------------------

template <class... A>
bool LuaFunction::Invoke(A&&... args) const {
    lua_State* L = lua_detail::OnMainThread("a script function") ? StateL() : nullptr;
    if (L == nullptr) return false;
    int top = lua_gettop(L);
    Push(L);
    (LuaStack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    bool ok = LuaState::From(L)->PCall(static_cast<int>(sizeof...(A)), 0);
    lua_settop(L, top);
    return ok;
}

namespace lua_detail {
template <class T>
struct ResultCount {
    static constexpr int value = 1;
};
template <class... T>
struct ResultCount<std::tuple<T...>> {
    static constexpr int value = sizeof...(T);
};
}  // namespace lua_detail

template <class R, class... A>
std::optional<R> LuaFunction::Call(A&&... args) const {
    lua_State* L = lua_detail::OnMainThread("a script function") ? StateL() : nullptr;
    if (L == nullptr) return std::nullopt;
    int top = lua_gettop(L);
    Push(L);
    (LuaStack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    constexpr int n = lua_detail::ResultCount<R>::value;
    std::optional<R> out;
    if (LuaState::From(L)->PCall(static_cast<int>(sizeof...(A)), n)) {
        if (LuaStack<R>::Check(L, -n)) out = LuaStack<R>::Get(L, -n);
    }
    lua_settop(L, top);
    return out;
}

template <class T>
std::optional<T> LuaTable::Get(std::string_view key) const {
    lua_State* L = StateL();
    if (L == nullptr) return std::nullopt;
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    std::optional<T> out;
    if (!lua_isnil(L, -1) && LuaStack<T>::Check(L, -1)) out = LuaStack<T>::Get(L, -1);
    lua_pop(L, 2);
    return out;
}

template <class T>
std::optional<T> LuaTable::Get(int index) const {
    lua_State* L = StateL();
    if (L == nullptr) return std::nullopt;
    Push(L);
    lua_rawgeti(L, -1, index);
    std::optional<T> out;
    if (!lua_isnil(L, -1) && LuaStack<T>::Check(L, -1)) out = LuaStack<T>::Get(L, -1);
    lua_pop(L, 2);
    return out;
}

template <class T>
void LuaTable::Set(std::string_view key, T&& value) const {
    lua_State* L = StateL();
    if (L == nullptr) return;
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    LuaStack<std::decay_t<T>>::Push(L, std::forward<T>(value));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Pushes any convertible value.
template <class T>
int LuaPush(lua_State* L, T&& value) {
    return LuaStack<std::decay_t<T>>::Push(L, std::forward<T>(value));
}

namespace lua_detail {

// Runs a std::function pushed to the scripts. Arguments that do not fit raise
// "invalid arguments to delegate"; a C++ exception becomes a script error.
template <class R, class... A>
int CallStdFunctionImpl(lua_State* L) {
    using Fn = std::function<R(A...)>;
    auto* fn = static_cast<Fn*>(static_cast<FnHolder*>(lua_touserdata(L, lua_upvalueindex(1)))->fn);
    constexpr int n = static_cast<int>(sizeof...(A));
    bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
        return (LuaStack<std::decay_t<A>>::Check(L, 1 + static_cast<int>(I)) && ...);
    }
    (std::index_sequence_for<A...>{});
    (void)n;
    if (!ok) {
        lua_pushstring(L, "invalid arguments to delegate");
        return -1;
    }
    try {
        return [&]<size_t... I>(std::index_sequence<I...>)->int {
            if constexpr (std::is_void_v<R>) {
                (*fn)(LuaStack<std::decay_t<A>>::Get(L, 1 + static_cast<int>(I))...);
                return 0;
            } else {
                R r = (*fn)(LuaStack<std::decay_t<A>>::Get(L, 1 + static_cast<int>(I))...);
                return LuaStack<std::decay_t<R>>::Push(L, r);
            }
        }
        (std::index_sequence_for<A...>{});
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        return -1;
    } catch (...) {
        if (!std::current_exception()) throw;  // a Lua error unwinding: let it pass
        lua_pushstring(L, "unknown C++ exception");
        return -1;
    }
}

template <class R, class... A>
int CallStdFunction(lua_State* L) {
    int n = CallStdFunctionImpl<R, A...>(L);
    if (n < 0) return lua_error(L);
    return n;
}

}  // namespace lua_detail
}  // namespace engine
