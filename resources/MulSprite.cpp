/*
 * Finds an atlas's sprites, meshes and materials by sprite name. Reindex fills a hash table from
 * name to position in mSprites and builds one plain mesh per sprite; Find triggers it when no
 * index is there yet. The getters then use that position in the sprite, mesh or material list, so
 * these lists have to keep the same order.
 */
#include "resources/MulSprite.h"

#include <algorithm>
#include <cstring>

#include "resources/SpriteMeshes.h"

namespace kez {

std::shared_ptr<engine::Mesh> MulSprite::ConvertToMesh(const engine::Sprite& sprite) {
    return SpriteMeshes::Plain(sprite, SpriteMeshes::SecondUV::SpriteUV);
}

namespace {

// Up to eight bytes as one little-endian word, zero padded.
[[gnu::always_inline]] inline std::uint64_t LoadWord(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    if (n >= 8) {
        std::memcpy(&w, p, 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        // The two reads may overlap, which is harmless because shared bytes land on the same bits.
        // For n = 6, lo holds bytes 0 to 3 and hi bytes 2 to 5, shifted by 16 bits, so bytes 2 and
        // 3 are merged with themselves.
        w = lo | std::uint64_t(hi) << (8 * (n - 4));
    } else {
        for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t(static_cast<unsigned char>(p[k])) << (8 * k);
    }
    return w;
}

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    // The product carries differences only towards the high bits, while Probe picks the slot from
    // the low ones; the shift brings the high bits back down.
    return h ^ (h >> 29);
}

}  // namespace

// Forced inline: every lookup makes one, and a call would cost as much again.
[[gnu::always_inline]] inline MulSprite::NameIndex::Key MulSprite::NameIndex::MakeKey(std::string_view name) {
    Key key;
    // The size belongs to the key because zero padding alone would make a name equal to the same
    // name with null characters at its end.
    key.size = name.size();
    const std::size_t n = name.size();
    key.head[0] = LoadWord(name.data(), std::min<std::size_t>(n, 8));
    key.head[1] = n > 8 ? LoadWord(name.data() + 8, std::min<std::size_t>(n - 8, 8)) : 0;
    std::uint64_t h = Mix(Mix(0x9E3779B97F4A7C15ull ^ n, key.head[0]), key.head[1]);
    // Bytes past the sixteenth enter the hash only: a name of 20 bytes adds one word, made of its
    // last four.
    for (std::size_t i = 16; i < n; i += 8) h = Mix(h, LoadWord(name.data() + i, std::min<std::size_t>(n - i, 8)));
    key.hash = h;
    return key;
}

inline std::size_t MulSprite::NameIndex::Probe(std::string_view name, const Key& key) const {
    // Works as a mask because the slot count is a power of two: with 8 slots, hash 13 starts at
    // slot 5. The table must not be empty, and the loop ends because Set keeps at least half of
    // the slots free.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry < 0) return i;
        // Up to 16 bytes, size and head hold the entire name, so equal keys settle the match; a
        // longer name is also compared in full.
        if (slot.key == key && (key.size <= 16 || names_[std::size_t(slot.entry)] == name)) return i;
    }
}

[[gnu::always_inline]] inline int MulSprite::NameIndex::Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const Slot& slot = slots_[Probe(name, MakeKey(name))];
    return slot.entry < 0 ? -1 : slot.position;
}

// The name must already be in names_ but not yet in a slot, since an occupied slot found by Probe
// would be overwritten.
void MulSprite::NameIndex::Insert(std::size_t entry, int position) {
    const Key key = MakeKey(names_[entry]);
    slots_[Probe(names_[entry], key)] = {key, int(entry), position};
}

void MulSprite::NameIndex::Set(const std::string& name, int position) {
    if (!slots_.empty()) {
        Slot& slot = slots_[Probe(name, MakeKey(name))];
        if (slot.entry >= 0) {
            // A repeated name keeps its entry and takes the new position, so the last sprite of
            // that name wins.
            slot.position = position;
            return;
        }
    }
    names_.push_back(name);
    // Eight slots serve four names; the fifth raises the count to 16.
    std::size_t slotCount = std::max<std::size_t>(slots_.size(), 8);
    while (slotCount < 2 * names_.size()) slotCount *= 2;
    if (slotCount == slots_.size()) return Insert(names_.size() - 1, position);
    // A larger table: every name moves with the position its slot held.
    std::vector<Slot> old(slotCount, Slot());
    old.swap(slots_);
    for (const Slot& s : old)
        if (s.entry >= 0) Insert(std::size_t(s.entry), s.position);
    Insert(names_.size() - 1, position);
}

void MulSprite::NameIndex::Clear() {
    // The slots are emptied but not released, so refilling with as many names needs no growth.
    std::fill(slots_.begin(), slots_.end(), Slot());
    names_.clear();
}

void MulSprite::Init() {
    if (!Indexed()) Reindex();
}

void MulSprite::Reindex() {
    if (m_indexs) m_indexs->Clear();
    else m_indexs.emplace();
    std::vector<std::shared_ptr<engine::Mesh>> meshes;
    meshes.reserve(mSprites.size());
    for (std::size_t i = 0; i < mSprites.size(); ++i) {
        const auto& sprite = mSprites[i];
        if (sprite) m_indexs->Set(sprite->name(), int(i));
        // A null sprite gets a null mesh and no name, which keeps later meshes at their sprites'
        // positions.
        meshes.push_back(sprite ? ConvertToMesh(*sprite) : nullptr);
    }
    mMeshes = std::move(meshes);
}

// Inline: every mesh built by name makes one lookup.
[[gnu::always_inline]] inline int MulSprite::Find(const std::string& name) {
    if (!Indexed()) [[unlikely]]
        Reindex();
    return m_indexs ? m_indexs->Find(name) : -1;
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
    // With no materials the answer is null before Find can trigger the building of the index.
    if (list.empty()) return nullptr;
    if (!cache) cache.emplace().reserve(list.size());
    if (auto it = cache->find(name); it != cache->end()) return it->second;
    const int i = Find(name);
    // A miss is not cached, so the same name is searched again on the next call.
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
    // On false the mesh is left untouched.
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
    // Without a border the size is ignored and the atlas's shared plain mesh is returned, whereas
    // a bordered sprite gets a new mesh on each call.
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
