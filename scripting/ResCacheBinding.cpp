/*
 * Exposes the resource cache and its object pools to Lua through thin lambdas that turn script
 * arguments into C++ calls. RegisterResCache runs the steps in order: widget classes, pool
 * classes, renderer classes, then ResCache itself, whose single LuaClass builder is passed by
 * reference to four functions that each add a share of the static functions. A script call enters
 * a lambda, which wraps templates in PoolTemplate or casts components where needed, calls the
 * matching ResCache overload and hands back what that returns. The bindings keep no state of their
 * own; pools are reached through ObjectPoolManager's single instance.
 */
#include "scripting/ResCacheBinding.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/ObjectTemplate.h"
#include "platform/lua/Lua.h"
#include "platform/render/Renderer.h"
#include "resources/ObjectPool.h"
#include "resources/ObjectPoolItem.h"
#include "resources/ObjectPoolManager.h"
#include "resources/ResCache.h"
#include "scripting/ResCacheRendererBinding.h"
#include "scripting/ScriptType.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

using engine::GameObject;
using engine::LuaClass;
using RC = ResCache;
using LD = ResManager::LoadDelegate;
using DD = ResManager::DownloadDelegate;
using PD = ResManager::DownloadGroupProgressDelegate;
using ObjectPtr = std::shared_ptr<engine::Object>;

// A template as a script holds it: the template's object tree (or any scene
// object used as one), or the template asset.
PoolTemplate FromAsset(const ObjectPtr& asset) {
    // The raw pointer is borrowed: the callers keep the shared pointer as a lambda parameter for
    // the whole ResCache call. A null asset, or one that is not an ObjectTemplate, makes the cast
    // yield null, and the PoolTemplate is then built from a null pointer with no error raised
    // here.
    return PoolTemplate(dynamic_cast<const engine::ObjectTemplate*>(asset.get()));
}

// The asset type a script named; refused when unknown.
const engine::ObjectType* AssetTypeOf(const ScriptType& type) {
    const engine::ObjectType* t = engine::ObjectType::Find(type.name);
    // Throwing here stops the calling binding before it acts, so a null type never reaches the
    // list built for ReleaseAssets. The name goes into the message because a script may pass
    // several types at once and needs to know which one was refused.
    if (t == nullptr) throw engine::LuaError("unknown asset type '" + type.name + "'");
    return t;
}

// Registers each base ahead of the classes that inherit from it: UIWidget comes before UISprite
// and UITexture, while Component and Behaviour must already be bound. A property given one
// function can only be read by a script; one given two can also be assigned.
void BindWidgets(engine::LuaState& state) {
    LuaClass<UIAtlas>(state, "UIAtlas")
        .Inherits<engine::Component>()
        .Property("spriteMaterial", [](const UIAtlas& a) { return a.spriteMaterial; })
        .Property("zOffMaterial", [](const UIAtlas& a) { return a.zOffMaterial; });
    // Width, height and depth are assigned through their setters, so a script assignment runs the
    // same code as a C++ call. The pivot crosses as a plain integer, converted in both directions
    // here. The material is read-only on the widget; a script replaces it through SetMaterial or
    // SetMaterialAsync on ResCache.
    LuaClass<UIWidget>(state, "UIWidget")
        .Inherits<engine::Behaviour>()
        .Property("width", &UIWidget::width, &UIWidget::SetWidth)
        .Property("height", &UIWidget::height, &UIWidget::SetHeight)
        .Property("depth", &UIWidget::depth, &UIWidget::SetDepth)
        .Property(
            "pivot", [](const UIWidget& w) { return static_cast<int>(w.pivot()); },
            [](UIWidget& w, int p) {
                // Guards the cast from a script's integer to the enum. Values 0 to 8 are applied;
                // 9 or -1 is dropped without an error and the widget keeps its present pivot, so a
                // script that must be sure has to read the property back.
                if (p >= 0 && p <= 8) w.SetPivot(static_cast<UIWidget::Pivot>(p));
            })
        .Property("material", [](const UIWidget& w) { return w.material(); });
    // Atlas and sprite name are separate assignments, each running its own setter. A script that
    // changes both therefore passes through a state where one is new and the other is still old.
    LuaClass<UISprite>(state, "UISprite")
        .Inherits<UIWidget>()
        .Property("atlas", &UISprite::atlas, &UISprite::SetAtlas)
        .Property("spriteName", &UISprite::spriteName, &UISprite::SetSpriteName);
    // The texture can be read here but not assigned; a script changes it by path through
    // SetUITexture or SetUITextureAsync on ResCache.
    LuaClass<UITexture>(state, "UITexture").Inherits<UIWidget>().Property("mainTexture", [](const UITexture& t) {
        return t.mainTexture();
    });
}

