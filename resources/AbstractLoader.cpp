/*
 * Keeps loads shared by key, the key being loader class, asset type and url. A request takes an
 * existing loader or makes one, counts a reference, and Start runs the load, whose result comes
 * back through OnFinish. A good result moves the loader from its Sync or Async table into the
 * Cache table; a failed or duplicate one is disposed before its callbacks run. When the last
 * reference goes, the loader waits on an idle list, from which a new request revives it or
 * collection disposes it. Holders must add callbacks before Start, because Start on a finished
 * loader answers at once.
 */
#include "resources/AbstractLoader.h"

#include <exception>

#include "core/KEZConf.h"
#include "core/KEZLog.h"
#include "core/LuaManager.h"
#include "platform/assets/AssetBundle.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/lua/LuaState.h"
#include "resources/LoaderStatics.h"
#include "resources/ResModule.h"

namespace kez {

namespace {

LoaderStatics& S() { return LoaderStatics::Get(); }

// The text is passed as an argument, not as the format, so braces in a url or a traceback are not
// taken for placeholders.
void logError(std::string_view tag, const std::string& text) { KEZLog::Error(tag, "{0}", {FormatArg(text)}); }

}  // namespace

// Erasing the node drops the list's own reference, and the loader is written to afterwards, so the
// caller must hold another one. idleNode_ is meaningful only while idleList_ is 0 or 1.
void LoaderStatics::Unlist(AbstractLoader& loader) {
    if (loader.idleList_ < 0) return;
    Get().List(loader.idleList_).erase(loader.idleNode_);
    loader.idleList_ = -1;
}

AbstractLoader::AbstractLoader() = default;
AbstractLoader::~AbstractLoader() = default;

void AbstractLoader::SetDesc(std::string value) {
    desc_ = std::move(value);
    // The handlers are copied so that they run outside the lock. The mutex is not recursive, and a
    // handler that adds or removes an event would otherwise block on it. One removed during the
    // run is still called this time.
    std::vector<std::function<void(const std::string&)>> handlers;
    {
        std::lock_guard lock(eventsLock_);
        for (auto& [id, h] : setDescEvent_) handlers.push_back(h);
    }
    for (auto& h : handlers) h(desc_);
}

AbstractLoader::EventId AbstractLoader::AddSetDescEvent(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(eventsLock_);
    // Both events draw their ids from one counter that starts at 1, so an id is unique across the
    // two lists.
    setDescEvent_.emplace_back(nextEventId_, std::move(handler));
    return nextEventId_++;
}

void AbstractLoader::RemoveSetDescEvent(EventId id) {
    std::lock_guard lock(eventsLock_);
    std::erase_if(setDescEvent_, [id](const auto& e) { return e.first == id; });
}

AbstractLoader::EventId AbstractLoader::AddDisposeEvent(std::function<void()> handler) {
    std::lock_guard lock(eventsLock_);
    disposeEvent_.emplace_back(nextEventId_, std::move(handler));
    return nextEventId_++;
}

void AbstractLoader::RemoveDisposeEvent(EventId id) {
    std::lock_guard lock(eventsLock_);
    std::erase_if(disposeEvent_, [id](const auto& e) { return e.first == id; });
}

// Called while the result is still in place, before dependencies are dropped and DoDispose runs.
// The handlers are copied for the same reason as in SetDesc.
void AbstractLoader::RaiseDisposeEvent() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(eventsLock_);
        for (auto& [id, h] : disposeEvent_) handlers.push_back(h);
    }
    for (auto& h : handlers) h();
}

// ---------------------------------------------------------------- tables

AbstractLoader::UrlTable& AbstractLoader::GetTypeDict(kez::Pool pool, LoaderClass type, AssetType type2) {
    // Makes an empty table when the key has none. Find looks up without inserting, so plain
    // queries do not grow the map.
    return S()._loadersPool[std::size_t(pool)][{type, type2}];
}

