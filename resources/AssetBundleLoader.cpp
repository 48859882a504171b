/*
 * Loads asset bundles together with the bundles they depend on, as the manifest lists them. The
 * manifest has to be loaded before a loader is made, because Init copies the dependency list from
 * it and loading is refused without one. Load does the work within one call, while LoadRoutine
 * spreads it over frames; both start the dependencies, resolve the path, open the file and end in
 * OnFinish. A dependency cycle is found once per manifest and fails its bundles up front. The
 * opened bundle belongs to the loader that reaches the cache, which unloads it when disposed.
 */
#include "resources/AssetBundleLoader.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/ApkUtils.h"
#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "resources/AssetBundleManifestLoader.h"
#include "resources/ResDownloader.h"

namespace kez {

namespace {

struct ManifestState {
    std::shared_ptr<engine::AssetBundleManifest> _manifest;
    // Bundles that the manifest makes depend on themselves.
    std::unordered_set<std::string> cyclic;
};

// Built on first use, so it does not depend on the order of static initialisation.
ManifestState& M() {
    static ManifestState state;
    return state;
}

// The bundles on dependency cycles of a manifest (strongly connected
// components of more than one bundle, and bundles that name themselves).
std::unordered_set<std::string> CyclicBundles(const engine::AssetBundleManifest& manifest) {
    // An index of -1 marks a bundle not visited yet. low is the smallest index known to be
    // reachable from it, and onStack says that its component is still open.
    struct Node {
        int index = -1;
        int low = 0;
        bool onStack = false;
    };
    std::unordered_map<std::string, Node> nodes;
    std::vector<std::string> stack;
    std::unordered_set<std::string> cyclic;
    int counter = 0;
    // Iterative Tarjan, so that a long dependency chain cannot exhaust the stack.
    struct Frame {
        std::string name;
        std::vector<std::string> deps;
        // The next dependency to look at, so a frame resumes where it stopped when a deeper one is
        // done.
        std::size_t next = 0;
    };
    for (const std::string& root : manifest.GetAllAssetBundles()) {
        if (nodes[root].index >= 0) continue;
        std::vector<Frame> frames;
        auto enter = [&](const std::string& name) {
            Node& n = nodes[name];
            n.index = n.low = counter++;
            n.onStack = true;
            stack.push_back(name);
            frames.push_back({name, manifest.GetDirectDependencies(name), 0});
        };
        enter(root);
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.next < f.deps.size()) {
                const std::string dep = f.deps[f.next++];
                // A bundle that names itself may form a component of one, which the size test
                // further down would pass over.
                if (dep == f.name) cyclic.insert(dep);
                Node& d = nodes[dep];
                if (d.index < 0) {
                    // enter adds to frames, which may move them, so f must not be used after this
                    // call. The loop starts over and fetches it again.
                    enter(dep);
                } else if (d.onStack) {
                    Node& n = nodes[f.name];
                    n.low = std::min(n.low, d.index);
                }
                continue;
            }
            Node& n = nodes[f.name];
            // The bundle is the root of its component, and everything above it on the stack
            // belongs to it. For A -> B -> A, A has index 0 and B index 1; B sees A and gets low
            // 0, so it stays on the stack until A pops both. For A -> B alone, each is popped as a
            // component of one.
            if (n.low == n.index) {
                std::vector<std::string> component;
                for (;;) {
                    std::string top = std::move(stack.back());
                    stack.pop_back();
                    nodes[top].onStack = false;
                    // Compared before top is moved into the component.
                    const bool last = top == f.name;
                    component.push_back(std::move(top));
                    if (last) break;
                }
                if (component.size() > 1) cyclic.insert(component.begin(), component.end());
            }
            const int low = n.low;
            frames.pop_back();
            // Passes the result to the frame that entered this one, as the return of a recursive
            // call would.
            if (!frames.empty()) {
                Node& parent = nodes[frames.back().name];
                parent.low = std::min(parent.low, low);
            }
        }
    }
    return cyclic;
}

