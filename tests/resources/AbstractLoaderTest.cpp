/*
 * Puts loaders through their whole life: a request for a url and type returns a loader, callbacks
 * are added, Start runs the load, and Release gives the request's reference back. While a load
 * runs, the loader is found in the table of its mode; once it has succeeded it moves to the Cache
 * pool, where later requests share it. At zero references it normally waits on an idle list until
 * ForceGCCollect disposes it, which in turn frees the bundles it held. The tables, lists and UID
 * counter are static, so the exact numbers checked here need a fixture that resets them before a
 * test.
 */
#include "platform/assets/Sprite.h"
#include "platform/assets/Texture.h"
#include "tests/resources/LoaderTestSupport.h"

namespace {

using namespace loader_test;
using kez::Pool;

// A reference and not a copy, so that &TextureType in the lookups below is the address of the type
// object itself.
const engine::ObjectType& TextureType = engine::Texture2D::StaticType();

TEST_F(LoaderTest, SyncAssetLoadOverARealBundle) {
    auto loader = TestAssetLoader::Loader("Textures/checker.png", TextureType, kez::LoaderMode::Sync);
    ASSERT_TRUE(loader);
    // UIDs follow the order of creation: this loader takes 1, and the bundle loader that Start
    // creates on its behalf takes 2, as checked further down.
    EXPECT_EQ(loader->UID, 1u);
    EXPECT_EQ(loader->Pool, Pool::Sync);
    // The request itself takes a reference, before Start is called, so a caller owes one Release
    // per Loader call even if it never starts the load.
    EXPECT_EQ(loader->RefCount, 1);
    EXPECT_FALSE(loader->IsLoading);
    bool called = false;
    // Comparing r with ResultObject proves that the result is stored on the loader before the
    // callbacks run.
    loader->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { called = ok && r == loader->ResultObject; });
    loader->Start();
    EXPECT_TRUE(called);
    EXPECT_TRUE(loader->IsTrulySuccess());
    EXPECT_FLOAT_EQ(loader->GetProgress(), 1.f);
    EXPECT_GE(loader->FinishUsedTime(), 0.f);
    auto texture = engine::AssetCast<engine::Texture2D>(loader->Asset());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 4);
    // Success moves the loader from the Sync pool to Cache, so the next two lookups must find it
    // in the cache and no longer in the temporary table.
    EXPECT_EQ(loader->Pool, Pool::Cache);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TestAssetLoader>("Textures/checker.png", &TextureType), loader);
    EXPECT_EQ(AbstractLoader::GetTmpLoader<TestAssetLoader>("Textures/checker.png", Pool::Sync, &TextureType), nullptr);
    ASSERT_TRUE(loader->Dependency && loader->Dependency->IsSuccess);
    auto bundle =
        AbstractLoader::GetCacheLoader<TestBundleLoader>("textures/common.bytes", &engine::AssetBundle::StaticType());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->UID, 2u);
    // This reference belongs to the asset loader, which holds it through its Dependency; the
    // test's own lookup with GetCacheLoader adds none.
    EXPECT_EQ(bundle->RefCount, 1);

    // The same key shares the loader; another type makes a separate one.
    auto again = TestAssetLoader::Loader("Textures/checker.png", TextureType, kez::LoaderMode::Sync);
    EXPECT_EQ(again, loader);
    // The second request adds a reference to the asset loader but not to the bundle, because the
    // bundle counts the loaders that depend on it and not their users.
    EXPECT_EQ(loader->RefCount, 2);
    auto asTexture =
        TestAssetLoader::Loader("Textures/checker.png", engine::Texture::StaticType(), kez::LoaderMode::Sync);
    // The type is part of the key, even where one type is the base of the other. The bundle then
    // gains a second dependent loader, so its count goes from 1 to 2, while both loaders end up
    // with the same texture object.
    EXPECT_NE(asTexture, loader);
    asTexture->Start();
    EXPECT_EQ(asTexture->ResultObject, loader->ResultObject);
    EXPECT_EQ(bundle->RefCount, 2);

    // Empty urls.
    EXPECT_EQ(TestAssetLoader::Loader("", TextureType, kez::LoaderMode::Sync), nullptr);
    // An empty url gives a null loader and an error in the log, so callers must check the returned
    // pointer before using it.
    EXPECT_TRUE(Logged(errors, "url is null."));
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TestAssetLoader>("", &TextureType), nullptr);
}

