/*
 * Tests the string functions that callers use for display conversion and base levels, including
 * how they report errors. The fixture listens to the engine log during each test and collects the
 * texts of Error entries, which the tests then compare or expect to be empty. An illegal level
 * must not escape as an exception: it becomes one log entry holding the message and the input, and
 * the input is returned unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "ui/bidi/BidiInterface.h"

namespace Bidi {
namespace {

class BidiInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old setting is kept for TearDown, so that silencing the expected errors does not
        // leak into other tests.
        console_ = engine::Debug::ConsoleOutput();
        engine::Debug::SetConsoleOutput(false);
        listener_ = engine::Debug::AddThreadedListener(
            [this](const std::string& text, const std::string&, engine::LogType type) {
                if (type == engine::LogType::Error) errors_.push_back(text);
            });
    }
    void TearDown() override {
        // The listener holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        engine::Debug::RemoveListener(listener_);
        engine::Debug::SetConsoleOutput(console_);
    }
    bool console_ = true;
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_;
};

TEST_F(BidiInterfaceTest, AnIllegalLevelIsLoggedAndTheInputComesBack) {
    EXPECT_EQ(BidiInterface::GetDisplay("ab&RLM;\r\n", 3), "ab&RLM;\r\n");
    EXPECT_EQ(BidiInterface::GetBBCodeDisplay("[b]x[/b]", -1), "[b]x[/b]");
    EXPECT_EQ(errors_,
              (std::vector<std::string>{
                  "[ERROR]std::invalid_argument:illegal paragraph embedding level: 3\n\ninputStr==ab&RLM;\r\n",
                  "[ERROR]std::invalid_argument:illegal paragraph embedding level: -1\n\ninputStr==[b]x[/b]"}));
}

TEST_F(BidiInterfaceTest, ConvertsAndReportsLevels) {
    const std::string meemReh = "\xD9\x85\xD8\xB1";
    // U+0645 U+0631 comes back shaped and reversed, as U+FEAE U+FEE3.
    EXPECT_EQ(BidiInterface::GetDisplay(meemReh), "\xEF\xBA\xAE\xEF\xBB\xA3");
    EXPECT_EQ(BidiInterface::GetDisplay("&RLM;ab", 0), "ab");
    EXPECT_EQ(BidiInterface::GetDisplay(""), "");
    EXPECT_EQ(BidiInterface::GetBBCodeDisplay("[b]" + meemReh + "[/b]"), "[b]\xEF\xBA\xAE\xEF\xBB\xA3[/b]");
    EXPECT_EQ(BidiInterface::GetBaseLevel(meemReh), 1);
    EXPECT_EQ(BidiInterface::GetBBCodeBaseLevel("[b]" + meemReh), 1);
    EXPECT_EQ(BidiInterface::GetHtmlBaseLevel("<b>" + meemReh), 1);
    EXPECT_EQ(BidiInterface::GetBaseLevel(""), 0);
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace Bidi
