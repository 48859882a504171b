// The toolkit on the engine alone: every hook answers with its headless default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {
namespace {

TEST(ToolkitHooksTest, HeadlessDefaults) {
    ToolkitHooks& hooks = ToolkitHooks::Get();
    // No handler is installed here, so these four calls return the built-in answers: no shader, -1
    // for the sound, no stack trace, not Arabic.
    EXPECT_EQ(hooks.LoadShader("Unlit/Transparent Colored"), nullptr);
    EXPECT_EQ(hooks.PlayUISound(nullptr, 1.0f), -1);
    EXPECT_FALSE(hooks.ScriptStackTrace().has_value());
    EXPECT_FALSE(hooks.IsArabic());

    engine::Debug::SetConsoleOutput(false);
    std::vector<std::pair<std::string, engine::LogType>> lines;
    const auto listener = engine::Debug::AddListener([&](const std::string& message, const std::string&,
                                                         engine::LogType type) { lines.emplace_back(message, type); });
    hooks.LogError("HOST ERROR:", "[UI Root Missing] ObjectName: panel,[lua stack]: ");
    hooks.LogWarning("UIInput", "=======OnSelect: True");
    // The listener holds a reference to the local list, so it is removed before the first ASSERT,
    // which could leave the function early.
    engine::Debug::RemoveListener(listener);
    ASSERT_EQ(lines.size(), 2u);
    // The tag is wrapped in brackets exactly as given, so a tag that ends in a colon yields "[HOST
    // ERROR:]: ".
    EXPECT_EQ(lines[0].first, "[HOST ERROR:]: [UI Root Missing] ObjectName: panel,[lua stack]: ");
    EXPECT_EQ(lines[0].second, engine::LogType::Error);
    EXPECT_EQ(lines[1].first, "[UIInput]: =======OnSelect: True");
    EXPECT_EQ(lines[1].second, engine::LogType::Warning);
}

}  // namespace
}  // namespace kez
