#pragma once

// The audio manager on real bundles built by kez-pack: the voice templates
// under "Prefabs/Audio/" and the clips under "Audio/", each in its own bundle,
// copied into a package whose manifest they replace.

#include <filesystem>
#include <string>

#include "platform/assets/AudioClip.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"

namespace audio_test {

inline bool InstallAudioBundles(const std::filesystem::path& pkgRes) {
    namespace fs = std::filesystem;
    fs::create_directories(pkgRes);
    fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/AudioBundles/Android", pkgRes,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return kez::AssetBundleLoader::ReloadManifest();
}

// The references held on the shared clip loader of a path (0 without one).
inline int ClipRefs(const std::string& path) {
    auto l = kez::AbstractLoader::GetCacheLoader<kez::AssetLoader>(path, &engine::AudioClip::StaticType());
    return l ? l->RefCount : 0;
}

// The curve of every fade: (1 - t)^4 with t clamped to 0..1.
inline float Fade(float elapsed, float duration) {
    const float t = duration > 0 ? std::min(1.0f, elapsed / duration) : 1.0f;
    return (1 - t) * (1 - t) * (1 - t) * (1 - t);
}

}  // namespace audio_test
