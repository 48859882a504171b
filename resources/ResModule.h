#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/Seam.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "resources/AbstractLoader.h"
#include "resources/ResManager.h"

namespace kez {

// The resource module on the application root: hosts every routine of the
// resource system (asynchronous loads, preload and download groups), drives
// its per-frame collection, keeps the named groups, the download listeners
// and the low-memory callback, and resets the resource system on restart.
// Main thread only.
class ResModule : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(ResModule)
    ~ResModule() override;

    // What the module needs of the audio manager, which sits above it: its
    // frame step (the module is its only driver) and its reset.
    static inline engine::Seam<void()> AudioManagerUpdate{nullptr};
    static inline engine::Seam<void()> AudioManagerReset{nullptr};
    // The reset's release of every lifetime binding (ReleaseOnDestroy's
    // ClearAll), installed by the bindings' owner.
    static inline engine::Seam<void()> ClearLifetimeBindings{nullptr};

    static ResModule* Instance() { return sInstance.get(); }

    // Resets the resource system: every routine on the module stops first, so
    // callbacks of loads and downloads in flight never run.
    static void Reset();
    // Idle-loader thresholds for the device's memory tier.
    static void Run();
    // Runs a routine of the resource system (an asynchronous load) on the
    // module; false, and the routine never runs, without an active module.
    static bool StartRoutine(engine::Routine routine);
    // Frees every idle loader now.
    static void ForceGCCollect();

    // Pick one value by the device's memory tier (up to seven values; a
    // short array falls back to the best tier it has); an empty array sets
    // the default (1.5 s, 400).
    static void SetAutoGCTime(const std::vector<float>& intervals);
    static void SetAutoUnloadUnusedThreshold(const std::vector<int>& thresholds);
    // The index the memory tiers pick among `count` values for a device of
    // `systemMemoryMB` (0: unknown); -1 when count is 0.
    static int MemoryTierIndex(int systemMemoryMB, std::size_t count);
    static void SetCheckDownloadProgressTime(float interval);
    static void ReleaseByDependency(const Dependency& dependency);
    static void ForceDisposeByDependency(const Dependency& dependency);

    // The bundle url of a path followed by all its dependencies, each once;
    // and the union over several paths in order of first occurrence.
    static std::vector<std::string> GetAllABUrl(const std::string& url, bool isAB);
    static std::vector<std::string> GetAllABUrls(const std::vector<std::string>& urls, bool isAB);

    // ---- preloads
    // The configured "preload_abs", one bundle every 0.1 s; calls back with
    // true once all have finished. The references stay until
    // ReleasePreloadLoaders().
    void PreloadABsAsync(ResManager::LoadDelegate callback);
    // A named group: one reference on each distinct bundle; calls back with
    // true when all loaded. A group that exists takes no second request.
    void PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                         ResManager::LoadDelegate callback);
    // Gives back every reference the group took, also while it still loads
    // (it then calls back no more), and forgets it.
    void ReleasePreloadLoaders(const std::string& group);
    // Forgets the configured preload and every group without releasing.
    void ReleasePreloadLoaders();

    // ---- download groups
    // Downloads the bundles of abUrls that have lazy download records;
    // progress (received / announced bytes) after every wait of `interval`
    // seconds (one frame when not above 0), then Success or Failed. A group
    // with registered callbacks takes no second request.
    void DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                          ResManager::DownloadDelegate callback,
                          ResManager::DownloadGroupProgressDelegate progressCallback, float interval);
    // Forgets the group's callbacks; its downloads go on.
    void RemoveDownloadCallback(const std::string& group);
    // Forgets every download group, callback and listener.
    void ReleaseDownloads();
    bool IsDownloadGroupRunning(const std::string& group) const { return _downloadRefs.contains(group); }

    // ---- listeners
    void AddDownloadProgressCallback(const std::string& key, ResManager::DownloadResProgressDelegate callback);
    void DelDownloadProgressCallback(const std::string& key);
    void OnDownloadProgress(const std::string& key, float progress);
    void SetDownloadAssetCallback(ResManager::DownloadAssetDelegate callback) {
        _downloadAssetCallback = std::move(callback);
    }
    void OnDownloadAssetCallback(DownloadStatus status, float progress, const std::string& path,
                                 const std::string& md5);

    // The platform's low-memory signal: flags the loaders for a full trim at
    // the next periodic collection and calls the scripts' callback.
    void OnLowMemory();
    void SetLowMemoryCallback(ResManager::LowMemoryDelegate callback) { _lowMemoryCallback = std::move(callback); }

    // Introspection (tests, diagnostics).
    std::size_t PreloadLoaderCount() const { return _preloadLoaders.size(); }
    bool HasPreloadGroup(const std::string& group) const { return _preloadRefs.contains(group); }
    // The loaders a group holds (finished and shared), or none.
    std::vector<std::shared_ptr<AbstractLoader>> PreloadGroupLoaders(const std::string& group) const;

protected:
    void Awake() override;
    // The resource system's per-frame pump.
    void Update() override;

private:
    // One named preload group: the loaders it started (one reference each)
    // and the finished shared loaders it holds.
    struct PreloadGroup {
        std::vector<std::shared_ptr<AbstractLoader>> started;
        std::vector<std::shared_ptr<AbstractLoader>> held;
        bool released = false;
    };

    engine::Routine PreloadConfiguredRoutine(std::vector<std::string> urls, ResManager::LoadDelegate callback);
    engine::Routine PreloadGroupRoutine(std::shared_ptr<PreloadGroup> group, std::size_t distinct,
                                        ResManager::LoadDelegate callback);
    engine::Routine DownloadGroupRoutine(std::string group, std::uint64_t run, std::vector<std::string> abUrls,
                                         float interval);

    static inline engine::Ref<ResModule> sInstance;

    engine::WaitForSeconds _shortWait{0.1f};
    engine::WaitForSeconds _oneSecondWait{1.f};
    std::vector<std::shared_ptr<AbstractLoader>> _preloadLoaders;
    std::map<std::string, std::shared_ptr<PreloadGroup>> _preloadRefs;
    // Group -> the run of its routine, so that a run forgotten by
    // ReleaseDownloads never ends a newer run of the same name.
    std::map<std::string, std::uint64_t> _downloadRefs;
    std::uint64_t _lastDownloadRun = 0;
    std::map<std::string, ResManager::DownloadDelegate> _downloadCallbacks;
    std::map<std::string, ResManager::DownloadGroupProgressDelegate> _downloadProgressCallbacks;
    std::map<std::string, ResManager::DownloadResProgressDelegate> _downloadResProgressCallbacks;
    ResManager::DownloadAssetDelegate _downloadAssetCallback;
    ResManager::LowMemoryDelegate _lowMemoryCallback;
    engine::LowMemoryListenerId _lowMemoryListener = 0;
};

}  // namespace kez