// Manager and pools are handed to scripts by address, so a script works on the live objects and
// what it changes is seen by the C++ side too.
void BindPools(engine::LuaState& state) {
    using M = ObjectPoolManager;
    // GetInstance and Instance give the same object, one as a call and one as a property. GetPool
    // yields a reference in C++, and taking its address gives the script that pool instead of a
    // copy. The pointer carries no ownership, so it must not be used once the pool is gone.
    LuaClass<M>(state, "ObjectPoolManager")
        .Static("GetInstance", [] { return &M::GetInstance(); })
        .StaticProperty("Instance", [] { return &M::GetInstance(); })
        .StaticProperty("DEFAULT_MAX_CREATE_NUMBER", [] { return M::DEFAULT_MAX_CREATE_NUMBER; })
        .Method("GetPool", [](M& m, std::string name) { return &m.GetPool(name); })
        .Method("ClearPool", [](M& m, std::string name) { m.ClearPool(name); })
        .Method("ClearAllPool", &M::ClearAllPool)
        .Method("TryCleanPool", &M::TryCleanPool)
        .Property("handler", &M::handler, &M::SetHandler)
        .Property(
            "cleanPoolTime", [](const M& m) { return m.cleanPoolTime; }, [](M& m, float t) { m.cleanPoolTime = t; });

    // Create takes a template alone, or a name followed by a template, and the argument count
    // tells the two apart. Discreate has the object first and the name second, the reverse of the
    // named Create, so the order needs care when pairing the calls.
    LuaClass<ObjectPool>(state, "ObjectPool")
        .Method(
            "Create", [](ObjectPool& p, GameObject* tpl) { return p.Create(PoolTemplate(tpl)); },
            [](ObjectPool& p, std::string name, GameObject* tpl) { return p.Create(name, PoolTemplate(tpl)); })
        .Method("Discreate", [](ObjectPool& p, GameObject* go, std::string name) { p.Discreate(go, name); })
        .Method("Clear", &ObjectPool::Clear)
        .Method("TryClean", &ObjectPool::TryClean)
        .Property("avaliableCount", &ObjectPool::avaliableCount)
        .Property("lastDiscreateTime", &ObjectPool::lastDiscreateTime, &ObjectPool::SetLastDiscreateTime)
        .Property("lastCreateTime", &ObjectPool::lastCreateTime, &ObjectPool::SetLastCreateTime);

    using I = ObjectPoolItem;
    // The maxCreateNumber property goes through a getter and a setter, while its H, M and L
    // variants are plain fields: writing one of those runs no setter, and updateMaxCreateNumber
    // remains a separate call. ParentItem is read-only; the parent links are worked on through
    // SearchParent, RegisterChild, RemoveChild and RemoveFromParent.
    LuaClass<I>(state, "ObjectPoolItem")
        .Inherits<engine::Behaviour>()
        .Property("poolName", &I::poolName, &I::SetPoolName)
        .Property("maxCreateNumber", &I::maxCreateNumber, &I::SetMaxCreateNumber)
        .Property("inPool", &I::inPool, &I::SetInPool)
        .Property("ParentItem", &I::ParentItem)
        .Field("maxCreateNumberH", &I::maxCreateNumberH)
        .Field("maxCreateNumberM", &I::maxCreateNumberM)
        .Field("maxCreateNumberL", &I::maxCreateNumberL)
        .Method("updateMaxCreateNumber", &I::updateMaxCreateNumber)
        .Method(
            "Disable", [](I& i) { i.Disable(); }, [](I& i, float delay) { i.Disable(delay); })
        .Method("Reset", [](I& i) { i.Reset(); })
        .Method("IsActive", &I::IsActive)
        .Method("OnObjectCreate", [](I& i) { i.OnObjectCreate(); })
        .Method("OnObjectDiscreate", [](I& i) { i.OnObjectDiscreate(); })
        .Method("SearchParent", &I::SearchParent)
        .Method("RegisterChild",
                [](I& i, I* child) {
                    // RegisterChild takes a reference, so a nil child has to be stopped before the
                    // dereference; the call then does nothing.
                    if (child) i.RegisterChild(*child);
                })
        .Method("RemoveChild",
                [](I& i, I* child) {
                    // As in RegisterChild, a nil child is ignored, since RemoveChild needs an
                    // object to refer to.
                    if (child) i.RemoveChild(*child);
                })
        .Method("RemoveFromParent", &I::RemoveFromParent)
        .Method("PreDiscreateChild", &I::PreDiscreateChild);

    // Binds no members beyond the inherited ones. The class is registered so that a handler has a
    // script type of its own, which the manager's handler property reads and assigns.
    LuaClass<ObjectPoolHandler>(state, "ObjectPoolHandler").Inherits<engine::Behaviour>();
}

