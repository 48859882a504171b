#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/loop/Coroutine.h"
#include "resources/AbstractLoader.h"

namespace kez {

// Opens the platform manifest bundle (the file named after the platform
// folder in the bundle root) and loads the manifest from it.
class AssetBundleManifestLoader : public AbstractLoader {
public:
    // The name of the manifest asset inside the manifest bundle.
    static constexpr std::string_view kManifestAssetName = "AssetBundleManifest";

    LoaderClass GetLoaderClass() const override { return LoaderClassOf<AssetBundleManifestLoader>(); }
    std::string_view ClassName() const override { return "AssetBundleManifestLoader"; }

    static std::shared_ptr<AssetBundleManifestLoader> Loader(const std::string& url, kez::LoaderMode loaderMode);

    // The result as a manifest, or null.
    std::shared_ptr<engine::AssetBundleManifest> Res() const;

    void Load() override;
    void LoadAsync() override;
    // Also closes a manifest bundle whose asynchronous load was stopped
    // before it finished.
    void ForceDispose() override;

protected:
    void DoDispose() override;

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetBundleManifestLoader> self);
    // The opening path of the manifest bundle; empty (with the error) when it
    // is in neither place.
    std::string Resolve() const;

    std::shared_ptr<engine::AssetBundle> _manifestBundle;
};

}  // namespace kez
