#pragma once

#include <cstddef>

#include "platform/assets/Asset.h"

namespace engine {

// Every loaded asset, held once by the engine. An asset is in use while
// anything else holds it. Main thread only.
class AssetDatabase {
public:
    static void Add(const AssetPtr& asset);
    // Unloads the asset and forgets it.
    static void Unload(const AssetPtr& asset);
    static std::size_t UnloadUnused();
    // Drops the engine's hold without unloading (the asset unloads itself).
    static void Forget(const Asset* asset);
    static std::size_t Count();

    struct Store;
};

}  // namespace engine