std::shared_ptr<AbstractLoader> AbstractLoader::Find(kez::Pool pool, LoaderClass type, AssetType type2,
                                                     const std::string& url) {
    if (url.empty()) return nullptr;
    auto& table = S()._loadersPool[std::size_t(pool)];
    auto t = table.find({type, type2});
    if (t == table.end()) return nullptr;
    auto it = t->second.find(url);
    return it == t->second.end() ? nullptr : it->second;
}

// The cache is searched first, then the table of the requested mode. A Sync request made while an
// Async load of the same url is running therefore gets a second loader; OnFinish merges the two
// when the later one ends.
std::shared_ptr<AbstractLoader> AbstractLoader::AutoNewOf(LoaderClass cls, const std::string& url, AssetType type,
                                                          kez::LoaderMode mode, Maker make) {
    if (url.empty()) {
        logError("AutoNew", "url is null.");
        return nullptr;
    }
    std::shared_ptr<AbstractLoader> loader = Find(kez::Pool::Cache, cls, type, url);
    if (!loader) {
        const kez::Pool pool = mode == kez::LoaderMode::Async ? kez::Pool::Async : kez::Pool::Sync;
        auto& dict = GetTypeDict(pool, cls, type);
        auto it = dict.find(url);
        if (it != dict.end()) {
            loader = it->second;
        } else {
            loader = make();
            loader->UID = ++S()._currUID;
            loader->Init(url, type, mode);
            dict.emplace(url, loader);
        }
    }
    // The reference is counted after Init, which sets RefCount to 0. Revive then takes a cached
    // loader off its idle list, or collection could dispose it while the caller holds it.
    loader->Retain();
    loader->Revive();
    return loader;
}

// ---------------------------------------------------------------- life of one loader

void AbstractLoader::Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    Url = url;
    Type = type;
    LoaderMode = loaderMode;
    RefCount = 0;
    IsLoading = false;
    // Must choose the same table as AutoNewOf, since OnFinish and Dispose use Pool to find the
    // loader's own entry.
    Pool = loaderMode == kez::LoaderMode::Async ? kez::Pool::Async : kez::Pool::Sync;
    SetProgress(0);
    ResultObject = nullptr;
    IsDisposed = false;
    IsCompleted = false;
    IsError = false;
    InitTiming = engine::Time::realtimeSinceStartup();
    FinishTiming = -1;
}

// A finished loader replays its result to the callbacks added since, and a loading one leaves them
// for OnFinish. So callers can add a callback and call Start without checking the state.
void AbstractLoader::Start() {
    if (IsCompleted) {
        DoCallback(!IsError, ResultObject);
        return;
    }
    if (IsLoading) return;
    // Set before loading starts, because a synchronous load can reach OnFinish, which clears it,
    // before Load returns.
    IsLoading = true;
    if (LoaderMode == kez::LoaderMode::Sync) Load();
    else LoadAsync();
}

void AbstractLoader::StartLoadRoutine(engine::Routine routine) {
    // With no module to run on, the load still finishes, as a failure, so waiting callbacks are
    // answered.
    if (ResModule::StartRoutine(std::move(routine))) return;
    KEZLog::Error(ClassName(), "no resource module to load [{0}] on.", {FormatArg(Url)});
    OnFinish(nullptr);
}

void AbstractLoader::AddCallback(LoaderDelgate callback) {
    // Calling an empty std::function throws, so empty ones are not stored.
    if (callback) _finishCallbacks.push_back(std::move(callback));
}

void AbstractLoader::DoCallback(bool isSuccess, const ResultPtr& resultObj) {
    if (_finishCallbacks.empty()) return;
    // The list is emptied before the calls, so a callback runs once, and one added from inside a
    // callback waits for the next Start.
    auto callbacks = std::move(_finishCallbacks);
    _finishCallbacks.clear();
    // Keep the loader alive while its callbacks run: one of them may drop the
    // last holder.
    auto self = shared_from_this();
    // A callback that raises is logged; the ones after it still run.
    for (auto& cb : callbacks) {
        try {
            cb(isSuccess, resultObj);
        } catch (const std::exception& e) {
            KEZLog::LogException(ClassName(), e);
        } catch (...) {
            logError(ClassName(), "a finish callback raised an unknown exception");
        }
    }
}

