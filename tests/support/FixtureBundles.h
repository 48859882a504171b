#pragma once

// Bundles kez-pack built for a test fixture ("fixtures/<name>/Android"),
// copied into a package whose manifest they replace, with `bundleDir` as its
// bundle directory.

#include <filesystem>
#include <string>

#include "core/KEZConf.h"
#include "resources/AssetBundleLoader.h"

namespace kez::test_support {

inline bool InstallFixtureBundles(const std::string& fixture, const std::string& bundleDir,
                                  const std::filesystem::path& pkgRes) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures" / fixture / "Android", pkgRes,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    KEZConf::InitConfig(R"({"ab_dirs": [")" + bundleDir + R"("]})");
    return AssetBundleLoader::ReloadManifest();
}

}  // namespace kez::test_support
