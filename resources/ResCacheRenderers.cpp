// The resource cache's bindings on renderers and scene objects: sprites,
// meshes and materials from sprite sets, and single assets tied to objects.

#include <functional>
#include <optional>

#include "core/KEZLog.h"
#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/ShaderVariantCollection.h"
#include "platform/assets/Texture.h"
#include "platform/assets/VideoClip.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/MulSprite.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/RenderingHooks.h"
#include "resources/ResCache.h"
#include "resources/ResCacheSupport.h"
#include "resources/SingleAtlas.h"
#include "resources/SpriteSetComponents.h"

namespace kez {

namespace {

using namespace rescache;
using engine::GameObject;
using engine::Material;
using engine::Mesh;
using engine::Sprite;
using LoadDelegate = ResCache::LoadDelegate;

// The sprite sets these bindings read come from bundles, also in a program
// that uses no other part of the cache.
const bool kSpriteSetComponents = RegisterSpriteSetComponents();

// Applies a loaded asset to its target: nullopt when the target cannot take
// it (the reference goes back), else the result, where none keeps the
// reference without a result.
using Apply = std::function<std::optional<ObjectPtr>(const LoaderPtr&)>;
using Usable = std::function<bool()>;

// Last step of synchronous and asynchronous requests alike. `usable` runs immediately before
// `apply`, so an `apply` may dereference its target without testing it again. The optional carries
// three outcomes: nullopt sends the reference back, an engaged none keeps the reference but
// reports false, and an object keeps it and reports true.
ObjectPtr Finish(const LoaderPtr& loader, const Usable& usable, const Apply& apply, const LoadDelegate& callback) {
    // Without a loader there is no reference to give back, so neither `usable` nor `apply` runs.
    if (!loader) {
        Call(callback, false, nullptr, nullptr);
        return nullptr;
    }
    std::optional<ObjectPtr> result = usable() ? apply(loader) : std::nullopt;
    // This tests the optional, not the pointer inside it. A sprite name missing from its set
    // arrives as an engaged none and must pass this test: its reference already went to the target
    // through Hold, and a Release here would give it back a second time.
    if (!result) {
        // The reference is gone before the callback runs, so the callback may look at the loader
        // but must not release it again.
        loader->Release();
        Call(callback, false, nullptr, loader);
        return nullptr;
    }
    Call(callback, *result != nullptr, *result, loader);
    return *result;
}

// Starts the load and routes its completion through Finish. A synchronous request returns what
// `apply` made, or none; an asynchronous one returns none in every case, and its outcome reaches
// the caller through the callback.
ObjectPtr Request(const std::string& path, const engine::ObjectType& type, bool async, Usable usable, Apply apply,
                  LoadDelegate callback) {
    ObjectPtr result;
    // `result` is a local captured by reference, so the synchronous path relies on LoadAsset
    // running the completion before it returns. `usable`, `apply` and `callback` are moved into
    // the closure because they must outlive this call when the load is asynchronous.
    auto completion = [usable = std::move(usable), apply = std::move(apply), callback = std::move(callback), &result,
                       async](bool, const ObjectPtr&, const LoaderPtr& loader) {
        ObjectPtr made = Finish(loader, usable, apply, callback);
        // An asynchronous completion may run after this call has returned.
        if (!async) result = std::move(made);
    };
    if (async) ResManager::LoadAssetAsync(path, type, std::move(completion));
    else ResManager::LoadAsset(path, type, std::move(completion));
    return result;
}

const engine::ObjectType& TemplateType() { return engine::ObjectTemplate::StaticType(); }

// Finds the sprite set as a component on the loaded template's prototype, without making an
// instance. It gives null when the asset is no template, has no prototype or lacks this kind of
// set; the bindings turn that into nullopt so that the reference goes back. The pointer belongs to
// the prototype, so do not keep it beyond the loader's reference.
template <class Set>
Set* SetOf(const LoaderPtr& loader) {
    auto tpl = ResultAs<engine::ObjectTemplate>(loader);
    GameObject* proto = tpl ? tpl->Prototype() : nullptr;
    return proto ? proto->GetComponent<Set>() : nullptr;
}

// A scene object or component as the callbacks pass it: sharing its life
// record only, its owner keeps it.
ObjectPtr LifePtr(engine::Object* o) {
    // The aliasing constructor makes a pointer that counts references on the life record while
    // pointing at the object. Such a pointer stays non-null after the object is destroyed, so
    // holders have to ask the life record instead of testing for null.
    if (!Alive(o)) return nullptr;
    return std::shared_ptr<engine::Object>(std::shared_ptr<engine::ObjectLife>(o->life()), o);
}

// Passes the loader's reference to the object, after which the binding must not return nullopt,
// since Finish would then release it too. The slot names what the reference is for, so that a
// later binding in the same slot replaces it.
void Hold(GameObject* go, const LoaderPtr& loader, BindSlot slot) {
    ReleaseOnDestroy::Register<CacheNoClear>(go, loader, slot);
}

// The binding component, for what the object owns besides references.
CacheNoClear& Holder(GameObject* go) {
    // The component is added on first need, so an object that never owned or held anything may
    // gain one here.
    auto* holder = go->GetComponent<CacheNoClear>();
    return holder ? *holder : *go->AddComponent<CacheNoClear>();
}

// Always gives an engaged optional, even around a null pointer. That is how a name the set lacks
// keeps its reference while the callback still gets false.
template <class T>
std::optional<ObjectPtr> Result(std::shared_ptr<T> obj) {
    return ObjectPtr(std::move(obj));
}

// ---- sprite renderers

enum class SpriteMaterial { Normal, Clip, ZOff };

// Chooses the material variant for a name. Clip materials are looked up on MulSpriteAtlas and
// SingleAtlas; for MulSprite that branch is not compiled, so Clip would fall through to the normal
// material.
template <class Set>
std::shared_ptr<Material> MaterialOf(Set& set, const std::string& name, SpriteMaterial kind) {
    if constexpr (std::is_same_v<Set, MulSpriteAtlas> || std::is_same_v<Set, SingleAtlas>) {
        if (kind == SpriteMaterial::Clip) return set.GetClipMaterial(name);
    }
    return kind == SpriteMaterial::ZOff ? set.GetZOffMaterial(name) : set.GetMaterial(name);
}

// Puts a sprite and its matching material on a sprite renderer, both from the same set.
// MulSpriteAtlas serves the SetSprite and SetClipSprite calls, MulSprite the SetMRSpriteAsSP ones.
template <class Set>
ObjectPtr BindSprite(engine::SpriteRenderer* spriteRenderer, const std::string& path, const std::string& name,
                     SpriteMaterial kind, bool async, LoadDelegate callback) {
    // The Ref is what lets the completion notice that the renderer was destroyed during the load;
    // a raw pointer in the closure could not tell.
    engine::Ref<engine::SpriteRenderer> target(spriteRenderer);
    return Request(
        path, TemplateType(), async, [target] { return Alive(target); },
        [target, name, kind](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            Set* set = SetOf<Set>(loader);
            if (set == nullptr) return std::nullopt;
            // The reference is held before the name is looked up. For a name the set lacks, the
            // renderer gets no sprite and the callback gets false, yet the reference stays in the
            // slot until another sprite binding replaces it or the object goes.
            Hold(target->gameObject(), loader, BindSlot::RendererSprite);
            auto sprite = set->GetSprite(name);
            target->SetSprite(sprite);
            target->SetSharedMaterial(MaterialOf(*set, name, kind));
            return Result(sprite);
        },
        std::move(callback));
}

SpriteMaterial ZOffOr(bool zOff) { return zOff ? SpriteMaterial::ZOff : SpriteMaterial::Normal; }

// ---- mesh renderers

void LogDestroyed(const char* member) {
    // Also reached for a target that was null from the start, because the Alive test does not tell
    // the two cases apart. The member name in the message is the public method that was called.
    KEZLog::Warning("ResCache", std::string("[ResCache.") + member + "]目标物体已销毁");
}
void LogMissing(const char* member, const char* what, const GameObject& go) {
    KEZLog::LogError("ResCache", "{0}",
                     {std::string("[ResCache.") + member + "]目标物体缺少 " + what + " 组件！name: " + go.name()});
}

// Puts a named mesh and its material on an object's MeshFilter and MeshRenderer. `member` is kept
// as a bare pointer until the load completes, so callers must pass text that lives that long, such
// as the string literals used below.
template <class Set>
ObjectPtr BindMesh(GameObject* go, const std::string& path, const std::string& name, bool zOff, bool async,
                   const char* member, LoadDelegate callback) {
    engine::Ref<GameObject> target(go);
    return Request(
        path, TemplateType(), async,
        [target, member] {
            if (!Alive(target)) {
                LogDestroyed(member);
                return false;
            }
            // The components are looked up when the load completes, not when it is requested, so
            // ones added during an asynchronous load count. Both must be present, because the
            // apply step below dereferences them without a test.
            if (target->GetComponent<engine::MeshFilter>() == nullptr ||
                target->GetComponent<engine::MeshRenderer>() == nullptr) {
                LogMissing(member, "MeshFilter 或 MeshRenderer", *target);
                return false;
            }
            return true;
        },
        [target, name, zOff](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            Set* set = SetOf<Set>(loader);
            if (set == nullptr) return std::nullopt;
            Hold(target.get(), loader, BindSlot::RendererMesh);
            // An unknown name yields no mesh, which is still assigned, so the object stops showing
            // its previous mesh instead of keeping a stale one.
            auto mesh = set->GetMesh(name);
            target->GetComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
            target->GetComponent<engine::MeshRenderer>()->SetSharedMaterial(MaterialOf(*set, name, ZOffOr(zOff)));
            return Result(mesh);
        },
        std::move(callback));
}

// The mesh of a draw mode: sliced and tiled ones are the target's own,
// refilled in place when it already owns one.
std::shared_ptr<Mesh> DrawModeMesh(MulSprite& set, const std::string& name, engine::Vector2 size, int drawMode,
                                   GameObject* owner) {
    // The owned mesh lives on the renderer's object, under the same slot as the loader reference
    // for that mesh.
    CacheNoClear& holder = Holder(owner);
    // Any value other than 1 or 2 uses the set's shared mesh and ignores `size`. The mesh owned
    // from an earlier sliced or tiled call is dropped, as nothing will refill it.
    if (drawMode != 1 && drawMode != 2) {
        holder.Own(BindSlot::RendererMesh, nullptr);
        return set.GetMesh(name);
    }
    // Refilling saves a new mesh on each resize. For example, a first call with mode 1 makes a
    // mesh, a second with mode 2 and another size refills that same mesh, and a third with mode 0
    // drops it and shows the set's own. The set's shared mesh must never be passed to the fill
    // calls, since other targets may show it.
    auto own = engine::AssetCast<Mesh>(holder.Owned(BindSlot::RendererMesh));
    if (!own) own = std::make_shared<Mesh>();
    const bool filled = drawMode == 2 ? set.FillTiledMesh(name, size, *own) : set.FillSliceMesh(name, size, *own);
    if (filled) {
        holder.Own(BindSlot::RendererMesh, own);
        return own;
    }
    // A failed fill leaves no owned mesh behind, so the next sliced or tiled call starts with a
    // new one.
    holder.Own(BindSlot::RendererMesh, nullptr);
    // A sprite without borders slices to its plain mesh; unknown names give none.
    return drawMode == 1 ? set.GetMesh(name) : nullptr;
}

// Binds a sprite to a separate renderer and filter, which need not sit on the same object. The
// reference and any owned mesh go to the renderer's object, so they end with the renderer's side
// of the pair.
ObjectPtr BindMRSprite(engine::Renderer* mr, engine::MeshFilter* mf, const std::string& path, const std::string& name,
                       engine::Vector2 size, bool zOff, int drawMode, bool async, LoadDelegate callback) {
    engine::Ref<engine::Renderer> renderer(mr);
    engine::Ref<engine::MeshFilter> filter(mf);
    // Both targets must still be alive: if either is null or destroyed, neither is changed and the
    // reference goes back.
    return Request(
        path, TemplateType(), async, [renderer, filter] { return Alive(renderer) && Alive(filter); },
        [renderer, filter, name, size, zOff, drawMode](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            auto* set = SetOf<MulSprite>(loader);
            if (set == nullptr) return std::nullopt;
            Hold(renderer->gameObject(), loader, BindSlot::RendererMesh);
            filter->SetSharedMesh(DrawModeMesh(*set, name, size, drawMode, renderer->gameObject()));
            renderer->SetSharedMaterial(MaterialOf(*set, name, ZOffOr(zOff)));
            // The result is the sprite and not the mesh, so success reports that the name has a
            // sprite. A tiled fill that fails leaves the filter without a mesh while the callback
            // can still get true.
            return Result(set->GetSprite(name));
        },
        std::move(callback));
}

// Serves both SetParticleMeshAsync overloads. It returns nothing because the load is always
// asynchronous.
template <class Set>
void BindParticleMesh(const engine::Ref<GameObject>& owner, const engine::Ref<engine::ParticleSystemRenderer>& target,
                      const std::string& path, const std::string& name, bool zOff, LoadDelegate callback) {
    // Decided once, at the call. With an empty target the object form is chosen and the particle
    // renderer is looked up on the owner at completion. With a live renderer on its own object the
    // renderer form is chosen, and it keeps to that renderer: if it is destroyed during the load,
    // the binding is refused instead of moving to another particle renderer on the object.
    const bool objectForm = !target.alive() || owner.get() != target->gameObject();
    Request(
        path, TemplateType(), true,
        [owner, target, objectForm] {
            if (objectForm) {
                if (!Alive(owner)) {
                    LogDestroyed("SetParticleMeshAsync");
                    return false;
                }
                if (owner->GetComponent<engine::ParticleSystemRenderer>() == nullptr) {
                    LogMissing("SetParticleMeshAsync", "Mesh", *owner);
                    return false;
                }
                return true;
            }
            if (!Alive(target)) LogDestroyed("SetParticleMeshAsync");
            return Alive(target);
        },
        [owner, target, objectForm, name, zOff](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            Set* set = SetOf<Set>(loader);
            if (set == nullptr) return std::nullopt;
            // Not null in either form, because the check above has just passed in the same Finish
            // call.
            auto* renderer = objectForm ? owner->GetComponent<engine::ParticleSystemRenderer>() : target.get();
            Hold(renderer->gameObject(), loader, BindSlot::ParticleMesh);
            auto mesh = set->GetMesh(name);
            renderer->mesh = mesh;
            renderer->SetSharedMaterial(MaterialOf(*set, name, ZOffOr(zOff)));
            return Result(mesh);
        },
        std::move(callback));
}

}  // namespace

// ---------------------------------------------------------------- sprite renderers

std::shared_ptr<Sprite> ResCache::SetSprite(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                            const std::string& name, bool zOff) {
    // Request returns a plain object pointer, so the wrappers cast it back to the type they
    // promise; none stays none.
    return std::dynamic_pointer_cast<Sprite>(
        BindSprite<MulSpriteAtlas>(spriteRenderer, path, name, ZOffOr(zOff), false, nullptr));
}

void ResCache::SetSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path, const std::string& name,
                              LoadDelegate callback, bool zOff) {
    BindSprite<MulSpriteAtlas>(spriteRenderer, path, name, ZOffOr(zOff), true, std::move(callback));
}

