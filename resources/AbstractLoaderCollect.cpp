// Idle loader collection: the step collection, the periodic trim by memory
// tier, the forced collection and the engine-wide unload of unused assets.
#include "core/KEZLog.h"
#include "platform/app/SystemInfo.h"
#include "platform/assets/AssetBundle.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "resources/AbstractLoader.h"
#include "resources/LoaderStatics.h"

namespace kez {

namespace {

LoaderStatics& S() { return LoaderStatics::Get(); }

// Takes the oldest loader off an idle list.
std::shared_ptr<AbstractLoader> takeOldest(LoaderStatics::IdleList& list) {
    // The list must not be empty. The copy keeps the loader alive once Unlist has destroyed the
    // list's node.
    std::shared_ptr<AbstractLoader> loader = list.front();
    LoaderStatics::Unlist(*loader);
    return loader;
}

}  // namespace

// The first matching row wins, and a size of 0 shares the row that starts at 1050. For example,
// 2000 MB gives 30 bundle loaders and 200 others, with a proportion of 200 / 30 = 6.
AbstractLoader::Thresholds AbstractLoader::ThresholdsForMemory(int mb) {
    Thresholds t{};
    if (mb >= 4000) t = {50, 300, 0};
    else if (mb >= 3000) t = {40, 250, 0};
    else if (mb >= 1500) t = {30, 200, 0};
    else if (mb >= 1050 || mb == 0) t = {10, 100, 0};
    else if (mb >= 512) t = {3, 50, 0};
    else t = {3, 60, 0};
    t.proportion = t.loader / t.ab;
    return t;
}

void AbstractLoader::InitDisposeThreshold() {
    // The serial counter keeps counting across restarts: a holder that
    // survives one still holds ended loaders by their UIDs.
    const Thresholds t = ThresholdsForMemory(engine::SystemInfo::systemMemorySize());
    ABLoaderDisposeThreshold = t.ab;
    LoaderDisposeThreshold = t.loader;
    DisposeProportion = LoaderDisposeThreshold / ABLoaderDisposeThreshold;
}

// Disposes at most one idle loader per interval, which spreads the cost over time. A proportion of
// 0 turns this step off.
void AbstractLoader::AutoGC() {
    auto& s = S();
    if (DisposeProportion == 0) return;
    const float now = engine::Time::time();
    if (s._lastAutoGCTime != -1 && now - s._lastAutoGCTime < s._autoGCIntervalTime) return;
    DoStepGarbageCollect();
    s._lastAutoGCTime = now;
}

void AbstractLoader::DoStepGarbageCollect() {
    auto& s = S();
    const std::size_t b = s._abLruList.size();
    const std::size_t n = s._lruList.size();
    if (b == 0 && n == 0) return;
    // Compares the current ratio of the two lists with the wanted one. With a proportion of 6, 30
    // others to 10 bundles gives 3, so a bundle loader goes; 70 to 10 gives 7, so another kind
    // goes. With no idle bundles the ratio is set equal to the target, which leads to the other
    // list.
    const std::size_t proportion = b > 0 ? n / b : std::size_t(DisposeProportion);
    std::shared_ptr<AbstractLoader> loader;
    if (proportion < std::size_t(std::max(DisposeProportion, 0)) && b > 0) {
        loader = takeOldest(s._abLruList);
    } else if (n > 0) {
        loader = takeOldest(s._lruList);
        // Counts towards the engine-wide unload in AutoUnloadUnusedAssets; bundle loaders do not
        // count.
        s._unloadUnusedSchedule += 1;
    } else {
        loader = takeOldest(s._abLruList);
    }
    loader->Dispose();
}

void AbstractLoader::CheckGCCollect() {
    auto& s = S();
    const float now = engine::Time::time();
    // A low-memory mark does not shorten this wait; it is acted on by the next collection that
    // runs.
    if (s._lastGCTime != -1 && now - s._lastGCTime < GCIntervalTime()) return;
    DoGarbageCollect(false);
    s._lastGCTime = now;
}

void AbstractLoader::ForceGCCollect() {
    DoGarbageCollect(true);
    S()._lastGCTime = engine::Time::time();
}

void AbstractLoader::DoGarbageCollect(bool isForce) {
    auto& s = S();
    const bool all = isForce || s._isLowMemory;
    const std::size_t n = s._lruList.size();
    const std::size_t b = s._abLruList.size();
    // One list over its threshold is enough to start, and then both are trimmed. With a threshold
    // of 200 and 230 idle loaders, the 30 oldest go.
    if (!all && !(n > std::size_t(std::max(LoaderDisposeThreshold, 0)) ||
                  b > std::size_t(std::max(ABLoaderDisposeThreshold, 0))))
        return;
    engine::Debug::Log("=========================DoGarbageCollect Start=========================");
    const std::size_t loaderAllowance = all ? 0 : std::size_t(std::max(LoaderDisposeThreshold, 0));
    const std::size_t abAllowance = all ? 0 : std::size_t(std::max(ABLoaderDisposeThreshold, 0));
    // The choice is complete before anything is disposed, because Dispose releases dependencies,
    // which can append newly idle loaders to the same lists. Those wait for a later collection.
    // The entries here also keep the loaders alive after Unlist.
    auto& chosen = s._cacheLoaderToRemoveFromUnused;
    {
        auto it = s._lruList.begin();
        for (std::size_t i = 0; n > loaderAllowance && i < n - loaderAllowance; ++i, ++it) chosen.push_back(*it);
    }
    {
        auto it = s._abLruList.begin();
        for (std::size_t i = 0; b > abAllowance && i < b - abAllowance; ++i, ++it) chosen.push_back(*it);
    }
    // Newest chosen bundle loader first, oldest chosen non-bundle loader last.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        AbstractLoader& loader = **it;
        LoaderStatics::Unlist(loader);
        if (!loader.IsBundleLoader()) s._unloadUnusedSchedule += 1;
        loader.Dispose();
    }
    chosen.clear();
    s._isLowMemory = false;
    engine::Debug::Log("=========================DoGarbageCollect Finish=========================");
}

