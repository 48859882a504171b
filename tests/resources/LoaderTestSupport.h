/*
 * Builds small loader chains whose progress a test can follow step by step. An asset loader starts
 * the loader of its bundle, which starts loaders for the direct dependencies in the manifest, and
 * results travel back up through OnFinish. A synchronous load does this within the call, while an
 * asynchronous one starts its dependencies at once and then polls them from a step on the
 * main-thread queue. The manual loader leaves the moment of finishing to the test. The manifest,
 * the manual switches and the disposal counter are static, so the fixture sets them up before each
 * test, and the manifest must be there before a bundle loader's Init.
 */
#pragma once

// Concrete loaders for the loader-model tests: a bundle loader and an asset
// loader over real bundle files built by kez-pack, and a manual loader whose
// finish the test triggers. Asynchronous steps run one per frame through the
// main-thread queue; a test frame is MainThread::Drain().

#include <gtest/gtest.h>

#include <map>

#include "core/KEZConf.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/TextAsset.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/Time.h"
#include "resources/AbstractLoader.h"

namespace loader_test {

using kez::AbstractLoader;
using kez::LoaderMode;

inline std::string BundleRoot() { return std::string(KEZ_BINARY_DIR) + "/fixtures/Bundles/Android/"; }

// Runs `step` once per frame until it returns true.
inline void EveryFrame(std::function<bool()> step) {
    auto shared = std::make_shared<std::function<bool()>>(std::move(step));
    // The tick refers to itself weakly, because a strong reference would form a cycle and never be
    // freed. The closure in the queue holds the strong one, so the step and its captures live
    // while a post is pending and go when the step returns true or the queue is cleared.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [shared, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if ((*shared)()) return;
        if (auto t = weak.lock()) engine::MainThread::Post([t] { (*t)(); });
    };
    engine::MainThread::Post([tick] { (*tick)(); });
}

class TestBundleLoader : public AbstractLoader {
public:
    // While this is null, Init gives a bundle loader an empty dependency list.
    static inline std::shared_ptr<engine::AssetBundleManifest> manifest;

    static std::shared_ptr<TestBundleLoader> Loader(const std::string& url, kez::LoaderMode mode) {
        return AutoNew<TestBundleLoader>(url, &engine::AssetBundle::StaticType(), mode);
    }
    kez::LoaderClass GetLoaderClass() const override { return kez::LoaderClassOf<TestBundleLoader>(); }
    std::string_view ClassName() const override { return "TestBundleLoader"; }
    bool IsBundleLoader() const override { return true; }

    std::shared_ptr<engine::AssetBundle> Bundle() const {
        return std::dynamic_pointer_cast<engine::AssetBundle>(ResultObject);
    }

    // Only direct dependencies are listed, as each dependency's own loader lists the next level.
    // Dependencies is assigned even when the list is empty, because both load paths dereference
    // it.
    void Init(const std::string& url, kez::AssetType type, kez::LoaderMode mode) override {
        AbstractLoader::Init(url, type, mode);
        std::vector<kez::Dependency> deps;
        if (manifest)
            for (const auto& d : manifest->GetDirectDependencies(url))
                deps.emplace_back(kez::LoaderClassOf<TestBundleLoader>(), d, &engine::AssetBundle::StaticType(), false);
        Dependencies = std::move(deps);
    }

    // Starts each dependency before checking any result, so IsSuccess is recorded for the whole
    // list even when the first one fails. One failure then finishes this loader with null.
    void Load() override {
        for (auto& d : *Dependencies) {
            auto dep = Loader(d.Url, LoaderMode);
            dep->Start();
            d.IsSuccess = dep->IsSuccess();
        }
        for (auto& d : *Dependencies)
            if (!d.IsSuccess) return OnFinish(nullptr);
        std::shared_ptr<engine::AssetBundle> bundle;
        // An asynchronous loader may already be opening the same url. Its request is asked for the
        // bundle first, so that the file is not opened a second time; with no such loader, no
        // request yet or no bundle from it, the file is loaded below.
        if (auto pending =
                std::static_pointer_cast<TestBundleLoader>(Find(kez::Pool::Async, GetLoaderClass(), Type, Url));
            pending && pending->request_)
            bundle = pending->request_->assetBundle();
        if (!bundle) bundle = engine::AssetBundle::LoadFromFile(BundleRoot() + Url);
        OnFinish(bundle);
    }

