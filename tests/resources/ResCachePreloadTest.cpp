// Preloads, releases by path and url, groups and the download switches of
// the resource cache.

#include "tests/resources/BindingEnvironment.h"

namespace binding_env {
namespace {

using PreloadTest = BindingTest;

const engine::ObjectType& Tpl() { return engine::ObjectTemplate::StaticType(); }

// A finished preload leaves the template in the cache with a count of 0 and its loader idle. The
// binding below is checked without stepping a frame, which shows that it completes inside the
// call.
TEST_F(PreloadTest, APreloadLeavesTheAssetLoadedWithoutHolders) {
    Result r;
    ResCache::PreloadGameObject(kPlain, r.Callback());
    ASSERT_TRUE(FramesUntil([&] { return r.calls > 0; }));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(std::dynamic_pointer_cast<engine::ObjectTemplate>(r.obj));
    EXPECT_EQ(TemplateCount(kPlain), 0);
    EXPECT_TRUE(r.loader->IsIdle());
    // A binding made now finds it loaded and completes at once.
    Result bound;
    ResCache::AddGameObjectAsync(Object("parent"), kPlain, bound.Callback());
    EXPECT_TRUE(bound.ok);

    Result missing;
    // A path without an asset still gets its callback, with failure and no loader.
    ResCache::PreloadSpriteAtlas("Bind/Atlas/A/none.prefab", missing.Callback());
    ASSERT_TRUE(FramesUntil([&] { return missing.calls > 0; }));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.loader, nullptr);
}

// A group holds one reference on each bundle its assets need until the group is released by name.
TEST_F(PreloadTest, GroupsHoldTheirBundlesUntilReleased) {
    int calls = 0;
    bool ok = false;
    ResCache::PreloadAssets("ui", {kAtlasA, kPhoto}, [&](bool success, auto&, auto&) {
        ++calls;
        ok = success;
    });
    int second = 0;
    // The name "ui" is already taken by the running group, so this request gets no callback.
    ResCache::PreloadAssets("ui", {kAtlasB}, [&](bool, auto&, auto&) { ++second; });
    ASSERT_TRUE(FramesUntil([&] { return calls > 0; }));
    // Extra frames give the second callback time to arrive, so that its absence means something.
    Frames(4);
    EXPECT_TRUE(ok);
    EXPECT_EQ(second, 0);
    auto bundle = [](const std::string& url) {
        return AbstractLoader::GetCacheLoader<kez::AssetBundleLoader>(url, &engine::AssetBundle::StaticType());
    };
    ASSERT_TRUE(bundle("bind/atlas/a.bytes"));
    EXPECT_EQ(bundle("bind/atlas/a.bytes")->RefCount, 1);
    EXPECT_EQ(bundle("bind/tex/photo.bytes")->RefCount, 1);
    // Releasing an unknown group changes nothing.
    ResCache::ReleasePreload("nothing");
    EXPECT_EQ(bundle("bind/atlas/a.bytes")->RefCount, 1);
    ResCache::ReleasePreload("ui");
    // The loader is still in the cache with a count of 0, so it can be looked up and read here.
    EXPECT_EQ(bundle("bind/atlas/a.bytes")->RefCount, 0);

    int abCalls = 0;
    // Adds only successes, so a failed load would leave the wait below to run out.
    ResCache::PreloadABs("abs", {"bind/atlas/b.bytes"}, [&](bool success, auto&, auto&) { abCalls += success; });
    ASSERT_TRUE(FramesUntil([&] { return abCalls > 0; }));
    EXPECT_EQ(bundle("bind/atlas/b.bytes")->RefCount, 1);
    // Releasing by url gives back the reference taken through the group. The url that is not
    // loaded is passed over.
    ResCache::ReleaseABs({"bind/atlas/b.bytes", "bind/none.bytes"});
    EXPECT_EQ(bundle("bind/atlas/b.bytes")->RefCount, 0);
}

// The second path is loaded twice and released once, leaving 2 - 1 = 1. The path that was never
// loaded does not turn the result false.
TEST_F(PreloadTest, ReleaseAssetsGivesBackOneReferencePerPath) {
    ASSERT_TRUE(Template(kPlain));
    ASSERT_TRUE(Template(kNoAtlas));
    ASSERT_TRUE(Template(kNoAtlas));
    EXPECT_TRUE(ResCache::ReleaseAssets({kPlain, kNoAtlas, "Bind/Atlas/A/none.prefab"}, {&Tpl(), &Tpl(), &Tpl()}));
    EXPECT_EQ(TemplateCount(kPlain), 0);
    EXPECT_EQ(TemplateCount(kNoAtlas), 1);
    // Fewer types than paths: refused, nothing given back.
    EXPECT_FALSE(ResCache::ReleaseAssets({kNoAtlas, kPlain}, {&Tpl()}));
    EXPECT_EQ(TemplateCount(kNoAtlas), 1);
    EXPECT_TRUE(Logged(errors, "ReleaseAssets"));
}

// The enabled flag counts only while the test switch is on: turned off first, it has no effect
// until the switch is set.
TEST_F(PreloadTest, DownloadSwitches) {
    EXPECT_TRUE(ResCache::IsDownloadEnabled());
    ResCache::SetDownloadEnabled(false);
    EXPECT_TRUE(ResCache::IsDownloadEnabled());
    ResCache::SetDownloadSwitchTest(true);
    EXPECT_FALSE(ResCache::IsDownloadEnabled());
    ResCache::SetDownloadEnabled(true);
    EXPECT_TRUE(ResCache::IsDownloadEnabled());
}

TEST_F(PreloadTest, DownloadGroupsOfLocalBundlesSucceed) {
    std::vector<kez::DownloadStatus> statuses;
    ResCache::DownloadAssets(
        "local", {kAtlasA}, [&](kez::DownloadStatus s) { statuses.push_back(s); }, nullptr);
    // Success for a bundle already on the device is reported once, some frames after the call.
    ASSERT_TRUE(FramesUntil([&] { return !statuses.empty(); }, 40));
    EXPECT_EQ(statuses, std::vector<kez::DownloadStatus>{kez::DownloadStatus::Success});
    // A cancelled group ends without its callback.
    std::vector<kez::DownloadStatus> cancelled;
    ResCache::DownloadABs(
        "gone", {"bind/atlas/b.bytes"}, [&](kez::DownloadStatus s) { cancelled.push_back(s); }, nullptr, 0.5f);
    // Cancels before a frame has run, then lets 12 frames (3 s) pass to show that no status
    // follows.
    ResCache::CancelDownload("gone");
    Frames(12);
    EXPECT_TRUE(cancelled.empty());
}

}  // namespace
}  // namespace binding_env