TEST_F(LoaderTest, AsyncRequestsShareOneLoadAndCallBackInOrder) {
    auto a = TestAssetLoader::Loader("UI/Atlas/Common/icon", engine::Sprite::StaticType(), kez::LoaderMode::Async);
    auto b = TestAssetLoader::Loader("UI/Atlas/Common/icon", engine::Sprite::StaticType(), kez::LoaderMode::Async);
    ASSERT_EQ(a, b);
    // Both requests come before Start, so the unfinished loader is already in the Async table when
    // the second one looks for it.
    EXPECT_EQ(a->RefCount, 2);
    std::vector<int> order;
    a->AddCallback([&](bool ok, const AbstractLoader::ResultPtr&) { order.push_back(ok ? 1 : -1); });
    a->Start();
    // This callback joins after the load has begun. It must be queued behind the first one, and
    // the second Start must not begin another load or run the first callback again.
    b->AddCallback([&](bool ok, const AbstractLoader::ResultPtr&) { order.push_back(ok ? 2 : -2); });
    b->Start();
    EXPECT_TRUE(a->IsLoading);
    EXPECT_EQ(a->Pool, Pool::Async);
    int frames = 0;
    // The limit of 20 frames turns a load that hangs into a failed check instead of an endless
    // loop.
    while (!a->IsCompleted && frames < 20) {
        Frame();
        ++frames;
    }
    ASSERT_TRUE(a->IsCompleted);
    // More than one frame shows that the work really was spread out and not done in the first
    // step.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    auto sprite = engine::AssetCast<engine::Sprite>(a->Asset());
    ASSERT_TRUE(sprite && sprite->texture);

    // A request for the finished key calls back inside Start.
    auto c = TestAssetLoader::Loader("UI/Atlas/Common/icon", engine::Sprite::StaticType(), kez::LoaderMode::Async);
    EXPECT_EQ(c, a);
    // Two references from the earlier requests plus this one; finishing the load did not use any
    // of them up.
    EXPECT_EQ(a->RefCount, 3);
    bool inside = false;
    c->AddCallback([&](bool ok, const AbstractLoader::ResultPtr&) { inside = ok; });
    c->Start();
    EXPECT_TRUE(inside);
    // Each callback ran once.
    EXPECT_EQ(order.size(), 2u);
}

