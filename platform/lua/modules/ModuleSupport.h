#pragma once
// Helpers shared by the native script modules: C++ exceptions are turned into
// script errors at the C function boundary, so none ever unwinds through Lua.

#include <lua.hpp>

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace engine::luamod {

// Thrown by module code for refused input; becomes a script error.
class ScriptError : public std::exception {
public:
    explicit ScriptError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Runs a module function; its C++ exceptions become a script error raised after
// every C++ object of the call is gone.
template <int (*Fn)(lua_State*)>
int Guarded(lua_State* L) {
    int result = -1;
    try {
        result = Fn(L);
    } catch (const ScriptError& e) {
        lua_pushstring(L, e.what());
    } catch (const std::bad_alloc&) {
        lua_pushliteral(L, "not enough memory");
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    if (result < 0) return lua_error(L);
    return result;
}

// The text argument at `idx`, embedded NULs included; raises when it is not one.
inline std::string_view CheckText(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, idx, &len);
    return {s, len};
}

// Whether a Lua number holds an integer that fits a signed 64-bit value exactly.
inline bool NumberToInt64(lua_Number n, long long& out) {
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return false;
    long long v = static_cast<long long>(n);
    if (static_cast<lua_Number>(v) != n) return false;
    out = v;
    return true;
}

}  // namespace engine::luamod
