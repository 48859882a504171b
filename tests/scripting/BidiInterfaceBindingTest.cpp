/*
 * Runs Lua expressions against the bound bidirectional text functions and compares the results as
 * text. Each test starts with a new Lua state, in which B names the bound class and mr holds a
 * two-letter right-to-left word. Logged errors are gathered on the side: valid and nil input must
 * leave that list empty, while each illegal level adds one entry and hands the input back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/lua/Lua.h"
#include "scripting/BidiInterfaceBinding.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

class BidiInterfaceScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        // The callback writes to a member of this fixture, so TearDown has to remove it before the
        // fixture goes away.
        listener_ = engine::Debug::AddThreadedListener(
            [this](const std::string& text, const std::string&, engine::LogType type) {
                if (type == engine::LogType::Error) errors_.push_back(text);
            });
        state_ = std::make_unique<engine::LuaState>();
        RegisterBidiInterface(*state_);
        // meem, reh
        ASSERT_TRUE(state_->DoString("B = Bidi.BidiInterface; mr = '\\217\\133\\216\\177'"));
    }
    void TearDown() override {
        state_.reset();
        engine::Debug::RemoveListener(listener_);
    }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }
    std::unique_ptr<engine::LuaState> state_;
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_;
};

TEST_F(BidiInterfaceScriptTest, ScriptsConvertAndReadLevels) {
    // Shaped (final reh, initial meem) and reversed; the level left out is 2.
    EXPECT_EQ(Eval("B.GetDisplay(mr) == '\\239\\186\\174\\239\\187\\163'"), "true");
    EXPECT_EQ(Eval("B.GetDisplay(mr, 0) == B.GetDisplay(mr, 2)"), "true");
    // The tags stay where they are, and only the text between them is shaped and reversed.
    EXPECT_EQ(Eval("B.GetBBCodeDisplay('[b]' .. mr .. '[/b]') == '[b]\\239\\186\\174\\239\\187\\163[/b]'"), "true");
    EXPECT_EQ(Eval("B.GetBBCodeDisplay('[b]ab[/b]', 1)"), "[b]ab[/b]");
    // Three levels joined into one string. The tags contain Latin letters, so reading them as text
    // would give 0 instead of 1.
    EXPECT_EQ(Eval("B.GetBaseLevel(mr) .. B.GetBBCodeBaseLevel('[b]' .. mr) .. B.GetHtmlBaseLevel('<b>' .. mr)"),
              "111");
    // Nil and empty text give level 0. The written-out mark counts as right-to-left, so the third
    // level is 1 although a Latin letter follows.
    EXPECT_EQ(Eval("B.GetBaseLevel(nil) .. B.GetBaseLevel('') .. B.GetBaseLevel('&RLM;a')"), "001");
    EXPECT_EQ(Eval("tostring(B.GetDisplay(nil)) .. tostring(B.GetBBCodeDisplay(nil, 1))"), "nilnil");
    EXPECT_EQ(Eval("B.GetDisplay('')"), "");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(BidiInterfaceScriptTest, AnIllegalLevelLogsAndGivesTheInputBack) {
    EXPECT_EQ(Eval("B.GetDisplay('abc', 3)"), "abc");
    EXPECT_EQ(Eval("B.GetBBCodeDisplay('[b]x', 7)"), "[b]x");
    // One error for each of the two calls; the count is asserted before the first message is read.
    ASSERT_EQ(errors_.size(), 2u);
    EXPECT_EQ(errors_[0], "[ERROR]std::invalid_argument:illegal paragraph embedding level: 3\n\ninputStr==abc");
}

}  // namespace
}  // namespace kez