// Two loaders for one key exist side by side here until the slower one finishes, finds the other
// in the cache and hands its callers over to it.
TEST_F(LoaderTest, SyncRequestDuringAnAsyncLoadBecomesTheSharedLoader) {
    auto async = TestAssetLoader::Loader("Misc/readme.txt", engine::TextAsset::StaticType(), kez::LoaderMode::Async);
    std::pair<bool, AbstractLoader::ResultPtr> asyncResult;
    async->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { asyncResult = {ok, r}; });
    async->Start();
    Frame();  // the asynchronous bundle open is pending now
    auto pendingBundle = AbstractLoader::GetTmpLoader<TestBundleLoader>("misc/all.bytes", Pool::Async,
                                                                        &engine::AssetBundle::StaticType());
    ASSERT_TRUE(pendingBundle);

    auto sync = TestAssetLoader::Loader("Misc/readme.txt", engine::TextAsset::StaticType(), kez::LoaderMode::Sync);
    // A synchronous caller cannot wait for later frames, so it gets a loader of its own instead of
    // the pending one.
    ASSERT_NE(sync, async);
    sync->Start();
    ASSERT_TRUE(sync->IsTrulySuccess());
    // The synchronous bundle load took the bundle of the pending open.
    auto syncBundle =
        AbstractLoader::GetCacheLoader<TestBundleLoader>("misc/all.bytes", &engine::AssetBundle::StaticType());
    ASSERT_TRUE(syncBundle);
    EXPECT_NE(syncBundle, pendingBundle);

    // The asynchronous loader finishes during these frames. It finds the synchronous one already
    // cached, marks itself abandoned, takes over the shared result for its callback and is
    // disposed.
    Frames(10);
    ASSERT_TRUE(async->IsCompleted);
    EXPECT_TRUE(async->IsAbandon);
    EXPECT_TRUE(async->IsDisposed);
    EXPECT_TRUE(asyncResult.first);
    EXPECT_EQ(asyncResult.second, sync->ResultObject);
    // One reference from the synchronous request and one moved over from the abandoned loader.
    EXPECT_EQ(sync->RefCount, 2);
    ASSERT_TRUE(pendingBundle->IsAbandon);
    // Both bundle loaders point at one bundle object, so disposing the abandoned one must not
    // unload it; the checks below depend on that.
    EXPECT_EQ(syncBundle->Bundle(), pendingBundle->Bundle());
    // Disposing the abandoned loaders unloaded nothing.
    EXPECT_FALSE(syncBundle->Bundle()->isUnloaded());
    EXPECT_FALSE(sync->Asset()->IsUnloaded());

    // Releases of references taken on the abandoned loader land on the shared one.
    async->Release();
    EXPECT_EQ(sync->RefCount, 1);
    sync->Release();
    EXPECT_EQ(sync->RefCount, 0);
    EXPECT_TRUE(sync->IsIdle());
}

TEST_F(LoaderTest, IdleListsAndRevive) {
    auto text = TestAssetLoader::Loader("Misc/readme.txt", engine::TextAsset::StaticType(), kez::LoaderMode::Sync);
    auto walk = TestAssetLoader::Loader("Misc/walk.anim", engine::Asset::StaticType(), kez::LoaderMode::Sync);
    text->Start();
    walk->Start();
    auto bundle =
        AbstractLoader::GetCacheLoader<TestBundleLoader>("misc/all.bytes", &engine::AssetBundle::StaticType());
    ASSERT_TRUE(bundle);
    // One reference for each of the two asset loaders, which share this bundle.
    EXPECT_EQ(bundle->RefCount, 2);
    // The order of these releases decides the order of the idle list compared below.
    walk->Release();
    text->Release();
    EXPECT_EQ(AbstractLoader::UnusedLoaders(),
              (std::vector<std::shared_ptr<AbstractLoader>>{walk, text}));  // newest at the end
    // Bundle loaders have an idle list of their own. It is empty here because an idle asset loader
    // keeps its bundle reference until it is disposed.
    EXPECT_EQ(AbstractLoader::UnusedABLoaderCount(), 0u);
    // Asking for it again takes it off the list.
    auto back = TestAssetLoader::Loader("Misc/walk.anim", engine::Asset::StaticType(), kez::LoaderMode::Sync);
    EXPECT_EQ(back, walk);
    EXPECT_FALSE(walk->IsIdle());
    EXPECT_EQ(AbstractLoader::UnusedLoaders(), (std::vector<std::shared_ptr<AbstractLoader>>{text}));

    // Disposing the asset loaders gives the bundle reference back: the bundle
    // loader goes idle, and disposing it unloads the bundle and its assets.
    auto asset = walk->Asset();
    walk->Release();
    // One pass disposes what was idle when it began. The two asset loaders go and the bundle count
    // falls from 2 to 0, but the bundle loader only becomes idle, so a second pass is needed to
    // close it.
    AbstractLoader::ForceGCCollect();
    EXPECT_TRUE(walk->IsDisposed && text->IsDisposed);
    EXPECT_EQ(bundle->RefCount, 0);
    EXPECT_EQ(AbstractLoader::UnusedABLoaders(), (std::vector<std::shared_ptr<AbstractLoader>>{bundle}));
    AbstractLoader::ForceGCCollect();
    EXPECT_TRUE(bundle->IsDisposed);
    EXPECT_TRUE(asset->IsUnloaded());
    EXPECT_EQ(engine::AssetBundle::FindLoaded("misc/all.bytes"), nullptr);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TestBundleLoader>("misc/all.bytes", &engine::AssetBundle::StaticType()),
              nullptr);
}