// The package-file reader answers the engine's "jar:" urls of packaged files:
// "<package path>!/assets/<name>".
bool ReadPackagedFile(const std::string& archive, const std::string& entry, engine::bundle_format::Bytes& out) {
    constexpr std::string_view kAssets = "assets/";
    // Only files under assets/ of this application's own package are answered. The prefix is cut
    // off, so "assets/ui/a" is read as "ui/a".
    if (archive != KEZDef::AppPath() || entry.rfind(kAssets, 0) != 0) return false;
    const std::string name = entry.substr(kAssets.size());
    if (!ApkUtils::IsFileExist(name, false)) return false;
    const std::vector<std::uint8_t> bytes = ApkUtils::GetFileContent(name, false);
    // Empty content counts as a read only when the file's size is also 0; otherwise the read
    // failed.
    if (bytes.empty() && ApkUtils::GetFileSize(name, false) != 0) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Only its address is used, as the identity of the installed reader's owner.
const char kPackageReaderOwner = 0;
const bool kInstalled = [] {
    engine::AssetBundle::PackageFileReader().Install(&kPackageReaderOwner, &ReadPackagedFile);
    return engine::ResetList::Add("AssetBundleLoader", [] { AssetBundleLoader::Clear(); });
}();

void Warn(std::string_view format, const std::string& arg) {
    KEZLog::Warning("AssetBundleLoader", format, {FormatArg(arg)});
}

}  // namespace

std::shared_ptr<AssetBundleLoader> AssetBundleLoader::Loader(const std::string& url, kez::LoaderMode loaderMode) {
    // The type is part of the key, so lookups of bundle loaders must use this same type to find
    // them.
    return AutoNew<AssetBundleLoader>(url, &engine::AssetBundle::StaticType(), loaderMode);
}

// ---------------------------------------------------------------- manifest

bool AssetBundleLoader::LoadManifest(bool reload) {
    if (M()._manifest && !reload) return true;
    auto loader = AssetBundleManifestLoader::Loader(KEZDef::GetBuildPlatformName(), kez::LoaderMode::Sync);
    if (loader) loader->Start();
    // The reference stays for the life of the loader tables.
    if (!loader || !loader->IsSuccess() || !loader->Res()) {
        KEZLog::Error("AssetBundleLoader", "Load Manifest Failed");
        return false;
    }
    // A reload may return the manifest already in use, and then the cycles need no new search. If
    // the load fails, the previous manifest stays in place.
    if (loader->Res() != M()._manifest) {
        M()._manifest = loader->Res();
        M().cyclic = CyclicBundles(*M()._manifest);
        for (const std::string& url : M().cyclic)
            KEZLog::Error("AssetBundleLoader", "the manifest makes bundle [{0}] depend on itself.", {FormatArg(url)});
    }
    return true;
}

std::vector<std::string> AssetBundleLoader::GetABDependencies(const std::string& url) {
    // Without a manifest the list is empty; CheckManifest is what tells that apart from a bundle
    // without dependencies.
    return M()._manifest ? M()._manifest->GetDirectDependencies(url) : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleLoader::GetAllABDependencies(const std::string& url) {
    return M()._manifest ? M()._manifest->GetAllDependencies(url) : std::vector<std::string>{};
}

void AssetBundleLoader::Clear() {
    M()._manifest.reset();
    M().cyclic.clear();
}

std::shared_ptr<engine::AssetBundleManifest> AssetBundleLoader::Manifest() { return M()._manifest; }

bool AssetBundleLoader::IsInDependencyCycle(const std::string& url) { return M().cyclic.count(url) != 0; }

// Files inside the application package get a "jar:" url, the form that the package reader serves;
// other files are opened by their plain path.
std::string AssetBundleLoader::OpeningPath(const ResInfo& info) {
    if (info.PathType == PathType::InApp) return "jar:" + KEZDef::GetFileProtocol() + info.Url;
    return info.Url;
}

// ---------------------------------------------------------------- one loader

std::shared_ptr<engine::AssetBundle> AssetBundleLoader::Bundle() const {
    return std::dynamic_pointer_cast<engine::AssetBundle>(ResultObject);
}

std::shared_ptr<engine::AssetBundle> AssetBundleLoader::AbortAsync() {
    // There is a request only between the start of the asynchronous open and its finish. Outside
    // that span the result is null and the caller opens the file itself.
    return _assetBundleCreateRequest ? _assetBundleCreateRequest->assetBundle() : nullptr;
}

void AssetBundleLoader::Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    AbstractLoader::Init(url, type, loaderMode);
    std::vector<kez::Dependency> records;
    // The records start as unsuccessful, so disposing the loader early gives back no references
    // that it does not hold.
    for (std::string& dep : GetABDependencies(url))
        records.emplace_back(LoaderClassOf<AssetBundleLoader>(), std::move(dep), &engine::AssetBundle::StaticType(),
                             false);
    // Set even when there are no dependencies, since both load paths dereference it without a
    // check.
    Dependencies = std::move(records);
}

