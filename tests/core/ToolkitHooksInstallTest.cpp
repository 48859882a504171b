// The core fills its slots of the toolkit's hooks: the logger's tags, the
// right-to-left flag and, while the Lua host has a state, the script stack.
#include <string>

#include "core/KEZCore.h"
#include "tests/core/LuaHostTestSupport.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez::test {
namespace {

class ToolkitHooksInstallTest : public LuaHostFixture {};

TEST_F(ToolkitHooksInstallTest, CoreInstallsTheLoggerTheFlagAndTheScriptStack) {
    ToolkitHooks& hooks = ToolkitHooks::Get();
    hooks.LogWarning("UIInput", "=======OnSelect: False");
    ASSERT_EQ(CountLogs("[UIInput]: =======OnSelect: False"), 1);
    // Through KEZLog: its time and frame prefix ("HH:mm:ss.f-frame: ") come first.
    EXPECT_EQ(CountLogs("-0: [UIInput]: =======OnSelect: False"), 1);

    EXPECT_FALSE(hooks.ScriptStackTrace().has_value());
    StartTree("start");
    const auto stack = hooks.ScriptStackTrace();
    ASSERT_TRUE(stack.has_value());
    EXPECT_NE(stack->find("stack traceback"), std::string::npos);
    engine::Object::DestroyImmediate(object_);
    EXPECT_FALSE(hooks.ScriptStackTrace().has_value());

    KEZCore::IsArabic = true;
    EXPECT_TRUE(hooks.IsArabic());
    engine::PlayerLoop::Reset();  // the flag is process-wide state
    EXPECT_FALSE(hooks.IsArabic());
}

}  // namespace
}  // namespace kez::test
