// The resource API on the loader fixtures: asset and bundle loads and their
// references, the local queries, the scripts' downloads from a local server,
// and the priority tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/assets/Texture.h"
#include "resources/AssetLoader.h"
#include "resources/ResManager.h"
#include "tests/resources/WebBundles.h"

namespace {

using namespace loader_env;
using namespace std::chrono_literals;
using kez::AssetLoader;
using kez::DownloadStatus;
using kez::ResManager;

// The top bundle depends on the first and second ones, which is what the dependency and reference
// checks rely on.
constexpr const char* kTop = "pack/ui/top.bytes";
constexpr const char* kFirst = "pack/base/first.bytes";
constexpr const char* kSecond = "pack/base/second.bytes";
constexpr const char* kExtra = "pack/web/extra.bytes";
// An asset path maps to its bundle by lower-casing the folder and adding ".bytes":
// "Pack/UI/Top/note.txt" belongs to "pack/ui/top.bytes".
constexpr const char* kTopNote = "Pack/UI/Top/note.txt";

// What load callbacks received.
struct Loads {
    // The shared pointers keep the object and loader alive for later checks, but they are not
    // counted in RefCount. That count changes through load requests and Release.
    struct Call {
        bool ok;
        std::shared_ptr<engine::Object> obj;
        std::shared_ptr<AbstractLoader> loader;
    };
    std::vector<Call> calls;
    // The returned callback captures this, so the Loads object must stay in place until the load
    // has ended.
    ResManager::LoadDelegate Callback() {
        return [this](bool ok, const auto& obj, const auto& loader) { calls.push_back({ok, obj, loader}); };
    }
};

class ResManagerTest : public LoaderEnvTest {
protected:
    void SetUp() override {
        // The base fixture goes first; overriding SetUp would otherwise skip it, as the test
        // framework makes just this one call.
        LoaderEnvTest::SetUp();
        web.Configure();
    }
    // Looks a loader up by path and type together, since one path can be requested as different
    // types.
    static std::shared_ptr<AssetLoader> CachedAsset(const std::string& path, const engine::ObjectType& type) {
        return AbstractLoader::GetCacheLoader<AssetLoader>(path, &type);
    }
    WebBundles web;
};

// ---------------------------------------------------------------- asset loads

TEST_F(ResManagerTest, AsynchronousRequestsForOnePathShareOneLoadAndEachOwnsAReference) {
    Loads a, b, c;
    ResManager::LoadAssetAsync<engine::TextAsset>(kTopNote, a.Callback());
    ResManager::LoadAssetAsync<engine::TextAsset>(kTopNote, b.Callback());
    // Neither request may call back before a frame has run, even though the bundle files are
    // local.
    EXPECT_TRUE(a.calls.empty());
    ASSERT_TRUE(FramesUntil([&] { return !a.calls.empty() && !b.calls.empty(); }));
    ASSERT_TRUE(a.calls[0].ok);
    EXPECT_EQ(a.calls[0].loader, b.calls[0].loader);
    EXPECT_EQ(a.calls[0].obj, b.calls[0].obj);
    EXPECT_EQ(TextOf(a.calls[0].obj), "top");
    // One loader serves both requests, but each of them took a reference of its own, so each
    // caller owes one Release.
    EXPECT_EQ(a.calls[0].loader->RefCount, 2);
    EXPECT_EQ(a.calls[0].loader, CachedAsset(kTopNote, engine::TextAsset::StaticType()));

    // Loaded already: the callback runs inside the call.
    ResManager::LoadAssetAsync<engine::TextAsset>(kTopNote, c.Callback());
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].loader->RefCount, 3);
    // Three requests need three releases. The loader becomes idle only when the last one brings
    // the count to zero.
    for (int i = 0; i < 3; ++i) c.calls[0].loader->Release();
    EXPECT_TRUE(c.calls[0].loader->IsIdle());
}

