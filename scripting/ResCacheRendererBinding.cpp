/*
 * Gives Lua the renderer side of the resource cache, plus WebManager's widget images.
 * BindRendererClasses registers the component classes first; BindRendererMembers then adds
 * functions to a ResCache builder owned by the caller, and RegisterWebManager stands on its own.
 * Where a script passes a general component or object, a dynamic cast finds the concrete type
 * before the ResCache call, and a failed cast travels on as null. Synchronous bindings mostly
 * return the call's result, while the asynchronous ones return nothing and offer an optional
 * callback.
 */
#include "scripting/ResCacheRendererBinding.h"

#include <memory>
#include <string>

#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Texture.h"
#include "platform/assets/VideoClip.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/WebManager.h"
#include "scripting/EngineValues.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace kez {
namespace {

using engine::Component;
using engine::GameObject;
using engine::LuaClass;
using engine::Vector2;
using RC = ResCache;
using LD = ResManager::LoadDelegate;
using SR = engine::SpriteRenderer;

// Narrows a component from a script to the type a ResCache function takes. Both nil and a
// component of another type come out as null, so the ResCache function cannot tell a missing
// component from a wrong one.
template <class T>
T* As(Component* c) {
    return dynamic_cast<T*>(c);
}

}  // namespace

// Renderer is registered before SpriteRenderer, MeshRenderer and ParticleSystemRenderer, which
// inherit from it and so gain sharedMaterial. MeshFilter is a plain component and not part of that
// family, which is why the mesh functions take it as a separate argument.
void BindRendererClasses(engine::LuaState& state) {
    // The property is the shared material, so a script that changes the material it reads here
    // changes it for whatever else uses the same one.
    LuaClass<engine::Renderer>(state, "Renderer")
        .Inherits<Component>()
        .Property("sharedMaterial", &engine::Renderer::sharedMaterial, &engine::Renderer::SetSharedMaterial);
    LuaClass<SR>(state, "SpriteRenderer").Inherits<engine::Renderer>().Property("sprite", &SR::sprite, &SR::SetSprite);
    // The mesh is shared in the same way: editing it through one filter shows on others that hold
    // it, whereas assigning another mesh affects this filter alone.
    LuaClass<engine::MeshFilter>(state, "MeshFilter")
        .Inherits<Component>()
        .Property("sharedMesh", &engine::MeshFilter::sharedMesh, &engine::MeshFilter::SetSharedMesh);
    LuaClass<engine::MeshRenderer>(state, "MeshRenderer").Inherits<engine::Renderer>();
    // The mesh is a getter only; a script sets particle meshes by path with SetParticleMeshAsync
    // on ResCache.
    LuaClass<engine::ParticleSystemRenderer>(state, "ParticleSystemRenderer")
        .Inherits<engine::Renderer>()
        .Property("mesh", [](const engine::ParticleSystemRenderer& r) { return r.mesh; });
    // Animator adds no members of its own. Scripts need the class to hold an animator and pass it
    // to AddAnimatorController.
    LuaClass<engine::Animator>(state, "Animator").Inherits<engine::Behaviour>();
}

