#pragma once

#include <functional>

#include "platform/scene/Behaviour.h"

namespace engine {
class Collider;
}

namespace kez {

// Hands the physics trigger events of its object's collider to the scripts.
// An absent callback skips its event; one that fails is logged and the
// events after it still arrive.
class TriggerCarrier : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TriggerCarrier)
    using VoidDelegate = std::function<void(engine::Collider* other)>;

    TriggerCarrier();

    VoidDelegate onEnter;
    VoidDelegate onStay;
    VoidDelegate onExit;

private:
    void Forward(const VoidDelegate& callback, const char* event, const std::any& argument);
};

}  // namespace kez
