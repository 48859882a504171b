#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/assets/ObjectType.h"
#include "platform/math/Vector2.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/ObjectPool.h"
#include "resources/ResManager.h"

namespace engine {
class Animation;
class AnimationClip;
class Animator;
class Cubemap;
class Material;
class Mesh;
class MeshFilter;
class ObjectTemplate;
class ParticleSystemRenderer;
class RenderTexture;
class Renderer;
class RuntimeAnimatorController;
class Sprite;
class SpriteRenderer;
class Texture;
class TerrainLayerList;
class VideoClip;
}  // namespace engine

namespace kez {

class MulSpriteAtlas;
class ObjectPoolItem;
class UISprite;
class UITexture;
class UIWidget;

// Loads assets by path and puts them on their targets (interface widgets,
// scene objects), handing each request's loader reference to the target so
// that the asset stays loaded exactly as long as the target lives; makes and
// places instances of object templates through their pools; preloads,
// releases and downloads groups of bundles. Main thread only.
//
// Every binding completes the same way: a failed load binds nothing (the
// callback gets false, none, none); a target gone meanwhile, or an asset it
// cannot use, gets the reference back at once (false, none, the loader);
// otherwise the target holds the reference (true, the result, the loader).
// Callbacks never own the reference, except LoadGameObjectAsync's.
class ResCache {
public:
    using LoaderPtr = std::shared_ptr<AbstractLoader>;
    using LoadDelegate = ResManager::LoadDelegate;

    static inline bool DownloadEnabled = true;
    static inline bool DownloadSwitchTest = false;
    static constexpr const char* kLoadingSpriteName = "loading_sprite";
    static constexpr const char* kLoadingPath = "DefaultRes/loading";
    static constexpr const char* kDefaultTexturePath = "DefaultRes/DefaultTexture";

    // ---- interface widgets
    static void SetUISprite(UISprite* uiSprite, const std::string& path, const std::string& spriteName);
    static void SetUISpriteAsync(UISprite* uiSprite, const std::string& path, const std::string& spriteName,
                                 LoadDelegate callback = {}, bool showLoading = false, int depth = 0, float offsetX = 0,
                                 float offsetY = 0, float scacale = 1);
    static void SetUISpriteZOffAsync(UISprite* uiSprite, const std::string& path, LoadDelegate callback = {});
    static void SetUITexture(UITexture* uiTexture, const std::string& path);
    static void SetUITextureAsync(UITexture* uiTexture, const std::string& path, LoadDelegate callback = {},
                                  bool showLoading = false, int depth = 0, float offsetX = 0, float offsetY = 0,
                                  float scacale = 1);
    // The widget's material becomes a new copy of the loaded one.
    static std::shared_ptr<engine::Material> SetMaterial(UIWidget* uiWidget, const std::string& path);
    static void SetMaterialAsync(UIWidget* uiWidget, const std::string& path);

    // ---- the loading sprite and the built-in resources
    static void AddLoadingSprite(UIWidget* widget, int depth = 0, float offsetX = 0, float offsetY = 0,
                                 float scale = 1);
    static engine::GameObject* FindLoadingSprite(const UIWidget* widget);
    static void RemoveLoadingSprite(const UIWidget* widget);
    static std::shared_ptr<engine::ObjectTemplate> GetLoadingGameObject();
    // Loaded once per process (a missing one is looked up once) and kept.
    static engine::AssetPtr LoadDefaultAsset(const std::string& path, const engine::ObjectType& type);
    static std::vector<engine::AssetPtr> LoadDefaultAllAssets(const std::string& path, const engine::ObjectType& type);
    template <class T>
    static std::shared_ptr<T> LoadDefaultAsset(const std::string& path) {
        return engine::AssetCast<T>(LoadDefaultAsset(path, T::StaticType()));
    }