// Adds the functions that act on widgets. C++ default arguments are not part of a function's type,
// so each permitted argument count gets its own lambda, and the shorter ones leave the rest to the
// defaults declared on ResCache. Optional arguments can only be left off from the end: to pass a
// depth, a script must also pass the callback and the show flag before it.
void BindWidgetMembers(LuaClass<RC>& rc) {
    rc.Static("SetUISprite", [](UISprite* s, std::string path, std::string name) { RC::SetUISprite(s, path, name); })
        .Static(
            "SetUISpriteAsync",
            [](UISprite* s, std::string path, std::string name) { RC::SetUISpriteAsync(s, path, name); },
            [](UISprite* s, std::string path, std::string name, LD cb) { RC::SetUISpriteAsync(s, path, name, cb); },
            [](UISprite* s, std::string path, std::string name, LD cb, bool show) {
                // Five arguments from the script, up to the show flag, land here; depth, position
                // and scale take ResCache's defaults. A sixth argument selects the next overload,
                // which adds the depth.
                RC::SetUISpriteAsync(s, path, name, cb, show);
            },
            [](UISprite* s, std::string path, std::string name, LD cb, bool show, int depth) {
                RC::SetUISpriteAsync(s, path, name, cb, show, depth);
            },
            [](UISprite* s, std::string path, std::string name, LD cb, bool show, int depth, float x) {
                // A script may give x without y; y and scale then keep their defaults.
                RC::SetUISpriteAsync(s, path, name, cb, show, depth, x);
            },
            [](UISprite* s, std::string path, std::string name, LD cb, bool show, int depth, float x, float y) {
                RC::SetUISpriteAsync(s, path, name, cb, show, depth, x, y);
            },
            [](UISprite* s, std::string path, std::string name, LD cb, bool show, int depth, float x, float y,
               float scale) { RC::SetUISpriteAsync(s, path, name, cb, show, depth, x, y, scale); })
        .Static(
            "SetUISpriteZOffAsync", [](UISprite* s, std::string path) { RC::SetUISpriteZOffAsync(s, path); },
            [](UISprite* s, std::string path, LD cb) { RC::SetUISpriteZOffAsync(s, path, cb); })
        .Static("SetUITexture", [](UITexture* t, std::string path) { RC::SetUITexture(t, path); })
        .Static(
            "SetUITextureAsync", [](UITexture* t, std::string path) { RC::SetUITextureAsync(t, path); },
            [](UITexture* t, std::string path, LD cb) { RC::SetUITextureAsync(t, path, cb); },
            [](UITexture* t, std::string path, LD cb, bool show) { RC::SetUITextureAsync(t, path, cb, show); },
            [](UITexture* t, std::string path, LD cb, bool show, int depth) {
                // The texture form has no sprite name, so its callback is the third argument and
                // the depth the fifth, one place earlier than in SetUISpriteAsync.
                RC::SetUITextureAsync(t, path, cb, show, depth);
            },
            [](UITexture* t, std::string path, LD cb, bool show, int depth, float x) {
                RC::SetUITextureAsync(t, path, cb, show, depth, x);
            },
            [](UITexture* t, std::string path, LD cb, bool show, int depth, float x, float y) {
                RC::SetUITextureAsync(t, path, cb, show, depth, x, y);
            },
            [](UITexture* t, std::string path, LD cb, bool show, int depth, float x, float y, float scale) {
                RC::SetUITextureAsync(t, path, cb, show, depth, x, y, scale);
            })
        // A widget's material or a renderer's.
        .Static("SetMaterial",
                [](engine::Component* c, std::string path) -> std::shared_ptr<engine::Material> {
                    // The widget is tried first and the two casts pick between ResCache's
                    // overloads at run time, as a script passes just a component. The declared
                    // return type gives both branches one common type.
                    if (auto* w = dynamic_cast<UIWidget*>(c)) return RC::SetMaterial(w, path);
                    // Reached for anything that is not a widget. If the component is nil or not a
                    // renderer either, the cast gives null and that null goes on to the renderer
                    // overload.
                    return RC::SetMaterial(dynamic_cast<engine::Renderer*>(c), path);
                })
        .Static("SetMaterialAsync",
                [](engine::Component* c, std::string path) {
                    // Same choice as in SetMaterial, but nothing is returned: the script gets no
                    // material from this call, and this binding takes no callback.
                    if (auto* w = dynamic_cast<UIWidget*>(c)) RC::SetMaterialAsync(w, path);
                    else RC::SetMaterialAsync(dynamic_cast<engine::Renderer*>(c), path);
                })
        .Static(
            "AddLoadingSprite", [](UIWidget* w) { RC::AddLoadingSprite(w); },
            [](UIWidget* w, int depth) { RC::AddLoadingSprite(w, depth); },
            [](UIWidget* w, int depth, float x) { RC::AddLoadingSprite(w, depth, x); },
            [](UIWidget* w, int depth, float x, float y) { RC::AddLoadingSprite(w, depth, x, y); },
            [](UIWidget* w, int depth, float x, float y, float scale) { RC::AddLoadingSprite(w, depth, x, y, scale); })
        .Static("RemoveLoadingSprite", [](UIWidget* w) { RC::RemoveLoadingSprite(w); })
        .Static("GetLoadingGameObject", [] {
            // The result is tested before use because there may be no loading template; the script
            // then receives nil. Otherwise it gets the template's own object tree, not an
            // instance, so changes made to it are changes to the template.
            auto tpl = RC::GetLoadingGameObject();
            return tpl ? tpl->Prototype() : nullptr;
        });
}