TEST_F(ResManagerTest, SynchronousLoadsFinishInsideTheCallAndKeepTheirReference) {
    Loads withCallback;
    ResManager::LoadAsset<engine::TextAsset>(kTopNote, withCallback.Callback());
    ASSERT_EQ(withCallback.calls.size(), 1u);
    EXPECT_EQ(TextOf(withCallback.calls[0].obj), "top");

    const auto text = ResManager::LoadAsset<engine::TextAsset>(kTopNote);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "top");
    // The form without a callback returns only the asset, yet it takes a reference too. A caller
    // who wants to give it back has to find the loader in the cache.
    EXPECT_EQ(CachedAsset(kTopNote, engine::TextAsset::StaticType())->RefCount, 2);

    // A base type finds the derived asset; a type the path has none of fails.
    const auto texture = ResManager::LoadAsset(std::string("Pack/UI/Top/atlas.png"), engine::Texture::StaticType());
    ASSERT_TRUE(texture);
    EXPECT_TRUE(std::dynamic_pointer_cast<engine::Texture2D>(texture));
    EXPECT_EQ(ResManager::LoadAsset<engine::Texture2D>(kTopNote), nullptr);

    // All assets of a type in the path's bundle, as one array.
    const auto all = ResManager::LoadAllAssets<engine::Texture2D>(kTopNote);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    // Types are compared by address, so this asks for the same type object and not merely an equal
    // name.
    EXPECT_EQ(&all->elementType(), &engine::Texture2D::StaticType());
    bool asyncAll = false;
    ResManager::LoadAllAssetsAsync<engine::Texture2D>(
        kTopNote, [&](bool ok, const std::shared_ptr<engine::AssetArray>& objs, const auto& loader) {
            // Comparing the pointers shows that the asynchronous call got the very array loaded
            // before, and not a new one with equal contents.
            asyncAll = ok && objs == all && loader != nullptr;
        });
    EXPECT_TRUE(asyncAll);  // the synchronous load finished its key
}

TEST_F(ResManagerTest, FailedAndEmptyRequestsCallBackWithNothing) {
    Loads missing, empty, emptyAsync, emptyBundle;
    ResManager::LoadAssetAsync<engine::TextAsset>("Pack/Nothing/Here/x.txt", missing.Callback());
    ResManager::LoadAsset<engine::TextAsset>("", empty.Callback());
    ResManager::LoadAssetAsync<engine::TextAsset>("", emptyAsync.Callback());
    ResManager::TryLoadRes("", emptyBundle.Callback());
    EXPECT_EQ(ResManager::LoadAsset<engine::TextAsset>(""), nullptr);
    // Only the missing path needs frames to fail. The empty ones are not waited for and must have
    // called back by now.
    ASSERT_TRUE(FramesUntil([&] { return !missing.calls.empty(); }));
    // All four must report failure in the same way: one call, false, and null for both pointers,
    // so a callback has to check ok before using the loader.
    for (Loads* l : {&missing, &empty, &emptyAsync, &emptyBundle}) {
        ASSERT_EQ(l->calls.size(), 1u);
        EXPECT_FALSE(l->calls[0].ok);
        EXPECT_EQ(l->calls[0].obj, nullptr);
        EXPECT_EQ(l->calls[0].loader, nullptr);
    }
    EXPECT_TRUE(Logged(errors, "url is null."));
}

// ---------------------------------------------------------------- bundle-only loads

TEST_F(ResManagerTest, TryLoadResGivesItsReferenceBack) {
    // Loaded and held: back at once, the count where it was.
    auto held = AssetBundleLoader::Loader(kFirst, LoaderMode::Sync);
    held->Start();
    Loads loaded;
    ResManager::TryLoadRes(kFirst, loaded.Callback());
    ASSERT_EQ(loaded.calls.size(), 1u);
    EXPECT_TRUE(loaded.calls[0].ok);
    // A bundle-only load has no asset to hand over, so the object is null even on success.
    EXPECT_EQ(loaded.calls[0].obj, nullptr);
    EXPECT_EQ(loaded.calls[0].loader, held);
    EXPECT_EQ(held->RefCount, 1);

    // Without a callback, the reference still goes back when the load ends.
    ResManager::TryLoadAsset(kTopNote, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return CachedBundle(kTop) != nullptr; }));
    // A count of zero with no callback given shows that the reference does not depend on someone
    // receiving the loader.
    EXPECT_EQ(CachedBundle(kTop)->RefCount, 0);
    EXPECT_TRUE(CachedBundle(kTop)->IsIdle());
    // Checked on the second bundle because this test holds the first one itself. The loaded top
    // bundle keeps its dependency counted even when idle.
    EXPECT_EQ(CachedBundle(kSecond)->RefCount, 1);  // the top bundle's dependency
    EXPECT_FALSE(Logged(errors, "RefCount is Less Than 0"));
}

