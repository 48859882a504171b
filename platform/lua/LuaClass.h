#pragma once

// The template binder. A class is bound once per state:
//
//   LuaClass<Foo>(state, "Foo")
//       .Constructors<Foo(), Foo(int)>()
//       .Method("Add", &Foo::Add)                         // obj:Add(1, 2)
//       .Method("Set", &Foo::SetInt, &Foo::SetText)       // overloads
//       .Method("Twin", [](Foo& self, int x) { ... })      // also Foo.Twin(obj, x)
//       .Static("Make", &Foo::Make)                       // Foo.Make(...)
//       .Property("Value", &Foo::GetValue, &Foo::SetValue)
//       .Field("count", &Foo::count)
//       .Equality().ToString([](const Foo& f) { return f.Name(); });
//
// Instance methods live in the class table, so Foo.Add(obj, 1, 2) works as
// well as obj:Add(1, 2). LuaClass<Foo>(state) reopens a bound class to add
// extension methods later. Each bound function is a C closure whose upvalue
// points at its binding record: a call costs the argument checks and the
// conversions, nothing else (take strings as std::string_view to avoid a copy).
//
// Arguments that fit no overload raise "invalid arguments to method: Class.Name"
// (with " (the object has been destroyed)" when the object the call was made
// on is gone);
// an argument count that no overload takes is reported as "no overload for
// method 'Class.Name' takes 'N' arguments" and the call returns nothing.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/lua/LuaStack.h"

