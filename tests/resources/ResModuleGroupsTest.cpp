// The resource module's groups, listeners, memory tiers and reset on the
// loader fixtures, with web bundles from a local content server.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/app/SystemInfo.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "tests/resources/WebBundles.h"
#include "tests/ui/richtext/FixedAdvanceDevice.h"

namespace {

using namespace loader_env;
using namespace std::chrono_literals;
using kez::DownloadStatus;
using kez::ResManager;
using kez::ResModule;

// The expected url sets in BundleUrlSetsHoldEveryDependencyOnce show the dependencies that the
// reference counts rest on: kTop needs kFirst and kSecond, kExtra needs kFirst.
constexpr const char* kTop = "pack/ui/top.bytes";
constexpr const char* kFirst = "pack/base/first.bytes";
constexpr const char* kSecond = "pack/base/second.bytes";
constexpr const char* kExtra = "pack/web/extra.bytes";
// No bundle loads under this url, so listing it makes that one load fail.
constexpr const char* kMissing = "pack/none/missing.bytes";

// Adds the web bundles to the loader environment and turns the module's callbacks into vectors. A
// test can then check the number, order and values of the calls with one comparison, and an empty
// vector means the callback was not called.
class ResModuleGroupsTest : public LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        web.Configure();
    }

    // Group callbacks carry only the flag, so object and loader must be null on success as well as
    // on failure. The delegate keeps a reference to the vector, which must outlive every possible
    // call.
    static ResManager::LoadDelegate FlagsInto(std::vector<bool>& flags) {
        return [&flags](bool ok, const auto& obj, const auto& loader) {
            EXPECT_EQ(obj, nullptr);
            EXPECT_EQ(loader, nullptr);
            flags.push_back(ok);
        };
    }
    static ResManager::DownloadDelegate StatusesInto(std::vector<DownloadStatus>& out) {
        return [&out](DownloadStatus s) { out.push_back(s); };
    }
    static ResManager::DownloadGroupProgressDelegate ProgressInto(std::vector<float>& out) {
        return [&out](float p) { out.push_back(p); };
    }
    // A bundle that has just been requested is not in the cache yet, so the loaders still in
    // flight are searched too.
    static bool Started(const std::string& url) {
        return CachedBundle(url) || AbstractLoader::GetTmpLoader<AssetBundleLoader>(url, kez::Pool::Async,
                                                                                    &engine::AssetBundle::StaticType());
    }

    // gtest builds a new fixture object for each test, so bundles made in one test do not carry
    // over through this member.
    WebBundles web;
};

using Flags = std::vector<bool>;
using Statuses = std::vector<DownloadStatus>;

// ---------------------------------------------------------------- preload groups

TEST_F(ResModuleGroupsTest, APreloadGroupHoldsOneReferencePerBundleUntilItIsReleased) {
    Flags first, second;
    // kTop is listed twice on purpose: the group must end up with two loaders, not three, and with
    // a single reference on kTop.
    module_->PreloadABsAsync("g", {kTop, kSecond, kTop}, FlagsInto(first));
    module_->PreloadABsAsync("g", {kFirst}, FlagsInto(second));  // the group exists: ignored
    ASSERT_TRUE(FramesUntil([&] { return !first.empty(); }));
    // One more frame gives the ignored second request a chance to call back by mistake.
    Frame();
    EXPECT_EQ(first, Flags{true});
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(module_->PreloadGroupLoaders("g").size(), 2u);
    EXPECT_EQ(CachedBundle(kTop)->RefCount, 1);
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 2);  // the group's and the top bundle's dependency

    module_->ReleasePreloadLoaders("g");
    EXPECT_FALSE(module_->HasPreloadGroup("g"));
    // Releasing the group only drops its references. kTop is idle but still cached, so it keeps
    // its own reference on kSecond, whose count goes from 2 to 1 and not to 0.
    EXPECT_EQ(CachedBundle(kTop)->RefCount, 0);
    EXPECT_TRUE(CachedBundle(kTop)->IsIdle());
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 1);
    module_->ReleasePreloadLoaders("g");  // no longer held: nothing happens
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 1);
    EXPECT_FALSE(Logged(errors, "RefCount is Less Than 0"));
}

