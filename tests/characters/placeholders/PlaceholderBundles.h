#pragma once

// The placeholders' bundles (templates, a GPU-skinned model, textures, a
// material under "Place/").

#include <filesystem>

#include "tests/support/FixtureBundles.h"

namespace kez::placeholder_test {

inline bool InstallPlaceholderBundles(const std::filesystem::path& pkgRes) {
    return test_support::InstallFixtureBundles("PlaceholderBundles", "Place", pkgRes);
}

}  // namespace kez::placeholder_test