namespace engine {

// Throw this (or any std::exception) from a bound function to raise a script
// error with its text.
class LuaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LuaClassKind {
    Object,  // host objects, pooled by identity
    Value,   // copied into their userdata (math types)
};

namespace lua_detail {

inline constexpr int kRaise = -1;    // the error message is on top: raise it
inline constexpr int kBadArgs = -2;  // the arguments do not fit; nothing pushed

// ---- callable signatures -------------------------------------------------------

template <class F, class = void>
struct Sig;

template <class R, class... A>
struct Sig<R (*)(A...), void> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Sig<R (*)(A...) noexcept, void> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...), void> {
    using Ret = R;
    using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const, void> {
    using Ret = R;
    using Args = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) noexcept, void> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const noexcept, void> : Sig<R (C::*)(A...) const> {};

// Function objects (lambdas): the signature of their call operator.
template <class M>
struct OperatorSig;
template <class R, class C, class... A>
struct OperatorSig<R (C::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct OperatorSig<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct OperatorSig<R (C::*)(A...) const noexcept> : OperatorSig<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct OperatorSig<R (C::*)(A...) noexcept> : OperatorSig<R (C::*)(A...)> {};

template <class F>
struct Sig<F, std::void_t<decltype(&F::operator())>> : OperatorSig<decltype(&F::operator())> {};

// ---- arguments -----------------------------------------------------------------

// Bound classes (by reference or by value) are fetched as their pointer
// (non-null required); everything else through LuaStack of the plain type.
// Loose conversion (single-overload methods) takes numeric strings for numbers
// as luaL_checknumber does and needs fewer runtime calls; overload sets compare
// types strictly.
template <class A>
struct Arg {
    using D = std::remove_cvref_t<A>;
    static constexpr bool kBoxed = !NativeValue<D>;
    using Stored = std::conditional_t<kBoxed, D*, D>;

    template <bool Loose>
    static bool Fetch(lua_State* L, int i, Stored& out) {
        if constexpr (kBoxed) {
            out = static_cast<D*>(BoxedObject<D>(L, i));
            return out != nullptr;
        } else if constexpr (Loose && requires { LuaStack<D>::FetchLoose(L, i, out); }) {
            return LuaStack<D>::FetchLoose(L, i, out);
        } else {
            if (!LuaStack<D>::Check(L, i)) return false;
            out = LuaStack<D>::Get(L, i);
            return true;
        }
    }
    static decltype(auto) Use(Stored& s) {
        if constexpr (kBoxed) return *s;
        else if constexpr (std::is_reference_v<A>) return (s);
        else return std::move(s);
    }
};

template <class Tuple>
struct ArgList;
template <class... A>
struct ArgList<std::tuple<A...>> {
    static constexpr int kCount = static_cast<int>(sizeof...(A));

    // Converts the arguments from `first` on and calls f. Returns the result
    // count, or kBadArgs (nothing called) when an argument does not fit.
    template <bool Loose, class F, class R>
    static int Call(lua_State* L, int first, const F& f) {
        return CallAt<Loose, F, R>(L, first, f, std::index_sequence_for<A...>{});
    }

private:
    template <bool Loose, class F, class R, size_t... I>
    static int CallAt([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, const F& f,
                      std::index_sequence<I...>) {
        std::tuple<typename Arg<A>::Stored...> v{};
        if (!(Arg<A>::template Fetch<Loose>(L, first + static_cast<int>(I), std::get<I>(v)) && ...)) {
            return kBadArgs;
        }
        if constexpr (std::is_void_v<R>) {
            std::invoke(f, Arg<A>::Use(std::get<I>(v))...);
            return 0;
        } else if constexpr (std::is_lvalue_reference_v<R> && !NativeValue<std::remove_cvref_t<R>>) {
            auto& r = std::invoke(f, Arg<A>::Use(std::get<I>(v))...);
            return LuaStack<std::remove_reference_t<R>*>::Push(L, &r);
        } else {
            return LuaStack<std::remove_cvref_t<R>>::Push(L, std::invoke(f, Arg<A>::Use(std::get<I>(v))...));
        }
    }
};

// Turns a C++ exception into a message on the stack; a Lua error unwinding
// through (a foreign exception) is passed on.
#define KEZ_LUA_CATCH(L)                            \
    catch (const std::exception& e) {               \
        lua_pushstring(L, e.what());                \
        return ::engine::lua_detail::kRaise;        \
    }                                               \
    catch (...) {                                   \
        if (!std::current_exception()) throw;       \
        lua_pushstring(L, "unknown C++ exception"); \
        return ::engine::lua_detail::kRaise;        \
    }

// ---- methods -------------------------------------------------------------------

template <class... Fs>
struct Overloads : BindingBase {
    std::tuple<Fs...> fns;
    std::string name;  // "Class.Method"
    Overloads(std::string n, Fs... f) : fns(std::move(f)...), name(std::move(n)) {}
};

// Tries one overload: sets countMatched when the argument count fits and done
// when it ran (or threw). Returns its result count or kRaise.
template <bool Loose, class F>
int TryOne(lua_State* L, int n, const F& f, bool& countMatched, bool& done) {
    using S = Sig<F>;
    using Args = ArgList<typename S::Args>;
    if (Args::kCount != n) return 0;
    countMatched = true;
    try {
        int r = Args::template Call<Loose, F, typename S::Ret>(L, 1, f);
        if (r == kBadArgs) return 0;
        done = true;
        return r;
    } catch (const std::exception& e) {
        done = true;
        lua_pushstring(L, e.what());
        return kRaise;
    } catch (...) {
        if (!std::current_exception()) throw;  // a Lua error unwinding: let it pass
        done = true;
        lua_pushstring(L, "unknown C++ exception");
        return kRaise;
    }
}

void ReportArgCount(lua_State* L, const std::string& name, int n);
// Pushes the text of arguments that fit no overload; `obj` is the index of
// the object the call was made on (1 for methods).
int RaiseBadArgs(lua_State* L, const std::string& name, int obj);

template <class... Fs>
int DispatchOverloads(lua_State* L, const Overloads<Fs...>& b) {
    int n = lua_gettop(L);
    bool countMatched = false;
    bool done = false;
    int result = 0;
    std::apply(
        [&](const auto&... f) {
            constexpr bool loose = sizeof...(Fs) == 1;
            ((done ? void() : void(result = TryOne<loose>(L, n, f, countMatched, done))), ...);
        },
        b.fns);
    if (done) return result;
    if (!countMatched) {
        ReportArgCount(L, b.name, n);
        return 0;
    }
    return RaiseBadArgs(L, b.name, 1);
}

template <class... Fs>
int MethodEntry(lua_State* L) {
    auto* b = static_cast<const Overloads<Fs...>*>(lua_touserdata(L, lua_upvalueindex(1)));
    int r = DispatchOverloads(L, *b);
    if (r == kRaise) return lua_error(L);  // C++ frames are gone by now
    return r;
}

// Hand-written functions run inside the same exception boundary.
struct RawBinding : BindingBase {
    lua_CFunction fn = nullptr;
};

inline int RawDispatch(lua_State* L) {
    auto* b = static_cast<const RawBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    try {
        return b->fn(L);
    }
    KEZ_LUA_CATCH(L)
}

inline int RawEntry(lua_State* L) {
    int r = RawDispatch(L);
    if (r == kRaise) return lua_error(L);
    return r;
}

// ---- properties ----------------------------------------------------------------

// Getters and setters are called directly by the class's __index/__newindex.
struct PropBinding : BindingBase {
    std::string name;  // "Class.Prop"
    // Push the value of the object at `obj` (0: static); returns count or kRaise.
    int (*get)(lua_State* L, const PropBinding* self, int obj) = nullptr;
    // Store the value at `val` into the object at `obj`; returns 0 or kRaise.
    int (*set)(lua_State* L, const PropBinding* self, int obj, int val) = nullptr;
};

template <class G, class S>
struct Prop : PropBinding {
    G getter;
    S setter;
    Prop(G g, S s) : getter(std::move(g)), setter(std::move(s)) {}
};

inline int RaiseText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return kRaise;
}

template <class T, class Getter>
int CallGetter(lua_State* L, const Getter& g, int obj) {
    if constexpr (std::is_member_object_pointer_v<Getter>) {
        T* self = static_cast<T*>(BoxedObject<T>(L, obj));
        if (self == nullptr) return kBadArgs;
        using V = std::remove_cvref_t<decltype(self->*g)>;
        return LuaStack<V>::Push(L, self->*g);
    } else {
        using S = Sig<Getter>;
        return ArgList<typename S::Args>::template Call<true, Getter, typename S::Ret>(L, obj, g);
    }
}

template <class T, class Setter>
int CallSetter(lua_State* L, const Setter& s, int obj, int val) {
    if constexpr (std::is_member_object_pointer_v<Setter>) {
        T* self = static_cast<T*>(BoxedObject<T>(L, obj));
        using V = std::remove_cvref_t<decltype(self->*s)>;
        typename Arg<V>::Stored v{};
        if (self == nullptr || !Arg<V>::template Fetch<true>(L, val, v)) return kBadArgs;
        self->*s = Arg<V>::Use(v);
        return 0;
    } else if constexpr (std::is_pointer_v<Setter> && !std::is_function_v<std::remove_pointer_t<Setter>>) {
        using V = std::remove_pointer_t<Setter>;  // static field
        typename Arg<V>::Stored v{};
        if (!Arg<V>::template Fetch<true>(L, val, v)) return kBadArgs;
        *s = Arg<V>::Use(v);
        return 0;
    } else {
        using S = Sig<Setter>;
        using Args = ArgList<typename S::Args>;
        if constexpr (Args::kCount == 1) {
            return Args::template Call<true, Setter, void>(L, val, s);  // static setter(value)
        } else {
            // setter(obj, value) reads two adjacent values
            lua_pushvalue(L, obj);
            lua_pushvalue(L, val);
            int top = lua_gettop(L);
            int r = Args::template Call<true, Setter, void>(L, top - 1, s);
            lua_settop(L, top - 2);
            return r;
        }
    }
}

template <class T, class G, class S>
int PropGet(lua_State* L, const PropBinding* pb, int obj) {
    const auto* p = static_cast<const Prop<G, S>*>(pb);
    try {
        int r = CallGetter<T>(L, p->getter, obj);
        if (r == kBadArgs) return RaiseBadArgs(L, pb->name, obj);
        return r;
    }
    KEZ_LUA_CATCH(L)
}

template <class T, class G, class S>
int PropSet(lua_State* L, const PropBinding* pb, int obj, int val) {
    const auto* p = static_cast<const Prop<G, S>*>(pb);
    try {
        if (CallSetter<T>(L, p->setter, obj, val) == kBadArgs) return RaiseBadArgs(L, pb->name, obj);
        return 0;
    }
    KEZ_LUA_CATCH(L)
}

// A static field as a getter: returns the pointed-to value.
template <class V>
struct StaticFieldGet {
    V* ptr;
    V operator()() const { return *ptr; }
};

// ---- class table plumbing (LuaClass.cpp) ----------------------------------------

// Creates the class tables and metatables for `cls`, registered under `name`
// in the open module.
void CreateClass(LuaState& state, LuaClassInfo& cls, std::string_view name);
// Sets classTable[name] = closure(entry, binding).
void AddFunction(LuaState& state, const LuaClassInfo& cls, std::string_view name, lua_CFunction entry, void* binding);
void AddProperty(LuaState& state, LuaClassInfo& cls, std::string_view name, PropBinding* binding, bool isStatic);
void SetToString(LuaState& state, const LuaClassInfo& cls, lua_CFunction fn, void* binding);
void SetCall(LuaState& state, const LuaClassInfo& cls, std::string_view ctorName);
void SetScriptProperties(LuaState& state, LuaClassInfo& cls, const LuaTable& get, const LuaTable& set);
// Links the member tables after Inherits and picks each class's __index:
// the plain member table while the class and its bases have no instance
// properties (the fastest lookup), else the lookup function.
void UpdateClassLinks(LuaState& state);

template <class T>
struct ToStringBinding : BindingBase {
    std::function<std::string(const T&)> fn;
};

template <class T>
int ToStringEntry(lua_State* L) {
    auto* b = static_cast<const ToStringBinding<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
    int r = [&]() -> int {
        T* self = static_cast<T*>(BoxedObject<T>(L, 1));
        if (self == nullptr) {
            lua_pushliteral(L, "null");
            return 1;
        }
        try {
            std::string s = b->fn(*self);
            lua_pushlstring(L, s.data(), s.size());
            return 1;
        }
        KEZ_LUA_CATCH(L)
    }();
    if (r == kRaise) return lua_error(L);
    return r;
}

template <class T, class... A>
struct Construct {
    auto operator()(A... a) const { return std::make_shared<T>(std::forward<A>(a)...); }
};
template <class T, class... A>
struct ConstructValue {
    T operator()(A... a) const { return T(std::forward<A>(a)...); }
};

template <class S>
struct CtorSig;
template <class T, class... A>
struct CtorSig<T(A...)> {
    using Shared = Construct<T, A...>;
    using Value = ConstructValue<T, A...>;
};

}  // namespace lua_detail

template <class T>
class LuaClass {
public:
    // Binds T under `name` (may be dotted) in the open module. Binding a class
    // a second time reopens it.
    LuaClass(LuaState& state, std::string_view name, LuaClassKind kind = LuaClassKind::Object) : state_(state) {
        cls_ = state.FindClass(lua_detail::TypeKey<T>());
        if (cls_ != nullptr) return;
        cls_ = state.AddClass(lua_detail::TypeKey<T>());
        cls_->isValue = kind == LuaClassKind::Value;
        if (cls_->isValue) {
            cls_->valueSize = sizeof(T);
            cls_->destroyValue = [](void* p) { static_cast<T*>(p)->~T(); };
            if constexpr (std::is_copy_constructible_v<T> && !std::is_base_of_v<Object, T>) {
                cls_->copyValue = [](void* dst, const void* src) { new (dst) T(*static_cast<const T*>(src)); };
            }
        }
        state.MapRuntimeType(typeid(T), cls_);
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned value class");
        lua_detail::CreateClass(state, *cls_, name);
    }
    // Reopens a class bound earlier (extension methods); throws when unbound.
    explicit LuaClass(LuaState& state) : state_(state) {
        cls_ = state.FindClass(lua_detail::TypeKey<T>());
        if (cls_ == nullptr) throw std::logic_error("class not bound to this state");
    }

