#pragma once
// A plain Lua state with the standard libraries and the project's native
// modules opened the way the host opens them, for script-level tests.

#include "platform/lua/modules/Modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// Runs a chunk and reports only its error text when it fails.
#define EXPECT_SCRIPT(state, code)                         \
    do {                                                   \
        std::string scriptError_ = (state).Run(code);      \
        EXPECT_TRUE(scriptError_.empty()) << scriptError_; \
    } while (0)

namespace kez::test {

class ScriptState {
public:
    ScriptState() {
        L = luaL_newstate();
        luaL_openlibs(L);
        Open("pb", luaopen_pb);
        Open("sproto_core", luaopen_sproto_core);
        Open("protobuf_c", luaopen_protobuf_c);
        Open("sqlite3", luaopen_lsqlite3);
        // Helpers for the scripts: deep equality with a path in the message,
        // "must fail with a message containing ...", and a random damage
        // (bytes overwritten, cut off or inserted) for the corruption tests.
        std::string err = Run(R"lua(
            function same(a, b, path)
              path = path or "value"
              if type(a) ~= type(b) then error(path .. ": " .. tostring(a) .. " vs " .. tostring(b), 0) end
              if type(a) ~= "table" then
                if a ~= b then error(path .. ": " .. tostring(a) .. " vs " .. tostring(b), 0) end
                return true
              end
              for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
              for k, v in pairs(b) do if a[k] == nil then error(path .. "." .. tostring(k) .. " missing", 0) end end
              return true
            end
            function fails(pattern, f, ...)
              local ok, e = pcall(f, ...)
              if ok then error("expected an error matching '" .. pattern .. "'", 2) end
              if not tostring(e):find(pattern, 1, true) then
                error("error '" .. tostring(e) .. "' lacks '" .. pattern .. "'", 2)
              end
              return e
            end
            function mutate(s)
              local b = {s:byte(1, -1)}
              local op = math.random(3)
              if op == 1 and #b > 0 then
                for i = 1, math.random(3) do b[math.random(#b)] = math.random(0, 255) end
              elseif op == 2 then
                for i = #b, math.random(0, #b) + 1, -1 do b[i] = nil end
              else
                table.insert(b, math.random(#b + 1), math.random(0, 255))
              end
              return string.char(unpack(b))
            end
            function hex(s) return (s:gsub(".", function(c) return string.format("%02x ", c:byte()) end)) end
            function unhex(h) return (h:gsub("%s", ""):gsub("%x%x", function(x) return string.char(tonumber(x, 16)) end)) end
        )lua");
        EXPECT_EQ(err, "");
    }
    ~ScriptState() { lua_close(L); }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // Runs a chunk; returns "" on success, else the error text.
    std::string Run(const std::string& code) {
        int top = lua_gettop(L);
        std::string result;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            const char* msg = lua_tostring(L, -1);
            result = msg ? msg : "(non-text error)";
        }
        lua_settop(L, top);
        return result;
    }

    // Makes require find the modules of tests/fixtures/modules/<dir>.
    void UseScripts(const std::string& dir) {
        std::string path = std::string(KEZ_FIXTURES_DIR) + "/modules/" + dir + "/?.lua";
        lua_getglobal(L, "package");
        lua_pushlstring(L, path.data(), path.size());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
    }

    void SetString(const char* global, const std::string& bytes) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, global);
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in.good()) << path;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    lua_State* L;

private:
    void Open(const char* global, lua_CFunction open) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_setglobal(L, global);
    }
};

}  // namespace kez::test
