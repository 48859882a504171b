#pragma once

// The sprite animations' bundles built by kez-pack (two atlases and a unit
// template under "Sprites/"), copied into a package whose manifest they
// replace, with "Sprites" as a bundle directory.

#include <filesystem>

#include "core/KEZConf.h"
#include "resources/AssetBundleLoader.h"

namespace kez::sprite_test {

inline bool InstallSpriteBundles(const std::filesystem::path& pkgRes) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/SpriteBundles/Android", pkgRes,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    KEZConf::InitConfig(R"({"ab_dirs": ["Sprites"]})");
    return AssetBundleLoader::ReloadManifest();
}

}  // namespace kez::sprite_test
