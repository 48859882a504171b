/*
 * Hosts the routines of the resource system and keeps the state they share across frames. Named
 * preload and download groups live in maps that a request fills, a routine works through while
 * suspending between frames, and a release call may empty at any moment. So each routine checks on
 * resuming whether its group is still its own: a preload group through the flag in its shared
 * record, a download group through the number of its run. Downloader reports reach the current
 * module through static hooks set in Awake and go on to the registered listeners. Reset tears
 * everything down in a fixed order, starting with the routines.
 */
#include "resources/ResModule.h"

#include <set>
#include <unordered_set>

#include "core/KEZConf.h"
#include "core/KEZLog.h"
#include "core/ResLocations.h"
#include "platform/app/Application.h"
#include "platform/app/SystemInfo.h"
#include "platform/assets/AssetBundle.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResDownloader.h"
#include "resources/ShaderCache.h"
#include "ui/richtext/QsEngine.h"

namespace kez {

namespace {

// Looks up the loader shared under this url for the bundle type. The preload routine takes an
// empty result to mean that the bundle did not load.
std::shared_ptr<AssetBundleLoader> CachedBundle(const std::string& url) {
    return AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, &engine::AssetBundle::StaticType());
}

}  // namespace

ResModule::~ResModule() {
    // Zero means that Awake never registered a listener, so there is nothing to remove.
    if (_lowMemoryListener != 0) engine::Application::RemoveLowMemoryListener(_lowMemoryListener);
}

void ResModule::Awake() {
    sInstance = engine::Ref<ResModule>(this);
    engine::Ref<ResModule> self(this);
    // The listener goes through a Ref that it tests on each signal instead of a raw pointer,
    // because the platform keeps the function for longer than one call.
    _lowMemoryListener = engine::Application::AddLowMemoryListener([self] {
        if (ResModule* module = self.get()) module->OnLowMemory();
    });
    // The downloaders report to whichever module is current.
    AbstractDownloader::OnDownloadProgress = [](const std::string& key, float progress) {
        if (ResModule* module = Instance()) module->OnDownloadProgress(key, progress);
    };
    AbstractDownloader::OnDownloadAssetCallback = [](DownloadStatus status, float progress, const std::string& path,
                                                     const std::string& md5) {
        if (ResModule* module = Instance()) module->OnDownloadAssetCallback(status, progress, path, md5);
    };
}

void ResModule::Update() {
    AbstractLoader::AutoGC();
    AbstractLoader::CheckGCCollect();
    AbstractLoader::AutoUnloadUnusedAssets();
    AbstractDownloader::CheckDownloadProgress();
    AudioManagerUpdate();
}

void ResModule::Reset() {
    // Routines first, so callbacks of loads, groups and write polls in flight
    // never run.
    ResModule* module = Instance();
    if (module) module->StopAllCoroutines();
    AbstractDownloader::CancelWritePolls();
    // The static parts below are reset even without a module; only the group and listener state
    // needs an instance.
    if (module) {
        // This drops the preload pointers without giving their references back one by one;
        // AbstractLoader::ReleaseAll further down deals with the loaders as a whole.
        module->ReleasePreloadLoaders();
        module->ReleaseDownloads();
    }
    ShaderCache::Clear();
    kez::quillset::QsEngine::ReleaseDevice();
    AudioManagerReset();
    ClearLifetimeBindings();
    AbstractDownloader::AbandonRunning();
    AbstractDownloader::ReleaseAll();
    AbstractLoader::ReleaseAll();
    AbstractLoader::ResetWebImages();
    // Requests are aborted last, when the routines, listeners and downloaders that could react to
    // an abort have already been dropped.
    engine::HttpClient::Default().AbortAll();
}

void ResModule::Run() { AbstractLoader::InitDisposeThreshold(); }

// The routine is taken by value, so when no active module can host it, it is destroyed here
// without running. The false result is the only sign the caller gets.
bool ResModule::StartRoutine(engine::Routine routine) {
    ResModule* module = Instance();
    if (module == nullptr || module->gameObject() == nullptr || !module->gameObject()->activeInHierarchy())
        return false;
    module->StartCoroutine(std::move(routine));
    return true;
}

void ResModule::ForceGCCollect() { AbstractLoader::ForceGCCollect(); }

// ---------------------------------------------------------------- memory tiers

