/*
 * Loads assets and binds them to widgets, or turns them into pooled or plain scene objects. Most
 * loads go through ResManager to Complete, which checks that the target is still usable and runs
 * an apply function; that function hands the loader's reference to ReleaseOnDestroy, and on
 * failure Complete gives it back. Synchronous and asynchronous calls share these apply functions.
 * Objects whose template carries an ObjectPoolItem are made and parked through ObjectPoolManager,
 * the others are instantiated and destroyed. Built-in resources stay cached until ResetStatics,
 * and group preloads and downloads are passed on to ResModule.
 */
#include "resources/ResCache.h"

#include <functional>
#include <unordered_map>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/Transform.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ObjectPool.h"
#include "resources/ObjectPoolItem.h"
#include "resources/ObjectPoolManager.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/ResCacheSupport.h"
#include "resources/ResModule.h"
#include "resources/SpriteSetComponents.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

// Working list of GameObjectDestroy, kept between calls so that its storage is reused; clearing it
// leaves the capacity in place.
std::vector<ObjectPoolItem*> ResCache::m_destory_objectPool_list = [] {
    std::vector<ObjectPoolItem*> list;
    list.reserve(16);
    return list;
}();

namespace {

using engine::GameObject;
using engine::ObjectTemplate;
using rescache::Alive;
using rescache::Call;
using rescache::LoaderPtr;
using rescache::ObjectPtr;
using rescache::ResultAs;

// Atlases and game objects are both loaded as object templates, so sprite bindings and instancing
// ask for the same type.
const engine::ObjectType& TemplateType() { return ObjectTemplate::StaticType(); }

// The completion every binding shares. `usable` says whether the target is
// still there; `apply` binds the loaded asset and gives the result, or
// none (binding nothing) when the asset does not suit the target.
ObjectPtr Complete(const LoaderPtr& loader, bool usable, const std::function<ObjectPtr()>& apply,
                   const ResCache::LoadDelegate& callback) {
    // Without a loader there is no reference to give back, so the callback just hears of the
    // failure.
    if (!loader) {
        Call(callback, false, nullptr, nullptr);
        return nullptr;
    }
    ObjectPtr result = usable ? apply() : nullptr;
    // The reference is given back here, so apply must return null only while it has not yet
    // registered the loader; otherwise the same reference would be released twice. The callback
    // still receives the loader, but after the release and without a reference of its own.
    if (!result) {
        loader->Release();
        Call(callback, false, nullptr, loader);
        return nullptr;
    }
    Call(callback, true, result, loader);
    return result;
}

// Built-in resources by type and path, and all of a type under a path.
struct DefaultCaches {
    // The outer key is the address of the type object, so a type must be passed as the same
    // ObjectType object each time to hit the cache.
    std::unordered_map<const engine::ObjectType*, std::unordered_map<std::string, engine::AssetPtr>> one;
    std::unordered_map<const engine::ObjectType*, std::unordered_map<std::string, std::vector<engine::AssetPtr>>> all;
};
// A local static, because the sprite seam below already takes its address during static
// initialization.
DefaultCaches& Defaults() {
    static DefaultCaches caches;
    return caches;
}

const bool kResetRegistered = engine::ResetList::Add("ResCache", [] { ResCache::ResetStatics(); });
// Atlases, sprites and textures come from bundles.
const bool kToolkitComponents = RegisterToolkitComponents();
// So do the sprite sets and the asynchronous binders.
const bool kSpriteSetComponents = RegisterSpriteSetComponents();
// The toolkit's sprite binding (a button's sprite) is this cache's.
const bool kSpriteSeam = [] {
    ToolkitHooks::Get().SetUISpriteAsync.Install(
        &Defaults(),
        [](UISprite& sprite, const std::string& path, const std::string& name, std::function<void(bool)> done) {
            ResCache::SetUISpriteAsync(&sprite, path, name,
                                       [done = std::move(done)](bool ok, const ObjectPtr&, const LoaderPtr&) {
                                           // The toolkit wants just the outcome, so the bound
                                           // object and the loader are dropped here; the sprite's
                                           // registration keeps the reference.
                                           if (done) done(ok);
                                       });
        });
    return true;
}();

// The atlas is a component on the loaded template's prototype, not an asset of its own. The
// reference is registered under the UISprite slot, so binding a second sprite gives back the first
// atlas's loader, and binding from the same loader again gives back the surplus reference. The
// result is the template, which Complete passes on as the sign of success.
ObjectPtr ApplySprite(const engine::Ref<UISprite>& target, const LoaderPtr& loader, const std::string& spriteName,
                      bool showLoading) {
    auto tpl = ResultAs<ObjectTemplate>(loader);
    GameObject* proto = tpl ? tpl->Prototype() : nullptr;
    UIAtlas* atlas = proto ? proto->GetComponent<UIAtlas>() : nullptr;
    // A template without an atlas shows nothing: not bound, a failure.
    if (atlas == nullptr) return nullptr;
    ReleaseOnDestroy::Register<CacheNoClear>(*target, loader, BindSlot::UISprite);
    target->SetAtlas(atlas);
    target->SetSpriteName(spriteName);
    if (showLoading) ResCache::RemoveLoadingSprite(target.get());
    return tpl;
}

// Works as ApplySprite does, but under the UITexture slot. A loaded asset that is not a texture
// fails before anything on the target has changed.
ObjectPtr ApplyTexture(const engine::Ref<UITexture>& target, const LoaderPtr& loader, bool showLoading) {
    auto texture = ResultAs<engine::Texture>(loader);
    if (!texture) return nullptr;
    ReleaseOnDestroy::Register<CacheNoClear>(*target, loader, BindSlot::UITexture);
    target->SetMainTexture(texture);
    if (showLoading) ResCache::RemoveLoadingSprite(target.get());
    return texture;
}

ObjectPtr ApplyMaterial(const engine::Ref<UIWidget>& target, const LoaderPtr& loader) {
    auto material = ResultAs<engine::Material>(loader);
    if (!material) return nullptr;
    // The widget gets its own copy, so changing its material leaves the loaded one, and other
    // widgets using it, as they were. The loader's reference is held under UIMaterial all the
    // same, and the copy, not the loaded asset, is what the caller gets.
    auto copy = engine::Material::Instantiate(*material);
    target->SetMaterial(copy);
    ReleaseOnDestroy::Register<CacheNoClear>(*target, loader, BindSlot::UIMaterial);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------- widgets

void ResCache::SetUISprite(UISprite* uiSprite, const std::string& path, const std::string& spriteName) {
    engine::Ref<UISprite> target(uiSprite);
    // The lambda captures locals by reference, which relies on LoadAsset calling back before it
    // returns. The asynchronous forms capture copies instead.
    ResManager::LoadAsset(path, TemplateType(), [&](bool, const ObjectPtr&, const LoaderPtr& loader) {
        Complete(
            loader, Alive(target), [&] { return ApplySprite(target, loader, spriteName, false); }, nullptr);
    });
}

void ResCache::SetUISpriteAsync(UISprite* uiSprite, const std::string& path, const std::string& spriteName,
                                LoadDelegate callback, bool showLoading, int depth, float offsetX, float offsetY,
                                float scacale) {
    engine::Ref<UISprite> target(uiSprite);
    // Added before the load is started, so that a load finishing at once already finds the loading
    // sprite and ApplySprite can remove it.
    if (showLoading) AddLoadingSprite(uiSprite, depth, offsetX, offsetY, scacale);
    ResManager::LoadAssetAsync(path, TemplateType(),
                               [target, spriteName, callback = std::move(callback), showLoading](
                                   bool, const ObjectPtr&, const LoaderPtr& loader) {
                                   Complete(
                                       loader, Alive(target),
                                       [&] { return ApplySprite(target, loader, spriteName, showLoading); }, callback);
                               });
}

void ResCache::SetUISpriteZOffAsync(UISprite* uiSprite, const std::string& path, LoadDelegate callback) {
    engine::Ref<UISprite> target(uiSprite);
    ResManager::LoadAssetAsync(
        path, TemplateType(),
        [target, callback = std::move(callback)](bool, const ObjectPtr&, const LoaderPtr& loader) {
            Complete(
                loader, Alive(target),
                [&]() -> ObjectPtr {
                    auto tpl = ResultAs<ObjectTemplate>(loader);
                    GameObject* proto = tpl ? tpl->Prototype() : nullptr;
                    UIAtlas* atlas = proto ? proto->GetComponent<UIAtlas>() : nullptr;
                    // The template needs both an atlas and that atlas's zOffMaterial; if either is
                    // missing the sprite keeps the material it has.
                    if (atlas == nullptr || !atlas->zOffMaterial) return nullptr;
                    // Uses the material slot, not the sprite slot: the reference behind the
                    // sprite's atlas stays, while one registered by an earlier SetMaterial is
                    // given back. The material is the atlas's own and is set without a copy.
                    ReleaseOnDestroy::Register<CacheNoClear>(*target, loader, BindSlot::UIMaterial);
                    target->SetMaterial(atlas->zOffMaterial);
                    return tpl;
                },
                callback);
        });
}

void ResCache::SetUITexture(UITexture* uiTexture, const std::string& path) {
    engine::Ref<UITexture> target(uiTexture);
    ResManager::LoadAsset(path, engine::Texture::StaticType(), [&](bool, const ObjectPtr&, const LoaderPtr& loader) {
        Complete(
            loader, Alive(target), [&] { return ApplyTexture(target, loader, false); }, nullptr);
    });
}

void ResCache::SetUITextureAsync(UITexture* uiTexture, const std::string& path, LoadDelegate callback, bool showLoading,
                                 int depth, float offsetX, float offsetY, float scacale) {
    engine::Ref<UITexture> target(uiTexture);
    // As with sprites, the loading sprite must be there before the completion can run.
    if (showLoading) AddLoadingSprite(uiTexture, depth, offsetX, offsetY, scacale);
    ResManager::LoadAssetAsync(
        path, engine::Texture::StaticType(),
        [target, callback = std::move(callback), showLoading](bool, const ObjectPtr&, const LoaderPtr& loader) {
            Complete(
                loader, Alive(target), [&] { return ApplyTexture(target, loader, showLoading); }, callback);
        });
}

// Returns the widget's own copy of the material, or null when the load fails, the asset is no
// material or the widget is gone. The result is filled in by the callback, so this too relies on
// LoadAsset calling back before it returns.
std::shared_ptr<engine::Material> ResCache::SetMaterial(UIWidget* uiWidget, const std::string& path) {
    engine::Ref<UIWidget> target(uiWidget);
    std::shared_ptr<engine::Material> result;
    ResManager::LoadAsset(path, engine::Material::StaticType(), [&](bool, const ObjectPtr&, const LoaderPtr& loader) {
        result = std::dynamic_pointer_cast<engine::Material>(Complete(
            loader, Alive(target), [&] { return ApplyMaterial(target, loader); }, nullptr));
    });
    return result;
}

// Has no callback: the outcome can be seen only on the widget itself.
void ResCache::SetMaterialAsync(UIWidget* uiWidget, const std::string& path) {
    engine::Ref<UIWidget> target(uiWidget);
    ResManager::LoadAssetAsync(path, engine::Material::StaticType(),
                               [target](bool, const ObjectPtr&, const LoaderPtr& loader) {
                                   Complete(
                                       loader, Alive(target), [&] { return ApplyMaterial(target, loader); }, nullptr);
                               });
}

// ---------------------------------------------------------------- loading sprite

void ResCache::AddLoadingSprite(UIWidget* widget, int depth, float offsetX, float offsetY, float scale) {
    // A widget shows one loading sprite at a time; a second request while one is present changes
    // nothing, not even its depth or offset.
    if (!Alive(engine::Ref<UIWidget>(widget)) || FindLoadingSprite(widget) != nullptr) return;
    auto tpl = GetLoadingGameObject();
    GameObject* proto = tpl ? tpl->Prototype() : nullptr;
    // Without a loading template that carries a sprite, nothing is shown.
    if (proto == nullptr || proto->GetComponent<UISprite>() == nullptr) return;
    GameObject* copy = UiTools::AddChild(widget->gameObject(), *proto);
    if (copy == nullptr) return;
    // FindLoadingSprite looks for this name, so without it the sprite could be neither found again
    // nor removed.
    copy->SetName(kLoadingSpriteName);
    auto* sprite = copy->GetComponent<UISprite>();
    const int w = widget->width(), h = widget->height();
    // Integer halves: a width of 101 gives 50.
    const int hw = w / 2, hh = h / 2;
    int x = 0, y = 0;
    // Moves the sprite from the widget's pivot to its middle. The values run in rows of three: x
    // is plus half the width, zero, then minus half within a row, and y is minus half the height
    // in the first row, zero in the second and plus half in the third. For a widget of 100 by 40,
    // value 0 gives (50, -20), value 4 gives (0, 0) and value 8 gives (-50, 20).
    switch (static_cast<int>(widget->pivot())) {
        case 0: x = hw, y = -hh; break;
        case 1: x = 0, y = -hh; break;
        case 2: x = -hw, y = -hh; break;
        case 3: x = hw, y = 0; break;
        case 4: x = 0, y = 0; break;
        case 5: x = -hw, y = 0; break;
        case 6: x = hw, y = hh; break;
        case 7: x = 0, y = hh; break;
        case 8: x = -hw, y = hh; break;
        default: break;
    }
    const float z = widget->transform()->localPosition().z;
    copy->transform()->SetLocalPosition({float(x) + offsetX, float(y) + offsetY, z});
    copy->transform()->SetLocalScale({scale, scale, 1});
    // Depth 0 stands for "just above the widget": over a widget at depth 7 it gives 8. Other
    // values, negative ones included, are used as they are.
    if (sprite) sprite->SetDepth(depth == 0 ? widget->depth() + 1 : depth);
}

// The lookup goes by name alone, so there is no list of loading sprites to keep in step with the
// scene.
GameObject* ResCache::FindLoadingSprite(const UIWidget* widget) {
    if (!Alive(widget)) return nullptr;
    engine::Transform* t = widget->transform()->Find(kLoadingSpriteName);
    return t ? t->gameObject() : nullptr;
}

// Does nothing when no loading sprite is present, so the apply functions may call it whether or
// not AddLoadingSprite managed to show one.
void ResCache::RemoveLoadingSprite(const UIWidget* widget) {
    if (GameObject* loading = FindLoadingSprite(widget)) engine::Object::Destroy(loading);
}

std::shared_ptr<ObjectTemplate> ResCache::GetLoadingGameObject() {
    return LoadDefaultAsset<ObjectTemplate>(kLoadingPath);
}

engine::AssetPtr ResCache::LoadDefaultAsset(const std::string& path, const engine::ObjectType& type) {
    auto& byPath = Defaults().one[&type];
    auto it = byPath.find(path);
    // The result is stored whatever it is. If Load gives null, the null is kept too, and the path
    // is not tried again until ResetStatics.
    if (it == byPath.end()) it = byPath.emplace(path, engine::Resources::Load(path, type)).first;
    return it->second;
}

// Returns a copy of the cached list, so a caller may change what it gets without touching the
// cache. An empty result is cached as well.
std::vector<engine::AssetPtr> ResCache::LoadDefaultAllAssets(const std::string& path, const engine::ObjectType& type) {
    auto& byPath = Defaults().all[&type];
    auto it = byPath.find(path);
    if (it == byPath.end()) it = byPath.emplace(path, engine::Resources::LoadAll(path, type)).first;
    return it->second;
}

// ---------------------------------------------------------------- placement

namespace {

// A layer of -1 takes the parent's, 0 to 31 is set as given, and other values such as -2 or 32
// leave the object's layer alone. Without a parent even a valid layer is ignored.
void PlaceLayer(GameObject* parent, GameObject* go, int layer) {
    if (parent == nullptr) return;
    if (layer == -1) go->SetLayer(parent->layer());
    else if (layer >= 0 && layer <= 31) go->SetLayer(layer);
}

void ResetPoseAndActivate(GameObject* go) {
    engine::Transform* t = go->transform();
    t->SetLocalPosition({0, 0, 0});
    t->SetLocalRotation(engine::Quaternion::identity());
    t->SetLocalScale({1, 1, 1});
    go->SetActive(true);
    // Called last, so the pool item's hook sees the object with its final pose and already active.
    if (auto* item = go->GetComponent<ObjectPoolItem>()) item->OnObjectCreate();
}

// The pool item on the template's root decides between the two ways of making an object: with it
// the object comes from a pool, without it from a plain instantiation.
ObjectPoolItem* TemplateItem(const PoolTemplate& tpl) {
    GameObject* root = tpl.Root();
    return root ? root->GetComponent<ObjectPoolItem>() : nullptr;
}

// The item's own pool name wins, so different templates can share a pool. Without one the resource
// name serves as the pool's name, and the log says so.
std::string PoolNameOf(const PoolTemplate& tpl, const ObjectPoolItem& item, const std::string& resourceName) {
    if (!item.poolName().empty()) return item.poolName();
    engine::Debug::Log("pool name is null:" + tpl.Name());
    return resourceName;
}

}  // namespace

// A dead go is returned untouched. With a dead or null parent the object keeps its place and layer
// but is still reset and activated.
GameObject* ResCache::AddChild(GameObject* parent, GameObject* go, int layer) {
    if (!Alive(go)) return go;
    if (Alive(parent)) {
        PlaceLayer(parent, go, layer);
        // Whatever this does to the local pose is overwritten by ResetPoseAndActivate, which puts
        // the object at the parent's origin with scale 1.
        go->transform()->SetParent(parent->transform(), true);
    }
    // Comes after the reparenting so that the item searches from its new place, and before the
    // activation.
    if (auto* item = go->GetComponent<ObjectPoolItem>()) item->SearchParent();
    ResetPoseAndActivate(go);
    return go;
}

// The parent serves only as the source of the layer; the object is not moved under it.
// ApplyTemplate uses this for objects that GameObjectInstanceToParent has already placed.
GameObject* ResCache::AddToLayer(GameObject* parent, GameObject* go, int layer) {
    if (!Alive(go)) return go;
    if (Alive(parent)) PlaceLayer(parent, go, layer);
    ResetPoseAndActivate(go);
    return go;
}

GameObject* ResCache::GameObjectInstance(const PoolTemplate& tpl, const std::string& resourceName) {
    if (!tpl) return nullptr;
    ObjectPoolItem* item = TemplateItem(tpl);
    if (item == nullptr) return tpl.Instantiate();
    const std::string name = PoolNameOf(tpl, *item, resourceName);
    // The same name picks the pool and is passed to Create. ApplyTemplate and
    // InstanceGameObjectByLoader rename the object afterwards, which is why Park sets the pool
    // name again.
    return ObjectPoolManager::Instance().GetPool(name).Create(name, tpl);
}

GameObject* ResCache::GameObjectInstanceToParent(const PoolTemplate& tpl, const std::string& resourceName,
                                                 GameObject* parent, bool instanceInWorldSpace) {
    if (!tpl || !Alive(parent)) return nullptr;
    ObjectPoolItem* item = TemplateItem(tpl);
    // The world-space choice counts only for objects without a pool item; a pooled one is
    // reparented below in one fixed way.
    if (item == nullptr) return tpl.Instantiate(parent->transform(), instanceInWorldSpace);
    const std::string name = PoolNameOf(tpl, *item, resourceName);
    GameObject* go = ObjectPoolManager::Instance().GetPool(name).Create(name, tpl);
    if (go == nullptr) return nullptr;
    go->transform()->SetParent(parent->transform(), true);
    // Asks the new object for its item: the one found above belongs to the template, which has not
    // moved.
    if (auto* own = go->GetComponent<ObjectPoolItem>()) own->SearchParent();
    return go;
}

// The nearest pool item, on go itself or on an ancestor, decides, and the walk stops there. A null
// object, or one with no pool item up to the root, counts as not parked.
bool ResCache::IsParked(const GameObject* go) {
    for (engine::Transform* t = go ? go->transform() : nullptr; t != nullptr; t = t->parent())
        if (auto* item = t->gameObject()->GetComponent<ObjectPoolItem>()) return item->inPool();
    return false;
}

namespace {

// Lists an item before those nested below it; GameObjectDestroy depends on this order.
void CollectPoolItems(GameObject* go, std::vector<ObjectPoolItem*>& out) {
    if (auto* item = go->GetComponent<ObjectPoolItem>()) out.push_back(item);
    for (engine::Transform* child : go->transform()->children()) CollectPoolItems(child->gameObject(), out);
}

void Park(ObjectPoolItem& item) {
    GameObject* go = item.gameObject();
    const std::string name = item.poolName();
    // Undoes the renaming done when the object was handed out, so that it goes back under its
    // pool's name.
    go->SetName(name);
    ObjectPoolManager::Instance().GetPool(name).Discreate(go, name);
}

}  // namespace

// An object with a pool item is parked, not destroyed, and its children go with it. For other
// objects the pooled ones nested inside are saved first and then the rest is destroyed. An object
// whose destruction has been requested is left alone, so a second call does nothing.
void ResCache::GameObjectDestroy(GameObject* go) {
    if (!Alive(go) || go->IsDestroyRequested()) return;
    if (auto* item = go->GetComponent<ObjectPoolItem>()) {
        Park(*item);
        return;
    }
    auto& list = m_destory_objectPool_list;
    list.clear();
    CollectPoolItems(go, list);
    // Walks backwards so that inner items are parked before those around them. With pooled B under
    // a plain root and pooled C under B, the list is B, C; C goes to its own pool first, then B.
    for (auto it = list.rbegin(); it != list.rend(); ++it) Park(**it);
    // Leaves no item pointers behind in the static list once the call is over.
    list.clear();
    engine::Object::Destroy(go);
}

// Takes over the caller's reference only on success. A null result comes before the registration,
// so in that case the reference still belongs to the caller, who can give it back with
// ReleaseLoader.
GameObject* ResCache::InstanceGameObjectByLoader(const LoaderPtr& loader, GameObject* parent, int layer) {
    auto tpl = ResultAs<ObjectTemplate>(loader);
    // A parent that is about to go or lies in a pool gets no new child.
    if (!tpl || !Alive(parent) || parent->IsDestroyRequested() || IsParked(parent)) return nullptr;
    const PoolTemplate source(tpl.get());
    const std::string name = source.Name();
    GameObject* go = GameObjectInstance(source, name);
    if (go == nullptr) return nullptr;
    go->SetName(name);
    ReleaseOnDestroy::Register<CacheNoClear>(go, loader);
    return AddChild(parent, go, layer);
}

void ResCache::ReleaseLoader(const LoaderPtr& loader) {
    if (loader) loader->Release();
}

void ResCache::ReleaseLoaders(const std::vector<LoaderPtr>& loaders) {
    for (const auto& loader : loaders) ReleaseLoader(loader);
}

// ---------------------------------------------------------------- templates by path

namespace {

// What happens to a new object. None leaves it as it was made, Child puts it under the parent, and
// Layer sets layer and pose without moving it. Cache places it as Child does but registers the
// loader's reference on the parent.
enum class Placement { None, Child, Layer, Cache };

struct TemplateRequest {
    engine::Ref<GameObject> parent;
    // False skips the parent check altogether, which tells a request without a parent from one
    // whose parent has died.
    bool hasParent = true;
    bool worldSpace = false;
    bool toParent = false;  // made directly under the parent
    Placement placement = Placement::Child;
    int layer = -1;
};

// Asked in the completion, not when the request is made, so a parent destroyed or parked during an
// asynchronous load makes the request fail.
bool ParentUsable(const TemplateRequest& r) {
    if (!r.hasParent) return true;
    return Alive(r.parent) && !ResCache::IsParked(r.parent.get());
}

ObjectPtr ApplyTemplate(const TemplateRequest& r, const LoaderPtr& loader) {
    auto tpl = ResultAs<ObjectTemplate>(loader);
    if (!tpl) return nullptr;
    const PoolTemplate source(tpl.get());
    const std::string name = source.Name();
    GameObject* parent = r.parent.get();
    GameObject* go = r.toParent ? ResCache::GameObjectInstanceToParent(source, name, parent, r.worldSpace)
                                : ResCache::GameObjectInstance(source, name);
    if (go == nullptr) return nullptr;
    go->SetName(name);
    // Under Cache the reference lives as long as the parent, even after the object itself is gone;
    // otherwise it lives with the object. An object reused from a pool may still hold this loader
    // from its earlier use, and then Hold gives the second reference back at once.
    ReleaseOnDestroy::Register<CacheNoClear>(r.placement == Placement::Cache ? parent : go, loader);
    switch (r.placement) {
        case Placement::None: break;
        case Placement::Layer: ResCache::AddToLayer(parent, go, r.layer); break;
        case Placement::Child:
        case Placement::Cache: ResCache::AddChild(parent, go, r.layer); break;
    }
    return ResCache::SceneObjectPtr(go);
}

// Runs a template request synchronously or asynchronously.
ObjectPtr LoadTemplate(const std::string& path, TemplateRequest request, ResCache::LoadDelegate callback, bool async) {
    ObjectPtr result;
    // In the asynchronous case this can run after LoadTemplate has returned and result no longer
    // exists. The reference to it is then left unused, because it is written only when async is
    // false. The request and the callback are captured by value for the same reason.
    auto completion = [request, callback, &result, async](bool, const ObjectPtr&, const LoaderPtr& loader) {
        ObjectPtr made = Complete(
            loader, ParentUsable(request), [&] { return ApplyTemplate(request, loader); }, callback);
        if (!async) result = std::move(made);
    };
    if (async) ResManager::LoadAssetAsync(path, TemplateType(), std::move(completion));
    else ResManager::LoadAsset(path, TemplateType(), std::move(completion));
    // Null for an asynchronous request, whose object reaches the caller through the callback
    // alone.
    return result;
}

// A failed request gives a null pointer, and the cast turns that into a null GameObject, so
// callers need no check in between.
GameObject* AsGameObject(const ObjectPtr& obj) { return dynamic_cast<GameObject*>(obj.get()); }

}  // namespace

// Wraps a scene object as an ObjectPtr, so that it can pass through Complete and the load
// callbacks like an asset.
std::shared_ptr<engine::Object> ResCache::SceneObjectPtr(GameObject* go) {
    if (!Alive(go)) return nullptr;
    // Shares the object's life record only: the scene keeps owning it.
    return std::shared_ptr<engine::Object>(std::shared_ptr<engine::ObjectLife>(go->life()), go);
}

// The object is neither placed nor reset nor activated here. It is handed out through the callback
// alone, so a caller without one has no handle to it.
void ResCache::LoadInstanceGameObject(const std::string& path, LoadDelegate callback) {
    TemplateRequest r;
    r.hasParent = false;
    r.placement = Placement::None;
    LoadTemplate(path, r, std::move(callback), false);
}

GameObject* ResCache::AddGameObject(GameObject* parent, const std::string& path, bool instanceInWorldSpace, int layer) {
    // Made directly under the parent, so Layer is enough afterwards; Child would parent it a
    // second time.
    TemplateRequest r{parent, true, instanceInWorldSpace, true, Placement::Layer, layer};
    return AsGameObject(LoadTemplate(path, r, nullptr, false));
}

GameObject* ResCache::AddGameObject(GameObject* parent, const std::string& path, int layer) {
    // Made without a parent first, then placed by AddChild.
    TemplateRequest r{parent, true, false, false, Placement::Child, layer};
    return AsGameObject(LoadTemplate(path, r, nullptr, false));
}

void ResCache::AddGameObjectAsync(GameObject* parent, const std::string& path, LoadDelegate callback, int layer) {
    TemplateRequest r{parent, true, false, false, Placement::Child, layer};
    LoadTemplate(path, r, std::move(callback), true);
}

GameObject* ResCache::CacheGameObject(GameObject* parent, const std::string& path) {
    // The layer of -1 gives the object its parent's layer.
    TemplateRequest r{parent, true, false, false, Placement::Cache, -1};
    return AsGameObject(LoadTemplate(path, r, nullptr, false));
}

void ResCache::CacheGameObjectAsync(GameObject* parent, const std::string& path, LoadDelegate callback) {
    TemplateRequest r{parent, true, false, false, Placement::Cache, -1};
    LoadTemplate(path, r, std::move(callback), true);
}

// Loads the template without making an object. On success the reference is neither registered nor
// released, so it passes to the callback, which gets the loader with a null object and has to give
// the reference back in the end.
void ResCache::LoadGameObjectAsync(GameObject* parent, const std::string& path, LoadDelegate callback) {
    engine::Ref<GameObject> target(parent);
    ResManager::LoadAssetAsync(
        path, TemplateType(),
        [target, callback = std::move(callback)](bool, const ObjectPtr&, const LoaderPtr& loader) {
            if (!loader) {
                Call(callback, false, nullptr, nullptr);
                return;
            }
            // A parent gone meanwhile takes no reference, and that is a
            // failure whoever else holds the template.
            if (!Alive(target) || !loader->ResultObject) {
                loader->Release();
                Call(callback, false, nullptr, loader);
                return;
            }
            Call(callback, loader->RefCount > 0, nullptr, loader);
        });
}

// ---------------------------------------------------------------- preloads

void ResCache::PreloadAsset(const std::string& path, const engine::ObjectType& type, LoadDelegate callback) {
    // A pointer to the type is kept for the completion, which may run long after this call; the
    // type object must still exist then.
    const engine::ObjectType* expected = &type;
    ResManager::LoadAssetAsync(
        path, type, [expected, callback = std::move(callback)](bool, const ObjectPtr&, const LoaderPtr& loader) {
            if (!loader) {
                Call(callback, false, nullptr, nullptr);
                return;
            }
            auto asset = std::dynamic_pointer_cast<engine::Asset>(loader->ResultObject);
            // An asset of another type counts as a failure: the callback gets false and a null
            // object, though still the loader.
            ObjectPtr obj = asset && asset->IsA(*expected) ? loader->ResultObject : nullptr;
            Call(callback, obj != nullptr, obj, loader);
            // Released after the callback, so the preload's reference covers the asset while the
            // callback runs. Code that wants to keep the asset beyond that needs a reference of
            // its own.
            loader->Release();
        });
}

// An atlas is a component on a template, so it is preloaded under the same type as a game object,
// the one ApplySprite asks for later.
void ResCache::PreloadSpriteAtlas(const std::string& path, LoadDelegate callback) {
    PreloadAsset(path, TemplateType(), std::move(callback));
}

void ResCache::PreloadGameObject(const std::string& path, LoadDelegate callback) {
    PreloadAsset(path, TemplateType(), std::move(callback));
}

namespace {

void PreloadGroup(const std::string& group, const std::vector<std::string>& names, bool isAB,
                  ResCache::LoadDelegate callback) {
    ResModule* module = ResModule::Instance();
    // With no module nothing is started, and the callback is not called either.
    if (module == nullptr) return;
    module->PreloadABsAsync(group, ResModule::GetAllABUrls(names, isAB),
                            [callback = std::move(callback)](bool ok, const ObjectPtr&, const LoaderPtr&) {
                                // A group has no single object or loader to show, so the callback
                                // gets just the outcome.
                                Call(callback, ok, nullptr, nullptr);
                            });
}

void DownloadGroup(const std::string& group, const std::vector<std::string>& names, bool isAB,
                   ResManager::DownloadDelegate callback, ResManager::DownloadGroupProgressDelegate progress,
                   float interval) {
    ResModule* module = ResModule::Instance();
    if (module == nullptr) return;
    // Both forwarders are registered even without script callbacks, so a
    // group started here always takes no second request while it runs.
    module->DownloadABsAsync(
        group, ResModule::GetAllABUrls(names, isAB),
        [callback = std::move(callback)](DownloadStatus status) {
            if (callback) callback(status);
        },
        [progress = std::move(progress)](float p) {
            if (progress) progress(p);
        },
        interval);
}

}  // namespace

// The flag tells GetAllABUrls what the names are: false for asset paths, as here, and true for
// bundle urls, as in PreloadABs. The two download calls below differ in the same way.
void ResCache::PreloadAssets(const std::string& group, const std::vector<std::string>& paths, LoadDelegate callback) {
    PreloadGroup(group, paths, false, std::move(callback));
}

void ResCache::PreloadABs(const std::string& group, const std::vector<std::string>& abUrls, LoadDelegate callback) {
    PreloadGroup(group, abUrls, true, std::move(callback));
}

void ResCache::ReleasePreload(const std::string& group) {
    if (ResModule* module = ResModule::Instance()) module->ReleasePreloadLoaders(group);
}

bool ResCache::ReleaseAssets(const std::vector<std::string>& paths,
                             const std::vector<const engine::ObjectType*>& types) {
    // Paths and types are matched by index, so the lengths are checked before anything is
    // released: 3 paths with 2 types release nothing and return false. Surplus types are ignored.
    if (types.size() < paths.size()) {
        engine::Debug::LogError("ReleaseAssets: " + std::to_string(paths.size()) + " paths but " +
                                std::to_string(types.size()) + " types; nothing released");
        return false;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (types[i] == nullptr) continue;
        // Looks in the loader cache and starts no load, so a path that is not loaded is passed
        // over and the result is still true. A path listed twice gives back two references as long
        // as its loader stays cached.
        if (auto loader = AbstractLoader::GetCacheLoader<AssetLoader>(paths[i], types[i])) loader->Release();
    }
    return true;
}

// Bundles have one type, so unlike ReleaseAssets this needs no list of types and has no mismatch
// to report.
void ResCache::ReleaseABs(const std::vector<std::string>& paths) {
    for (const auto& url : paths)
        if (auto loader = AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, &engine::AssetBundle::StaticType()))
            loader->Release();
}

void ResCache::DownloadAssets(const std::string& group, const std::vector<std::string>& paths,
                              ResManager::DownloadDelegate callback,
                              ResManager::DownloadGroupProgressDelegate progressCallback, float interval) {
    DownloadGroup(group, paths, false, std::move(callback), std::move(progressCallback), interval);
}

void ResCache::DownloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                           ResManager::DownloadDelegate callback,
                           ResManager::DownloadGroupProgressDelegate progressCallback, float interval) {
    DownloadGroup(group, abUrls, true, std::move(callback), std::move(progressCallback), interval);
}

void ResCache::CancelDownload(const std::string& group) {
    if (ResModule* module = ResModule::Instance()) module->RemoveDownloadCallback(group);
}

// Run by the reset list. Emptying the two caches also drops stored nulls and empty lists, so the
// next LoadDefaultAsset or LoadDefaultAllAssets asks Resources again. The two download switches go
// back to fixed values, whatever was set before.
void ResCache::ResetStatics() {
    Defaults().one.clear();
    Defaults().all.clear();
    DownloadEnabled = true;
    DownloadSwitchTest = false;
    m_destory_objectPool_list.clear();
}

}  // namespace kez
