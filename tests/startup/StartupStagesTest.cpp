// Start-up stage events as the recorded host receives them, on a first
// start, a later start and a restart; and the core run step's engine
// settings and font warm-up on the sample's bundles.
#include <gtest/gtest.h>

#include "core/KEZUtils.h"
#include "platform/assets/Font.h"
#include "platform/render/Lighting.h"
#include "resources/ResManager.h"
#include "startup/KEZCoreSteps.h"
#include "tests/support/AppTestScene.h"

namespace kez::test {
namespace {

// Runs the start scene for a few frames and reads back what start-up left behind: the calls
// recorded by the host bridge, the log, the render settings and the font's glyph texture. Whether
// stages are reported depends on the stored "__version__" as it stands when the scene starts, so a
// test has to write it before BuildScene() to get a later start. The version set in SetUp() is the
// one each report must carry.
class StartupStagesTest : public AppTestScene {
protected:
    void SetUp() override {
        AppTestScene::SetUp();
        engine::Application::SetVersion("3.4.5");
    }
    // The stage ids sent to the host, each checked to carry the version.
    static std::vector<int> SentStages() {
        std::vector<int> ids;
        for (const auto& call : engine::HostBridge::CallsOf("logGameLoginEvent")) {
            EXPECT_EQ(call.args.size(), 3u);
            // A failed EXPECT does not leave the function, so a call of the wrong size is skipped
            // before args[1] and args[2] are read.
            if (call.args.size() != 3) continue;
            EXPECT_EQ(call.args[2], "3.4.5");
            ids.push_back(call.args[1].get<int>());
        }
        return ids;
    }
    // Both ends are included: Range(4, 19) gives 16 ids, and a from above to gives none.
    static std::vector<int> Range(int from, int to) {
        std::vector<int> out;
        for (int i = from; i <= to; ++i) out.push_back(i);
        return out;
    }
};

TEST_F(StartupStagesTest, FirstStartReportsOneToNineteenAndARestartTwentyThenFourToNineteen) {
    std::vector<std::string> logged;
    // Registered before the scene is built, so that lines logged while it loads are caught too.
    const auto id = engine::Debug::AddListener(
        [&](const std::string& m, const std::string&, engine::LogType) { logged.push_back(m); });
    BuildScene();
    Step(4);  // through the Lua host start
    EXPECT_EQ(SentStages(), Range(1, 19));
    EXPECT_TRUE(KEZUtils::IsFirstStart());

    const auto calls = engine::HostBridge::CallsOf("logGameLoginEvent");
    // The first report's text is itself a JSON object, while the later ones checked below are
    // plain text. The ordered type keeps the keys as they were sent, which the first and last key
    // checks rely on.
    const auto summary = nlohmann::ordered_json::parse(calls[0].args[0].get<std::string>());
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary.size(), 14u);
    EXPECT_EQ(summary.begin().key(), "operatingSystem");
    EXPECT_EQ((--summary.end()).key(), "stageDesc");
    EXPECT_EQ(summary["stageDesc"], "KEZSDK Awake");
    EXPECT_EQ(summary["platform"], "Android");
    // Stages start at 1 and arrive in order, so calls[8] is stage 9, calls[12] stage 13 and
    // calls[15] stage 16.
    EXPECT_EQ(calls[8].args[0], "KEZCore CheckPkgUpdate");
    EXPECT_EQ(calls[12].args[0], "GraphicsSettingManager ReloadAsset");
    EXPECT_EQ(calls[15].args[0], "KEZCore RecordDeviceInfo");
    for (int stage : {2, 9, 16, 19}) {
        const std::string text = calls[stage - 1].args[0].get<std::string>();
        EXPECT_NE(std::find(logged.begin(), logged.end(), text), logged.end()) << text;
    }

    // A value stored during the process (as a package update would) does
    // not stop its reports.
    engine::Preferences::SetString("__version__", "3.4.5");
    engine::HostBridge::ClearCalls();
    KEZApp::NeedRestart = true;
    Step(4);
    // A restart sends 17 reports: 20 first, then 4 to 19. Stages 1 to 3 belong to the first start
    // and do not come again.
    std::vector<int> expected = {20};
    for (int i : Range(4, 19)) expected.push_back(i);
    EXPECT_EQ(SentStages(), expected);

    // A script's verbose report keeps the summary gathered at stage 1.
    engine::HostBridge::ClearCalls();
    KEZUtils::LogGameLoginEvent("login", 30, true);
    const auto login = engine::HostBridge::CallsOf("logGameLoginEvent");
    ASSERT_EQ(login.size(), 1u);
    auto again = nlohmann::ordered_json::parse(login[0].args[0].get<std::string>());
    EXPECT_EQ(again["stageDesc"], "login");
    // With the one differing entry put back, the whole object must equal the stage 1 summary.
    again["stageDesc"] = "KEZSDK Awake";
    EXPECT_EQ(again, summary);
    engine::Debug::RemoveListener(id);
}

TEST_F(StartupStagesTest, LaterStartReportsNothing) {
    // Same version as SetUp() gives the application, stored before the scene is built: this makes
    // it a later start.
    engine::Preferences::SetString("__version__", "3.4.5");
    std::vector<std::string> logged;
    const auto id = engine::Debug::AddListener(
        [&](const std::string& m, const std::string&, engine::LogType) { logged.push_back(m); });
    BuildScene();
    Step(4);
    EXPECT_TRUE(SentStages().empty());
    EXPECT_FALSE(KEZUtils::IsFirstStart());
    EXPECT_EQ(std::find(logged.begin(), logged.end(), "KEZApp Start"), logged.end());
    // The listener refers to the local vector, so it is removed before the test returns.
    engine::Debug::RemoveListener(id);
}

TEST_F(StartupStagesTest, RunStepSetsTheEngineAndWarmsTheFontUp) {
    // skip_existing keeps the files SetUp() has already put in place, among them the config.json
    // it wrote.
    std::filesystem::copy(std::filesystem::path(KEZ_BINARY_DIR) / "sample-package/Bundles/Android",
                          root_ / "pkg/Bundles/Android",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    // Both start from values other than the expected ones, so the checks show that the run step
    // changed them.
    engine::RenderSettings::fog = true;
    engine::RenderSettings::ambientMode = engine::AmbientMode::Skybox;
    BuildScene();
    Step();
    EXPECT_FALSE(engine::RenderSettings::fog);
    EXPECT_EQ(engine::RenderSettings::ambientMode, engine::AmbientMode::Flat);
    EXPECT_EQ(engine::RenderSettings::ambientSkyColor, (engine::Color{0.6f, 0.6f, 0.6f, 1}));
    ASSERT_TRUE(KEZUtils::DeviceInfo().has_value());

    auto font = ResManager::LoadAsset<engine::Font>(KEZCoreSteps::kWarmUpFont);
    ASSERT_TRUE(font);
    // The exact count rules out extra glyphs; the loop below then looks up each warm-up character
    // at the font's own size.
    EXPECT_EQ(font->glyphsInTexture(), 160u);
    const std::u32string chars = KEZCoreSteps::kWarmUpCharacters;
    for (char32_t c : chars) EXPECT_TRUE(font->IsInTexture(c, font->fontSize, engine::FontStyle::Normal));
}

}  // namespace
}  // namespace kez::test
