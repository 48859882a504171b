#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AssetArray.h"
#include "platform/assets/ObjectType.h"
#include "platform/scene/Object.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"

namespace kez {

// The static front of the resource system: asset loads by path, bundle loads
// that fetch a missing bundle first, the local queries, the scripts' own
// downloads and the collection controls. Groups, progress listeners and the
// low-memory callback live in the resource module. Main thread only.
//
// Every load request takes one reference on its loader. A request that hands
// the loader to a callback leaves the reference with the receiver, who gives
// it back with Release; TryLoadRes gives its own back; the returning loads
// keep theirs (the asset stays loaded until its holder releases it).
class ResManager {
public:
    using LoadDelegate = std::function<void(bool success, const std::shared_ptr<engine::Object>& obj,
                                            const std::shared_ptr<AbstractLoader>& loader)>;
    using LoadAllDelegate = std::function<void(bool success, const std::shared_ptr<engine::AssetArray>& objs,
                                               const std::shared_ptr<AbstractLoader>& loader)>;
    using DownloadDelegate = std::function<void(DownloadStatus status)>;
    using DownloadBytesDelegate = std::function<void(DownloadStatus status, const ::kez::DownloadBytes& obj)>;
    using DownloadStringDelegate = std::function<void(DownloadStatus status, const std::string& obj)>;
    using DownloadProgressDelegate = std::function<void(DownloadStatus status, float progress)>;
    using DownloadGroupProgressDelegate = std::function<void(float progress)>;
    using DownloadResProgressDelegate = std::function<void(const std::string& key, float progress)>;
    using DownloadAssetDelegate =
        std::function<void(DownloadStatus status, float progress, const std::string& path, const std::string& md5)>;
    using LowMemoryDelegate = std::function<void()>;

    // ---- asset loads (client code; the scripts load through the resource cache)
    // Synchronous, returning the asset when it is of the type, else null.
    static std::shared_ptr<engine::Object> LoadAsset(const std::string& path, const engine::ObjectType& type);
    // Synchronous: the callback has run when the call returns.
    static void LoadAsset(const std::string& path, const engine::ObjectType& type, LoadDelegate callback);
    // Asynchronous; an asset already loaded calls back inside the call.
    static void LoadAssetAsync(const std::string& path, const engine::ObjectType& type, LoadDelegate callback);
    static std::shared_ptr<engine::AssetArray> LoadAllAssets(const std::string& path, const engine::ObjectType& type);
    static void LoadAllAssets(const std::string& path, const engine::ObjectType& type, LoadAllDelegate callback);
    static void LoadAllAssetsAsync(const std::string& path, const engine::ObjectType& type, LoadAllDelegate callback);

    template <class T>
    static std::shared_ptr<T> LoadAsset(const std::string& path) {
        return std::dynamic_pointer_cast<T>(LoadAsset(path, T::StaticType()));
    }
    template <class T>
    static void LoadAsset(const std::string& path, LoadDelegate callback) {
        LoadAsset(path, T::StaticType(), std::move(callback));
    }
    template <class T>
    static void LoadAssetAsync(const std::string& path, LoadDelegate callback) {
        LoadAssetAsync(path, T::StaticType(), std::move(callback));
    }
    template <class T>
    static std::shared_ptr<engine::AssetArray> LoadAllAssets(const std::string& path) {
        return LoadAllAssets(path, T::StaticType());
    }
    template <class T>
    static void LoadAllAssets(const std::string& path, LoadAllDelegate callback) {
        LoadAllAssets(path, T::StaticType(), std::move(callback));
    }
    template <class T>
    static void LoadAllAssetsAsync(const std::string& path, LoadAllDelegate callback) {
        LoadAllAssetsAsync(path, T::StaticType(), std::move(callback));
    }

    // ---- bundles
    // TryLoadRes on the bundle of an asset path.
    static void TryLoadAsset(const std::string& path, LoadDelegate callback);
    // Downloads the bundle when it has a lazy download record, loads it and
    // its dependencies, and gives the request's reference back; the callback
    // gets (success, none, the shared bundle loader or none).
    static void TryLoadRes(const std::string& abUrl, LoadDelegate callback);

    // Whether a bundle and its dependencies at every depth are on the device
    // (no lazy download record).
    static bool IsLocalAsset(const std::string& path);
    static bool IsLocalRes(const std::string& abUrl);
    static bool IsLocalAssets(const std::vector<std::string>& paths);
    static std::vector<std::string> GetAllABUrls(const std::vector<std::string>& paths);

    // ---- downloads of the scripts' own files; a running download of the
    // same url is joined. The targets stay inside their roots: filePath
    // below the writable bundle root (DownloadRes) or the data directory
    // (DownloadFile); one that leaves it fails at once.
    static void DownloadRes(const std::string& url, const std::string& serverUrl, const std::string& md5,
                            const std::string& path, const std::string& filePath, DownloadDelegate callback,
                            DownloadProgressDelegate progressCallback);
    static void DownloadFile(const std::string& url, const std::string& serverUrl, const std::string& md5,
                             const std::string& path, const std::string& filePath, DownloadDelegate callback,
                             DownloadProgressDelegate progressCallback);
    // Into memory, unchecked; a failure (an error status or a redirect
    // among them) gives no body, and no text for DownloadString.
    static void DownloadBytes(const std::string& url, const std::string& serverUrl, DownloadBytesDelegate callback,
                              DownloadProgressDelegate progressCallback);
    static void DownloadString(const std::string& url, const std::string& serverUrl, DownloadStringDelegate callback,
                               DownloadProgressDelegate progressCallback);

    // ---- the resource module's preload, listeners and collection controls
    static void PreloadABsAsync(LoadDelegate callback);
    static void ForceGCCollect();
    static void DisposeUnusedLoaders();
    // The scripts' objects and a full Lua collection first, then every idle
    // loader, the web images and every unreferenced engine asset.
    static void CompletelyGCCollect();
    static void PreloadShaders();
    static void AddDownloadProgressCallback(const std::string& key, DownloadResProgressDelegate callback);
    static void DelDownloadProgressCallback(const std::string& key);
    static void SetDownloadAssetCallback(DownloadAssetDelegate callback);
    static void SetLowMemoryCallback(LowMemoryDelegate callback);

    // Development tool: js is a JSON array of arrays of asset paths, one
    // priority group each; writes a Lua table of the web bundles each group
    // needs first (a bundle listed by an earlier group is left out) to the
    // engine log and to "RecycleBin/<path>" in the data directory.
    static void ResPriority(const std::string& js, const std::string& path);
    // The text ResPriority writes; none for js that is not such an array.
    static std::optional<std::string> PriorityText(const std::string& js);
};

}  // namespace kez