// Moves this loader's references onto the shared loader of its key.
void AbstractLoader::ShareOnto(const std::shared_ptr<AbstractLoader>& shared) {
    // RefCount here is left as it is, because Release checks it before passing the call on to the
    // shared loader. With 2 references here and 1 there, the shared loader goes to 3, and the two
    // later releases made here bring it back to 1.
    shared->RefCount += RefCount;
    // Reviving a shared loader that gains no reference would leave it with
    // none and off every idle list, so it could never be collected.
    if (RefCount > 0) shared->Revive();
}

void AbstractLoader::OnFinish(ResultPtr resultObj) {
    // A second finish changes nothing, nor does one that arrives while ReleaseAll is tearing the
    // tables down.
    if (S().Is_Ignore || IsCompleted || IsDisposed) return;
    auto self = shared_from_this();
    // A load without a result can still succeed when another loader of the same key is already
    // cached. It borrows that result, hands over its references and counts as abandoned, not
    // failed.
    if (!resultObj) {
        if (auto shared = Find(kez::Pool::Cache, GetLoaderClass(), Type, Url); shared && shared.get() != this) {
            ShareOnto(shared);
            resultObj = shared->ResultObject;
            IsAbandon = true;
        }
    }
    SetProgress(1);
    ResultObject = resultObj;
    IsLoading = false;
    IsCompleted = true;
    IsError = resultObj == nullptr;
    FinishTiming = engine::Time::realtimeSinceStartup();
    bool enteredCache = false;
    if (IsError || IsAbandon) {
        // Dispose returns early unless IsCompleted is set, so the state above has to be written
        // first.
        Dispose();
    } else {
        auto& own = GetTypeDict(Pool, GetLoaderClass(), Type);
        if (auto it = own.find(Url); it != own.end() && it->second.get() == this) own.erase(it);
        auto& cache = GetTypeDict(kez::Pool::Cache, GetLoaderClass(), Type);
        auto it = cache.find(Url);
        // The loader that reached the cache first keeps the key. This one gives it its references
        // and leaves, though its own callbacks still report success.
        if (it != cache.end() && it->second.get() != this) {
            ShareOnto(it->second);
            IsAbandon = true;
            Dispose();
        } else {
            Pool = kez::Pool::Cache;
            cache[Url] = self;
            enteredCache = true;
        }
    }
    DoCallback(IsCompleted && !IsError, ResultObject);
    // Every reference was given back while it loaded: it goes idle now
    // instead of staying shared with no holder.
    if (enteredCache && RefCount == 0 && !IsDisposed && !IsIdle()) OnRelease(false);
}

void AbstractLoader::Release(bool gcNow) {
    if (RefCount <= 0) {
        std::string text = "RefCount is Less Than 0";
        text += "[lua stack]:";
        text += ScriptStack();
        logError(ClassName(), text);
        return;
    }
    if (IsAbandon) {
        // The references were moved by ShareOnto, so the release belongs to the shared loader.
        // This loader's own count stays unchanged.
        if (auto shared = Find(kez::Pool::Cache, GetLoaderClass(), Type, Url); shared && shared.get() != this)
            shared->Release(gcNow);
        return;
    }
    // Before the load ends only the count drops. OnFinish sees a count of 0 and makes the loader
    // idle then.
    if (!IsCompleted || IsDisposed) {
        RefCount -= 1;
        return;
    }
    if (IsError) return;
    RefCount -= 1;
    OnRelease(gcNow);
}