// Adds the functions that place, create and destroy scene objects. Those taking a template exist
// twice, once for a GameObject and once for an asset, and both end in a PoolTemplate. The
// GameObject overload is listed first, so keep that order unless the way LuaClass chooses between
// overloads is known to allow another.
void BindTemplateMembers(LuaClass<RC>& rc) {
    rc.Static(
          "AddChild", [](GameObject* parent, GameObject* go) { return RC::AddChild(parent, go); },
          [](GameObject* parent, GameObject* go, int layer) { return RC::AddChild(parent, go, layer); })
        .Static("AddToLayer",
                [](GameObject* parent, GameObject* go, int layer) { return RC::AddToLayer(parent, go, layer); })
        .Static(
            "GameObjectInstance",
            [](GameObject* tpl, std::string name) { return RC::GameObjectInstance(PoolTemplate(tpl), name); },
            [](ObjectPtr tpl, std::string name) { return RC::GameObjectInstance(FromAsset(tpl), name); })
        .Static(
            "GameObjectInstanceToParent",
            [](GameObject* tpl, std::string name, GameObject* parent, bool world) {
                // A scene object or a template's object tree is wrapped directly, without the cast
                // that the asset overload needs.
                return RC::GameObjectInstanceToParent(PoolTemplate(tpl), name, parent, world);
            },
            [](ObjectPtr tpl, std::string name, GameObject* parent, bool world) {
                // Here the template arrives as a shared asset, and FromAsset turns it into the
                // same PoolTemplate form as above. Name, parent and world flag are passed on
                // unchanged.
                return RC::GameObjectInstanceToParent(FromAsset(tpl), name, parent, world);
            })
        .Static("GameObjectDestroy", [](GameObject* go) { RC::GameObjectDestroy(go); })
        .Static(
            "InstanceGameObjectByLoader",
            [](std::shared_ptr<AbstractLoader> l, GameObject* parent) {
                // The loader is held by shared pointer for the length of the call, so it cannot
                // vanish while the instance is being made.
                return RC::InstanceGameObjectByLoader(l, parent);
            },
            [](std::shared_ptr<AbstractLoader> l, GameObject* parent, int layer) {
                return RC::InstanceGameObjectByLoader(l, parent, layer);
            })
        .Static("ReleaseLoader", [](std::shared_ptr<AbstractLoader> l) { RC::ReleaseLoader(l); })
        .Static("ReleaseLoaders", [](std::vector<std::shared_ptr<AbstractLoader>> l) { RC::ReleaseLoaders(l); })
        .Static("LoadInstanceGameObject", [](std::string path, LD cb) { RC::LoadInstanceGameObject(path, cb); })
        .Static(
            "AddGameObject", [](GameObject* parent, std::string path) { return RC::AddGameObject(parent, path); },
            [](GameObject* parent, std::string path, bool world) { return RC::AddGameObject(parent, path, world, -1); },
            [](GameObject* parent, std::string path, int layer) { return RC::AddGameObject(parent, path, layer); },
            [](GameObject* parent, std::string path, bool world, int layer) {
                // With three arguments, the type of the last one decides: true is the world flag,
                // 5 is a layer. The flag-only overload passes -1 as the layer explicitly, because
                // a bool given to a three-argument call could convert to an int and be taken for a
                // layer. This four-argument form sets both.
                return RC::AddGameObject(parent, path, world, layer);
            })
        .Static(
            "AddGameObjectAsync", [](GameObject* parent, std::string path) { RC::AddGameObjectAsync(parent, path); },
            [](GameObject* parent, std::string path, LD cb) { RC::AddGameObjectAsync(parent, path, cb); },
            [](GameObject* parent, std::string path, LD cb, int layer) {
                // The layer follows the callback here, so a script that wants a layer must fill
                // the callback's place as well. There is no world flag in the asynchronous form.
                RC::AddGameObjectAsync(parent, path, cb, layer);
            })
        .Static("CacheGameObject",
                [](GameObject* parent, std::string path) { return RC::CacheGameObject(parent, path); })
        .Static(
            "CacheGameObjectAsync",
            [](GameObject* parent, std::string path) { RC::CacheGameObjectAsync(parent, path); },
            [](GameObject* parent, std::string path, LD cb) { RC::CacheGameObjectAsync(parent, path, cb); })
        .Static(
            "LoadGameObjectAsync", [](GameObject* parent, std::string path) { RC::LoadGameObjectAsync(parent, path); },
            [](GameObject* parent, std::string path, LD cb) { RC::LoadGameObjectAsync(parent, path, cb); });
}

