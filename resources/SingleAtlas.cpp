/*
 * Serves sprites by name and builds a mesh and material copies for them, each kept in a map on the
 * component. GetSprite is the one way to the resource manager; the mesh and material getters go
 * through it, so a sprite is loaded once however it is asked for. AutoSPRToMR stands apart and
 * hands its object's sprite over to ResCache when it starts.
 */
#include "resources/SingleAtlas.h"

#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/RenderingHooks.h"
#include "resources/ResCache.h"
#include "resources/ResManager.h"
#include "resources/SpriteMeshes.h"

namespace kez {

// The clone shares the three default materials, which CopyFor only reads. The loaders must stay
// behind: each entry stands for one reference, and two destructors would release it twice.
std::unique_ptr<engine::Component> SingleAtlas::Clone() const {
    auto copy = std::make_unique<SingleAtlas>();
    copy->spriteNames = spriteNames;
    copy->defaultMat = defaultMat;
    copy->clipDefaultMat = clipDefaultMat;
    copy->zoffDefaultMat = zoffDefaultMat;
    copy->spritesPath = spritesPath;
    return copy;
}

SingleAtlas::~SingleAtlas() {
    // Loaders the module's reset ended hold nothing any more.
    for (const auto& loader : loaders_)
        if (!loader->IsDisposed && loader->RefCount > 0) loader->Release();
}

std::shared_ptr<engine::Mesh> SingleAtlas::ConvertToMesh(const engine::Sprite& sprite) {
    auto mesh = SpriteMeshes::Plain(sprite, SpriteMeshes::SecondUV::UnitCorners);
    mesh->SetName(sprite.name());
    return mesh;
}

std::shared_ptr<engine::Sprite> SingleAtlas::GetSprite(const std::string& name) {
    // Only the presence of the key counts: a name stored with the value false passes too.
    if (!CheckSprite(name)) return nullptr;
    if (auto it = mSpriteDic.find(name); it != mSpriteDic.end()) return it->second;
    std::shared_ptr<engine::Sprite> sprite;
    // The callback writes to a local by reference and the result is used right below, so this
    // relies on LoadAsset calling back before it returns.
    ResManager::LoadAsset(spritesPath + name, engine::Sprite::StaticType(),
                          [&](bool, const std::shared_ptr<engine::Object>&, const std::shared_ptr<AbstractLoader>& l) {
                              if (!l) return;
                              // Recorded before the type is checked, so the destructor releases
                              // the loader even when its result is no sprite.
                              loaders_.push_back(l);
                              sprite = std::dynamic_pointer_cast<engine::Sprite>(l->ResultObject);
                          });
    // A failed load stays none: no retry.
    mSpriteDic.emplace(name, sprite);
    return sprite;
}

std::shared_ptr<engine::Material> SingleAtlas::CopyFor(MaterialCache& cache,
                                                       const std::shared_ptr<engine::Material>& source,
                                                       const std::string& name) {
    // Nothing is cached for a missing source, so a default material set later still takes effect.
    if (!source || !CheckSprite(name)) return nullptr;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    auto copy = std::make_shared<engine::Material>(*source);
    // Without a sprite the copy keeps the source's texture and is cached like that.
    if (auto sprite = GetSprite(name)) copy->SetMainTexture(sprite->texture);
    return cache.emplace(name, std::move(copy)).first->second;
}

std::shared_ptr<engine::Material> SingleAtlas::GetMaterial(const std::string& name) {
    return CopyFor(mMaterialsDic, defaultMat, name);
}
std::shared_ptr<engine::Material> SingleAtlas::GetClipMaterial(const std::string& name) {
    return CopyFor(mClipMaterialsDic, clipDefaultMat, name);
}
std::shared_ptr<engine::Material> SingleAtlas::GetZOffMaterial(const std::string& name) {
    return CopyFor(mZOffMaterialsDic, zoffDefaultMat, name);
}

std::shared_ptr<engine::Mesh> SingleAtlas::GetMesh(const std::string& name) {
    if (auto it = mMeshDic.find(name); it != mMeshDic.end()) return it->second;
    auto sprite = GetSprite(name);
    // No mesh entry is made for a failed sprite; asking again is cheap because GetSprite remembers
    // the failure.
    if (!sprite) return nullptr;
    return mMeshDic.emplace(name, ConvertToMesh(*sprite)).first->second;
}

void AutoSPRToMR::Start() {
    if (!RenderingHooks::Get().GetSrpBatcher() || m_sprite_name.empty() || m_prefab_path.empty()) return;
    engine::GameObject* go = gameObject();
    // Destroyed at once, before the mesh components are added, so the object does not carry both
    // renderers.
    if (auto* sr = go->GetComponent<engine::SpriteRenderer>()) engine::Object::DestroyImmediate(sr);
    auto* mf = go->AddComponent<engine::MeshFilter>();
    auto* mr = go->AddComponent<engine::MeshRenderer>();
    ResCache::SetMRSprite(mr, mf, m_prefab_path, m_sprite_name, {1, 1}, m_is_zoff, 0);
}

}  // namespace kez
