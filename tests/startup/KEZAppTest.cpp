#include "tests/support/AppTestScene.h"

#include "core/SceneUtils.h"
#include "platform/render/BlobShadowProjectorManager.h"
#include "platform/render/Camera.h"

namespace kez::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kResetOrder = {
    "Reset",         "Reset: ResModule",       "Reset: KEZScheduler", "Reset: KEZCo",      "Reset: KEZCore",
    "Reset: KEZSDK", "Reset: KEZNotification", "Reset: LuaManager",   "Reset: BlobShadow", "Reset: SceneUtils",
};
const Lines kRunOrder = {
    "Run",         "Run: LoadingCamera",   "Run: ResModule",  "Run: KEZScheduler", "Run: KEZCore",
    "Run: KEZSDK", "Run: KEZNotification", "Run: LuaManager", "Run: AudioVoices",  "Run: ShaderCache",
};

Lines Concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class KEZAppTest : public AppTestScene {};

TEST_F(KEZAppTest, FirstStartTimeline) {
    engine::Application::SetTargetFrameRate(60);
    BuildScene();
    EXPECT_TRUE(lines_.empty());  // nothing before the start handler

    Step();  // frame 0: the start handler, up to the splash
    const Lines frame0 = Concat({{"Start", "Start: full screen", "Start: frame-rate display off", "Start: path layout",
                                  "Start: daily log file on", "StartApp", "StartApp: crash-dump handler"},
                                 kResetOrder,
                                 kRunOrder,
                                 {"StartApp: splash window"}});
    EXPECT_EQ(LinesOfFrame(0), frame0);
    EXPECT_TRUE(engine::Screen::fullScreen());
    EXPECT_TRUE(KEZLog::IsLogFile());
    // The core reset's engine settings.
    EXPECT_EQ(engine::Application::targetFrameRate(), 30);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    EXPECT_EQ(engine::Application::backgroundLoadingPriority(), engine::ThreadPriority::Low);
    EXPECT_EQ(KEZDef::RelativeResPath(), "Bundles/Android/");
    EXPECT_TRUE(UIManager::IsOpen("ui_splash"));
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__KEZ_SPLASH__"));
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));

    Step();  // frame 1: continuation A, then at once the loading window and the Lua start wait
    EXPECT_EQ(LinesOfFrame(1), (Lines{"Splash done: no regional notice", "Loading window", "StartLua"}));
    EXPECT_TRUE(UIManager::IsOpen("ui_loading"));
    EXPECT_TRUE(UIManager::IsOpen("ui_splash"));
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__KEZ_SPLASH_CLOSE__"));
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("___LUA_START___"));

    Step();  // frame 2: the splash closes
    EXPECT_TRUE(LinesOfFrame(2).empty());
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__KEZ_SPLASH_CLOSE__"));

    Step();  // frame 3: the Lua host starts
    EXPECT_EQ(LinesOfFrame(3), (Lines{"StartLua: Lua host start"}));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("___LUA_START___"));
    EXPECT_FALSE(UIManager::IsOpen("ui_ko_inform"));

    Step(20);
    EXPECT_EQ(FramesOf("Start").size(), 1u);  // the start-up runs once
    EXPECT_EQ(FramesOf("StartLua: Lua host start"), (std::vector<int>{3}));
    EXPECT_TRUE(UIManager::IsOpen("ui_loading"));  // stays until the scripts close it
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(KEZAppTest, KoreanNoticeWaitsThreeSecondsOfScaledTime) {
    UseLanguage("ko_kr");
    BuildScene();
    Step(2);
    EXPECT_EQ(LinesOfFrame(1), (Lines{"Splash done: regional notice"}));
    EXPECT_TRUE(UIManager::IsOpen("ui_ko_inform"));
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));
    const double noticeShownAt = engine::Time::timeAsDouble();

    // 3 s at 0.25 s per frame: continuation B in the 12th frame after frame 1.
    Step(11);
    EXPECT_TRUE(FramesOf("Loading window").empty());
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__KEZ_KO_INFORM__"));
    Step();
    EXPECT_EQ(FramesOf("Loading window"), (std::vector<int>{13}));
    EXPECT_DOUBLE_EQ(engine::Time::timeAsDouble() - noticeShownAt, 3.0);
    EXPECT_EQ(FramesOf("StartLua"), (std::vector<int>{13}));
    EXPECT_TRUE(UIManager::IsOpen("ui_ko_inform"));

    Step();  // the notice closes one frame after continuation B
    EXPECT_FALSE(UIManager::IsOpen("ui_ko_inform"));
    EXPECT_TRUE(FramesOf("StartLua: Lua host start").empty());
    Step();  // and the Lua host starts two frames after it
    EXPECT_EQ(FramesOf("StartLua: Lua host start"), (std::vector<int>{15}));
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
    // The SDK bridge's run passed the SDK form of the language to the host.
    const auto calls = engine::HostBridge::CallsOf("setLanguage");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<nlohmann::json>{"ko_KR"});
    EXPECT_FALSE(KEZCore::IsArabic);
}

