#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/ObjectType.h"
#include "platform/loop/Coroutine.h"
#include "platform/scene/Object.h"

namespace kez {

// The three loader tables.
enum class Pool : int { Cache = 0, Sync = 1, Async = 2 };
enum class LoaderMode : int { Sync = 0, Async = 1 };

// The engine type of a loader's result.
using AssetType = const engine::ObjectType*;
// Identity of a loader class (one per concrete class).
using LoaderClass = const void*;
template <class T>
LoaderClass LoaderClassOf() {
    static const char key = 0;
    return &key;
}

class AbstractLoader;

// A loader's reference on another loader, held by key, never by object.
struct Dependency {
    LoaderClass Type = nullptr;
    std::string Url;
    AssetType Type2 = nullptr;
    bool IsSuccess = false;
    Dependency(LoaderClass type, std::string url, AssetType type2, bool isSuccess)
        : Type(type), Url(std::move(url)), Type2(type2), IsSuccess(isSuccess) {}
};

// A shared, reference-counted load of a bundle or an asset. Loaders belong to
// the tables; holders own references (Retain / Release), and hold the object
// itself only to reach it. Main thread only.
class AbstractLoader : public std::enable_shared_from_this<AbstractLoader> {
public:
    using ResultPtr = std::shared_ptr<engine::Object>;
    using LoaderDelgate = std::function<void(bool isSuccess, const ResultPtr& resultObj)>;
    using UrlTable = std::unordered_map<std::string, std::shared_ptr<AbstractLoader>>;
    using EventId = std::uint64_t;

    AbstractLoader();
    virtual ~AbstractLoader();
    AbstractLoader(const AbstractLoader&) = delete;
    AbstractLoader& operator=(const AbstractLoader&) = delete;

    // Class identity, name (the log tag) and whether it counts as a bundle
    // loader for the idle lists (bundle loaders and classes derived from them).
    virtual LoaderClass GetLoaderClass() const = 0;
    virtual std::string_view ClassName() const = 0;
    virtual bool IsBundleLoader() const { return false; }

    // ---- state
    std::uint32_t UID = 0;
    std::string Url;
    AssetType Type = nullptr;
    kez::LoaderMode LoaderMode = kez::LoaderMode::Sync;
    std::int32_t RefCount = 0;
    kez::Pool Pool = kez::Pool::Sync;
    std::optional<kez::Dependency> Dependency;
    std::optional<std::vector<kez::Dependency>> Dependencies;
    bool IsLoading = false;
    bool IsCompleted = false;
    bool IsError = false;
    bool IsAbandon = false;
    bool IsDisposed = false;
    ResultPtr ResultObject;
    float InitTiming = 0;
    float FinishTiming = -1;

    bool IsSuccess() const { return IsCompleted && !IsError; }
    bool IsTrulySuccess() const { return IsSuccess() && !IsAbandon; }
    float FinishUsedTime() const { return IsCompleted ? FinishTiming - InitTiming : -1.f; }

    virtual float GetProgress() const { return progress_; }
    virtual void SetProgress(float value) { progress_ = value; }
    virtual const std::string& GetDesc() const { return desc_; }
    virtual void SetDesc(std::string value);

    EventId AddSetDescEvent(std::function<void(const std::string&)> handler);
    void RemoveSetDescEvent(EventId id);
    EventId AddDisposeEvent(std::function<void()> handler);
    void RemoveDisposeEvent(EventId id);

    // ---- life of one loader
    virtual void Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode);
    void Start();
    void AddCallback(LoaderDelgate callback);
    virtual void Load() {}
    virtual void LoadAsync() {}
    virtual void OnFinish(ResultPtr resultObj);
    void Retain() { RefCount += 1; }
    virtual void Release(bool gcNow);
    virtual void Release() { Release(false); }
    void Revive();
    kez::Dependency ToDependency();
    void Dispose();
    virtual void ForceDispose();
    void OnError() { Dispose(); }
    void OnDebug(const ResultPtr&) {}
    void ReleaseDependency(const std::optional<kez::Dependency>& dependency);
    void ReleaseDependencies();

    // Whether the loader waits in an idle list (tests, diagnostics).
    bool IsIdle() const { return idleList_ >= 0; }

