/*
 * Resolves a sprite name in two steps: the component's map gives the atlas, then the atlas's own
 * map gives the position in its sprite list. The first lookup on the component runs Init over the
 * atlases to fill these maps. Meshes lie parallel to the sprites, so one position serves both.
 * Materials are shared by a whole atlas, so for them the name merely picks the atlas.
 */
#include "resources/MulSpriteAtlas.h"

#include "platform/log/Debug.h"
#include "resources/SpriteMeshes.h"

namespace kez {

namespace {

// Pins the first non-null material it meets. If the field holds A at the first call and B later, A
// is still returned; while the field is null nothing is pinned, so a later assignment is picked
// up.
template <class T>
std::shared_ptr<T> FirstUse(std::shared_ptr<T>& cached, const std::shared_ptr<T>& stored) {
    if (!cached && stored) cached = stored;
    return cached ? cached : stored;
}

}  // namespace

std::shared_ptr<engine::Mesh> SpriteAtlas::ConvertToMesh(const engine::Sprite& sprite) {
    return SpriteMeshes::Plain(sprite, SpriteMeshes::SecondUV::UnitCorners);
}

int SpriteAtlas::Find(const std::string& name) {
    if (mSprites.empty()) return -1;
    // A differing entry count triggers the rebuild; swapping a sprite at the same list length does
    // not.
    if (mSpriteIndices.size() != mSprites.size()) {
        mSpriteIndices.clear();
        for (std::size_t i = 0; i < mSprites.size(); ++i)
            if (mSprites[i]) mSpriteIndices[mSprites[i]->name()] = int(i);
    }
    auto it = mSpriteIndices.find(name);
    return it == mSpriteIndices.end() ? -1 : it->second;
}

std::shared_ptr<engine::Sprite> SpriteAtlas::GetSprite(const std::string& name) {
    const int i = Find(name);
    return i < 0 ? nullptr : mSprites[i];
}

std::shared_ptr<engine::Mesh> SpriteAtlas::GetMesh(const std::string& name) {
    const int i = Find(name);
    if (mSprites.empty()) return nullptr;
    if (mMeshes.size() != mSprites.size()) {
        engine::Debug::LogWarning("Try to get sprite mesh,but creatmesh is false:" +
                                  (material ? material->name() : std::string()));
        // Rebuilds the whole list, with null for a null sprite, to keep positions equal to those
        // in mSprites.
        mMeshes.clear();
        mMeshes.reserve(mSprites.size());
        for (const auto& sprite : mSprites) mMeshes.push_back(sprite ? ConvertToMesh(*sprite) : nullptr);
    }
    return i < 0 ? nullptr : mMeshes[i];
}

std::shared_ptr<engine::Material> SpriteAtlas::GetMaterial() { return FirstUse(_material, material); }
std::shared_ptr<engine::Material> SpriteAtlas::GetClipMaterial() { return FirstUse(_clipMaterial, clipMaterial); }
std::shared_ptr<engine::Material> SpriteAtlas::GetZOffMaterial() { return FirstUse(_zOffMaterial, zOffMaterial); }

void SpriteAtlas::Init(NameIndex& dict, int index) {
    if (mSprites.empty() || mSpriteIndices.size() == mSprites.size()) return;
    mSpriteIndices.clear();
    // Sized up front so that skipped null sprites keep their slot and GetMesh finds the lengths
    // equal.
    if (createMesh) mMeshes.assign(mSprites.size(), nullptr);
    for (std::size_t i = 0; i < mSprites.size(); ++i) {
        if (!mSprites[i]) continue;
        mSpriteIndices[mSprites[i]->name()] = int(i);
        dict[mSprites[i]->name()] = index;
        if (createMesh) mMeshes[i] = ConvertToMesh(*mSprites[i]);
    }
}

SpriteAtlas* MulSpriteAtlas::GetSpriteAtlas(const std::string& name) {
    if (mAtlases.empty()) return nullptr;
    // Atlases are indexed in order, so a name in atlases 0 and 2 is written as 0, then 2, and
    // resolves to atlas 2.
    if (mAtlasIndices.empty())
        for (std::size_t i = 0; i < mAtlases.size(); ++i) mAtlases[i].Init(mAtlasIndices, int(i));
    auto it = mAtlasIndices.find(name);
    // Points into mAtlases, so it holds until that vector reallocates.
    return it == mAtlasIndices.end() ? nullptr : &mAtlases[it->second];
}

std::shared_ptr<engine::Sprite> MulSpriteAtlas::GetSprite(const std::string& name) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetSprite(name) : nullptr;
}

std::shared_ptr<engine::Mesh> MulSpriteAtlas::GetMesh(const std::string& name) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetMesh(name) : nullptr;
}

std::shared_ptr<engine::Material> MulSpriteAtlas::GetMaterial(const std::string& name) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetMaterial() : nullptr;
}

std::shared_ptr<engine::Material> MulSpriteAtlas::GetClipMaterial(const std::string& name) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetClipMaterial() : nullptr;
}

std::shared_ptr<engine::Material> MulSpriteAtlas::GetZOffMaterial(const std::string& name) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetZOffMaterial() : nullptr;
}

}  // namespace kez
