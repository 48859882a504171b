/*
 * Loads assets out of bundles, either the one asset a path names or all assets of a type in the
 * path's bundle. Init records the bundle as the loader's Dependency; the load then starts that
 * bundle's loader, notes its outcome in the record and asks the opened bundle for the content.
 * Init has to come first, because both starting the bundle and recording its outcome go through
 * that record. A bundle that fails ends the load with a null result. On disposal, a successful
 * loader unloads what it loaded if the kind of asset allows it.
 */
#include "resources/AssetLoader.h"

#include "core/KEZLog.h"
#include "core/ResLocations.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/AudioClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture.h"

namespace kez {

namespace {

// The one dependency of both asset loaders: the bundle of the path.
kez::Dependency BundleDependency(const std::string& path) {
    return kez::Dependency(LoaderClassOf<AssetBundleLoader>(), ResLocations::GetABUrl(path, false),
                           &engine::AssetBundle::StaticType(), false);
}

// Starts the bundle loader of the loader's dependency record.
std::shared_ptr<AssetBundleLoader> StartBundle(AbstractLoader& loader, kez::LoaderMode mode) {
    // The bundle loader comes back unstarted, with a reference taken for this loader, so it is
    // started here.
    auto bundle = AssetBundleLoader::Loader(loader.Dependency->Url, mode);
    if (bundle) bundle->Start();
    return bundle;
}

// Records the finished bundle loader's outcome; its bundle on success.
std::shared_ptr<engine::AssetBundle> RecordBundle(AbstractLoader& loader,
                                                  const std::shared_ptr<AssetBundleLoader>& bundle) {
    // A missing bundle loader counts as a failure, just like one that finished without success.
    loader.Dependency->IsSuccess = bundle && bundle->IsSuccess();
    return loader.Dependency->IsSuccess ? bundle->Bundle() : nullptr;
}

// The asynchronous first steps of both asset loaders: the bundle loader of
// the path, started and waited for; `bundle` is its bundle on success.
engine::Routine AwaitBundle(AbstractLoader& loader, std::shared_ptr<engine::AssetBundle>& bundle) {
    // Both parameters are references into the LoadRoutine that awaits this one, so it has to be
    // awaited there and must not outlive that routine.
    auto bundleLoader = StartBundle(loader, kez::LoaderMode::Async);
    while (bundleLoader && !bundleLoader->IsCompleted) co_await engine::NextFrame();
    // Without a bundle loader the wait is skipped and the failure is recorded at once.
    bundle = RecordBundle(loader, bundleLoader);
}

void LogEmptyName(std::string_view tag, const std::string& path) {
    KEZLog::Error(tag, "{0}",
                  {FormatArg("AssetName is Empty!:" + path + "[lua stack]:" + AbstractLoader::ScriptStack())});
}

// An empty list still becomes an array, so a bundle that opens but holds nothing of the type gives
// an empty result rather than null.
std::shared_ptr<engine::AssetArray> ToArray(const engine::ObjectType& type, std::vector<engine::AssetPtr> items) {
    return std::make_shared<engine::AssetArray>(type, std::move(items));
}

}  // namespace

bool AssetLoader::IsUnloadableKind(const engine::ObjectType& type) {
    // The table is built on the first call and kept. One IsA match is enough, so the order of the
    // kinds does not matter.
    static const engine::ObjectType* const kinds[] = {
        &engine::RuntimeAnimatorController::StaticType(),
        &engine::AudioClip::StaticType(),
        &engine::Material::StaticType(),
        &engine::SceneData::StaticType(),
        &engine::Sprite::StaticType(),
        &engine::TextAsset::StaticType(),
        &engine::Texture::StaticType(),
        &engine::AnimationClip::StaticType(),
    };
    for (const engine::ObjectType* kind : kinds)
        if (type.IsA(kind)) return true;
    return false;
}

// ---------------------------------------------------------------- AssetLoader

std::shared_ptr<AssetLoader> AssetLoader::Loader(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    return AutoNew<AssetLoader>(url, type, loaderMode);
}

void AssetLoader::Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    AbstractLoader::Init(url, type, loaderMode);
    Dependency = BundleDependency(url);
}

