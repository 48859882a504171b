#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/scene/Component.h"

namespace kez {

// One sprite list whose sprites share a normal, a clip and a depth-offset
// material, with plain meshes built at indexing (createMesh) or on the first
// mesh request.
class SpriteAtlas {
public:
    using NameIndex = std::unordered_map<std::string, int>;

    bool createMesh = false;
    std::shared_ptr<engine::Material> material;
    std::shared_ptr<engine::Material> clipMaterial;
    std::shared_ptr<engine::Material> zOffMaterial;
    std::vector<std::shared_ptr<engine::Sprite>> mSprites;
    std::vector<std::shared_ptr<engine::Mesh>> mMeshes;

    std::shared_ptr<engine::Sprite> GetSprite(const std::string& name);
    std::shared_ptr<engine::Mesh> GetMesh(const std::string& name);
    std::shared_ptr<engine::Material> GetMaterial();
    std::shared_ptr<engine::Material> GetClipMaterial();
    std::shared_ptr<engine::Material> GetZOffMaterial();
    // Indexes this atlas's names into a multi-atlas map under `index`.
    void Init(NameIndex& dict, int index);
    static std::shared_ptr<engine::Mesh> ConvertToMesh(const engine::Sprite& sprite);

private:
    // The position of the name, -1 when the atlas lacks it.
    int Find(const std::string& name);

    std::shared_ptr<engine::Material> _material;
    std::shared_ptr<engine::Material> _clipMaterial;
    std::shared_ptr<engine::Material> _zOffMaterial;
    NameIndex mSpriteIndices;
};

// Several atlases and the atlas that holds each sprite name (a name in
// several resolves to the last of them).
class MulSpriteAtlas : public engine::Component {
public:
    ENGINE_COMPONENT(MulSpriteAtlas)

    std::vector<SpriteAtlas> mAtlases;

    SpriteAtlas* GetSpriteAtlas(const std::string& name);
    std::shared_ptr<engine::Sprite> GetSprite(const std::string& name);
    std::shared_ptr<engine::Mesh> GetMesh(const std::string& name);
    std::shared_ptr<engine::Material> GetMaterial(const std::string& name);
    std::shared_ptr<engine::Material> GetClipMaterial(const std::string& name);
    std::shared_ptr<engine::Material> GetZOffMaterial(const std::string& name);

private:
    SpriteAtlas::NameIndex mAtlasIndices;
};

}  // namespace kez
