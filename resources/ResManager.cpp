/*
 * Loads assets and bundles through shared loaders and downloads files, bytes or text through
 * pooled downloaders, handing the outcome to the caller's callback. A load with a callback
 * registers it, starts the loader, and at the finish passes on the cached loader of the same key,
 * so the receiver has something to release. File downloads first resolve the script's path below a
 * data root. Preloading and the listeners go to the resource module, which may be absent. Other
 * parts tell whether bundles still have a lazy download record and write a table of bundle urls by
 * priority group.
 */
#include "resources/ResManager.h"

#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "core/FileUtils.h"
#include "core/KEZLog.h"
#include "core/LuaManager.h"
#include "core/ResLocations.h"
#include "platform/assets/AssetBundle.h"
#include "platform/io/BoundedJson.h"
#include "platform/io/SafePath.h"
#include "platform/log/Debug.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

constexpr const char* kTag = "ResManager";

// Gives back obj itself, or null when it is null, no asset, or an asset of another type. A load
// can therefore report ok together with a null object.
std::shared_ptr<engine::Object> OfType(const std::shared_ptr<engine::Object>& obj, const engine::ObjectType& type) {
    auto asset = std::dynamic_pointer_cast<engine::Asset>(obj);
    return asset && asset->IsA(type) ? obj : nullptr;
}

std::shared_ptr<engine::AssetArray> AsArray(const std::shared_ptr<engine::Object>& obj) {
    return std::dynamic_pointer_cast<engine::AssetArray>(obj);
}

// The steps every load with a callback shares: one reference for the
// receiver, the callback added before the start (a finished loader runs it
// inside Start), the shared loader of the key looked up at the finish.
template <class L, class Deliver>
void LoadWithCallback(const std::string& path, const engine::ObjectType& type, LoaderMode mode, Deliver deliver) {
    // The type is half of the cache key along with the path, so the lookup at the finish must use
    // the same pair as this call.
    auto loader = L::Loader(path, &type, mode);
    if (!loader) {
        // Without a loader the callback still runs, with false and before this function returns.
        deliver(false, nullptr);
        return;
    }
    // The path is copied but the type is only referred to, since the callback may run after this
    // function has returned. The type object must therefore live until the load has finished.
    loader->AddCallback([path, &type, deliver](bool ok, const AbstractLoader::ResultPtr&) {
        // The lookup can come back null, for instance after a failed load, so deliver has to
        // accept a null loader.
        deliver(ok, AbstractLoader::GetCacheLoader<L>(path, &type));
    });
    loader->Start();
}

template <class L>
void LoadOne(const std::string& path, const engine::ObjectType& type, LoaderMode mode,
             ResManager::LoadDelegate callback) {
    LoadWithCallback<L>(path, type, mode, [&type, callback](bool ok, const std::shared_ptr<L>& shared) {
        if (callback) callback(ok, shared ? OfType(shared->ResultObject, type) : nullptr, shared);
    });
}

template <class L>
void LoadAll(const std::string& path, const engine::ObjectType& type, LoaderMode mode,
             ResManager::LoadAllDelegate callback) {
    LoadWithCallback<L>(path, type, mode, [callback](bool ok, const std::shared_ptr<L>& shared) {
        // Only the container is checked here; the elements are not compared with the requested
        // type.
        if (callback) callback(ok, shared ? AsArray(shared->ResultObject) : nullptr, shared);
    });
}

// A file named by a script below a data root (prefix + path, links
// resolved); none, logged, for a path that leaves the root or names no file.
std::optional<std::string> ScriptFile(const std::string& path, std::optional<std::string> (*place)(std::string_view),
                                      std::string_view prefix = {}) {
    std::string error;
    // The path is normalised by itself and the prefix added afterwards. Joined first,
    // "RecycleBin/../x" could reduce to "x" and leave the prefix folder; this way "a/b.lua"
    // becomes "RecycleBin/a/b.lua" and ".." is judged against the script's path alone.
    const auto relative = engine::SafePath::NormalizeJoined(path, &error);
    // A path that reduces to nothing was accepted by the normaliser, so it needs its own reason
    // for the log. Passed on, it would name the folder instead of a file in it.
    if (relative && relative->empty()) error = "it names no file";
    if (!relative || relative->empty()) {
        KEZLog::Error(kTag, "refused path \"{0}\": {1}", path, error);
        return std::nullopt;
    }
    // place may return none too; that is handed on without a log entry here, and callers treat it
    // like a refused path.
    return place(std::string(prefix) + *relative);
}

