#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Sprite.h"
#include "platform/scene/Ref.h"
#include "resources/MulSpriteAtlas.h"

namespace kez {

// The sprite and material of each frame name in one multi-atlas set, found
// once and shared by every animator that shows that set: names resolve
// alike in one atlas whatever animation holds them, and a frame change then
// reads this small table instead of a table of its own.
class AtlasFrames {
public:
    struct Frame {
        std::shared_ptr<engine::Sprite> sprite;
        std::shared_ptr<engine::Material> material;
    };

    // The frames of one list of names, in its order: the same list of names
    // (as many units of a kind play) gets the same one.
    struct FrameList {
        // The set's record: a reader that took the list for the set its
        // handle reads still holds it while the handle's record is this one
        // and no object died since.
        const engine::ObjectLife* atlas = nullptr;
        std::vector<Frame> frames;
        std::vector<std::string> names;
    };

    // The table of that set, shared while some animator holds it.
    static std::shared_ptr<AtlasFrames> Of(MulSpriteAtlas& atlas);

    bool IsOf(const MulSpriteAtlas& atlas) const { return atlas_.get() == &atlas; }
    // Found in the set on the name's first request; valid until the next.
    const Frame& Get(const std::string& name);
    // The frames of those names, shared while someone holds them.
    std::shared_ptr<const FrameList> ListOf(const std::vector<std::string>& names);

private:
    // Open addressing by the name's hash: a lookup compares one or two
    // names, whatever the count.
    struct Slot {
        std::string name;
        Frame frame;
        bool used = false;
    };
    void Grow();

    engine::Ref<MulSpriteAtlas> atlas_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::vector<std::weak_ptr<const FrameList>> lists_;
};

}  // namespace kez