TEST_F(KEZAppTest, RightToLeftFlagFromLanguageOrPreference) {
    UseLanguage("ar_ae");
    BuildScene();
    Step();
    EXPECT_EQ(KEZCore::GameLang, "ar_ae");
    EXPECT_TRUE(KEZCore::IsArabic);

    // A restart resolves the language again with the configuration in force.
    engine::Preferences::SetString("Zelk.Lang", "en_us");
    KEZApp::NeedRestart = true;
    Step();
    EXPECT_EQ(KEZCore::GameLang, "en_us");
    EXPECT_FALSE(KEZCore::IsArabic);

    engine::Preferences::SetInt("__is_arabic__", 1);
    KEZApp::NeedRestart = true;
    Step();
    EXPECT_TRUE(KEZCore::IsArabic);
    EXPECT_EQ(engine::HostBridge::CallsOf("setLanguage").size(), 3u);
}

TEST_F(KEZAppTest, KoreanNoticeStaysWhileTimeIsFrozen) {
    UseLanguage("ko_kr");
    BuildScene();
    Step(2);
    engine::Time::SetTimeScale(0.0f);
    Step(200);
    EXPECT_TRUE(UIManager::IsOpen("ui_ko_inform"));
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));
    EXPECT_TRUE(FramesOf("StartLua: Lua host start").empty());
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));  // frame waits still end

    engine::Time::SetTimeScale(1.0f);
    Step(12);
    EXPECT_EQ(FramesOf("Loading window").size(), 1u);
    Step(2);
    EXPECT_EQ(FramesOf("StartLua: Lua host start").size(), 1u);
}

TEST_F(KEZAppTest, RestartResetsRunsAndStartsLuaTwoFramesLater) {
    BuildScene();
    Step(6);
    UILoading* firstLoading = dynamic_cast<UILoading*>(UIManager::GetUIComponent("ui_loading"));
    ASSERT_NE(firstLoading, nullptr);
    engine::Ref<UILoading> first(firstLoading);

    // A pending named wait and a changed frame rate, both undone by the restart.
    bool staleRan = false;
    KEZCo::WaitForTime(
        1.0f, [&] { staleRan = true; }, "__stale__");
    engine::Application::SetTargetFrameRate(60);
    // The blob-shadow manager and the scripts' scene callback go as well.
    engine::Ref<engine::GameObject> shadows(engine::BlobShadowProjectorManager::Instance()->gameObject());
    SceneUtils::SetSceneLoadedCallback([](engine::Scene, engine::LoadSceneMode) {});
    const size_t before = lines_.size();

    KEZApp::NeedRestart = true;
    KEZApp::NeedRestart = true;  // several requests before the frame: one restart
    Step();                      // frame 6
    EXPECT_FALSE(KEZApp::NeedRestart);
    EXPECT_EQ(
        LinesOfFrame(6),
        Concat(
            {{"RestartApp"}, kResetOrder, kRunOrder, {"RestartApp: close all windows", "Loading window", "StartLua"}}));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__stale__"));
    EXPECT_EQ(engine::Application::targetFrameRate(), 30);
    EXPECT_FALSE(first);  // the old loading window is gone at the end of the frame
    EXPECT_FALSE(shadows);
    EXPECT_EQ(engine::BlobShadowProjectorManager::Existing(), nullptr);
    EXPECT_FALSE(SceneUtils::SceneLoadedCallback());
    EXPECT_TRUE(UIManager::IsOpen("ui_loading"));
    EXPECT_NE(UIManager::GetUIComponent("ui_loading"), nullptr);

    Step();
    EXPECT_TRUE(LinesOfFrame(7).empty());
    Step();
    EXPECT_EQ(LinesOfFrame(8), (Lines{"StartLua: Lua host start"}));
    Step(10);
    EXPECT_FALSE(staleRan);
    EXPECT_EQ(FramesOf("RestartApp").size(), 1u);
    // The steps are no records of the engine log or the daily file.
    EXPECT_TRUE(rootLogLines_.empty()) << rootLogLines_.front();
    // No splash, no notice, no second start-up on restart.
    for (size_t i = before; i < lines_.size(); ++i) {
        EXPECT_NE(lines_[i].text, "StartApp: splash window");
        EXPECT_NE(lines_[i].text, "Start: path layout");
    }
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
}

