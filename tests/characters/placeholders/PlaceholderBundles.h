#pragma once

// The placeholders' bundles built by kez-pack (templates, a GPU-skinned
// model, textures, a material under "Place/"), copied into a package whose
// manifest they replace, with "Place" as a bundle directory.

#include <filesystem>

#include "core/KEZConf.h"
#include "resources/AssetBundleLoader.h"

namespace kez::placeholder_test {

inline bool InstallPlaceholderBundles(const std::filesystem::path& pkgRes) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/PlaceholderBundles/Android", pkgRes,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    KEZConf::InitConfig(R"({"ab_dirs": ["Place"]})");
    return AssetBundleLoader::ReloadManifest();
}

}  // namespace kez::placeholder_test
