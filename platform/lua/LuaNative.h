#pragma once

// Entry points of the native script modules linked into the platform (the
// Debian Lua 5.1 builds of lua-cjson, LPeg and LuaSocket). Open them with
// LuaState::OpenNativeModule, which guards against errors inside them.

#include <lua.hpp>

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}