    const LuaClassInfo& Info() const { return *cls_; }

    // Declares T's bound base class: its members are found on T's objects and
    // T's objects are accepted where B is expected.
    template <class B>
    LuaClass& Inherits() {
        static_assert(std::is_base_of_v<B, T>);
        const LuaClassInfo* base = state_.FindClass(lua_detail::TypeKey<B>());
        if (base == nullptr) throw std::logic_error("base class not bound to this state");
        cls_->base = base;
        cls_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        lua_detail::UpdateClassLinks(state_);
        return *this;
    }

    // Methods: member functions, or free functions / lambdas taking T& first
    // (static twins: callable as obj:Name(...) and Class.Name(obj, ...)).
    // Several callables make overloads, tried in order by argument count and types.
    template <class... Fs>
    LuaClass& Method(std::string_view name, Fs... fns) {
        return Function(name, std::move(fns)...);
    }
    // Static functions: Class.Name(...).
    template <class... Fs>
    LuaClass& Static(std::string_view name, Fs... fns) {
        return Function(name, std::move(fns)...);
    }
    // A hand-written C function.
    // A C++ exception leaving it still becomes a script error.
    LuaClass& Raw(std::string_view name, lua_CFunction fn) {
        auto b = std::make_unique<lua_detail::RawBinding>();
        b->fn = fn;
        lua_detail::AddFunction(state_, *cls_, name, &lua_detail::RawEntry, state_.Keep(std::move(b)));
        return *this;
    }