// The flag is the result of the whole group: one failed bundle makes it false even though the
// other loaded. The loaded one stays referenced until the group is released.
TEST_F(ResModuleGroupsTest, AGroupWithAFailedBundleCallsBackFalseAndHoldsWhatLoaded) {
    Flags some, none;
    module_->PreloadABsAsync("some", {kSecond, kMissing}, FlagsInto(some));
    module_->PreloadABsAsync("none", {kMissing}, FlagsInto(none));
    ASSERT_TRUE(FramesUntil([&] { return !some.empty() && !none.empty(); }));
    EXPECT_EQ(some, Flags{false});
    EXPECT_EQ(none, Flags{false});
    EXPECT_EQ(module_->PreloadGroupLoaders("some").size(), 1u);
    EXPECT_TRUE(module_->PreloadGroupLoaders("none").empty());
    // A group whose only load failed holds no loaders, and releasing it must not lower any count.
    module_->ReleasePreloadLoaders("none");
    module_->ReleasePreloadLoaders("some");
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 0);
    EXPECT_FALSE(Logged(errors, "RefCount is Less Than 0"));
}

// Released before its loads finished: every reference it took goes back, and
// the name is free for a new group.
TEST_F(ResModuleGroupsTest, ReleasingAGroupWhileItLoadsGivesBackEveryReference) {
    Flags flags;
    module_->PreloadABsAsync("g", {kFirst, kSecond}, FlagsInto(flags));
    // Guards the premise of the test: at the release the loads must still be running, or this
    // would only repeat the plain release case.
    ASSERT_EQ(CachedBundle(kFirst), nullptr);
    module_->ReleasePreloadLoaders("g");
    // Releasing the group does not cancel the loads. They still finish and reach the cache, and
    // the two further frames leave time for the late references to be given back.
    ASSERT_TRUE(FramesUntil([&] { return CachedBundle(kFirst) && CachedBundle(kSecond); }));
    Frames(2);
    for (const char* url : {kFirst, kSecond}) {
        EXPECT_EQ(CachedBundle(url)->RefCount, 0) << url;
        EXPECT_TRUE(CachedBundle(url)->IsIdle()) << url;
    }
    EXPECT_TRUE(flags.empty());

    Flags again;
    // kFirst is already cached with a count of 0 here, so the new group has to raise it to 1 and
    // still report through its callback.
    module_->PreloadABsAsync("g", {kFirst}, FlagsInto(again));
    ASSERT_TRUE(FramesUntil([&] { return !again.empty(); }));
    EXPECT_EQ(again, Flags{true});
    EXPECT_EQ(CachedBundle(kFirst)->RefCount, 1);
}

TEST_F(ResModuleGroupsTest, TheConfiguredPreloadStartsOneBundleEveryTenthOfASecond) {
    // The argument is a JSON fragment that starts with a comma because it continues the
    // configuration's other fields. It lists kFirst, kMissing and kSecond in that order.
    web.Configure(std::string(R"(, "preload_abs": [")") + kFirst + R"(", ")" + kMissing + R"(", ")" + kSecond + "\"]");
    Flags flags;
    module_->PreloadABsAsync(FlagsInto(flags));
    EXPECT_TRUE(Started(kFirst));
    EXPECT_EQ(module_->PreloadLoaderCount(), 1u);
    // 0.06 s is short of the 0.1 s spacing, so the count stays at 1. The next step brings the time
    // to 0.12 s and starts the second entry, kMissing, while kSecond still has to wait.
    engine::PlayerLoop::Step(0.06);
    EXPECT_EQ(module_->PreloadLoaderCount(), 1u);
    engine::PlayerLoop::Step(0.06);
    EXPECT_EQ(module_->PreloadLoaderCount(), 2u);
    EXPECT_FALSE(Started(kSecond));
    ASSERT_TRUE(FramesUntil([&] { return !flags.empty(); }));
    // The failed load does not change the flag.
    EXPECT_EQ(flags, Flags{true});
    // The loader of the missing bundle is counted as well, which makes three for the three
    // configured entries.
    EXPECT_EQ(module_->PreloadLoaderCount(), 3u);
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 1);
    // Forgotten, not released: the reset releases them with every loader.
    module_->ReleasePreloadLoaders();
    EXPECT_EQ(module_->PreloadLoaderCount(), 0u);
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 1);
}

// ---------------------------------------------------------------- download groups

