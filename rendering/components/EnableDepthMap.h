#pragma once

#include "platform/scene/Behaviour.h"

namespace kez {

// Makes the camera on its object render a depth texture and no layers, at
// start.
class EnableDepthMap : public engine::Behaviour {
public:
    ENGINE_COMPONENT(EnableDepthMap)

protected:
    void Start() override;
};

}  // namespace kez