// Immediate disposal skips both the idle list and the keep-cached check. Otherwise the loader
// stays in the Cache table with no references, where AutoNewOf can still find it.
void AbstractLoader::OnRelease(bool gcNow) {
    if (RefCount > 0) return;
    if (gcNow) {
        OnReadyDisposed();
        Dispose();
        return;
    }
    int which = 0;
    if (IsBundleLoader()) {
        // A bundle configured to stay cached is not put on an idle list, and collection takes its
        // loaders from those lists, so it stays loaded.
        if (IsNeedCached(Url)) return;
        which = 1;
    }
    if (IsIdle()) return;
    auto& list = S().List(which);
    // Added at the end, which keeps the oldest idle loader at the front. The saved node lets
    // Unlist remove it without a search.
    idleNode_ = list.insert(list.end(), shared_from_this());
    idleList_ = which;
    OnReadyDisposed();
}

void AbstractLoader::Revive() { LoaderStatics::Unlist(*this); }

kez::Dependency AbstractLoader::ToDependency() {
    // Called too early, this logs an error and gives a record marked unsuccessful, which
    // ReleaseByDependency ignores.
    if (!IsCompleted) logError(ClassName(), "you can use it when complete.");
    return kez::Dependency(GetLoaderClass(), Url, Type, IsCompleted && !IsError);
}

void AbstractLoader::Dispose() {
    if (!IsCompleted || IsDisposed) return;
    // The table entry erased below may be the last reference, so one is held until the end.
    auto self = shared_from_this();
    RaiseDisposeEvent();
    // Failed and abandoned loaders did not enter the Cache table, so their entry is looked up
    // where they were created.
    const kez::Pool pool = (IsError || IsAbandon) ? Pool : kez::Pool::Cache;
    auto& dict = GetTypeDict(pool, GetLoaderClass(), Type);
    // Only this loader's own entry: another loader may hold the key by now.
    if (auto it = dict.find(Url); it != dict.end() && it->second.get() == this) dict.erase(it);
    ReleaseDependencies();
    DoDispose();
    IsDisposed = true;
}

// Unlike Dispose, this forgets the dependencies without releasing them and leaves the table entry
// in place. ReleaseAll disposes the dependencies itself and clears the tables; other callers must
// remove the entry.
void AbstractLoader::ForceDispose() {
    if (!IsCompleted || IsDisposed) return;
    auto self = shared_from_this();
    RaiseDisposeEvent();
    Dependency.reset();
    Dependencies.reset();
    DoDispose();
    IsDisposed = true;
}

void AbstractLoader::ReleaseDependency(const std::optional<kez::Dependency>& dependency) {
    if (dependency) ReleaseByDependency(*dependency);
}

void AbstractLoader::ReleaseDependencies() {
    // The records are taken out first, so a repeated call releases nothing twice. A moved-from
    // optional still counts as holding a value, hence the resets.
    auto single = std::move(Dependency);
    auto many = std::move(Dependencies);
    Dependency.reset();
    Dependencies.reset();
    ReleaseDependency(single);
    if (many)
        for (const auto& d : *many) ReleaseByDependency(d);
}

// ---------------------------------------------------------------- static operations

void AbstractLoader::ReleaseByDependency(const kez::Dependency& dependency) {
    // A failed dependency has no reference in the cache. Releasing by key anyway could take one
    // from a newer loader of the same url.
    if (!dependency.IsSuccess) return;
    if (auto loader = Find(kez::Pool::Cache, dependency.Type, dependency.Type2, dependency.Url)) loader->Release();
}

void AbstractLoader::ForceDisposeByDependency(const kez::Dependency& dependency) {
    if (!dependency.IsSuccess) return;
    auto loader = Find(kez::Pool::Cache, dependency.Type, dependency.Type2, dependency.Url);
    if (!loader) return;
    loader->ForceDispose();
    if (!loader->IsDisposed) return;
    // Unlike ReleaseAll, nothing empties the tables afterwards: a disposed
    // loader left shared would hand its unloaded result to the next request.
    LoaderStatics::Unlist(*loader);
    auto& cache = GetTypeDict(kez::Pool::Cache, dependency.Type, dependency.Type2);
    if (auto it = cache.find(dependency.Url); it != cache.end() && it->second == loader) cache.erase(it);
}