std::shared_ptr<Sprite> ResCache::SetClipSprite(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                                const std::string& name) {
    return std::dynamic_pointer_cast<Sprite>(
        BindSprite<MulSpriteAtlas>(spriteRenderer, path, name, SpriteMaterial::Clip, false, nullptr));
}

void ResCache::SetClipSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                  const std::string& name, LoadDelegate callback) {
    BindSprite<MulSpriteAtlas>(spriteRenderer, path, name, SpriteMaterial::Clip, true, std::move(callback));
}

// Changes the material alone and leaves the sprite as it is. The callback's object is the sprite
// set, not a material.
void ResCache::SetSpriteZoffAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                  LoadDelegate callback) {
    engine::Ref<engine::SpriteRenderer> target(spriteRenderer);
    Request(
        path, TemplateType(), true, [target] { return Alive(target); },
        [target](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            auto* set = SetOf<MulSpriteAtlas>(loader);
            // A set without atlases has no depth-offset material to show.
            if (set == nullptr || set->mAtlases.empty()) return std::nullopt;
            // A slot apart from RendererSprite, so the reference that keeps the current sprite
            // loaded is not replaced.
            Hold(target->gameObject(), loader, BindSlot::RendererMaterial);
            // The material of the first atlas is used, whichever atlas the shown sprite comes
            // from.
            target->SetSharedMaterial(set->mAtlases.front().GetZOffMaterial());
            return LifePtr(set);
        },
        std::move(callback));
}

