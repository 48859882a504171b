#pragma once

// A Lua host on its own object over a temporary package whose script tree is
// one of tests/fixtures/luahost/, with the engine log recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/LuaManager.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "tests/core/CoreTestDirs.h"

namespace kez::test {

class LuaHostFixture : public ::testing::Test {
protected:
    static constexpr double kDt = 0.25;

    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        dirs_ = std::make_unique<testing_dirs::TempDirs>();
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error || t == engine::LogType::Exception) errors_.push_back(m);
            else logs_.push_back(m);
        });
    }

    void TearDown() override {
        engine::PlayerLoop::Reset();
        engine::Debug::RemoveListener(listener_);
        dirs_.reset();
    }

    // Copies the tree into the package, with the base script unless the tree
    // has its own.
    void UseTree(const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path from = fs::path(KEZ_FIXTURES_DIR) / "luahost" / name;
        fs::copy(from, dirs_->package, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path base = dirs_->package / "src" / "base" / "kezlua.lua";
        if (!fs::exists(base)) {
            fs::create_directories(base.parent_path());
            fs::copy_file(fs::path(KEZ_SOURCE_DIR) / "platform" / "lua" / "base" / "kezlua.lua", base);
        }
    }

    LuaManager* MakeHost() {
        object_ = engine::GameObject::Create("LuaHost");
        host_ = object_->AddComponent<LuaManager>();
        return host_;
    }

    LuaManager* StartTree(const std::string& name) {
        UseTree(name);
        MakeHost();
        host_->StartInit();
        return host_;
    }

    engine::LuaState& State() { return *host_->GetLuaState(); }

    // The value of a script expression as text ("nil" when nil).
    std::string Eval(const std::string& expr) {
        lua_State* L = State().L();
        const int top = lua_gettop(L);
        std::string out = "<error>";
        if (luaL_loadstring(L, ("return tostring(" + expr + ")").c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
            out = lua_tostring(L, -1);
        }
        lua_settop(L, top);
        return out;
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(kDt);
    }

    // Error lines written directly, and those the default handler wrote for
    // an error line forwarded to it ("HOST ERROR: ").
    int CountErrors(const std::string& part) const { return Count(errors_, part) - CountForwarded(part); }
    int CountForwarded(const std::string& part) const {
        return static_cast<int>(std::count_if(errors_.begin(), errors_.end(), [&](const std::string& l) {
            return l.find("HOST ERROR: ") != std::string::npos && l.find(part) != std::string::npos;
        }));
    }
    int CountLogs(const std::string& part) const { return Count(logs_, part); }
    static int Count(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    std::unique_ptr<testing_dirs::TempDirs> dirs_;
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_, logs_;
    engine::GameObject* object_ = nullptr;
    LuaManager* host_ = nullptr;
};

}  // namespace kez::test
