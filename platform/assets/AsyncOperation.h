#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/loop/AsyncOperation.h"

namespace engine {

class AssetBundle;

// The bundle operations; the operation itself is the loop's.
class AssetBundleCreateRequest : public AsyncOperation {
public:
    explicit AssetBundleCreateRequest(std::string path) : path_(std::move(path)) {}
    static std::shared_ptr<AssetBundleCreateRequest> Start(std::string path);
    // The opened bundle, or null; finishes the open when still pending.
    std::shared_ptr<AssetBundle> assetBundle();
    const std::string& path() const { return path_; }

protected:
    void Run() override;

private:
    std::string path_;
    std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
public:
    AssetBundleRequest(std::shared_ptr<AssetBundle> bundle, std::string name, const ObjectType& type, bool all)
        : bundle_(std::move(bundle)), name_(std::move(name)), type_(&type), all_(all) {}
    static std::shared_ptr<AssetBundleRequest> Start(std::shared_ptr<AssetBundle> bundle, std::string name,
                                                     const ObjectType& type, bool all);
    // The first loaded asset (or null); finishes the load when still pending.
    AssetPtr asset();
    const std::vector<AssetPtr>& allAssets();

protected:
    void Run() override;

private:
    std::shared_ptr<AssetBundle> bundle_;
    std::string name_;
    const ObjectType* type_;
    bool all_;
    std::vector<AssetPtr> assets_;
};

}  // namespace engine
