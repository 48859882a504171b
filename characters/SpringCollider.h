#pragma once

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A sphere around its object's world position that spring bone tips cannot
// enter.
class SpringCollider : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SpringCollider)

    float radius = 0.5f;
    engine::Vector3 offset;  // carried with the template; the centre is the object's position
};

}  // namespace kez
