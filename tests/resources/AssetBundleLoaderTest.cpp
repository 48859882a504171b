/*
 * Loads real bundle files through AssetBundleLoader and checks which file is opened, in what
 * order, and who holds references afterwards. The manifest names the dependencies of a bundle;
 * they are loaded first and held by its loader until that loader is disposed. A file in the data
 * directory wins over the packaged one, and a bundle with a download record is fetched over HTTP
 * into the data directory before it is opened. Several tests repeat their steps in both modes, so
 * a round must restore the files and drop the loaders that the next one relies on.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include "core/KEZUtils.h"
#include "platform/assets/AssetBundleManifest.h"
#include "resources/AssetBundleManifestLoader.h"
#include "resources/AssetLoader.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/support/HttpTestServer.h"

namespace {

using namespace loader_env;
namespace bf = engine::bundle_format;

// In the manifest top depends on first and then second, and extra depends on first; the tests
// below rely on that order.
constexpr const char* kTop = "pack/ui/top.bytes";
constexpr const char* kFirst = "pack/base/first.bytes";
constexpr const char* kSecond = "pack/base/second.bytes";
constexpr const char* kExtra = "pack/web/extra.bytes";

// Both modes run inside one test, without a new SetUp between them, so anything the synchronous
// round leaves behind is seen by the asynchronous one.
const LoaderMode kModes[] = {LoaderMode::Sync, LoaderMode::Async};
const char* Name(LoaderMode m) { return m == LoaderMode::Sync ? "sync" : "async"; }

class AssetBundleLoaderTest : public LoaderEnvTest {
protected:
    // Starts a load and steps frames until it has finished.
    std::shared_ptr<AssetBundleLoader> LoadBundle(const std::string& url, LoaderMode mode, Calls* calls = nullptr) {
        auto loader = AssetBundleLoader::Loader(url, mode);
        if (!loader) return nullptr;
        // Attached before Start, because a synchronous load finishes and calls back inside it.
        if (calls) loader->AddCallback(calls->Callback());
        loader->Start();
        // A load that hangs is reported here, but the loader is still returned. A fatal ASSERT
        // could not be used, since it needs a function that returns void.
        EXPECT_TRUE(FramesUntil([&] { return loader->IsCompleted; })) << url;
        return loader;
    }
    std::string Text(const std::shared_ptr<engine::AssetBundle>& bundle, const std::string& name) {
        // The placeholder text makes a missing bundle show up as a readable mismatch instead of a
        // null dereference.
        return bundle ? TextOf(bundle->LoadAsset<engine::TextAsset>(name)) : "<no bundle>";
    }
};

TEST_F(AssetBundleLoaderTest, DependenciesLoadFirstInManifestOrderAndAreHeldUntilDisposal) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        auto top = LoadBundle(kTop, mode);
        ASSERT_TRUE(top->IsSuccess());
        ASSERT_TRUE(top->Dependencies);
        ASSERT_EQ(top->Dependencies->size(), 2u);
        EXPECT_EQ((*top->Dependencies)[0].Url, kFirst);
        EXPECT_EQ((*top->Dependencies)[1].Url, kSecond);
        auto first = CachedBundle(kFirst), second = CachedBundle(kSecond);
        ASSERT_TRUE(first && second);
        // Made in the manifest's order, right after the loader that needs them.
        EXPECT_EQ(first->UID, top->UID + 1);
        // For example, if top has UID 1, first has 2 and second has 3; creating them in another
        // order would swap the last two.
        EXPECT_EQ(second->UID, top->UID + 2);
        EXPECT_TRUE((*top->Dependencies)[0].IsSuccess && (*top->Dependencies)[1].IsSuccess);
        // Held by top alone. The lookup through CachedBundle takes no reference.
        EXPECT_EQ(first->RefCount, 1);
        EXPECT_EQ(Text(top->Bundle(), "note"), "top");

        // The last release makes the bundle idle; collecting it closes the
        // bundle with its assets and gives the dependencies back.
        auto note = top->Bundle()->LoadAsset<engine::TextAsset>("note");
        top->Release();
        EXPECT_TRUE(top->IsIdle());
        // This pass disposes top and only makes its dependencies idle. The second pass below
        // closes them, so the next mode starts with none of the three bundles open.
        AbstractLoader::ForceGCCollect();
        EXPECT_TRUE(top->IsDisposed);
        EXPECT_TRUE(note->IsUnloaded());
        EXPECT_EQ(engine::AssetBundle::FindLoaded(kTop), nullptr);
        EXPECT_EQ(first->RefCount, 0);
        EXPECT_TRUE(first->IsIdle() && second->IsIdle());
        AbstractLoader::ForceGCCollect();
        EXPECT_EQ(engine::AssetBundle::FindLoaded(kFirst), nullptr);
        // The streamed errors.front() is evaluated only if the check fails, so an empty list is
        // not read.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

TEST_F(AssetBundleLoaderTest, TheDataCopyOpensBeforeThePackagedOne) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        fs::create_directories(DataRes() / "pack/base");
        // The copy in the data directory holds a different note from the packaged file, so the
        // text shows which of the two was opened.
        fs::copy_file(LoaderDataBundles() / kFirst, DataRes() / kFirst, fs::copy_options::overwrite_existing);
        auto data = LoadBundle(kFirst, mode);
        ASSERT_TRUE(data->IsSuccess());
        EXPECT_EQ(Text(data->Bundle(), "note"), "first (data copy)");
        EXPECT_EQ(data->Bundle()->filePath(), (DataRes() / kFirst).generic_string());
        // Disposes at once. An idle loader would stay in the cache and serve the next request
        // without looking at the files again.
        data->Release(true);

        // Only in the package: opened through the package-file reader.
        fs::remove(DataRes() / kFirst);
        auto packaged = LoadBundle(kFirst, mode);
        ASSERT_TRUE(packaged->IsSuccess());
        EXPECT_EQ(Text(packaged->Bundle(), "note"), "first (package)");
        // The path has the form of an entry inside an Android package, although here the package
        // is an ordinary directory under root_.
        EXPECT_EQ(packaged->Bundle()->filePath(),
                  "jar:file://" + (root_ / "pkg").generic_string() + "!/assets/Bundles/Android/" + kFirst);
        packaged->Release(true);
        EXPECT_EQ(engine::AssetBundle::FindLoaded(kFirst), nullptr);

        // In neither place.
        fs::remove(PkgRes() / kFirst);
        // With both files gone the load still has to finish: one callback, an error state and a
        // warning that names the bundle.
        Calls calls;
        auto missing = LoadBundle(kFirst, mode, &calls);
        EXPECT_TRUE(missing->IsError);
        EXPECT_EQ(calls.calls.size(), 1u);
        EXPECT_TRUE(Logged(warnings, "res info [pack/base/first.bytes] is null."));
        // Puts the packaged file back, since the asynchronous round deletes the data copy and then
        // expects to find this one.
        fs::copy_file(LoaderBundles() / kFirst, PkgRes() / kFirst);
    }
}

TEST_F(AssetBundleLoaderTest, ABundleCorruptedOnDiskFailsClearlyAndCallsBackOnce) {
    const std::string good = ReadBytes(PkgRes() / kTop);
    // Half a file, a file of the right length with wrong content, and a file with no bytes at all.
    // The second shows that a matching size is not enough to be accepted.
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"foreign", std::string(good.size(), 'x')},
        {"empty", ""},
    };
    for (LoaderMode mode : kModes) {
        for (const auto& [what, bytes] : damages) {
            SCOPED_TRACE(std::string(Name(mode)) + " " + what);
            errors.clear();
            // The damaged file goes into the data directory, where it hides the intact packaged
            // one. The load fails on it and does not fall back to the package.
            WriteBytes(DataRes() / kTop, bytes);
            Calls calls;
            auto top = LoadBundle(kTop, mode, &calls);
            // A fatal check, because the next lines read the first entry of the list.
            ASSERT_EQ(calls.calls.size(), 1u);
            EXPECT_FALSE(calls.calls[0].first);
            EXPECT_EQ(calls.calls[0].second, nullptr);
            EXPECT_TRUE(top->IsError && top->IsDisposed);
            EXPECT_TRUE(Logged(errors, "Unable to open archive file: " + (DataRes() / kTop).generic_string()));
            // The dependencies that did open were given back.
            EXPECT_EQ(CachedBundle(kFirst)->RefCount, 0);
            EXPECT_EQ(CachedBundle(kSecond)->RefCount, 0);
            // The failed loader must be gone from both temporary tables; otherwise the request
            // below would be given the failed one again.
            EXPECT_EQ(AbstractLoader::GetTmpLoader<AssetBundleLoader>(kTop, kez::Pool::Sync, top->Type), nullptr);
            EXPECT_EQ(AbstractLoader::GetTmpLoader<AssetBundleLoader>(kTop, kez::Pool::Async, top->Type), nullptr);
            // A later request tries again.
            fs::remove(DataRes() / kTop);
            // With the damaged copy removed, the same url opens from the package, and its
            // dependencies are taken into use again.
            auto again = LoadBundle(kTop, mode);
            EXPECT_TRUE(again->IsSuccess());
            // Closes top right away so that the next kind of damage is really read from disk and
            // not hidden by a cached loader.
            again->Release(true);
        }
    }
}

TEST_F(AssetBundleLoaderTest, AFailedDependencyFailsTheBundleAfterTheOthersFinishedAndReleasesThem) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        // A broken data copy hides the packaged file, so just the first of the two dependencies
        // fails.
        WriteBytes(DataRes() / kFirst, "broken");
        Calls calls;
        auto top = LoadBundle(kTop, mode, &calls);
        ASSERT_EQ(calls.calls.size(), 1u);
        EXPECT_FALSE(calls.calls[0].first);
        auto second = CachedBundle(kSecond);
        ASSERT_TRUE(second);
        // The failure of first does not cut the other load short. Top waits until second has
        // finished, so that its reference can be given back and no load is left running without an
        // owner.
        EXPECT_TRUE(second->IsCompleted);
        EXPECT_EQ(second->RefCount, 0);
        EXPECT_TRUE(second->IsIdle());
        // Top's own file is intact, but it is not left open when a dependency is missing.
        EXPECT_EQ(engine::AssetBundle::FindLoaded(kTop), nullptr);
        fs::remove(DataRes() / kFirst);
        // Second is idle but still cached; collecting it makes the asynchronous round load it
        // anew.
        AbstractLoader::ForceGCCollect();
    }
}

TEST_F(AssetBundleLoaderTest, ASynchronousLoadTakesOverAPendingAsynchronousOpen) {
    Calls asyncCalls;
    auto async = AssetBundleLoader::Loader(kSecond, LoaderMode::Async);
    async->AddCallback(asyncCalls.Callback());
    async->Start();
    // Confirms that the open is still pending; without this the takeover below would not be
    // tested.
    ASSERT_FALSE(async->IsCompleted);

    auto sync = AssetBundleLoader::Loader(kSecond, LoaderMode::Sync);
    ASSERT_NE(sync, async);
    // The synchronous load finishes inside this call by taking the bundle of the pending open.
    // Opening the same file a second time would log an error, which is checked below.
    sync->Start();
    ASSERT_TRUE(sync->IsSuccess());
    EXPECT_EQ(CachedBundle(kSecond), sync);
    EXPECT_TRUE(errors.empty()) << errors.front();  // the file was not opened twice

    // The asynchronous loader needs further frames to notice that its open was taken. It then
    // reports the shared result to its own callback instead of failing.
    ASSERT_TRUE(FramesUntil([&] { return async->IsCompleted; }));
    EXPECT_TRUE(async->IsAbandon && async->IsDisposed);
    ASSERT_EQ(asyncCalls.calls.size(), 1u);
    EXPECT_TRUE(asyncCalls.calls[0].first);
    EXPECT_EQ(asyncCalls.calls[0].second, sync->ResultObject);
    // The asynchronous holder's reference now counts on the shared loader,
    // and the abandoned loader's disposal closed nothing.
    EXPECT_EQ(sync->RefCount, 2);
    EXPECT_FALSE(sync->Bundle()->isUnloaded());
    // Passed on to the shared loader, whose count goes from 2 to 1 here and to 0 with the next
    // line.
    async->Release();
    sync->Release();
    EXPECT_EQ(sync->RefCount, 0);
    EXPECT_TRUE(sync->IsIdle());
}

TEST_F(AssetBundleLoaderTest, AResetClosesAPendingAsynchronousOpenWithoutAFinish) {
    Calls calls;
    auto async = AssetBundleLoader::Loader(kSecond, LoaderMode::Async);
    async->AddCallback(calls.Callback());
    async->Start();
    kez::ResModule::Reset();
    // One more frame would let a routine that survived the reset go on and call back.
    Frame();
    // Neither success nor failure is reported: a reset drops waiting callers silently, so they
    // must not count on a callback.
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(engine::AssetBundle::FindLoaded(kSecond), nullptr);
    // The next load opens the file again.
    AssetBundleLoader::ReloadManifest();
    // A bundle load needs a manifest, so it had to be reloaded first. Success here also shows that
    // the earlier open no longer holds the file.
    EXPECT_TRUE(LoadBundle(kSecond, LoaderMode::Sync)->IsSuccess());
}

// The lazy download record of a bundle that is not on the device yet.
class LazyDownloadTest : public AssetBundleLoaderTest {
protected:
    // Takes extra out of the package and leaves a download record in its place. The base SetUp
    // must run first, because it provides the package files, and the bytes must be read before the
    // file is removed, since the tests serve them later.
    void SetUp() override {
        AssetBundleLoaderTest::SetUp();
        bytes_ = ReadBytes(PkgRes() / kExtra);
        fs::remove(PkgRes() / kExtra);
        // The hash of the real bytes goes into both the record and the address: the file is
        // requested as the CDN url, the res name, a dot and the hash, here /cdn/web/extra.<hash>.
        md5_ = kez::KEZUtils::CalcMD5(std::vector<std::uint8_t>(bytes_.begin(), bytes_.end()));
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Pack"], "cdn_url": ")" + server_.Url("/cdn/") +
                                 R"(", "res_domain": "127.0.0.1:)" + std::to_string(server_.Port()) + R"("})");
        // Stored under the key of the bundle path. The loader finds the record there when neither
        // directory has the file.
        engine::Preferences::SetString(key_, R"({"res": "web/extra", "md5": ")" + md5_ + R"(", "size": 1})");
    }
    // Built with the fixture, before SetUp runs, which needs its url and port for the
    // configuration.
    kez::test::HttpTestServer server_;
    std::string bytes_, md5_;
    // The bundle path is the last part of the key, so a record belongs to one bundle.
    const std::string key_ = std::string("__lazy_web_download__") + kExtra;
};

TEST_F(LazyDownloadTest, AnAsynchronousLoadDownloadsFirstThenOpensTheDownloadedFile) {
    server_.Serve("/cdn/web/extra." + md5_, bytes_);
    Calls calls;
    // The asset path leads to the bundle pack/web/extra.bytes and the asset note in it, so this
    // covers the way from an asset request down to the download.
    auto loader = kez::AssetLoader::Loader("Pack/Web/Extra/note", &engine::TextAsset::StaticType(), LoaderMode::Async);
    loader->AddCallback(calls.Callback());
    loader->Start();
    ASSERT_TRUE(StepUntil([&] { return loader->IsCompleted; }));
    ASSERT_TRUE(loader->IsSuccess()) << ::testing::PrintToString(warnings) << ::testing::PrintToString(errors);
    EXPECT_EQ(TextOf(loader->ResultObject), "downloaded");
    EXPECT_EQ(calls.calls.size(), 1u);
    // One request is enough even though the asset loader and its bundle loader both wait for the
    // file.
    EXPECT_EQ(server_.RequestCount("/cdn/web/extra." + md5_), 1u);
    // The record goes once the file is in the data directory; later loads then find the file there
    // and do not download again.
    EXPECT_FALSE(engine::Preferences::HasKey(key_));
    EXPECT_EQ(ReadBytes(DataRes() / kExtra), bytes_);
    EXPECT_EQ(CachedBundle(kExtra)->Bundle()->filePath(), (DataRes() / kExtra).generic_string());
    // Its dependency, from the package.
    EXPECT_TRUE(CachedBundle(kFirst)->IsSuccess());
}

TEST_F(LazyDownloadTest, AFailedDownloadFailsTheAsynchronousLoadAndKeepsTheRecord) {
    // The server answers, but with an error status, so the load fails through the response and not
    // through a lost connection.
    server_.Status("/cdn/web/extra." + md5_, 404, "gone");
    Calls calls;
    auto loader = AssetBundleLoader::Loader(kExtra, LoaderMode::Async);
    loader->AddCallback(calls.Callback());
    loader->Start();
    ASSERT_TRUE(StepUntil([&] { return loader->IsCompleted; }));
    EXPECT_TRUE(loader->IsError);
    EXPECT_EQ(calls.calls.size(), 1u);
    // Keeping the record lets a later request try the download again. The error body must not be
    // saved as the bundle either, which the next check covers.
    EXPECT_TRUE(engine::Preferences::HasKey(key_));
    EXPECT_FALSE(fs::exists(DataRes() / kExtra));
}

TEST_F(LazyDownloadTest, ASynchronousLoadFailsAtOnceAndLeavesTheDownloadRunning) {
    server_.Serve("/cdn/web/extra." + md5_, bytes_);
    Calls calls;
    auto loader = AssetBundleLoader::Loader(kExtra, LoaderMode::Sync);
    loader->AddCallback(calls.Callback());
    loader->Start();
    // Checked without stepping any frames: a synchronous load cannot wait for the network, so it
    // fails inside Start but has already set the download going.
    EXPECT_TRUE(loader->IsError);
    EXPECT_EQ(calls.calls.size(), 1u);
    EXPECT_TRUE(Logged(warnings, "Load asset bundle sync, but is's web, try to download web res [web/extra], md5 [" +
                                     md5_ + "], path [pack/web/extra.bytes]."));
    // The download finishes on its own and deletes the record.
    ASSERT_TRUE(StepUntil([&] { return !engine::Preferences::HasKey(key_); }));
    EXPECT_EQ(ReadBytes(DataRes() / kExtra), bytes_);
    // The failed loader was forgotten, so this request makes a new one, which finds the downloaded
    // file and opens it without waiting.
    auto again = LoadBundle(kExtra, LoaderMode::Sync);
    ASSERT_TRUE(again->IsSuccess());
    EXPECT_EQ(again->Bundle()->filePath(), (DataRes() / kExtra).generic_string());
}

// A manifest in the data directory (an update, say) whose bundles depend on
// each other in a circle: cycle/a -> cycle/b -> cycle/a, and cycle/user -> cycle/a.
TEST_F(AssetBundleLoaderTest, AManifestCycleFailsTheLoadsInItInsteadOfWaitingForever) {
    // In this JSON library a braced list of pairs that begin with a string becomes an object,
    // while a list holding one string becomes an array with one element.
    const nlohmann::json records = {
        {{"name", "cycle/a.bytes"}, {"dependencies", {"cycle/b.bytes"}}, {"allDependencies", {"cycle/b.bytes"}}},
        {{"name", "cycle/b.bytes"}, {"dependencies", {"cycle/a.bytes"}}, {"allDependencies", {"cycle/a.bytes"}}},
        {{"name", "cycle/user.bytes"}, {"dependencies", {"cycle/a.bytes"}}, {"allDependencies", {"cycle/a.bytes"}}},
    };
    bf::Writer manifest("Android");
    manifest.AddEntry("AssetBundleManifest", "assetbundlemanifest", "AssetBundleManifest",
                      bf::MakePayload(nlohmann::json{{"bundles", records}}.dump(), {}));
    const auto image = manifest.Finish();
    // Written under the name of the packaged manifest bundle, so the data directory's priority
    // makes this one win.
    WriteBytes(DataRes() / "Android", std::string(image.begin(), image.end()));
    AbstractLoader::ReleaseAll();  // a reset: the next reload opens the manifest again
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    EXPECT_TRUE(AssetBundleLoader::IsInDependencyCycle("cycle/a.bytes"));
    EXPECT_TRUE(AssetBundleLoader::IsInDependencyCycle("cycle/b.bytes"));
    // The user bundle leads into the circle but nothing leads back to it, so it does not count as
    // part of it.
    EXPECT_FALSE(AssetBundleLoader::IsInDependencyCycle("cycle/user.bytes"));

    for (LoaderMode mode : kModes) {
        for (const char* url : {"cycle/a.bytes", "cycle/b.bytes", "cycle/user.bytes"}) {
            SCOPED_TRACE(std::string(Name(mode)) + " " + url);
            errors.clear();
            Calls calls;
            auto loader = LoadBundle(url, mode, &calls);
            // Completion comes first: loaders that waited for each other would never finish, and
            // LoadBundle would run out of frames.
            ASSERT_TRUE(loader->IsCompleted);
            EXPECT_TRUE(loader->IsError);
            EXPECT_EQ(calls.calls.size(), 1u);
            // The test writes no files for these bundles, so a failure alone could just mean a
            // missing file; the message shows that the circle was the reason. The user bundle
            // fails through its dependency on cycle/a.
            EXPECT_TRUE(Logged(errors, "depends on itself in the manifest."));
            EXPECT_EQ(engine::AssetBundle::FindLoaded(url), nullptr);
        }
    }
}

TEST_F(AssetBundleLoaderTest, WithoutAManifestABundleLoadFailsWithAnError) {
    // Drops the manifest that the fixture loaded.
    AssetBundleLoader::Clear();
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        errors.clear();
        Calls calls;
        // The bundle file itself is in place. Without a manifest its dependencies are unknown, so
        // the load is refused instead of opening the bundle without them.
        auto loader = LoadBundle(kSecond, mode, &calls);
        EXPECT_TRUE(loader->IsError);
        EXPECT_EQ(calls.calls.size(), 1u);
        EXPECT_TRUE(Logged(errors, "no bundle manifest is loaded, cannot load [pack/base/second.bytes]."));
    }
}

TEST_F(AssetBundleLoaderTest, TheManifestReloadsFromTheSameLoaderUntilAResetAndAFailedOneKeepsThePrevious) {
    auto manifest = AssetBundleLoader::Manifest();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(AssetBundleLoader::GetABDependencies(kTop), (std::vector<std::string>{kFirst, kSecond}));
    EXPECT_EQ(AssetBundleLoader::GetAllABDependencies(kExtra), (std::vector<std::string>{kFirst}));
    EXPECT_TRUE(AssetBundleLoader::ReloadManifest());
    // The comparison is by pointer: while the manifest loader is still cached, a reload hands back
    // the same object and does not read the file again.
    EXPECT_EQ(AssetBundleLoader::Manifest(), manifest);

    // A reset empties the tables; with the manifest bundle gone the reload
    // fails and the manifest in use stays.
    AbstractLoader::ReleaseAll();
    fs::remove(PkgRes() / "Android");
    // The reload has to open the file again now, because ReleaseAll dropped the cached loader, and
    // the file is gone.
    EXPECT_FALSE(AssetBundleLoader::ReloadManifest());
    EXPECT_TRUE(Logged(errors, "res info is null."));
    EXPECT_TRUE(Logged(errors, "Load Manifest Failed"));
    // The old manifest is replaced only after a successful load, so dependency lookups keep
    // working after a failed update.
    EXPECT_EQ(AssetBundleLoader::Manifest(), manifest);
}

TEST_F(AssetBundleLoaderTest, TheManifestLoadsAsynchronouslyToo) {
    // Drops the manifest loader left by the fixture; the request below would otherwise be answered
    // from the cache and load nothing.
    AbstractLoader::ReleaseAll();
    auto loader = kez::AssetBundleManifestLoader::Loader("Android", LoaderMode::Async);
    loader->Start();
    ASSERT_TRUE(FramesUntil([&] { return loader->IsCompleted; }));
    ASSERT_TRUE(loader->Res());
    EXPECT_EQ(loader->Res()->GetDirectDependencies(kTop), (std::vector<std::string>{kFirst, kSecond}));
    // Disposal closes the manifest bundle.
    loader->Release(true);
    EXPECT_EQ(engine::AssetBundle::FindLoaded("Android"), nullptr);
}

}  // namespace