void AbstractLoader::AutoUnloadUnusedAssets() {
    // Strictly greater: with the threshold at 400, the unload comes at a count of 401.
    if (S()._unloadUnusedSchedule > S()._autoUnloadUnusedThreshold) UnloadUnusedAssets();
}

void AbstractLoader::UnloadUnusedAssets() {
    KEZLog::Info("AbstractLoader", "=========================UnloadUnusedAssets Start=========================");
    engine::Resources::UnloadUnusedAssets();
    S()._unloadUnusedSchedule = 0;
    KEZLog::Info("AbstractLoader", "=========================UnloadUnusedAssets Finish=========================");
}

void AbstractLoader::DisposeUnusedLoaders() {
    // The loaders go first, so the results they held can count as unused when the engine-wide
    // unload runs.
    ForceGCCollect();
    ResetWebImages();
    UnloadUnusedAssets();
}

void AbstractLoader::SetWebResetHook(std::function<void()> hook) { S().webReset = std::move(hook); }

void AbstractLoader::ResetWebImages() {
    if (S().webReset) S().webReset();
}

bool AbstractLoader::IsLowMemory() { return S()._isLowMemory; }
void AbstractLoader::SetIsLowMemory(bool value) { S()._isLowMemory = value; }
float AbstractLoader::AutoGCIntervalTime() { return S()._autoGCIntervalTime; }
void AbstractLoader::SetAutoGCIntervalTime(float value) {
    // Zero and negative values are ignored and the old interval stays.
    if (value > 0) S()._autoGCIntervalTime = value;
}
int AbstractLoader::AutoUnloadUnusedThreshold() { return S()._autoUnloadUnusedThreshold; }
void AbstractLoader::SetAutoUnloadUnusedThreshold(int value) {
    if (value > 0) S()._autoUnloadUnusedThreshold = value;
}

}  // namespace kez
