/*
 * Loads small translation tables and checks lookups, language changes and refused input. The
 * language and the table are static state shared through Localization, so the fixture resets the
 * player loop before and after each test.
 */
#include "ui/toolkit/Localization.h"

#include <gtest/gtest.h>

#include "platform/loop/PlayerLoop.h"

namespace kez {
namespace {

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

TEST_F(LocalizationTest, TranslatesByKeyAndTellsOfALanguageChange) {
    ASSERT_TRUE(
        Localization::LoadCSV("KEY,English,Chinese\r\n"
                              "ok,OK,确定\n"
                              "\n"
                              "greet,\"Hello, \"\"you\"\"\",你好\n"
                              "short,Only English\n"));
    EXPECT_EQ(Localization::language(), "English");
    // Quotes protect the comma inside the cell, and a doubled quote stands for one.
    EXPECT_EQ(Localization::Get("greet"), "Hello, \"you\"");
    EXPECT_EQ(Localization::Get("missing"), "missing");
    EXPECT_FALSE(Localization::Exists("missing"));

    int notices = 0;
    const int id = Localization::AddListener([&] { ++notices; });
    EXPECT_TRUE(Localization::SetLanguage("Chinese"));
    EXPECT_EQ(Localization::Get("ok"), "确定");
    // The row has no Chinese cell, so the result is empty; an unknown key gives back the key
    // itself.
    EXPECT_EQ(Localization::Get("short"), "");
    EXPECT_TRUE(Localization::SetLanguage("Chinese"));  // unchanged: no notice
    EXPECT_FALSE(Localization::SetLanguage("French"));
    // Of the three calls, one really changed the language.
    EXPECT_EQ(notices, 1);
    Localization::RemoveListener(id);
    Localization::SetLanguage("English");
    EXPECT_EQ(notices, 1);
}

TEST_F(LocalizationTest, ABadTableChangesNothing) {
    Localization::Set("English", {{"ok", "OK"}});
    std::string error;
    EXPECT_FALSE(Localization::LoadCSV("KEY,English\nok,\"never closed\n", &error));
    EXPECT_EQ(error, "line 2: a quote is not closed");
    EXPECT_FALSE(Localization::LoadCSV("NAME,English\nok,x\n", &error));
    EXPECT_FALSE(Localization::LoadCSV("", &error));
    // Three refused loads later, the table set at the start still answers.
    EXPECT_EQ(Localization::Get("ok"), "OK");
}

}  // namespace
}  // namespace kez