TEST_F(ResModuleGroupsTest, ADownloadGroupFetchesTheBundlesWithRecordsAndReportsProgress) {
    // Make leaves a download record in the preferences under extra.key, and that record is what
    // marks kExtra as still to be fetched. kFirst has none and needs no request.
    const auto extra = web.Make(PkgRes(), kExtra);
    Statuses done;
    std::vector<float> progress;
    module_->DownloadABsAsync("g", {kFirst, kExtra}, StatusesInto(done), ProgressInto(progress), 0);
    EXPECT_TRUE(module_->IsDownloadGroupRunning("g"));
    EXPECT_EQ(progress.size(), 1u);  // the first check runs inside the call
    ASSERT_TRUE(StepUntil([&] { return !done.empty(); }));
    EXPECT_EQ(done, Statuses{DownloadStatus::Success});
    // Reported progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.f);
    EXPECT_FALSE(module_->IsDownloadGroupRunning("g"));
    // Success removes the record and leaves the served bytes under DataRes, so the bundle no
    // longer counts as waiting for download.
    EXPECT_FALSE(engine::Preferences::HasKey(extra.key));
    EXPECT_EQ(ReadBytes(DataRes() / kExtra), extra.bytes);
    EXPECT_EQ(web.server.RequestCount(extra.route), 1u);
}

TEST_F(ResModuleGroupsTest, AGroupWithoutRecordsSucceedsAfterItsFirstWaitAndOneFrame) {
    Statuses done;
    std::vector<float> progress;
    module_->DownloadABsAsync("g", {kFirst, kSecond}, StatusesInto(done), ProgressInto(progress), 0);
    // With nothing to download the first check, made inside the call, already reports 1. The
    // completion still comes later, on the second frame, and never from within the call.
    EXPECT_EQ(progress, std::vector<float>{1.f});
    Frame();
    EXPECT_TRUE(done.empty());
    Frame();
    EXPECT_EQ(done, Statuses{DownloadStatus::Success});

    // With an interval, the first wait is that long.
    Statuses slow;
    module_->DownloadABsAsync("s", {kFirst}, StatusesInto(slow), nullptr, 2.f);
    // Seven frames must fall short of the 2 s wait, and nine must cover it plus the closing frame.
    // These counts depend on the length of a test frame.
    Frames(7);
    EXPECT_TRUE(slow.empty());
    Frames(2);
    EXPECT_EQ(slow, Statuses{DownloadStatus::Success});
    EXPECT_EQ(web.server.Requests().size(), 0u);
}

TEST_F(ResModuleGroupsTest, GroupsNeedingOneBundleShareItsDownloadAndASecondRequestForARunningGroupIsIgnored) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    // The answer is held back partway through the body, which keeps the download open while both
    // groups wait for it.
    web.server.Slow(extra.route, extra.bytes, extra.bytes.size() / 2, 200ms);
    Statuses a, b, ignored;
    std::vector<float> ignoredProgress;
    module_->DownloadABsAsync("a", {kExtra}, StatusesInto(a), nullptr, 0);
    // kSecond has no record, so this group too waits for kExtra alone.
    module_->DownloadABsAsync("b", {kSecond, kExtra}, StatusesInto(b), nullptr, 0);
    // This request names only kSecond, which would be done within a few frames. If it were run
    // after all, its callbacks would show up before the slow download ends.
    module_->DownloadABsAsync("a", {kSecond}, StatusesInto(ignored), ProgressInto(ignoredProgress), 0);
    ASSERT_TRUE(StepUntil([&] { return !a.empty() && !b.empty(); }));
    // Two more frames would reveal a completion that is reported twice or late.
    Frames(2);
    EXPECT_EQ(a, Statuses{DownloadStatus::Success});
    EXPECT_EQ(b, Statuses{DownloadStatus::Success});
    EXPECT_TRUE(ignored.empty());
    EXPECT_TRUE(ignoredProgress.empty());
    EXPECT_EQ(web.server.RequestCount(extra.route), 1u);
}

// After RemoveDownloadCallback the run keeps reporting progress to the
// callback it found; a new request of the name while it runs registers a
// completion callback that the run calls, and a progress callback it does not.
TEST_F(ResModuleGroupsTest, RemovedCallbacksEndNoRunAndANewRequestOnlyGetsTheCompletion) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    web.server.Slow(extra.route, extra.bytes, extra.bytes.size() / 2, 200ms);
    Statuses first, second;
    std::vector<float> firstProgress, secondProgress;
    module_->DownloadABsAsync("g", {kExtra}, StatusesInto(first), ProgressInto(firstProgress), 0);
    module_->RemoveDownloadCallback("g");
    module_->DownloadABsAsync("g", {kExtra}, StatusesInto(second), ProgressInto(secondProgress), 0);
    // Taken after the second request, so that a larger count later proves that the old run went on
    // reporting to the first progress callback.
    const std::size_t reported = firstProgress.size();
    ASSERT_TRUE(StepUntil([&] { return !second.empty(); }));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, Statuses{DownloadStatus::Success});
    EXPECT_GT(firstProgress.size(), reported);
    EXPECT_FLOAT_EQ(firstProgress.back(), 1.f);
    EXPECT_TRUE(secondProgress.empty());
}

