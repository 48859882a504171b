#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ResLocations.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/loop/Coroutine.h"
#include "resources/AbstractLoader.h"

namespace kez {

// Opens one resource bundle by its bundle url: downloads it first when a lazy
// download record exists, takes a reference on each direct dependency of the
// platform manifest and waits for them, then opens the file from the data
// directory, else from the package. The process-wide manifest answers the
// dependency questions.
class AssetBundleLoader : public AbstractLoader {
public:
    LoaderClass GetLoaderClass() const override { return LoaderClassOf<AssetBundleLoader>(); }
    std::string_view ClassName() const override { return "AssetBundleLoader"; }
    bool IsBundleLoader() const override { return true; }

    // The loader of a bundle url, with one reference for the caller; not started.
    static std::shared_ptr<AssetBundleLoader> Loader(const std::string& url, kez::LoaderMode loaderMode);

    // Opens the platform manifest; true when a manifest is available.
    static bool LoadManifest(bool reload);
    static bool ReloadManifest() { return LoadManifest(true); }
    // The manifest's direct dependencies of a bundle, in its order, and its
    // dependencies at every depth; empty without a manifest.
    static std::vector<std::string> GetABDependencies(const std::string& url);
    static std::vector<std::string> GetAllABDependencies(const std::string& url);
    // Forgets the manifest.
    static void Clear();
    static std::shared_ptr<engine::AssetBundleManifest> Manifest();
    // Whether the manifest makes the bundle depend on itself, directly or
    // through others.
    static bool IsInDependencyCycle(const std::string& url);

    // The path a resolved bundle is opened from: the data copy as it is, a
    // packaged one as a "jar:" url.
    static std::string OpeningPath(const ResInfo& info);

    // The opened bundle (the result), or null.
    std::shared_ptr<engine::AssetBundle> Bundle() const;
    // The bundle of the pending open (the engine finishes the open at once),
    // or null when none is pending.
    std::shared_ptr<engine::AssetBundle> AbortAsync();

    void Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) override;
    void Load() override;
    void LoadAsync() override;
    void OnFinish(ResultPtr resultObj) override;
    void ForceDispose() override;

protected:
    void DoDispose() override;

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetBundleLoader> self);
    // False (the load has finished in error) when the bundle cannot be
    // loaded with the manifest at hand.
    bool CheckManifest();
    void FinishOpened(std::shared_ptr<engine::AssetBundle> bundle);

    std::shared_ptr<engine::AssetBundleCreateRequest> _assetBundleCreateRequest;
};

}  // namespace kez
