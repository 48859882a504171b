/*
 * Makes the loading and downloading layer callable from Lua: loaders and their dependencies, the
 * ResModule instance with its static controls, and ResManager's static functions.
 * RegisterResManager binds the loader classes first and then ResManager; RegisterResModule is a
 * separate entry point that also uses the Dependency class bound there. Script functions arrive as
 * delegate values and are moved on to the C++ call. Byte downloads take one extra step, in which
 * FromScript wraps the script's function so that it receives a string or nil.
 */
#include "scripting/ResourceBinding.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lua/Lua.h"
#include "resources/AbstractLoader.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"

namespace kez {
namespace {

using RM = ResManager;

// What a script's byte callback receives: the body as a string, or nil.
using ScriptBytesDelegate = std::function<void(DownloadStatus, std::optional<std::string>)>;

// Adapts a script function to the delegate ResManager expects. An empty function gives an empty
// delegate: wrapping it would produce a delegate that looks set and throws when the download calls
// it.
RM::DownloadBytesDelegate FromScript(ScriptBytesDelegate fn) {
    if (!fn) return nullptr;
    // The script function is captured by value, because the download may finish long after this
    // call has returned and its parameter is gone.
    return [fn](DownloadStatus status, const DownloadBytes& body) {
        // Whether a body exists decides between string and nil, not its length: a present but
        // empty body becomes an empty string. Copying by range keeps zero bytes, so the bytes 65,
        // 0, 66 reach the script as a string of length three.
        fn(status, body ? std::optional<std::string>(std::string(body->begin(), body->end())) : std::nullopt);
    };
}

// A delegate type for the scripts: made from a script function, it is that
// function again.
template <class D>
D Same(D fn) {
    // The conversion is already done when this line runs: binding the argument to D turns the
    // script function into the delegate, and returning it turns it back. RegisterResManager
    // instantiates this once for each delegate name it offers.
    return fn;
}

// Binds the two types through which scripts watch and hold loaded resources.
void RegisterLoaders(engine::LuaState& state) {
    // Bound as a value, unlike the loader below, and with read-only fields. ResModule's
    // ReleaseByDependency and ForceDisposeByDependency take it as their argument.
    engine::LuaClass<Dependency>(state, "Dependency", engine::LuaClassKind::Value)
        .ReadOnlyField("Url", &Dependency::Url)
        .ReadOnlyField("IsSuccess", &Dependency::IsSuccess);

    using L = AbstractLoader;
    // A loader's state can be read but not assigned; Desc is the one member with a setter. Scripts
    // take part in the reference count through Retain and Release, and each Retain needs its
    // matching Release. As text, a loader shows its class name, a space and its URL, which helps
    // in logs.
    engine::LuaClass<L>(state, "AbstractLoader")
        .ReadOnlyField("UID", &L::UID)
        .ReadOnlyField("Url", &L::Url)
        .ReadOnlyField("RefCount", &L::RefCount)
        .ReadOnlyField("IsLoading", &L::IsLoading)
        .ReadOnlyField("IsCompleted", &L::IsCompleted)
        .ReadOnlyField("IsError", &L::IsError)
        .ReadOnlyField("IsAbandon", &L::IsAbandon)
        .ReadOnlyField("IsDisposed", &L::IsDisposed)
        .ReadOnlyField("InitTiming", &L::InitTiming)
        .ReadOnlyField("FinishTiming", &L::FinishTiming)
        .Property("IsSuccess", &L::IsSuccess)
        .Property("IsTrulySuccess", &L::IsTrulySuccess)
        .Property("FinishUsedTime", &L::FinishUsedTime)
        .Property("ResultObject", [](const L& l) { return l.ResultObject; })
        .Property("Progress", [](const L& l) { return l.GetProgress(); })
        .Property(
            "Desc", [](const L& l) { return l.GetDesc(); }, [](L& l, std::string desc) { l.SetDesc(std::move(desc)); })
        .Method("Retain", &L::Retain)
        .Method(
            "Release", [](L& l) { l.Release(); }, [](L& l, bool gcNow) { l.Release(gcNow); })
        .Method("ToDependency", &L::ToDependency)
        .ToString([](const L& l) { return std::string(l.ClassName()) + " " + l.Url; });
}

}  // namespace

// Static entries are called on the class and act module-wide; the others need the object obtained
// from Instance. The two groups sit side by side, so check which one a name belongs to before
// calling it from a script.
void RegisterResModule(engine::LuaState& state) {
    using M = ResModule;
    engine::LuaClass<M>(state, "ResModule")
        .StaticProperty("Instance", [] { return M::Instance(); })
        .Static("Reset", [] { M::Reset(); })
        .Static("Run", [] { M::Run(); })
        .Static("ForceGCCollect", [] { M::ForceGCCollect(); })
        .Static("SetAutoGCTime", [](std::vector<float> intervals) { M::SetAutoGCTime(intervals); })
        .Static("SetAutoUnloadUnusedThreshold",
                [](std::vector<int> thresholds) { M::SetAutoUnloadUnusedThreshold(thresholds); })
        .Static("SetCheckDownloadProgressTime", [](float interval) { M::SetCheckDownloadProgressTime(interval); })
        .Static("ReleaseByDependency", [](const Dependency& d) { M::ReleaseByDependency(d); })
        .Static("ForceDisposeByDependency", [](const Dependency& d) { M::ForceDisposeByDependency(d); })
        .Static("GetAllABUrl", [](std::string url, bool isAB) { return M::GetAllABUrl(url, isAB); })
        .Static("GetAllABUrls", [](std::vector<std::string> urls, bool isAB) { return M::GetAllABUrls(urls, isAB); })
        .Method(
            "PreloadABsAsync", [](M& m, RM::LoadDelegate callback) { m.PreloadABsAsync(std::move(callback)); },
            [](M& m, std::string group, std::vector<std::string> abUrls, RM::LoadDelegate callback) {
                // This overload preloads the given list under a group name, and
                // ReleasePreloadLoaders accepts that name to let go of one group. The callback is
                // the lambda's own copy, so it can be moved on.
                m.PreloadABsAsync(group, abUrls, std::move(callback));
            })
        .Method(
            "ReleasePreloadLoaders", [](M& m) { m.ReleasePreloadLoaders(); },
            [](M& m, std::string group) { m.ReleasePreloadLoaders(group); })
        .Method("DownloadABsAsync",
                [](M& m, std::string group, std::vector<std::string> abUrls, RM::DownloadDelegate callback,
                   RM::DownloadGroupProgressDelegate progress, float interval) {
                    // All five arguments are required here, the interval included, whereas
                    // DownloadABs on ResCache has a form without it.
                    m.DownloadABsAsync(group, abUrls, std::move(callback), std::move(progress), interval);
                })
        .Method("RemoveDownloadCallback", [](M& m, std::string group) { m.RemoveDownloadCallback(group); })
        .Method("ReleaseDownloads", [](M& m) { m.ReleaseDownloads(); })
        .Method("AddDownloadProgressCallback",
                [](M& m, std::string key, RM::DownloadResProgressDelegate callback) {
                    // The key given here is the one DelDownloadProgressCallback takes to remove
                    // the callback, and OnDownloadProgress is called with a key as well.
                    m.AddDownloadProgressCallback(key, std::move(callback));
                })
        .Method("DelDownloadProgressCallback", [](M& m, std::string key) { m.DelDownloadProgressCallback(key); })
        .Method("OnDownloadProgress",
                [](M& m, std::string key, float progress) { m.OnDownloadProgress(key, progress); })
        .Method("SetDownloadAssetCallback",
                [](M& m, RM::DownloadAssetDelegate callback) { m.SetDownloadAssetCallback(std::move(callback)); })
        .Method("OnDownloadAssetCallback",
                [](M& m, DownloadStatus status, float progress, std::string path, std::string md5) {
                    // Lets a script report an asset's download state itself, with the arguments in
                    // the order status, progress, path, md5.
                    m.OnDownloadAssetCallback(status, progress, path, md5);
                })
        .Method("OnLowMemory", [](M& m) { m.OnLowMemory(); })
        .Method("SetLowMemoryCallback",
                [](M& m, RM::LowMemoryDelegate callback) { m.SetLowMemoryCallback(std::move(callback)); });
}

// Besides the functions, registers a name for each delegate type. These names let a script write a
// delegate constructor around a function; the call goes through Same and yields the function
// again, so passing the plain function works just as well.
void RegisterResManager(engine::LuaState& state) {
    // Loaders come first, so their classes exist before a script can receive one through
    // ResManager.
    RegisterLoaders(state);
    engine::LuaClass<RM>(state, "ResManager")
        .Static("TryLoadAsset", [](std::string path, RM::LoadDelegate cb) { RM::TryLoadAsset(path, std::move(cb)); })
        .Static("TryLoadRes", [](std::string abUrl, RM::LoadDelegate cb) { RM::TryLoadRes(abUrl, std::move(cb)); })
        .Static("IsLocalAsset", [](std::string path) { return RM::IsLocalAsset(path); })
        .Static("IsLocalRes", [](std::string abUrl) { return RM::IsLocalRes(abUrl); })
        .Static("IsLocalAssets", [](std::vector<std::string> paths) { return RM::IsLocalAssets(paths); })
        .Static("GetAllABUrls", [](std::vector<std::string> paths) { return RM::GetAllABUrls(paths); })
        .Static("DownloadRes",
                [](std::string url, std::string serverUrl, std::string md5, std::string path, std::string filePath,
                   RM::DownloadDelegate cb, RM::DownloadProgressDelegate progress) {
                    // Five strings in a row precede the callbacks, and nothing in the binding can
                    // notice two of them swapped. DownloadFile takes the same seven arguments in
                    // the same order.
                    RM::DownloadRes(url, serverUrl, md5, path, filePath, std::move(cb), std::move(progress));
                })
        .Static("DownloadFile",
                [](std::string url, std::string serverUrl, std::string md5, std::string path, std::string filePath,
                   RM::DownloadDelegate cb, RM::DownloadProgressDelegate progress) {
                    RM::DownloadFile(url, serverUrl, md5, path, filePath, std::move(cb), std::move(progress));
                })
        .Static("DownloadBytes",
                [](std::string url, std::string serverUrl, ScriptBytesDelegate cb, RM::DownloadProgressDelegate p) {
                    // Only the completion callback needs adapting, since its body must become a
                    // Lua string; the progress callback is passed on as it is. DownloadString
                    // needs no such step because its delegate is used directly.
                    RM::DownloadBytes(url, serverUrl, FromScript(std::move(cb)), std::move(p));
                })
        .Static("DownloadString",
                [](std::string url, std::string serverUrl, RM::DownloadStringDelegate cb,
                   RM::DownloadProgressDelegate p) { RM::DownloadString(url, serverUrl, std::move(cb), std::move(p)); })
        .Static("PreloadABsAsync", [](RM::LoadDelegate cb) { RM::PreloadABsAsync(std::move(cb)); })
        .Static("ForceGCCollect", [] { RM::ForceGCCollect(); })
        .Static("DisposeUnusedLoaders", [] { RM::DisposeUnusedLoaders(); })
        .Static("CompletelyGCCollect", [] { RM::CompletelyGCCollect(); })
        .Static("PreloadShaders", [] { RM::PreloadShaders(); })
        .Static("AddDownloadProgressCallback",
                [](std::string key, RM::DownloadResProgressDelegate cb) {
                    RM::AddDownloadProgressCallback(key, std::move(cb));
                })
        .Static("DelDownloadProgressCallback", [](std::string key) { RM::DelDownloadProgressCallback(key); })
        .Static("SetDownloadAssetCallback",
                [](RM::DownloadAssetDelegate cb) { RM::SetDownloadAssetCallback(std::move(cb)); })
        .Static("SetLowMemoryCallback", [](RM::LowMemoryDelegate cb) { RM::SetLowMemoryCallback(std::move(cb)); })
        .Static("ResPriority", [](std::string js, std::string path) { RM::ResPriority(js, path); })
        .Static("LoadDelegate", &Same<RM::LoadDelegate>)
        .Static("DownloadDelegate", &Same<RM::DownloadDelegate>)
        .Static("DownloadProgressDelegate", &Same<RM::DownloadProgressDelegate>)
        .Static("DownloadBytesDelegate", &Same<ScriptBytesDelegate>)
        .Static("DownloadStringDelegate", &Same<RM::DownloadStringDelegate>)
        .Static("DownloadResProgressDelegate", &Same<RM::DownloadResProgressDelegate>)
        .Static("DownloadAssetDelegate", &Same<RM::DownloadAssetDelegate>)
        .Static("LowMemoryDelegate", &Same<RM::LowMemoryDelegate>);
}

}  // namespace kez