    // Constructors by signature: Constructors<T(), T(int, std::string)>().
    // They make Class.New(...) and Class(...). Object classes are created as
    // shared objects owned by the pool; value classes are copied into the box.
    template <class... Sigs>
    LuaClass& Constructors() {
        // A class that cannot be copied is never a value class.
        if constexpr ((std::is_copy_constructible_v<T> || std::is_move_constructible_v<T>)) {
            if (cls_->isValue) {
                Function("New", typename lua_detail::CtorSig<Sigs>::Value{}...);
                lua_detail::SetCall(state_, *cls_, "New");
                return *this;
            }
        }
        Function("New", typename lua_detail::CtorSig<Sigs>::Shared{}...);
        lua_detail::SetCall(state_, *cls_, "New");
        return *this;
    }

    // Property with a getter and an optional setter. Getters: R (T::*)() const,
    // or a callable taking (const T&). Setters: void (T::*)(V), or a callable
    // taking (T&, V).
    template <class G, class S = std::nullptr_t>
    LuaClass& Property(std::string_view name, G getter, S setter = nullptr) {
        AddProp<G, S>(name, std::move(getter), std::move(setter), false);
        return *this;
    }
    // Read-write data member (delegate fields too: a std::function member
    // takes a script function).
    template <class V>
    LuaClass& Field(std::string_view name, V T::*member) {
        AddProp<V T::*, V T::*>(name, member, member, false);
        return *this;
    }
    template <class V>
    LuaClass& ReadOnlyField(std::string_view name, V T::*member) {
        AddProp<V T::*, std::nullptr_t>(name, member, nullptr, false);
        return *this;
    }
    // Static property: getter R(), setter void(V).
    template <class G, class S = std::nullptr_t>
    LuaClass& StaticProperty(std::string_view name, G getter, S setter = nullptr) {
        AddProp<G, S>(name, std::move(getter), std::move(setter), true);
        return *this;
    }
    template <class V>
    LuaClass& StaticField(std::string_view name, V* ptr) {
        AddProp<lua_detail::StaticFieldGet<V>, V*>(name, lua_detail::StaticFieldGet<V>{ptr}, ptr, true);
        return *this;
    }