// A run that ReleaseDownloads forgot ends without touching a newer run of the
// same name, which reports when its own downloads are done.
TEST_F(ResModuleGroupsTest, AForgottenRunLeavesANewerRunOfTheNameAlone) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    // The 300 ms delay lets the old run, which has nothing to download, reach its end while the
    // new run is still busy.
    web.server.Slow(extra.route, extra.bytes, extra.bytes.size() / 2, 300ms);
    Statuses old, current;
    module_->DownloadABsAsync("g", {kFirst}, StatusesInto(old), nullptr, 0);
    module_->ReleaseDownloads();
    bool downloadedWhenCalled = false;
    module_->DownloadABsAsync(
        "g", {kExtra},
        [&](DownloadStatus s) {
            current.push_back(s);
            // The record is checked inside the callback. A check after the wait could find the
            // download finished even if the completion had come too early.
            downloadedWhenCalled = !engine::Preferences::HasKey(extra.key);
        },
        nullptr, 0);
    ASSERT_TRUE(StepUntil([&] { return !current.empty(); }));
    EXPECT_TRUE(old.empty());
    EXPECT_EQ(current, Statuses{DownloadStatus::Success});
    EXPECT_TRUE(downloadedWhenCalled);
}

// Sizes past 2 GiB: a 32-bit total would turn negative.
TEST_F(ResModuleGroupsTest, DownloadGroupSizesAreSixtyFourBit) {
    // The size given here goes into the record and replaces the real length. Cut to 32 signed
    // bits, 3,000,000,000 would become -1,294,967,296.
    const auto extra = web.Make(PkgRes(), kExtra, 3'000'000'000);
    Statuses done;
    std::vector<float> progress;
    module_->DownloadABsAsync("g", {kExtra}, StatusesInto(done), ProgressInto(progress), 0);
    ASSERT_TRUE(StepUntil([&] { return !done.empty(); }));
    EXPECT_EQ(done, Statuses{DownloadStatus::Success});
    for (float p : progress) EXPECT_GE(p, 0.f);
    // Progress is the number of bytes received divided by the recorded size, so it ends far below
    // 1 here. The group succeeds all the same, because completion does not wait for progress to
    // reach 1.
    EXPECT_FLOAT_EQ(progress.back(), static_cast<float>(extra.bytes.size()) / 3e9f);
}

TEST_F(ResModuleGroupsTest, AFailedOrUnreadableDownloadFailsTheGroupAndKeepsTheRecord) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    web.server.Status(extra.route, 404, "gone");
    // A record written by hand under the key prefix and the bundle url. It is well-formed JSON but
    // holds only an md5 field, which is not enough to start a download.
    engine::Preferences::SetString(std::string("__lazy_web_download__") + kSecond, R"({"md5": "no res"})");
    Statuses failed, unreadable;
    module_->DownloadABsAsync("failed", {kExtra}, StatusesInto(failed), nullptr, 0);
    module_->DownloadABsAsync("unreadable", {kSecond}, StatusesInto(unreadable), nullptr, 0);
    ASSERT_TRUE(StepUntil([&] { return !failed.empty() && !unreadable.empty(); }));
    EXPECT_EQ(failed, Statuses{DownloadStatus::Failed});
    EXPECT_EQ(unreadable, Statuses{DownloadStatus::Failed});
    // After a failure the record stays and no file appears under DataRes, so the bundle still
    // counts as not downloaded.
    EXPECT_TRUE(engine::Preferences::HasKey(extra.key));
    EXPECT_FALSE(fs::exists(DataRes() / kExtra));
}