    // Starts the dependencies together, then advances in a polled step: wait for them, open the
    // file, wait for the request, finish.
    void LoadAsync() override {
        std::vector<std::shared_ptr<TestBundleLoader>> deps;
        for (auto& d : *Dependencies) {
            deps.push_back(Loader(d.Url, LoaderMode));
            deps.back()->Start();
        }
        // The captured pointer keeps the loader alive while its step is queued.
        auto self = std::static_pointer_cast<TestBundleLoader>(shared_from_this());
        std::size_t next = 0;
        bool opening = false;
        EveryFrame([self, deps, next, opening]() mutable {
            // The loader can be finished or disposed between two frames. The step must then end
            // without finishing it again.
            if (self->IsCompleted || self->IsDisposed) return true;
            // Passes over the completed dependencies in list order and stops at the first pending
            // one. With three of them, of which 0 and 2 are done, next stays at 1; once 1
            // completes it goes to 3 in a single frame.
            while (next < deps.size() && deps[next]->IsCompleted) {
                (*self->Dependencies)[next].IsSuccess = deps[next]->IsSuccess();
                ++next;
            }
            if (next < deps.size()) return false;
            // Failures are judged only after the last dependency has completed, so no dependency
            // is still loading when this loader finishes with null.
            for (auto& d : *self->Dependencies)
                if (!d.IsSuccess) return self->OnFinish(nullptr), true;
            if (!opening) {
                // A loader in the cache may have got the bundle while this one waited for its
                // dependencies. Its result is reused instead of opening the file again.
                if (auto shared = GetCacheLoader<TestBundleLoader>(self->Url, self->Type);
                    shared && shared->IsSuccess())
                    return self->OnFinish(shared->ResultObject), true;
                self->request_ = engine::AssetBundle::LoadFromFileAsync(BundleRoot() + self->Url);
                opening = true;
            }
            if (!self->request_->isDone()) return false;
            // The bundle is fetched before OnFinish, which drops request_.
            auto bundle = self->request_->assetBundle();
            self->OnFinish(bundle);
            // When Is_Ignore() holds after the finish, the bundle opened here is unloaded at once.
            if (Is_Ignore() && bundle) bundle->Unload(true);
            return true;
        });
    }

    void OnFinish(ResultPtr result) override {
        AbstractLoader::OnFinish(std::move(result));
        request_.reset();
    }

    // Unloads the bundle only after a true success. Bundle() reads ResultObject after the base
    // call, so this relies on the base leaving the result in place.
    void DoDispose() override {
        AbstractLoader::DoDispose();
        if (IsTrulySuccess())
            if (auto b = Bundle()) b->Unload(true);
    }

    // A request still open has not reached ResultObject, so DoDispose cannot find its bundle. It
    // is taken from the request and unloaded here.
    void ForceDispose() override {
        AbstractLoader::ForceDispose();
        if (request_) {
            if (auto b = request_->assetBundle()) b->Unload(true);
            request_.reset();
        }
    }

private:
    std::shared_ptr<engine::AssetBundleCreateRequest> request_;
};

// Asset path -> bundle url of the fixture bundles.
inline std::string BundleUrlOf(const std::string& path) {
    static const std::map<std::string, std::string> table = {
        {"Textures", "textures/common.bytes"}, {"UI", "ui/atlas/common.bytes"},
        {"Shaders", "shaders/common.bytes"},   {"Misc", "misc/all.bytes"},
        {"Renderer", "misc/all.bytes"},        {"Chain", "chain/top.bytes"}};
    auto it = table.find(path.substr(0, path.find('/')));
    return it == table.end() ? "missing/" + path + ".bytes" : it->second;
}

class TestAssetLoader : public AbstractLoader {
public:
    // The address of the type is passed on, so it must be an object that outlives the loader, such
    // as one from StaticType().
    static std::shared_ptr<TestAssetLoader> Loader(const std::string& path, const engine::ObjectType& type,
                                                   kez::LoaderMode mode) {
        return AutoNew<TestAssetLoader>(path, &type, mode);
    }
    kez::LoaderClass GetLoaderClass() const override { return kez::LoaderClassOf<TestAssetLoader>(); }
    std::string_view ClassName() const override { return "TestAssetLoader"; }

    engine::AssetPtr Asset() const { return std::dynamic_pointer_cast<engine::Asset>(ResultObject); }

    void Init(const std::string& url, kez::AssetType type, kez::LoaderMode mode) override {
        AbstractLoader::Init(url, type, mode);
        Dependency.emplace(kez::LoaderClassOf<TestBundleLoader>(), BundleUrlOf(url), &engine::AssetBundle::StaticType(),
                           false);
    }

    // The bundle loader is asked for in Sync mode, so its outcome can be read right after Start. A
    // failed bundle leaves the asset null, and the loader finishes with that.
    void Load() override {
        auto bundle = TestBundleLoader::Loader(Dependency->Url, kez::LoaderMode::Sync);
        bundle->Start();
        Dependency->IsSuccess = bundle->IsSuccess();
        engine::AssetPtr asset;
        if (bundle->IsSuccess() && bundle->Bundle()) asset = bundle->Bundle()->LoadAsset(Url, *Type);
        OnFinish(asset);
    }