// Each argument count has its own lambda, so that omitted trailing arguments take the defaults on
// ResCache. In the asynchronous forms the callback stands before the z flag, so the two variants
// of a function are not called alike: SetSprite has z fourth, SetSpriteAsync has it fifth.
// LoadInstanceMaterialAsync and LoadTextureAsync differ from the rest in passing an empty callback
// explicitly when the script gives none.
void BindRendererMembers(LuaClass<RC>& rc) {
    rc.Static(
          "SetSprite", [](SR* sr, std::string p, std::string n) { return RC::SetSprite(sr, p, n); },
          [](SR* sr, std::string p, std::string n, bool z) { return RC::SetSprite(sr, p, n, z); })
        .Static(
            "SetSpriteAsync", [](SR* sr, std::string p, std::string n) { RC::SetSpriteAsync(sr, p, n); },
            [](SR* sr, std::string p, std::string n, LD cb) { RC::SetSpriteAsync(sr, p, n, cb); },
            [](SR* sr, std::string p, std::string n, LD cb, bool z) { RC::SetSpriteAsync(sr, p, n, cb, z); })
        .Static("SetClipSprite", [](SR* sr, std::string p, std::string n) { return RC::SetClipSprite(sr, p, n); })
        .Static(
            "SetClipSpriteAsync", [](SR* sr, std::string p, std::string n) { RC::SetClipSpriteAsync(sr, p, n); },
            [](SR* sr, std::string p, std::string n, LD cb) { RC::SetClipSpriteAsync(sr, p, n, cb); })
        .Static(
            "SetSpriteZoffAsync", [](SR* sr, std::string p) { RC::SetSpriteZoffAsync(sr, p); },
            [](SR* sr, std::string p, LD cb) { RC::SetSpriteZoffAsync(sr, p, cb); })
        .Static(
            "SetMRSprite",
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size) {
                // The renderer and the filter are cast separately, so one can be null while the
                // other is valid. Any kind of Renderer is accepted, not just a MeshRenderer. The
                // size is a required argument and comes before the optional ones.
                return RC::SetMRSprite(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size);
            },
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size, bool z) {
                return RC::SetMRSprite(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size, z);
            },
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size, bool z, int mode) {
                // The mode is the last argument, so a script that sets it must state z too.
                return RC::SetMRSprite(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size, z, mode);
            })
        .Static(
            "SetMRSpriteAsync",
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size) {
                // Casting happens at once, during the script's call, even though the sprite is set
                // asynchronously; a wrong component type is therefore null from the start.
                RC::SetMRSpriteAsync(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size);
            },
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size, LD cb) {
                RC::SetMRSpriteAsync(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size, cb);
            },
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size, LD cb, bool z) {
                RC::SetMRSpriteAsync(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size, cb, z);
            },
            [](Component* mr, Component* mf, std::string p, std::string n, Vector2 size, LD cb, bool z, int mode) {
                // The full form has eight arguments: the callback is sixth, z seventh and mode
                // eighth, while in SetMRSprite z is sixth and mode seventh.
                RC::SetMRSpriteAsync(As<engine::Renderer>(mr), As<engine::MeshFilter>(mf), p, n, size, cb, z, mode);
            })
        .Static(
            "SetMRSpriteAsSP", [](SR* sr, std::string p, std::string n) { return RC::SetMRSpriteAsSP(sr, p, n); },
            [](SR* sr, std::string p, std::string n, bool z) { return RC::SetMRSpriteAsSP(sr, p, n, z); })
        .Static(
            "SetMRSpriteAsSPAsync", [](SR* sr, std::string p, std::string n) { RC::SetMRSpriteAsSPAsync(sr, p, n); },
            [](SR* sr, std::string p, std::string n, LD cb) { RC::SetMRSpriteAsSPAsync(sr, p, n, cb); },
            [](SR* sr, std::string p, std::string n, LD cb, bool z) { RC::SetMRSpriteAsSPAsync(sr, p, n, cb, z); })
        .Static(
            "SetMesh", [](GameObject* go, std::string p, std::string n) { return RC::SetMesh(go, p, n); },
            [](GameObject* go, std::string p, std::string n, bool z) { return RC::SetMesh(go, p, n, z); })
        .Static(
            "SetMeshAsync", [](GameObject* go, std::string p, std::string n) { RC::SetMeshAsync(go, p, n); },
            [](GameObject* go, std::string p, std::string n, LD cb) { RC::SetMeshAsync(go, p, n, cb); },
            [](GameObject* go, std::string p, std::string n, LD cb, bool z) { RC::SetMeshAsync(go, p, n, cb, z); })
        .Static(
            "SetMeshSingle", [](GameObject* go, std::string p, std::string n) { return RC::SetMeshSingle(go, p, n); },
            [](GameObject* go, std::string p, std::string n, bool z) { return RC::SetMeshSingle(go, p, n, z); })
        .Static(
            "SetMeshSingleAsync",
            [](GameObject* go, std::string p, std::string n) { RC::SetMeshSingleAsync(go, p, n); },
            [](GameObject* go, std::string p, std::string n, LD cb) { RC::SetMeshSingleAsync(go, p, n, cb); },
            [](GameObject* go, std::string p, std::string n, LD cb, bool z) {
                // The callback has to be given, or its place filled, before z can be set.
                RC::SetMeshSingleAsync(go, p, n, cb, z);
            })
        // A scene object reads a multi-atlas, a particle renderer a multi-sprite set.
        .Static(
            "SetParticleMeshAsync",
            [](engine::Object* target, std::string p, std::string n) {
                // The particle renderer is tested first, and everything else is treated as a scene
                // object. Passing the GameObject that carries a particle renderer takes the second
                // branch, so it is read as a multi-atlas. A target that is neither reaches the
                // GameObject overload as null.
                if (auto* r = dynamic_cast<engine::ParticleSystemRenderer*>(target)) RC::SetParticleMeshAsync(r, p, n);
                else RC::SetParticleMeshAsync(dynamic_cast<GameObject*>(target), p, n);
            },
            [](engine::Object* target, std::string p, std::string n, LD cb) {
                // The choice between the two kinds of target is repeated in each overload, since
                // each forwards a different number of arguments; a change to the rule has to be
                // made in all three.
                if (auto* r = dynamic_cast<engine::ParticleSystemRenderer*>(target))
                    RC::SetParticleMeshAsync(r, p, n, cb);
                else RC::SetParticleMeshAsync(dynamic_cast<GameObject*>(target), p, n, cb);
            },
            [](engine::Object* target, std::string p, std::string n, LD cb, bool z) {
                // The same test again, now with the z flag passed on to whichever overload is
                // chosen.
                if (auto* r = dynamic_cast<engine::ParticleSystemRenderer*>(target))
                    RC::SetParticleMeshAsync(r, p, n, cb, z);
                else RC::SetParticleMeshAsync(dynamic_cast<GameObject*>(target), p, n, cb, z);
            })
        .Static("GetAtlasAllSprite", [](GameObject* go, std::string p) { return RC::GetAtlasAllSprite(go, p); })
        .Static("SetWorldMarchHeroAsync",
                [](SR* sr, std::string mat, std::string sprite) { RC::SetWorldMarchHeroAsync(sr, mat, sprite); })
        .Static("AddAnimationClip",
                [](Component* anim, std::string p) { return RC::AddAnimationClip(As<engine::Animation>(anim), p); })
        .Static(
            "AddAnimationClipAsync",
            [](Component* anim, std::string p) { RC::AddAnimationClipAsync(As<engine::Animation>(anim), p); },
            [](Component* anim, std::string p, LD cb) {
                // The script hands over a general component, as no Animation class is registered
                // by BindRendererClasses. Anything but an Animation, an Animator included, becomes
                // null in the cast.
                RC::AddAnimationClipAsync(As<engine::Animation>(anim), p, cb);
            })
        .Static("AddAnimatorController",
                [](Component* a, std::string p) { return RC::AddAnimatorController(As<engine::Animator>(a), p); })
        .Static(
            "AddAnimatorControllerAsync",
            [](Component* a, std::string p) { RC::AddAnimatorControllerAsync(As<engine::Animator>(a), p); },
            [](Component* a, std::string p, LD cb) { RC::AddAnimatorControllerAsync(As<engine::Animator>(a), p, cb); })
        .Static("LoadInstanceMaterial", [](GameObject* go, std::string p) { return RC::LoadInstanceMaterial(go, p); })
        .Static(
            "LoadInstanceMaterialAsync",
            [](GameObject* go, std::string p) { RC::LoadInstanceMaterialAsync(go, p, {}); },
            [](GameObject* go, std::string p, LD cb) { RC::LoadInstanceMaterialAsync(go, p, cb); })
        .Static(
            "LoadShaderVariantAsync", [](GameObject* go, std::string p) { RC::LoadShaderVariantAsync(go, p); },
            [](GameObject* go, std::string p, LD cb) { RC::LoadShaderVariantAsync(go, p, cb); })
        .Static("SetSceneData", [](GameObject* go, std::string p) { RC::SetSceneData(go, p); })
        .Static(
            "SetCubemapAsync", [](GameObject* go, std::string p) { RC::SetCubemapAsync(go, p); },
            [](GameObject* go, std::string p, LD cb) { RC::SetCubemapAsync(go, p, cb); })
        .Static("LoadCubemap", [](GameObject* go, std::string p) { return RC::LoadCubemap(go, p); })
        .Static("LoadTexture", [](GameObject* go, std::string p) { return RC::LoadTexture(go, p); })
        .Static(
            "LoadTextureAsync", [](GameObject* go, std::string p) { RC::LoadTextureAsync(go, p, {}); },
            [](GameObject* go, std::string p, LD cb) { RC::LoadTextureAsync(go, p, cb); })
        .Static("LoadRenderTexture", [](GameObject* go, std::string p) { return RC::LoadRenderTexture(go, p); })
        .Static("LoadVideoClip", [](GameObject* go, std::string p) { return RC::LoadVideoClip(go, p); })
        .Static("LoadLayerInfoList", [](std::string p) { return RC::LoadLayerInfoList(p); });
}

// Registered apart from ResCache, yet its functions take UISprite and UITexture, which get their
// script classes in RegisterResCache. The file name comes first and the widget second, the
// opposite of the ResCache setters, where the widget leads.
void RegisterWebManager(engine::LuaState& state) {
    // Only SetUISpriteRGBA takes a zoff flag, and it has no shorter overload, so the script must
    // always state it. None of these functions returns a value to the script.
    LuaClass<WebManager>(state, "WebManager")
        .Static("SetUISpriteRGB",
                [](std::string file, UISprite* s, std::string name) { WebManager::SetUISpriteRGB(file, s, name); })
        .Static("SetUISpriteRGBA", [](std::string file, UISprite* s, std::string name,
                                      bool zoff) { WebManager::SetUISpriteRGBA(file, s, name, zoff); })
        .Static("SetUITextureRGB",
                [](std::string file, UITexture* t, std::string name) { WebManager::SetUITextureRGB(file, t, name); })
        .Static("SetUITextureRGBA",
                [](std::string file, UITexture* t, std::string name) { WebManager::SetUITextureRGBA(file, t, name); });
}

}  // namespace kez
