#include "scripting/KEZCoBinding.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/KEZCo.h"
#include "platform/lua/Lua.h"

namespace kez {

namespace {

bool IsFunctionOrNil(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TFUNCTION || t == LUA_TNIL;
}

bool IsTextOrNil(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNIL;
}

std::string NameAt(lua_State* L, int i) {
    size_t len = 0;
    const char* s = lua_type(L, i) == LUA_TSTRING ? lua_tolstring(L, i, &len) : nullptr;
    return s ? std::string(s, len) : std::string();
}

// The script-function form: when the wait ends, the function is called
// without arguments if its reference is still alive, and then released. A
// reference that is no longer alive (its state was disposed) is neither called
// nor released.
KEZCo::Action ScriptAction(lua_State* L, int i) {
    engine::LuaFunction fn = engine::LuaStack<engine::LuaFunction>::Get(L, i);
    if (!fn.IsAlive()) return nullptr;
    return [fn = std::move(fn)]() mutable {
        if (!fn.IsAlive()) return;
        engine::LuaFunction call = std::move(fn);
        call.Invoke();
        call.Dispose();
    };
}

// Runs a start with the C++ objects confined to its own frame: a failure is
// raised after they are gone, so no Lua error unwinds through them.
template <class F>
int Guarded(lua_State* L, F&& start) {
    bool failed = false;
    try {
        start();
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    }
    return failed ? lua_error(L) : 0;
}

// Every entry checks its arguments first; a mismatch raises before anything
// is created.
int WaitForTime(lua_State* L) {
    const bool fits = lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TNUMBER && IsFunctionOrNil(L, 2) && IsTextOrNil(L, 3);
    if (!fits) return luaL_error(L, "invalid arguments to method: KEZCo.WaitForTime");
    return Guarded(
        L, [L] { KEZCo::WaitForTime(static_cast<float>(lua_tonumber(L, 1)), ScriptAction(L, 2), NameAt(L, 3)); });
}

int WaitForFrame(lua_State* L) {
    const bool fits = lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TNUMBER && IsFunctionOrNil(L, 2) && IsTextOrNil(L, 3);
    if (!fits) return luaL_error(L, "invalid arguments to method: KEZCo.WaitForFrame");
    return Guarded(
        L, [L] { KEZCo::WaitForFrame(static_cast<int>(lua_tointeger(L, 1)), ScriptAction(L, 2), NameAt(L, 3)); });
}

int WaitForEndOfFrame(lua_State* L) {
    const bool fits = lua_gettop(L) == 2 && IsFunctionOrNil(L, 1) && IsTextOrNil(L, 2);
    if (!fits) return luaL_error(L, "invalid arguments to method: KEZCo.WaitForEndOfFrame");
    return Guarded(L, [L] { KEZCo::WaitForEndOfFrame(ScriptAction(L, 1), NameAt(L, 2)); });
}

// Takes a delegate only: the binding layer makes one from the script function
// (called in protected mode; a no-op once the state is gone).
int WaitForFixedUpdate(lua_State* L) {
    const bool fits = lua_gettop(L) == 2 && IsFunctionOrNil(L, 1) && IsTextOrNil(L, 2);
    if (!fits) return luaL_error(L, "invalid arguments to method: KEZCo.WaitForFixedUpdate");
    return Guarded(
        L, [L] { KEZCo::WaitForFixedUpdate(engine::LuaStack<std::function<void()>>::Get(L, 1), NameAt(L, 2)); });
}

}  // namespace

void RegisterKEZCo(engine::LuaState& state) {
    engine::LuaClass<KEZCo>(state, "KEZCo")
        .Raw("WaitForTime", &WaitForTime)
        .Raw("WaitForFrame", &WaitForFrame)
        .Raw("WaitForEndOfFrame", &WaitForEndOfFrame)
        .Raw("WaitForFixedUpdate", &WaitForFixedUpdate)
        .Static("StopWait", [](std::optional<std::string> name) { KEZCo::StopWait(name.value_or("")); })
        .Static("IsWaitCoroutine",
                [](std::optional<std::string> name) { return KEZCo::IsWaitCoroutine(name.value_or("")); });
}

}  // namespace kez