TEST_F(KEZAppTest, RestartBeforeLuaStartedCancelsTheFirstLuaStart) {
    BuildScene();
    Step(2);  // the first Lua start wait is pending
    ASSERT_TRUE(KEZCo::IsWaitCoroutine("___LUA_START___"));
    KEZApp::NeedRestart = true;
    Step();  // frame 2: the restart stops it and starts a new one
    Step(5);
    EXPECT_EQ(FramesOf("StartLua: Lua host start"), (std::vector<int>{4}));
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));  // the splash's own close wait was stopped, CloseAll closed it
}

TEST_F(KEZAppTest, RootSurvivesSceneLoads) {
    BuildScene();
    Step();
    engine::Ref<KEZApp> app(app_);
    engine::Ref<engine::GameObject> other(lui_);
    engine::SceneManager::RegisterScene("Other", [](engine::Scene) {});
    engine::SceneManager::LoadScene("Other");
    Step(3);
    EXPECT_TRUE(app);
    EXPECT_TRUE(app->gameObject()->GetComponent<KEZScheduler>() != nullptr);
    EXPECT_FALSE(other);
    EXPECT_EQ(FramesOf("StartLua: Lua host start"), (std::vector<int>{3}));
}

TEST_F(KEZAppTest, RootDrivesTheLuaCollectionClock) {
    BuildScene();
    LuaManager* lua = LuaManager::Instance();
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(lua->lastGCTime(), -1.0f);
    Step();  // the first check finds no state and only starts the clock
    EXPECT_EQ(lua->lastGCTime(), 0.25f);
    Step(2399);  // 600 s of scaled time have not yet passed since then
    EXPECT_EQ(lua->lastGCTime(), 0.25f);
    Step();
    EXPECT_EQ(lua->lastGCTime(), 600.25f);
    // A restart keeps the clock.
    KEZApp::NeedRestart = true;
    Step();
    EXPECT_EQ(lua->lastGCTime(), 600.25f);
}

TEST_F(KEZAppTest, RunEnablesTheCameraBelowTheLoadingRoot) {
    BuildScene();
    engine::Camera* camera = objects_.loadingCamera.get();
    ASSERT_EQ(camera->transform()->parent(), lui_->transform());
    ASSERT_FALSE(camera->enabled());
    Step();
    EXPECT_TRUE(camera->enabled());
}

TEST_F(KEZAppTest, MissingManagerIsReportedAndTheStartGoesOn) {
    BuildScene();
    engine::Object::DestroyImmediate(root_object_->GetComponent<KEZNotification>());
    Step(4);
    ASSERT_FALSE(errors_.empty());
    EXPECT_NE(std::find(errors_.begin(), errors_.end(), "[KEZApp] missing manager KEZNotification"), errors_.end());
    EXPECT_EQ(FramesOf("StartLua: Lua host start"), (std::vector<int>{3}));
}

// ---- five-finger gesture ----------------------------------------------------

engine::Touch TouchAt(int id, float x, float y, engine::TouchPhase phase) {
    engine::Touch t;
    t.fingerId = id;
    t.position = engine::Vector2(x, y);
    t.phase = phase;
    return t;
}

std::vector<engine::Touch> Hand(int count, engine::TouchPhase fifthPhase, float fifthX = 50.0f) {
    std::vector<engine::Touch> touches;
    for (int i = 0; i < count; ++i) {
        const bool fifth = i == 4;
        touches.push_back(
            TouchAt(i, fifth ? fifthX : 10.0f * i, 20.0f, fifth ? fifthPhase : engine::TouchPhase::Stationary));
    }
    return touches;
}

class KEZAppGestureTest : public AppTestScene {
protected:
    void SetUp() override {
        AppTestScene::SetUp();
        BuildScene();
        Step(4);
    }
    void Frame(std::vector<engine::Touch> touches) {
        engine::Input::SetTouches(std::move(touches));
        Step();
    }
};

TEST_F(KEZAppGestureTest, FifthTouchBeganThenEndedTogglesOnce) {
    EXPECT_FALSE(KEZApp::ShowFps);
    Frame(Hand(5, engine::TouchPhase::Began));
    EXPECT_EQ(app_->touchOrigin().x, 50.0f);
    Frame(Hand(5, engine::TouchPhase::Stationary));
    Frame(Hand(5, engine::TouchPhase::Ended));
    EXPECT_TRUE(KEZApp::ShowFps);
    EXPECT_TRUE(fpsObject_->activeSelf());
    EXPECT_EQ(app_->touchOrigin().x, -1.0f);
    Frame(Hand(5, engine::TouchPhase::Ended));  // no origin stored any more
    Frame({});
    EXPECT_TRUE(KEZApp::ShowFps);
    EXPECT_EQ(FramesOf("ToggleFPS: on").size(), 1u);
}