TEST_F(LoaderTest, CachedBundlesStaySharedWithoutReferences) {
    // Names one bundle in cache_abs, so that it can be compared with a bundle that is not listed
    // and goes through the same steps.
    kez::KEZConf::InitConfig(R"({"cache_abs": ["shaders/common.bytes"]})");
    auto shaders = TestBundleLoader::Loader("shaders/common.bytes", kez::LoaderMode::Sync);
    auto textures = TestBundleLoader::Loader("textures/common.bytes", kez::LoaderMode::Sync);
    shaders->Start();
    textures->Start();
    shaders->Release();
    textures->Release();
    EXPECT_EQ(shaders->RefCount, 0);
    // Zero references do not make a listed bundle idle, so collection passes it by and later
    // requests still find it in the cache.
    EXPECT_FALSE(shaders->IsIdle());
    EXPECT_TRUE(textures->IsIdle());
    AbstractLoader::ForceGCCollect();
    EXPECT_FALSE(shaders->IsDisposed);
    EXPECT_TRUE(textures->IsDisposed);
    EXPECT_EQ(
        AbstractLoader::GetCacheLoader<TestBundleLoader>("shaders/common.bytes", &engine::AssetBundle::StaticType()),
        shaders);
    auto bundle = shaders->Bundle();
    // ReleaseAll makes no exception for listed bundles. The bundle pointer is fetched beforehand
    // so that its unloaded state can be read after the loader is disposed.
    AbstractLoader::ReleaseAll();
    EXPECT_TRUE(shaders->IsDisposed);
    EXPECT_TRUE(bundle->isUnloaded());
    EXPECT_EQ(
        AbstractLoader::GetCacheLoader<TestBundleLoader>("shaders/common.bytes", &engine::AssetBundle::StaticType()),
        nullptr);
}

TEST_F(LoaderTest, ReleaseBelowZeroLogsWithTheScriptStack) {
    AbstractLoader::SetScriptStackProvider([] { return "\nstack traceback:\n\tmain.lua:3"; });
    // With the default mode a ManualLoader finishes inside Start, so the first Release can make it
    // idle at once.
    auto loader = ManualLoader::Loader("a");
    loader->Start();
    loader->Release();
    ASSERT_TRUE(loader->IsIdle());
    // Drops earlier messages so that the checks below see just what the surplus Release logs.
    errors.clear();
    loader->Release();
    // The count stays at 0 instead of going to -1, so a later request would still start counting
    // from the right value.
    EXPECT_EQ(loader->RefCount, 0);
    EXPECT_TRUE(loader->IsIdle());
    EXPECT_TRUE(Logged(errors, "ManualLoader"));
    // The message is followed directly by the provider's text, which is why that text begins with
    // its own line break.
    ASSERT_TRUE(Logged(errors, "RefCount is Less Than 0[lua stack]:\nstack traceback:\n\tmain.lua:3"))
        << (errors.empty() ? "" : errors[0]);
}

