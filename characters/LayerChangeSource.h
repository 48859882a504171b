#pragma once

#include <functional>
#include <string_view>

#include "platform/scene/Behaviour.h"

namespace kez {

// A component that moves its object between map layers and reports each
// change (the world map's formation units): the GPU-skinned placeholder on the
// same object sets the callback when it starts, to load its model once the
// object is shown.
class LayerChangeSource : public engine::Behaviour {
public:
    using LayerChangeDelegate = std::function<void()>;

    std::string_view GetTypeName() const override { return "LayerChangeSource"; }

    // Called after every layer change; none when empty.
    LayerChangeDelegate layerChangeDelegate;
};

}  // namespace kez
