#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

class AssetBundle;

// An asynchronous engine operation. The work runs on the main thread at the
// next drain of the main-thread queue (once per frame in the player loop), so
// it finishes exactly one frame after it was asked for. Reading the result
// before then finishes it at once.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.f : 0.f; }
    // Finishes the operation now when it is still pending.
    void Complete();

protected:
    AsyncOperation() = default;
    // Queues Complete() for the next drain.
    void Schedule();
    virtual void Run() = 0;

private:
    bool done_ = false;
    bool running_ = false;
};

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
    AssetBundleRequest(std::shared_ptr<AssetBundle> bundle, std::string name, const ObjectType& type,
                       bool all)
        : bundle_(std::move(bundle)), name_(std::move(name)), type_(&type), all_(all) {}
    static std::shared_ptr<AssetBundleRequest> Start(std::shared_ptr<AssetBundle> bundle,
                                                     std::string name, const ObjectType& type,
                                                     bool all);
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