std::shared_ptr<Sprite> ResCache::SetMRSprite(engine::Renderer* mr, engine::MeshFilter* mf, const std::string& path,
                                              const std::string& name, engine::Vector2 size, bool zOff, int drawMode) {
    return std::dynamic_pointer_cast<Sprite>(BindMRSprite(mr, mf, path, name, size, zOff, drawMode, false, nullptr));
}

void ResCache::SetMRSpriteAsync(engine::Renderer* mr, engine::MeshFilter* mf, const std::string& path,
                                const std::string& name, engine::Vector2 size, LoadDelegate callback, bool zOff,
                                int drawMode) {
    BindMRSprite(mr, mf, path, name, size, zOff, drawMode, true, std::move(callback));
}

std::shared_ptr<Sprite> ResCache::SetMRSpriteAsSP(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                                  const std::string& name, bool zOff) {
    // Same binding as SetSprite, but the template must carry a MulSprite; one with a
    // MulSpriteAtlas alone is refused.
    return std::dynamic_pointer_cast<Sprite>(
        BindSprite<MulSprite>(spriteRenderer, path, name, ZOffOr(zOff), false, nullptr));
}

void ResCache::SetMRSpriteAsSPAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                    const std::string& name, LoadDelegate callback, bool zOff) {
    BindSprite<MulSprite>(spriteRenderer, path, name, ZOffOr(zOff), true, std::move(callback));
}