TEST_F(ResModuleGroupsTest, KeyedProgressAndTheGlobalListenerFollowABundleDownload) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    web.server.Slow(extra.route, extra.bytes, extra.bytes.size() / 2, 200ms);
    std::vector<std::string> keyed;
    // Counts calls to the callbacks that must stay silent; it has to be 0 at the end.
    int later = 0;
    module_->AddDownloadProgressCallback(kExtra, [&](const std::string& key, float) { keyed.push_back(key); });
    module_->AddDownloadProgressCallback(kExtra, [&](const std::string&, float) { ++later; });  // the first stays
    module_->AddDownloadProgressCallback("", [&](const std::string&, float) { ++later; });
    struct Heard {
        DownloadStatus status;
        std::string path, md5;
    };
    std::vector<Heard> heard;
    // The single listener hears of every bundle, so it gets path and md5 with each call. The last
    // call must be the success, after any progress calls.
    module_->SetDownloadAssetCallback([&](DownloadStatus s, float, const std::string& path, const std::string& md5) {
        heard.push_back({s, path, md5});
    });
    Statuses done;
    module_->DownloadABsAsync("g", {kExtra}, StatusesInto(done), nullptr, 0);
    ASSERT_TRUE(StepUntil([&] { return !done.empty(); }));
    EXPECT_FALSE(keyed.empty());
    EXPECT_TRUE(std::all_of(keyed.begin(), keyed.end(), [](const std::string& k) { return k == kExtra; }));
    EXPECT_EQ(later, 0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().status, DownloadStatus::Success);
    EXPECT_EQ(heard.back().path, kExtra);
    EXPECT_EQ(heard.back().md5, extra.md5);

    // The counts are saved before both kinds of callback are removed. The module's notification
    // methods are then called directly, so a callback left behind would raise a count.
    const std::size_t keyedCalls = keyed.size(), heardCalls = heard.size();
    module_->DelDownloadProgressCallback(kExtra);
    module_->OnDownloadProgress(kExtra, 0.5f);
    module_->ReleaseDownloads();  // clears the listener
    module_->OnDownloadAssetCallback(DownloadStatus::Progress, 0.5f, "x", "y");
    EXPECT_EQ(keyed.size(), keyedCalls);
    EXPECT_EQ(heard.size(), heardCalls);
}

// ---------------------------------------------------------------- memory tiers, bundle url sets, pump, reset