int ResModule::MemoryTierIndex(int m, std::size_t n) {
    // Each test checks the memory and the number of values together, so the index is below n
    // whenever n is not 0. With 3500 MB and seven values the first test fails and the second gives
    // 5; with 4000 MB and five values the first two fail on the count and the third gives 4.
    // Unknown memory (0) gives 3 when there are at least four values, otherwise 0. A known size
    // under 512 MB gives 1, or 0 for a single value.
    if (n == 0) return -1;
    if (m >= 4000 && n >= 7) return 6;
    if (m >= 3000 && n >= 6) return 5;
    if (m >= 1500 && n >= 5) return 4;
    if (n >= 4 && (m >= 1050 || m == 0)) return 3;
    if (m >= 512 && n >= 3) return 2;
    if (m == 0 || n < 2) return 0;
    return 1;
}

void ResModule::SetAutoGCTime(const std::vector<float>& intervals) {
    const int i = MemoryTierIndex(engine::SystemInfo::systemMemorySize(), intervals.size());
    // The index is tested for -1 before the cast, which would turn it into a huge position. On
    // 2048 MB, four intervals give index 3, the last one.
    AbstractLoader::SetAutoGCIntervalTime(i < 0 ? 1.5f : intervals[std::size_t(i)]);
}

void ResModule::SetAutoUnloadUnusedThreshold(const std::vector<int>& thresholds) {
    const int i = MemoryTierIndex(engine::SystemInfo::systemMemorySize(), thresholds.size());
    AbstractLoader::SetAutoUnloadUnusedThreshold(i < 0 ? 400 : thresholds[std::size_t(i)]);
}

void ResModule::SetCheckDownloadProgressTime(float interval) { AbstractDownloader::SetCheckProgressTime(interval); }

void ResModule::ReleaseByDependency(const Dependency& dependency) { AbstractLoader::ReleaseByDependency(dependency); }

void ResModule::ForceDisposeByDependency(const Dependency& dependency) {
    AbstractLoader::ForceDisposeByDependency(dependency);
}

// ---------------------------------------------------------------- bundle url sets

std::vector<std::string> ResModule::GetAllABUrl(const std::string& url, bool isAB) { return GetAllABUrls({url}, isAB); }

std::vector<std::string> ResModule::GetAllABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // The set decides whether a url is new and the vector keeps the order. If bundles A and B both
    // depend on C, asking for A and B gives A, C, B.
    auto add = [&](const std::string& abUrl) {
        if (!abUrl.empty() && seen.insert(abUrl).second) out.push_back(abUrl);
    };
    for (const auto& url : urls) {
        const std::string abUrl = ResLocations::GetABUrl(url, isAB);
        if (abUrl.empty()) continue;
        add(abUrl);
        for (const auto& dependency : AssetBundleLoader::GetAllABDependencies(abUrl)) add(dependency);
    }
    return out;
}

// ---------------------------------------------------------------- preloads

void ResModule::PreloadABsAsync(ResManager::LoadDelegate callback) {
    StartCoroutine(PreloadConfiguredRoutine(KEZConf::PreloadABs(), std::move(callback)));
}

// The urls are taken by value because the routine outlives the call that started it; a reference
// could dangle after the first wait.
engine::Routine ResModule::PreloadConfiguredRoutine(std::vector<std::string> urls, ResManager::LoadDelegate callback) {
    for (const auto& url : urls) {
        auto loader = AssetBundleLoader::Loader(url, LoaderMode::Async);
        if (loader) {
            // The loader is stored before it starts, so the module holds it while it loads.
            // Nothing in this routine gives its reference back.
            _preloadLoaders.push_back(loader);
            loader->Start();
        }
        co_await _shortWait;
    }
    // A copy, because the member can be cleared or extended by another call while this loop is
    // suspended. It also contains loaders from earlier configured preloads that were not released,
    // so the callback waits for those too.
    const auto loaders = _preloadLoaders;
    for (const auto& loader : loaders)
        while (!loader->IsCompleted) co_await engine::NextFrame();
    // Reports that all loaders have finished, not that they succeeded: a failed bundle still gives
    // true.
    if (callback) callback(true, nullptr, nullptr);
}

void ResModule::PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                ResManager::LoadDelegate callback) {
    // A finished or failed group keeps its entry, so its name can be loaded again only after
    // ReleasePreloadLoaders(group). Until then a repeated request is dropped and its callback
    // never runs.
    if (_preloadRefs.contains(group)) return;
    auto record = std::make_shared<PreloadGroup>();
    _preloadRefs.emplace(group, record);
    std::set<std::string> distinct;
    for (const auto& url : abUrls) {
        if (!distinct.insert(url).second) continue;
        auto loader = AssetBundleLoader::Loader(url, LoaderMode::Async);
        // A null loader is stored too and skipped later. Its url still counts in distinct, so the
        // group then reports false: for urls A, A, B with no loader for B, distinct is 2 and at
        // most 1 is loaded.
        record->started.push_back(loader);
        if (loader) loader->Start();
    }
    StartCoroutine(PreloadGroupRoutine(record, distinct.size(), std::move(callback)));
}