bool AbstractLoader::IsNeedCached(const std::string& url) { return KEZConf::CacheABs().Contains(url); }

bool AbstractLoader::Is_Ignore() { return S().Is_Ignore; }

void AbstractLoader::SetScriptStackProvider(std::function<std::string()> provider) {
    S().scriptStack = std::move(provider);
}

std::string AbstractLoader::ScriptStack() {
    if (S().scriptStack) return S().scriptStack();
    // Without a Lua host or state the trace is empty, so a count error can still be logged.
    LuaManager* lua = LuaManager::Instance();
    engine::LuaState* state = lua ? lua->GetLuaState() : nullptr;
    return state ? LuaManager::GetCrashStackTrace(*state) : std::string();
}

void AbstractLoader::ReleaseAll() {
    auto& s = S();
    s.Is_Ignore = true;
    for (kez::Pool pool : {kez::Pool::Async, kez::Pool::Sync, kez::Pool::Cache}) {
        // Disposing runs handlers that may change the tables, so the loaders are copied out before
        // the first one is disposed.
        std::vector<std::shared_ptr<AbstractLoader>> loaders;
        for (auto& [key, dict] : s._loadersPool[std::size_t(pool)])
            for (auto& [url, loader] : dict) loaders.push_back(loader);
        for (auto& loader : loaders) loader->ForceDispose();
    }
    for (auto& table : s._loadersPool) table.clear();
    for (auto* list : {&s._lruList, &s._abLruList}) {
        // Clearing the list invalidates the saved nodes. A loader still held elsewhere would
        // otherwise erase through a dead iterator on its next Revive.
        for (auto& loader : *list) loader->idleList_ = -1;
        list->clear();
    }
    s._cacheLoaderToRemoveFromUnused.clear();
    engine::Resources::UnloadUnusedAssets();
    s.Is_Ignore = false;
}

std::size_t AbstractLoader::UnusedLoaderCount() { return S()._lruList.size(); }
std::size_t AbstractLoader::UnusedABLoaderCount() { return S()._abLruList.size(); }
std::vector<std::shared_ptr<AbstractLoader>> AbstractLoader::UnusedLoaders() {
    return {S()._lruList.begin(), S()._lruList.end()};
}
std::vector<std::shared_ptr<AbstractLoader>> AbstractLoader::UnusedABLoaders() {
    return {S()._abLruList.begin(), S()._abLruList.end()};
}
int AbstractLoader::UnloadUnusedSchedule() { return S()._unloadUnusedSchedule; }
std::uint32_t AbstractLoader::CurrentUID() { return S()._currUID; }

void AbstractLoader::ResetStatics() {
    auto& s = S();
    for (auto* list : {&s._lruList, &s._abLruList}) {
        for (auto& loader : *list) loader->idleList_ = -1;
        list->clear();
    }
    for (auto& table : s._loadersPool) table.clear();
    s._cacheLoaderToRemoveFromUnused.clear();
    s._currUID = 0;
    s.Is_Ignore = false;
    // -1 means that no collection has run yet, so the next AutoGC or CheckGCCollect does not wait
    // for its interval.
    s._lastGCTime = -1;
    s._lastAutoGCTime = -1;
    s._autoGCIntervalTime = 1.5f;
    s._autoUnloadUnusedThreshold = 400;
    s._unloadUnusedSchedule = 0;
    s._isLowMemory = false;
    s.webReset = nullptr;
    // The same values as the initial ones in the class; 6 is 100 / 15 in whole numbers.
    LoaderDisposeThreshold = 100;
    ABLoaderDisposeThreshold = 15;
    DisposeProportion = 6;
}

}  // namespace kez

namespace kez {
namespace {

// Every loader ends with the process-wide reset, closing what it holds open.
const bool kResetRegistered = engine::ResetList::Add("AbstractLoader", [] {
    // Must come before ResetStatics, which empties the tables without disposing the loaders in
    // them.
    AbstractLoader::ReleaseAll();
    AbstractLoader::ResetStatics();
});

}  // namespace
}  // namespace kez
