#include "characters/sprites/AtlasFrames.h"

#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace kez {
namespace {

// FNV-1a: frame names are short, and a frame change hashes one.
std::size_t HashOf(const std::string& name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::shared_ptr<AtlasFrames> AtlasFrames::Of(MulSpriteAtlas& atlas) {
    // Never destroyed: animators may let go of their tables while the
    // process winds down.
    static auto& tables = *new std::unordered_map<const MulSpriteAtlas*, std::weak_ptr<AtlasFrames>>();
    std::weak_ptr<AtlasFrames>& slot = tables[&atlas];
    // A set destroyed and another made at its address gets a table of its own.
    if (auto table = slot.lock(); table && table->IsOf(atlas)) return table;
    auto table = std::make_shared<AtlasFrames>();
    table->atlas_ = &atlas;
    slot = table;
    for (auto it = tables.begin(); it != tables.end();) it = it->second.expired() ? tables.erase(it) : std::next(it);
    return table;
}

const AtlasFrames::Frame& AtlasFrames::Get(const std::string& name) {
    if (slots_.empty()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = HashOf(name) & mask;
    for (; slots_[i].used; i = (i + 1) & mask)
        if (SameName(slots_[i].name, name)) return slots_[i].frame;
    // Kept at most half full, so that probes stay short.
    if (2 * (count_ + 1) > slots_.size()) {
        Grow();
        return Get(name);
    }
    Slot& slot = slots_[i];
    slot.used = true;
    slot.name = name;
    if (MulSpriteAtlas* atlas = atlas_.get()) slot.frame = {atlas->GetSprite(name), atlas->GetMaterial(name)};
    ++count_;
    return slot.frame;
}

std::shared_ptr<const AtlasFrames::FrameList> AtlasFrames::ListOf(const std::vector<std::string>& names) {
    std::shared_ptr<const FrameList> found;
    // Few lists per set: one per kind of animation its units play.
    std::erase_if(lists_, [&](const std::weak_ptr<const FrameList>& weak) {
        auto list = weak.lock();
        if (list && !found && list->names == names) found = list;
        return !list;
    });
    if (found) return found;
    auto list = std::make_shared<FrameList>();
    list->atlas = atlas_.lifeRecord();
    list->names = names;
    list->frames.reserve(names.size());
    for (const std::string& name : names) list->frames.push_back(Get(name));
    lists_.push_back(list);
    return list;
}

void AtlasFrames::Grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : 2 * slots_.size()));
    const std::size_t mask = slots_.size() - 1;
    for (Slot& s : old) {
        if (!s.used) continue;
        std::size_t i = HashOf(s.name) & mask;
        while (slots_[i].used) i = (i + 1) & mask;
        slots_[i] = std::move(s);
    }
}

}  // namespace kez