TEST_F(ResManagerTest, TryLoadResDownloadsAMissingBundleThenItsAssetsLoad) {
    const auto extra = web.Make(PkgRes(), kExtra);
    EXPECT_FALSE(ResManager::IsLocalRes(kExtra));
    Loads loads;
    ResManager::TryLoadRes(kExtra, loads.Callback());
    // The wait has to cover a real transfer from the local server as well as the load that follows
    // it.
    ASSERT_TRUE(StepUntil([&] { return !loads.calls.empty(); }));
    ASSERT_TRUE(loads.calls[0].ok) << ::testing::PrintToString(warnings);
    EXPECT_EQ(loads.calls[0].loader, CachedBundle(kExtra));
    // The same query gave false before the download, so the finished download is what changed the
    // answer.
    EXPECT_TRUE(ResManager::IsLocalRes(kExtra));
    EXPECT_EQ(ReadBytes(DataRes() / kExtra), extra.bytes);
    // A synchronous load cannot wait for the network; it succeeds here because the bundle is on
    // disk by now.
    EXPECT_EQ(TextOf(ResManager::LoadAsset<engine::TextAsset>("Pack/Web/Extra/note.txt")), "downloaded");
}

TEST_F(ResManagerTest, LocalQueriesLookAtEveryDependency) {
    EXPECT_TRUE(ResManager::IsLocalAsset(kTopNote));
    // Only a dependency of the top bundle still has to be fetched.
    engine::Preferences::SetString(std::string("__lazy_web_download__") + kSecond, R"({"res": "s", "md5": "x"})");
    EXPECT_FALSE(ResManager::IsLocalAsset(kTopNote));
    EXPECT_FALSE(ResManager::IsLocalRes(kTop));
    EXPECT_TRUE(ResManager::IsLocalRes(kFirst));
    EXPECT_FALSE(ResManager::IsLocalAsset(""));
    EXPECT_FALSE(ResManager::IsLocalRes(""));
    // An empty list has nothing left to fetch and counts as local, while an empty path names
    // nothing and does not.
    EXPECT_TRUE(ResManager::IsLocalAssets({}));
    EXPECT_TRUE(ResManager::IsLocalAssets({"Pack/Base/First/note.txt"}));
    // One asset that is not local is enough to make the whole list false.
    EXPECT_FALSE(ResManager::IsLocalAssets({"Pack/Base/First/note.txt", kTopNote}));
    // The asset's own bundle comes first, followed by its dependencies.
    EXPECT_EQ(ResManager::GetAllABUrls({kTopNote}), (std::vector<std::string>{kTop, kFirst, kSecond}));
}

// ---------------------------------------------------------------- the scripts' downloads

class ResManagerDownloadTest : public ResManagerTest {
protected:
    // Collects the statuses in a list, so comparing it with a one-element list also catches a
    // callback that runs twice.
    struct Done {
        std::vector<DownloadStatus> statuses;
        ResManager::DownloadDelegate Callback() {
            return [this](DownloadStatus s) { statuses.push_back(s); };
        }
    };
};

