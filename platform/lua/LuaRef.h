#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lua/LuaCore.h"

namespace engine {

// A script value held by C++ through a registry reference. Copies share the
// reference; the last copy to go queues the release, which the state does on
// its next Collect(). A reference whose state was disposed reads as empty and
// every operation on it is a no-op.
class LuaRef {
public:
    LuaRef() = default;
    explicit LuaRef(std::shared_ptr<lua_detail::RefCell> cell) : cell_(std::move(cell)) {}

    // Holds a value and its state still exists.
    bool IsAlive() const { return cell_ && cell_->Live() != nullptr; }
    explicit operator bool() const { return IsAlive(); }
    // Pushes the value (nil when not alive) on L, which must belong to the same state.
    void Push(lua_State* L) const;
    // Drops this handle's share of the reference.
    void Dispose() { cell_.reset(); }
    lua_State* StateL() const { return cell_ ? cell_->Live() : nullptr; }
    int Ref() const { return cell_ ? cell_->ref : LUA_NOREF; }
    const std::shared_ptr<lua_detail::RefCell>& Cell() const { return cell_; }
    bool operator==(const LuaRef& other) const;

    // A reference to the value at `idx` (nil gives an empty reference).
    static std::shared_ptr<lua_detail::RefCell> MakeCell(lua_State* L, int idx);

protected:
    std::shared_ptr<lua_detail::RefCell> cell_;
};

// A script function. Calls run in protected mode: a script error is reported
// through the state's reporter and the call returns false / nullopt.
class LuaFunction : public LuaRef {
public:
    using LuaRef::LuaRef;

    // Calls with the arguments, ignoring results.
    template <class... A>
    bool Invoke(A&&... args) const;
    // Calls and converts the first result (or results, when R is a std::tuple).
    // nullopt when the call failed or the result does not convert.
    template <class R, class... A>
    std::optional<R> Call(A&&... args) const;
};

// A script table.
class LuaTable : public LuaRef {
public:
    using LuaRef::LuaRef;

    template <class T>
    std::optional<T> Get(std::string_view key) const;
    template <class T>
    std::optional<T> Get(int index) const;
    template <class T>
    void Set(std::string_view key, T&& value) const;
    LuaFunction GetFunction(std::string_view key) const;
    LuaTable GetTable(std::string_view key) const;
    // Length of the array part (#t).
    int Length() const;
};

}  // namespace engine