// ---------------------------------------------------------------- meshes

std::shared_ptr<Mesh> ResCache::SetMesh(GameObject* go, const std::string& path, const std::string& name, bool zOff) {
    return std::dynamic_pointer_cast<Mesh>(BindMesh<MulSpriteAtlas>(go, path, name, zOff, false, "SetMesh", nullptr));
}

void ResCache::SetMeshAsync(GameObject* go, const std::string& path, const std::string& name, LoadDelegate callback,
                            bool zOff) {
    BindMesh<MulSpriteAtlas>(go, path, name, zOff, true, "SetMeshAsync", std::move(callback));
}

std::shared_ptr<Mesh> ResCache::SetMeshSingle(GameObject* go, const std::string& path, const std::string& name,
                                              bool zOff) {
    // Differs from SetMesh in the set it expects, a SingleAtlas, and in the name that its log
    // messages show.
    return std::dynamic_pointer_cast<Mesh>(
        BindMesh<SingleAtlas>(go, path, name, zOff, false, "SetMeshSingle", nullptr));
}

void ResCache::SetMeshSingleAsync(GameObject* go, const std::string& path, const std::string& name,
                                  LoadDelegate callback, bool zOff) {
    BindMesh<SingleAtlas>(go, path, name, zOff, true, "SetMeshSingleAsync", std::move(callback));
}