    // ---- placement and instancing
    static engine::GameObject* AddChild(engine::GameObject* parent, engine::GameObject* go, int layer = -1);
    static engine::GameObject* AddToLayer(engine::GameObject* parent, engine::GameObject* go, int layer);
    static engine::GameObject* GameObjectInstance(const PoolTemplate& tpl, const std::string& resourceName);
    static engine::GameObject* GameObjectInstanceToParent(const PoolTemplate& tpl, const std::string& resourceName,
                                                          engine::GameObject* parent, bool instanceInWorldSpace);
    // Parks a pooled object in its pool, or parks the pooled objects inside
    // a plain one and destroys it.
    static void GameObjectDestroy(engine::GameObject* go);
    // An instance of the loader's template under parent, holding a reference
    // the caller owns (none is taken); null, and the reference stays with the
    // caller, when it cannot be made.
    static engine::GameObject* InstanceGameObjectByLoader(const LoaderPtr& loader, engine::GameObject* parent,
                                                          int layer = -1);
    static void ReleaseLoader(const LoaderPtr& loader);
    static void ReleaseLoaders(const std::vector<LoaderPtr>& loaders);
    // Whether the nearest pool item on the object or its ancestors is parked.
    static bool IsParked(const engine::GameObject* go);
    // A scene object as the callbacks pass it: the pointer shares the
    // object's life record only (the scene keeps owning the object), so
    // holders can tell when it is destroyed.
    static std::shared_ptr<engine::Object> SceneObjectPtr(engine::GameObject* go);

    // ---- templates by path
    static void LoadInstanceGameObject(const std::string& path, LoadDelegate callback);
    static engine::GameObject* AddGameObject(engine::GameObject* parent, const std::string& path,
                                             bool instanceInWorldSpace, int layer);
    static engine::GameObject* AddGameObject(engine::GameObject* parent, const std::string& path, int layer = -1);
    static void AddGameObjectAsync(engine::GameObject* parent, const std::string& path, LoadDelegate callback = {},
                                   int layer = -1);
    // The reference goes to the parent: repeated calls hold one.
    static engine::GameObject* CacheGameObject(engine::GameObject* parent, const std::string& path);
    static void CacheGameObjectAsync(engine::GameObject* parent, const std::string& path, LoadDelegate callback = {});
    // The callback owns the reference when it reports success; it passes it
    // to InstanceGameObjectByLoader or gives it back with ReleaseLoader.
    static void LoadGameObjectAsync(engine::GameObject* parent, const std::string& path, LoadDelegate callback = {});

    // ---- preloads, releases and downloads
    static void PreloadAsset(const std::string& path, const engine::ObjectType& type, LoadDelegate callback = {});
    template <class T>
    static void PreloadAsset(const std::string& path, LoadDelegate callback = {}) {
        PreloadAsset(path, T::StaticType(), std::move(callback));
    }
    static void PreloadSpriteAtlas(const std::string& path, LoadDelegate callback = {});
    static void PreloadGameObject(const std::string& path, LoadDelegate callback = {});
    static void PreloadAssets(const std::string& group, const std::vector<std::string>& paths, LoadDelegate callback);
    static void PreloadABs(const std::string& group, const std::vector<std::string>& abUrls, LoadDelegate callback);
    static void ReleasePreload(const std::string& group);
    // One reference per path on its finished shared asset loader; false,
    // and nothing given back, when types is shorter than paths.
    static bool ReleaseAssets(const std::vector<std::string>& paths,
                              const std::vector<const engine::ObjectType*>& types);
    static void ReleaseABs(const std::vector<std::string>& paths);
    static void DownloadAssets(const std::string& group, const std::vector<std::string>& paths,
                               ResManager::DownloadDelegate callback,
                               ResManager::DownloadGroupProgressDelegate progressCallback, float interval = 0);
    static void DownloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                            ResManager::DownloadDelegate callback,
                            ResManager::DownloadGroupProgressDelegate progressCallback, float interval = 0);
    static void CancelDownload(const std::string& group);
    static void SetDownloadEnabled(bool enabled) { DownloadEnabled = enabled; }
    static void SetDownloadSwitchTest(bool test) { DownloadSwitchTest = test; }
    static bool IsDownloadEnabled() { return !DownloadSwitchTest || DownloadEnabled; }

