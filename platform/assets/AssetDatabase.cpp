#include "platform/assets/AssetDatabase.h"

#include <unordered_map>
#include <vector>

namespace engine {
namespace {

constexpr std::size_t kNone = std::size_t(-1);

}  // namespace

// Each asset knows its slot, so adding and removing cost no lookup.
struct AssetDatabase::Store {
    std::vector<AssetPtr> assets;

    void Remove(const Asset* a) {
        const std::size_t at = a->dbSlot_;
        if (at == kNone || at >= assets.size() || assets[at].get() != a) return;
        const_cast<Asset*>(a)->dbSlot_ = kNone;
        if (at + 1 != assets.size()) {
            assets[at] = std::move(assets.back());
            assets[at]->dbSlot_ = at;
        }
        assets.pop_back();
    }
};

namespace {

AssetDatabase::Store& store() {
    static AssetDatabase::Store s;
    return s;
}

}  // namespace

void AssetDatabase::Add(const AssetPtr& asset) {
    auto& s = store();
    if (!asset || asset->dbSlot_ != kNone) return;
    asset->dbSlot_ = s.assets.size();
    s.assets.push_back(asset);
}

void AssetDatabase::Unload(const AssetPtr& asset) {
    if (!asset) return;
    AssetPtr keep = asset;
    store().Remove(asset.get());
    keep->Unload();
}

namespace {

// DontUnloadUnusedAsset keeps an asset nothing holds.
bool Unneeded(const Asset& a) { return !HasHideFlag(a.hideFlags, HideFlags::DontUnloadUnusedAsset); }

}  // namespace

std::size_t AssetDatabase::UnloadUnused() {
    auto& s = store();
    std::size_t total = 0;
    // Unloading an asset drops its references, which can free others: those
    // are looked at next, so a long chain of references costs one pass; a
    // final pass finds what was freed by other holders letting go.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<AssetPtr> unused;
        for (const auto& a : s.assets)
            if (a->IsUnloaded() || (a.use_count() == 1 && Unneeded(*a))) unused.push_back(a);
        while (!unused.empty()) {
            AssetPtr a = std::move(unused.back());
            unused.pop_back();
            if (a->dbSlot_ == kNone) continue;
            std::vector<AssetPtr> references = a->References();
            s.Remove(a.get());
            a->Unload();
            a.reset();
            ++total;
            changed = true;
            // Held only by the list of loaded assets and this copy.
            for (auto& r : references)
                if (r && r->dbSlot_ != kNone && r.use_count() == 2 && Unneeded(*r)) unused.push_back(std::move(r));
        }
    }
    return total;
}

std::size_t AssetDatabase::Count() { return store().assets.size(); }

}  // namespace engine
