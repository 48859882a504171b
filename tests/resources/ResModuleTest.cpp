/*
 * Drives the resource module as a component in a real player loop and checks what reaches the
 * loaders. Time moves only through explicit steps, so each test decides when a collection or trim
 * falls due. Loaders made by hand count their disposals, which shows when the pump or a reset
 * frees them.
 */
#include "platform/app/Application.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractDownloader.h"
#include "resources/ResModule.h"
#include "tests/resources/LoaderTestSupport.h"
#include "tests/ui/richtext/FixedAdvanceDevice.h"

namespace {

using namespace loader_test;
using kez::ResModule;

class ResModuleTest : public LoaderTest {
protected:
    void SetUp() override {
        // The loop is reset before the module is created and again before the base fixture is torn
        // down, so no routine of the module runs outside its test.
        engine::PlayerLoop::Reset();
        LoaderTest::SetUp();
        go_ = engine::GameObject::Create("AppRoot");
        module_ = go_->AddComponent<ResModule>();
    }
    void TearDown() override {
        engine::PlayerLoop::Reset();
        LoaderTest::TearDown();
    }
    engine::GameObject* go_ = nullptr;
    ResModule* module_ = nullptr;
};

// The flag waits for the next periodic trim of the pump, which frees every
// idle loader; the scripts' callback outlives a reset.
TEST_F(ResModuleTest, LowMemoryFlagsTheLoadersForAFullTrimAndCallsTheScripts) {
    ASSERT_EQ(ResModule::Instance(), module_);
    // The interval of a million seconds leaves the periodic trim as the only thing that can free
    // the idle loader.
    ResModule::SetAutoGCTime({1e6f});  // no step-wise collection in the way
    engine::PlayerLoop::Step(0.1);     // the first collections, at once, on nothing
    auto idle = ManualLoader::Loader("idle.bytes");
    idle->Start();
    idle->Release();
    int calls = 0;
    module_->SetLowMemoryCallback([&] { ++calls; });
    engine::Application::SignalLowMemory();
    EXPECT_TRUE(AbstractLoader::IsLowMemory());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Logged(logs, "OnLowMemory"));
    engine::PlayerLoop::Step(0.1);
    EXPECT_EQ(idle->disposed, 0);
    // Without the higher limit a single step of 600 s would be cut to the maximum delta time and
    // the trim would not fall due.
    engine::Time::SetMaximumDeltaTime(600);
    engine::PlayerLoop::Step(600);
    EXPECT_EQ(idle->disposed, 1);
    EXPECT_FALSE(AbstractLoader::IsLowMemory());

    ResModule::Reset();
    engine::Application::SignalLowMemory();
    EXPECT_EQ(calls, 2);
}

TEST_F(ResModuleTest, ResetStopsTheModulesRoutinesReleasesTheRichTextDeviceAndEveryLoader) {
    auto loader = ManualLoader::Loader("a.bytes");
    loader->Start();
    ASSERT_EQ(AbstractLoader::GetCacheLoader<ManualLoader>("a.bytes", &engine::Asset::StaticType()), loader);

    bool resumed = false;
    module_->StartCoroutine([&]() -> engine::Routine {
        co_await engine::WaitForSeconds(0.1f);
        resumed = true;
    }());

    auto device = std::make_shared<kez::quillset::testing::FixedAdvanceDevice>();
    kez::quillset::QsEngine::RegisterDevice(device);

    ResModule::Reset();
    // 0.5 s is well past the routine's 0.1 s wait, so a routine that was still scheduled would be
    // due in this step.
    engine::PlayerLoop::Step(0.5);

    EXPECT_EQ(device->releases, 1);
    EXPECT_EQ(kez::quillset::QsEngine::Device, nullptr);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<ManualLoader>("a.bytes", &engine::Asset::StaticType()), nullptr);
    EXPECT_EQ(loader->disposed, 1);
    EXPECT_EQ(kez::AbstractDownloader::PoolCount(), 0u);
}

TEST_F(ResModuleTest, TheFramePumpFreesIdleLoadersStepByStep) {
    // With a 1 s interval the loop below has 30 steps of 0.1 s, 3 s in all, which leaves room for
    // more than one collection.
    AbstractLoader::SetAutoGCIntervalTime(1.f);
    auto loader = ManualLoader::Loader("idle.bytes");
    loader->Start();
    loader->Release();
    ASSERT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
    // The first step-wise collection comes one interval after the pump starts.
    for (int i = 0; i < 30 && AbstractLoader::UnusedLoaderCount() > 0; ++i) engine::PlayerLoop::Step(0.1);
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u);
    EXPECT_EQ(loader->disposed, 1);
}

}  // namespace
