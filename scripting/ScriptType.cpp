/*
 * Turns a type named by a script, as a string or a class table, into the bound class.
 * ReadScriptType looks in a cache in the Lua registry, falls back to FindClass and stores what
 * that finds. IsBaseOf then tests the result against an object's class.
 */
#include "scripting/ScriptType.h"

#include <string_view>

namespace kez {

namespace {

// registry[&kCacheKey]: type name or class table -> the bound class (light
// userdata). Only found classes are kept, so a class bound later is found too.
const char kCacheKey = 0;

// "a.b.Camera" gives "Camera". The view points into the argument, which must outlive it.
std::string_view ShortName(const std::string& full) {
    size_t dot = full.rfind('.');
    return dot == std::string::npos ? std::string_view(full) : std::string_view(full).substr(dot + 1);
}

// Takes the first match in Classes() order. idx must be absolute, since the loop pushes onto the
// stack before comparing.
const engine::LuaClassInfo* FindClass(lua_State* L, engine::LuaState& state, int idx) {
    const bool byName = lua_type(L, idx) == LUA_TSTRING;
    std::string_view name = byName ? lua_tostring(L, idx) : std::string_view();
    for (const engine::LuaClassInfo* cls : state.Classes()) {
        if (byName) {
            if (cls->name == name || ShortName(cls->name) == name) return cls;
            continue;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classRef);
        bool same = lua_rawequal(L, -1, idx) != 0;
        lua_pop(L, 1);
        if (same) return cls;
    }
    return nullptr;
}

}  // namespace

bool ScriptType::IsBaseOf(const engine::LuaClassInfo* runtime) const {
    // An unresolved type matches nothing.
    if (cls == nullptr) return false;
    for (; runtime != nullptr; runtime = runtime->base) {
        if (runtime == cls) return true;
    }
    return false;
}

ScriptType ReadScriptType(lua_State* L, int idx) {
    ScriptType out;
    out.state = engine::LuaState::From(L);
    // The pushes below would shift a relative index: -1 with three values on the stack becomes 3.
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    lua_pushlightuserdata(L, const_cast<char*>(&kCacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&kCacheKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    out.cls = static_cast<const engine::LuaClassInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (out.cls == nullptr && out.state != nullptr) {
        out.cls = FindClass(L, *out.state, idx);
        if (out.cls != nullptr) {
            lua_pushvalue(L, idx);
            lua_pushlightuserdata(L, const_cast<engine::LuaClassInfo*>(out.cls));
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    // An unresolved string keeps its full text; an unresolved table leaves the name empty.
    if (out.cls != nullptr) out.name = std::string(ShortName(out.cls->name));
    else if (lua_type(L, idx) == LUA_TSTRING) out.name = lua_tostring(L, idx);
    return out;
}

}  // namespace kez
