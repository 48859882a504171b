#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/AssetArray.h"
#include "platform/loop/Coroutine.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"

namespace kez {

// Loads one asset of the requested type by asset path, out of the bundle
// that holds the path, through one reference on that bundle's loader.
class AssetLoader : public AbstractLoader {
public:
    LoaderClass GetLoaderClass() const override { return LoaderClassOf<AssetLoader>(); }
    std::string_view ClassName() const override { return "AssetLoader"; }

    static std::shared_ptr<AssetLoader> Loader(const std::string& url, AssetType type, kez::LoaderMode loaderMode);
    // Assets are only ever loaded from bundles.
    std::shared_ptr<engine::Object> LoadInEditor(bool) { return nullptr; }

    // Kinds of asset that a disposed loader unloads itself; the others are
    // left to the engine-wide unloading of unreferenced assets.
    static bool IsUnloadableKind(const engine::ObjectType& type);

    void Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) override;
    void Load() override;
    void LoadAsync() override;

protected:
    void DoDispose() override;

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetLoader> self);
};

// Loads every asset of the requested type out of the bundle that holds the
// path, as one array whose element type is the requested type.
class AssetsLoader : public AbstractLoader {
public:
    LoaderClass GetLoaderClass() const override { return LoaderClassOf<AssetsLoader>(); }
    std::string_view ClassName() const override { return "AssetsLoader"; }

    static std::shared_ptr<AssetsLoader> Loader(const std::string& url, AssetType type, kez::LoaderMode loaderMode);
    std::shared_ptr<engine::Object> LoadInEditor(bool) { return nullptr; }

    // The result as an array, or null.
    std::shared_ptr<engine::AssetArray> Assets() const;

    void Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) override;
    void Load() override;
    void LoadAsync() override;

protected:
    void DoDispose() override;

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetsLoader> self);
};

}  // namespace kez