TEST_F(ResManagerDownloadTest, FilesGoBelowTheirRootsAndLeaveTheLazyRecordsAlone) {
    web.server.Serve("/files/a.bin", "res file");  // checked against its MD5 below
    web.server.Serve("/files/b.bin", "data file");
    const std::string record = std::string("__lazy_web_download__") + kExtra;
    // The record names the same bundle path the download below writes to. DownloadRes must still
    // leave it alone, unlike a lazy bundle download, which removes its record on success.
    engine::Preferences::SetString(record, R"({"res": "e", "md5": "x"})");
    Done res, file;
    std::vector<DownloadStatus> progress;
    const std::string body = "res file";
    const std::string md5 = kez::KEZUtils::CalcMD5(std::vector<std::uint8_t>(body.begin(), body.end()));
    // This target is resolved below the resource directory, while DownloadFile below resolves
    // "Saved/b.bin" against the data directory.
    ResManager::DownloadRes(web.server.Url("/files/a.bin"), "", md5, kExtra, kExtra, res.Callback(),
                            [&](DownloadStatus s, float) { progress.push_back(s); });
    // An empty MD5 means that no check is made, and a null progress callback is accepted.
    ResManager::DownloadFile(web.server.Url("/files/b.bin"), "", "", "b", "Saved/b.bin", file.Callback(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return !res.statuses.empty() && !file.statuses.empty(); }));
    EXPECT_EQ(res.statuses, std::vector<DownloadStatus>{DownloadStatus::Success});
    EXPECT_EQ(file.statuses, std::vector<DownloadStatus>{DownloadStatus::Success});
    EXPECT_EQ(ReadBytes(DataRes() / kExtra), "res file");
    EXPECT_EQ(ReadBytes(root_ / "data/Saved/b.bin"), "data file");
    EXPECT_TRUE(engine::Preferences::HasKey(record));
    // How many progress calls arrive depends on timing, and none is fine. Those that do arrive
    // must carry the Progress status.
    for (DownloadStatus s : progress) EXPECT_EQ(s, DownloadStatus::Progress);
}

// Targets that leave their root, or name none, fail at once and fetch nothing.
TEST_F(ResManagerDownloadTest, TargetsOutsideTheRootsAreRefused) {
    web.server.Serve("/files/x.bin", "x");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "data/Bundles/Android");
    // One link for each root, because the two functions resolve "link/x.bin" against different
    // directories. The path looks contained as text and leaves only when the link is followed.
    fs::create_symlink(root_ / "outside", root_ / "data/Bundles/Android/link");
    fs::create_symlink(root_ / "outside", root_ / "data/link");
    const std::string url = web.server.Url("/files/x.bin");
    // In "a/../../escape.bin" the first ".." cancels "a" and the second leaves the root. An empty
    // target and "." both name the root itself and no file.
    for (const char* target : {"../escape.bin", "a/../../escape.bin", "", ".", "link/x.bin"}) {
        Done res, file;
        ResManager::DownloadRes(url, "", "", "p", target, res.Callback(), nullptr);
        ResManager::DownloadFile(url, "", "", "p", target, file.Callback(), nullptr);
        // Read without running a frame, so the refusal has to come from inside the call.
        EXPECT_EQ(res.statuses, std::vector<DownloadStatus>{DownloadStatus::Failed}) << target;
        EXPECT_EQ(file.statuses, std::vector<DownloadStatus>{DownloadStatus::Failed}) << target;
    }
    // Gives a request that was wrongly started time to reach the server before the count is
    // checked.
    Frames(3);
    EXPECT_EQ(web.server.RequestCount("/files/x.bin"), 0u);
    EXPECT_TRUE(fs::is_empty(root_ / "outside"));
    EXPECT_TRUE(Logged(errors, "refused path"));
}

