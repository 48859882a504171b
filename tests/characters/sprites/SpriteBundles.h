#pragma once

// The sprite animations' bundles (two atlases and a unit template under
// "Sprites/").

#include <filesystem>

#include "tests/support/FixtureBundles.h"

namespace kez::sprite_test {

inline bool InstallSpriteBundles(const std::filesystem::path& pkgRes) {
    return test_support::InstallFixtureBundles("SpriteBundles", "Sprites", pkgRes);
}

}  // namespace kez::sprite_test