    void LoadAsync() override {
        auto bundle = TestBundleLoader::Loader(Dependency->Url, kez::LoaderMode::Async);
        bundle->Start();
        auto self = std::static_pointer_cast<TestAssetLoader>(shared_from_this());
        std::shared_ptr<engine::AssetBundleRequest> request;
        // The step has two phases, told apart by request: while it is null the bundle is awaited,
        // afterwards the asset. The captured bundle loader stays alive through both.
        EveryFrame([self, bundle, request]() mutable {
            if (self->IsCompleted || self->IsDisposed) return true;
            if (!request) {
                if (!bundle->IsCompleted) return false;
                self->Dependency->IsSuccess = bundle->IsSuccess();
                if (!bundle->IsSuccess() || !bundle->Bundle()) return self->OnFinish(nullptr), true;
                request = bundle->Bundle()->LoadAssetAsync(self->Url, *self->Type);
            }
            if (!request->isDone()) return false;
            self->OnFinish(request->asset());
            return true;
        });
    }

    void DoDispose() override {
        AbstractLoader::DoDispose();
        ++disposals;
    }
    // Counts disposals over all instances; the fixture sets it back to 0.
    static inline int disposals = 0;
};

// A loader whose finish the test triggers (Finish), in a bundle and a
// non-bundle variant; its result is a TextAsset named after the url.
template <bool Bundle>
class ManualLoaderT : public AbstractLoader {
public:
    // The two variants are separate classes with their own loader class and their own copies of
    // the static switches, so a switch set on one leaves the other alone.
    static std::shared_ptr<ManualLoaderT> Loader(const std::string& url, kez::LoaderMode mode = kez::LoaderMode::Sync) {
        return AutoNew<ManualLoaderT>(url, &engine::Asset::StaticType(), mode);
    }
    kez::LoaderClass GetLoaderClass() const override { return kez::LoaderClassOf<ManualLoaderT>(); }
    std::string_view ClassName() const override { return Bundle ? "ManualBundleLoader" : "ManualLoader"; }
    bool IsBundleLoader() const override { return Bundle; }

    // Sync loads finish inside Start unless `deferSync` is set.
    static inline bool deferSync = false;
    // Read when Finish runs, not when the load starts, so a test can still change the outcome of a
    // pending load.
    static inline bool failLoads = false;
    void Load() override {
        if (!deferSync) Finish();
    }
    // Starts nothing: an asynchronous load stays pending until the test calls Finish or
    // FinishWith.
    void LoadAsync() override {}
    void Finish() { OnFinish(failLoads ? nullptr : Make(Url)); }
    // Takes the given result as it is, without looking at failLoads.
    void FinishWith(ResultPtr r) { OnFinish(std::move(r)); }
    static ResultPtr Make(const std::string& text) {
        auto t = std::make_shared<engine::TextAsset>();
        t->SetName(text);
        return t;
    }
    // These count per instance, so a test must keep the loader pointer to read them after
    // disposal.
    int readyDisposed = 0, disposed = 0;
    void OnReadyDisposed() override { ++readyDisposed; }
    void DoDispose() override {
        AbstractLoader::DoDispose();
        ++disposed;
    }
};

using ManualLoader = ManualLoaderT<false>;
using ManualBundleLoader = ManualLoaderT<true>;

// Every test starts with empty loader tables, the fixture manifest loaded, a
// fresh clock and an empty main-thread queue, and collects the error lines.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::MainThread::BindCurrentThread();
        engine::MainThread::Clear();
        engine::Time::Reset();
        // Raises the limit on a single time step, so that Advance can jump by many seconds without
        // being cut short.
        engine::Time::SetMaximumDeltaTime(1e6f);
        AbstractLoader::ResetStatics();
        AbstractLoader::SetScriptStackProvider(nullptr);
        kez::KEZConf::InitConfig("{}");
        ManualLoader::deferSync = ManualBundleLoader::deferSync = false;
        ManualLoader::failLoads = ManualBundleLoader::failLoads = false;
        TestAssetLoader::disposals = 0;
        auto manifestBundle = engine::AssetBundle::LoadFromFile(BundleRoot() + "Android");
        ASSERT_TRUE(manifestBundle);
        TestBundleLoader::manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
        // The manifest is used after its bundle is closed, hence false: the loaded asset is kept.
        manifestBundle->Unload(false);
        ASSERT_TRUE(TestBundleLoader::manifest);
        // Only LogType::Error goes to errors. Warnings, exceptions and plain lines all go to logs.
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            (t == engine::LogType::Error ? errors : logs).push_back(text);
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(logId_);
        // Pending steps hold loaders, so the queue is emptied before the loaders are released.
        engine::MainThread::Clear();
        AbstractLoader::ReleaseAll();
        AbstractLoader::ResetStatics();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        // The static reference is dropped before unused assets are collected, or it would keep the
        // manifest in use.
        TestBundleLoader::manifest.reset();
        engine::Resources::UnloadUnusedAssets();
        kez::KEZConf::InitConfig("{}");
    }
    // One frame of the asynchronous steps.
    static void Frame() { engine::MainThread::Drain(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Advances scaled game time.
    static void Advance(double seconds) { engine::Time::BeginFrame(seconds); }
    bool Logged(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> errors, logs;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace loader_test
