#pragma once

#include <cstddef>

#include "platform/assets/Asset.h"

namespace engine {

// Every loaded asset, held once by the engine. An asset is in use while
// anything else holds it; an asset destroyed directly leaves at the next
// unused-asset pass. Main thread only.
class AssetDatabase {
public:
    static void Add(const AssetPtr& asset);
    // Unloads the asset and forgets it.
    static void Unload(const AssetPtr& asset);
    static std::size_t UnloadUnused();

    static std::size_t Count();

    struct Store;
};

}  // namespace engine
