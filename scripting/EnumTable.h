#pragma once

#include <initializer_list>
#include <utility>

#include "platform/lua/Lua.h"

namespace kez {

// An engine enumeration as the scripts have it: a global table of named numbers.
inline void SetEnumTable(engine::LuaState& state, const char* name,
                         std::initializer_list<std::pair<const char*, int>> values) {
    lua_State* L = state.L();
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, key);
    }
    lua_setglobal(L, name);
}

}  // namespace kez
