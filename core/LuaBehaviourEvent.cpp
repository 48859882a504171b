#include "core/LuaBehaviourEvent.h"

#include <string>

#include "platform/lua/Lua.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {

namespace {

const bool kRegistered = (engine::ComponentRegistry::Register<LuaBehaviourEvent>(), true);

// t[k] with metamethods (script classes keep their methods in a metatable);
// run in protected mode, since __index may raise.
int IndexTable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

void LuaBehaviourEvent::CallLuaFunction(std::string_view function) {
    if (!luaTable) return;
    // A copy: the function may replace or clear the field.
    const engine::LuaTable table = luaTable;
    if (table.StateL() == nullptr) return;
    engine::LuaState* state = engine::LuaState::From(table.StateL());
    if (state == nullptr || state->IsDisposed()) return;
    lua_State* L = state->L();
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &IndexTable);
    table.Push(L);
    lua_pushlstring(L, function.data(), function.size());
    if (!state->PCall(2, 1)) {
        lua_settop(L, top);
        return;
    }
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    table.Push(L);
    state->PCall(1, 0);
    lua_settop(L, top);
}

void LuaBehaviourEvent::OnDestroy() {
    CallLuaFunction("onDestroy");
    luaTable.Dispose();
}

}  // namespace kez