TEST_F(LoaderTest, FailedLoadsAreForgottenAndGiveTheirBundleBack) {
    auto missing = TestAssetLoader::Loader("Misc/nothing.txt", engine::Asset::StaticType(), kez::LoaderMode::Sync);
    bool result = true;
    // Starts as true and turns false only if the callback runs with both a false flag and a null
    // result, so a callback that is not run fails the test too.
    missing->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { result = ok || r; });
    missing->Start();
    EXPECT_FALSE(result);
    // A failed loader is disposed at once, although its request still holds a reference, and it is
    // in neither the cache nor the temporary table afterwards.
    EXPECT_TRUE(missing->IsError && missing->IsDisposed);
    EXPECT_EQ(
        AbstractLoader::GetTmpLoader<TestAssetLoader>("Misc/nothing.txt", Pool::Sync, &engine::Asset::StaticType()),
        nullptr);
    auto bundle =
        AbstractLoader::GetCacheLoader<TestBundleLoader>("misc/all.bytes", &engine::AssetBundle::StaticType());
    ASSERT_TRUE(bundle);
    // The bundle itself opened well and just lacks the asset, so its loader stays cached; the
    // failed asset loader gave its reference back, which leaves it idle at 0.
    EXPECT_EQ(bundle->RefCount, 0);
    EXPECT_TRUE(bundle->IsIdle());
    // Releasing a failed loader changes nothing; a new request tries again.
    missing->Release();
    auto retry = TestAssetLoader::Loader("Misc/nothing.txt", engine::Asset::StaticType(), kez::LoaderMode::Sync);
    EXPECT_NE(retry, missing);

    // A bundle that is not there fails its asset loads, asynchronously too.
    auto lost = TestAssetLoader::Loader("Nowhere/x.txt", engine::Asset::StaticType(), kez::LoaderMode::Async);
    lost->Start();
    Frames(5);
    EXPECT_TRUE(lost->IsError);
    // No bundle was obtained, so there is no dependency record to release later.
    EXPECT_FALSE(lost->Dependency);
}

TEST_F(LoaderTest, DependenciesLoadInOrderAndAreReleasedWithTheirOwner) {
    auto top = TestBundleLoader::Loader("chain/top.bytes", kez::LoaderMode::Async);
    top->Start();
    Frames(10);
    ASSERT_TRUE(top->IsTrulySuccess());
    ASSERT_TRUE(top->Dependencies);
    ASSERT_EQ(top->Dependencies->size(), 2u);
    EXPECT_EQ((*top->Dependencies)[0].Url, "chain/mid.bytes");
    EXPECT_TRUE((*top->Dependencies)[0].IsSuccess && (*top->Dependencies)[1].IsSuccess);
    auto mid = AbstractLoader::GetCacheLoader<TestBundleLoader>("chain/mid.bytes", &engine::AssetBundle::StaticType());
    auto base =
        AbstractLoader::GetCacheLoader<TestBundleLoader>("chain/base.bytes", &engine::AssetBundle::StaticType());
    ASSERT_TRUE(mid && base);
    // Counts cover direct owners only. The record of top has two entries, and base is held by one
    // of those and not by top itself.
    EXPECT_EQ(mid->RefCount, 1);
    EXPECT_EQ(base->RefCount, 1);
    // Making a record takes no reference: the single Release below is still enough for top to be
    // collected.
    auto dep = top->ToDependency();
    EXPECT_TRUE(dep.IsSuccess);
    top->Release();
    AbstractLoader::ForceGCCollect();  // top goes; mid and side become idle
    EXPECT_TRUE(top->IsDisposed);
    EXPECT_EQ(mid->RefCount, 0);
    EXPECT_TRUE(mid->IsIdle());
    EXPECT_FALSE(base->IsIdle());
    // Collection works down the chain one level per pass: the first disposes top, this one
    // disposes its idle dependencies, and only then does base lose its last reference.
    AbstractLoader::ForceGCCollect();
    EXPECT_TRUE(base->IsIdle());

    // A dependency record of an unfinished loader.
    auto pending = ManualLoader::Loader("p", kez::LoaderMode::Async);
    pending->Start();
    // Asking too early still returns a record, but it is marked unsuccessful and an error is
    // logged.
    auto record = pending->ToDependency();
    EXPECT_FALSE(record.IsSuccess);
    EXPECT_TRUE(Logged(errors, "you can use it when complete."));
}

