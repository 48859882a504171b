#include "platform/app/SystemInfo.h"
#include "tests/resources/LoaderTestSupport.h"

namespace {

using namespace loader_test;

// Makes `n` idle loaders of one kind, oldest first.
template <class L>
std::vector<std::shared_ptr<L>> Idle(const std::string& prefix, int n) {
    std::vector<std::shared_ptr<L>> out;
    for (int i = 0; i < n; ++i) {
        auto l = L::Loader(prefix + std::to_string(i));
        l->Start();
        l->Release();
        out.push_back(l);
    }
    return out;
}

TEST_F(LoaderTest, MemoryTierTable) {
    struct Case {
        int mb, ab, loader, proportion;
    };
    for (const Case& c : std::vector<Case>{{8000, 50, 300, 6},
                                           {4000, 50, 300, 6},
                                           {3999, 40, 250, 6},
                                           {3000, 40, 250, 6},
                                           {2999, 30, 200, 6},
                                           {1500, 30, 200, 6},
                                           {1499, 10, 100, 10},
                                           {1050, 10, 100, 10},
                                           {0, 10, 100, 10},
                                           {1049, 3, 50, 16},
                                           {512, 3, 50, 16},
                                           {511, 3, 60, 20},
                                           {1, 3, 60, 20}}) {
        EXPECT_EQ(AbstractLoader::ThresholdsForMemory(c.mb), (AbstractLoader::Thresholds{c.ab, c.loader, c.proportion}))
            << c.mb;
    }
    // Until the run step the defaults hold.
    EXPECT_EQ(AbstractLoader::ABLoaderDisposeThreshold, 15);
    EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, 100);
    EXPECT_EQ(AbstractLoader::DisposeProportion, 6);

    ManualLoader::Loader("a");
    engine::SystemInfo::SetSystemMemorySize(700);
    AbstractLoader::InitDisposeThreshold();
    EXPECT_EQ(AbstractLoader::CurrentUID(), 1u);
    EXPECT_EQ(AbstractLoader::ABLoaderDisposeThreshold, 3);
    EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, 50);
    EXPECT_EQ(AbstractLoader::DisposeProportion, 16);
    EXPECT_EQ(ManualLoader::Loader("b")->UID, 2u);
}

TEST_F(LoaderTest, StepCollectionKeepsTheProportion) {
    // 12 idle non-bundle loaders and 3 bundle loaders: 12 / 3 = 4 < 6, so the
    // oldest bundle loader goes.
    auto plain = Idle<ManualLoader>("n", 12);
    auto bundles = Idle<ManualBundleLoader>("b", 3);
    AbstractLoader::AutoGC();
    EXPECT_TRUE(bundles[0]->IsDisposed);
    EXPECT_FALSE(plain[0]->IsDisposed);
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 0);

    // Not again before 1.5 s of game time.
    Advance(1.0);
    AbstractLoader::AutoGC();
    EXPECT_FALSE(plain[0]->IsDisposed || bundles[1]->IsDisposed);
    // 1.5 s later: 12 / 2 = 6, so now the oldest non-bundle loader goes.
    Advance(0.5);
    AbstractLoader::AutoGC();
    EXPECT_TRUE(plain[0]->IsDisposed);
    EXPECT_FALSE(bundles[1]->IsDisposed);
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 1);

    // 18 and 3: the proportion is 6, so the oldest non-bundle loader goes.
    AbstractLoader::ResetStatics();
    plain = Idle<ManualLoader>("m", 18);
    bundles = Idle<ManualBundleLoader>("c", 3);
    AbstractLoader::AutoGC();
    EXPECT_TRUE(plain[0]->IsDisposed);
    EXPECT_FALSE(bundles[0]->IsDisposed);

    // Only bundle loaders idle: the oldest bundle loader goes.
    AbstractLoader::ResetStatics();
    bundles = Idle<ManualBundleLoader>("d", 2);
    AbstractLoader::AutoGC();
    EXPECT_TRUE(bundles[0]->IsDisposed);
    EXPECT_FALSE(bundles[1]->IsDisposed);

    // A proportion of 0 switches the step collection off.
    AbstractLoader::ResetStatics();
    AbstractLoader::DisposeProportion = 0;
    bundles = Idle<ManualBundleLoader>("e", 1);
    AbstractLoader::AutoGC();
    EXPECT_FALSE(bundles[0]->IsDisposed);
}

