#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/assets/AsyncOperation.h"
#include "platform/assets/BundleFormat.h"
#include "platform/loop/Seam.h"

namespace engine {

// An open resource bundle. Opening reads and checks the whole table of
// contents; assets are built from their payloads on first load and shared
// until unloaded. Main thread only.
class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
public:
    static const ObjectType& StaticType();
    std::string_view GetTypeName() const override { return "AssetBundle"; }

    // Opens a bundle file; null (with the reason logged) when the file is
    // missing, foreign, truncated or corrupt, or when a bundle of the same name
    // is already open. A "jar:" url ("jar:file://<archive>!/<entry>") names a
    // file inside the application package archive, read through
    // PackageFileReader.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::string* error = nullptr);
    // Reads an entry of the package archive into `out`; false when there is
    // none. Without an installed reader no archive entry can be read.
    using PackageReader = bool(const std::string& archive, const std::string& entry, bundle_format::Bytes& out);
    static Seam<PackageReader>& PackageFileReader();
    static std::shared_ptr<AssetBundle> LoadFromMemory(bundle_format::Bytes bytes, std::string* error = nullptr,
                                                       const std::string& origin = "<memory>");
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    // The open bundle of a bundle name, or null.
    static std::shared_ptr<AssetBundle> FindLoaded(std::string_view bundleName);
    // Unloads every open bundle (tests, shutdown).
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    const std::string& bundleName() const { return toc().bundleName; }
    const std::string& filePath() const { return origin_; }
    const std::vector<std::string>& dependencies() const { return toc().dependencies; }
    bool isUnloaded() const { return unloaded_; }

    // Asset paths in authoring order.
    std::vector<std::string> GetAllAssetNames() const;
    // Paths of the scenes the bundle holds.
    std::vector<std::string> GetAllScenePaths() const;
    bool Contains(std::string_view name) const;

    // The asset of that name (lookup name or asset path, any case) whose type
    // is `type` or derives from it; null when there is none.
    AssetPtr LoadAsset(std::string_view name, const ObjectType& type);
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        return AssetCast<T>(LoadAsset(name, T::StaticType()));
    }
    std::vector<AssetPtr> LoadAllAssets(const ObjectType& type);
    // Every asset of that name and type (an asset and its sprites share a name).
    std::vector<AssetPtr> LoadAssetWithSubAssets(std::string_view name, const ObjectType& type);

    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const ObjectType& type);
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const ObjectType& type);

    // Closes the bundle; with true also unloads every asset loaded from it.
    void Unload(bool unloadAllLoadedObjects);

    // The asset of a table index (references resolve through this).
    AssetPtr LoadAssetAt(std::uint32_t index);
    std::size_t AssetCount() const { return toc().entries.size(); }
    std::string_view EntryPath(std::uint32_t index) const {
        return index < toc().entries.size() ? toc().entries[index].path : std::string_view();
    }

    AssetBundle(bundle_format::Parsed parsed, std::string origin);

private:
    const bundle_format::Toc& toc() const { return parsed_.toc; }
    std::vector<std::uint32_t> Matches(std::string_view name, const ObjectType& type) const;
    struct Pending;
    // Whether entry `index` needs no build: `out` is then its loaded asset, or
    // null (no such entry, a closed bundle, or an entry being built: a cycle).
    bool Resolved(std::uint32_t index, AssetPtr& out) const;
    // Reads entry `index` into `p` for building (a refused payload is reported).
    void Begin(std::uint32_t index, Pending& p);
    // Builds `p` once its references are resolved and records the asset.
    AssetPtr Finish(Pending& p);
    void ReportLoadFailure(std::uint32_t index, const std::string& reason) const;

    bundle_format::Parsed parsed_;
    std::string origin_;
    std::shared_ptr<const void> storage_;  // the file image, for assets that view it
    void IndexNames() const;

    std::vector<const ObjectType*> types_;
    std::vector<const AssetFactory*> factories_;
    std::vector<std::weak_ptr<Asset>> loaded_;
    std::vector<bool> building_;
    // Lower-case lookup names and paths -> entries; built on the first lookup.
    mutable std::unordered_map<std::string, std::vector<std::uint32_t>> byName_;
    mutable bool indexed_ = false;
    bool unloaded_ = false;
};

// Built-in resources (kept inside the application, loaded by path) and the
// engine-wide unloading of assets. Main thread only.
class Resources {
public:
    // Makes a bundle file the source of built-in resources; false when it
    // cannot be opened. Its asset paths without extension are the resource paths.
    static bool MountBuiltin(const std::string& bundlePath, std::string* error = nullptr);
    static void UnmountBuiltin();

    static AssetPtr Load(std::string_view path, const ObjectType& type);
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        return AssetCast<T>(Load(path, T::StaticType()));
    }
    // Every built-in resource of the type at or below the path ("" for all).
    static std::vector<AssetPtr> LoadAll(std::string_view path, const ObjectType& type);

    // Unloads one asset (not an object template); its bundle builds a new one
    // on the next load.
    static void UnloadAsset(const AssetPtr& asset);
    // Unloads every loaded asset that nothing holds; returns how many.
    static std::size_t UnloadUnusedAssets();
    // Loaded assets that are alive (tests, diagnostics).
    static std::size_t LoadedAssetCount();
};

}  // namespace engine
