#pragma once

#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "resources/AbstractLoader.h"

namespace kez {

// Process-wide state of AbstractLoader: the loader tables, the idle lists
// and the collection state. Main thread only.
struct LoaderStatics {
    struct Key {
        LoaderClass cls;
        AssetType type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            const auto a = reinterpret_cast<std::uintptr_t>(k.cls);
            const auto b = reinterpret_cast<std::uintptr_t>(k.type);
            return std::hash<std::uintptr_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
        }
    };
    using PoolTable = std::unordered_map<Key, AbstractLoader::UrlTable, KeyHash>;
    using IdleList = std::list<std::shared_ptr<AbstractLoader>>;

    std::array<PoolTable, 3> _loadersPool;
    IdleList _lruList;    // idle non-bundle loaders, oldest first
    IdleList _abLruList;  // idle bundle loaders, oldest first
    std::uint32_t _currUID = 0;
    bool Is_Ignore = false;

    std::vector<std::shared_ptr<AbstractLoader>> _cacheLoaderToRemoveFromUnused;
    float _lastGCTime = -1;
    float _lastAutoGCTime = -1;
    float _autoGCIntervalTime = 1.5f;
    int _autoUnloadUnusedThreshold = 400;
    int _unloadUnusedSchedule = 0;
    bool _isLowMemory = false;

    std::function<std::string()> scriptStack;
    std::function<void()> webReset;

    static LoaderStatics& Get() {
        static LoaderStatics s;
        return s;
    }

    IdleList& List(int which) { return which == 0 ? _lruList : _abLruList; }
    // Takes a loader off its idle list.
    static void Unlist(AbstractLoader& loader);
};

}  // namespace kez
