#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/PropertySheet.h"
#include "platform/assets/Texture.h"

namespace engine {

// Temporary render targets taken by property number (the engine's
// GetTemporaryRT(nameID, descriptor, filter)), as a command buffer takes them
// for one camera: each is bound as the global texture of its name while
// held, and what is still held at the end can be listed and given back.
class TemporaryTargets {
public:
    TemporaryTargets() = default;
    TemporaryTargets(const TemporaryTargets&) = delete;
    TemporaryTargets& operator=(const TemporaryTargets&) = delete;
    ~TemporaryTargets() { ReleaseAll(); }

    // A target of that descriptor under the name; a name already held gives
    // its target back to the pool first. Null when the descriptor is refused.
    std::shared_ptr<RenderTexture> Get(PropertyId name, const RenderTextureDescriptor& descriptor,
                                       FilterMode filter = FilterMode::Point, const RenderTexture* preferred = nullptr);
    // The target held under the name, or null.
    std::shared_ptr<RenderTexture> Find(PropertyId name) const;
    // False when the name holds nothing.
    bool Release(PropertyId name);
    bool empty() const { return held_.empty(); }
    // The names still held, in the order they were taken.
    std::vector<std::string> HeldNames() const;
    // Gives every held target back; returns the names that were held.
    std::vector<std::string> ReleaseAll();

private:
    struct Held {
        int id;
        std::shared_ptr<RenderTexture> target;
    };
    std::vector<Held> held_;
};

}  // namespace engine