TEST_F(LoaderTest, ReleaseAllDuringAsyncLoads) {
    bool called = false;
    auto loader = TestAssetLoader::Loader("Textures/flat.jpg", TextureType, kez::LoaderMode::Async);
    loader->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { called = true; });
    loader->Start();
    Frames(2);  // the bundle open is pending
    // The resource module stops every routine before it releases everything.
    engine::MainThread::Clear();
    AbstractLoader::ReleaseAll();
    // Extra frames give a routine that had survived the chance to resume, so the checks below
    // would notice a late callback or finish.
    Frames(5);
    EXPECT_FALSE(called);
    EXPECT_FALSE(loader->IsCompleted);
    EXPECT_EQ(AbstractLoader::GetTmpLoader<TestAssetLoader>("Textures/flat.jpg", Pool::Async, &TextureType), nullptr);
    // The pending open was closed: the bundle opens again.
    EXPECT_EQ(engine::AssetBundle::FindLoaded("textures/common.bytes"), nullptr);
    auto fresh = TestAssetLoader::Loader("Textures/flat.jpg", TextureType, kez::LoaderMode::Sync);
    // The old loader was dropped from the Async table and can no longer complete, so the request
    // has to make a new one that does the load itself.
    EXPECT_NE(fresh, loader);
    fresh->Start();
    EXPECT_TRUE(fresh->IsTrulySuccess());
}

// Mended: one raising callback does not stop the others.
TEST_F(LoaderTest, ARaisingCallbackDoesNotStopTheNextOnes) {
    auto loader = ManualLoader::Loader("x", kez::LoaderMode::Async);
    std::vector<int> ran;
    loader->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ran.push_back(1); });
    loader->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { throw std::runtime_error("boom"); });
    loader->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ran.push_back(3); });
    // A null callback is accepted, and finishing the loader logs or runs nothing that upsets the
    // order checked below.
    loader->AddCallback(nullptr);
    loader->Start();
    // In Async mode the test ends the load by hand. The exception from the second callback is
    // caught and logged within this call, so it does not reach the test.
    loader->Finish();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_TRUE(Logged(errors, "boom"));
}

// Mended: a loader released while loading goes idle when it finishes.
TEST_F(LoaderTest, ALoaderReleasedWhileLoadingGoesIdleAtItsFinish) {
    auto loader = ManualLoader::Loader("y", kez::LoaderMode::Async);
    loader->Start();
    loader->Release();
    EXPECT_EQ(loader->RefCount, 0);
    // Zero references are not enough to be idle while the load still runs; otherwise a collection
    // could dispose a loader that is about to finish.
    EXPECT_FALSE(loader->IsIdle());
    loader->Finish();
    EXPECT_EQ(loader->Pool, Pool::Cache);
    EXPECT_TRUE(loader->IsIdle());
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
    AbstractLoader::ForceGCCollect();
    EXPECT_TRUE(loader->IsDisposed);

    // The same for an abandoned loader whose shared loader waits idle: it stays idle.
    auto async = ManualLoader::Loader("z", kez::LoaderMode::Async);
    async->Start();
    auto sync = ManualLoader::Loader("z", kez::LoaderMode::Sync);
    sync->Start();
    sync->Release();
    // Both loaders are now at 0, so the abandoned one has no references to hand over when it
    // finishes, and the shared one must not be taken off the idle list.
    async->Release();
    ASSERT_TRUE(sync->IsIdle());
    async->Finish();
    EXPECT_TRUE(async->IsAbandon);
    EXPECT_TRUE(sync->IsIdle());
    EXPECT_EQ(sync->RefCount, 0);
}