// Adds preloads, releases and downloads. Preloads and downloads of several items are filed under a
// group name chosen by the script, and the same name is what ReleasePreload and CancelDownload
// take later, so a script has to remember it.
void BindGroupMembers(LuaClass<RC>& rc) {
    rc.Static(
          "PreloadSpriteAtlas", [](std::string path) { RC::PreloadSpriteAtlas(path); },
          [](std::string path, LD cb) { RC::PreloadSpriteAtlas(path, cb); })
        .Static(
            "PreloadGameObject", [](std::string path) { RC::PreloadGameObject(path); },
            [](std::string path, LD cb) { RC::PreloadGameObject(path, cb); })
        .Static("PreloadAssets",
                [](std::string group, std::vector<std::string> paths, LD cb) { RC::PreloadAssets(group, paths, cb); })
        .Static("PreloadABs",
                [](std::string group, std::vector<std::string> urls, LD cb) { RC::PreloadABs(group, urls, cb); })
        .Static("ReleasePreload", [](std::string group) { RC::ReleasePreload(group); })
        .Static("ReleaseAssets",
                [](std::vector<std::string> paths, std::vector<ScriptType> types) {
                    // The script's types are turned into engine types in a first pass, and
                    // ReleaseAssets is called only after all of them resolved. With three types of
                    // which the second is unknown, the loop throws at the second and nothing has
                    // been released.
                    std::vector<const engine::ObjectType*> resolved;
                    resolved.reserve(types.size());
                    for (const auto& t : types) resolved.push_back(AssetTypeOf(t));
                    // The resolved list keeps the order of the script's list, one entry per type
                    // with duplicates kept. An empty type list reaches ReleaseAssets as an empty
                    // vector.
                    return RC::ReleaseAssets(paths, resolved);
                })
        .Static("ReleaseABs", [](std::vector<std::string> urls) { RC::ReleaseABs(urls); })
        .Static(
            "DownloadAssets",
            [](std::string group, std::vector<std::string> paths, DD cb, PD progress) {
                // Both callbacks must be given a place even in the short form; just the interval
                // falls back to ResCache's default.
                RC::DownloadAssets(group, paths, cb, progress);
            },
            [](std::string group, std::vector<std::string> paths, DD cb, PD progress, float interval) {
                RC::DownloadAssets(group, paths, cb, progress, interval);
            })
        .Static(
            "DownloadABs",
            [](std::string group, std::vector<std::string> urls, DD cb, PD progress) {
                RC::DownloadABs(group, urls, cb, progress);
            },
            [](std::string group, std::vector<std::string> urls, DD cb, PD progress, float interval) {
                // Same shape as DownloadAssets, but the list holds URLs of bundles instead of
                // asset paths, so the two lists are not interchangeable.
                RC::DownloadABs(group, urls, cb, progress, interval);
            })
        .Static("CancelDownload", [](std::string group) { RC::CancelDownload(group); })
        .Static("SetDownloadEnabled", [](bool enabled) { RC::SetDownloadEnabled(enabled); })
        .Static("SetDownloadSwitchTest", [](bool test) { RC::SetDownloadSwitchTest(test); })
        .Static("IsDownloadEnabled", [] { return RC::IsDownloadEnabled(); });
}

}  // namespace

// The class registrations come before the ResCache members that use those classes as arguments.
// The engine's own base classes, such as Component and Behaviour, have to be bound before this is
// called.
void RegisterResCache(engine::LuaState& state) {
    BindWidgets(state);
    BindPools(state);
    BindRendererClasses(state);
    // One builder serves the four calls below, so their functions all end up on the same ResCache
    // class. It lives on this stack frame, and the helpers use it only while they run.
    LuaClass<RC> rc(state, "ResCache");
    BindWidgetMembers(rc);
    BindRendererMembers(rc);
    BindTemplateMembers(rc);
    BindGroupMembers(rc);
}

}  // namespace kez