TEST_F(KEZAppGestureTest, EndWithFourTouchesKeepsTheOriginForALaterEnd) {
    Frame(Hand(5, engine::TouchPhase::Began));
    Frame(Hand(4, engine::TouchPhase::Ended));
    EXPECT_FALSE(KEZApp::ShowFps);
    EXPECT_EQ(app_->touchOrigin().x, 50.0f);
    Frame(Hand(6, engine::TouchPhase::Ended));  // six touches: not looked at
    EXPECT_FALSE(KEZApp::ShowFps);
    Frame(Hand(5, engine::TouchPhase::Ended));  // no new beginning needed
    EXPECT_TRUE(KEZApp::ShowFps);
}

TEST_F(KEZAppGestureTest, OriginAtXZeroCountsAsStored) {
    Frame(Hand(5, engine::TouchPhase::Began, 0.0f));
    Frame(Hand(5, engine::TouchPhase::Ended, 0.0f));
    EXPECT_TRUE(KEZApp::ShowFps);
}

TEST_F(KEZAppGestureTest, FirstToggleActivatesWhateverTheSceneGave) {
    fpsObject_->SetActive(true);  // the scene left the display on
    KEZApp::ShowFps = false;
    Frame(Hand(5, engine::TouchPhase::Began));
    Frame(Hand(5, engine::TouchPhase::Ended));
    EXPECT_TRUE(fpsObject_->activeSelf());
    Frame(Hand(5, engine::TouchPhase::Began));
    Frame(Hand(5, engine::TouchPhase::Ended));
    EXPECT_FALSE(KEZApp::ShowFps);
    EXPECT_FALSE(fpsObject_->activeSelf());
}

TEST_F(KEZAppGestureTest, ScriptSettingShowFpsMovesOnlyTheFlag) {
    KEZApp::ShowFps = true;
    Step();
    EXPECT_FALSE(fpsObject_->activeSelf());
}

TEST_F(KEZAppGestureTest, RestartInTheFrameOfTheGestureEndSkipsTheGesture) {
    Frame(Hand(5, engine::TouchPhase::Began));
    KEZApp::NeedRestart = true;
    Frame(Hand(5, engine::TouchPhase::Ended));
    EXPECT_FALSE(KEZApp::ShowFps);
    EXPECT_EQ(app_->touchOrigin().x, 50.0f);
    EXPECT_EQ(FramesOf("RestartApp").size(), 1u);
}

// ---- frame-rate display -----------------------------------------------------

TEST(FPSCounterText, ColourThresholds) {
    const engine::Color red(1, 0, 0, 1), yellow(1, 1, 0, 1), green(0, 1, 0, 1);
    struct Case {
        float rate;
        const char* text;
        engine::Color color;
    };
    const Case cases[] = {
        {19.99f, "[FF0000]FPS: 19.99", red},    {20.00f, "[FFFF00]FPS: 20.00", yellow},
        {24.99f, "[FFFF00]FPS: 24.99", yellow}, {25.00f, "[00FF00]FPS: 25.00", green},
        {0.0f, "[FF0000]FPS: 0.00", red},
    };
    UILabel label;
    for (const Case& c : cases) {
        EXPECT_EQ(FPSCounter::FormatRate(c.rate), c.text);
        label.SetText(FPSCounter::FormatRate(c.rate));
        ASSERT_EQ(label.runs().size(), 1u);
        EXPECT_EQ(label.runs()[0].color, c.color) << c.rate;
        EXPECT_EQ(label.runs()[0].text, std::string(c.text).substr(8));
    }
}

TEST_F(KEZAppGestureTest, LabelShowsTheMeasuredRateInItsColour) {
    fpsObject_->SetActive(true);
    // Only frames while active count: the first measure spans the 1.25 s since
    // start-up with one frame.
    Step();
    EXPECT_FLOAT_EQ(fps_->frameRate(), 0.8f);
    // Then at 0.25 s per frame the rate is re-measured every second frame.
    Step(2);
    EXPECT_FLOAT_EQ(fps_->frameRate(), 4.0f);
    EXPECT_EQ(label_->text(), "[FF0000]FPS: 4.00");
    ASSERT_EQ(label_->runs().size(), 1u);
    EXPECT_EQ(label_->runs()[0].text, "FPS: 4.00");
    EXPECT_EQ(label_->runs()[0].color, engine::Color(1, 0, 0, 1));

    for (int i = 0; i < 40; ++i) engine::PlayerLoop::Step(1.0 / 32.0);
    EXPECT_FLOAT_EQ(fps_->frameRate(), 32.0f);
    EXPECT_EQ(label_->text(), "[00FF00]FPS: 32.00");
    EXPECT_EQ(label_->runs()[0].color, engine::Color(0, 1, 0, 1));
}

}  // namespace
}  // namespace kez::test