    // ---- creation and lookup
    // The loader of the key, made when needed, with one new reference for the
    // caller; not started. Null (and an error) for an empty url.
    template <class T>
    static std::shared_ptr<T> AutoNew(const std::string& url, AssetType type, kez::LoaderMode mode) {
        return std::static_pointer_cast<T>(AutoNewOf(LoaderClassOf<T>(), url, type, mode, [] { return MakeAs<T>(); }));
    }
    template <class T>
    static std::shared_ptr<T> GetCacheLoader(const std::string& url, AssetType type) {
        return std::static_pointer_cast<T>(Find(kez::Pool::Cache, LoaderClassOf<T>(), type, url));
    }
    template <class T>
    static std::shared_ptr<T> GetTmpLoader(const std::string& url, kez::Pool pool, AssetType type) {
        return std::static_pointer_cast<T>(Find(pool, LoaderClassOf<T>(), type, url));
    }
    static UrlTable& GetTypeDict(kez::Pool pool, LoaderClass type, AssetType type2);
    static std::shared_ptr<AbstractLoader> Find(kez::Pool pool, LoaderClass type, AssetType type2,
                                                const std::string& url);

    static void ReleaseAll();
    static void ReleaseByDependency(const kez::Dependency& dependency);
    static void ForceDisposeByDependency(const kez::Dependency& dependency);
    static bool IsNeedCached(const std::string& url);
    static bool Is_Ignore();

    // Replaces where the script traceback of reference-count errors comes
    // from (by default the Lua host's state); null restores the default.
    static void SetScriptStackProvider(std::function<std::string()> provider);
    static std::string ScriptStack();

    // ---- idle collection
    static void InitDisposeThreshold();
    static void AutoGC();
    static void CheckGCCollect();
    static void AutoUnloadUnusedAssets();
    static void ForceGCCollect();
    static void DisposeUnusedLoaders();
    static void UnloadUnusedAssets();

    static bool IsLowMemory();
    static void SetIsLowMemory(bool value);
    static float GCIntervalTime() { return 600.f; }
    static float AutoGCIntervalTime();
    static void SetAutoGCIntervalTime(float value);
    static int AutoUnloadUnusedThreshold();
    static void SetAutoUnloadUnusedThreshold(int value);

    static inline int LoaderDisposeThreshold = 100;
    static inline int ABLoaderDisposeThreshold = 15;
    static inline int DisposeProportion = 6;

    struct Thresholds {
        int ab;
        int loader;
        int proportion;
        bool operator==(const Thresholds&) const = default;
    };
    // The memory-tier table (system memory in MB).
    static Thresholds ThresholdsForMemory(int systemMemoryMB);

    // Hook run by DisposeUnusedLoaders between the forced collection and the
    // engine-wide unload (the web image reset).
    static void SetWebResetHook(std::function<void()> hook);
    // Runs that hook (also the resource module's reset step).
    static void ResetWebImages();

    // Introspection for tests and diagnostics.
    static std::size_t UnusedLoaderCount();
    static std::size_t UnusedABLoaderCount();
    static std::vector<std::shared_ptr<AbstractLoader>> UnusedLoaders();    // oldest first
    static std::vector<std::shared_ptr<AbstractLoader>> UnusedABLoaders();  // oldest first
    static int UnloadUnusedSchedule();
    static std::uint32_t CurrentUID();
    // Back to the state at static initialisation (tests).
    static void ResetStatics();

protected:
    // Runs an asynchronous load's routine on the resource module; without a
    // module the load finishes at once with no result.
    void StartLoadRoutine(engine::Routine routine);
    // Runs after Release dropped the last reference.
    void OnRelease(bool gcNow);
    void DoCallback(bool isSuccess, const ResultPtr& resultObj);
    virtual void OnReadyDisposed() {}
    virtual void DoDispose() {}

private:
    template <class T>
    static std::shared_ptr<AbstractLoader> MakeAs() {
        return std::make_shared<T>();
    }
    using Maker = std::shared_ptr<AbstractLoader> (*)();
    static std::shared_ptr<AbstractLoader> AutoNewOf(LoaderClass cls, const std::string& url, AssetType type,
                                                     kez::LoaderMode mode, Maker make);
    void RaiseDisposeEvent();
    void ShareOnto(const std::shared_ptr<AbstractLoader>& shared);
    static void DoStepGarbageCollect();
    static void DoGarbageCollect(bool isForce);

    friend struct LoaderStatics;
    std::vector<LoaderDelgate> _finishCallbacks;
    std::string desc_;
    float progress_ = 0;
    int idleList_ = -1;  // 0: the non-bundle list, 1: the bundle list
    std::list<std::shared_ptr<AbstractLoader>>::iterator idleNode_;

    std::mutex eventsLock_;
    EventId nextEventId_ = 1;
    std::vector<std::pair<EventId, std::function<void(const std::string&)>>> setDescEvent_;
    std::vector<std::pair<EventId, std::function<void()>>> disposeEvent_;
};

}  // namespace kez
