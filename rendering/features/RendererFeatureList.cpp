/*
 * Edits a renderer data's feature list while keeping a name-to-index map in step with it. The maps
 * sit in one process-wide table keyed by instance id, so separate RendererFeatureList objects over
 * the same data share a map. Appending adds a single entry, while removing and inserting shift
 * positions and therefore rebuild the whole map.
 */
#include "rendering/features/RendererFeatureList.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/loop/ResetList.h"

namespace kez {

struct RendererFeatureList::Map {
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, int, std::less<>> indices;
};

namespace {

// By the data's instance id, which no later object takes again.
std::map<int, RendererFeatureList::Map>& maps() {
    static std::map<int, RendererFeatureList::Map> m;
    return m;
}

const bool kResetRegistered = engine::ResetList::Add("RendererFeatureList", &RendererFeatureList::Reset);

}  // namespace

RendererFeatureList::RendererFeatureList(engine::ScriptableRendererData& data) : data_(&data) {
    (void)kResetRegistered;
    auto [it, made] = maps().try_emplace(data.GetInstanceID());
    // Map nodes stay in place when other entries are added, so this pointer holds until Reset
    // clears the table; an object made before Reset must not be used after it.
    map_ = &it->second;
    if (made) UpdateFeatureIndexMap();
}

std::shared_ptr<engine::ScriptableRendererFeature> RendererFeatureList::GetFeatureByName(std::string_view name) const {
    auto it = map_->indices.find(name);
    if (it == map_->indices.end()) return nullptr;
    const auto& list = data_->rendererFeatures();
    if (it->second < 0 || std::size_t(it->second) >= list.size()) return nullptr;
    return list[std::size_t(it->second)];
}

void RendererFeatureList::AddFeature(std::shared_ptr<engine::ScriptableRendererFeature> feature) {
    if (!feature || map_->indices.contains(feature->name)) return;
    auto& list = data_->rendererFeatures();
    // The size before the append is the new feature's index: with three features present it gets
    // 3.
    map_->indices[feature->name] = int(list.size());
    list.push_back(std::move(feature));
}

void RendererFeatureList::RemoveFeature(const std::shared_ptr<engine::ScriptableRendererFeature>& feature) {
    auto& list = data_->rendererFeatures();
    auto it = std::find(list.begin(), list.end(), feature);
    if (it == list.end()) return;
    list.erase(it);
    UpdateFeatureIndexMap();
}

bool RendererFeatureList::InsertFeature(std::shared_ptr<engine::ScriptableRendererFeature> feature,
                                        std::string_view targetName, bool afterTarget) {
    if (!feature || map_->indices.contains(feature->name)) return false;
    auto target = map_->indices.find(targetName);
    if (target == map_->indices.end()) return false;
    auto& list = data_->rendererFeatures();
    // With the target at index 1 of four features, afterTarget gives 2 and otherwise 1. Clamping
    // to the list's size keeps an outdated index from reaching past the end.
    const std::size_t at = std::min(list.size(), std::size_t(std::max(0, target->second + (afterTarget ? 1 : 0))));
    list.insert(list.begin() + std::ptrdiff_t(at), std::move(feature));
    UpdateFeatureIndexMap();
    return true;
}

void RendererFeatureList::UpdateFeatureIndexMap() {
    map_->indices.clear();
    const auto& list = data_->rendererFeatures();
    // Null entries get no name but still count as positions, so the indices match the real list.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]) map_->indices.try_emplace(list[i]->name, int(i));
}

void RendererFeatureList::Reset() { maps().clear(); }

}  // namespace kez
