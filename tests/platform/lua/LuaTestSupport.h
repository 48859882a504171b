/*
 * Gives each test its own Lua state and keeps the errors that state reports. SetUp builds the
 * state and installs a reporter that appends to reports. UseRoots then decides where scripts are
 * found on disk, and Eval runs code and hands back its global result as text.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/lua/Lua.h"

namespace engine::luatest {

struct Reported {
    std::string message;
    std::string traceback;
};

// A state whose errors are recorded, and a lookup that serves files from
// script roots on disk (like the host's lookup: "src/?.lua", "src/base/?.lua").
class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        MainThread::BindCurrentThread();
        state = std::make_unique<LuaState>();
        state->SetReporter([this](const std::string& m, const std::string& tb) { reports.push_back({m, tb}); });
    }
    // Members are destroyed in reverse order, so reports would go before state. Resetting here
    // closes the state while the reporter's target still exists.
    void TearDown() override { state.reset(); }

    static std::optional<std::string> ReadFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Serves "<root>/<name>.lua" from each root in order.
    void UseRoots(std::vector<std::filesystem::path> roots) {
        // The lookup keeps its own copy of roots, because it runs long after this call has
        // returned.
        state->SetFileLookup(
            [roots](const std::string& name, LuaLookupKind, std::string& notFound) -> std::optional<LuaScriptFile> {
                std::string base = name;
                // "a.lua" and "a" both end up as "a.lua" on disk.
                if (base.size() > 4 && base.ends_with(".lua")) base.resize(base.size() - 4);
                for (const auto& r : roots) {
                    auto p = r / (base + ".lua");
                    if (auto bytes = ReadFile(p)) return LuaScriptFile{*bytes, ""};
                }
                // Reached when every root has missed, so the message lists each path tried.
                for (const auto& r : roots) notFound += "\n\tno file '" + (r / (base + ".lua")).string() + "'";
                return std::nullopt;
            });
    }

    // Runs code and returns global `result` as text (tostring).
    std::string Eval(const std::string& code) {
        EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back().message);
        lua_State* L = state->L();
        lua_getglobal(L, "tostring");
        lua_getglobal(L, "result");
        lua_call(L, 1, 1);
        // Copy the text before the pop, since the pointer belongs to the string on the Lua stack.
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    std::unique_ptr<LuaState> state;
    std::vector<Reported> reports;
};

}  // namespace engine::luatest
