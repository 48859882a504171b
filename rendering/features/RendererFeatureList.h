#pragma once

#include <memory>
#include <string_view>

#include "platform/render/ScriptableRenderer.h"

namespace kez {

// Operations by feature name on a renderer data's feature list, over a map
// from feature name to list index that each renderer data keeps beside its
// list. The map is made from the list when a data is first reached and
// again by the operations that move features; an index it holds may lie
// outside a list that was changed elsewhere since. The operations change the
// list only: a renderer keeps the features it was made with until the
// pipeline asset makes its renderers again.
class RendererFeatureList {
public:
    explicit RendererFeatureList(engine::ScriptableRendererData& data);

    // The feature at the mapped index; null when the name is not mapped or
    // the index lies outside the list.
    std::shared_ptr<engine::ScriptableRendererFeature> GetFeatureByName(std::string_view name) const;
    // Appends the feature and maps its name; nothing when the name is mapped.
    void AddFeature(std::shared_ptr<engine::ScriptableRendererFeature> feature);
    // Removes it from the list and maps the rest again.
    void RemoveFeature(const std::shared_ptr<engine::ScriptableRendererFeature>& feature);
    // Inserts the feature at the target's index (after it with afterTarget)
    // when its own name is not mapped and the target's is; false otherwise.
    bool InsertFeature(std::shared_ptr<engine::ScriptableRendererFeature> feature, std::string_view targetName,
                       bool afterTarget);
    // Maps every feature's name to its list index (the first of equal names).
    void UpdateFeatureIndexMap();

    // Forgets every data's map (an entry of the reset list).
    static void Reset();

    struct Map;

private:
    engine::ScriptableRendererData* data_;
    Map* map_;
};

}  // namespace kez
