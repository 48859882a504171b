#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "startup/UIManager.h"

namespace kez {
namespace {

// A window that records its close calls.
class UIProbe : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIProbe)
    std::vector<std::string>* log = nullptr;
    void OnClose() override { log->push_back("OnClose:" + std::to_string(UIManager::IsOpen(UIName()))); }
    void Dispose() override {
        log->push_back("Dispose");
        UIBase::Dispose();
    }
};

class UIManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        lui_ = engine::GameObject::Create("LUi");
        lui_->SetTag("LUi");
        lui_->SetLayer(5);
        engine::GameObject::Create("Scheduler")->AddComponent<KEZScheduler>();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.25);
    }
    UIProbe* Probe(const char* name) {
        UIProbe* p = UIManager::InitUIComponent<UIProbe>(name);
        p->log = &log_;
        return p;
    }
    engine::GameObject* lui_ = nullptr;
    std::vector<std::string> log_;
};

TEST_F(UIManagerTest, WindowsLiveBelowTheLoadingRootAndAreReused) {
    UILoading* a = UIManager::ShowLoading();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->UIName(), "ui_loading");
    EXPECT_EQ(a->gameObject()->name(), "ui_loading");
    EXPECT_EQ(a->transform()->parent(), lui_->transform());
    EXPECT_EQ(a->gameObject()->layer(), 5);
    UILoading* b = UIManager::ShowLoading();
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->initCount(), 2);  // initialised again
    // Another class under a registered name: none, and nothing new is built.
    EXPECT_EQ(UIManager::InitUIComponent<UISplash>("ui_loading"), nullptr);
    EXPECT_EQ(UIManager::RegisteredCount(), 1u);
}

TEST_F(UIManagerTest, CloseRemovesTheEntryFirstAndDestroysAtFrameEnd) {
    UIProbe* p = Probe("ui_alert");
    engine::Ref<UIProbe> ref(p);
    UIManager::Close("ui_not_open");
    UIManager::Close("ui_alert", true);
    EXPECT_EQ(log_, (std::vector<std::string>{"OnClose:0", "Dispose"}));
    EXPECT_FALSE(UIManager::IsOpen("ui_alert"));
    EXPECT_TRUE(ref);  // the object lives until the end of the frame
    Step();
    EXPECT_FALSE(ref);

    log_.clear();
    Probe("ui_alert")->Close();  // through the registry, without OnClose
    EXPECT_EQ(log_, std::vector<std::string>{"Dispose"});
}

TEST_F(UIManagerTest, DeadWindowStaysRegisteredUntilCloseAll) {
    UILoading* w = UIManager::ShowLoading();
    engine::Object::DestroyImmediate(w->gameObject());
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));
    EXPECT_EQ(UIManager::ShowLoading(), nullptr);  // the dead entry, nothing rebuilt
    EXPECT_EQ(UIManager::RegisteredCount(), 1u);

    UIProbe* live = Probe("ui_tip");
    (void)live;
    UIManager::CloseAll();
    EXPECT_EQ(log_, std::vector<std::string>{"Dispose"});  // no OnClose, dead entry skipped
    EXPECT_EQ(UIManager::RegisteredCount(), 0u);
    EXPECT_FALSE(UIManager::IsOpen("ui_tip"));
    UIManager::CloseAll();                         // empty: nothing
    ASSERT_NE(UIManager::ShowLoading(), nullptr);  // a fresh window after the entry went
}

TEST_F(UIManagerTest, SplashWaitsOneFrameThenItsCloseDelay) {
    int calls = 0;
    UIManager::ShowSplash([&] { ++calls; }, 2);
    Step();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(UIManager::IsOpen("ui_splash"));
    Step();
    EXPECT_TRUE(UIManager::IsOpen("ui_splash"));
    Step();
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
}

TEST_F(UIManagerTest, SplashWithZeroCloseDelayClosesInTheCallbackFrame) {
    bool openInCallback = false;
    UIManager::ShowSplash([&] { openInCallback = UIManager::IsOpen("ui_splash"); }, 0);
    Step();
    EXPECT_TRUE(openInCallback);
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
}

TEST_F(UIManagerTest, SecondSplashReplacesTheFirstWait) {
    std::vector<int> calls;
    UIManager::ShowSplash([&] { calls.push_back(1); }, 1);
    UIManager::ShowSplash([&] { calls.push_back(2); }, 1);
    Step(3);
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_FALSE(UIManager::IsOpen("ui_splash"));
}

TEST_F(UIManagerTest, NoticeClosesOneFrameAfterItsCallback) {
    int calls = 0;
    UIManager::ShowKoInform([&] { ++calls; });
    Step(11);
    EXPECT_EQ(calls, 0);
    Step();  // 3 s
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(UIManager::IsOpen("ui_ko_inform"));
    Step();
    EXPECT_FALSE(UIManager::IsOpen("ui_ko_inform"));
}

}  // namespace
}  // namespace kez
