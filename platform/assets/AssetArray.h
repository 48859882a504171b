#pragma once

#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

// A typed array of assets as one engine object: the result of loading every
// asset of a type (its element type is the requested type).
class AssetArray : public Object {
public:
    AssetArray(const ObjectType& elementType, std::vector<AssetPtr> items)
        : elementType_(&elementType), items_(std::move(items)) {}
    std::string_view GetTypeName() const override { return "AssetArray"; }

    const ObjectType& elementType() const { return *elementType_; }
    const std::vector<AssetPtr>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    const AssetPtr& operator[](std::size_t i) const { return items_[i]; }

private:
    const ObjectType* elementType_;
    std::vector<AssetPtr> items_;
};

}  // namespace engine
