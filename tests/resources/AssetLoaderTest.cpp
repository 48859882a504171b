/*
 * Checks loading of one asset, and of all assets of a type, through the path from asset loader to
 * bundle loader to bundle, on real bundles and mostly in both loader modes. Load creates or shares
 * a loader, starts it and steps frames until it completes; the tests then look at its result and
 * at the bundle loader it depends on. Two counts matter: callers hold references on the asset
 * loader, and the asset loader holds one on its bundle. Tests that repeat per mode end a pass by
 * dropping both, so the next pass loads afresh.
 */
#include <gtest/gtest.h>

#include "platform/assets/Mesh.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/Texture.h"
#include "resources/AssetLoader.h"
#include "tests/resources/LoaderEnvironment.h"

namespace {

using namespace loader_env;
using kez::AssetLoader;
using kez::AssetsLoader;

constexpr const char* kTop = "pack/ui/top.bytes";

const LoaderMode kModes[] = {LoaderMode::Sync, LoaderMode::Async};
const char* Name(LoaderMode m) { return m == LoaderMode::Sync ? "sync" : "async"; }

class AssetLoaderTest : public LoaderEnvTest {
protected:
    template <class L>
    std::shared_ptr<L> Load(const std::string& path, const engine::ObjectType& type, LoaderMode mode,
                            Calls* calls = nullptr) {
        // The returned loader carries one reference for the caller, even when an existing loader
        // is shared, so each Load needs its own Release.
        auto loader = L::Loader(path, &type, mode);
        // Added before Start so that a load finishing inside Start is still counted.
        if (calls) loader->AddCallback(calls->Callback());
        loader->Start();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. On a timeout the unfinished loader is still returned.
        EXPECT_TRUE(FramesUntil([&] { return loader->IsCompleted; })) << path;
        return loader;
    }
};

TEST_F(AssetLoaderTest, AnAssetLoadsByItsLowerCaseNameAndIsSharedByPathAndType) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        Calls calls;
        auto note = Load<AssetLoader>("Pack/UI/Top/Note", engine::TextAsset::StaticType(), mode, &calls);
        ASSERT_TRUE(note->IsSuccess());
        EXPECT_EQ(TextOf(note->ResultObject), "top");
        ASSERT_EQ(calls.calls.size(), 1u);
        EXPECT_EQ(calls.calls[0].second, note->ResultObject);
        // The directory part, lower-cased, names the bundle: "Pack/UI/Top/Note" gives
        // "pack/ui/top" and then "pack/ui/top.bytes".
        EXPECT_EQ(note->Dependency->Url, kTop);
        EXPECT_TRUE(note->Dependency->IsSuccess);

        // The same path and type: the same loader, one more reference.
        auto again = AssetLoader::Loader("Pack/UI/Top/Note", &engine::TextAsset::StaticType(), mode);
        EXPECT_EQ(again, note);
        EXPECT_EQ(note->RefCount, 2);
        // Another type is another loader, which finds nothing of that type.
        auto texture = Load<AssetLoader>("Pack/UI/Top/Note", engine::Texture2D::StaticType(), mode);
        EXPECT_NE(texture, note);
        // A failed loader is disposed on completion, without a release or a collection.
        EXPECT_TRUE(texture->IsError && texture->IsDisposed);
        // ...and gave its bundle reference back at once.
        EXPECT_EQ(CachedBundle(kTop)->RefCount, 1);

        // One release for Load and one for the second Loader call; only then can the collector
        // take the loader.
        note->Release();
        note->Release();
        AbstractLoader::ForceGCCollect();  // the asset loader; its bundle goes idle
        EXPECT_TRUE(CachedBundle(kTop)->IsIdle());
        AbstractLoader::ForceGCCollect();
        EXPECT_EQ(CachedBundle(kTop), nullptr);
    }
}

TEST_F(AssetLoaderTest, ABundleThatFailsFailsTheAssetWithoutAReference) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        Calls calls;
        auto missing = Load<AssetLoader>("Pack/Nowhere/Dir/note", engine::TextAsset::StaticType(), mode, &calls);
        EXPECT_TRUE(missing->IsError);
        EXPECT_FALSE(missing->Dependency.has_value());  // released and forgotten by the disposal
        ASSERT_EQ(calls.calls.size(), 1u);
        // A failure is still delivered to the callback, once, with false.
        EXPECT_FALSE(calls.calls[0].first);
        EXPECT_TRUE(Logged(warnings, "res info [pack/nowhere/dir.bytes] is null."));
    }
}

TEST_F(AssetLoaderTest, AnEmptyAssetNameIsReportedWithTheScriptStackOnTheAsynchronousPath) {
    // Nothing follows the last slash, so the asset name is empty although the directory names an
    // existing bundle.
    auto loader = Load<AssetLoader>("Pack/UI/Top/", engine::TextAsset::StaticType(), LoaderMode::Async);
    EXPECT_TRUE(loader->IsError);
    EXPECT_TRUE(Logged(errors, "AssetName is Empty!:Pack/UI/Top/[lua stack]:<stack>"));
    // Without this the message of the asynchronous load would still be found by the last check.
    errors.clear();
    Load<AssetLoader>("Pack/UI/Top/", engine::TextAsset::StaticType(), LoaderMode::Sync);
    EXPECT_FALSE(Logged(errors, "AssetName is Empty!"));
}

