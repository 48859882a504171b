#pragma once
// Entry points of the native script modules this project provides. The Lua host
// opens them, each with a direct call on the new state, in the order of
// engine::ScriptModules() interleaved with the Debian-provided modules:
// pb, sproto.core, protobuf.c, lpeg, socket.core, lsqlite3, cjson.

#include <lua.hpp>

#include <array>

extern "C" {
int luaopen_pb(lua_State* L);           // module "pb"
int luaopen_sproto_core(lua_State* L);  // module "sproto.core"
int luaopen_protobuf_c(lua_State* L);   // module "protobuf.c"
int luaopen_lsqlite3(lua_State* L);     // module "lsqlite3"
}

namespace engine {

struct ScriptModule {
    const char* name;    // the name in the loaded-module table
    lua_CFunction open;  // its entry point
};

// The modules above, in the order the host opens them.
inline const std::array<ScriptModule, 4>& ScriptModules() {
    static const std::array<ScriptModule, 4> modules{{
        {"pb", luaopen_pb},
        {"sproto.core", luaopen_sproto_core},
        {"protobuf.c", luaopen_protobuf_c},
        {"lsqlite3", luaopen_lsqlite3},
    }};
    return modules;
}

}  // namespace engine
