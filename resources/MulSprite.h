#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Component.h"

namespace kez {

// A sprite list with one normal and one depth-offset material per sprite,
// a plain mesh per sprite, and nine-slice and tiled meshes made on request.
// Sprite names are unique within a set.
class MulSprite : public engine::Component {
public:
    ENGINE_COMPONENT(MulSprite)

    std::vector<std::shared_ptr<engine::Material>> materials;
    std::vector<std::shared_ptr<engine::Material>> zOffMaterials;
    std::vector<std::shared_ptr<engine::Sprite>> mSprites;
    std::vector<std::shared_ptr<engine::Mesh>> mMeshes;

    // Indexes the names and builds the plain meshes when the list changed.
    void Init();
    std::shared_ptr<engine::Sprite> GetSprite(const std::string& name);
    std::shared_ptr<engine::Mesh> GetMesh(const std::string& name);
    std::shared_ptr<engine::Material> GetMaterial(const std::string& name);
    std::shared_ptr<engine::Material> GetZOffMaterial(const std::string& name);
    // A new nine-slice mesh of the sprite at least `size` (units) large; the
    // plain mesh for a sprite without borders; none for an unknown name.
    std::shared_ptr<engine::Mesh> GetSliceMesh(const std::string& name, engine::Vector2 size);
    // A new quad of the sprite's size repeating the texture size.x by size.y times.
    std::shared_ptr<engine::Mesh> GetTiledMesh(const std::string& name, engine::Vector2 size);
    // The same two into a mesh the caller owns (its storage reused); false,
    // and the mesh unchanged, for an unknown name or a sprite without borders.
    bool FillSliceMesh(const std::string& name, engine::Vector2 size, engine::Mesh& mesh);
    bool FillTiledMesh(const std::string& name, engine::Vector2 size, engine::Mesh& mesh);
    static std::shared_ptr<engine::Mesh> ConvertToMesh(const engine::Sprite& sprite);

private:
    bool Indexed() const { return mSprites.empty() || (m_indexs && m_indexs->size() == mSprites.size()); }
    void Reindex();
    int Find(const std::string& name);
    std::shared_ptr<engine::Material> Cached(
        std::optional<std::unordered_map<std::string, std::shared_ptr<engine::Material>>>& cache,
        const std::vector<std::shared_ptr<engine::Material>>& list, const std::string& name);

    // Sprite name -> position in the list, as a flat table probed by a cheap
    // hash of the name: a lookup costs a few instructions, and a name of up
    // to 16 bytes is compared as two words kept in its slot.
    class NameIndex {
    public:
        // The name's position (the last one set wins).
        void Set(const std::string& name, int position);
        // -1 for an unknown name.
        int Find(std::string_view name) const;
        void Clear();
        std::size_t size() const { return names_.size(); }

    private:
        struct Key {
            std::uint64_t hash = 0;
            std::uint64_t head[2] = {};  // the first 16 bytes, zero padded
            std::size_t size = 0;
            bool operator==(const Key&) const = default;
        };
        struct Slot {
            Key key;
            int entry = -1;    // into names_; -1 for a free slot
            int position = 0;  // the name's position in the list
        };
        static Key MakeKey(std::string_view name);
        // The name's slot, or the free one where it would go.
        std::size_t Probe(std::string_view name, const Key& key) const;
        void Insert(std::size_t entry, int position);
        std::vector<Slot> slots_;  // a power of two, at most half full
        std::vector<std::string> names_;
    };
    std::optional<NameIndex> m_indexs;
    std::optional<std::unordered_map<std::string, std::shared_ptr<engine::Material>>> _materials;
    std::optional<std::unordered_map<std::string, std::shared_ptr<engine::Material>>> _zOffMaterials;
};

}  // namespace kez