TEST_F(LoaderTest, AFailedFinishAdoptsTheSharedResult) {
    auto async = ManualLoader::Loader("k", kez::LoaderMode::Async);
    async->Start();
    auto sync = ManualLoader::Loader("k", kez::LoaderMode::Sync);
    sync->Start();
    bool ok = false;
    AbstractLoader::ResultPtr got;
    async->AddCallback([&](bool s, const AbstractLoader::ResultPtr& r) { ok = s, got = r; });
    // A null result would normally be a failure. Because the synchronous loader for the same key
    // is already cached, its result is adopted and the caller sees success.
    async->FinishWith(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, sync->ResultObject);
    EXPECT_TRUE(async->IsAbandon && !async->IsError);
    // The reference of the asynchronous request moves over: 1 + 1 = 2. Only the abandoned loader
    // is disposed, since the shared one still serves both callers.
    EXPECT_EQ(sync->RefCount, 2);
    EXPECT_EQ(async->disposed, 1);
    EXPECT_EQ(sync->disposed, 0);
}

// Mended: a loader force-disposed through a dependency record leaves its
// table and idle list, so the next request loads afresh.
TEST_F(LoaderTest, ForceDisposeByDependencyForgetsTheLoader) {
    const auto* type = &engine::Asset::StaticType();
    // Runs once with the reference still held and once with the loader already idle, because the
    // idle loader must also be taken off its list.
    for (bool idle : {false, true}) {
        const std::string url = idle ? "fd-idle" : "fd-held";
        auto loader = ManualLoader::Loader(url);
        loader->Start();
        const kez::Dependency record = loader->ToDependency();
        if (idle) loader->Release();
        ASSERT_EQ(loader->IsIdle(), idle);
        // Disposes whatever the count is: it is 1 in the first round and 0 in the second.
        AbstractLoader::ForceDisposeByDependency(record);
        EXPECT_TRUE(loader->IsDisposed);
        // Exactly one disposal, with no second one from the idle list.
        EXPECT_EQ(loader->disposed, 1);
        EXPECT_FALSE(loader->IsIdle());
        EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u);
        EXPECT_EQ(AbstractLoader::GetCacheLoader<ManualLoader>(url, type), nullptr);

        auto fresh = ManualLoader::Loader(url);
        ASSERT_NE(fresh, loader);
        bool ok = false;
        fresh->AddCallback([&](bool s, const AbstractLoader::ResultPtr& r) { ok = s && r != nullptr; });
        fresh->Start();
        EXPECT_TRUE(ok);
        EXPECT_FALSE(fresh->IsDisposed);
        EXPECT_EQ(AbstractLoader::GetCacheLoader<ManualLoader>(url, type), fresh);
        // A holder of the old loader giving its reference back touches nothing shared.
        if (!idle) loader->Release();
        // The count is that of the new request alone. In the held round the old loader has just
        // been released, and that must not be passed on to the loader that now has the same url.
        EXPECT_EQ(fresh->RefCount, 1);
    }
}

TEST_F(LoaderTest, GcNowDisposesAtOnceAndEventsFire) {
    auto loader = ManualLoader::Loader("g");
    std::vector<std::string> descs;
    int disposedEvents = 0;
    loader->AddSetDescEvent([&](const std::string& d) { descs.push_back(d); });
    auto id = loader->AddDisposeEvent([&] { ++disposedEvents; });
    loader->SetDesc("first");
    loader->Start();
    // Passing true skips the idle list: reaching zero references disposes the loader within this
    // call, without waiting for a collection.
    loader->Release(true);
    EXPECT_TRUE(loader->IsDisposed);
    EXPECT_FALSE(loader->IsIdle());
    EXPECT_EQ(loader->readyDisposed, 1);
    EXPECT_EQ(descs, std::vector<std::string>{"first"});
    EXPECT_EQ(disposedEvents, 1);
    loader->RemoveDisposeEvent(id);
    // The counter holds the last UID given out, and this test made one loader.
    EXPECT_EQ(AbstractLoader::CurrentUID(), 1u);
}

}  // namespace
