#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

// The platform manifest: every bundle with its direct dependencies (in order)
// and its dependencies at every depth.
class AssetBundleManifest : public Asset {
    KEZ_OBJECT_TYPE_DECL(AssetBundleManifest)
public:
    struct Record {
        std::string name;
        std::vector<std::string> dependencies;
        std::vector<std::string> allDependencies;
    };
    void Add(Record record);

    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;

private:
    std::vector<Record> records_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace engine