engine::Routine ResModule::PreloadGroupRoutine(std::shared_ptr<PreloadGroup> group, std::size_t distinct,
                                               ResManager::LoadDelegate callback) {
    std::size_t loaded = 0;
    // Goes by index and copies each pointer, since a release can clear the vector while the
    // routine is suspended; the copy keeps the loader valid for the check on resuming.
    for (std::size_t i = 0; i < group->started.size(); ++i) {
        const std::shared_ptr<AbstractLoader> loader = group->started[i];
        if (!loader) continue;
        while (!loader->IsCompleted && !group->released) co_await engine::NextFrame();
        // Released while it loaded: every reference went back already.
        if (group->released) co_return;
        // Success is judged by the cache, not by the started loader, which may have passed its
        // result to a loader shared under the same url. The shared one is held.
        if (auto shared = CachedBundle(loader->Url)) {
            group->held.push_back(shared);
            ++loaded;
        }
    }
    // An empty url list gives 0 == 0 and so reports true.
    if (callback) callback(loaded == distinct, nullptr, nullptr);
}

void ResModule::ReleasePreloadLoaders(const std::string& group) {
    auto it = _preloadRefs.find(group);
    if (it == _preloadRefs.end()) return;
    // The local pointer keeps the record alive after the erase. The entry goes first, so the name
    // is free again before any Release runs.
    const std::shared_ptr<PreloadGroup> record = it->second;
    _preloadRefs.erase(it);
    // Set before the loaders are released, so a routine still waiting on this group ends at its
    // next resume without calling back.
    record->released = true;
    // Each started loader holds the group's one reference: a loader still
    // loading counts it down, one that shared its key's result passes it on
    // to the shared loader; a failed one was disposed with it.
    for (const auto& loader : record->started)
        if (loader && !(loader->IsCompleted && loader->IsError)) loader->Release();
    record->started.clear();
    record->held.clear();
}

void ResModule::ReleasePreloadLoaders() {
    _preloadLoaders.clear();
    for (auto& [name, record] : _preloadRefs) {
        // The suspended routines share these records, so the flag ends them even though the map is
        // about to be emptied.
        record->released = true;
        record->started.clear();
        record->held.clear();
    }
    _preloadRefs.clear();
}

std::vector<std::shared_ptr<AbstractLoader>> ResModule::PreloadGroupLoaders(const std::string& group) const {
    auto it = _preloadRefs.find(group);
    return it == _preloadRefs.end() ? std::vector<std::shared_ptr<AbstractLoader>>{} : it->second->held;
}

// ---------------------------------------------------------------- download groups

void ResModule::DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                 ResManager::DownloadDelegate callback,
                                 ResManager::DownloadGroupProgressDelegate progressCallback, float interval) {
    if (_downloadCallbacks.contains(group) || _downloadProgressCallbacks.contains(group)) return;
    if (callback) _downloadCallbacks[group] = std::move(callback);
    if (progressCallback) _downloadProgressCallbacks[group] = std::move(progressCallback);
    // Reached with a run in progress when its callbacks were removed, or when it was started
    // without any. The run goes on with its own urls and interval, and calls the completion
    // callback just registered when it ends.
    if (_downloadRefs.contains(group)) return;
    // The counter is not reset by ReleaseDownloads, so a forgotten run and a later one of the same
    // name have different numbers.
    const std::uint64_t run = ++_lastDownloadRun;
    _downloadRefs[group] = run;
    StartCoroutine(DownloadGroupRoutine(group, run, abUrls, interval));
}