void ResCache::SetParticleMeshAsync(GameObject* go, const std::string& path, const std::string& name,
                                    LoadDelegate callback, bool zOff) {
    // The empty target selects the object form, which reads a MulSpriteAtlas, whereas the renderer
    // overload reads a MulSprite. The two overloads therefore need different templates.
    BindParticleMesh<MulSpriteAtlas>(engine::Ref<GameObject>(go), {}, path, name, zOff, std::move(callback));
}

void ResCache::SetParticleMeshAsync(engine::ParticleSystemRenderer* renderer, const std::string& path,
                                    const std::string& name, LoadDelegate callback, bool zOff) {
    engine::Ref<engine::ParticleSystemRenderer> target(renderer);
    // A null renderer gives an empty owner and an empty target. That selects the object form,
    // whose owner test then fails, so the request ends with a warning and the reference goes back.
    engine::Ref<GameObject> owner(renderer ? renderer->gameObject() : nullptr);
    BindParticleMesh<MulSprite>(owner, target, path, name, zOff, std::move(callback));
}

// Collects the sprites of every atlas in the set, atlas by atlas: two atlases of 3 and 2 sprites
// give 5. The list is empty when the load fails, `go` is not alive or the template has no
// MulSpriteAtlas. The load is synchronous, which is what allows the lambda to fill a local vector.
std::vector<std::shared_ptr<Sprite>> ResCache::GetAtlasAllSprite(GameObject* go, const std::string& path) {
    std::vector<std::shared_ptr<Sprite>> sprites;
    engine::Ref<GameObject> target(go);
    Request(
        path, TemplateType(), false, [target] { return Alive(target); },
        [target, &sprites](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            auto* set = SetOf<MulSpriteAtlas>(loader);
            if (set == nullptr) return std::nullopt;
            // The sprites stay loaded through `go`, so callers should not use them past its life.
            // The reference is kept even when the set turns out to hold no sprites.
            Hold(target.get(), loader, BindSlot::None);
            for (const SpriteAtlas& atlas : set->mAtlases)
                sprites.insert(sprites.end(), atlas.mSprites.begin(), atlas.mSprites.end());
            return LifePtr(set);
        },
        nullptr);
    return sprites;
}

