#pragma once

// A script state with the engine classes bound, serving the script tree of
// tests/fixtures/engineclasses/src, on a fresh player loop and scene.

#include <filesystem>

#include "platform/loop/PlayerLoop.h"
#include "scripting/EngineBinding.h"
#include "tests/platform/lua/LuaTestSupport.h"

namespace kez::test {

class EngineScriptFixture : public engine::luatest::LuaFixture {
protected:
    static std::filesystem::path TreeDir() { return std::filesystem::path(KEZ_FIXTURES_DIR) / "engineclasses"; }

    void SetUp() override {
        engine::PlayerLoop::Reset();
        LuaFixture::SetUp();
        RegisterEngineClasses(*state);
        UseRoots({TreeDir() / "src"});
    }
    void TearDown() override {
        LuaFixture::TearDown();
        engine::PlayerLoop::Reset();
    }

    // Pushes global `module`.`fn` (the module is required first).
    void PushFunction(const std::string& module, const std::string& fn) {
        ASSERT_TRUE(state->DoString("__m = require('" + module + "')"));
        state->PushGlobal("__m." + fn);
        ASSERT_TRUE(lua_isfunction(state->L(), -1)) << module << "." << fn;
    }
};

}  // namespace kez::test
