// The splash, the loading window and its progress bar, built from the
// sample's templates and stepped frame by frame on the virtual clock.

#include <algorithm>

#include "platform/audio/AudioSource.h"
#include "platform/particles/ParticleSystem.h"
#include "resources/AbstractLoader.h"
#include "tests/startup/WindowTestScene.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UiTools.h"

namespace kez::test {
namespace {

class StartupWindowsTest : public WindowTestScene {
protected:
    static UILoading* Loading() { return dynamic_cast<UILoading*>(UIManager::GetUIComponent("ui_loading")); }
    static std::vector<engine::AudioSource*> Voices(UILoading* w) {
        return w->gameObject()->GetComponents<engine::AudioSource>();
    }
};

TEST_F(StartupWindowsTest, SplashThenLoadingWindowWithMusicAndEffects) {
    BuildScene();
    Step();  // frame 0: the splash
    auto* splash = dynamic_cast<UISplash*>(UIManager::GetUIComponent("ui_splash"));
    ASSERT_NE(splash, nullptr);
    EXPECT_NE(splash->transform()->Find("logo"), nullptr);  // the template's content
    engine::Ref<UISplash> splashRef(splash);
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));

    Step();  // frame 1: the loading window, the splash still shown
    UILoading* loading = Loading();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(splashRef);
    const auto voices = Voices(loading);
    ASSERT_EQ(voices.size(), 1u);
    ASSERT_TRUE(voices[0]->clip());
    EXPECT_EQ(voices[0]->clip()->name(), "bgm_zelk_loading");
    EXPECT_TRUE(voices[0]->isPlaying());
    EXPECT_TRUE(voices[0]->loop);
    EXPECT_FLOAT_EQ(voices[0]->volume(), UiTools::musicVolume() * 0.4f);
    ASSERT_TRUE(loading->_loader);
    const auto particles = loading->gameObject()->GetComponentsInChildren<engine::ParticleSystem>(true);
    ASSERT_EQ(particles.size(), 2u);  // one of them on an inactive object
    for (auto* ps : particles) EXPECT_TRUE(ps->isPlaying());

    Step();  // frame 2: the splash closes and is gone at the end of the frame
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
    EXPECT_FALSE(splashRef);
    EXPECT_TRUE(UIManager::IsOpen("ui_loading"));
    for (const std::string& e : logErrors_) EXPECT_EQ(e.find("window"), std::string::npos) << e;
}

TEST_F(StartupWindowsTest, ShownAgainTheLoadingWindowKeepsOneVoiceAndOneLoader) {
    Started();
    UILoading* loading = Loading();
    std::shared_ptr<AbstractLoader> loader = loading->_loader;
    ASSERT_TRUE(loader);
    const int refs = loader->RefCount;
    EXPECT_EQ(UIManager::ShowLoading(), loading);
    EXPECT_EQ(Voices(loading).size(), 1u);
    EXPECT_EQ(loading->_loader, loader);
    EXPECT_EQ(loader->RefCount, refs);
    // Closing gives the loader's reference back once.
    UIManager::Close("ui_loading");
    EXPECT_EQ(loader->RefCount, refs - 1);
    EXPECT_FALSE(loading->_loader);
}

TEST_F(StartupWindowsTest, WithMusicOffNothingIsLoaded) {
    UiTools::SetMusicOn(false);
    Started();
    UILoading* loading = Loading();
    EXPECT_TRUE(Voices(loading).empty());
    EXPECT_FALSE(loading->_loader);
    UIManager::Close("ui_loading");  // releases nothing
    UiTools::SetMusicOn(true);
}

TEST_F(StartupWindowsTest, TheVersionAndTheButtonsHangBelowTheCutOutOnce) {
    struct Edges {
        int top, bottom;
    };
    // The template hangs them from the window's top: version -20/-60, buttons -20/-84.
    bool first = true;
    for (int notch : {0, -3, 90}) {
        SCOPED_TRACE(notch);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        engine::HostBridge::SetResult("getNotchHeight", notch);
        Started();
        UILoading* loading = Loading();
        const int h = std::max(notch, 0);
        for (int show = 0; show < 2; ++show) {
            const std::pair<UIWidget*, Edges> cases[] = {
                {loading->VersionLabelContainer.get(), {-20, -60}},
                {loading->ContactButton.get(), {-20, -84}},
                {loading->AutoRepairButton.get(), {-20, -84}},
            };
            for (const auto& [w, e] : cases) {
                EXPECT_EQ(w->topAnchor.target.get(), loading->transform());
                EXPECT_EQ(w->topAnchor.relative, 1.0f);
                EXPECT_EQ(w->bottomAnchor.relative, 1.0f);
                EXPECT_EQ(w->topAnchor.absolute, e.top - h);
                EXPECT_EQ(w->bottomAnchor.absolute, e.bottom - h);
            }
            UIManager::ShowLoading();  // a second show moves nothing again
        }
    }
}

TEST_F(StartupWindowsTest, TheBarEasesTowardsItsTarget) {
    Started();
    UILoading* loading = Loading();
    UIProgressBar& bar = *loading->ProgressSlider;
    UIManager::SetLoadingProgress(0.0f, false);

    // 0.2 per second at 0.25 s a frame until within 0.1 of 0.5, then slower.
    UIManager::SetLoadingProgress(0.5f, 0.2f, false);
    Step();
    EXPECT_FLOAT_EQ(bar.value(), 0.05f);
    float last = bar.value();
    bool slowed = false;
    for (int i = 0; i < 200; ++i) {
        Step();
        const float v = bar.value();
        EXPECT_LE(v, 0.5f);
        EXPECT_GE(v, last);
        if (v > 0.41f && v - last < 0.049f) slowed = true;
        last = v;
    }
    EXPECT_TRUE(slowed);
    EXPECT_NEAR(last, 0.5f, 1e-5);
    Step();
    EXPECT_EQ(bar.value(), last);  // approximately there: the bar stops

    struct Case {
        float from, target, step;
        std::vector<float> frames;  // the bar after each frame
    };
    const Case cases[] = {
        // A target of 0.99 or more is reached at full speed, exactly.
        {0.6f, 1.0f, 0.5f, {0.725f, 0.85f, 0.975f, 1.0f, 1.0f}},
        // A target on the other side of the speed is reached in one frame.
        {0.6f, 0.2f, 0.5f, {0.2f, 0.2f}},
        {0.2f, 0.9f, -0.5f, {0.9f, 0.9f}},
        // No speed and a target far above: the bar stays.
        {0.3f, 0.8f, 0.0f, {0.3f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        UIManager::SetLoadingProgress(c.from, false);
        UIManager::SetLoadingProgress(c.target, c.step, false);
        for (float expected : c.frames) {
            Step();
            EXPECT_FLOAT_EQ(bar.value(), expected);
        }
    }
}

TEST_F(StartupWindowsTest, TheBarNotifiesOnlyWhenAsked) {
    Started();
    UIProgressBar& bar = *Loading()->ProgressSlider;
    int changes = 0;
    EventDelegate::Add(bar.onChange, [&] { ++changes; });
    UIManager::SetLoadingProgress(0.0f, false);
    UIManager::SetLoadingProgress(0.5f, 1.0f, false);
    Step();
    EXPECT_FLOAT_EQ(bar.value(), 0.25f);
    EXPECT_EQ(changes, 0);
    UIManager::SetLoadingProgress(0.5f, 1.0f, true);
    Step();
    EXPECT_FLOAT_EQ(bar.value(), 0.5f);
    EXPECT_EQ(changes, 1);
    UIManager::SetLoadingProgress(0.1f, true);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace kez::test
