/*
 * Wraps opening a bundle and loading from it as operations that run later on the loop. Start
 * builds the shared request and schedules it, and Run stores the result in the request. The
 * accessors call Complete before reading, so asking early finishes the work there and then.
 */
#include "platform/assets/AsyncOperation.h"

#include "platform/assets/AssetBundle.h"

namespace engine {

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Start(std::string path) {
    auto r = std::make_shared<AssetBundleCreateRequest>(std::move(path));
    r->Schedule();
    return r;
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() {
    Complete();
    return bundle_;
}

void AssetBundleCreateRequest::Run() { bundle_ = AssetBundle::LoadFromFile(path_); }

std::shared_ptr<AssetBundleRequest> AssetBundleRequest::Start(std::shared_ptr<AssetBundle> bundle, std::string name,
                                                              const ObjectType& type, bool all) {
    auto r = std::make_shared<AssetBundleRequest>(std::move(bundle), std::move(name), type, all);
    r->Schedule();
    return r;
}

AssetPtr AssetBundleRequest::asset() {
    Complete();
    return assets_.empty() ? nullptr : assets_.front();
}

const std::vector<AssetPtr>& AssetBundleRequest::allAssets() {
    Complete();
    return assets_;
}

void AssetBundleRequest::Run() {
    // A null or unloaded bundle leaves assets_ empty, so asset() gives null and allAssets() an
    // empty list.
    if (!bundle_ || bundle_->isUnloaded()) return;
    if (all_) {
        assets_ = bundle_->LoadAllAssets(*type_);
    } else if (auto a = bundle_->LoadAsset(name_, *type_)) {
        assets_.push_back(std::move(a));
    }
}

}  // namespace engine