// Starts two independent loads that may complete in either order or fail separately, so the
// renderer can show the new sprite with the old material for a while, or the reverse. They use
// different slots, so neither gives back the other's reference.
void ResCache::SetWorldMarchHeroAsync(engine::SpriteRenderer* heroRender, const std::string& matPath,
                                      const std::string& spritePath) {
    engine::Ref<engine::SpriteRenderer> target(heroRender);
    Request(
        matPath, Material::StaticType(), true, [target] { return Alive(target); },
        [target](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            Hold(target->gameObject(), loader, BindSlot::RendererMaterial);
            auto material = ResultAs<Material>(loader);
            target->SetMaterial(material);
            return Result(material);
        },
        nullptr);
    Request(
        spritePath, Sprite::StaticType(), true, [target] { return Alive(target); },
        [target](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            Hold(target->gameObject(), loader, BindSlot::RendererSprite);
            auto sprite = ResultAs<Sprite>(loader);
            target->SetSprite(sprite);
            return Result(sprite);
        },
        nullptr);
}

// ---------------------------------------------------------------- single assets

namespace {

// Loads an asset of type T and binds it to the target object (`slot`),
// after `apply` put it on the target.
template <class T>
ObjectPtr BindAsset(engine::Object* target, const std::string& path, bool async, BindSlot slot,
                    std::function<ObjectPtr(GameObject&, std::shared_ptr<T>)> apply, LoadDelegate callback) {
    // Takes a component or a scene object alike. A null target is not alive, so the load still
    // runs but its reference goes back and nothing is applied.
    engine::Ref<engine::Object> ref(target);
    return Request(
        path, T::StaticType(), async, [ref] { return Alive(ref); },
        [ref, slot, apply = std::move(apply)](const LoaderPtr& loader) -> std::optional<ObjectPtr> {
            // The reference has to sit on a scene object, so a component stands for the object
            // that carries it. An object of neither kind is refused.
            auto* comp = dynamic_cast<engine::Component*>(ref.get());
            GameObject* go = comp ? comp->gameObject() : dynamic_cast<GameObject*>(ref.get());
            if (go == nullptr) return std::nullopt;
            auto asset = ResultAs<T>(loader);
            // With no `apply`, the asset itself is the result and nothing on the target changes;
            // the loader methods below use this to tie an asset to an object's life. An asset of
            // another type arrives in `apply` as none, so each `apply` has to cope with that.
            ObjectPtr result = apply ? apply(*go, asset) : ObjectPtr(asset);
            // Held after `apply`, so the reference previously in the slot is given back once the
            // target already shows the new asset. It is held even when the result is none: the
            // callback then gets false, but the reference stays with the object.
            Hold(go, loader, slot);
            return result;
        },
        std::move(callback));
}

// A material copy that belongs to go's object and goes with it.
std::shared_ptr<Material> OwnedCopy(GameObject& go, const std::shared_ptr<Material>& material, BindSlot slot) {
    if (!material) return nullptr;
    auto copy = Material::Instantiate(*material);
    // The copy is owned separately from the loader reference, which BindAsset still hands over,
    // because what the copy uses, such as its textures, may come from the loaded bundle.
    Holder(&go).Own(slot, copy);
    return copy;
}

}  // namespace