// The download steps the four script downloads share. A download of the same
// url and target that is already running is joined.
void StartDownload(const std::string& url, const std::string& serverUrl, const std::string& md5,
                   const std::string& path, const std::string& target, DownloaderDelgate done,
                   const ResManager::DownloadProgressDelegate& progressCallback) {
    // The two empty strings are abUrl and progressKey: a script's download is tied to neither a
    // bundle url nor a progress key.
    auto downloader = ResDownloader::Loader(url, serverUrl, md5, path, target, "", "");
    if (!downloader) {
        if (done) done(DownloadStatus::Failed, nullptr);
        return;
    }
    // Both callbacks are added before Start, so an outcome that arrives during Start still reaches
    // them.
    downloader->AddCallback(std::move(done));
    if (progressCallback) downloader->AddProgressCallback(progressCallback);
    downloader->Start();
}

void DownloadToFile(const std::string& url, const std::string& serverUrl, const std::string& md5,
                    const std::string& path, const std::optional<std::string>& target,
                    ResManager::DownloadDelegate callback, const ResManager::DownloadProgressDelegate& progress) {
    // A refused target is reported as Failed straight away, before this function returns, and no
    // downloader is requested.
    if (!target) {
        if (callback) callback(DownloadStatus::Failed);
        return;
    }
    DownloaderDelgate done;
    // The callback is wrapped only when it is set. Wrapping an empty one would make done look set,
    // and the test in StartDownload would let it be called.
    if (callback) done = [callback](DownloadStatus status, const ::kez::DownloadBytes&) { callback(status); };
    StartDownload(url, serverUrl, md5, path, *target, std::move(done), progress);
}

// The argument names the calling method for the log. Callers take null as the sign to skip the
// request.
ResModule* Module(const char* what) {
    ResModule* module = ResModule::Instance();
    if (module == nullptr) KEZLog::Error(kTag, "{0}: no resource module.", what);
    return module;
}

}  // namespace

// ---------------------------------------------------------------- asset loads

std::shared_ptr<engine::Object> ResManager::LoadAsset(const std::string& path, const engine::ObjectType& type) {
    auto loader = AssetLoader::Loader(path, &type, LoaderMode::Sync);
    if (!loader) return nullptr;
    loader->Start();
    // The result is read directly after Start, which is why this overload asks for the Sync mode.
    return OfType(loader->ResultObject, type);
}

void ResManager::LoadAsset(const std::string& path, const engine::ObjectType& type, LoadDelegate callback) {
    LoadOne<AssetLoader>(path, type, LoaderMode::Sync, std::move(callback));
}

void ResManager::LoadAssetAsync(const std::string& path, const engine::ObjectType& type, LoadDelegate callback) {
    LoadOne<AssetLoader>(path, type, LoaderMode::Async, std::move(callback));
}

std::shared_ptr<engine::AssetArray> ResManager::LoadAllAssets(const std::string& path, const engine::ObjectType& type) {
    auto loader = AssetsLoader::Loader(path, &type, LoaderMode::Sync);
    if (!loader) return nullptr;
    loader->Start();
    // As in LoadAsset, reading the result here depends on the Sync mode.
    return AsArray(loader->ResultObject);
}

void ResManager::LoadAllAssets(const std::string& path, const engine::ObjectType& type, LoadAllDelegate callback) {
    LoadAll<AssetsLoader>(path, type, LoaderMode::Sync, std::move(callback));
}

void ResManager::LoadAllAssetsAsync(const std::string& path, const engine::ObjectType& type, LoadAllDelegate callback) {
    LoadAll<AssetsLoader>(path, type, LoaderMode::Async, std::move(callback));
}

// ---------------------------------------------------------------- bundles

void ResManager::TryLoadAsset(const std::string& path, LoadDelegate callback) {
    TryLoadRes(ResLocations::GetABUrl(path, false), std::move(callback));
}

void ResManager::TryLoadRes(const std::string& abUrl, LoadDelegate callback) {
    auto loader = AssetBundleLoader::Loader(abUrl, LoaderMode::Async);
    if (!loader) {
        if (callback) callback(false, nullptr, nullptr);
        return;
    }
    // The loader stores this callback, so a shared pointer captured in it would make the loader
    // own itself and never be freed. The weak one also covers a loader that is gone by the finish.
    std::weak_ptr<AssetBundleLoader> request = loader;
    loader->AddCallback([abUrl, request, callback](bool ok, const AbstractLoader::ResultPtr&) {
        auto shared = AbstractLoader::GetCacheLoader<AssetBundleLoader>(abUrl, &engine::AssetBundle::StaticType());
        // A failed load was disposed, and the reference with it. A request
        // that shared its key's result passes its reference on to the shared
        // loader.
        if (shared)
            if (auto own = request.lock()) own->Release();
        // The object is null even on success: the receiver gets at the bundle through the loader.
        if (callback) callback(ok, nullptr, shared);
    });
    loader->Start();
}