TEST_F(ResModuleGroupsTest, MemoryTiersPickOneValue) {
    // Each row gives the memory size, the number of values to choose from and the expected index.
    // An empty list gives -1. With seven values a size of 0 picks index 3, above the index 1 for
    // 300 MB, so 0 is not treated as the smallest machine.
    struct Case {
        int mb;
        std::size_t count;
        int index;
    };
    const Case cases[] = {{6000, 3, 2}, {6000, 7, 6}, {0, 7, 3},    {0, 3, 0},    {3500, 7, 5},
                          {3500, 6, 5}, {2000, 5, 4}, {2000, 4, 3}, {1100, 4, 3}, {1000, 4, 2},
                          {600, 2, 1},  {300, 7, 1},  {6000, 1, 0}, {6000, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ResModule::MemoryTierIndex(c.mb, c.count), c.index) << c.mb << " MB, " << c.count << " values";

    // At 6000 MB the last value of a list is chosen: index 2 of three gives 3 s, and index 6 of
    // seven gives 70.
    engine::SystemInfo::SetSystemMemorySize(6000);
    ResModule::SetAutoGCTime({1.f, 2.f, 3.f});
    EXPECT_FLOAT_EQ(AbstractLoader::AutoGCIntervalTime(), 3.f);
    ResModule::SetAutoGCTime({-1.f, -1.f, -1.f});  // not above 0: ignored
    EXPECT_FLOAT_EQ(AbstractLoader::AutoGCIntervalTime(), 3.f);
    // An empty list is not ignored like a value that is not above 0: it sets the default, 1.5 s
    // here and 400 for the threshold below.
    ResModule::SetAutoGCTime({});
    EXPECT_FLOAT_EQ(AbstractLoader::AutoGCIntervalTime(), 1.5f);
    ResModule::SetAutoUnloadUnusedThreshold({10, 20, 30, 40, 50, 60, 70});
    EXPECT_EQ(AbstractLoader::AutoUnloadUnusedThreshold(), 70);
    ResModule::SetAutoUnloadUnusedThreshold({});
    EXPECT_EQ(AbstractLoader::AutoUnloadUnusedThreshold(), 400);
    engine::SystemInfo::Reset();
}

TEST_F(ResModuleGroupsTest, BundleUrlSetsHoldEveryDependencyOnce) {
    using V = std::vector<std::string>;
    // With true the name is a bundle url; with false it is an asset path, which is first mapped to
    // its bundle.
    EXPECT_EQ(ResModule::GetAllABUrl(kTop, true), (V{kTop, kFirst, kSecond}));
    EXPECT_EQ(ResModule::GetAllABUrl("Pack/UI/Top/note.txt", false), (V{kTop, kFirst, kSecond}));
    // The extra asset gives kExtra and kFirst. The top asset then adds kTop, skips kFirst, which
    // is already there, and adds kSecond. The icon lies in the same bundle and adds nothing.
    EXPECT_EQ(ResModule::GetAllABUrls({"Pack/Web/Extra/note.txt", "Pack/UI/Top/note.txt", "Pack/UI/Top/icon"}, false),
              (V{kExtra, kFirst, kTop, kSecond}));
    EXPECT_EQ(ResModule::GetAllABUrls({}, false), V{});
}

TEST_F(ResModuleGroupsTest, TheFramePumpStepsTheAudioManagerOncePerFrame) {
    int steps = 0;
    // The callback is installed under this fixture as its owner and refers to a local counter, so
    // it must be removed before the test returns.
    ResModule::AudioManagerUpdate.Install(this, [&] { ++steps; });
    Frames(3);
    ResModule::AudioManagerUpdate.Remove(this);
    EXPECT_EQ(steps, 3);
}

// The reset in its order: routines and groups first, the shader cache, the
// rich-text device, the audio manager, the lifetime bindings, downloaders,
// loaders, web images.
TEST_F(ResModuleGroupsTest, TheResetRunsItsStepsInOrder) {
    // The cache must hold something first, or its count of 0 in the audio step below would prove
    // nothing.
    kez::ShaderCache::Initialize();
    ASSERT_GT(kez::ShaderCache::Count(), 0u);
    Flags preloaded;
    module_->PreloadABsAsync("held", {kFirst}, FlagsInto(preloaded));
    ASSERT_TRUE(FramesUntil([&] { return !preloaded.empty(); }));
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    // The server withholds the answer, so the download is still open when the reset comes. The
    // wait below makes sure that the request has reached the server by then.
    web.server.Stall(extra.route, 10s);
    Statuses done;
    module_->DownloadABsAsync("g", {kExtra}, StatusesInto(done), nullptr, 0);
    ASSERT_TRUE(StepUntil([&] { return web.server.RequestCount(extra.route) == 1; }));
    auto device = std::make_shared<kez::quillset::testing::FixedAdvanceDevice>();
    kez::quillset::QsEngine::RegisterDevice(device);

    std::vector<std::string> order;
    // The hooks act as probes within the reset. At this point groups, shader cache and device must
    // be gone, while the bundle loader and the one downloader must still exist.
    ResModule::AudioManagerReset.Install(this, [&] {
        order.push_back("audio");
        EXPECT_FALSE(module_->HasPreloadGroup("held"));
        EXPECT_FALSE(module_->IsDownloadGroupRunning("g"));
        EXPECT_EQ(kez::ShaderCache::Count(), 0u);
        EXPECT_EQ(device->releases, 1);
        EXPECT_NE(CachedBundle(kFirst), nullptr);
        EXPECT_EQ(kez::AbstractDownloader::PoolCount(), 1u);
    });
    ResModule::ClearLifetimeBindings.Install(this, [&] {
        order.push_back("bindings");
        EXPECT_NE(CachedBundle(kFirst), nullptr);
        EXPECT_EQ(kez::AbstractDownloader::PoolCount(), 1u);
    });
    // The web hook comes last, so by now both the loaders and the downloaders must be gone.
    AbstractLoader::SetWebResetHook([&] {
        order.push_back("web");
        EXPECT_EQ(CachedBundle(kFirst), nullptr);
        EXPECT_EQ(kez::AbstractDownloader::PoolCount(), 0u);
    });
    ResModule::Reset();
    // All three hooks capture locals of this test and would dangle if they stayed installed.
    ResModule::AudioManagerReset.Remove(this);
    ResModule::ClearLifetimeBindings.Remove(this);
    AbstractLoader::SetWebResetHook(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"audio", "bindings", "web"}));
    // The aborted request needs some steps to leave the HTTP client. Only then do the last frames
    // show that the group's completion does not arrive late.
    ASSERT_TRUE(StepUntil([] { return engine::HttpClient::Default().ActiveCount() == 0; }));
    Frames(3);
    EXPECT_TRUE(done.empty());
}

}  // namespace