engine::Routine ResModule::DownloadGroupRoutine(std::string group, std::uint64_t run, std::vector<std::string> abUrls,
                                                float interval) {
    std::int64_t total = 0;
    bool failedToStart = false;
    std::vector<std::shared_ptr<ResDownloader>> downloaders;
    for (const auto& url : abUrls) {
        // A bundle without a lazy record has nothing to fetch and counts neither towards the total
        // nor as a failure.
        if (!ResDownloader::HasLazyWebRecord(url)) continue;
        const auto record = ResDownloader::ReadLazyWebRecord(url);
        auto downloader = record ? ResDownloader::LoaderForWebBundle(url, true) : nullptr;
        if (!downloader) {
            // A bundle that must be fetched but cannot be: the group fails.
            failedToStart = true;
            continue;
        }
        // Only downloads that start add to the total, so the ratio can reach 1 even when another
        // bundle could not start.
        total += record->size;
        downloader->Start();
        downloaders.push_back(std::move(downloader));
    }
    const bool ownWait = interval > 0 && interval != 1.f;
    const engine::WaitForSeconds wait = ownWait ? engine::WaitForSeconds(interval) : _oneSecondWait;
    ResManager::DownloadGroupProgressDelegate progress;
    if (auto it = _downloadProgressCallbacks.find(group); it != _downloadProgressCallbacks.end()) progress = it->second;

    bool allCompleted = false;
    while (!allCompleted) {
        // Both values are computed afresh on each pass. With announced sizes of 300 and 100 bytes
        // and 150 and 50 received, the progress is 200 / 400 = 0.5. Without downloaders the first
        // pass reports 1 and the loop ends after one wait.
        std::int64_t received = 0;
        allCompleted = true;
        for (const auto& d : downloaders) {
            received += d->Downloaded();
            allCompleted = allCompleted && d->IsCompleted;
        }
        // With nothing announced the ratio has no value: 0 until done, then 1.
        if (progress)
            progress(total > 0 ? static_cast<float>(received) / static_cast<float>(total) : allCompleted ? 1.f : 0.f);
        if (interval > 0) co_await wait;
        else co_await engine::NextFrame();
    }
    bool succeeded = !failedToStart;
    // The errors are read only after the loop has seen every downloader completed; one failure
    // fails the whole group.
    for (const auto& d : downloaders) succeeded = succeeded && !d->IsError;
    co_await engine::NextFrame();

    // ReleaseDownloads forgot this run; a newer run of the name is not ours to end.
    auto ref = _downloadRefs.find(group);
    if (ref == _downloadRefs.end() || ref->second != run) co_return;
    ResManager::DownloadDelegate callback;
    // Looked up only now, so a callback registered while the run was going is the one called, and
    // a removed one is not.
    if (auto it = _downloadCallbacks.find(group); it != _downloadCallbacks.end()) callback = std::move(it->second);
    // All entries go before the callback runs, so the callback can start a group of the same name
    // again. It was moved into a local first, so the erase does not destroy it.
    _downloadRefs.erase(ref);
    _downloadCallbacks.erase(group);
    _downloadProgressCallbacks.erase(group);
    if (callback) callback(succeeded ? DownloadStatus::Success : DownloadStatus::Failed);
}

void ResModule::RemoveDownloadCallback(const std::string& group) {
    _downloadCallbacks.erase(group);
    _downloadProgressCallbacks.erase(group);
}

void ResModule::ReleaseDownloads() {
    // A group routine that is still suspended finds its entry gone when it ends, and returns
    // without calling back.
    _downloadRefs.clear();
    _downloadCallbacks.clear();
    _downloadProgressCallbacks.clear();
    _downloadResProgressCallbacks.clear();
    _downloadAssetCallback = nullptr;
}

// ---------------------------------------------------------------- listeners

void ResModule::AddDownloadProgressCallback(const std::string& key, ResManager::DownloadResProgressDelegate callback) {
    // The first listener of a key stays until it is deleted; a second one is ignored, not swapped
    // in.
    if (key.empty() || !callback || _downloadResProgressCallbacks.contains(key)) return;
    _downloadResProgressCallbacks.emplace(key, std::move(callback));
}

void ResModule::DelDownloadProgressCallback(const std::string& key) { _downloadResProgressCallbacks.erase(key); }

void ResModule::OnDownloadProgress(const std::string& key, float progress) {
    if (key.empty()) return;
    auto it = _downloadResProgressCallbacks.find(key);
    if (it == _downloadResProgressCallbacks.end()) return;
    // A copy: the callback may remove itself.
    const auto callback = it->second;
    callback(key, progress);
}

void ResModule::OnDownloadAssetCallback(DownloadStatus status, float progress, const std::string& path,
                                        const std::string& md5) {
    if (!_downloadAssetCallback) return;
    // A copy, because the callback may set another one or clear it, which would destroy the
    // function while it runs.
    const auto callback = _downloadAssetCallback;
    callback(status, progress, path, md5);
}

void ResModule::OnLowMemory() {
    KEZLog::Warning("ResModule", "OnLowMemory");
    AbstractLoader::SetIsLowMemory(true);
    if (_lowMemoryCallback) {
        // Copied for the same reason: the callback may replace itself through
        // SetLowMemoryCallback.
        const auto callback = _lowMemoryCallback;
        callback();
    }
}

}  // namespace kez