bool ResManager::IsLocalRes(const std::string& abUrl) {
    // Local means that neither the bundle nor a dependency has a lazy download record; no file is
    // looked for. A bundle without a record whose single dependency has one is not local.
    if (abUrl.empty() || ResDownloader::HasLazyWebRecord(abUrl)) return false;
    for (const auto& dependency : AssetBundleLoader::GetAllABDependencies(abUrl))
        if (ResDownloader::HasLazyWebRecord(dependency)) return false;
    return true;
}

bool ResManager::IsLocalAsset(const std::string& path) {
    return !path.empty() && IsLocalRes(ResLocations::GetABUrl(path, false));
}

bool ResManager::IsLocalAssets(const std::vector<std::string>& paths) {
    // One url with a record is enough for false. When the paths produce no urls the answer is
    // true, unlike IsLocalAsset, which gives false for an empty path.
    for (const auto& abUrl : ResModule::GetAllABUrls(paths, false))
        if (ResDownloader::HasLazyWebRecord(abUrl)) return false;
    return true;
}

std::vector<std::string> ResManager::GetAllABUrls(const std::vector<std::string>& paths) {
    return ResModule::GetAllABUrls(paths, false);
}

// ---------------------------------------------------------------- downloads

void ResManager::DownloadRes(const std::string& url, const std::string& serverUrl, const std::string& md5,
                             const std::string& path, const std::string& filePath, DownloadDelegate callback,
                             DownloadProgressDelegate progressCallback) {
    // Only filePath decides where the file lands, below the resource data root; path goes to the
    // downloader unchanged.
    DownloadToFile(url, serverUrl, md5, path, ScriptFile(filePath, &FileUtils::ResDataPath), std::move(callback),
                   progressCallback);
}

void ResManager::DownloadFile(const std::string& url, const std::string& serverUrl, const std::string& md5,
                              const std::string& path, const std::string& filePath, DownloadDelegate callback,
                              DownloadProgressDelegate progressCallback) {
    // Same steps as DownloadRes, but the target is placed below the file data root.
    DownloadToFile(url, serverUrl, md5, path, ScriptFile(filePath, &FileUtils::FileDataPath), std::move(callback),
                   progressCallback);
}

void ResManager::DownloadBytes(const std::string& url, const std::string& serverUrl, DownloadBytesDelegate callback,
                               DownloadProgressDelegate progressCallback) {
    DownloaderDelgate done;
    if (callback)
        done = [callback](DownloadStatus status, const ::kez::DownloadBytes& body) {
            // The body is replaced by null unless the download succeeded, so the receiver never
            // takes the content of a failed one for a result.
            callback(status, status == DownloadStatus::Success ? body : nullptr);
        };
    // With md5, path and target empty, nothing names a file; the body reaches the caller through
    // the callback.
    StartDownload(url, serverUrl, "", "", "", std::move(done), progressCallback);
}

void ResManager::DownloadString(const std::string& url, const std::string& serverUrl, DownloadStringDelegate callback,
                                DownloadProgressDelegate progressCallback) {
    DownloaderDelgate done;
    if (callback)
        done = [callback](DownloadStatus status, const ::kez::DownloadBytes& body) {
            std::string text;
            // The bytes are copied as they are, zero bytes included, with no change of encoding.
            // An empty text can mean a failure or an empty body, so the receiver has to look at
            // the status.
            if (status == DownloadStatus::Success && body) text.assign(body->begin(), body->end());
            callback(status, text);
        };
    StartDownload(url, serverUrl, "", "", "", std::move(done), progressCallback);
}

// ---------------------------------------------------------------- module, listeners, collection

void ResManager::PreloadABsAsync(LoadDelegate callback) {
    // The callback is moved only in the branch that has a module, which leaves it intact for the
    // failure call below.
    if (ResModule* module = Module("PreloadABsAsync")) module->PreloadABsAsync(std::move(callback));
    else if (callback) callback(false, nullptr, nullptr);
}

void ResManager::ForceGCCollect() { AbstractLoader::ForceGCCollect(); }

void ResManager::DisposeUnusedLoaders() { AbstractLoader::DisposeUnusedLoaders(); }