// Error statuses and redirects that end anywhere but in the resource are no
// success: no body, and no text.
TEST_F(ResManagerDownloadTest, BytesAndTextsComeOnlyFromASuccessfulAnswer) {
    web.server.Serve("/ok", "hello");
    web.server.Status("/error", 500, "an error page");
    // The redirect itself works but ends at the 500 answer. The status of the final answer
    // decides, so this case fails while "/found" succeeds.
    web.server.Redirect("/moved", "/error");
    web.server.Redirect("/loop", "/loop");
    web.server.Redirect("/found", "/ok");
    struct Case {
        std::string path;
        DownloadStatus status;
        std::string text;
    };
    const Case cases[] = {{"/ok", DownloadStatus::Success, "hello"},
                          {"/error", DownloadStatus::Failed, ""},
                          {"/moved", DownloadStatus::Failed, ""},
                          {"/loop", DownloadStatus::Failed, ""},
                          {"/found", DownloadStatus::Success, "hello"}};
    struct Result {
        std::vector<std::pair<DownloadStatus, kez::DownloadBytes>> bytes;
        std::vector<std::pair<DownloadStatus, std::string>> texts;
    };
    // Sized once in advance: the callbacks keep references to its elements, and growing the vector
    // later could move them.
    std::vector<Result> results(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Result& r = results[i];
        ResManager::DownloadBytes(
            web.server.Url(cases[i].path), "",
            [&r](DownloadStatus s, const kez::DownloadBytes& b) { r.bytes.emplace_back(s, b); }, nullptr);
        ResManager::DownloadString(
            web.server.Url(cases[i].path), "",
            [&r](DownloadStatus s, const std::string& t) { r.texts.emplace_back(s, t); }, nullptr);
    }
    ASSERT_TRUE(StepUntil([&] {
        // Each case starts two requests, and all of them run side by side. The wait ends when both
        // kinds have answered for each case.
        return std::all_of(results.begin(), results.end(),
                           [](const Result& r) { return !r.bytes.empty() && !r.texts.empty(); });
    }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Result& r = results[i];
        ASSERT_EQ(r.bytes.size(), 1u) << c.path;
        ASSERT_EQ(r.texts.size(), 1u) << c.path;
        EXPECT_EQ(r.bytes[0].first, c.status) << c.path;
        EXPECT_EQ(r.texts[0].first, c.status) << c.path;
        EXPECT_EQ(r.texts[0].second, c.text) << c.path;
        if (c.status == DownloadStatus::Success) {
            // Stops the test before the bytes are read through a pointer that may be null.
            ASSERT_TRUE(r.bytes[0].second) << c.path;
            EXPECT_EQ(std::string(r.bytes[0].second->begin(), r.bytes[0].second->end()), c.text);
        } else {
            // Failure looks different in the two forms: the bytes are a null pointer, while the
            // text is an empty string. Only the status tells a failed text from an empty file.
            EXPECT_EQ(r.bytes[0].second, nullptr) << c.path;
        }
    }
    // An empty url fetches nothing and fails at once.
    std::vector<DownloadStatus> none;
    ResManager::DownloadString(
        "", "", [&](DownloadStatus s, const std::string&) { none.push_back(s); }, nullptr);
    EXPECT_EQ(none, std::vector<DownloadStatus>{DownloadStatus::Failed});
}

// ---------------------------------------------------------------- the priority tool

TEST_F(ResManagerTest, ThePriorityToolListsEachWebBundleUnderTheFirstGroupThatNeedsIt) {
    // Groups are numbered from 1. The second holds only an asset from a bundle outside the web
    // folder, and the third repeats bundle "a" before adding "b".
    const std::string js = R"([["Pack/Base_web/A/x.txt"], [")" + std::string(kTopNote) +
                           R"("], ["Pack/Base_web/A/y.txt", "Pack/Base_web/B/z.txt"]])";
    // Bundle "a" was listed under group 1, so group 3 keeps only "b". Group 2 has nothing to list
    // and is left out, but the numbering does not close up.
    const std::string expected =
        "local priority_res = {\n"
        "\t[1] = {\n\t\t\"pack/base_web/a.bytes\",\n\t},\n"
        "\t[3] = {\n\t\t\"pack/base_web/b.bytes\",\n\t},\n"
        "}";
    EXPECT_EQ(ResManager::PriorityText(js), expected);
    // The file name is taken below "RecycleBin" in the data directory, and the missing folders on
    // the way are created.
    ResManager::ResPriority(js, "tools/priority.lua");
    EXPECT_EQ(ReadBytes(root_ / "data/RecycleBin/tools/priority.lua"), expected);

    // Valid JSON whose element is no list of paths, and then text that is not JSON: both give no
    // result instead of an empty table.
    EXPECT_EQ(ResManager::PriorityText("[\"not a group\"]"), std::nullopt);
    EXPECT_EQ(ResManager::PriorityText("{"), std::nullopt);
    // The groups are well formed, so only the path can be refused. From "data/RecycleBin", two
    // steps up lead to the root directory, where the file must not appear.
    ResManager::ResPriority("[[]]", "../../outside.lua");
    EXPECT_FALSE(fs::exists(root_ / "outside.lua"));
    EXPECT_TRUE(Logged(errors, "refused path"));
}

}  // namespace
