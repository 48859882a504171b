#pragma once

// A script state with the engine classes bound, on a fresh player loop; what
// the state reports is kept. Each binding test registers its own binder after
// this set-up.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "scripting/EngineBinding.h"
#include "tests/support/LuaEval.h"

namespace kez::test {

class BindingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterEngineClasses(*state_);
    }
    void TearDown() override {
        state_.reset();
        engine::PlayerLoop::Reset();
    }
    std::string Eval(const std::string& expr) { return EvalText(*state_, expr); }

    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
};

}  // namespace kez::test