void ResManager::CompletelyGCCollect() {
    // Lua goes first: its collection can let go of objects that still hold loaders, and the
    // disposal below can then find those unused. In the other order they would wait for the next
    // pass.
    if (LuaManager* lua = LuaManager::Instance()) {
        lua->CheckAllObject();
        lua->LuaGC();
    }
    // The host has no collected heap of its own: its memory goes back as
    // the loaders and assets below are freed.
    DisposeUnusedLoaders();
}

void ResManager::PreloadShaders() { ShaderCache::Initialize(); }

void ResManager::AddDownloadProgressCallback(const std::string& key, DownloadResProgressDelegate callback) {
    // Without a module the callback is dropped after the log entry; it is not kept for a module
    // created later. The other listener setters below behave the same way.
    if (ResModule* module = Module("AddDownloadProgressCallback"))
        module->AddDownloadProgressCallback(key, std::move(callback));
}

void ResManager::DelDownloadProgressCallback(const std::string& key) {
    if (ResModule* module = Module("DelDownloadProgressCallback")) module->DelDownloadProgressCallback(key);
}

void ResManager::SetDownloadAssetCallback(DownloadAssetDelegate callback) {
    if (ResModule* module = Module("SetDownloadAssetCallback")) module->SetDownloadAssetCallback(std::move(callback));
}

void ResManager::SetLowMemoryCallback(LowMemoryDelegate callback) {
    if (ResModule* module = Module("SetLowMemoryCallback")) module->SetLowMemoryCallback(std::move(callback));
}

// ---------------------------------------------------------------- ResPriority

std::optional<std::string> ResManager::PriorityText(const std::string& js) {
    // Builds a Lua table of "_web" bundle urls by group, or none if the text has any other shape
    // than an array of arrays of strings. One bad element rejects the whole input, so no partial
    // table is returned.
    const auto groups = engine::BoundedJson::Parse(js);
    if (!groups.is_array()) return std::nullopt;
    std::string text = "local priority_res = {\n";
    // Shared by all groups, so a url belongs to the first group that produces it.
    std::unordered_set<std::string> listed;
    std::size_t position = 0;
    for (const auto& group : groups) {
        // Counted before anything can skip the group, so keys start at 1 as in Lua and match the
        // place in the input, with gaps for groups that keep nothing.
        ++position;
        if (!group.is_array()) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& path : group) {
            if (!path.is_string()) return std::nullopt;
            paths.push_back(path.get<std::string>());
        }
        // Every url an earlier group produced is left out, kept or not.
        std::vector<std::string> kept;
        for (const auto& abUrl : ResModule::GetAllABUrls(paths, false))
            if (listed.insert(abUrl).second && abUrl.find("_web") != std::string::npos) kept.push_back(abUrl);
        // If groups 1 and 2 both produce only "a_web" and group 3 produces "b_web", the table has
        // [1] with "a_web" and [3] with "b_web"; group 2 is left out.
        if (kept.empty()) continue;
        text += "\t[" + std::to_string(position) + "] = {\n";
        for (const auto& abUrl : kept) text += "\t\t\"" + abUrl + "\",\n";
        text += "\t},\n";
    }
    // When no group keeps a url this is still a valid, empty table.
    return text + "}";
}

void ResManager::ResPriority(const std::string& js, const std::string& path) {
    const auto text = PriorityText(js);
    if (!text) {
        KEZLog::Error(kTag, "ResPriority: not a JSON array of arrays of asset paths.");
        return;
    }
    // Logged before the target is resolved, so the table can be read in the log even if the path
    // is refused or the file cannot be written.
    engine::Debug::Log(*text);
    // The tool's file goes below the data directory (the one folder every
    // platform lets the client write), in "RecycleBin", made when missing.
    const auto target = ScriptFile(path, &FileUtils::FileDataPath, "RecycleBin/");
    if (!target) return;
    std::error_code ec;
    // With ec the call reports a failure instead of throwing. The code is not examined, because a
    // missing folder makes the open below fail and the stream test catches that.
    std::filesystem::create_directories(std::filesystem::path(*target).parent_path(), ec);
    // Binary mode keeps "\n" from being translated on Windows, and trunc replaces the content of
    // an earlier run.
    std::ofstream out(*target, std::ios::binary | std::ios::trunc);
    out << *text;
    // A failed open leaves the stream in a failed state through the write, so this one test covers
    // both.
    if (!out) KEZLog::Error(kTag, "ResPriority: cannot write {0}", *target);
}

}  // namespace kez