void AssetLoader::Load() {
    // The outcome is read as soon as Start returns, so this path counts on a Sync bundle loader
    // having finished by then.
    auto bundle = RecordBundle(*this, StartBundle(*this, kez::LoaderMode::Sync));
    OnFinish(bundle ? bundle->LoadAsset(ResLocations::GetResName(Url), *Type) : nullptr);
}

void AssetLoader::LoadAsync() {
    StartLoadRoutine(LoadRoutine(std::static_pointer_cast<AssetLoader>(shared_from_this())));
}

engine::Routine AssetLoader::LoadRoutine(std::shared_ptr<AssetLoader> self) {
    std::shared_ptr<engine::AssetBundle> bundle;
    co_await AwaitBundle(*self, bundle);
    if (!bundle) {
        self->OnFinish(nullptr);
        co_return;
    }
    const std::string name = ResLocations::GetResName(self->Url);
    // An empty name is reported with the path and the script stack, but does not end the load: the
    // request below still goes out and its asset becomes the result.
    if (name.empty()) LogEmptyName(self->ClassName(), self->Url);
    auto request = bundle->LoadAssetAsync(name, *self->Type);
    while (!request->isDone()) co_await engine::NextFrame();
    self->OnFinish(request->asset());
}

void AssetLoader::DoDispose() {
    AbstractLoader::DoDispose();
    if (!IsTrulySuccess()) return;
    auto asset = std::dynamic_pointer_cast<engine::Asset>(ResultObject);
    // The loaded asset's own type decides here, not the requested one, so a texture fetched
    // through a broader type is still unloaded.
    if (asset && IsUnloadableKind(asset->GetType())) engine::Resources::UnloadAsset(asset);
}

// ---------------------------------------------------------------- AssetsLoader

std::shared_ptr<AssetsLoader> AssetsLoader::Loader(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    return AutoNew<AssetsLoader>(url, type, loaderMode);
}

std::shared_ptr<engine::AssetArray> AssetsLoader::Assets() const {
    return std::dynamic_pointer_cast<engine::AssetArray>(ResultObject);
}

void AssetsLoader::Init(const std::string& url, AssetType type, kez::LoaderMode loaderMode) {
    AbstractLoader::Init(url, type, loaderMode);
    Dependency = BundleDependency(url);
}

void AssetsLoader::Load() {
    auto bundle = RecordBundle(*this, StartBundle(*this, kez::LoaderMode::Sync));
    OnFinish(bundle ? ToArray(*Type, bundle->LoadAllAssets(*Type)) : nullptr);
}

void AssetsLoader::LoadAsync() {
    StartLoadRoutine(LoadRoutine(std::static_pointer_cast<AssetsLoader>(shared_from_this())));
}

engine::Routine AssetsLoader::LoadRoutine(std::shared_ptr<AssetsLoader> self) {
    std::shared_ptr<engine::AssetBundle> bundle;
    co_await AwaitBundle(*self, bundle);
    if (!bundle) {
        self->OnFinish(nullptr);
        co_return;
    }
    auto request = bundle->LoadAllAssetsAsync(*self->Type);
    while (!request->isDone()) co_await engine::NextFrame();
    self->OnFinish(ToArray(*self->Type, request->allAssets()));
}

void AssetsLoader::DoDispose() {
    AbstractLoader::DoDispose();
    if (!IsTrulySuccess()) return;
    auto assets = Assets();
    // The element type is the requested type and decides for the whole array: when it is not one
    // of the unloadable kinds, no item is unloaded, whatever the single items are.
    if (!assets || !AssetLoader::IsUnloadableKind(assets->elementType())) return;
    // The test runs before the decrement, which keeps the unsigned index from wrapping: three
    // assets are visited as 2, 1, 0, and an empty array not at all.
    for (std::size_t i = assets->size(); i-- > 0;) engine::Resources::UnloadAsset((*assets)[i]);
}

}  // namespace kez