    // ---- sprite sets on renderers: the template's set gives the sprite,
    // mesh and materials of a name; a name the set lacks applies none and
    // keeps the reference (no result). Rebinding a target gives back the
    // reference of what it showed before.
    static std::shared_ptr<engine::Sprite> SetSprite(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                                     const std::string& name, bool zOff = false);
    static void SetSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path, const std::string& name,
                               LoadDelegate callback = {}, bool zOff = false);
    static std::shared_ptr<engine::Sprite> SetClipSprite(engine::SpriteRenderer* spriteRenderer,
                                                         const std::string& path, const std::string& name);
    static void SetClipSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                   const std::string& name, LoadDelegate callback = {});
    static void SetSpriteZoffAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                   LoadDelegate callback = {});
    // drawMode: 1 sliced, 2 tiled, else the plain mesh. Sliced and tiled
    // meshes are the target's own and go with it.
    static std::shared_ptr<engine::Sprite> SetMRSprite(engine::Renderer* mr, engine::MeshFilter* mf,
                                                       const std::string& path, const std::string& name,
                                                       engine::Vector2 size, bool zOff = false, int drawMode = 0);
    static void SetMRSpriteAsync(engine::Renderer* mr, engine::MeshFilter* mf, const std::string& path,
                                 const std::string& name, engine::Vector2 size, LoadDelegate callback = {},
                                 bool zOff = false, int drawMode = 0);
    static std::shared_ptr<engine::Sprite> SetMRSpriteAsSP(engine::SpriteRenderer* spriteRenderer,
                                                           const std::string& path, const std::string& name,
                                                           bool zOff = false);
    static void SetMRSpriteAsSPAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                     const std::string& name, LoadDelegate callback = {}, bool zOff = false);
    static std::shared_ptr<engine::Mesh> SetMesh(engine::GameObject* go, const std::string& path,
                                                 const std::string& name, bool zOff = false);
    static void SetMeshAsync(engine::GameObject* go, const std::string& path, const std::string& name,
                             LoadDelegate callback = {}, bool zOff = false);
    static std::shared_ptr<engine::Mesh> SetMeshSingle(engine::GameObject* go, const std::string& path,
                                                       const std::string& name, bool zOff = false);
    static void SetMeshSingleAsync(engine::GameObject* go, const std::string& path, const std::string& name,
                                   LoadDelegate callback = {}, bool zOff = false);
    static void SetParticleMeshAsync(engine::GameObject* go, const std::string& path, const std::string& name,
                                     LoadDelegate callback = {}, bool zOff = false);
    static void SetParticleMeshAsync(engine::ParticleSystemRenderer* renderer, const std::string& path,
                                     const std::string& name, LoadDelegate callback = {}, bool zOff = false);
    static std::vector<std::shared_ptr<engine::Sprite>> GetAtlasAllSprite(engine::GameObject* go,
                                                                          const std::string& path);
    static void SetWorldMarchHeroAsync(engine::SpriteRenderer* heroRender, const std::string& matPath,
                                       const std::string& spritePath);

    // ---- single assets on scene objects
    static std::shared_ptr<engine::AnimationClip> AddAnimationClip(engine::Animation* anim, const std::string& path);
    static void AddAnimationClipAsync(engine::Animation* anim, const std::string& path, LoadDelegate callback = {});
    static std::shared_ptr<engine::RuntimeAnimatorController> AddAnimatorController(engine::Animator* animator,
                                                                                    const std::string& path);
    static void AddAnimatorControllerAsync(engine::Animator* animator, const std::string& path,
                                           LoadDelegate callback = {});
    // The renderer's material becomes a copy of the loaded one, freed with the renderer's object.
    static std::shared_ptr<engine::Material> SetMaterial(engine::Renderer* renderer, const std::string& path);
    static void SetMaterialAsync(engine::Renderer* renderer, const std::string& path);
    // A copy of the loaded material, freed with go.
    static std::shared_ptr<engine::Material> LoadInstanceMaterial(engine::GameObject* go, const std::string& path);
    static void LoadInstanceMaterialAsync(engine::GameObject* go, const std::string& path, LoadDelegate callback);
    static void LoadShaderVariantAsync(engine::GameObject* go, const std::string& path, LoadDelegate callback = {});
    // Adds a scene-lighting component to go and applies the loaded data with it.
    static void SetSceneData(engine::GameObject* go, const std::string& path);
    static void SetCubemapAsync(engine::GameObject* go, const std::string& path, LoadDelegate callback = {});
    static std::shared_ptr<engine::Cubemap> LoadCubemap(engine::GameObject* go, const std::string& path);
    static std::shared_ptr<engine::Texture> LoadTexture(engine::GameObject* go, const std::string& path);
    static void LoadTextureAsync(engine::GameObject* go, const std::string& path, LoadDelegate callback);
    static std::shared_ptr<engine::RenderTexture> LoadRenderTexture(engine::GameObject* go, const std::string& path);
    static std::shared_ptr<engine::VideoClip> LoadVideoClip(engine::GameObject* go, const std::string& path);
    // Kept loaded until the resource module's reset: nobody holds the reference.
    static std::shared_ptr<engine::TerrainLayerList> LoadLayerInfoList(const std::string& path);

    // Back to the state at static initialisation (the process-wide reset).
    static void ResetStatics();

private:
    static std::vector<ObjectPoolItem*> m_destory_objectPool_list;
};

}  // namespace kez