    // Script-side properties: `get` maps names to script functions(obj) and
    // `set` to functions(obj, value). They are found before every other
    // member and are inherited like them; the class's methods are then found
    // without a call into the host. For properties whose values the script
    // side makes faster than the host can (tables).
    LuaClass& ScriptProperties(const LuaTable& get, const LuaTable& set) {
        lua_detail::SetScriptProperties(state_, *cls_, get, set);
        return *this;
    }

    // a == b through T's operator== (identity is always equal).
    LuaClass& Equality() {
        cls_->equals = [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
        return *this;
    }
    // tostring(obj); the default is the class name.
    LuaClass& ToString(std::function<std::string(const T&)> fn) {
        auto b = std::make_unique<lua_detail::ToStringBinding<T>>();
        b->fn = std::move(fn);
        auto* raw = state_.Keep(std::move(b));
        lua_detail::SetToString(state_, *cls_, &lua_detail::ToStringEntry<T>, raw);
        return *this;
    }

private:
    template <class... Fs>
    LuaClass& Function(std::string_view name, Fs... fns) {
        static_assert(sizeof...(Fs) > 0);
        std::string full = cls_->name + "." + std::string(name);
        auto* b = state_.Keep(std::make_unique<lua_detail::Overloads<Fs...>>(full, std::move(fns)...));
        lua_detail::AddFunction(state_, *cls_, name, &lua_detail::MethodEntry<Fs...>, b);
        return *this;
    }

    template <class G, class S>
    void AddProp(std::string_view name, G getter, S setter, bool isStatic) {
        auto p = std::make_unique<lua_detail::Prop<G, S>>(std::move(getter), std::move(setter));
        p->name = cls_->name + "." + std::string(name);
        p->get = &lua_detail::PropGet<T, G, S>;
        if constexpr (!std::is_same_v<S, std::nullptr_t>) p->set = &lua_detail::PropSet<T, G, S>;
        auto* raw = state_.Keep(std::move(p));
        lua_detail::AddProperty(state_, *cls_, name, raw, isStatic);
    }

    LuaState& state_;
    LuaClassInfo* cls_ = nullptr;
};

// Calls a global function by dotted name in protected mode; false when it is
// missing or failed (failures are reported).
template <class... A>
bool LuaInvoke(LuaState& state, std::string_view name, A&&... args) {
    LuaFunction f = state.GetFunction(name, false);
    return f && f.Invoke(std::forward<A>(args)...);
}

template <class R, class... A>
std::optional<R> LuaCall(LuaState& state, std::string_view name, A&&... args) {
    LuaFunction f = state.GetFunction(name, false);
    if (!f) return std::nullopt;
    return f.template Call<R>(std::forward<A>(args)...);
}

}  // namespace engine
