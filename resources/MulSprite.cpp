#include "resources/MulSprite.h"

#include "resources/SpriteMeshes.h"

namespace kez {

std::shared_ptr<engine::Mesh> MulSprite::ConvertToMesh(const engine::Sprite& sprite) {
    return SpriteMeshes::Plain(sprite, SpriteMeshes::SecondUV::SpriteUV);
}

void MulSprite::Init() {
    if (mSprites.empty() || (m_indexs && m_indexs->size() == mSprites.size())) return;
    if (m_indexs) m_indexs->clear();
    else m_indexs.emplace().reserve(mSprites.size());
    std::vector<std::shared_ptr<engine::Mesh>> meshes;
    meshes.reserve(mSprites.size());
    for (std::size_t i = 0; i < mSprites.size(); ++i) {
        const auto& sprite = mSprites[i];
        if (sprite) (*m_indexs)[sprite->name()] = int(i);
        meshes.push_back(sprite ? ConvertToMesh(*sprite) : nullptr);
    }
    mMeshes = std::move(meshes);
}

int MulSprite::Find(const std::string& name) {
    Init();
    if (!m_indexs) return -1;
    auto it = m_indexs->find(name);
    return it == m_indexs->end() ? -1 : it->second;
}

std::shared_ptr<engine::Sprite> MulSprite::GetSprite(const std::string& name) {
    const int i = Find(name);
    return i >= 0 && std::size_t(i) < mSprites.size() ? mSprites[i] : nullptr;
}

std::shared_ptr<engine::Mesh> MulSprite::GetMesh(const std::string& name) {
    const int i = Find(name);
    return i >= 0 && std::size_t(i) < mMeshes.size() ? mMeshes[i] : nullptr;
}

std::shared_ptr<engine::Material> MulSprite::Cached(
    std::optional<std::unordered_map<std::string, std::shared_ptr<engine::Material>>>& cache,
    const std::vector<std::shared_ptr<engine::Material>>& list, const std::string& name) {
    if (list.empty()) return nullptr;
    if (!cache) cache.emplace().reserve(list.size());
    if (auto it = cache->find(name); it != cache->end()) return it->second;
    const int i = Find(name);
    if (i < 0 || std::size_t(i) >= list.size()) return nullptr;
    return cache->emplace(name, list[i]).first->second;
}

std::shared_ptr<engine::Material> MulSprite::GetMaterial(const std::string& name) {
    return Cached(_materials, materials, name);
}

std::shared_ptr<engine::Material> MulSprite::GetZOffMaterial(const std::string& name) {
    return Cached(_zOffMaterials, zOffMaterials, name);
}

bool MulSprite::FillSliceMesh(const std::string& name, engine::Vector2 size, engine::Mesh& mesh) {
    const int i = Find(name);
    if (i < 0 || std::size_t(i) >= mSprites.size() || !mSprites[i]) return false;
    const engine::Sprite& sprite = *mSprites[i];
    if (!SpriteMeshes::HasBorder(sprite)) return false;
    SpriteMeshes::FillNineSlice(sprite, size, mesh);
    return true;
}

bool MulSprite::FillTiledMesh(const std::string& name, engine::Vector2 size, engine::Mesh& mesh) {
    auto sprite = GetSprite(name);
    if (!sprite) return false;
    SpriteMeshes::FillTiled(*sprite, size, mesh);
    return true;
}

std::shared_ptr<engine::Mesh> MulSprite::GetSliceMesh(const std::string& name, engine::Vector2 size) {
    auto sprite = GetSprite(name);
    if (!sprite) return nullptr;
    if (!SpriteMeshes::HasBorder(*sprite)) return GetMesh(name);
    auto mesh = std::make_shared<engine::Mesh>();
    SpriteMeshes::FillNineSlice(*sprite, size, *mesh);
    return mesh;
}

std::shared_ptr<engine::Mesh> MulSprite::GetTiledMesh(const std::string& name, engine::Vector2 size) {
    auto mesh = std::make_shared<engine::Mesh>();
    return FillTiledMesh(name, size, *mesh) ? mesh : nullptr;
}

}  // namespace kez