TEST_F(LoaderTest, PeriodicCollectionTrimsToTheTierThresholds) {
    engine::SystemInfo::SetSystemMemorySize(4096);
    AbstractLoader::InitDisposeThreshold();
    auto plain = Idle<ManualLoader>("n", 300);
    auto bundles = Idle<ManualBundleLoader>("b", 50);
    logs.clear();
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 300u);
    EXPECT_FALSE(Logged(logs, "DoGarbageCollect"));

    // One more idle loader, and 600 s later: exactly the oldest goes.
    auto extra = Idle<ManualLoader>("x", 1);
    Advance(599);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 301u);
    Advance(1);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 300u);
    EXPECT_EQ(AbstractLoader::UnusedABLoaderCount(), 50u);
    EXPECT_TRUE(plain[0]->IsDisposed);
    EXPECT_FALSE(plain[1]->IsDisposed);
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 1);
    EXPECT_TRUE(Logged(logs, "=========================DoGarbageCollect Start========================="));
    EXPECT_TRUE(Logged(logs, "=========================DoGarbageCollect Finish========================="));
}

TEST_F(LoaderTest, FullCollectionDisposeOrder) {
    auto plain = Idle<ManualLoader>("n", 3);
    auto bundles = Idle<ManualBundleLoader>("b", 3);
    std::vector<std::string> order;
    for (auto* group : {&plain})
        for (auto& l : *group) l->AddDisposeEvent([&order, l = l.get()] { order.push_back(l->Url); });
    for (auto& l : bundles) l->AddDisposeEvent([&order, l = l.get()] { order.push_back(l->Url); });
    AbstractLoader::ForceGCCollect();
    // The newest chosen bundle loader first, the oldest non-bundle loader last.
    EXPECT_EQ(order, (std::vector<std::string>{"b2", "b1", "b0", "n2", "n1", "n0"}));
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount() + AbstractLoader::UnusedABLoaderCount(), 0u);
}

TEST_F(LoaderTest, LowMemoryMakesTheNextPeriodicCollectionFreeEverything) {
    auto plain = Idle<ManualLoader>("n", 5);
    auto bundles = Idle<ManualBundleLoader>("b", 2);
    AbstractLoader::CheckGCCollect();  // the first check collects only above the thresholds
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 5u);
    AbstractLoader::SetIsLowMemory(true);
    // The step collection ignores the flag: one loader.
    AbstractLoader::AutoGC();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount() + AbstractLoader::UnusedABLoaderCount(), 6u);
    EXPECT_TRUE(AbstractLoader::IsLowMemory());
    Advance(600);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount() + AbstractLoader::UnusedABLoaderCount(), 0u);
    EXPECT_FALSE(AbstractLoader::IsLowMemory());
    for (auto& l : plain) EXPECT_TRUE(l->IsDisposed);
}

TEST_F(LoaderTest, TheDefaultThresholdUnloadsAfterThe401stDisposal) {
    EXPECT_EQ(AbstractLoader::AutoUnloadUnusedThreshold(), 400);
    auto first = Idle<ManualLoader>("a", 400);
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 400);
    AbstractLoader::AutoUnloadUnusedAssets();
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 400);
    auto one = Idle<ManualLoader>("b", 1);
    AbstractLoader::AutoGC();  // the 401st disposal
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 401);
    AbstractLoader::AutoUnloadUnusedAssets();
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 0);
}

TEST_F(LoaderTest, EngineWideUnloadAfterTheDisposalThreshold) {
    // A real asset whose loader the collector frees (its bundle stays open as
    // a cached bundle): once the schedule passes the threshold, unreferenced
    // engine assets go.
    kez::KEZConf::InitConfig(R"({"cache_abs": ["misc/all.bytes"]})");
    AbstractLoader::SetAutoUnloadUnusedThreshold(2);
    AbstractLoader::SetAutoUnloadUnusedThreshold(0);  // ignored
    EXPECT_EQ(AbstractLoader::AutoUnloadUnusedThreshold(), 2);
    AbstractLoader::SetAutoGCIntervalTime(-1);  // ignored
    EXPECT_FLOAT_EQ(AbstractLoader::AutoGCIntervalTime(), 1.5f);
    std::weak_ptr<engine::Asset> text;
    {
        auto t = TestAssetLoader::Loader("Misc/readme.txt", engine::Asset::StaticType(), kez::LoaderMode::Sync);
        t->Start();
        text = t->Asset();
        t->Release();
    }
    auto plain = Idle<ManualLoader>("n", 2);
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 3u);
    for (int frame = 0; frame < 3; ++frame) {
        AbstractLoader::AutoGC();
        AbstractLoader::CheckGCCollect();
        AbstractLoader::AutoUnloadUnusedAssets();
        Advance(1.5);
        if (frame < 2) {
            EXPECT_FALSE(text.expired()) << frame;
        }
    }
    // The third disposal passed the threshold: the unload ran in that frame.
    EXPECT_TRUE(text.expired());
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 0);

    // DisposeUnusedLoaders: forced collection, the web reset, the unload.
    int webResets = 0;
    AbstractLoader::SetWebResetHook([&] { ++webResets; });
    auto more = Idle<ManualLoader>("m", 2);
    AbstractLoader::DisposeUnusedLoaders();
    EXPECT_EQ(webResets, 1);
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u);
    EXPECT_EQ(AbstractLoader::UnloadUnusedSchedule(), 0);
}

}  // namespace