std::shared_ptr<engine::AnimationClip> ResCache::AddAnimationClip(engine::Animation* anim, const std::string& path) {
    return std::dynamic_pointer_cast<engine::AnimationClip>(BindAsset<engine::AnimationClip>(
        anim, path, false, BindSlot::None,
        [anim = engine::Ref<engine::Animation>(anim)](GameObject&, std::shared_ptr<engine::AnimationClip> clip) {
            // `anim` needs no test here: it is the same object that BindAsset found alive just
            // before. The clip is filed under its own name, which is the name to play it by.
            if (clip) anim->AddClip(clip, clip->name());
            return ObjectPtr(clip);
        },
        nullptr));
}

void ResCache::AddAnimationClipAsync(engine::Animation* anim, const std::string& path, LoadDelegate callback) {
    BindAsset<engine::AnimationClip>(
        anim, path, true, BindSlot::None,
        [anim = engine::Ref<engine::Animation>(anim)](GameObject&, std::shared_ptr<engine::AnimationClip> clip) {
            if (clip) anim->AddClip(clip, clip->name());
            return ObjectPtr(clip);
        },
        std::move(callback));
}

namespace {

// The controller has a slot of its own, so setting another one gives back the reference of the
// first.
ObjectPtr BindController(engine::Animator* animator, const std::string& path, bool async, LoadDelegate callback) {
    return BindAsset<engine::RuntimeAnimatorController>(
        animator, path, async, BindSlot::AnimatorController,
        [target = engine::Ref<engine::Animator>(animator)](GameObject&,
                                                           std::shared_ptr<engine::RuntimeAnimatorController> c) {
            target->SetRuntimeAnimatorController(c);
            return ObjectPtr(c);
        },
        std::move(callback));
}

// Gives the renderer a private copy, so changing its properties leaves the loaded material and its
// other users untouched. Copy and reference share a slot name and are replaced together on the
// next call.
ObjectPtr BindRendererMaterial(engine::Renderer* renderer, const std::string& path, bool async) {
    return BindAsset<Material>(
        renderer, path, async, BindSlot::RendererMaterial,
        [target = engine::Ref<engine::Renderer>(renderer)](GameObject& go, std::shared_ptr<Material> material) {
            auto copy = OwnedCopy(go, material, BindSlot::RendererMaterial);
            // If the asset is not a material there is no copy, and the renderer keeps the material
            // it has.
            if (copy) target->SetMaterial(copy);
            return ObjectPtr(copy);
        },
        nullptr);
}

// Makes the copy but puts it on nothing: the caller decides where it goes. It is freed with `go`,
// so a renderer on a longer-lived object should not be given it.
ObjectPtr BindInstanceMaterial(GameObject* go, const std::string& path, bool async, LoadDelegate callback) {
    return BindAsset<Material>(
        go, path, async, BindSlot::None,
        [](GameObject& owner, std::shared_ptr<Material> material) {
            return ObjectPtr(OwnedCopy(owner, material, BindSlot::None));
        },
        std::move(callback));
}

}  // namespace

std::shared_ptr<engine::RuntimeAnimatorController> ResCache::AddAnimatorController(engine::Animator* animator,
                                                                                   const std::string& path) {
    return std::dynamic_pointer_cast<engine::RuntimeAnimatorController>(BindController(animator, path, false, nullptr));
}

void ResCache::AddAnimatorControllerAsync(engine::Animator* animator, const std::string& path, LoadDelegate callback) {
    BindController(animator, path, true, std::move(callback));
}

std::shared_ptr<Material> ResCache::SetMaterial(engine::Renderer* renderer, const std::string& path) {
    return std::dynamic_pointer_cast<Material>(BindRendererMaterial(renderer, path, false));
}

void ResCache::SetMaterialAsync(engine::Renderer* renderer, const std::string& path) {
    BindRendererMaterial(renderer, path, true);
}