TEST_F(AssetLoaderTest, LoadAllGivesEveryAssetOfTheTypeInBundleOrderAsATypedArray) {
    for (LoaderMode mode : kModes) {
        SCOPED_TRACE(Name(mode));
        // Only the directory counts here: no asset returned below is called "any".
        auto textures = Load<AssetsLoader>("Pack/UI/Top/any", engine::Texture::StaticType(), mode);
        ASSERT_TRUE(textures->IsSuccess());
        auto array = textures->Assets();
        ASSERT_TRUE(array);
        EXPECT_EQ(&array->elementType(), &engine::Texture::StaticType());
        ASSERT_EQ(array->size(), 2u);
        EXPECT_EQ((*array)[0]->AssetPath(), "Pack/UI/Top/atlas.png");
        EXPECT_EQ((*array)[1]->AssetPath(), "Pack/UI/Top/white.asset");

        auto meshes = Load<AssetsLoader>("Pack/UI/Top/any", engine::Mesh::StaticType(), mode);
        ASSERT_TRUE(meshes->IsSuccess());
        // No match is a success with an empty array, whereas AssetLoader fails when it finds
        // nothing of the type.
        EXPECT_EQ(meshes->Assets()->size(), 0u);

        // Disposal unloads every texture of the array; the bundle stays open
        // for the other loader until that one goes too.
        auto atlas = (*array)[0], white = (*array)[1];
        // With true the loader is disposed inside the call instead of waiting idle for a
        // collection.
        textures->Release(true);
        EXPECT_TRUE(atlas->IsUnloaded() && white->IsUnloaded());
        meshes->Release(true);
        // Both asset loaders are already gone, so one collection is enough to drop the idle bundle
        // before the next mode.
        AbstractLoader::ForceGCCollect();
    }
}

TEST_F(AssetLoaderTest, DisposalUnloadsTheUnloadableKindsOnlyAndTheLastOneIdlesTheBundle) {
    auto sprite = Load<AssetLoader>("Pack/UI/Top/icon", engine::Sprite::StaticType(), LoaderMode::Sync);
    auto panel = Load<AssetLoader>("Pack/UI/Top/panel", engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    ASSERT_TRUE(sprite->IsSuccess() && panel->IsSuccess());
    // These pointers keep the assets reachable after their loaders are disposed, so their state
    // can still be asked.
    auto spriteAsset = std::dynamic_pointer_cast<engine::Asset>(sprite->ResultObject);
    auto panelAsset = std::dynamic_pointer_cast<engine::Asset>(panel->ResultObject);
    auto bundle = CachedBundle(kTop);
    EXPECT_EQ(bundle->RefCount, 2);

    sprite->Release(true);
    EXPECT_TRUE(spriteAsset->IsUnloaded());
    // The count went from 2 to 1: the panel loader still needs the bundle.
    EXPECT_FALSE(bundle->IsIdle());
    panel->Release(true);
    // A template is left to the engine-wide unloading of unreferenced assets.
    EXPECT_FALSE(panelAsset->IsUnloaded());
    EXPECT_TRUE(bundle->IsIdle());
    EXPECT_EQ(bundle->RefCount, 0);
}

TEST_F(AssetLoaderTest, ABundleListedInCacheAbsStaysSharedAfterItsLastAssetLoader) {
    kez::KEZConf::InitConfig(R"({"ab_dirs": ["Pack"], "cache_abs": ["pack/ui/top.bytes"]})");
    auto note = Load<AssetLoader>("Pack/UI/Top/note", engine::TextAsset::StaticType(), LoaderMode::Sync);
    note->Release(true);
    auto bundle = CachedBundle(kTop);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->RefCount, 0);
    // Zero references normally make a bundle idle, as in the previous test. A listed one is not
    // idle, which keeps it from the collector and open for later loads.
    EXPECT_FALSE(bundle->IsIdle());
    EXPECT_FALSE(bundle->Bundle()->isUnloaded());
}

TEST_F(AssetLoaderTest, AnAsynchronousAndASynchronousRequestOfOneAssetShareOneResult) {
    Calls asyncCalls;
    auto async = AssetLoader::Loader("Pack/UI/Top/note", &engine::TextAsset::StaticType(), LoaderMode::Async);
    async->AddCallback(asyncCalls.Callback());
    async->Start();
    // No frame has been stepped yet, so this request arrives while the asynchronous one is
    // pending.
    auto sync = Load<AssetLoader>("Pack/UI/Top/note", engine::TextAsset::StaticType(), LoaderMode::Sync);
    ASSERT_TRUE(sync->IsSuccess());
    ASSERT_TRUE(FramesUntil([&] { return async->IsCompleted; }));
    ASSERT_EQ(asyncCalls.calls.size(), 1u);
    EXPECT_TRUE(asyncCalls.calls[0].first);
    EXPECT_TRUE(async->IsAbandon);
    // Load took only one of these; the other belongs to the asynchronous request that shares this
    // result.
    EXPECT_EQ(sync->RefCount, 2);
    // The abandoned loader unloaded nothing of the shared result.
    EXPECT_EQ(TextOf(sync->ResultObject), "top");
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
