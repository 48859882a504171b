#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/lua/Lua.h"

namespace kez {

// An engine enumeration as the scripts have it: a table of named numbers,
// global, or under a dotted path ("KezAnimation.KezAnimator.EState") whose
// missing tables are made.
inline void SetEnumTable(engine::LuaState& state, const char* name,
                         std::initializer_list<std::pair<const char*, int>> values) {
    lua_State* L = state.L();
    const std::string_view path(name);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t pos = 0;
    for (size_t dot; (dot = path.find('.', pos)) != std::string_view::npos; pos = dot + 1) {
        lua_pushlstring(L, path.data() + pos, dot - pos);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, path.data() + pos, dot - pos);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
    }
    lua_pushlstring(L, path.data() + pos, path.size() - pos);
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, key);
    }
    // A global as assigned by a script; inside a class table past its metamethods.
    if (pos == 0) lua_settable(L, -3);
    else lua_rawset(L, -3);
    lua_pop(L, 1);
}

}  // namespace kez
