#pragma once

#include <string>

#include "platform/lua/Lua.h"

namespace kez {

// A type as the scripts name it where an engine call takes one (a component
// to get or add, an asset to load): a bound class table (Camera) or a type
// name ("Camera").
struct ScriptType {
    std::string name;                           // the class's own name, without its module
    const engine::LuaClassInfo* cls = nullptr;  // the bound class, when there is one
    engine::LuaState* state = nullptr;

    // Whether a bound class `runtime` is this type or derives from it.
    bool IsBaseOf(const engine::LuaClassInfo* runtime) const;
};

// The type at a stack index: a string or a bound class table.
ScriptType ReadScriptType(lua_State* L, int idx);

}  // namespace kez

namespace engine {
template <>
struct LuaStack<kez::ScriptType> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TSTRING || t == LUA_TTABLE;
    }
    static kez::ScriptType Get(lua_State* L, int i) { return kez::ReadScriptType(L, i); }
};
}  // namespace engine
