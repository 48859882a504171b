/*
 * Opens the platform's manifest bundle and loads the dependency manifest out of it, at once or
 * over several frames. Both ways first turn the url into a file path, then keep the opened bundle
 * in _manifestBundle and hand the manifest to OnFinish, or null when a step fails. The bundle
 * stays open after a finished load and is closed on disposal.
 */
#include "resources/AssetBundleManifestLoader.h"

#include "core/KEZLog.h"
#include "core/ResLocations.h"
#include "resources/AssetBundleLoader.h"

namespace kez {

std::shared_ptr<AssetBundleManifestLoader> AssetBundleManifestLoader::Loader(const std::string& url,
                                                                             kez::LoaderMode loaderMode) {
    return AutoNew<AssetBundleManifestLoader>(url, &engine::AssetBundleManifest::StaticType(), loaderMode);
}

std::shared_ptr<engine::AssetBundleManifest> AssetBundleManifestLoader::Res() const {
    return engine::AssetCast<engine::AssetBundleManifest>(std::dynamic_pointer_cast<engine::Asset>(ResultObject));
}

std::string AssetBundleManifestLoader::Resolve() const {
    const auto info = ResLocations::GetResInfo(Url, false, false);
    if (!info) {
        KEZLog::Error(ClassName(), "res info is null.");
        return {};
    }
    return AssetBundleLoader::OpeningPath(*info);
}

void AssetBundleManifestLoader::Load() {
    const std::string path = Resolve();
    if (path.empty()) {
        OnFinish(nullptr);
        return;
    }
    _manifestBundle = engine::AssetBundle::LoadFromFile(path);
    OnFinish(_manifestBundle ? _manifestBundle->LoadAsset<engine::AssetBundleManifest>(kManifestAssetName) : nullptr);
}

void AssetBundleManifestLoader::LoadAsync() {
    // The routine gets its own shared pointer, which keeps the loader alive across its waits.
    StartLoadRoutine(LoadRoutine(std::static_pointer_cast<AssetBundleManifestLoader>(shared_from_this())));
}

engine::Routine AssetBundleManifestLoader::LoadRoutine(std::shared_ptr<AssetBundleManifestLoader> self) {
    const std::string path = self->Resolve();
    if (path.empty()) {
        self->OnFinish(nullptr);
        co_return;
    }
    auto open = engine::AssetBundle::LoadFromFileAsync(path);
    while (!open->isDone()) co_await engine::NextFrame();
    // Stored before the second wait, so that a ForceDispose arriving between the two waits finds
    // the open bundle and can close it.
    self->_manifestBundle = open->assetBundle();
    if (!self->_manifestBundle) {
        self->OnFinish(nullptr);
        co_return;
    }
    auto load = self->_manifestBundle->LoadAssetAsync(kManifestAssetName, engine::AssetBundleManifest::StaticType());
    while (!load->isDone()) co_await engine::NextFrame();
    self->OnFinish(engine::AssetCast<engine::AssetBundleManifest>(load->asset()));
}

void AssetBundleManifestLoader::ForceDispose() {
    // Sampled before the base disposal runs, so that the choice below rests on the state the load
    // had on entry.
    const bool finished = IsCompleted;
    AbstractLoader::ForceDispose();
    if (!finished && _manifestBundle) _manifestBundle->Unload(true);
    // Emptied so that a DoDispose coming later does not unload the same bundle twice.
    if (!finished) _manifestBundle.reset();
}

void AssetBundleManifestLoader::DoDispose() {
    AbstractLoader::DoDispose();
    if (_manifestBundle) _manifestBundle->Unload(true);
    _manifestBundle.reset();
}

}  // namespace kez