std::shared_ptr<Material> ResCache::LoadInstanceMaterial(GameObject* go, const std::string& path) {
    return std::dynamic_pointer_cast<Material>(BindInstanceMaterial(go, path, false, nullptr));
}

void ResCache::LoadInstanceMaterialAsync(GameObject* go, const std::string& path, LoadDelegate callback) {
    BindInstanceMaterial(go, path, true, std::move(callback));
}

// Nothing is applied to `go`; it carries the reference, and what to do with the collection is left
// to the callback.
void ResCache::LoadShaderVariantAsync(GameObject* go, const std::string& path, LoadDelegate callback) {
    BindAsset<engine::ShaderVariantCollection>(go, path, true, BindSlot::None, nullptr, std::move(callback));
}

// Loads synchronously and returns nothing, so a failed load is not reported to the caller.
void ResCache::SetSceneData(GameObject* go, const std::string& path) {
    BindAsset<engine::SceneData>(
        go, path, false, BindSlot::None,
        [](GameObject& target, std::shared_ptr<engine::SceneData> data) {
            // Data of another kind applies nothing (and adds no component).
            if (data) RenderingHooks::Get().SetSceneData(target, data);
            return ObjectPtr(data);
        },
        nullptr);
}

// The reflection settings are global, not part of `go`, which merely carries the reference. With
// several requests under way, the one that completes last decides the reflection.
void ResCache::SetCubemapAsync(GameObject* go, const std::string& path, LoadDelegate callback) {
    BindAsset<engine::Cubemap>(
        go, path, true, BindSlot::None,
        [](GameObject&, std::shared_ptr<engine::Cubemap> cubemap) {
            engine::RenderSettings::defaultReflectionMode = engine::DefaultReflectionMode::Custom;
            engine::RenderSettings::customReflection = cubemap;
            return ObjectPtr(cubemap);
        },
        std::move(callback));
}

// Unlike SetCubemapAsync, this leaves the reflection settings alone and just returns the cubemap.
std::shared_ptr<engine::Cubemap> ResCache::LoadCubemap(GameObject* go, const std::string& path) {
    return std::dynamic_pointer_cast<engine::Cubemap>(
        BindAsset<engine::Cubemap>(go, path, false, BindSlot::None, nullptr, nullptr));
}

std::shared_ptr<engine::Texture> ResCache::LoadTexture(GameObject* go, const std::string& path) {
    return std::dynamic_pointer_cast<engine::Texture>(
        BindAsset<engine::Texture>(go, path, false, BindSlot::None, nullptr, nullptr));
}

void ResCache::LoadTextureAsync(GameObject* go, const std::string& path, LoadDelegate callback) {
    BindAsset<engine::Texture>(go, path, true, BindSlot::None, nullptr, std::move(callback));
}

// Asks for the asset by the RenderTexture type, as LoadTexture asks by Texture; the result is the
// loaded asset itself and not a copy, so drawing into it shows wherever else it is used.
std::shared_ptr<engine::RenderTexture> ResCache::LoadRenderTexture(GameObject* go, const std::string& path) {
    return std::dynamic_pointer_cast<engine::RenderTexture>(
        BindAsset<engine::RenderTexture>(go, path, false, BindSlot::None, nullptr, nullptr));
}

std::shared_ptr<engine::VideoClip> ResCache::LoadVideoClip(GameObject* go, const std::string& path) {
    return std::dynamic_pointer_cast<engine::VideoClip>(
        BindAsset<engine::VideoClip>(go, path, false, BindSlot::None, nullptr, nullptr));
}

// Goes straight to ResManager instead of through Request, because there is no target whose life
// could be checked or which could hold the reference. The lambda writes a local by reference, so
// it depends on the synchronous load completing before LoadAsset returns.
std::shared_ptr<engine::TerrainLayerList> ResCache::LoadLayerInfoList(const std::string& path) {
    std::shared_ptr<engine::TerrainLayerList> list;
    ResManager::LoadAsset(path, engine::TerrainLayerList::StaticType(),
                          [&list](bool, const ObjectPtr&, const LoaderPtr& loader) {
                              // Nobody takes this reference: the list stays until the reset.
                              list = ResultAs<engine::TerrainLayerList>(loader);
                          });
    return list;
}

}  // namespace kez