// On failure this finishes the loader itself, so callers just return.
bool AssetBundleLoader::CheckManifest() {
    if (!M()._manifest) {
        KEZLog::Error(ClassName(), "no bundle manifest is loaded, cannot load [{0}].", {FormatArg(Url)});
        OnFinish(nullptr);
        return false;
    }
    // With A -> B -> A, the routine of A would wait for B and that of B for A, frame after frame.
    // A bundle that depends on one in a cycle fails through its failed dependency.
    if (IsInDependencyCycle(Url)) {
        KEZLog::Error(ClassName(), "bundle [{0}] depends on itself in the manifest.", {FormatArg(Url)});
        OnFinish(nullptr);
        return false;
    }
    return true;
}

void AssetBundleLoader::Load() {
    if (!CheckManifest()) return;
    if (ResDownloader::HasLazyWebRecord(Url)) {
        // Not downloaded yet: the download runs on, and a later request finds
        // the file in the data directory.
        if (const auto record = ResDownloader::ReadLazyWebRecord(Url)) {
            KEZLog::Warning(ClassName(),
                            "Load asset bundle sync, but is's web, try to download web res [{0}], md5 [{1}], path "
                            "[{2}].",
                            {FormatArg(record->res), FormatArg(record->md5), FormatArg(Url)});
            if (auto downloader = ResDownloader::LoaderForWebBundle(Url, true)) downloader->Start();
        }
        // This request still fails; the download only helps later ones.
        OnFinish(nullptr);
        return;
    }
    std::vector<std::shared_ptr<AssetBundleLoader>> deps;
    for (const auto& record : *Dependencies) {
        deps.push_back(Loader(record.Url, LoaderMode));
        if (deps.back()) deps.back()->Start();
    }
    bool allSucceeded = true;
    // Goes on after a failure, because the flag of each record decides whether its reference is
    // given back.
    for (std::size_t i = 0; i < deps.size(); ++i) {
        (*Dependencies)[i].IsSuccess = deps[i] && deps[i]->IsSuccess();
        allSucceeded = allSucceeded && (*Dependencies)[i].IsSuccess;
    }
    if (!allSucceeded) {
        // Finishing without a result disposes this loader, which releases the dependencies that
        // did load.
        OnFinish(nullptr);
        return;
    }
    const auto info = ResLocations::GetResInfo(Url, false, false);
    if (!info) {
        Warn("res info [{0}] is null.", Url);
        OnFinish(nullptr);
        return;
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    // An asynchronous open of the same bundle is pending: take its bundle
    // instead of opening the file a second time.
    if (auto pending = GetTmpLoader<AssetBundleLoader>(Url, kez::Pool::Async, Type)) bundle = pending->AbortAsync();
    if (!bundle) bundle = engine::AssetBundle::LoadFromFile(OpeningPath(*info));
    // An asynchronous loader whose bundle was taken finds this one in the cache when it finishes,
    // and hands its references over.
    OnFinish(bundle);
}

void AssetBundleLoader::LoadAsync() {
    // The routine holds its own reference, so the loader outlives its table entry while the load
    // runs.
    StartLoadRoutine(LoadRoutine(std::static_pointer_cast<AssetBundleLoader>(shared_from_this())));
}

engine::Routine AssetBundleLoader::LoadRoutine(std::shared_ptr<AssetBundleLoader> self) {
    if (!self->CheckManifest()) co_return;
    const std::string url = self->Url;
    if (ResDownloader::HasLazyWebRecord(url)) {
        auto downloader = ResDownloader::LoaderForWebBundle(url, false);
        if (!downloader) {
            self->OnFinish(nullptr);
            co_return;
        }
        downloader->Start();
        while (!downloader->IsCompleted) co_await engine::NextFrame();
        if (!downloader->IsSuccess()) {
            self->OnFinish(nullptr);
            co_return;
        }
        // Removed only after a successful download; after a failure the record remains and the
        // next request tries again.
        ResDownloader::DeleteLazyWebRecord(url);
    }
    std::vector<std::shared_ptr<AssetBundleLoader>> deps;
    // All dependencies are started before the first wait, so they load side by side.
    for (const auto& record : *self->Dependencies) {
        deps.push_back(Loader(record.Url, self->LoaderMode));
        if (deps.back()) deps.back()->Start();
    }
    bool allSucceeded = true;
    for (std::size_t i = 0; i < deps.size(); ++i) {
        while (deps[i] && !deps[i]->IsCompleted) co_await engine::NextFrame();
        (*self->Dependencies)[i].IsSuccess = deps[i] && deps[i]->IsSuccess();
        allSucceeded = allSucceeded && (*self->Dependencies)[i].IsSuccess;
    }
    if (!allSucceeded) {
        self->OnFinish(nullptr);
        co_return;
    }
    const auto info = ResLocations::GetResInfo(url, false, false);
    if (!info) {
        Warn("res info [{0}] is null.", url);
        self->OnFinish(nullptr);
        co_return;
    }
    // A synchronous load of the same bundle finished meanwhile: share its bundle.
    if (auto shared = GetCacheLoader<AssetBundleLoader>(url, self->Type); shared && shared->IsSuccess()) {
        // OnFinish finds the cached loader, moves the references to it and marks this one
        // abandoned, so the bundle has one owner.
        self->FinishOpened(shared->Bundle());
        co_return;
    }
    auto request = engine::AssetBundle::LoadFromFileAsync(OpeningPath(*info));
    // Kept so that AbortAsync and ForceDispose can reach the open while it is pending.
    self->_assetBundleCreateRequest = request;
    while (!request->isDone()) co_await engine::NextFrame();
    self->FinishOpened(request->assetBundle());
}

void AssetBundleLoader::FinishOpened(std::shared_ptr<engine::AssetBundle> bundle) {
    // Passed as a copy, because the bundle is still needed below.
    OnFinish(bundle);
    // Finishes are ignored while every loader is released: nobody will own it.
    if (Is_Ignore() && bundle) bundle->Unload(true);
}

void AssetBundleLoader::OnFinish(ResultPtr resultObj) {
    AbstractLoader::OnFinish(std::move(resultObj));
    // The open is over, so a later ForceDispose must not unload the bundle through the request as
    // well.
    _assetBundleCreateRequest.reset();
}

void AssetBundleLoader::DoDispose() {
    AbstractLoader::DoDispose();
    // An abandoned loader may hold the same bundle as the cached one, and unloading it here would
    // take it from that loader's holders.
    if (!IsTrulySuccess()) return;
    if (auto bundle = Bundle()) bundle->Unload(true);
}

void AssetBundleLoader::ForceDispose() {
    // Does nothing for a loader that is still loading, so the pending open is closed separately
    // below.
    AbstractLoader::ForceDispose();
    auto request = std::move(_assetBundleCreateRequest);
    _assetBundleCreateRequest.reset();
    if (!request) return;
    if (auto bundle = request->assetBundle()) {
        bundle->Unload(true);
        return;
    }
    // The open gave nothing: close whatever the file it was opening holds
    // open. The path is the one the open used, data copy or packaged file.
    const auto info = ResLocations::GetResInfo(Url, false, false);
    if (!info) {
        Warn("res info [{0}] is null.", Url);
        return;
    }
    if (auto bundle = engine::AssetBundle::LoadFromFile(OpeningPath(*info))) {
        bundle->Unload(true);
    } else {
        Warn("assetbundle [{0}] is null.", Url);
    }
}

}  // namespace kez
