#include "platform/assets/AssetDatabase.h"

#include <unordered_map>
#include <vector>

namespace engine {
namespace {

struct Store {
    std::vector<AssetPtr> assets;
    std::unordered_map<const Asset*, std::size_t> index;

    void Remove(const Asset* a) {
        auto it = index.find(a);
        if (it == index.end()) return;
        const std::size_t at = it->second;
        index.erase(it);
        if (at + 1 != assets.size()) {
            assets[at] = std::move(assets.back());
            index[assets[at].get()] = at;
        }
        assets.pop_back();
    }
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

void AssetDatabase::Add(const AssetPtr& asset) {
    auto& s = store();
    if (!asset || s.index.count(asset.get())) return;
    s.index.emplace(asset.get(), s.assets.size());
    s.assets.push_back(asset);
}

void AssetDatabase::Unload(const AssetPtr& asset) {
    if (!asset) return;
    AssetPtr keep = asset;
    store().Remove(asset.get());
    keep->Unload();
}

void AssetDatabase::Forget(const Asset* asset) { store().Remove(asset); }

std::size_t AssetDatabase::UnloadUnused() {
    auto& s = store();
    std::size_t total = 0;
    // Unloading an asset drops its references, which can free others: repeat
    // until nothing more is unused.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<AssetPtr> unused;
        for (const auto& a : s.assets)
            if (a.use_count() == 1) unused.push_back(a);
        for (auto& a : unused) {
            a->Unload();
            a.reset();
            ++total;
            changed = true;
        }
    }
    return total;
}

std::size_t AssetDatabase::Count() { return store().assets.size(); }

}  // namespace engine
